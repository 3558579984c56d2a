program StdLib;
{ The dialect's standard routines and the syntax added with them. The expected
  output (stdlib.out) is what this program prints under fpc -Mdelphi. Routines
  of the dialect that Free Pascal does not have (StrGet, StrSet, GetArrayLength,
  SetArrayLength, Padl, Padr, Padz, Replicate, Int64ToStr) are defined for fpc
  in the block below as the dialect documents them. Differences from fpc kept
  out of this program: fpc's StrToInt is 32-bit (the engine's is 64-bit), fpc
  gives an integer literal its smallest type (a variant holding 12 is
  varShortInt there, varInteger in the engine), and fpc's Char in a variant is
  not a varString. }
{$IFDEF FPC}
{ strings of UTF-16 characters, as the platform has them }
{$MODESWITCH UNICODESTRINGS}
{$CODEPAGE UTF8}
uses cwstring, SysUtils, Variants;
var
  Output: string;

function StrGet(var S: string; I: Integer): Char;
begin
  Result := S[I];
end;

procedure StrSet(C: Char; I: Integer; var S: string);
begin
  S[I] := C;
end;

function GetArrayLength(const A: array of Integer): Integer;
begin
  Result := Length(A);
end;

procedure SetArrayLength(var A: TBytes; N: Integer);
begin
  SetLength(A, N);
end;

function Padl(const S: string; I: Integer): string;
begin
  Result := StringOfChar(' ', I - Length(S)) + S;
end;

function Padr(const S: string; I: Integer): string;
begin
  Result := S + StringOfChar(' ', I - Length(S));
end;

function Padz(const S: string; I: Integer): string;
begin
  Result := StringOfChar('0', I - Length(S)) + S;
end;

function Replicate(C: Char; I: Integer): string;
begin
  Result := StringOfChar(C, I);
end;

function Int64ToStr(V: Int64): string;
begin
  Result := IntToStr(V);
end;
{$ENDIF}

type
  TPonto = record
    X, Y: Integer;
    Nome: string;
  end;
{$IFNDEF FPC}
  TBytes = array of Byte;
{$ENDIF}

const
  Primos: array[0..4] of Integer = (2, 3, 5, 7, 11);
  Nomes: array[1..3] of string = ('um', 'dois', 'três');
  Grade: array[0..1, 0..2] of Integer = ((1, 2, 3), (4, 5, 6));
  Origem: TPonto = (X: 0; Y: -1; Nome: 'origem');

var
  i, a, b: Integer;
  s: string;
  big: Int64;
  bytes: TBytes;
  v: Variant;
  p: TPonto;

procedure Linha(const S: string);
begin
  Output := Output + S + #10;
end;

function Soma(const A: array of Integer): Integer;
var
  k: Integer;
begin
  Result := 0;
  for k := Low(A) to High(A) do
    Result := Result + A[k];
end;

function Descreve(const A: array of string): string;
begin
  Result := IntToStr(Length(A)) + ':' + IntToStr(High(A));
  if Length(A) > 0 then
    Result := Result + ':' + A[0];
end;

function Conv(const S: string): string;
begin
  try
    Result := IntToStr(StrToInt(S));
  except
    on E: EConvertError do Result := 'EConvertError';
  end;
end;

begin
{$IFDEF FPC}
  { the engine's texts follow the Brazilian settings }
  DefaultFormatSettings.DecimalSeparator := ',';
{$ENDIF}
  Output := '';
  { typed constants }
  s := '';
  for i := 0 to 4 do
    s := s + IntToStr(Primos[i]) + ' ';
  Linha(s + Nomes[3] + ' ' + IntToStr(Grade[1, 2]) + ' ' + IntToStr(Grade[0, 1]));
  p := Origem;
  p.X := 5;
  Linha(Origem.Nome + ' ' + IntToStr(Origem.X) + ' ' + IntToStr(Origem.Y) + ' ' + IntToStr(p.X));
  { unary minus after a multiplicative operator }
  a := 7;
  b := 3;
  Linha(IntToStr(a * -b) + ' ' + IntToStr(a div -b) + ' ' + IntToStr(a mod -b) + ' ' + IntToStr(-a * -b) + ' ' +
    IntToStr(a * - -b) + ' ' + FloatToStr(a / -2));
  { open arrays, also empty ones }
  Linha(IntToStr(Soma([])) + ' ' + IntToStr(Soma([1, 2, 3])) + ' ' + Descreve([]) + ' ' + Descreve(['x', 'y']));
  { characters of strings }
  s := 'abcdef';
  StrSet('X', 2, s);
  Linha(s + ' ' + StrGet(s, 1) + StrGet(s, 6));
  { arrays }
  SetArrayLength(bytes, 4);
  bytes[3] := 200;
  Linha(IntToStr(GetArrayLength(Primos)) + ' ' + IntToStr(Length(bytes)) + ' ' + IntToStr(bytes[3]));
  { padding }
  Linha('[' + Padl('42', 5) + '][' + Padr('42', 5) + '][' + Padz('42', 5) + '][' + Padz('123456', 3) + '][' +
    Replicate('=', 4) + ']');
  { 64-bit integers }
  big := StrToInt64('9000000000');
  Linha(Int64ToStr(big * 2) + ' ' + IntToStr(StrToInt64Def('x', -5)) + ' ' + IntToStr(StrToInt64(' -12')));
  { StrToInt: blanks may lead, nothing may follow }
  Linha(Conv('12') + ' ' + Conv('  12') + ' ' + Conv('12 ') + ' ' + Conv('1 2') + ' ' + Conv('') + ' ' + Conv('$1F') +
    ' ' + IntToStr(StrToIntDef('12 ', -1)) + ' ' + IntToStr(StrToIntDef(' 12', -1)));
  { ordinals }
  s := '';
  for i := -3 to 3 do
    if Odd(i) then s := s + IntToStr(i) + ' ';
  Linha(s);
  { mathematics }
  Linha(FormatFloat('0.000000', Sin(Pi / 6)) + ' ' + FormatFloat('0.000000', Cos(Pi)) + ' ' +
    FormatFloat('0.000000', ArcTan(1) * 4) + ' ' + FormatFloat('0.000000', Exp(1)) + ' ' +
    FormatFloat('0.000000', Ln(Exp(2))) + ' ' + FormatFloat('0.00000000', Pi));
  { variant types }
  v := Null;
  s := IntToStr(VarType(v));
  v := Unassigned;
  s := s + ' ' + IntToStr(VarType(v));
  i := 12;
  v := i;
  s := s + ' ' + IntToStr(VarType(v));
  v := 1.5;
  s := s + ' ' + IntToStr(VarType(v));
  v := True;
  s := s + ' ' + IntToStr(VarType(v));
  v := 'texto';
  s := s + ' ' + IntToStr(VarType(v));
  Linha(s + ' ' + IntToStr(varInteger) + ' ' + IntToStr(varString) + ' ' + IntToStr(varDouble));
{$IFDEF FPC}
  Write(Output);
{$ENDIF}
end.
