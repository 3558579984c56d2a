// The NACIONAL provider pack (the national NFS-e, layout 1.00) end to end
// through the control (TkvoVarnelX), for the city key NACIONAL, which names the
// pack's folder below both roots. The documents the pack writes are validated
// against the published schemas, and the published samples are read back: the
// sample DPS and cancellation request are rebuilt from their own values (the
// identifiers computed by the pack), the sample NFS-e reads into a typed query
// result. Everything that needs the shared folder is skipped when it is absent.
#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlschemas.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "pacote_teste.h"

namespace kvo {
namespace {

using namespace pacote;

const fs::path kPack = kSource / "providers" / "NACIONAL";
const fs::path kExamples = kSource / "examples" / "NACIONAL";
const fs::path kPublished = fs::path(VARNELX_SHARED_DIR) / "schemas" / "NACIONAL";
const fs::path kSamples = fs::path(VARNELX_SHARED_DIR) / "samples" / "NACIONAL";
const std::string kNs = "http://www.sped.fazenda.gov.br/nfse";

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return std::string();
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

using TDocPtr = std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)>;

TDocPtr Parse(const std::string& aXml) {
  return TDocPtr(xmlReadMemory(aXml.data(), static_cast<int>(aXml.size()), nullptr, nullptr, XML_PARSE_NONET),
                 xmlFreeDoc);
}

// Texts of the nodes aXPath selects (prefix n for the layout's namespace).
std::vector<std::string> Textos(const std::string& aXml, const std::string& aXPath) {
  const TDoc doc(aXml, {{"n", kNs}});
  if (!doc.Ok()) return {"<XML mal formado>"};
  return doc.Textos(aXPath);
}

std::string Texto(const std::string& aXml, const std::string& aXPath) {
  const auto t = Textos(aXml, aXPath);
  return t.empty() ? "<ausente>" : t.front();
}

// The published schema aSchema's verdict on aXml: empty when valid, else the errors.
std::string ValidarPublicado(const std::string& aSchema, const std::string& aXml) {
  return Validar(kPublished / aSchema, aXml);
}

bool TemPublicados() { return fs::exists(kPublished / "DPS_v1.00.xsd") && fs::exists(kSamples / "dps-simples.xml"); }

// Every leaf of a document as "path=text" (attributes "path/@name=value"),
// element names without namespace, in document order; whitespace between
// elements is left out. Two documents with the same content give the same list.
void Folhas(xmlNodePtr aNode, const std::string& aPath, std::vector<std::string>& aOut) {
  const std::string path = aPath.empty() ? reinterpret_cast<const char*>(aNode->name)
                                         : aPath + "/" + reinterpret_cast<const char*>(aNode->name);
  for (xmlAttrPtr a = aNode->properties; a; a = a->next) {
    xmlChar* v = xmlNodeListGetString(aNode->doc, a->children, 1);
    aOut.push_back(path + "/@" + reinterpret_cast<const char*>(a->name) + "=" + (v ? reinterpret_cast<char*>(v) : ""));
    xmlFree(v);
  }
  bool temFilho = false;
  for (xmlNodePtr c = aNode->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) {
      temFilho = true;
      Folhas(c, path, aOut);
    }
  if (!temFilho) {
    xmlChar* t = xmlNodeGetContent(aNode);
    aOut.push_back(path + "=" + (t ? reinterpret_cast<char*>(t) : ""));
    xmlFree(t);
  }
}

std::vector<std::string> Folhas(const std::string& aXml) {
  std::vector<std::string> out;
  TDocPtr doc = Parse(aXml);
  if (!doc) return {"<XML mal formado>"};
  Folhas(xmlDocGetRootElement(doc.get()), std::string(), out);
  return out;
}

// The key=value lines of one section of an INI file.
std::map<std::string, std::string> Secao(const fs::path& aFile, const std::string& aSecao) {
  std::map<std::string, std::string> r;
  std::istringstream in(Ler(aFile));
  std::string linha;
  bool dentro = false;
  while (std::getline(in, linha)) {
    linha = Trim(linha);
    if (linha.empty() || linha[0] == ';') continue;
    if (linha[0] == '[') {
      dentro = linha == "[" + aSecao + "]";
      continue;
    }
    const size_t eq = linha.find('=');
    if (dentro && eq != std::string::npos) r[linha.substr(0, eq)] = linha.substr(eq + 1);
  }
  return r;
}

// A TX2 block that gives back the document aXml: for each leaf of the document
// the field that the pack's mapping section aSecao names for its path, except
// those in aCalculados (which the pack computes).
std::string Tx2DoDocumento(const std::string& aXml, const std::string& aSecao, const std::string& aInsert,
                           const std::string& aPost, const std::vector<std::string>& aCalculados) {
  std::map<std::string, std::string> campoDoXPath;
  for (const auto& [campo, xpath] : Secao(kPack / "Mapping.txt", aSecao)) campoDoXPath[xpath] = campo;
  std::string tx2 = aInsert + "\n";
  for (const std::string& folha : Folhas(aXml)) {
    const size_t eq = folha.find('=');
    const std::string xpath = folha.substr(0, eq);
    const auto it = campoDoXPath.find(xpath);
    if (it == campoDoXPath.end()) {
      ADD_FAILURE() << "nenhum campo TX2 para " << xpath;
      continue;
    }
    bool calculado = false;
    for (const std::string& c : aCalculados) calculado = calculado || c == it->second;
    if (!calculado) tx2 += it->second + "=" + folha.substr(eq + 1) + "\n";
  }
  return tx2 + aPost + "\n";
}

class NacionalTest : public TControleTest {
 protected:
  NacionalTest() : TControleTest("NACIONAL") {}
  // The documents of a send, one per line of the result.
  std::vector<std::string> Enviar(const std::string& aTx2, const std::string& aParams = std::string()) {
    return Dividir(FControl.ConverterEnvioNFSe(aTx2, aParams), "\r\n");
  }
};

// --- send: one DPS per TX2 block

TEST_F(NacionalTest, SendWritesOneDpsPerBlockWithTheComputedIdAndNormalisedValues) {
  const auto dps = Enviar(Ler(kExamples / "lote_dps.tx2"));
  ASSERT_EQ(dps.size(), 2u);
  for (const std::string& d : dps) {
    EXPECT_EQ(d.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?><DPS ", 0), 0u) << d;
    EXPECT_EQ(Texto(d, "/n:DPS/@versao"), "1.00");
  }
  // "DPS" + city (7) + 2 for a CNPJ / 1 for a CPF + registration (14) + series (5) + number (15).
  EXPECT_EQ(Texto(dps[0], "/n:DPS/n:infDPS/@Id"), "DPS3550308" "2" "12345678000195" "00001" "000000000000101");
  EXPECT_EQ(Texto(dps[1], "/n:DPS/n:infDPS/@Id"), "DPS4205407" "1" "00012345678909" "00001" "000000000000102");
  const std::string inf = "/n:DPS/n:infDPS";
  // Simples Nacional: provider only, total taxes as the SN percentage.
  EXPECT_EQ(Texto(dps[0], inf + "/n:prest/n:CNPJ"), "12345678000195");
  EXPECT_EQ(Texto(dps[0], inf + "/n:dCompet"), "2026-03-02");
  EXPECT_EQ(Texto(dps[0], inf + "/n:valores/n:vServPrest/n:vServ"), "1500.00");
  EXPECT_EQ(Texto(dps[0], inf + "/n:valores/n:trib/n:totTrib/n:pTotTribSN"), "6.00");
  EXPECT_EQ(Texto(dps[0], inf + "/n:serv/n:cServ/n:xDescServ"),
            "Desenvolvimento de sistema de controle de estoque\nEtapa 1 de 3");
  EXPECT_TRUE(Textos(dps[0], inf + "/n:toma").empty());
  // Normal regime: taker with address, federal retentions; NULL leaves the complement out.
  EXPECT_EQ(Texto(dps[1], inf + "/n:dhEmi"), "2026-03-03T14:30:00-03:00");
  EXPECT_EQ(Texto(dps[1], inf + "/n:toma/n:end/n:endNac/n:CEP"), "88015200");
  EXPECT_TRUE(Textos(dps[1], inf + "/n:toma/n:end/n:xCpl").empty());
  EXPECT_EQ(Texto(dps[1], inf + "/n:valores/n:trib/n:tribMun/n:pAliq"), "2.50");
  EXPECT_EQ(Texto(dps[1], inf + "/n:valores/n:trib/n:tribFed/n:vRetCP"), "40.00");
  EXPECT_EQ(Texto(dps[1], inf + "/n:serv/n:cServ/n:xDescServ"), "Suporte técnico mensal & manutenção <corretiva>");
  EXPECT_TRUE(Textos(dps[1], "//n:Signature").empty());
}

// ValidarXml takes a send of several DPS document by document, whatever the line delimiter,
// and names the document that breaks the schema.
TEST_F(NacionalTest, ValidationChecksEachDpsOfTheSendAndNamesTheFaultyOne) {
  FControl.SetValidarXml(true);
  const std::string tx2 = Ler(kExamples / "lote_dps.tx2");
  EXPECT_EQ(Enviar(tx2).size(), 2u);
  FControl.SetDelimitadorDaLinha("|");
  EXPECT_EQ(Dividir(FControl.ConverterEnvioNFSe(tx2, ""), "|").size(), 2u);
  FControl.SetDelimitadorDaLinha("\r\n");
  const size_t segunda = tx2.find("verAplic=", tx2.find("nDPS=102") - 200);
  ASSERT_NE(segunda, std::string::npos);
  std::string longo = tx2;
  longo.insert(segunda + 9, "VERSAO-MUITO-LONGA-DO-ERP-");
  try {
    FControl.ConverterEnvioNFSe(longo, "");
    ADD_FAILURE() << "a DPS with a verAplic over 20 characters passed validation";
  } catch (const EkvoException& e) {
    EXPECT_EQ(std::string(e.Message()).rfind("Documento 2 de 2: O XML gerado não é válido segundo o schema ", 0), 0u)
        << e.Message();
    EXPECT_NE(std::string(e.Message()).find("verAplic"), std::string::npos) << e.Message();
  }
}

TEST_F(NacionalTest, EachDocumentIsOneLineWhateverTheLineDelimiter) {
  FControl.SetDelimitadorDaLinha("|");
  const std::string saida = FControl.ConverterEnvioNFSe(Ler(kExamples / "lote_dps.tx2"), "");
  EXPECT_EQ(saida.find('\n'), std::string::npos);
  const auto dps = Dividir(saida, "|");
  ASSERT_EQ(dps.size(), 2u);
  // The line break of the description is a character reference.
  EXPECT_NE(dps[0].find("estoque&#10;Etapa"), std::string::npos) << dps[0];
  EXPECT_EQ(Texto(dps[0], "//n:xDescServ"), "Desenvolvimento de sistema de controle de estoque\nEtapa 1 de 3");
}

TEST_F(NacionalTest, TheIssuerOfTheIdFollowsTpEmitAndTheTimeZoneParameter) {
  const std::string tx2 =
      "INCLUIR\ntpAmb=2\ndhEmi=05/03/2026 10:00:00\nverAplic=x\nserie=00007\nnDPS=0002\ndCompet=05/03/2026\n"
      "tpEmit=2\ncLocEmi=4202404\nCNPJPrest=00000000000191\nopSimpNac=2\nregEspTrib=0\nCPFToma=11122233344\n"
      "xNomeToma=Fulano\ncTribNac=010101\nxDescServ=a\nvServ=20\ntribISSQN=1\ntpRetISSQN=1\nindTotTrib=0\nSALVAR\n";
  const auto dps = Enviar(tx2, "FusoHorario=-04:00");
  ASSERT_EQ(dps.size(), 1u);
  // The taker issues (tpEmit 2): its CPF, with zeros in front; number without them.
  EXPECT_EQ(Texto(dps[0], "//n:infDPS/@Id"), "DPS4202404" "1" "00011122233344" "00007" "000000000000002");
  EXPECT_EQ(Texto(dps[0], "//n:nDPS"), "2");
  EXPECT_EQ(Texto(dps[0], "//n:dhEmi"), "2026-03-05T10:00:00-04:00");
  EXPECT_EQ(Texto(dps[0], "//n:vServ"), "20.00");
}

TEST_F(NacionalTest, FaultyDpsAreRefusedNamingTheDpsAndTheField) {
  const std::string base = Ler(kExamples / "lote_dps.tx2");
  auto trocar = [&](const std::string& aDe, const std::string& aPara) {
    std::string t = base;
    t.replace(t.find(aDe), aDe.size(), aPara);
    return t;
  };
  struct Caso {
    std::string FTx2;
    std::string FMensagem;
  };
  const Caso casos[] = {
      {trocar("cTribNac=010101\n", ""), "DPS 1/101: campo obrigatório não informado: cTribNac"},
      {trocar("serie=1\nnDPS=102", "serie=A1\nnDPS=102"), "DPS A1/102: serie deve ter de 1 a 5 dígitos: \"A1\""},
      {trocar("cLocEmi=3550308", "cLocEmi=35503"), "DPS 1/101: cLocEmi deve ser o código IBGE do município, 7 dígitos: \"35503\""},
      {trocar("pTotTribSN=6,00\n", ""),
       "DPS 1/101: informe os tributos totais: vTotTribFed/Est/Mun, pTotTribFed/Est/Mun, indTotTrib ou pTotTribSN"},
      {trocar("tpEmit=1\ncLocEmi=3550308", "tpEmit=2\ncLocEmi=3550308"),
       "DPS 1/101: o emitente (tpEmit) precisa de CNPJToma ou CPFToma"},
      {trocar("serie=1\nnDPS=101", "IdDPS=DPS123\nserie=1\nnDPS=101"),
       "DPS 1/101: IdDPS informado \"DPS123\" difere do calculado \"DPS355030821234567800019500001000000000000101\""},
      {trocar("vServ=1500,00", "vServ=1.500,00"), "DPS 1/101: valor inválido em vServ: \"1.500,00\""},
      {"Título apenas\n", "Nenhum comando do mapeamento foi encontrado no arquivo Tx2."},
  };
  for (const Caso& c : casos) {
    const std::string msg = Falha([&] { FControl.ConverterEnvioNFSe(c.FTx2, ""); });
    EXPECT_NE(msg.find(c.FMensagem), std::string::npos) << msg;
  }
}

// --- send: the cancellation request

TEST_F(NacionalTest, CancellationRequestFromTx2OrFromTheParameters) {
  const auto tx2 = Enviar(Ler(kExamples / "cancelamento.tx2"));
  ASSERT_EQ(tx2.size(), 1u);
  const std::string inf = "/n:pedRegEvento/n:infPedReg";
  // "PRE" + access key (50) + event (6) + request number (3).
  EXPECT_EQ(Texto(tx2[0], inf + "/@Id"), "PRE35503082212345678000195000000000000126030000012345" "101101" "001");
  EXPECT_EQ(Texto(tx2[0], inf + "/n:e101101/n:xDesc"), "Cancelamento de NFS-e");
  EXPECT_EQ(Texto(tx2[0], inf + "/n:dhEvento"), "2026-03-10T11:20:00-03:00");
  EXPECT_EQ(Texto(tx2[0], inf + "/n:CNPJAutor"), "12345678000195");
  // The same request from the send parameters alone; with chSubstituta it is
  // the cancellation by substitution.
  const std::string params =
      "tpAmb=2;verAplic=ERP_4.2.1;dhEvento=2026-03-10T11:20:00-03:00;CNPJAutor=12345678000195;"
      "chNFSe=35503082212345678000195000000000000126030000012345;nPedRegEvento=1;cMotivo=1;"
      "xMotivo=Erro na emissão: valor do serviço divergente";
  EXPECT_EQ(Enviar("", params), tx2);
  const auto subst = Enviar("", params + ";chSubstituta=35503082212345678000195000000000000126030000012399");
  ASSERT_EQ(subst.size(), 1u);
  EXPECT_EQ(Texto(subst[0], inf + "/@Id"), "PRE35503082212345678000195000000000000126030000012345" "105102" "001");
  EXPECT_EQ(Texto(subst[0], inf + "/n:e105102/n:cMotivo"), "01");
  EXPECT_EQ(Texto(subst[0], inf + "/n:e105102/n:xDesc"), "Cancelamento de NFS-e por Substituicao");
  EXPECT_TRUE(Textos(subst[0], inf + "/n:e101101").empty());
  // A request the national system would refuse stops here.
  EXPECT_NE(Falha([&] { FControl.ConverterEnvioNFSe("", "tpAmb=2;verAplic=x;dhEvento=2026-03-10T11:20:00-03:00;"
                                                         "CNPJAutor=12345678000195;chNFSe=123;cMotivo=1;xMotivo=motivo longo o bastante"); })
                .find("chNFSe deve ser a chave de acesso da NFS-e, 50 dígitos"),
            std::string::npos);
}

TEST_F(NacionalTest, ProducedDocumentsValidateAgainstThePublishedSchemas) {
  if (!TemPublicados()) GTEST_SKIP() << "schemas publicados ausentes: " << kPublished;
  for (const std::string& d : Enviar(Ler(kExamples / "lote_dps.tx2")))
    EXPECT_EQ(ValidarPublicado("DPS_v1.00.xsd", d), "") << d;
  for (const std::string& d : Enviar(Ler(kExamples / "cancelamento.tx2")))
    EXPECT_EQ(ValidarPublicado("pedRegEvento_v1.00.xsd", d), "") << d;
  // The examples of the answers are valid national documents as well.
  EXPECT_EQ(ValidarPublicado("NFSe_v1.00.xsd", Ler(kExamples / "nfse.xml")), "");
  EXPECT_EQ(ValidarPublicado("evento_v1.00.xsd", Ler(kExamples / "evento_cancelamento.xml")), "");
}

// The published samples of a DPS (both regimes) and of a cancellation request,
// given to the pack as TX2 made of their own values without their identifiers,
// come back with the same content: every group of the samples is covered and
// the identifiers the pack computes are the samples' own.
TEST_F(NacionalTest, PublishedSamplesAreRebuiltWithTheirOwnIdentifiers) {
  if (!TemPublicados()) GTEST_SKIP() << "amostras publicadas ausentes: " << kSamples;
  for (const char* amostra : {"dps-simples.xml", "dps-regime-normal.xml", "ConsultarNFSeRPS-ped-sitnfserps.xml"}) {
    const std::string xml = Ler(kSamples / amostra);
    const auto dps = Enviar(Tx2DoDocumento(xml, "DPS", "INCLUIR", "SALVAR", {"IdDPS"}));
    ASSERT_EQ(dps.size(), 1u) << amostra;
    EXPECT_EQ(Folhas(dps[0]), Folhas(xml)) << amostra;
    EXPECT_EQ(ValidarPublicado("DPS_v1.00.xsd", dps[0]), "") << amostra;
  }
  const std::string pedido = Ler(kSamples / "CancelarNFSe-ped-cannfse.xml");
  const auto canc = Enviar(Tx2DoDocumento(pedido, "pedRegEvento", "INCLUIRCANCELAMENTO", "SALVARCANCELAMENTO",
                                          {"IdPedRegEvento", "xDesc"}));
  ASSERT_EQ(canc.size(), 1u);
  EXPECT_EQ(Folhas(canc[0]), Folhas(pedido));
  EXPECT_EQ(ValidarPublicado("pedRegEvento_v1.00.xsd", canc[0]), "");
}

// --- answers

using TConverter = std::string (TkvoVarnelX::*)(const std::string&, const std::string&);

TEST_F(NacionalTest, NationalNfseReadsIntoTheQueryResultTextAndTypedResult) {
  const std::string nfse = Ler(kExamples / "nfse.xml");
  const std::string chave = "35503082212345678000195000000000001226030000043217";
  const auto campos = Dividir(FControl.ConverterRetConsultarNFSe(nfse, ""), ";");
  ASSERT_EQ(campos.size(), 15u);
  EXPECT_EQ(std::vector<std::string>(campos.begin(), campos.begin() + 13),
            (std::vector<std::string>{"SUCESSO", "", "12345678000195", "4455667", "1", "101", "12",
                                      "2026-03-02T09:16:41-03:00", "2026-03-02T09:16:41-03:00", chave, "NORMAL", "",
                                      chave}));
  EXPECT_EQ(campos[14], "1");
  // Further names of the field list.
  EXPECT_EQ(FControl.ConverterRetConsultarNFSe(nfse, "Status,ChaveAcesso,cStat,IdDPS,vLiq"),
            "SUCESSO;" + chave + ";100;DPS355030821234567800019500001000000000000101;1450.00");
  // The same NFS-e answers the query by DPS and the synchronous send.
  using TTipado = TkvoRef<TRetConsultaNFSe> (TkvoVarnelX::*)(const std::string&);
  for (TTipado typed : {&TkvoVarnelX::ConverterRetConsultarNFSeTipo, &TkvoVarnelX::ConverterRetConsultarNFSePorRpsTipo}) {
    auto r = (FControl.*typed)(nfse);
    EXPECT_EQ(r->NumeroNFSe(), "12");
    EXPECT_EQ(r->CodVerificacao(), chave);
    EXPECT_EQ(r->Situacao(), "NORMAL");
    EXPECT_EQ(Texto(r->Xml(), "/n:NFSe/n:infNFSe/n:DPS/n:infDPS/n:nDPS"), "101");
    EXPECT_EQ(Texto(r->Xml(), "/n:NFSe/n:infNFSe/n:emit/n:xNome"), "Estoque Certo Sistemas Ltda");
  }
  auto sincrono = FControl.ConverterRetEnvioSincronoNFSeTipo(nfse);
  ASSERT_EQ(sincrono->ListaDeNFes()->Count(), 1);
  EXPECT_EQ(sincrono->ListaDeNFes()->Item(0)->ChaveCancelamento(), chave);
}

TEST_F(NacionalTest, PublishedNfseSampleReadsIntoATypedResult) {
  if (!TemPublicados()) GTEST_SKIP() << "amostras publicadas ausentes: " << kSamples;
  auto r = FControl.ConverterRetConsultarNFSeTipo(Ler(kSamples / "ConsultarNFSeEnvio-ped-sitnfse.xml"));
  EXPECT_EQ(r->Cnpj(), "01761135000132");
  EXPECT_EQ(r->InscMunicipal(), "01761135000132");
  EXPECT_EQ(r->NumeroNFSe(), "2");
  EXPECT_EQ(r->SerieRps(), "900");
  EXPECT_EQ(r->NumeroRps(), "3");
  EXPECT_EQ(r->DataEmissaoNFSe(), "2022-09-28T17:07:52-03:00");
  EXPECT_EQ(r->CodVerificacao(), "14001591201761135000132000000000000022097781063609");
  EXPECT_EQ(r->ChaveCancelamento(), r->CodVerificacao());
  EXPECT_EQ(r->Tipo(), "1");
  // The whole document, its signatures included.
  EXPECT_EQ(Textos(r->Xml(), "//*[local-name()='Signature']").size(), 2u);
  EXPECT_EQ(Texto(r->Xml(), "/n:NFSe/n:infNFSe/n:valores/n:vLiq"), "989999961.04");
}

TEST_F(NacionalTest, RegisteredEventReadsIntoTheCancellationResult) {
  const std::string evento = Ler(kExamples / "evento_cancelamento.xml");
  EXPECT_EQ(FControl.ConverterRetCancelarNFSe(evento, ""), "SUCESSO;;2026-03-10T11:20:07-03:00");
  EXPECT_EQ(FControl.ConverterRetCancelarNFSe(evento, "Status,ChaveAcesso,ChaveCancelamento"),
            "SUCESSO;35503082212345678000195000000000001226030000043217;"
            "EVT35503082212345678000195000000000001226030000043217101101001");
  auto r = FControl.ConverterRetCancelarNFSeTipo(evento);
  EXPECT_EQ(r->Status(), kvoStatusProcess::SUCESSO);
  EXPECT_EQ(r->DataCancelamento(), "2026-03-10T11:20:07-03:00");
  // An event of another kind is no cancellation.
  std::string outro = evento;
  for (size_t p; (p = outro.find("e101101")) != std::string::npos;) outro.replace(p, 7, "e202201");
  EXPECT_EQ(FControl.ConverterRetCancelarNFSe(outro, "").rfind("ERRO;O evento registrado não é um cancelamento", 0), 0u);
  // A text that is no event at all stops the conversion.
  EXPECT_NE(Falha([&] { FControl.ConverterRetCancelarNFSe(Ler(kExamples / "nfse.xml"), ""); })
                .find("Resposta do sistema nacional inválida (evento): o XML não traz o elemento evento"),
            std::string::npos);
}

// The text cases of examples/NACIONAL (tipado=nao) give their expected files
// byte for byte, or fail with their message; the typed cases are checked by
// the command line's pack test.
TEST_F(NacionalTest, TextCasesOfTheExamplesGiveTheirExpectedOutput) {
  const std::map<std::string, TConverter> operacoes = {
      {"ret-consulta", &TkvoVarnelX::ConverterRetConsultarNFSe},
      {"ret-rps", &TkvoVarnelX::ConverterRetConsultarNFSePorRPS},
      {"ret-sincrono", &TkvoVarnelX::ConverterRetEnvioSincronoNFSe},
      {"ret-cancela", &TkvoVarnelX::ConverterRetCancelarNFSe}};
  int casos = 0;
  for (const auto& e : fs::directory_iterator(kExamples)) {
    if (e.path().extension() != ".caso") continue;
    std::map<std::string, std::string> caso;
    std::istringstream in(Ler(e.path()));
    for (std::string linha; std::getline(in, linha);)
      if (!linha.empty() && linha[0] != '#' && linha.find('=') != std::string::npos)
        caso[linha.substr(0, linha.find('='))] = linha.substr(linha.find('=') + 1);
    EXPECT_EQ(caso["cidade"], "NACIONAL") << e.path();
    if (caso["tipado"] == "sim") continue;
    ++casos;
    const std::string entrada = Ler(kExamples / caso["entrada"]);
    std::string saida;
    const std::string erro = Falha([&] {
      if (caso["operacao"] == "envio")
        saida = FControl.ConverterEnvioNFSe(entrada, caso["parametros"]);
      else
        saida = (FControl.*operacoes.at(caso["operacao"]))(entrada, caso["campos"]);
    });
    if (caso.count("erro")) {
      EXPECT_NE(erro.find(caso["erro"]), std::string::npos) << e.path() << ": " << erro;
    } else {
      EXPECT_EQ(erro, "<sem erro>") << e.path();
      EXPECT_EQ(saida, Ler(kExamples / caso["esperado"])) << e.path();
    }
  }
  EXPECT_GE(casos, 6);
}

}  // namespace
}  // namespace kvo
