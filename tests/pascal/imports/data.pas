program ImportData;
{ client datasets defined, filled, walked, searched and filtered from a script; master-detail }
var
  Notas, Itens: TClientDataSet;
  Fonte: TDataSource;
  F: TField;
  i: Integer;
  s: string;
  B: TBookmark;
  SL: TStringList;

procedure P(const S: string);
begin
  Output := Output + S + #10;
end;

function Yes(B: Boolean): string;
begin
  if B then Result := 'sim' else Result := 'não';
end;

function StateName(S: TDataSetState): string;
begin
  case S of
    dsInactive: Result := 'inactive';
    dsBrowse: Result := 'browse';
    dsEdit: Result := 'edit';
    dsInsert: Result := 'insert';
  else
    Result := 'other';
  end;
end;

procedure AddItem(Nota: Integer; const D: string);
begin
  Itens.Append;
  Itens.FieldByName('Nota').AsInteger := Nota;
  Itens.FieldByName('Descricao').AsString := D;
  Itens.Post;
end;

begin
  { structure from definitions }
  Notas := TClientDataSet.Create(nil);
  Notas.Name := 'Notas';
  Notas.FieldDefs.Add('Numero', ftInteger);
  Notas.FieldDefs.Add('Tomador', ftString, 30);
  Notas.FieldDefs.Add('Valor', ftCurrency);
  Notas.FieldDefs.Add('Emissao', ftDateTime);
  Notas.FieldDefs.Add('Cancelada', ftBoolean);
  P(IntToStr(Notas.FieldDefs.Count) + ' ' + Notas.FieldDefs.Names[1] + ' ' + IntToStr(Notas.FieldDefs.Sizes[1]) + ' ' + StateName(Notas.State));
  Notas.CreateDataSet;
  P(IntToStr(Notas.FieldCount) + ' ' + StateName(Notas.State) + ' ' + Yes(Notas.IsEmpty) + ' ' + Yes(Notas.Active));

  { filling }
  for i := 1 to 3 do
  begin
    Notas.Append;
    if i = 1 then P(StateName(Notas.State));
    Notas.FieldByName('Numero').AsInteger := i * 10;
    Notas.FieldByName('Tomador').AsString := 'Tomador ' + IntToStr(i);
    Notas.FieldByName('Valor').AsCurrency := i * 100.5;
    Notas.FieldByName('Emissao').AsDateTime := EncodeDate(2024, 1, i);
    Notas.FieldByName('Cancelada').AsBoolean := i = 2;
    Notas.Post;
  end;
  P(IntToStr(Notas.RecordCount) + ' ' + StateName(Notas.State));

  { navigation }
  Notas.First;
  s := '';
  while not Notas.Eof do
  begin
    s := s + Notas.FieldByName('Numero').AsString + '=' + FloatToStr(Notas.FieldByName('Valor').AsFloat) + ';';
    Notas.Next;
  end;
  P(s);
  Notas.Last;
  P(Notas.Fields[0].AsString + ' ' + IntToStr(Notas.RecNo) + ' ' + FormatDateTime('dd/mm/yyyy', Notas.Fields[3].AsDateTime));
  Notas.Prior;
  P(Notas['Tomador'] + ' ' + IntToStr(Notas.MoveBy(-5)) + ' ' + Yes(Notas.Bof));
  Notas.RecNo := 2;
  P(Notas.Fields.FieldByName('numero').AsString + ' ' + IntToStr(Notas.Fields.Count) + ' ' + Yes(Notas.Fields[4].AsBoolean));

  { Locate, FindField, FieldByName }
  if Notas.Locate('Tomador', 'tomador 3', [loCaseInsensitive]) then P('located ' + Notas.FieldByName('Numero').AsString);
  if not Notas.Locate('Tomador', 'Tomador 9', []) then P('not located, still ' + Notas.FieldByName('Numero').AsString);
  if Notas.Locate('Tomador', 'Tom', [loPartialKey]) then P('partial ' + Notas.FieldByName('Numero').AsString);
  if Notas.Locate('Numero;Cancelada', VarArrayOf([20, True]), []) then P('two keys ' + Notas.FieldByName('Tomador').AsString);
  if Notas.FindField('Nada') = nil then P('no field');
  try
    Notas.FieldByName('Nada');
  except
    on E: EDatabaseError do P(E.ClassName + ': ' + E.Message);
  end;

  { values and nulls }
  Notas.Edit;
  P(StateName(Notas.State) + ' ' + Yes(Notas.Modified));
  Notas.FieldByName('Tomador').Clear;
  Notas.Post;
  F := Notas.FieldByName('Tomador');
  P(Yes(F.IsNull) + ' ' + Yes(VarIsNull(F.Value)) + ' [' + F.AsString + ']');
  try
    F.AsString := 'fora de edição';
  except
    on E: EDatabaseError do P('refused in browse');
  end;
  Notas.Edit;
  F.Value := 'Novo';
  Notas.Cancel;
  P(Yes(F.IsNull) + ' ' + F.FieldName + ' ' + IntToStr(F.Size) + ' ' + IntToStr(F.Index) + ' ' + Yes(F.DataType = ftString) + ' ' + F.ClassName);
  P(Notas.Fields[2].ClassName + ' ' + Notas.Fields[3].ClassName + ' ' + Yes(Notas.Fields[2] is TFloatField) + ' ' + Yes(F.DataSet = Notas));

  { bookmarks }
  Notas.First;
  B := Notas.GetBookmark;
  Notas.Last;
  Notas.GotoBookmark(B);
  P(Notas.Fields[0].AsString + ' ' + Yes(Notas.BookmarkValid(B)));
  Notas.FreeBookmark(B);

  { filters }
  Notas.Filter := 'Valor > 150';
  Notas.Filtered := True;
  P(IntToStr(Notas.RecordCount) + ' ' + Notas.Fields[0].AsString);
  Notas.Filtered := False;
  try
    Notas.Filter := 'Valor >';
    Notas.Filtered := True;
  except
    on E: EDatabaseError do P('bad filter refused');
  end;
  Notas.Filter := '';
  Notas.Filtered := False;

  { ordering by index fields }
  Notas.IndexFieldNames := 'Cancelada;Numero';
  Notas.First;
  s := '';
  while not Notas.Eof do
  begin
    s := s + Notas.Fields[0].AsString + ' ';
    Notas.Next;
  end;
  P(s + Notas.IndexFieldNames);
  Notas.IndexFieldNames := '';
  SL := TStringList.Create;
  Notas.GetFieldNames(SL);
  P(SL.CommaText);
  SL.Free;

  { master-detail }
  Itens := TClientDataSet.Create(nil);
  Itens.FieldDefs.Add('Nota', ftInteger);
  Itens.FieldDefs.Add('Descricao', ftString, 20);
  Itens.CreateDataSet;
  Itens.IndexFieldNames := 'Nota';
  AddItem(10, 'a');
  AddItem(20, 'b');
  AddItem(10, 'c');
  AddItem(30, 'd');
  AddItem(10, 'e');
  Fonte := TDataSource.Create(nil);
  Fonte.DataSet := Notas;
  Itens.MasterSource := Fonte;
  Itens.MasterFields := 'Numero';
  P(Yes(Itens.MasterSource = Fonte) + ' ' + Itens.MasterFields + ' ' + StateName(Fonte.State));
  Notas.First;
  while not Notas.Eof do
  begin
    s := Notas.Fields[0].AsString + ':';
    Itens.First;
    while not Itens.Eof do
    begin
      s := s + Itens.FieldByName('Descricao').AsString;
      Itens.Next;
    end;
    P(s + ' ' + IntToStr(Itens.RecordCount));
    Notas.Next;
  end;
  Notas.First;
  Itens.Append;
  Itens.FieldByName('Descricao').AsString := 'f';
  Itens.Post;
  P(Itens.FieldByName('Nota').AsString + ' ' + IntToStr(Itens.RecordCount));
  Itens.MasterSource := nil;
  P(IntToStr(Itens.RecordCount));
  Itens.EmptyDataSet;
  P(IntToStr(Itens.RecordCount) + ' ' + Yes(Itens.Active));
  Notas.Close;
  P(StateName(Notas.State) + ' ' + Yes(Notas.Active));
  Fonte.Free;
  Itens.Free;
  Notas.Free;

  { a field the script makes for a dataset belongs to that dataset }
  Notas := TClientDataSet.Create(nil);
  F := TStringField.Create(Notas);
  F.FieldName := 'Codigo';
  F.Size := 5;
  F.DataSet := Notas;
  Notas.CreateDataSet;
  Notas.Append;
  F.AsString := 'ABCDEFG';
  Notas.Post;
  P(F.AsString + ' ' + IntToStr(Notas.FieldCount) + ' ' + Notas.Fields[0].FieldName);
  Notas.Free;
  P(Yes(Assigned(F)));
end.
