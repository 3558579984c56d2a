// A JScript host of the control, driven by tests/windows/run.sh:
//   cscript host.js MODO OPERACAO RAIZ ENTRADA SAIDA
// MODO texto: the text method's result; tipado: the typed result, one
// "Propriedade: valor" line each (the layout of "varnelx tipado"); erro: the
// error's number and description; validar: the send with ValidarXml on, its
// XML or its error; limites: the run limits read, set and read back, a
// runaway script (RAIZ\CURITIBA\Laco) ended by the time limit, then the
// control used again (Bom). ENTRADA and SAIDA are UTF-16 files.
var args = WScript.Arguments;
var modo = args(0), operacao = args(1), raiz = args(2), entrada = args(3), saida = args(4);
var fso = new ActiveXObject("Scripting.FileSystemObject");
var conteudo = fso.OpenTextFile(entrada, 1, false, -1).ReadAll();
var out = fso.CreateTextFile(saida, true, true);

var nomes = ["SUCESSO", "EMPROCESSAMENTO", "ERRO"];
function umaLinha(v) {
  return String(v).replace(/\\/g, "\\\\").replace(/\r/g, "\\r").replace(/\n/g, "\\n");
}
function linha(prefixo, nome, valor) { out.Write(prefixo + nome + ": " + umaLinha(valor) + "\n"); }
function comum(prefixo, o) {
  linha(prefixo, "Status", nomes[o.Status]);
  linha(prefixo, "Motivo", o.Motivo);
}
function nfse(prefixo, o) {
  comum(prefixo, o);
  var campos = ["Cnpj", "InscMunicipal", "SerieRps", "NumeroRps", "NumeroNFSe", "DataEmissaoNFSe", "CodVerificacao",
                "Situacao", "DataCancelamento", "ChaveCancelamento", "Xml", "Tipo", "DataAutorizacao"];
  for (var i = 0; i < campos.length; i++) linha(prefixo, campos[i], o[campos[i]]);
}
function lote(o) {
  comum("", o);
  lista(o);
}
function lista(o) {
  var l = o.ListaDeNFes;
  out.Write("ListaDeNFes.Count: " + l.Count() + "\n");
  for (var i = 0; i < l.Count(); i++) nfse("ListaDeNFes[" + i + "].", l.Item(i));
}

// An error caught from a call as "NUMBER description" (the number as the
// unsigned result code).
function erro(e) {
  return ((e.number + 0x100000000) % 0x100000000).toString(16).toUpperCase() + " " + e.description;
}

var c = new ActiveXObject("VarnelX.kvoVarnelX");
c.Cidade = modo == "erro" ? "CIDADEINEXISTENTE" : modo == "limites" ? "CURITIBA" : "JOAOPESSOA";
c.DiretorioEsquemas = raiz;
c.DiretorioScripts = raiz;
c.DelimitadorDaLinha = "\r\n";
c.DelimitadorDoCampo = ";";
if (modo == "validar") c.ValidarXml = true;

function limites() {
  out.Write("LimiteTempoScript: " + Math.round(c.LimiteTempoScript * 1000) + "\n");
  out.Write("LimiteTamanhoTexto: " + c.LimiteTamanhoTexto + "\n");
  out.Write("LimiteTamanhoArray: " + c.LimiteTamanhoArray + "\n");
}
function rodarLimites() {
  limites();
  try {
    c.LimiteTamanhoTexto = -1;
    out.Write("LimiteTamanhoTexto = -1: SEM ERRO\n");
  } catch (e) {
    out.Write("LimiteTamanhoTexto = -1: " + erro(e) + "\n");
  }
  c.LimiteTempoScript = 0.5;
  c.LimiteTamanhoTexto = 1048576;
  c.LimiteTamanhoArray = 1000;
  limites();
  try {
    c.ConverterScriptPersonal(conteudo, "Laco", "Sai");
    out.Write("Laco: SEM ERRO\n");
  } catch (e) {
    out.Write("Laco: " + erro(e) + "\n");
  }
  out.Write("Bom: " + c.ConverterScriptPersonal(conteudo, "Bom", "Sai") + "\n");
  c.LimparCaches();
  out.Write("LimparCaches, Bom: " + c.ConverterScriptPersonal(conteudo, "Bom", "Sai") + "\n");
}

function converter() {
  if (modo == "tipado") {
    var r;
    switch (operacao) {
      case "ret-envio": r = c.ConverterRetEnvioNFSeTipo(conteudo); comum("", r); linha("", "NumeroProtocolo", r.NumeroProtocolo); break;
      case "ret-consulta": r = c.ConverterRetConsultarNFSeTipo(conteudo); nfse("", r); lista(r); break;
      case "ret-rps": r = c.ConverterRetConsultarNFSePorRpsTipo(conteudo); nfse("", r); lista(r); break;
      case "ret-cancela": r = c.ConverterRetCancelarNFSeTipo(conteudo); comum("", r); linha("", "DataCancelamento", r.DataCancelamento); break;
      case "ret-lote": lote(c.ConverterRetConsultarLoteNFSeTipo(conteudo)); break;
      case "ret-sincrono": lote(c.ConverterRetEnvioSincronoNFSeTipo(conteudo)); break;
    }
    return "";
  }
  switch (operacao) {
    case "envio": return c.ConverterEnvioNFSe(conteudo, "");
    case "ret-envio": return c.ConverterRetEnvioNFSe(conteudo, "");
    case "ret-consulta": return c.ConverterRetConsultarNFSe(conteudo, "");
    case "ret-lote": return c.ConverterRetConsultarLoteNFSe(conteudo, "");
    case "ret-cancela": return c.ConverterRetCancelarNFSe(conteudo, "");
    case "ret-rps": return c.ConverterRetConsultarNFSePorRPS(conteudo, "");
    case "ret-sincrono": return c.ConverterRetEnvioSincronoNFSe(conteudo, "");
  }
}

if (modo == "limites") {
  rodarLimites();
} else if (modo == "erro") {
  try {
    converter();
    out.Write("SEM ERRO");
  } catch (e) {
    out.Write(erro(e));
  }
} else if (modo == "validar") {
  try {
    out.Write(converter());
  } catch (e) {
    out.Write(erro(e));
  }
} else {
  var r = converter();
  if (modo == "texto") out.Write(r);
}
out.Close();
