program ImportEvery;
{ one program that leans on every standard import, so that its compiled form needs them all }
var
  O: TObject;
  L: TStringList;
  D: TClientDataSet;
  S: TStringStream;
  V: Variant;
begin
  O := TObject.Create;
  Output := O.ClassName;
  O.Free;
  L := TStringList.Create;
  L.CommaText := 'b,a';
  L.Sort;
  D := TClientDataSet.Create(nil);
  D.FieldDefs.Add('Dia', ftDate);
  D.CreateDataSet;
  D.Append;
  D.Fields[0].AsDateTime := IncDay(EncodeDate(2024, 12, 31), 1);
  D.Post;
  S := TStringStream.Create('');
  L.SaveToStream(S);
  Output := Output + ' ' + IntToStr(YearOf(D.Fields[0].AsDateTime)) + ' ' + L.CommaText + ' ' + IntToStr(S.Size);
  if MessageDlg('Gravar?', mtConfirmation, mbYesNoCancel, 0) = mrYes then Output := Output + ' yes';
  Application.ProcessMessages;
  try
    V := CreateOleObject('Planilha.Aplicacao');
  except
    Output := Output + ' no COM';
  end;
  S.Free;
  D.Free;
  L.Free;
  Output := Output + #10;
end.
