program Types;
{ enumerations, subranges, sets, records, static and dynamic arrays, open arrays, case }
{ The expected output (types.out) is what this program prints under fpc -Mdelphi. }
{$IFDEF FPC}
{ strings of UTF-16 characters, as the platform has them }
{$MODESWITCH UNICODESTRINGS}
{$CODEPAGE UTF8}
uses cwstring, SysUtils, Variants;
var
  Output: string;
{$ENDIF}
type
  TColor = (clRed, clGreen, clBlue);
  TColors = set of TColor;
  TDigit = 0..9;
  TPoint = record
    X, Y: Integer;
    Name: string;
  end;
  TGrid = array[1..3, 1..2] of Integer;
  TInts = array of Integer;
  TProc = procedure(const S: string);
var
  col: TColor;
  cols: TColors;
  d: TDigit;
  pt, qt: TPoint;
  pts: array[0..2] of TPoint;
  g: TGrid;
  a: TInts;
  i, total: Integer;
  s: string;
  ch: Char;
  pr: TProc;

procedure P(const S: string);
begin
  Output := Output + S + #10;
end;

function Sum(const Values: array of Integer): Integer;
var k: Integer;
begin
  Result := 0;
  for k := Low(Values) to High(Values) do Result := Result + Values[k];
end;

function Join(const Parts: array of string; const Sep: string): string;
var k: Integer;
begin
  Result := '';
  for k := 0 to High(Parts) do
  begin
    if k > 0 then Result := Result + Sep;
    Result := Result + Parts[k];
  end;
end;

procedure Move(var Pt: TPoint; dx: Integer);
begin
  Pt.X := Pt.X + dx;
end;

function ColorName(c: TColor): string;
begin
  case c of
    clRed: Result := 'red';
    clGreen: Result := 'green';
  else
    Result := 'other';
  end;
end;

function Classify(n: Integer): string;
begin
  case n of
    0: Result := 'zero';
    1, 2, 3: Result := 'small';
    4..9: Result := 'digit';
  else
    Result := 'big';
  end;
end;

function Kind(const S: string): Integer;
begin
{$IFDEF FPC}
  { fpc's Delphi mode has no case on strings: the same choice written out }
  if (S = 'a') or (S = 'b') then Result := 1
  else if S = 'xyz' then Result := 2
  else Result := 0;
{$ELSE}
  case S of
    'a', 'b': Result := 1;
    'xyz': Result := 2;
  else
    Result := 0;
  end;
{$ENDIF}
end;

{ narrow integer locations keep only their own width }
type
  TPixel = record
    R: Byte;
    Level: ShortInt;
  end;

function ToByte(b: Byte): Integer;
begin
  Result := b;
end;

function ByteSum(x, y: Integer): Byte;
begin
  Result := x + y;
end;

function ExitByte(x: Integer): Byte;
begin
  Exit(x * 2);
end;

procedure Bump(var b: Byte; by: Integer);
begin
  b := b + by;
end;

procedure NarrowInts;
const
  Folded: Byte = 300;
var
  b: Byte;
  si: ShortInt;
  w: Word;
  sm: SmallInt;
  n, big: Integer;
  c: Cardinal;
  lw: LongWord;
  i64: Int64;
  v: Variant;
  px: TPixel;
  bytes: array[0..1] of Byte;
  dyn: array of Word;
  k: Integer;
  walk: string;
begin
  b := 300; si := 200; w := 70000; sm := 40000;
  P('stores=' + IntToStr(b) + ' ' + IntToStr(si) + ' ' + IntToStr(w) + ' ' + IntToStr(sm));
  n := 2147483647;
  big := n + 1;
  c := -1; lw := 4294967296 + 5;
  P('32-bit=' + IntToStr(big) + ' ' + IntToStr(c) + ' ' + IntToStr(lw));
  i64 := 2147483647;
  i64 := i64 + 1;
  k := 1099511627776;
  P('int64=' + IntToStr(i64 * 1024) + ' integer=' + IntToStr(k));
  b := 255; Inc(b);
  si := 100; Inc(si, 100);
  c := 0; Dec(c);
  w := 0; Dec(w, 2);
  P('inc/dec=' + IntToStr(b) + ' ' + IntToStr(si) + ' ' + IntToStr(c) + ' ' + IntToStr(w));
  b := 250; Bump(b, 10);
  P('var param=' + IntToStr(b) + ' value param=' + IntToStr(ToByte(n)) + ' results=' + IntToStr(ByteSum(200, 100)) + ' ' + IntToStr(ExitByte(129)));
  px.R := 511; px.Level := -129;
  Inc(px.R);
  bytes[1] := -1; Dec(bytes[1], 255);
  SetLength(dyn, 1);
  dyn[0] := 65536 + 7;
  P('field=' + IntToStr(px.R) + ' ' + IntToStr(px.Level) + ' element=' + IntToStr(bytes[1]) + ' ' + IntToStr(dyn[0]));
  v := 1000;
  b := v;
  P('variant=' + IntToStr(b) + ' typed const=' + IntToStr(Folded));
  walk := '';
  for b := n - 2147483391 to 1 do walk := walk + IntToStr(b) + ',';
  for si := 126 to 127 do walk := walk + IntToStr(si) + ',';
  n := 254;
  b := n;
  Inc(b);
  n := b;
  P('loop=' + walk + ' copy=' + IntToStr(n));
end;

begin
{$IFDEF FPC}
  { the engine's texts follow the Brazilian settings }
  DefaultFormatSettings.DecimalSeparator := ',';
  DefaultFormatSettings.ThousandSeparator := '.';
  DefaultFormatSettings.DateSeparator := '/';
  DefaultFormatSettings.ShortDateFormat := 'dd/mm/yyyy';
{$ENDIF}
  col := clBlue;
  P('ord=' + IntToStr(Ord(col)) + ' ' + ColorName(col) + ' ' + ColorName(clRed) + ' ' + ColorName(Succ(clRed)));
  cols := [clRed, clBlue];
  if clRed in cols then P('red in');
  if not (clGreen in cols) then P('green out');
  Include(cols, clGreen);
  Exclude(cols, clRed);
  if (clGreen in cols) and not (clRed in cols) then P('include/exclude');
  if [clRed] + [clBlue] = [clBlue, clRed] then P('set union');
  if [clRed, clBlue] * [clBlue] = [clBlue] then P('set intersection');
  if [1, 2, 3] - [2] = [1, 3] then P('set difference');
  ch := 'k';
  if ch in ['a'..'z'] then P('char in range');
  d := 7;
  P('digit=' + IntToStr(d) + ' high=' + IntToStr(High(TDigit)) + ' low color=' + IntToStr(Ord(Low(TColor))));
  pt.X := 1; pt.Y := 2; pt.Name := 'p';
  qt := pt;
  qt.X := 10;
  P('record copy=' + IntToStr(pt.X) + ',' + IntToStr(qt.X));
  Move(pt, 5);
  P('var record=' + IntToStr(pt.X));
  pts[1].X := 42;
  pts[1].Name := 'mid';
  Move(pts[1], 1);
  P('array of record=' + IntToStr(pts[1].X) + pts[1].Name + IntToStr(pts[0].X));
  for i := 1 to 3 do begin g[i, 1] := i; g[i, 2] := i * 10; end;
  total := 0;
  for i := 1 to 3 do total := total + g[i, 1] + g[i][2];
  P('grid=' + IntToStr(total) + ' len=' + IntToStr(Length(g)));
  SetLength(a, 4);
  for i := 0 to High(a) do a[i] := i * i;
  P('dyn=' + IntToStr(Length(a)) + ' ' + IntToStr(a[3]) + ' sum=' + IntToStr(Sum(a)));
  SetLength(a, 2);
  P('shrunk=' + IntToStr(Length(a)));
  P('open=' + IntToStr(Sum([1, 2, 3, 4])) + ' ' + Join(['a', 'b', 'c'], '-'));
  P('case=' + Classify(0) + Classify(2) + Classify(5) + Classify(50));
  P('string case=' + IntToStr(Kind('b')) + IntToStr(Kind('xyz')) + IntToStr(Kind('q')));
  s := '';
  for ch := 'a' to 'e' do s := s + ch;
  P('char loop=' + s);
  pr := @P;
  pr('procedure variable');
  if Assigned(pr) then P('assigned');
  P('typecast=' + IntToStr(Integer(clGreen)) + ' ' + Char(65) + ' ' + IntToStr(Ord(TColor(2))));
  with pt do
  begin
    X := 100;
    Name := Name + '-with';
  end;
  P('with record=' + IntToStr(pt.X) + pt.Name);
  NarrowInts;
{$IFDEF FPC}
  Write(Output);
{$ENDIF}
end.
