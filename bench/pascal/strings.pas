var i, n: Integer; s, t: string;
begin
  s := '';
  for i := 1 to 200000 do
  begin
    t := IntToStr(i);
    s := s + t + ';';
  end;
  n := 0;
  for i := 1 to Length(s) do
    if s[i] = ';' then Inc(n);
  Output := IntToStr(n) + ' ' + IntToStr(Length(s)) + ' ' + Copy(s, 100, 5);
end.
