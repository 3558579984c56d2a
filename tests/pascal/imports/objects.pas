program ImportObjects;
{ components with owners, pointer and object lists, streams, and who frees what }
var
  Root, C1, C2: TComponent;
  Lst: TList;
  OL: TObjectList;
  SL: TStringList;
  MS: TMemoryStream;
  SS: TStringStream;
  FS: TFileStream;
  O: TObject;
  s: string;
  n: Integer;

procedure P(const S: string);
begin
  Output := Output + S + #10;
end;

function Yes(B: Boolean): string;
begin
  if B then Result := 'sim' else Result := 'não';
end;

begin
  { components: names, owner, lookup; the owner frees what it owns }
  Root := TComponent.Create(nil);
  C1 := TComponent.Create(Root);
  C1.Name := 'Primeiro';
  C2 := TComponent.Create(Root);
  C2.Name := 'Segundo';
  C2.Tag := 42;
  P(IntToStr(Root.ComponentCount) + ' ' + Root.Components[1].Name + ' ' + IntToStr(Root.FindComponent('segundo').Tag));
  P(Yes(Root.FindComponent('nada') = nil) + ' ' + Yes(C1.Owner = Root) + ' ' + Yes(Root.Owner = nil));
  try
    C2.Name := 'PRIMEIRO';
  except
    on E: EComponentError do P(E.ClassName + ': ' + E.Message);
  end;
  C1.Free;
  P(IntToStr(Root.ComponentCount) + ' ' + Yes(Assigned(C1)));
  Root.Free;
  P(Yes(Assigned(C2)));
  try
    P(C2.Name);
  except
    on E: Exception do P(E.ClassName + ': ' + E.Message);
  end;

  { a pointer list owns nothing }
  Lst := TList.Create;
  SL := TStringList.Create;
  Lst.Add(SL);
  Lst.Add(nil);
  Lst.Add(SL);
  P(IntToStr(Lst.Count) + ' ' + IntToStr(Lst.IndexOf(SL)) + ' ' + IntToStr(Lst.Remove(SL)));
  Lst.Pack;
  TStringList(Lst.First).Add('via lista');
  P(IntToStr(Lst.Count) + ' ' + Yes(Lst[0] = SL) + ' ' + Yes(Lst.Last = SL));
  Lst.Free;
  P(SL[0]);

  { an object list frees its items; Extract hands one back }
  OL := TObjectList.Create;
  OL.Add(SL);
  OL.Add(TStringList.Create);
  P(IntToStr(OL.Count) + ' ' + Yes(OL.OwnsObjects));
  OL.Delete(0);
  P(Yes(Assigned(SL)));
  O := OL.Extract(OL[0]);
  OL.Free;
  TStringList(O).Add('guardado');
  P(TStringList(O)[0] + ' ' + O.ClassName);
  O.Free;

  { freeing an item takes it out of the owning list first }
  OL := TObjectList.Create(True);
  SL := TStringList.Create;
  OL.Add(SL);
  SL.Free;
  P(IntToStr(OL.Count));
  OL.Free;
  OL := TObjectList.Create(False);
  SL := TStringList.Create;
  OL.Add(SL);
  OL.Free;
  P(Yes(Assigned(SL)));

  { a string list that owns its objects }
  SL := TStringList.Create;
  SL.OwnsObjects := True;
  Root := TComponent.Create(nil);
  SL.AddObject('c', Root);
  SL.Delete(0);
  P(Yes(Assigned(Root)));
  SL.Free;

  { streams }
  SS := TStringStream.Create('abcdef');
  P(IntToStr(SS.Size) + ' ' + IntToStr(SS.Position));
  SS.Position := 2;
  P(SS.ReadString(3) + ' ' + IntToStr(SS.Position));
  SS.Seek(0, soFromEnd);
  SS.WriteString('gh');
  P(SS.DataString);
  MS := TMemoryStream.Create;
  P(IntToStr(MS.CopyFrom(SS, 0)) + ' ' + IntToStr(MS.Size));
  MS.Position := 0;
  n := MS.Read(s, 100);
  P(IntToStr(n) + ' ' + s);
  MS.Position := 6;
  try
    MS.ReadBuffer(s, 5);
  except
    on E: EReadError do P(E.ClassName + ': ' + E.Message);
  end;
  MS.Clear;
  MS.Write('xyz', 2);
  P(IntToStr(MS.Size));
  SL := TStringList.Create;
  SL.Text := 'linha 1'#13#10'linha 2';
  MS.Clear;
  SL.SaveToStream(MS);
  P(IntToStr(MS.Size));
  MS.Position := 0;
  SL.Clear;
  SL.LoadFromStream(MS);
  P(IntToStr(SL.Count) + ' ' + SL[1]);
  SL.Free;
  MS.Free;
  SS.Free;
  try
    FS := TFileStream.Create('pasta-que-nao-existe/arquivo.txt', fmOpenRead);
    FS.Free;
  except
    on E: EFOpenError do P(E.ClassName + ': ' + E.Message);
  end;

  { objects the script did not make are not the script's to free }
  SL := TStringList.Create;
  try
    TObject(SL.Objects[0]).Free;
  except
    on E: Exception do P(E.ClassName);
  end;
  SL.Free;
end.
