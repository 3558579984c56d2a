// What the tests of the provider packs share: reading the examples,
// validating XML with libxml2 against a schema file, the cities the table
// gives a provider, running an answer operation through the control (text and
// typed), running the cases (.caso files) of a pack's example folder, and the
// checks every ABRASF-family pack runs on its examples (TPacote, TPacoteTest):
//
// - the XML the pack writes for the example batch (both sends) validates
//   against the pack's own schema, and, with a placeholder signature at every
//   place the host signs, against the provider's published schema;
// - every example answer validates against the published schema;
// - every case file (.caso) of the examples gives its expected output through
//   the control (text cases byte for byte; typed cases agree with the text
//   result of the same answer);
// - with the pack's own schema replaced by the published one, every case
//   gives the same output;
// - every city the city table gives to the provider converts the send and
//   reads one success answer of every operation the pack has examples for,
//   text and typed, alike.
//
// Checks against the published schemas skip when the shared schema folder is
// absent.
#pragma once

#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/xmlschemas.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <unistd.h>

#include "control/kvoVarnelImp.h"
#include "driver/kvoVarnel.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/SysUtils.h"
#include "support/kvoNFSeException.h"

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

// The city keys the table gives to aProvedor, in table order. By default
// compared ignoring case, as the folder lookup does, each key once;
// aGrafiaExata: only rows that spell the provider exactly, every row.
inline std::vector<std::string> CidadesDoProvedor(const std::string& aProvedor, bool aGrafiaExata = false) {
  TkvoVarnel driver;
  const rtl::TStringList& tabela = driver.PadroesCidades();
  std::vector<std::string> out;
  std::set<std::string> vistas;
  for (int i = 0; i < tabela.Count(); ++i) {
    const std::string linha = tabela.Strings(i);
    const size_t p = linha.find('=');
    if (p == std::string::npos) continue;
    if (aGrafiaExata) {
      if (linha.substr(p + 1) == aProvedor) out.push_back(linha.substr(0, p));
      continue;
    }
    if (!rtl::SameText(linha.substr(p + 1), aProvedor)) continue;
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

using TConverter = std::string (TkvoVarnelX::*)(const std::string&, const std::string&);

// The text method of an answer operation.
inline TConverter Conversor(TOperacao aOp) {
  switch (aOp) {
    case TOperacao::RetEnvio: return &TkvoVarnelX::ConverterRetEnvioNFSe;
    case TOperacao::RetLote: return &TkvoVarnelX::ConverterRetConsultarLoteNFSe;
    case TOperacao::RetConsulta: return &TkvoVarnelX::ConverterRetConsultarNFSe;
    case TOperacao::RetRps: return &TkvoVarnelX::ConverterRetConsultarNFSePorRPS;
    case TOperacao::RetCancela: return &TkvoVarnelX::ConverterRetCancelarNFSe;
    case TOperacao::RetSincrono: return &TkvoVarnelX::ConverterRetEnvioSincronoNFSe;
  }
  return nullptr;
}

// The text method of the answer operation named aOperacao; nullptr for a name
// that is no answer operation.
inline TConverter ConverterDaOperacao(const std::string& aOperacao) {
  static const std::set<std::string> kNomes = {"ret-envio", "ret-lote", "ret-consulta",
                                               "ret-rps", "ret-cancela", "ret-sincrono"};
  return kNomes.count(aOperacao) ? Conversor(OperacaoDoNome(aOperacao)) : nullptr;
}

// The text result of an answer operation.
inline std::string Texto(TkvoVarnelX& aControl, TOperacao aOp, const std::string& aXml,
                         const std::string& aCampos = "") {
  return (aControl.*Conversor(aOp))(aXml, aCampos);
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

inline void Configurar(TkvoVarnelX& aControl, const std::string& aCidade,
                       const fs::path& aRaiz = kSource / "providers") {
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

// The success answer of every operation, the synchronous send included.
inline const std::vector<TAmostra> kSucessoDeCadaOperacao = {
    {"ret_envio_sucesso.xml", TOperacao::RetEnvio},
    {"ret_consulta_lote_sucesso.xml", TOperacao::RetLote},
    {"ret_consulta_nfse_sucesso.xml", TOperacao::RetConsulta},
    {"ret_consulta_rps_sucesso.xml", TOperacao::RetRps},
    {"ret_cancelamento_sucesso.xml", TOperacao::RetCancela},
    {"ret_envio_sincrono_sucesso.xml", TOperacao::RetSincrono}};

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
// include folder, and nothing of the other packs) in which the
// pack reads the provider's published schemas instead of its own: every .xsd of
// aPublicados is copied into the pack's folder and each configuration section
// of its mapping files names the published file of its root element
// (aSchemaDaMensagem; sections of other roots keep their file). The new root.
inline fs::path RaizComPublicados(const fs::path& aTemp, const std::string& aPacote, const fs::path& aPublicados,
                                  const std::map<std::string, std::string>& aSchemaDaMensagem) {
  const fs::path raiz = aTemp / "providers";
  fs::create_directories(raiz);
  for (const std::string& pasta : {aPacote, std::string("Comum")}) {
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


// ---------- A pack's example answers, checked from a table ----------

// A test of one pack through a control configured for aCidade (the city of
// the pack's cases), with a temporary folder of its own that also takes the
// error log.
class TControleTest : public ::testing::Test {
 protected:
  explicit TControleTest(std::string aCidade) : FCidade(std::move(aCidade)) {}
  void SetUp() override {
    FTemp = fs::temp_directory_path() / ("vx_" + FCidade + "_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(FTemp);
    fs::create_directories(FTemp);
    FOldLog = EkvoException::SetLogDirectoryForTesting(FTemp.string());
    Configurar(FControl, FCidade);
  }
  void TearDown() override {
    EkvoException::SetLogDirectoryForTesting(FOldLog);
    fs::remove_all(FTemp);
  }
  // The message of the error aCall raises; "<sem erro>" when it raises none.
  static std::string Falha(const std::function<void()>& aCall) {
    try {
      aCall();
    } catch (const rtl::Exception& e) {
      return e.Message();
    }
    return "<sem erro>";
  }

  std::string FCidade;
  TkvoVarnelX FControl;
  fs::path FTemp;
  std::string FOldLog;
};

// Every answer of the table aRespostas (rows with FArquivo, FOperacao and
// FTipado, the typed summary of Tipado) read typed gives its summary.
template <class TTabela>
void ConferirTipados(TkvoVarnelX& aControl, const fs::path& aExemplos, const TTabela& aRespostas) {
  for (const auto& r : aRespostas) {
    EXPECT_EQ(Tipado(aControl, r.FOperacao, Ler(aExemplos / r.FArquivo)), r.FTipado) << r.FArquivo;
  }
}

// Every answer of the table validates against the published schema
// aSchemaDe(row) gives it.
template <class TTabela, class TSchemaDe>
void ConferirRespostasValidas(const fs::path& aExemplos, const TTabela& aRespostas, TSchemaDe aSchemaDe) {
  for (const auto& r : aRespostas) {
    EXPECT_EQ(Validar(aSchemaDe(r), Ler(aExemplos / r.FArquivo)), "") << r.FArquivo;
  }
}

// The control aPublicado (the pack reading the published schemas, see
// RaizComPublicados) writes the sends of the example batch (one per parameter
// text of aParamsEnvio) and reads every answer of the table as aControl does;
// rows aPular says yes to are not compared.
template <class TTabela, class TPular>
void ConferirComPublicados(TkvoVarnelX& aPublicado, TkvoVarnelX& aControl, const fs::path& aExemplos,
                           const std::vector<std::string>& aParamsEnvio, const TTabela& aRespostas, TPular aPular) {
  const std::string tx2 = Ler(aExemplos / "lote_rps.tx2");
  for (const std::string& params : aParamsEnvio) {
    EXPECT_EQ(aPublicado.ConverterEnvioNFSe(tx2, params), aControl.ConverterEnvioNFSe(tx2, params)) << params;
  }
  for (const auto& r : aRespostas) {
    if (aPular(r)) continue;
    const std::string xml = Ler(aExemplos / r.FArquivo);
    EXPECT_EQ(Texto(aPublicado, r.FOperacao, xml), Texto(aControl, r.FOperacao, xml)) << r.FArquivo;
  }
}

template <class TTabela>
void ConferirComPublicados(TkvoVarnelX& aPublicado, TkvoVarnelX& aControl, const fs::path& aExemplos,
                           const std::vector<std::string>& aParamsEnvio, const TTabela& aRespostas) {
  ConferirComPublicados(aPublicado, aControl, aExemplos, aParamsEnvio, aRespostas, [](const auto&) { return false; });
}

// One example answer and its typed summary (Tipado).
struct TRespostaTipada {
  const char* FArquivo;
  TOperacao FOperacao;
  std::string FTipado;
};

// The example answers every ABRASF 2.0x pack's examples hold (the ABRASF 2.02
// messages, in the pack's namespace and version) with their typed summaries:
// the messages are the same in every pack; the send's protocol aProtocolo and
// the number of NFS-e of the synchronous answer aNfseSincrono are the pack's.
inline std::vector<TRespostaTipada> Respostas2x(const std::string& aProtocolo, int aNfseSincrono) {
  return {
      {"ret_envio_sucesso.xml", TOperacao::RetEnvio, "SUCESSO|1|" + aProtocolo + "|"},
      {"ret_envio_erro.xml", TOperacao::RetEnvio,
       "ERRO|1||E160 - Arquivo em desacordo com o XML Schema; elemento QuantidadeRps ausente. - Informe a "
       "quantidade de RPS do lote. | E46 - CNPJ do prestador não autorizado a emitir NFS-e.\r\nConsulte o "
       "cadastro mobiliário do município."},
      {"ret_consulta_lote_sucesso.xml", TOperacao::RetLote, "SUCESSO|3|321|"},
      {"ret_consulta_lote_processando.xml", TOperacao::RetLote,
       "EMPROCESSAMENTO|0||E92 - Esse lote ainda não foi processado pela prefeitura. Consulte novamente mais tarde."},
      {"ret_consulta_lote_erro.xml", TOperacao::RetLote,
       "ERRO|0||RPS 102/A: E11 - Número do RPS já utilizado em outra NFS-e. | RPS 103/A: E31 - Código de tributação do "
       "município inválido.\r\nUse um código da lista do município."},
      {"ret_consulta_nfse_sucesso.xml", TOperacao::RetConsulta, "SUCESSO|1|321|"},
      {"ret_consulta_nfse_faixa_sucesso.xml", TOperacao::RetConsulta, "SUCESSO|1|323|"},
      {"ret_consulta_nfse_erro.xml", TOperacao::RetConsulta,
       "ERRO|1||E180 - Nenhuma NFS-e encontrada para o período informado. - Verifique as datas inicial e final da "
       "consulta. | E182 - A consulta abrange mais de um mês.\r\nInforme um período de no máximo 30 dias."},
      {"ret_consulta_rps_sucesso.xml", TOperacao::RetRps, "SUCESSO|1|322|"},
      {"ret_consulta_rps_erro.xml", TOperacao::RetRps,
       "ERRO|1||E4 - Esse RPS não foi enviado para a nossa base de dados. - Envie o lote do RPS antes de consultá-lo. | "
       "E10 - RPS informado sem série.\r\nA série é obrigatória na consulta."},
      {"ret_cancelamento_sucesso.xml", TOperacao::RetCancela, "SUCESSO|1|2024-03-08T09:15:00|"},
      {"ret_cancelamento_erro.xml", TOperacao::RetCancela,
       "ERRO|1||E79 - Essa NFS-e já está cancelada. | E78 - Pedido de cancelamento fora do prazo.\r\nO prazo é de "
       "30 dias da emissão."},
      {"ret_envio_sincrono_sucesso.xml", TOperacao::RetSincrono, "SUCESSO|" + std::to_string(aNfseSincrono) + "|321|"},
      {"ret_envio_sincrono_erro.xml", TOperacao::RetSincrono,
       "ERRO|0||RPS 101/A: E36 - Alíquota informada difere da alíquota do serviço no município. | RPS 102/A: E44 - "
       "Código do município de incidência inválido.\r\nUse o código IBGE do município."},
  };
}

// Both sends of the example batch of an ABRASF 2.0x pack (the batch and the
// synchronous send): the batch in the namespace aNs with version aVersao, the
// RPS 101, 102 and 103, the first service in the city aMunicipio; valid in the
// published schema aPublicado when it is there.
inline void ConferirEnvios2x(TkvoVarnelX& aControl, const fs::path& aExemplos, const std::string& aNs,
                             const std::string& aVersao, const std::string& aMunicipio, const fs::path& aPublicado) {
  const std::string tx2 = Ler(aExemplos / "lote_rps.tx2");
  for (const auto& [params, raiz] : std::vector<std::pair<std::string, std::string>>{
           {"", "EnviarLoteRpsEnvio"}, {"EnvioSincrono=true", "EnviarLoteRpsSincronoEnvio"}}) {
    SCOPED_TRACE(raiz);
    const std::string xml = aControl.ConverterEnvioNFSe(tx2, params);
    TDoc doc(xml, {{"b", aNs}});
    EXPECT_EQ(doc.Texto("/b:" + raiz + "/b:LoteRps/@versao"), aVersao);
    EXPECT_EQ(doc.Textos("/b:" + raiz + "/b:LoteRps/b:ListaRps/b:Rps/b:InfDeclaracaoPrestacaoServico/b:Rps/"
                         "b:IdentificacaoRps/b:Numero"),
              (std::vector<std::string>{"101", "102", "103"}));
    EXPECT_EQ(doc.Texto("//b:Rps[1]//b:Servico/b:CodigoMunicipio"), aMunicipio);
    if (fs::exists(aPublicado)) {
      EXPECT_EQ(Validar(aPublicado, xml), "");
    }
  }
}

// The configuration sections of every message of the ABRASF 2.0x layouts,
// all naming the one published schema aSchema (RaizComPublicados).
inline std::map<std::string, std::string> SchemaUnico2x(const std::string& aSchema) {
  std::map<std::string, std::string> todas;
  for (const char* raiz : {"EnviarLoteRpsEnvio", "EnviarLoteRpsSincronoEnvio", "EnviarLoteRpsResposta",
                           "EnviarLoteRpsSincronoResposta", "ConsultarLoteRpsResposta", "ConsultarNfseServicoPrestadoResposta",
                           "ConsultarNfseServicoTomadoResposta", "ConsultarNfseFaixaResposta", "ConsultarNfseRpsResposta",
                           "CancelarNfseResposta"}) {
    todas[raiz] = aSchema;
  }
  return todas;
}

// ---------- The checks of every ABRASF-family pack ----------

struct TPacote {
  std::string FNome;             // folder of the pack and of its examples
  std::string FProvedor;         // the provider as the city table spells it
  std::string FCidade;           // the city of the case files
  std::string FSchemaProprio;    // the pack's schema, in the pack folder
  fs::path FSchemaPublicado;     // the published schema the XML must satisfy
  // Closing tags of the send after which the host adds its signature.
  std::vector<std::string> FAssinaturas;
  // The published schema requires those signatures (else it allows them).
  bool FAssinaturaExigida;
  // Builds the published schema to validate against in aTemp and returns its
  // path; empty: FSchemaPublicado itself.
  std::function<fs::path(const fs::path& aTemp)> FPrepararPublicado;
};

// What the host's signature looks like to a schema: a ds:Signature with its
// mandatory children, two transforms (enveloped, canonical) and the
// certificate, as the strictest copy of the signature schema among the
// providers' (DSF's) asks; the values are placeholders no schema checks.
inline std::string Assinado(std::string aXml, const std::vector<std::string>& aDepoisDe) {
  const std::string assinatura =
      "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
      "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
      "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/>"
      "<Reference URI=\"\"><Transforms><Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
      "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/></Transforms><DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/><DigestValue>AA==</DigestValue>"
      "</Reference></SignedInfo><SignatureValue>AA==</SignatureValue><KeyInfo><X509Data><X509Certificate>AA==</X509Certificate>"
      "</X509Data></KeyInfo></Signature>";
  for (const std::string& tag : aDepoisDe) {
    for (size_t p = aXml.find(tag); p != std::string::npos; p = aXml.find(tag, p)) {
      p += tag.size();
      aXml.insert(p, assinatura);
      p += assinatura.size();
    }
  }
  return aXml;
}

// The CLI's escapes of a delimiter (\r \n \t \\).
inline std::string Desescapar(const std::string& aTexto) {
  std::string out;
  for (size_t i = 0; i < aTexto.size(); ++i) {
    if (aTexto[i] == '\\' && i + 1 < aTexto.size()) {
      const char c = aTexto[++i];
      out += c == 'r' ? '\r' : c == 'n' ? '\n' : c == 't' ? '\t' : c;
    } else {
      out += aTexto[i];
    }
  }
  return out;
}

// Field aIndice (from 0) of a record of the result text.
inline std::string Campo(const std::string& aRegistro, size_t aIndice) {
  const auto campos = Dividir(aRegistro, ";");
  return aIndice < campos.size() ? campos[aIndice] : std::string("<ausente>");
}

// The typed result of an answer agrees with the text result of the same
// answer (default field lists): status and reason, protocol, cancellation
// date, the number of NFS-e and each NFS-e's number, RPS and situation. The
// typed NFS-e query and query by RPS read the first record. aTexto: the text
// result when the caller has it already (empty: converted here).
inline void ConferirTipado(TkvoVarnelX& aControl, const std::string& aOperacao, const std::string& aResposta,
                           const std::string& aTexto = std::string()) {
  const std::string texto = aTexto.empty() ? (aControl.*ConverterDaOperacao(aOperacao))(aResposta, "") : aTexto;
  const auto registros = Dividir(texto, "\r\n");
  const std::string status = Campo(registros[0], 0);
  auto statusTexto = [](kvoStatusProcess s) {
    return s == kvoStatusProcess::SUCESSO ? "SUCESSO" : s == kvoStatusProcess::ERRO ? "ERRO" : "EMPROCESSAMENTO";
  };
  auto conferirNfse = [&](TRetConsultaNFSe& aNfse, const std::string& aRegistro) {
    EXPECT_EQ(statusTexto(aNfse.Status()), Campo(aRegistro, 0));
    EXPECT_EQ(aNfse.NumeroRps(), Campo(aRegistro, 5));
    EXPECT_EQ(aNfse.NumeroNFSe(), Campo(aRegistro, 6));
    EXPECT_EQ(aNfse.CodVerificacao(), Campo(aRegistro, 9));
    EXPECT_EQ(aNfse.Situacao(), Campo(aRegistro, 10));
    EXPECT_EQ(aNfse.DataCancelamento(), Campo(aRegistro, 11));
  };
  if (aOperacao == "ret-envio") {
    auto r = aControl.ConverterRetEnvioNFSeTipo(aResposta);
    EXPECT_EQ(statusTexto(r->Status()), status);
    EXPECT_EQ(r->NumeroProtocolo(), Campo(registros[0], 2));
  } else if (aOperacao == "ret-cancela") {
    auto r = aControl.ConverterRetCancelarNFSeTipo(aResposta);
    EXPECT_EQ(statusTexto(r->Status()), status);
    EXPECT_EQ(r->DataCancelamento(), Campo(registros[0], 2));
  } else if (aOperacao == "ret-consulta" || aOperacao == "ret-rps") {
    auto r = aOperacao == "ret-rps" ? aControl.ConverterRetConsultarNFSePorRpsTipo(aResposta)
                                    : aControl.ConverterRetConsultarNFSeTipo(aResposta);
    if (status == "SUCESSO") {
      conferirNfse(*r, registros[0]);
      EXPECT_EQ(r->Xml().rfind('<', 0), 0u) << r->Xml();
    } else {
      EXPECT_EQ(statusTexto(r->Status()), status);
      EXPECT_FALSE(r->Motivo().empty());
    }
  } else {
    auto r = aOperacao == "ret-lote" ? TkvoRef<TRetConsultaLoteNFSe>(aControl.ConverterRetConsultarLoteNFSeTipo(aResposta))
                                     : TkvoRef<TRetConsultaLoteNFSe>(aControl.ConverterRetEnvioSincronoNFSeTipo(aResposta));
    if (status == "SUCESSO") {
      ASSERT_EQ(static_cast<size_t>(r->ListaDeNFes()->Count()), registros.size());
      for (size_t i = 0; i < registros.size(); ++i) {
        auto nfse = r->ListaDeNFes()->Item(static_cast<std::int32_t>(i));
        conferirNfse(*nfse, registros[i]);
        EXPECT_EQ(nfse->Xml().find("<!--CRLF-->"), std::string::npos);
      }
    } else {
      EXPECT_EQ(statusTexto(r->Status()), status);
      EXPECT_EQ(r->ListaDeNFes()->Count(), 0);
      EXPECT_FALSE(r->Motivo().empty());
    }
  }
}

class TPacoteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FTemp = fs::temp_directory_path() / ("vx_pacote_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(FTemp);
    fs::create_directories(FTemp);
    FOldLog = EkvoException::SetLogDirectoryForTesting(FTemp.string());
  }
  void TearDown() override {
    EkvoException::SetLogDirectoryForTesting(FOldLog);
    fs::remove_all(FTemp);
  }

  static fs::path Exemplos(const TPacote& aPacote) { return kSource / "examples" / aPacote.FNome; }
  static std::vector<fs::path> Respostas(const TPacote& aPacote) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(Exemplos(aPacote)))
      if (e.path().extension() == ".xml" && e.path().filename().string().rfind("ret_", 0) == 0) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
  }
  fs::path Publicado(const TPacote& aPacote) {
    return aPacote.FPrepararPublicado ? aPacote.FPrepararPublicado(FTemp) : aPacote.FSchemaPublicado;
  }

  // Both sends of the example batch (the synchronous one where the layout
  // has it): valid in the pack's own schema as written, and in the published
  // one once the host has signed.
  void EnviosValidos(const TPacote& aPacote) {
    TkvoVarnelX control;
    Configurar(control, aPacote.FCidade);
    const std::string tx2 = Ler(Exemplos(aPacote) / "lote_rps.tx2");
    const bool publicado = fs::exists(aPacote.FSchemaPublicado);
    std::vector<std::string> envios = {""};
    if (fs::exists(Exemplos(aPacote) / "ret_envio_sincrono_sucesso.xml")) envios.push_back("EnvioSincrono=true");
    for (const std::string& params : envios) {
      SCOPED_TRACE(std::string("parâmetros: ") + params);
      const std::string xml = control.ConverterEnvioNFSe(tx2, params);
      EXPECT_EQ(Validar(kSource / "providers" / aPacote.FNome / aPacote.FSchemaProprio, xml), "");
      if (publicado) {
        if (aPacote.FAssinaturaExigida) {
          EXPECT_NE(Validar(Publicado(aPacote), xml), "") << "o schema publicado exige as assinaturas";
        } else {
          EXPECT_EQ(Validar(Publicado(aPacote), xml), "");
        }
        EXPECT_EQ(Validar(Publicado(aPacote), Assinado(xml, aPacote.FAssinaturas)), "");
      }
    }
    if (!publicado) GTEST_SKIP() << "schemas publicados ausentes: " << aPacote.FSchemaPublicado;
  }

  void RespostasValidas(const TPacote& aPacote) {
    if (!fs::exists(aPacote.FSchemaPublicado)) GTEST_SKIP() << "schemas publicados ausentes: " << aPacote.FSchemaPublicado;
    const fs::path schema = Publicado(aPacote);
    const auto respostas = Respostas(aPacote);
    ASSERT_GE(respostas.size(), 12u);
    for (const fs::path& r : respostas) EXPECT_EQ(Validar(schema, Ler(r)), "") << r.filename();
  }

  // Every case file of the examples through the control (packs below aRaiz);
  // every example answer is the input of a case.
  void Casos(const TPacote& aPacote, const fs::path& aRaiz = kSource / "providers") {
    std::set<std::string> entradas;
    for (const auto& e : fs::directory_iterator(Exemplos(aPacote))) {
      if (e.path().extension() != ".caso") continue;
      SCOPED_TRACE(e.path().filename().string());
      auto c = LerCaso(e.path());
      entradas.insert(c["entrada"]);
      TkvoVarnelX control;
      Configurar(control, c["cidade"], aRaiz);
      if (c.count("delim-linha")) control.SetDelimitadorDaLinha(Desescapar(c["delim-linha"]));
      if (c.count("delim-campo")) control.SetDelimitadorDoCampo(Desescapar(c["delim-campo"]));
      const std::string entrada = Ler(Exemplos(aPacote) / c["entrada"]);
      if (c.count("erro")) {
        std::string msg = "<sem erro>";
        try {
          control.ConverterEnvioNFSe(entrada, c["parametros"]);
        } catch (const rtl::Exception& ex) {
          msg = ex.Message();
        }
        EXPECT_NE(msg.find(c["erro"]), std::string::npos) << msg;
        continue;
      }
      if (c["tipado"] == "sim") {
        ConferirTipado(control, c["operacao"], entrada);
        continue;
      }
      const std::string saida = c["operacao"] == "envio"
                                    ? control.ConverterEnvioNFSe(entrada, c["parametros"])
                                    : (control.*ConverterDaOperacao(c["operacao"]))(entrada, c["campos"]);
      EXPECT_EQ(saida, Ler(Exemplos(aPacote) / c["esperado"]));
    }
    EXPECT_EQ(entradas.count("lote_rps.tx2"), 1u);
    for (const fs::path& r : Respostas(aPacote)) EXPECT_EQ(entradas.count(r.filename().string()), 1u) << r.filename();
  }

  // The pack gives every case's output when its own schema is replaced by the
  // published one (whose signatures and other elements the pack does not use
  // change nothing it writes or reads): the pack's trees are the layout's.
  void IgualComPublicado(const TPacote& aPacote) {
    if (!fs::exists(aPacote.FSchemaPublicado)) GTEST_SKIP() << "schemas publicados ausentes: " << aPacote.FSchemaPublicado;
    const fs::path raiz = FTemp / "providers";
    fs::create_directories(raiz);
    fs::copy(kSource / "providers" / "Comum", raiz / "Comum", fs::copy_options::recursive);
    fs::copy(kSource / "providers" / aPacote.FNome, raiz / aPacote.FNome, fs::copy_options::recursive);
    const fs::path publicado = Publicado(aPacote);
    fs::copy_file(publicado, raiz / aPacote.FNome / aPacote.FSchemaProprio, fs::copy_options::overwrite_existing);
    for (const auto& e : fs::directory_iterator(publicado.parent_path())) {
      if (e.path().filename().string().rfind("xmldsig", 0) == 0)
        fs::copy_file(e.path(), raiz / aPacote.FNome / e.path().filename(), fs::copy_options::overwrite_existing);
    }
    ASSERT_NE(Ler(raiz / aPacote.FNome / aPacote.FSchemaProprio),
              Ler(kSource / "providers" / aPacote.FNome / aPacote.FSchemaProprio));
    Casos(aPacote, raiz);
  }

  // Every city of the provider: the send and one answer of every operation
  // (the success answer), text and typed, give what the case files expect.
  void TodasAsCidades(const TPacote& aPacote, size_t aCidades) {
    const auto cidades = CidadesDoProvedor(aPacote.FProvedor, true);
    ASSERT_EQ(cidades.size(), aCidades);
    const fs::path ex = Exemplos(aPacote);
    const std::string tx2 = Ler(ex / "lote_rps.tx2");
    const std::string envio = Ler(ex / "esperado" / "envio.xml");
    const std::vector<std::pair<std::string, std::string>> respostas = {
        {"ret-envio", "ret_envio_sucesso"},          {"ret-lote", "ret_consulta_lote_sucesso"},
        {"ret-consulta", "ret_consulta_nfse_sucesso"}, {"ret-rps", "ret_consulta_rps_sucesso"},
        {"ret-cancela", "ret_cancelamento_sucesso"}, {"ret-sincrono", "ret_envio_sincrono_sucesso"},
    };
    // (operation, answer, expected text); a layout without a synchronous send
    // has no example of its answer.
    std::vector<std::tuple<std::string, std::string, std::string>> entradas;
    for (const auto& [op, arquivo] : respostas) {
      if (fs::exists(ex / (arquivo + ".xml")))
        entradas.emplace_back(op, Ler(ex / (arquivo + ".xml")), Ler(ex / "esperado" / (arquivo + ".txt")));
    }
    ASSERT_GE(entradas.size(), 5u);
    for (const std::string& cidade : cidades) {
      SCOPED_TRACE(cidade);
      TkvoVarnelX control;
      Configurar(control, cidade);
      EXPECT_EQ(control.ConverterEnvioNFSe(tx2, ""), envio);
      for (const auto& [op, resposta, esperado] : entradas) {
        SCOPED_TRACE(op);
        const std::string texto = (control.*ConverterDaOperacao(op))(resposta, "");
        EXPECT_EQ(texto, esperado);
        ConferirTipado(control, op, resposta, texto);
      }
    }
  }

  fs::path FTemp;
  std::string FOldLog;
};

}  // namespace kvo::pacote
