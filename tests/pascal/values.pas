program Values;
{ variants, currency, implicit conversions and date routines }
{ The expected output (values.out) is what this program prints under fpc -Mdelphi. }
{$IFDEF FPC}
{ strings of UTF-16 characters, as the platform has them }
{$MODESWITCH UNICODESTRINGS}
{$CODEPAGE UTF8}
uses cwstring, SysUtils, Variants;
const
  MesesFpc: array[1..12] of string = ('janeiro', 'fevereiro', 'março', 'abril', 'maio', 'junho', 'julho',
    'agosto', 'setembro', 'outubro', 'novembro', 'dezembro');
  DiasFpc: array[1..7] of string = ('domingo', 'segunda-feira', 'terça-feira', 'quarta-feira', 'quinta-feira',
    'sexta-feira', 'sábado');
var
  Output: string;
{$ENDIF}
var
  v, w: Variant;
  c, d: Currency;
  x: Double;
  i: Integer;
  dt: TDateTime;
  y, m, dd, h, mi, s, ms: Word;

procedure P(const S: string);
begin
  Output := Output + S + #10;
end;

begin
{$IFDEF FPC}
  { the engine's texts follow the Brazilian settings }
  DefaultFormatSettings.DecimalSeparator := ',';
  DefaultFormatSettings.ThousandSeparator := '.';
  DefaultFormatSettings.DateSeparator := '/';
  DefaultFormatSettings.ShortDateFormat := 'dd/mm/yyyy';
  for i := 1 to 12 do
    DefaultFormatSettings.LongMonthNames[i] := MesesFpc[i];
  for i := 1 to 7 do
    DefaultFormatSettings.LongDayNames[i] := DiasFpc[i];
{$ENDIF}
  v := 10;
  w := '5';
  P('variant sum=' + IntToStr(v + w));
  v := 'abc';
  P('variant str=' + v + 'def');
  v := Null;
  if VarIsNull(v) then P('null');
  v := Unassigned;
  if VarIsEmpty(v) then P('empty');
  v := 2.5;
  x := v * 2;
  P('variant float=' + FloatToStr(x));
  v := True;
  if v then P('variant bool');
  c := 10.25;
  d := 3;
  c := c * d;
  P('currency=' + CurrToStr(c) + ' ' + CurrToStr(c / 4));
  c := 0.1;
  d := 0;
  for i := 1 to 10 do d := d + c;
  if d = 1 then P('currency exact');
  x := 3;
  x := x / 2 + 1;
  P('widen=' + FloatToStr(x));
  P('floatfmt=' + FormatFloat('#,##0.00', 1234567.891) + ' ' + FormatFloat('0.000', 2.5) + ' ' + FormatFloat('000', 7));
  P('strtofloat=' + FloatToStr(StrToFloat('3,25') * 2));
  dt := EncodeDate(2024, 2, 29) + EncodeTime(13, 45, 30, 250);
  P('date=' + FormatDateTime('dd/mm/yyyy hh:nn:ss.zzz', dt));
  P('iso=' + FormatDateTime('yyyy-mm-dd"T"hh:nn:ss', dt));
  P('datetostr=' + DateToStr(dt) + ' ' + TimeToStr(dt));
  DecodeDate(dt, y, m, dd);
  DecodeTime(dt, h, mi, s, ms);
  P('decode=' + IntToStr(y) + '/' + IntToStr(m) + '/' + IntToStr(dd) + ' ' + IntToStr(h) + ':' + IntToStr(mi) + ':' + IntToStr(s) + '.' + IntToStr(ms));
  P('strtodate=' + FormatDateTime('yyyy-mm-dd', StrToDate('05/03/2023')));
  P('serial=' + FloatToStr(EncodeDate(1899, 12, 30)) + ' ' + FloatToStr(EncodeDate(2000, 1, 1)));
  P('names=' + FormatDateTime('dddd, d "de" mmmm', EncodeDate(2024, 1, 1)));
  if Now > EncodeDate(2020, 1, 1) then P('now is recent');
  P('int/frac=' + FloatToStr(Int(2.75)) + ' ' + FloatToStr(Frac(2.75)) + ' sqrt=' + FloatToStr(Sqrt(16)) + ' abs=' + IntToStr(Abs(-3)) + ' sqr=' + IntToStr(Sqr(4)));
{$IFDEF FPC}
  Write(Output);
{$ENDIF}
end.
