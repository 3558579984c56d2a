type
  TItem = record
    Id: Integer;
    Value: Double;
    Name: string;
  end;
var
  items: array of TItem;
  counts: array[0..99] of Integer;
  i, k, best: Integer;
  total: Double;
begin
  SetLength(items, 100000);
  for i := 0 to High(items) do
  begin
    items[i].Id := i;
    items[i].Value := (i mod 97) * 1.5;
    items[i].Name := 'n';
  end;
  for k := 1 to 3 do
    for i := 0 to High(items) do
      counts[(items[i].Id * k) mod 100] := counts[(items[i].Id * k) mod 100] + 1;
  total := 0;
  for i := 0 to High(items) do total := total + items[i].Value;
  best := 0;
  for i := 0 to 99 do if counts[i] > counts[best] then best := i;
  Output := FloatToStr(total) + ' ' + IntToStr(best) + ' ' + IntToStr(counts[best]);
end.
