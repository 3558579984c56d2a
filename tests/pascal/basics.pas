program Basics;
{ integers, reals, booleans, strings and the statements that use them }
{ The expected output (basics.out) is what this program prints under fpc -Mdelphi. }
{$IFDEF FPC}
{ strings of UTF-16 characters, as the platform has them }
{$MODESWITCH UNICODESTRINGS}
{$CODEPAGE UTF8}
uses cwstring, SysUtils, Variants;
var
  Output: string;
{$ENDIF}
const
  Limit = 10;
  Greeting = 'Olá';
  CRLF = #13#10;
var
  i, j, sum: Integer;
  r: Double;
  s: string;
  b: Boolean;
  c: Char;

procedure P(const S: string);
begin
  Output := Output + S + #10;
end;

function Fact(n: Integer): Int64;
begin
  if n <= 1 then Result := 1 else Result := n * Fact(n - 1);
end;

function Twice(x: Integer): Integer; forward;

function Quad(x: Integer): Integer;
begin
  Quad := Twice(Twice(x));
end;

function Twice(x: Integer): Integer;
begin
  Result := x * 2;
end;

procedure Swap(var a, b: Integer);
var t: Integer;
begin
  t := a; a := b; b := t;
end;

begin
{$IFDEF FPC}
  { the engine's texts follow the Brazilian settings }
  DefaultFormatSettings.DecimalSeparator := ',';
  DefaultFormatSettings.ThousandSeparator := '.';
  DefaultFormatSettings.DateSeparator := '/';
  DefaultFormatSettings.ShortDateFormat := 'dd/mm/yyyy';
{$ENDIF}
  sum := 0;
  for i := 1 to Limit do sum := sum + i;
  P('sum=' + IntToStr(sum));
  sum := 0;
  for i := Limit downto 1 do if i mod 2 = 0 then Inc(sum, i);
  P('even=' + IntToStr(sum));
  i := 0;
  while i < 5 do begin Inc(i); if i = 2 then Continue; if i = 4 then Break; end;
  P('while=' + IntToStr(i));
  j := 0;
  repeat Inc(j, 3) until j > 10;
  P('repeat=' + IntToStr(j));
  P('fact=' + IntToStr(Fact(15)));
  P('quad=' + IntToStr(Quad(3)));
  i := 1; j := 2; Swap(i, j);
  P('swap=' + IntToStr(i) + IntToStr(j));
  P('div=' + IntToStr(17 div 5) + ' mod=' + IntToStr(17 mod 5) + ' neg=' + IntToStr(-17 div 5));
  P('shl=' + IntToStr(1 shl 10) + ' shr=' + IntToStr(1024 shr 3) + ' and=' + IntToStr(12 and 10) + ' or=' + IntToStr(12 or 3) + ' xor=' + IntToStr(12 xor 10));
  P('hex=' + IntToStr($FF) + ' ' + IntToHex(255, 4));
  r := 7 / 2;
  P('real=' + FloatToStr(r) + ' ' + FloatToStr(1.5e3) + ' ' + FloatToStr(2.5E-7));
  P('round=' + IntToStr(Round(2.5)) + IntToStr(Round(3.5)) + ' trunc=' + IntToStr(Trunc(-2.7)));
  b := (3 > 2) and not (2 > 3);
  if b then P('bool=True');
  P('prec=' + IntToStr(2 + 3 * 4) + ' ' + IntToStr((2 + 3) * 4));
  s := Greeting + ', mundo';
  P(s + ' len=' + IntToStr(Length(s)));
  c := s[3];
  P('char3=' + c);
  s[1] := 'o';
  P('set=' + s);
  P('copy=' + Copy(s, 2, 3) + ' pos=' + IntToStr(Pos('mundo', s)));
  s := 'abcdef';
  Delete(s, 2, 3);
  Insert('XY', s, 2);
  P('edit=' + s);
  P('quote=' + QuotedStr('it''s'));
  P('case=' + UpperCase('abc') + LowerCase('DEF') + AnsiUpperCase('ção'));
  P('trim=[' + Trim('  x  ') + '][' + TrimLeft('  x ') + '][' + TrimRight(' x  ') + ']');
  P('ord=' + IntToStr(Ord('A')) + ' chr=' + Chr(66) + ' succ=' + Succ('a') + ' pred=' + IntToStr(Pred(10)));
  P('soc=' + StringOfChar('-', 5));
  P('crlf=' + IntToStr(Length(CRLF)));
  P('conv=' + IntToStr(StrToInt('42') + StrToIntDef('x', 7)));
{$IFDEF FPC}
  Write(Output);
{$ENDIF}
end.
