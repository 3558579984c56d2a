program Routines;
{ the routines and constructs no other program here uses: text comparisons,
  AnsiLowerCase, DateTimeToStr, StrToFloatDef, floating point errors,
  RaiseLastException, character codes in hexadecimal, sets of characters and
  bytes, array of const parameters }
{ The expected output (routines.out) is what this program prints under fpc -Mdelphi;
  the block below defines for fpc RaiseLastException, which it lacks. }
{$IFDEF FPC}
{ strings of UTF-16 characters, as the platform has them }
{$MODESWITCH UNICODESTRINGS}
{$CODEPAGE UTF8}
uses cwstring, SysUtils, Variants;
var
  Output: string;

procedure RaiseLastException;
begin
  if ExceptObject <> nil then
    raise TObject(AcquireExceptionObject);
end;
{$ENDIF}

type
{$IFDEF FPC}
  { fpc's UTF-16 Char is too large for a set: its sets of characters are of AnsiChar }
  TLetras = set of AnsiChar;
{$ELSE}
  TLetras = set of Char;
{$ENDIF}
  TBytes8 = set of Byte;

var
  d: Double;
  s: string;
  letras: TLetras;
  bytes: TBytes8;
  i, n: Integer;

procedure Linha(const S: string);
begin
  Output := Output + S + #10;
end;

function Sim(B: Boolean): string;
begin
  if B then Result := 'sim' else Result := 'nao';
end;

function Conta(const A: array of const): Integer;
begin
  Result := Length(A) * 10 + High(A);
end;

function Classe(const X: Double; Ln0: Boolean): string;
begin
  try
    if Ln0 then Result := FloatToStr(Ln(X)) else Result := FloatToStr(Sqrt(X));
  except
    on E: EInvalidOp do Result := 'EInvalidOp';
    on E: EZeroDivide do Result := 'EZeroDivide';
  end;
end;

procedure Repassa;
begin
  try
    raise EConvertError.Create('primeira');
  except
    RaiseLastException;
  end;
end;

begin
{$IFDEF FPC}
  { the engine's texts follow the Brazilian settings }
  DefaultFormatSettings.DecimalSeparator := ',';
  DefaultFormatSettings.ThousandSeparator := '.';
  DefaultFormatSettings.DateSeparator := '/';
  DefaultFormatSettings.ShortDateFormat := 'dd/mm/yyyy';
{$ENDIF}
  Output := '';
  { comparisons of texts: CompareStr by character codes, CompareText and SameText ignoring ASCII case }
  Linha(IntToStr(CompareStr('a', 'c')) + ' ' + IntToStr(CompareStr('b', 'a')) + ' ' + IntToStr(CompareStr('x', 'x')) + ' ' +
    IntToStr(CompareText('ABC', 'abd')) + ' ' + IntToStr(CompareText('x', 'X')) + ' ' + Sim(SameText('Nota', 'NOTA')) + ' ' +
    Sim(SameText('Ação', 'AÇÃO')) + ' ' + Sim(SameText('a', 'b')));
  { (where the lengths differ the platform answers with their difference, CompareStr('abcd', 'ab')
    is 2, fpc with 1; and fpc compares accented letters by their UTF-8 bytes: those cases are left out) }
  Linha(IntToStr(CompareStr('abc', 'ab')) + ' ' + IntToStr(CompareStr('ab', 'abc')) + ' ' + IntToStr(CompareStr('Ab', 'ab')) + ' ' +
    IntToStr(CompareText('Zeta', 'alfa')) + ' ' + IntToStr(CompareText('abc', 'ABCD')) + ' ' + IntToStr(CompareText('[', 'a')));
  Linha(AnsiLowerCase('ÁGUA É Ótima') + ' ' + AnsiUpperCase('ação') + ' ' + LowerCase('ÁB'));
  { dates with and without a time }
  Linha(DateTimeToStr(EncodeDate(2024, 2, 29) + EncodeTime(13, 5, 7, 0)) + '|' + DateTimeToStr(EncodeDate(2024, 2, 29)));
  { numbers from text with a default }
  Linha(FloatToStr(StrToFloatDef('x', 1.5)) + ' ' + FloatToStr(StrToFloatDef('2,25', 0)) + ' ' + FloatToStr(StrToFloatDef('', -1)));
  { floating point errors }
  Linha(Classe(-1, False) + ' ' + Classe(0, True) + ' ' + Classe(-2, True) + ' ' + Classe(16, False) + ' ' + Classe(1, True));
  { RaiseLastException raises the exception being handled again }
  try
    Repassa;
  except
    on E: Exception do Linha(E.ClassName + ' ' + E.Message);
  end;
  RaiseLastException;
  Linha('fora de um tratador: nada');
  { character codes }
  s := #$41#$42 + #67 + 'd'#$65;
  Linha(s + ' ' + IntToStr(Ord(#$7A)) + ' ' + IntToStr(Length(#$E1#$E9)) + ' ' + #$E1);
  { sets of characters and of bytes }
  letras := ['a'..'e', 'x'];
  Include(letras, 'z');
  Exclude(letras, 'b');
  s := '';
  for i := Ord('a') to Ord('z') do
    if Chr(i) in letras then s := s + Chr(i);
  bytes := [0, 7, 200..202, 255];
  n := 0;
  for i := 0 to 255 do
    if i in bytes then n := n + i;
  Linha(s + ' ' + Sim('c' in letras) + Sim('b' in letras) + ' ' + IntToStr(n) + ' ' + Sim(201 in bytes) + Sim(8 in bytes));
  { array of const }
  Linha(IntToStr(Conta([])) + ' ' + IntToStr(Conta([1, 'dois', 3.0, True])) + ' ' + IntToStr(Conta([nil])));
{$IFDEF FPC}
  Write(Output);
{$ENDIF}
end.
