var i, s: Integer;
begin
  s := 0;
  for i := 1 to 3000000 do
    if (i mod 3 = 0) or (i and 1 = 0) then s := (s + i * 7) mod 1000003 else s := s - 1;
  Output := IntToStr(s);
end.
