program Dialect;
{ The dialect's own routines beside the common ones: exception information
  (ExceptionType, ExceptionParam, ExceptionToString, RaiseException), SizeOf,
  variant arrays (VarArrayOf, VarArrayGet, VarArraySet), StrGet2, WStrGet,
  WStrSet, and arrays passed to var open array parameters. The expected output
  (dialect.out) is what this program prints under fpc -Mdelphi; the block below
  defines for fpc the routines it lacks, as the dialect documents them.
  Differences from fpc kept out of this program: SizeOf of strings, objects and
  pointers (4 bytes here, 8 in a 64-bit fpc), of NativeInt and Variant (16 here)
  and of records holding an Extended; the messages of range errors and nil
  accesses. }
{$IFDEF FPC}
{ strings of UTF-16 characters, as the platform has them }
{$MODESWITCH UNICODESTRINGS}
{$CODEPAGE UTF8}
uses cwstring, SysUtils, Variants;
type
  TIFException = (ErNoError, erCannotImport, erInvalidType, ErInternalError, erInvalidHeader, erInvalidOpcode,
    erInvalidOpcodeParameter, erNoMainProc, erOutOfGlobalVarsRange, erOutOfProcRange, ErOutOfRange,
    erOutOfStackRange, ErTypeMismatch, erUnexpectedEof, erVersionError, ErDivideByZero, ErMathError,
    erCouldNotCallProc, erOutofRecordRange, erOutOfMemory, erException, erNullPointerException,
    erNullVariantError, erInterfaceNotSupported, erCustomError);
  TPSError = TIFException;
  ECustomError = class(Exception);
var
  Output: string;

function ExceptionToString(Ex: TIFException; const Param: string): string;
begin
  case Ex of
    ErNoError: Result := 'No Error';
    erCannotImport: Result := 'Cannot Import ' + Param;
    ErOutOfRange: Result := 'Out Of Range';
    ErTypeMismatch: Result := 'Type Mismatch';
    ErDivideByZero: Result := 'divide by Zero';
    ErMathError: Result := 'Math error';
    erOutOfMemory: Result := 'Out Of Memory';
    erException: Result := 'Exception: ' + Param;
    erNullPointerException: Result := 'Null Pointer Exception';
    erCustomError: Result := Param;
  else
    Result := '?';
  end;
end;

procedure RaiseException(Ex: TIFException; const Param: string);
var
  M: string;
begin
  M := Param;
  if M = '' then M := ExceptionToString(Ex, '');
  case Ex of
    ErDivideByZero: raise EDivByZero.Create(M);
    ErOutOfRange: raise ERangeError.Create(M);
    erCustomError: raise ECustomError.Create(M);
  else
    raise Exception.Create(M);
  end;
end;

function ExceptionType: TIFException;
var
  E: TObject;
begin
  E := ExceptObject;
  if E = nil then Result := ErNoError
  else if E is ECustomError then Result := erCustomError
  else if (E is EDivByZero) or (E is EZeroDivide) then Result := ErDivideByZero
  else if E is ERangeError then Result := ErOutOfRange
  else if E is EMathError then Result := ErMathError
  else if E is EAccessViolation then Result := erNullPointerException
  else if (E is EInvalidCast) or (E is EVariantError) then Result := ErTypeMismatch
  else Result := erException;
end;

function ExceptionParam: string;
begin
  if ExceptObject is Exception then Result := Exception(ExceptObject).Message else Result := '';
end;

function StrGet2(S: string; I: Integer): Char;
begin
  Result := S[I];
end;

function WStrGet(var S: string; I: Integer): Char;
begin
  Result := S[I];
end;

procedure WStrSet(C: Char; I: Integer; var S: string);
begin
  S[I] := C;
end;

function VarArrayGet(var S: Variant; I: Integer): Variant;
begin
  Result := S[I];
end;

procedure VarArraySet(C: Variant; I: Integer; var S: Variant);
begin
  S[I] := C;
end;
{$ENDIF}

type
  TRegistro = record
    A: Byte;
    B: Integer;
    C: Word;
  end;
  TMedida = record
    D: Double;
    E: Byte;
  end;
  TDigito = 0..9;
  TCor = (corVermelho, corVerde, corAzul);
  TCores = set of TCor;
  TLargo = set of 0..200;
  TNumeros = array of Integer;

var
  i, zero: Integer;
  s: string;
  r: TRegistro;
  t: array[1..3] of Word;
  base0: array[0..2] of Integer;
  base1: array[1..4] of Integer;
  nums: TNumeros;
  nomes: array of string;
  v: Variant;
  kind: TPSError;

procedure Linha(const S: string);
begin
  Output := Output + S + #10;
end;

procedure Dobra(var A: array of Integer);
var
  k: Integer;
begin
  for k := Low(A) to High(A) do
    A[k] := A[k] * 2;
end;

procedure Marca(var A: array of string; const M: string);
begin
  if Length(A) > 0 then
    A[High(A)] := A[High(A)] + M;
end;

function Soma(const A: array of Integer): Integer;
var
  k: Integer;
begin
  Result := 0;
  for k := 0 to High(A) do
    Result := Result + A[k] * (k + 1);
end;

function Tamanho(const A: array of Integer): Integer;
begin
  Result := SizeOf(A);
end;

function Lista(const A: array of Integer): string;
var
  k: Integer;
begin
  Result := '';
  for k := 0 to High(A) do
    Result := Result + IntToStr(A[k]) + ' ';
end;

{ the kind and text of the exception being handled }
function Info: string;
begin
  Result := IntToStr(Ord(ExceptionType)) + ' [' + ExceptionParam + '] [' +
    ExceptionToString(ExceptionType, ExceptionParam) + ']';
end;

begin
{$IFDEF FPC}
{$R+}
  { the engine's texts follow the Brazilian settings }
  DefaultFormatSettings.DecimalSeparator := ',';
{$ENDIF}
  Output := '';
  { sizes of types and variables }
  Linha(IntToStr(SizeOf(Byte)) + ' ' + IntToStr(SizeOf(SmallInt)) + ' ' + IntToStr(SizeOf(Word)) + ' ' +
    IntToStr(SizeOf(Integer)) + ' ' + IntToStr(SizeOf(Cardinal)) + ' ' + IntToStr(SizeOf(Int64)) + ' ' +
    IntToStr(SizeOf(Boolean)) + ' ' + IntToStr(SizeOf(Single)) + ' ' + IntToStr(SizeOf(Double)) + ' ' +
    IntToStr(SizeOf(Extended)) + ' ' + IntToStr(SizeOf(Currency)) + ' ' + IntToStr(SizeOf(TDateTime)) + ' ' +
    IntToStr(SizeOf(Char)) + ' ' + IntToStr(SizeOf(WideChar)) + ' ' + IntToStr(SizeOf(AnsiChar)));
  Linha(IntToStr(SizeOf(TRegistro)) + ' ' + IntToStr(SizeOf(r)) + ' ' + IntToStr(SizeOf(TMedida)) + ' ' +
    IntToStr(SizeOf(TDigito)) + ' ' + IntToStr(SizeOf(TCor)) + ' ' + IntToStr(SizeOf(TCores)) + ' ' +
    IntToStr(SizeOf(TLargo)) + ' ' + IntToStr(SizeOf(t)) + ' ' + IntToStr(SizeOf(r.C)) + ' ' +
    IntToStr(Tamanho([1, 2, 3])) + ' ' + IntToStr(Tamanho([])));
  { arrays given to var open arrays: the routine changes the caller's elements }
  SetLength(nums, 3);
  for i := 0 to 2 do
    nums[i] := i + 1;
  Dobra(nums);
  base0[0] := 5;
  base0[1] := 6;
  base0[2] := 7;
  Dobra(base0);
  SetLength(nomes, 2);
  nomes[0] := 'a';
  nomes[1] := 'b';
  Marca(nomes, '!');
  SetLength(nums, 0);
  Dobra(nums);
  Linha(IntToStr(Length(nums)) + ' ' + Lista(base0) + nomes[0] + nomes[1]);
  { a static array that does not start at 0 still counts from 0 as an open array }
  for i := 1 to 4 do
    base1[i] := i * 10;
  Linha(IntToStr(Soma(base1)) + ' ' + Lista(base1) + IntToStr(base1[1]));
  { exception information }
  Linha(Info);
  zero := 0;
  try
    i := 5 div zero;
  except
    Linha(Info);
  end;
  try
    raise EConvertError.Create('texto ruim');
  except
    Linha(Info);
  end;
  try
    i := 5;
    t[i] := 1;
  except
    Linha(IntToStr(Ord(ExceptionType)));
  end;
  try
    RaiseException(erCustomError, 'Falha do pacote');
  except
    on E: Exception do Linha(E.Message + ' ' + Info);
  end;
  try
    RaiseException(ErDivideByZero, '');
  except
    on E: EDivByZero do Linha('EDivByZero ' + E.Message + ' ' + Info);
  end;
  try
    try
      RaiseException(erCustomError, 'interna');
    except
      s := Info;
      RaiseException(erException, 'externa');
    end;
  except
    Linha(s + ' ' + Info);
  end;
  Linha(Info);
  kind := erCustomError;
  Linha(IntToStr(Ord(kind)) + ' ' + IntToStr(Ord(High(TPSError))) + ' ' + ExceptionToString(kind, 'próprio'));
  Linha(ExceptionToString(ErOutOfRange, 'x') + '|' + ExceptionToString(ErTypeMismatch, '') + '|' +
    ExceptionToString(erCannotImport, 'Foo') + '|' + ExceptionToString(ErNoError, ''));
  { variant type codes }
  Linha(IntToStr(varEmpty) + ' ' + IntToStr(varNull) + ' ' + IntToStr(varSmallint) + ' ' + IntToStr(varSingle) + ' ' +
    IntToStr(varCurrency) + ' ' + IntToStr(varDate) + ' ' + IntToStr(varBoolean) + ' ' + IntToStr(varVariant) + ' ' +
    IntToStr(varUnknown) + ' ' + IntToStr(varByte) + ' ' + IntToStr(varWord) + ' ' + IntToStr(varLongWord) + ' ' +
    IntToStr(varInt64) + ' ' + IntToStr(varArray));
  v := Unassigned;
  Linha(IntToStr(VarType(v)) + ' ' + IntToStr(VarType(Null)) + ' ' + IntToStr(VarType(True)) + ' ' + IntToStr(VarType(2.5)));
  { variant arrays }
  v := VarArrayOf([1, 'dois', 3.5]);
  VarArraySet('três', 1, v);
  Linha(string(VarArrayGet(v, 0)) + ' ' + string(VarArrayGet(v, 1)) + ' ' + string(VarArrayGet(v, 2)));
  { characters }
  s := 'pao';
  WStrSet('P', 1, s);
  Linha(s + ' ' + StrGet2('abc', 2) + WStrGet(s, 3));
{$IFDEF FPC}
  Write(Output);
{$ENDIF}
end.
