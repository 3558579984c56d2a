program ImportHost;
{ what a script may name of the host's user interface; nothing waits for a person }
var
  Frm: TForm;
  Dlg: TOpenDialog;
  V: Variant;
  s: string;

procedure P(const S: string);
begin
  Output := Output + S + #10;
end;

function Yes(B: Boolean): string;
begin
  if B then Result := 'sim' else Result := 'não';
end;

begin
  { dialogs answer with their default button at once }
  ShowMessage('início');
  P(IntToStr(MessageDlg('Continuar?', mtConfirmation, [mbYes, mbNo], 0)) + ' ' +
    IntToStr(MessageDlg('Aviso', mtWarning, [mbOK], 0)) + ' ' +
    IntToStr(MessageDlg('Falha', mtError, mbAbortRetryIgnore, 0)) + ' ' +
    IntToStr(MessageDlg('Sair?', mtInformation, [mbNo, mbCancel], 0)) + ' ' +
    IntToStr(MessageDlg('Nada', mtCustom, [], 0)));
  if MessageDlg('Gravar?', mtConfirmation, mbYesNoCancel, 0) = mrYes then P('yes is the default');
  if MessageDlg('Gravar?', mtConfirmation, mbOKCancel, 0) = mrOk then P('ok is the default');
  P(InputBox('Título', 'Valor:', 'padrão'));
  s := 'antes';
  P(Yes(InputQuery('Título', 'Valor:', s)) + ' ' + s);

  { forms exist without windows }
  Frm := TForm.Create(nil);
  Frm.Caption := 'Janela';
  Frm.Show;
  P(Frm.Caption + ' ' + Yes(Frm.Visible) + ' ' + IntToStr(Frm.ShowModal) + ' ' + Yes(Frm.ModalResult = mrCancel));
  Frm.Close;
  P(Yes(Frm.Visible) + ' ' + Frm.ClassName);
  Frm.Free;
  Application.ProcessMessages;
  Application.Title := 'Conversor';
  P(Application.Title + ' ' + IntToStr(Application.MessageBox('Texto', 'Título', 4)));

  { file dialogs keep their settings and are never confirmed }
  Dlg := TSaveDialog.Create(nil);
  Dlg.Filter := 'XML|*.xml';
  Dlg.FileName := 'a.xml';
  P(Yes(Dlg.Execute) + ' ' + Dlg.FileName + ' ' + Dlg.Filter + ' ' + Yes(Dlg is TOpenDialog));
  Dlg.Free;

  { no COM on this platform }
  try
    V := CreateOleObject('Excel.Application');
  except
    on E: EOleSysError do P(E.ClassName + ': ' + E.Message);
  end;
  try
    V := GetActiveOleObject('Word.Application');
  except
    on E: EOleError do P(E.ClassName);
  end;
end.
