' A VBScript host of the control, driven by tests/windows/run.sh:
'   cscript host.vbs MODO OPERACAO RAIZ ENTRADA SAIDA
' MODO texto: the text method's result; tipado: the typed result, one
' "Propriedade: valor" line each (the layout of "varnelx tipado"); erro: the
' error's number and description; eventos: the OnProgress messages;
' validar: the send with ValidarXml on, its XML or its error; limites: the
' run limits read, set and read back, a runaway script (RAIZ\CURITIBA\Laco)
' ended by the time limit, then the control used again (Bom).
' ENTRADA and SAIDA are UTF-16 files (the script host reads and writes text
' in the ANSI code page otherwise).
Option Explicit

Dim modo, operacao, raiz, entrada, saida, fso, conteudo, c, r, out
modo = WScript.Arguments(0)
operacao = WScript.Arguments(1)
raiz = WScript.Arguments(2)
entrada = WScript.Arguments(3)
saida = WScript.Arguments(4)

Set fso = CreateObject("Scripting.FileSystemObject")
conteudo = fso.OpenTextFile(entrada, 1, False, -1).ReadAll
Set out = fso.CreateTextFile(saida, True, True)

Function NomeStatus(s)
  Select Case s
    Case 0: NomeStatus = "SUCESSO"
    Case 1: NomeStatus = "EMPROCESSAMENTO"
    Case 2: NomeStatus = "ERRO"
    Case Else: NomeStatus = "?" & s
  End Select
End Function

Function UmaLinha(v)
  UmaLinha = Replace(Replace(Replace(v, "\", "\\"), vbCr, "\r"), vbLf, "\n")
End Function

Sub Linha(prefixo, nome, valor)
  out.Write prefixo & nome & ": " & UmaLinha(valor) & vbLf
End Sub

Sub Comum(prefixo, o)
  Linha prefixo, "Status", NomeStatus(o.Status)
  Linha prefixo, "Motivo", o.Motivo
End Sub

Sub Nfse(prefixo, o)
  Comum prefixo, o
  Linha prefixo, "Cnpj", o.Cnpj
  Linha prefixo, "InscMunicipal", o.InscMunicipal
  Linha prefixo, "SerieRps", o.SerieRps
  Linha prefixo, "NumeroRps", o.NumeroRps
  Linha prefixo, "NumeroNFSe", o.NumeroNFSe
  Linha prefixo, "DataEmissaoNFSe", o.DataEmissaoNFSe
  Linha prefixo, "CodVerificacao", o.CodVerificacao
  Linha prefixo, "Situacao", o.Situacao
  Linha prefixo, "DataCancelamento", o.DataCancelamento
  Linha prefixo, "ChaveCancelamento", o.ChaveCancelamento
  Linha prefixo, "Xml", o.Xml
  Linha prefixo, "Tipo", o.Tipo
  Linha prefixo, "DataAutorizacao", o.DataAutorizacao
End Sub

Sub Lista(o)
  Dim l, i
  Set l = o.ListaDeNFes
  out.Write "ListaDeNFes.Count: " & l.Count & vbLf
  For i = 0 To l.Count - 1
    Nfse "ListaDeNFes[" & i & "].", l.Item(i)
  Next
End Sub

Sub Lote(o)
  Comum "", o
  Lista o
End Sub

' The last error as "number description", cleared.
Function Erro()
  Erro = Hex(Err.Number) & " " & Err.Description
  Err.Clear
End Function

Sub Limites()
  out.Write "LimiteTempoScript: " & CLng(c.LimiteTempoScript * 1000) & vbLf
  out.Write "LimiteTamanhoTexto: " & c.LimiteTamanhoTexto & vbLf
  out.Write "LimiteTamanhoArray: " & c.LimiteTamanhoArray & vbLf
End Sub

Set c = CreateObject("VarnelX.kvoVarnelX")
c.Cidade = "JOAOPESSOA"
c.DiretorioEsquemas = raiz
c.DiretorioScripts = raiz
c.DelimitadorDaLinha = vbCrLf
c.DelimitadorDoCampo = ";"
If modo = "erro" Then c.Cidade = "CIDADEINEXISTENTE"

If modo = "limites" Then
  c.Cidade = "CURITIBA"
  Limites
  On Error Resume Next
  c.LimiteTamanhoTexto = -1
  out.Write "LimiteTamanhoTexto = -1: " & Erro() & vbLf
  c.LimiteTempoScript = 0.5
  c.LimiteTamanhoTexto = 1048576
  c.LimiteTamanhoArray = 1000
  Limites
  r = c.ConverterScriptPersonal(conteudo, "Laco", "Sai")
  out.Write "Laco: " & Erro() & vbLf
  out.Write "Bom: " & c.ConverterScriptPersonal(conteudo, "Bom", "Sai") & vbLf
  c.LimparCaches
  out.Write "LimparCaches, Bom: " & c.ConverterScriptPersonal(conteudo, "Bom", "Sai") & vbLf
  If Err.Number <> 0 Then out.Write Erro() & vbLf
  out.Close
  WScript.Quit 0
End If
If modo = "validar" Then c.ValidarXml = True

If modo = "eventos" Then
  On Error Resume Next
  WScript.ConnectObject c, "c_"
  If Err.Number <> 0 Then
    out.Write "SEM-EVENTOS " & Hex(Err.Number)
    out.Close
    WScript.Quit 0
  End If
  On Error GoTo 0
End If

Sub c_OnProgress(mensagem)
  out.Write mensagem & vbLf
End Sub

If modo = "erro" Or modo = "validar" Then On Error Resume Next
If modo = "tipado" Then
  Select Case operacao
    Case "ret-envio": Set r = c.ConverterRetEnvioNFSeTipo(conteudo): Comum "", r: Linha "", "NumeroProtocolo", r.NumeroProtocolo
    Case "ret-consulta": Set r = c.ConverterRetConsultarNFSeTipo(conteudo): Nfse "", r: Lista r
    Case "ret-rps": Set r = c.ConverterRetConsultarNFSePorRpsTipo(conteudo): Nfse "", r: Lista r
    Case "ret-cancela": Set r = c.ConverterRetCancelarNFSeTipo(conteudo): Comum "", r: Linha "", "DataCancelamento", r.DataCancelamento
    Case "ret-lote": Lote c.ConverterRetConsultarLoteNFSeTipo(conteudo)
    Case "ret-sincrono": Lote c.ConverterRetEnvioSincronoNFSeTipo(conteudo)
  End Select
Else
  Select Case operacao
    Case "envio": r = c.ConverterEnvioNFSe(conteudo, "")
    Case "ret-envio": r = c.ConverterRetEnvioNFSe(conteudo, "")
    Case "ret-consulta": r = c.ConverterRetConsultarNFSe(conteudo, "")
    Case "ret-lote": r = c.ConverterRetConsultarLoteNFSe(conteudo, "")
    Case "ret-cancela": r = c.ConverterRetCancelarNFSe(conteudo, "")
    Case "ret-rps": r = c.ConverterRetConsultarNFSePorRPS(conteudo, "")
    Case "ret-sincrono": r = c.ConverterRetEnvioSincronoNFSe(conteudo, "")
  End Select
  If modo = "texto" Then out.Write r
  If modo = "validar" Then
    If Err.Number = 0 Then out.Write r Else out.Write Erro()
  End If
End If
If modo = "erro" Then out.Write Erro()
out.Close
