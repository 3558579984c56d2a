program Exceptions;
{ try/except with on-clauses, bare raise, try/finally, raise of objects, run-time errors as exceptions }
{ The expected output (exceptions.out) is what this program prints under fpc -Mdelphi.
  The texts of conversion errors differ ('x' is not a valid integer value here,
  "x" is an invalid integer in fpc): the program prints their class. }
{$IFDEF FPC}
{ strings of UTF-16 characters, as the platform has them }
{$MODESWITCH UNICODESTRINGS}
{$CODEPAGE UTF8}
uses cwstring, SysUtils, Variants;
var
  Output: string;
{$ENDIF}
var
  log: string;
  n: Integer;

procedure P(const S: string);
begin
  Output := Output + S + #10;
end;

procedure Fails(const Msg: string);
begin
  raise Exception.Create(Msg);
end;

function SafeDiv(a, b: Integer): Integer;
begin
  try
    Result := a div b;
  except
    Result := -1;
  end;
end;

procedure Nested;
begin
  try
    try
      Fails('inner');
    finally
      log := log + 'finally;';
    end;
  except
    on E: Exception do
    begin
      log := log + 'caught ' + E.Message + ';';
      raise;
    end;
  end;
end;

function Deep(n: Integer; const s: string): string;
var v: Variant; t: string;
begin
  v := n;
  t := s + IntToStr(n);
  if n = 0 then raise Exception.Create('bottom ' + t);
  Result := Deep(n - 1, t);
end;

function Fresh: string;
var v: Variant;
begin
  if VarIsEmpty(v) then Result := 'fresh' else Result := 'stale';
end;

function ExitInFinally: Integer;
begin
  Result := 1;
  try
    Exit;
  finally
    Result := 2;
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
  try
    Fails('boom');
  except
    on E: Exception do P('caught: ' + E.Message + ' (' + E.ClassName + ')');
  end;
  P('safediv=' + IntToStr(SafeDiv(10, 2)) + ' ' + IntToStr(SafeDiv(1, 0)));
  try
    n := StrToInt('abc');
  except
    on E: EConvertError do P('convert: ' + E.ClassName);
    on E: Exception do P('wrong handler');
  end;
  try
    n := 0;
    n := 10 div n;
  except
    on E: EDivByZero do P('divbyzero: ' + E.ClassName);
  end;
  try
    raise EConvertError.Create('custom');
  except
    on E: EAbort do P('wrong');
    on E: Exception do P('by base class: ' + E.ClassName + ' ' + E.Message);
  end;
  log := '';
  try
    Nested;
  except
    on E: Exception do log := log + 'outer ' + E.Message;
  end;
  P(log);
  P('exit in finally=' + IntToStr(ExitInFinally));
  try
    P(Deep(5, 'x'));
  except
    on E: Exception do P(E.Message);
  end;
  P('after unwinding: ' + Fresh);
  n := 0;
  try
    try
      n := 1;
    finally
      n := n + 10;
    end;
  except
    n := -1;
  end;
  P('finally normal=' + IntToStr(n));
  try
    try
      Fails('x');
    except
      on E: EConvertError do P('not this');
    end;
  except
    P('unmatched propagates');
  end;
  try
    Fails('else part');
  except
    on E: EConvertError do P('no');
  else
    P('else handler');
  end;
{$IFDEF FPC}
  Write(Output);
{$ENDIF}
end.
