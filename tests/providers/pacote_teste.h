// What the tests of the provider packs of the ABRASF family share: reading
// the examples, validating XML with libxml2 against a schema file, the cities
// the table gives a provider, running an answer operation through the control
// (text and typed) and running the text cases (.caso files) of a pack's
// example folder.
#pragma once

#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/xmlschemas.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "control/kvoVarnelImp.h"
#include "driver/kvoVarnel.h"
#include "platform/rtl/SysUtils.h"

namespace kvo::pacote {

namespace fs = std::filesystem;

inline const fs::path kSource = VARNELX_SOURCE_DIR;
inline const fs::path kSchemas = fs::path(VARNELX_SHARED_DIR) / "schemas";

inline std::string Ler(const fs::path& aPath) {
  std::ifstream f(aPath, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline std::vector<std::string> Dividir(const std::string& aText, const std::string& aSep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t p = aText.find(aSep, start);
    out.push_back(aText.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos) return out;
    start = p + aSep.size();
  }
}

// A parsed XML document with XPath selections; aPrefixos gives prefix=namespace pairs.
class TDoc {
 public:
  explicit TDoc(const std::string& aXml, std::map<std::string, std::string> aPrefixos = {})
      : FDoc(xmlReadMemory(aXml.data(), static_cast<int>(aXml.size()), nullptr, nullptr, XML_PARSE_NONET),
             xmlFreeDoc),
        FPrefixos(std::move(aPrefixos)) {}
  bool Ok() const { return FDoc != nullptr; }
  xmlDocPtr Get() const { return FDoc.get(); }
  std::vector<std::string> Textos(const std::string& aXPath) const {
    std::vector<std::string> out;
    if (!FDoc) return out;
    std::unique_ptr<xmlXPathContext, void (*)(xmlXPathContextPtr)> ctx(xmlXPathNewContext(FDoc.get()),
                                                                       xmlXPathFreeContext);
    for (const auto& [p, ns] : FPrefixos) xmlXPathRegisterNs(ctx.get(), BAD_CAST p.c_str(), BAD_CAST ns.c_str());
    std::unique_ptr<xmlXPathObject, void (*)(xmlXPathObjectPtr)> r(
        xmlXPathEvalExpression(BAD_CAST aXPath.c_str(), ctx.get()), xmlXPathFreeObject);
    if (!r || !r->nodesetval) return out;
    for (int i = 0; i < r->nodesetval->nodeNr; ++i) {
      xmlChar* t = xmlNodeGetContent(r->nodesetval->nodeTab[i]);
      out.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
      xmlFree(t);
    }
    return out;
  }
  std::string Texto(const std::string& aXPath) const {
    const auto t = Textos(aXPath);
    return t.empty() ? "<ausente>" : t.front();
  }

 private:
  std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> FDoc;
  std::map<std::string, std::string> FPrefixos;
};

// The verdict of the schema file aXsd on aXml: empty when valid, else the errors.
inline std::string Validar(const fs::path& aXsd, const std::string& aXml) {
  std::string erros;
  xmlSchemaParserCtxtPtr pctx = xmlSchemaNewParserCtxt(aXsd.c_str());
  xmlSchemaSetParserStructuredErrors(
      pctx, [](void*, xmlErrorPtr) {}, nullptr);
  xmlSchemaPtr schema = xmlSchemaParse(pctx);
  xmlSchemaFreeParserCtxt(pctx);
  if (!schema) return "schema não compila: " + aXsd.string();
  TDoc doc(aXml);
  if (!doc.Ok()) {
    xmlSchemaFree(schema);
    return "XML mal formado";
  }
  xmlSchemaValidCtxtPtr vctx = xmlSchemaNewValidCtxt(schema);
  xmlSchemaSetValidStructuredErrors(
      vctx,
      [](void* aOut, xmlErrorPtr e) { *static_cast<std::string*>(aOut) += e->message ? e->message : "?"; },
      &erros);
  const int rc = xmlSchemaValidateDoc(vctx, doc.Get());
  xmlSchemaFreeValidCtxt(vctx);
  xmlSchemaFree(schema);
  return rc == 0 ? std::string() : (erros.empty() ? "inválido" : erros);
}

// True when libxml2 compiles the schema file.
inline bool Compila(const fs::path& aXsd) {
  if (!fs::exists(aXsd)) return false;
  xmlSchemaParserCtxtPtr pctx = xmlSchemaNewParserCtxt(aXsd.c_str());
  xmlSchemaSetParserStructuredErrors(
      pctx, [](void*, xmlErrorPtr) {}, nullptr);
  xmlSchemaPtr schema = xmlSchemaParse(pctx);
  xmlSchemaFreeParserCtxt(pctx);
  if (schema) xmlSchemaFree(schema);
  return schema != nullptr;
}

// The distinct city keys the table gives to aProvedor (compared ignoring case,
// as the folder lookup does), in table order.
inline std::vector<std::string> CidadesDoProvedor(const std::string& aProvedor) {
  TkvoVarnel driver;
  const rtl::TStringList& tabela = driver.PadroesCidades();
  std::vector<std::string> out;
  std::set<std::string> vistas;
  for (int i = 0; i < tabela.Count(); ++i) {
    const std::string linha = tabela.Strings(i);
    const size_t p = linha.find('=');
    if (p == std::string::npos || !rtl::SameText(linha.substr(p + 1), aProvedor)) continue;
    if (vistas.insert(linha.substr(0, p)).second) out.push_back(linha.substr(0, p));
  }
  return out;
}

// The answer operations, named as the CLI and the case files name them.
enum class TOperacao { RetEnvio, RetLote, RetConsulta, RetRps, RetCancela, RetSincrono };

inline TOperacao OperacaoDoNome(const std::string& aNome) {
  static const std::map<std::string, TOperacao> kNomes = {
      {"ret-envio", TOperacao::RetEnvio},     {"ret-lote", TOperacao::RetLote},
      {"ret-consulta", TOperacao::RetConsulta}, {"ret-rps", TOperacao::RetRps},
      {"ret-cancela", TOperacao::RetCancela}, {"ret-sincrono", TOperacao::RetSincrono}};
  return kNomes.at(aNome);
}

// The text method of an answer operation.
inline std::string Texto(TkvoVarnelX& aControl, TOperacao aOp, const std::string& aXml,
                         const std::string& aCampos = "") {
  switch (aOp) {
    case TOperacao::RetEnvio: return aControl.ConverterRetEnvioNFSe(aXml, aCampos);
    case TOperacao::RetLote: return aControl.ConverterRetConsultarLoteNFSe(aXml, aCampos);
    case TOperacao::RetConsulta: return aControl.ConverterRetConsultarNFSe(aXml, aCampos);
    case TOperacao::RetRps: return aControl.ConverterRetConsultarNFSePorRPS(aXml, aCampos);
    case TOperacao::RetCancela: return aControl.ConverterRetCancelarNFSe(aXml, aCampos);
    case TOperacao::RetSincrono: return aControl.ConverterRetEnvioSincronoNFSe(aXml, aCampos);
  }
  return {};
}

// The typed method of an answer operation, summed up as "STATUS|n|first NFS-e
// number or protocol or cancellation date|Motivo" (n: NFS-e of a list, or 1).
inline std::string Tipado(TkvoVarnelX& aControl, TOperacao aOp, const std::string& aXml) {
  auto st = [](kvoStatusProcess s) {
    return s == kvoStatusProcess::SUCESSO ? "SUCESSO" : s == kvoStatusProcess::ERRO ? "ERRO" : "EMPROCESSAMENTO";
  };
  switch (aOp) {
    case TOperacao::RetEnvio: {
      auto r = aControl.ConverterRetEnvioNFSeTipo(aXml);
      return std::string(st(r->Status())) + "|1|" + r->NumeroProtocolo() + "|" + r->Motivo();
    }
    case TOperacao::RetLote: {
      auto r = aControl.ConverterRetConsultarLoteNFSeTipo(aXml);
      const int n = r->ListaDeNFes()->Count();
      return std::string(st(r->Status())) + "|" + std::to_string(n) + "|" +
             (n > 0 ? r->ListaDeNFes()->Item(0)->NumeroNFSe() : std::string()) + "|" + r->Motivo();
    }
    case TOperacao::RetSincrono: {
      auto r = aControl.ConverterRetEnvioSincronoNFSeTipo(aXml);
      const int n = r->ListaDeNFes()->Count();
      return std::string(st(r->Status())) + "|" + std::to_string(n) + "|" +
             (n > 0 ? r->ListaDeNFes()->Item(0)->NumeroNFSe() : std::string()) + "|" + r->Motivo();
    }
    case TOperacao::RetConsulta: {
      auto r = aControl.ConverterRetConsultarNFSeTipo(aXml);
      return std::string(st(r->Status())) + "|1|" + r->NumeroNFSe() + "|" + r->Motivo();
    }
    case TOperacao::RetRps: {
      auto r = aControl.ConverterRetConsultarNFSePorRpsTipo(aXml);
      return std::string(st(r->Status())) + "|1|" + r->NumeroNFSe() + "|" + r->Motivo();
    }
    case TOperacao::RetCancela: {
      auto r = aControl.ConverterRetCancelarNFSeTipo(aXml);
      return std::string(st(r->Status())) + "|1|" + r->DataCancelamento() + "|" + r->Motivo();
    }
  }
  return {};
}

inline void Configurar(TkvoVarnelX& aControl, const std::string& aCidade, const fs::path& aRaiz) {
  aControl.SetCidade(aCidade);
  aControl.SetDiretorioEsquemas(aRaiz.string());
  aControl.SetDiretorioScripts(aRaiz.string());
}

// One case file (key=value lines, # comments).
inline std::map<std::string, std::string> LerCaso(const fs::path& aCaso) {
  std::map<std::string, std::string> out;
  std::istringstream in(Ler(aCaso));
  for (std::string linha; std::getline(in, linha);) {
    if (!linha.empty() && linha.back() == '\r') linha.pop_back();
    if (linha.empty() || linha[0] == '#') continue;
    const size_t p = linha.find('=');
    if (p != std::string::npos) out[linha.substr(0, p)] = linha.substr(p + 1);
  }
  return out;
}

// Runs every text case (tipado=nao) of a pack's example folder through the
// control and compares its output with the expected file byte for byte; the
// number of cases run. The typed cases compare the CLI's print-out and are run
// by the pack tool.
inline int RodarCasos(const fs::path& aExemplos) {
  int rodados = 0;
  for (const auto& e : fs::directory_iterator(aExemplos)) {
    if (e.path().extension() != ".caso") continue;
    const auto caso = LerCaso(e.path());
    if (caso.count("tipado") && caso.at("tipado") == "sim") continue;
    SCOPED_TRACE(e.path().filename().string());
    TkvoVarnelX control;
    Configurar(control, caso.at("cidade"), kSource / "providers");
    const std::string entrada = Ler(aExemplos / caso.at("entrada"));
    const std::string op = caso.at("operacao");
    const std::string obtido = op == "envio"
                                   ? control.ConverterEnvioNFSe(entrada, caso.count("parametros") ? caso.at("parametros") : "")
                                   : Texto(control, OperacaoDoNome(op), entrada,
                                           caso.count("campos") ? caso.at("campos") : "");
    EXPECT_EQ(obtido, Ler(aExemplos / caso.at("esperado")));
    ++rodados;
  }
  return rodados;
}

// One example answer of a pack and the operation that reads it.
struct TAmostra {
  std::string FArquivo;
  TOperacao FOperacao;
};

// Every city of aCidades converts the example batch (with each parameter text
// of aParamsEnvio) and reads every sample answer, text and typed, exactly as the
// reference city aReferencia does; the typed status agrees with the text's.
inline void ConferirCidades(const std::vector<std::string>& aCidades, const fs::path& aExemplos,
                            const std::string& aReferencia, const std::vector<std::string>& aParamsEnvio,
                            const std::vector<TAmostra>& aAmostras) {
  TkvoVarnelX referencia;
  Configurar(referencia, aReferencia, kSource / "providers");
  const std::string tx2 = Ler(aExemplos / "lote_rps.tx2");
  std::vector<std::string> envios, textos, tipados, xmls;
  for (const std::string& p : aParamsEnvio) envios.push_back(referencia.ConverterEnvioNFSe(tx2, p));
  for (const TAmostra& a : aAmostras) {
    xmls.push_back(Ler(aExemplos / a.FArquivo));
    textos.push_back(Texto(referencia, a.FOperacao, xmls.back()));
    tipados.push_back(Tipado(referencia, a.FOperacao, xmls.back()));
    EXPECT_EQ(tipados.back().substr(0, tipados.back().find('|')), textos.back().substr(0, textos.back().find(';')))
        << a.FArquivo;
  }
  for (const std::string& cidade : aCidades) {
    SCOPED_TRACE(cidade);
    TkvoVarnelX control;
    Configurar(control, cidade, kSource / "providers");
    for (size_t i = 0; i < aParamsEnvio.size(); ++i) EXPECT_EQ(control.ConverterEnvioNFSe(tx2, aParamsEnvio[i]), envios[i]);
    for (size_t i = 0; i < aAmostras.size(); ++i) {
      EXPECT_EQ(Texto(control, aAmostras[i].FOperacao, xmls[i]), textos[i]) << aAmostras[i].FArquivo;
      EXPECT_EQ(Tipado(control, aAmostras[i].FOperacao, xmls[i]), tipados[i]) << aAmostras[i].FArquivo;
    }
  }
}

// A copy of the providers folder below aTemp (the pack aPacote with the shared
// include folder and the ABRASF 2.02 pack its scripts may include) in which the
// pack reads the provider's published schemas instead of its own: every .xsd of
// aPublicados is copied into the pack's folder and each configuration section
// of its mapping files names the published file of its root element
// (aSchemaDaMensagem; sections of other roots keep their file). The new root.
inline fs::path RaizComPublicados(const fs::path& aTemp, const std::string& aPacote, const fs::path& aPublicados,
                                  const std::map<std::string, std::string>& aSchemaDaMensagem) {
  const fs::path raiz = aTemp / "providers";
  fs::create_directories(raiz);
  for (const std::string& pasta : {aPacote, std::string("Comum"), std::string("ABRASF22")}) {
    if (!fs::exists(raiz / pasta)) fs::copy(kSource / "providers" / pasta, raiz / pasta, fs::copy_options::recursive);
  }
  for (const auto& e : fs::directory_iterator(aPublicados)) {
    if (e.path().extension() == ".xsd") {
      fs::copy_file(e.path(), raiz / aPacote / e.path().filename(), fs::copy_options::overwrite_existing);
    }
  }
  for (const auto& e : fs::directory_iterator(raiz / aPacote)) {
    if (e.path().filename().string().rfind("Mapping", 0) != 0) continue;
    std::vector<std::string> linhas = Dividir(Ler(e.path()), "\n");
    size_t xsd = std::string::npos;
    for (size_t i = 0; i < linhas.size(); ++i) {
      const std::string& l = linhas[i];
      if (!l.empty() && l[0] == '[') xsd = std::string::npos;
      if (l.rfind("XsdFile=", 0) == 0) xsd = i;
      if (l.rfind("XSDElementName=", 0) == 0 && xsd != std::string::npos) {
        const auto it = aSchemaDaMensagem.find(l.substr(15));
        if (it != aSchemaDaMensagem.end()) linhas[xsd] = "XsdFile=" + it->second;
      }
    }
    std::string texto;
    for (size_t i = 0; i < linhas.size(); ++i) texto += (i ? "\n" : "") + linhas[i];
    std::ofstream(e.path(), std::ios::binary) << texto;
  }
  return raiz;
}

}  // namespace kvo::pacote
