// Checks shared by the tests of the ABRASF-family provider packs (FIORILLI,
// GovDigital, TIPLAN, ISSNETONLINE of ABRASF 2.0x; Simpliss and Tinus of
// ABRASF 1.0). Each pack's test file describes its pack in a TPacote and runs
// these checks on the examples of examples/<PACK>:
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
// Checks against the published schema skip when the shared schema folder is
// absent.
#pragma once

#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <unistd.h>

#include "control/kvoVarnelImp.h"
#include "driver/kvoVarnel.h"
#include "platform/rtl/Exception.h"
#include "support/kvoNFSeException.h"

namespace kvo {
namespace packs2 {

namespace fs = std::filesystem;

inline const fs::path kSource = VARNELX_SOURCE_DIR;
inline const fs::path kShared = fs::path(VARNELX_SHARED_DIR) / "schemas";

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

// The schema's verdict on aXml: empty when valid, else the errors.
inline std::string Validar(const fs::path& aSchema, const std::string& aXml) {
  std::string erros;
  xmlSchemaParserCtxtPtr pctx = xmlSchemaNewParserCtxt(aSchema.c_str());
  xmlSchemaSetParserStructuredErrors(
      pctx, [](void*, xmlErrorPtr) {}, nullptr);
  xmlSchemaPtr schema = xmlSchemaParse(pctx);
  xmlSchemaFreeParserCtxt(pctx);
  if (!schema) return "schema não compila: " + aSchema.string();
  xmlDocPtr doc = xmlReadMemory(aXml.data(), static_cast<int>(aXml.size()), nullptr, nullptr, XML_PARSE_NONET);
  if (!doc) {
    xmlSchemaFree(schema);
    return "XML mal formado";
  }
  xmlSchemaValidCtxtPtr vctx = xmlSchemaNewValidCtxt(schema);
  xmlSchemaSetValidStructuredErrors(
      vctx,
      [](void* aOut, xmlErrorPtr e) { *static_cast<std::string*>(aOut) += e->message ? e->message : "?"; },
      &erros);
  const int rc = xmlSchemaValidateDoc(vctx, doc);
  xmlSchemaFreeValidCtxt(vctx);
  xmlFreeDoc(doc);
  xmlSchemaFree(schema);
  return rc == 0 ? std::string() : (erros.empty() ? "inválido" : erros);
}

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

// The cities the city table gives to aProvedor, in table order.
inline std::vector<std::string> CidadesDoProvedor(const std::string& aProvedor) {
  TkvoVarnel driver;
  std::vector<std::string> out;
  const rtl::TStringList& tabela = driver.PadroesCidades();
  for (int i = 0; i < tabela.Count(); ++i) {
    const std::string linha = tabela.Strings(i);
    const size_t p = linha.find('=');
    if (p != std::string::npos && linha.substr(p + 1) == aProvedor) out.push_back(linha.substr(0, p));
  }
  return out;
}

// A case file: its key=value lines.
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

using TConverter = std::string (TkvoVarnelX::*)(const std::string&, const std::string&);

inline TConverter ConverterDaOperacao(const std::string& aOperacao) {
  static const std::map<std::string, TConverter> kOperacoes = {
      {"ret-envio", &TkvoVarnelX::ConverterRetEnvioNFSe},
      {"ret-consulta", &TkvoVarnelX::ConverterRetConsultarNFSe},
      {"ret-lote", &TkvoVarnelX::ConverterRetConsultarLoteNFSe},
      {"ret-cancela", &TkvoVarnelX::ConverterRetCancelarNFSe},
      {"ret-rps", &TkvoVarnelX::ConverterRetConsultarNFSePorRPS},
      {"ret-sincrono", &TkvoVarnelX::ConverterRetEnvioSincronoNFSe},
  };
  const auto it = kOperacoes.find(aOperacao);
  return it == kOperacoes.end() ? nullptr : it->second;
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
    FTemp = fs::temp_directory_path() / ("vx_packs2_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(FTemp);
    fs::create_directories(FTemp);
    FOldLog = EkvoException::SetLogDirectoryForTesting(FTemp.string());
  }
  void TearDown() override {
    EkvoException::SetLogDirectoryForTesting(FOldLog);
    fs::remove_all(FTemp);
  }

  static void Configurar(TkvoVarnelX& aControl, const std::string& aCidade,
                         const fs::path& aRaiz = kSource / "providers") {
    aControl.SetCidade(aCidade);
    aControl.SetDiretorioEsquemas(aRaiz.string());
    aControl.SetDiretorioScripts(aRaiz.string());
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
    for (const char* pasta : {"ABRASF22", "Comum"})
      fs::copy(kSource / "providers" / pasta, raiz / pasta, fs::copy_options::recursive);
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
    const auto cidades = CidadesDoProvedor(aPacote.FProvedor);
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

}  // namespace packs2
}  // namespace kvo
