program ImportStrings;
{ string lists as provider scripts use them: parameter blocks, field lists, delimited texts }
var
  L, M: TStringList;
  i: Integer;
  s: string;

procedure P(const S: string);
begin
  Output := Output + S + #10;
end;

function Show(L: TStrings): string;
var
  i: Integer;
begin
  Result := IntToStr(L.Count) + ':';
  for i := 0 to L.Count - 1 do
    Result := Result + '[' + L[i] + ']';
end;

begin
  L := TStringList.Create;
  try
    { name=value lines }
    L.Text := 'Cidade=Curitiba'#13#10'Metodo=Envio'#13#10'Vazio='#13#10'SemIgual';
    P(Show(L));
    P(L.Values['cidade'] + '|' + L.Names[1] + '|' + L.ValueFromIndex[1] + '|' + L.Names[3] + '|' + L.Values['SemIgual'] + '|');
    L.Values['Metodo'] := 'Consulta';
    L.Values['Novo'] := 'x=y';
    L.Values['Vazio'] := '';
    P(Show(L));
    P(IntToStr(L.IndexOfName('NOVO')) + ' ' + IntToStr(L.IndexOf('semigual')) + ' ' + IntToStr(L.IndexOf('nada')));
    L.ValueFromIndex[0] := 'Recife';
    P(L[0]);
    L.NameValueSeparator := ':';
    L.Text := 'a:1'#10'b:2';
    P(L.Values['b'] + ' ' + L.Names[0]);
    L.NameValueSeparator := '=';

    { Text: joined with CR LF after every line, split at CR LF, CR or LF }
    L.Clear;
    L.Add('um');
    L.Add('dois');
    s := L.Text;
    P(IntToStr(Length(s)) + ' ' + IntToStr(Ord(s[3])) + ' ' + IntToStr(Ord(s[4])) + ' ' + IntToStr(Ord(s[10])));
    L.Text := 'a'#13'b'#10'c'#13#10#13#10;
    P(Show(L));
    L.Text := '';
    P(Show(L) + ' "' + L.Text + '"');

    { CommaText quoting }
    L.Add('simples');
    L.Add('com espaço');
    L.Add('com,virgula');
    L.Add('aspas"dentro');
    L.Add('');
    P(L.CommaText);
    L.CommaText := 'a, "b c" ,d e,"f""g",,';
    P(Show(L));
    L.Clear;
    L.Add('');
    P(L.CommaText);

    { DelimitedText with and without StrictDelimiter }
    L.Delimiter := ';';
    L.StrictDelimiter := True;
    L.DelimitedText := 'a b; c ;;d';
    P(Show(L));
    P(L.DelimitedText);
    L.StrictDelimiter := False;
    P(L.DelimitedText);
    L.DelimitedText := 'x y;z';
    P(Show(L));
    L.QuoteChar := '''';
    L.DelimitedText := '''p;q'';r';
    P(Show(L));
    L.QuoteChar := '"';
    L.Delimiter := ',';

    { sorted lists }
    L.Clear;
    L.Sorted := True;
    L.Add('pera');
    L.Add('Abacaxi');
    L.Add('uva');
    L.Add('banana');
    P(L.CommaText);
    P(IntToStr(L.Add('PERA')) + ' ' + IntToStr(L.Count));
    if L.Find('Banana', i) then P('found ' + IntToStr(i));
    if not L.Find('caju', i) then P('insert at ' + IntToStr(i));
    L.Duplicates := dupError;
    try
      L.Add('uva');
    except
      on E: Exception do P(E.ClassName + ': ' + E.Message);
    end;
    try
      L.Insert(0, 'x');
    except
      on E: Exception do P(E.ClassName + ': ' + E.Message);
    end;
    L.Sorted := False;
    L.CaseSensitive := True;
    P(IntToStr(L.IndexOf('PERA')) + ' ' + IntToStr(L.IndexOf('pera')));
    L.Exchange(0, 3);
    L.Move(0, 1);
    P(L.CommaText);
    L.Delete(1);
    L.Sort;
    P(L.CommaText);

    { objects beside lines }
    M := TStringList.Create;
    L.AddObject('lista', M);
    if L.Objects[L.IndexOf('lista')] = M then P('object kept');
    TStringList(L.Objects[3]).Add('dentro');
    P(IntToStr(M.Count) + ' ' + IntToStr(L.IndexOfObject(M)));
    M.Free;

    { errors }
    try
      s := L[10];
    except
      on E: EStringListError do P(E.Message);
    end;
    try
      s := L[4294967296];
    except
      on E: ERangeError do P(E.Message);
    end;

    { updates, Assign and AddStrings }
    L.BeginUpdate;
    L.Clear;
    L.EndUpdate;
    M := TStringList.Create;
    M.CommaText := 'x,y';
    L.Assign(M);
    if L.Equals(M) then P('equal after Assign');
    L.AddStrings(M);
    P(L.CommaText + ' ' + IntToStr(L.Count));
    M.Free;
  finally
    L.Free;
  end;
end.
