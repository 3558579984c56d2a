// The ABRASF22 provider pack end to end: every operation runs through the
// control (TkvoVarnelX) on the example batch and answers of examples/ABRASF22,
// for JOAOPESSOA, with the shipped schemas, mapping files and scripts. The XML
// the pack writes is validated against the layout's published schema, and the
// pack must give the same results when its own schema is replaced by the
// published one (both skipped when the shared schema folder is absent).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pacote_teste.h"

namespace kvo {
namespace {

using namespace pacote;

const fs::path kExamples = kSource / "examples" / "ABRASF22";
const fs::path kPublished = fs::path(VARNELX_SHARED_DIR) / "schemas" / "ABRASF";
const std::string kNs = "http://www.abrasf.org.br/nfse.xsd";

// A parsed XML document with XPath selections in the layout's namespace
// (prefix n).
class TDocN : public TDoc {
 public:
  explicit TDocN(const std::string& aXml) : TDoc(aXml, {{"n", kNs}}) {}
};

// The published schema's verdict on aXml: empty when valid, else the errors.
std::string ValidarPublicado(const std::string& aXml) { return Validar(kPublished / "nfse_v2_02.xsd", aXml); }

bool TemSchemaPublicado() { return fs::exists(kPublished / "nfse_v2_02.xsd"); }

// The fifteen fields of an invoice record, by position, as the typed results
// read them.
enum { kStatus, kMotivo, kCnpj, kInscMunicipal, kSerieRps, kNumeroRps, kNumeroNFSe, kDataEmissao, kDataAutorizacao,
       kCodVerificacao, kSituacao, kDataCancelamento, kChaveCancelamento, kXml, kTipo };

class Abrasf22Test : public TControleTest {
 protected:
  Abrasf22Test() : TControleTest("JOAOPESSOA") {}
};

// --- send

TEST_F(Abrasf22Test, SendBatchWritesEveryReceiptWithNormalisedValues) {
  const std::string xml = FControl.ConverterEnvioNFSe(Ler(kExamples / "lote_rps.tx2"), "");
  TDocN doc(xml);
  ASSERT_TRUE(doc.Ok()) << xml;
  const std::string lote = "/n:EnviarLoteRpsEnvio/n:LoteRps";
  const std::string rps = lote + "/n:ListaRps/n:Rps/n:InfDeclaracaoPrestacaoServico";
  // The declaration of the i-th RPS (from 1).
  auto R = [&](int i) { return lote + "/n:ListaRps/n:Rps[" + std::to_string(i) + "]/n:InfDeclaracaoPrestacaoServico"; };
  // Filled by the pack where the TX2 leaves them out.
  EXPECT_EQ(doc.Texto(lote + "/@versao"), "2.02");
  EXPECT_EQ(doc.Texto(lote + "/n:QuantidadeRps"), "3");
  EXPECT_EQ(doc.Textos(rps + "/n:Rps/n:IdentificacaoRps/n:Numero"), (std::vector<std::string>{"101", "102", "103"}));
  // Punctuation of documents and postal codes dropped; comma and point amounts,
  // Brazilian and XSD dates all come out in the layout's form.
  EXPECT_EQ(doc.Texto(lote + "/n:CpfCnpj/n:Cnpj"), "12345678000195");
  EXPECT_EQ(doc.Texto(R(1) + "/n:Tomador/n:Endereco/n:Cep"), "58010821");
  EXPECT_EQ(doc.Texto(R(2) + "/n:Tomador/n:IdentificacaoTomador/n:CpfCnpj/n:Cpf"), "12345678909");
  EXPECT_EQ(doc.Textos(rps + "/n:Servico/n:Valores/n:ValorServicos"),
            (std::vector<std::string>{"1500.00", "350.00", "2800.00"}));
  EXPECT_EQ(doc.Texto(R(1) + "/n:Servico/n:Valores/n:ValorDeducoes"), "200.00");
  EXPECT_EQ(doc.Texto(R(1) + "/n:Servico/n:Valores/n:Aliquota"), "5.00");
  EXPECT_EQ(doc.Textos(rps + "/n:Rps/n:DataEmissao"),
            (std::vector<std::string>{"2024-03-05", "2024-03-05", "2024-03-06"}));
  // Company and individual takers, retained tax, intermediary and civil works.
  EXPECT_EQ(doc.Textos(rps + "/n:Servico/n:IssRetido"), (std::vector<std::string>{"1", "2", "2"}));
  EXPECT_EQ(doc.Texto(R(1) + "/n:Servico/n:ResponsavelRetencao"), "1");
  EXPECT_EQ(doc.Texto(R(1) + "/n:Tomador/n:RazaoSocial"), "Comércio de Alimentos Açaí & Cia Ltda");
  EXPECT_EQ(doc.Texto(R(3) + "/n:Intermediario/n:IdentificacaoIntermediario/n:CpfCnpj/n:Cnpj"), "44555666000102");
  EXPECT_EQ(doc.Texto(R(3) + "/n:ConstrucaoCivil/n:Art"), "PB20240012345");
  // An empty field that is not mandatory is left out.
  EXPECT_TRUE(doc.Textos(R(2) + "/n:Servico/n:Valores/n:ValorDeducoes").empty());
}

TEST_F(Abrasf22Test, SendBatchKeepsTheLongDescriptionWithItsLineBreaks) {
  const std::string tx2 = Ler(kExamples / "lote_rps.tx2");
  const size_t p = tx2.find("Discriminacao=") + 14;
  std::string esperado = tx2.substr(p, tx2.find('\n', p) - p);
  for (size_t i; (i = esperado.find("<!--CRLF-->")) != std::string::npos;) esperado.replace(i, 11, "\n");
  ASSERT_GT(esperado.size(), 300u);
  TDocN doc(FControl.ConverterEnvioNFSe(tx2, ""));
  EXPECT_EQ(doc.Texto("//n:Rps[1]//n:Servico/n:Discriminacao"), esperado);
}

// The invoice hooks: NULL removes an element, an empty mandatory tag (the Id
// of the declaration, marked in OBRIGATORIEDADE) is written empty.
TEST_F(Abrasf22Test, SendBatchDropsNullFieldsAndWritesEmptyMandatoryTags) {
  TDocN doc(FControl.ConverterEnvioNFSe(Ler(kExamples / "lote_rps.tx2"), ""));
  const std::string rps = "//n:Rps/n:InfDeclaracaoPrestacaoServico";
  EXPECT_TRUE(doc.Textos(rps + "[n:Rps/n:IdentificacaoRps/n:Numero='102']/n:Tomador/n:Endereco/n:Complemento").empty());
  EXPECT_TRUE(doc.Textos(rps + "[n:Rps/n:IdentificacaoRps/n:Numero='102']/n:Tomador/n:Contato").empty());
  EXPECT_EQ(doc.Textos(rps + "/@Id"), (std::vector<std::string>{"rps101", "rps102", ""}));
}

TEST_F(Abrasf22Test, SynchronousSendUsesItsOwnMessage) {
  TDocN doc(FControl.ConverterEnvioNFSe(Ler(kExamples / "lote_rps.tx2"), "EnvioSincrono=true"));
  EXPECT_EQ(doc.Textos("/n:EnviarLoteRpsSincronoEnvio/n:LoteRps/n:ListaRps/n:Rps").size(), 3u);
  EXPECT_EQ(doc.Texto("/n:EnviarLoteRpsSincronoEnvio/n:LoteRps/n:NumeroLote"), "1052");
}

// A batch written on Windows (CR LF line ends) gives the same XML, and the
// pack reports its steps to the host, prefixed with the city and operation.
TEST_F(Abrasf22Test, WindowsLineEndsAndProgressMessages) {
  struct TEventos : IkvoVarnelXEvents {
    std::vector<std::string> FMensagens;
    void OnProgress(const std::string& aMensagem) override { FMensagens.push_back(aMensagem); }
  } eventos;
  const std::string tx2 = Ler(kExamples / "lote_rps.tx2");
  std::string windows;
  for (char ch : tx2) windows += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  const std::string esperado = FControl.ConverterEnvioNFSe(tx2, "");
  FControl.SetEvents(&eventos);
  EXPECT_EQ(FControl.ConverterEnvioNFSe(windows, ""), esperado);
  FControl.ConverterRetConsultarLoteNFSe(Ler(kExamples / "ret_consulta_lote_sucesso.xml"), "");
  FControl.SetEvents(nullptr);
  EXPECT_EQ(eventos.FMensagens,
            (std::vector<std::string>{"[JOAOPESSOA - Envio] Lendo o lote de RPS", "[JOAOPESSOA - Envio] Gerando o XML do lote",
                                      "[JOAOPESSOA - ConsultarLote] Lendo a resposta ConsultarLoteRpsResposta"}));
}

TEST_F(Abrasf22Test, SentXmlValidatesAgainstThePublishedSchema) {
  if (!TemSchemaPublicado()) GTEST_SKIP() << "schemas publicados ausentes: " << kPublished;
  const std::string tx2 = Ler(kExamples / "lote_rps.tx2");
  for (const char* params : {"", "EnvioSincrono=true"}) {
    EXPECT_EQ(ValidarPublicado(FControl.ConverterEnvioNFSe(tx2, params)), "") << "parâmetros: " << params;
  }
}

// --- answers as result text

using TConverter = std::string (TkvoVarnelX::*)(const std::string&, const std::string&);

struct TCasoResposta {
  const char* FArquivo;
  TConverter FConverter;
  size_t FRegistros;         // records of the result text
  size_t FCampos;            // fields of every record (default field list); 0: not split, the
                             // control gives these answers' semicolons back in the text
  const char* FPrimeiro;     // expected start of the first record
  int FCampo;                // a field of every record to compare (-1: none)
  std::vector<std::string> FValores;  // its value in each record
};

const TCasoResposta kRespostas[] = {
    {"ret_envio_sucesso.xml", &TkvoVarnelX::ConverterRetEnvioNFSe, 1, 3, "SUCESSO;;PB2024030500001052", -1, {}},
    {"ret_envio_erro.xml", &TkvoVarnelX::ConverterRetEnvioNFSe, 1, 3,
     "ERRO;E160 - Arquivo em desacordo com o XML Schema<!--CHR59--> elemento QuantidadeRps ausente. - Informe a "
     "quantidade de RPS do lote. | E46 - CNPJ do prestador não autorizado a emitir NFS-e.;", -1, {}},
    {"ret_consulta_lote_sucesso.xml", &TkvoVarnelX::ConverterRetConsultarLoteNFSe, 3, 15,
     "SUCESSO;;12345678000195;1234567;A;101;321;2024-03-05T10:42:17;2024-03-05T10:42:17;A1B2C3D4E;NORMAL;;;<CompNfse",
     kNumeroNFSe, {"321", "322", "323"}},
    {"ret_consulta_lote_processando.xml", &TkvoVarnelX::ConverterRetConsultarLoteNFSe, 1, 15,
     "EMPROCESSAMENTO;E92 - Esse lote ainda não foi processado pela prefeitura. Consulte novamente mais tarde.;;", -1,
     {}},
    {"ret_consulta_lote_erro.xml", &TkvoVarnelX::ConverterRetConsultarLoteNFSe, 1, 15,
     "ERRO;RPS 102/A: E11 - Número do RPS já utilizado em outra NFS-e. | RPS 103/A: E31 - Código de tributação do "
     "município inválido.;;", -1, {}},
    {"ret_consulta_nfse_sucesso.xml", &TkvoVarnelX::ConverterRetConsultarNFSe, 2, 0, "SUCESSO;;12345678000195;",
     kSituacao, {"CANCELADA", "NORMAL"}},
    {"ret_consulta_nfse_faixa_sucesso.xml", &TkvoVarnelX::ConverterRetConsultarNFSe, 1, 0,
     "SUCESSO;;12345678000195;1234567;A;103;323;", kNumeroNFSe, {"323"}},
    {"ret_consulta_nfse_erro.xml", &TkvoVarnelX::ConverterRetConsultarNFSe, 1, 15,
     "ERRO;E180 - Nenhuma NFS-e encontrada para o período informado. - Verifique as datas inicial e final da "
     "consulta.;;", -1, {}},
    {"ret_consulta_rps_sucesso.xml", &TkvoVarnelX::ConverterRetConsultarNFSePorRPS, 1, 15,
     "SUCESSO;;12345678000195;1234567;A;102;322;2024-03-05T10:42:18;", kTipo, {"1"}},
    {"ret_consulta_rps_erro.xml", &TkvoVarnelX::ConverterRetConsultarNFSePorRPS, 1, 15,
     "ERRO;E4 - Esse RPS não foi enviado para a nossa base de dados. - Envie o lote do RPS antes de consultá-lo.;",
     -1, {}},
    {"ret_cancelamento_sucesso.xml", &TkvoVarnelX::ConverterRetCancelarNFSe, 1, 3, "SUCESSO;;2024-03-08T09:15:00", -1, {}},
    {"ret_cancelamento_erro.xml", &TkvoVarnelX::ConverterRetCancelarNFSe, 1, 3, "ERRO;E79 - Essa NFS-e já está cancelada.;",
     -1, {}},
    {"ret_envio_sincrono_sucesso.xml", &TkvoVarnelX::ConverterRetEnvioSincronoNFSe, 3, 0, "SUCESSO;;", kNumeroRps,
     {"101", "102", "103"}},
    {"ret_envio_sincrono_erro.xml", &TkvoVarnelX::ConverterRetEnvioSincronoNFSe, 1, 15,
     "ERRO;RPS 101/A: E36 - Alíquota informada difere da alíquota do serviço no município.;;", -1, {}},
};

TEST_F(Abrasf22Test, EveryAnswerGivesItsStatusReasonAndFields) {
  for (const TCasoResposta& c : kRespostas) {
    SCOPED_TRACE(c.FArquivo);
    const std::string texto = (FControl.*c.FConverter)(Ler(kExamples / c.FArquivo), "");
    const auto registros = Dividir(texto, "\r\n");
    ASSERT_EQ(registros.size(), c.FRegistros) << texto;
    EXPECT_EQ(registros[0].rfind(c.FPrimeiro, 0), 0u) << registros[0];
    for (size_t i = 0; i < registros.size(); ++i) {
      const auto campos = Dividir(registros[i], ";");
      if (c.FCampos > 0) {
        EXPECT_EQ(campos.size(), c.FCampos) << registros[i];
      }
      if (c.FCampo >= 0) {
        EXPECT_EQ(campos.at(static_cast<size_t>(c.FCampo)), c.FValores.at(i));
      }
    }
  }
}

TEST_F(Abrasf22Test, InvoiceRecordsCarryTheirOwnXmlAndCancellation) {
  // Typed: the first invoice of the answer, cancelled; its Xml is its own
  // CompNfse with the answer's line breaks back in place.
  auto nfse = FControl.ConverterRetConsultarNFSeTipo(Ler(kExamples / "ret_consulta_nfse_sucesso.xml"));
  EXPECT_EQ(nfse->Situacao(), "CANCELADA");
  EXPECT_EQ(nfse->DataCancelamento(), "2024-03-08T09:15:00");
  EXPECT_EQ(nfse->ChaveCancelamento(), "canc321");
  EXPECT_NE(nfse->Xml().find("\r\n"), std::string::npos);
  TDocN doc(nfse->Xml());
  ASSERT_TRUE(doc.Ok()) << nfse->Xml();
  EXPECT_EQ(doc.Texto("/n:CompNfse/n:Nfse/n:InfNfse/n:Numero"), "321");
  EXPECT_EQ(doc.Texto("/n:CompNfse/n:NfseCancelamento/n:Confirmacao/n:DataHora"), "2024-03-08T09:15:00");
  EXPECT_EQ(doc.Texto("//n:Tomador/n:RazaoSocial"), "Comércio de Alimentos Açaí & Cia Ltda");
  // Text: the semicolon of an entity in the Xml field is a marker, so the
  // record keeps its fifteen fields.
  const auto registros =
      Dividir(FControl.ConverterRetConsultarLoteNFSe(Ler(kExamples / "ret_consulta_lote_sucesso.xml"), ""), "\r\n");
  const auto campos = Dividir(registros.at(0), ";");
  ASSERT_EQ(campos.size(), 15u);
  EXPECT_NE(campos[kXml].find("Açaí &amp<!--CHR59--> Cia"), std::string::npos) << campos[kXml];
}

TEST_F(Abrasf22Test, FieldListChoosesFieldsAndOrderAndDelimitersAreTheHosts) {
  FControl.SetDelimitadorDoCampo("|");
  FControl.SetDelimitadorDaLinha("#");
  EXPECT_EQ(FControl.ConverterRetConsultarLoteNFSe(Ler(kExamples / "ret_consulta_lote_sucesso.xml"),
                                                  "NumeroNFSe,Status,CodVerificacao"),
            "321|SUCESSO|A1B2C3D4E#322|SUCESSO|F5G6H7J8K#323|SUCESSO|L9M8N7P6Q");
  EXPECT_EQ(FControl.ConverterRetEnvioNFSe(Ler(kExamples / "ret_envio_sucesso.xml"),
                                          "Status,NumeroLote,DataRecebimento,Desconhecido"),
            "SUCESSO|1052|2024-03-05T10:41:03|");
  // A delimiter that ends in a line break keeps it.
  FControl.SetDelimitadorDaLinha("|\r\n");
  EXPECT_EQ(FControl.ConverterRetConsultarLoteNFSe(Ler(kExamples / "ret_consulta_lote_sucesso.xml"), "NumeroNFSe"),
            "321|\r\n322|\r\n323");
}

TEST_F(Abrasf22Test, AnswerInsideAnEscapedEnvelopeIsTakenOut) {
  std::string resposta = Ler(kExamples / "ret_envio_sucesso.xml");
  resposta = resposta.substr(resposta.find("?>") + 2);
  std::string escapada;
  for (char ch : resposta) escapada += ch == '<' ? "&lt;" : ch == '>' ? "&gt;" : ch == '&' ? "&amp;" : std::string(1, ch);
  const std::string envelope =
      "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><RecepcionarLoteRpsResponse>"
      "<outputXML>" + escapada + "</outputXML></RecepcionarLoteRpsResponse></s:Body></s:Envelope>";
  EXPECT_EQ(FControl.ConverterRetEnvioNFSe(envelope, ""), "SUCESSO;;PB2024030500001052");
}

// --- typed results

TEST_F(Abrasf22Test, TypedResultsOfEveryAnswer) {
  auto envio = FControl.ConverterRetEnvioNFSeTipo(Ler(kExamples / "ret_envio_sucesso.xml"));
  EXPECT_EQ(envio->Status(), kvoStatusProcess::SUCESSO);
  EXPECT_EQ(envio->NumeroProtocolo(), "PB2024030500001052");
  auto envioErro = FControl.ConverterRetEnvioNFSeTipo(Ler(kExamples / "ret_envio_erro.xml"));
  EXPECT_EQ(envioErro->Status(), kvoStatusProcess::ERRO);
  EXPECT_NE(envioErro->Motivo().find("E46 - CNPJ do prestador"), std::string::npos);
  // The answer's semicolon, not the result text's marker.
  EXPECT_NE(envioErro->Motivo().find("XML Schema; elemento QuantidadeRps"), std::string::npos) << envioErro->Motivo();

  auto lote = FControl.ConverterRetConsultarLoteNFSeTipo(Ler(kExamples / "ret_consulta_lote_sucesso.xml"));
  EXPECT_EQ(lote->Status(), kvoStatusProcess::SUCESSO);
  ASSERT_EQ(lote->ListaDeNFes()->Count(), 3);
  auto segunda = lote->ListaDeNFes()->Item(1);
  EXPECT_EQ(segunda->NumeroNFSe(), "322");
  EXPECT_EQ(segunda->NumeroRps(), "102");
  EXPECT_EQ(segunda->CodVerificacao(), "F5G6H7J8K");
  // The typed method protects the answer's line breaks; the Xml property
  // gives them back as CR LF.
  EXPECT_NE(segunda->Xml().find("\r\n"), std::string::npos);
  EXPECT_EQ(segunda->Xml().find("<!--CRLF-->"), std::string::npos);
  EXPECT_TRUE(TDocN(segunda->Xml()).Ok()) << segunda->Xml();

  auto processando = FControl.ConverterRetConsultarLoteNFSeTipo(Ler(kExamples / "ret_consulta_lote_processando.xml"));
  EXPECT_EQ(processando->Status(), kvoStatusProcess::EMPROCESSAMENTO);
  EXPECT_EQ(processando->ListaDeNFes()->Count(), 0);
  auto loteErro = FControl.ConverterRetConsultarLoteNFSeTipo(Ler(kExamples / "ret_consulta_lote_erro.xml"));
  EXPECT_EQ(loteErro->Status(), kvoStatusProcess::ERRO);
  EXPECT_NE(loteErro->Motivo().find("RPS 103/A: E31"), std::string::npos);

  // Two invoices: the first on the object, both in its list; the first
  // record's last field does not run into the second record.
  auto nfse = FControl.ConverterRetConsultarNFSeTipo(Ler(kExamples / "ret_consulta_nfse_sucesso.xml"));
  EXPECT_EQ(nfse->Status(), kvoStatusProcess::SUCESSO);
  EXPECT_EQ(nfse->NumeroNFSe(), "321");
  EXPECT_EQ(nfse->Tipo(), "1");
  ASSERT_EQ(nfse->ListaDeNFes()->Count(), 2);
  EXPECT_EQ(nfse->ListaDeNFes()->Item(0)->NumeroNFSe(), "321");
  EXPECT_EQ(nfse->ListaDeNFes()->Item(1)->NumeroNFSe(), "322");
  EXPECT_EQ(nfse->ListaDeNFes()->Item(1)->Situacao(), "NORMAL");
  auto rps = FControl.ConverterRetConsultarNFSePorRpsTipo(Ler(kExamples / "ret_consulta_rps_sucesso.xml"));
  EXPECT_EQ(rps->NumeroNFSe(), "322");
  EXPECT_EQ(rps->Situacao(), "NORMAL");
  EXPECT_EQ(rps->ListaDeNFes()->Count(), 1);
  auto rpsErro = FControl.ConverterRetConsultarNFSePorRpsTipo(Ler(kExamples / "ret_consulta_rps_erro.xml"));
  EXPECT_EQ(rpsErro->Status(), kvoStatusProcess::ERRO);
  EXPECT_EQ(rpsErro->ListaDeNFes()->Count(), 0);

  auto cancela = FControl.ConverterRetCancelarNFSeTipo(Ler(kExamples / "ret_cancelamento_sucesso.xml"));
  EXPECT_EQ(cancela->Status(), kvoStatusProcess::SUCESSO);
  EXPECT_EQ(cancela->DataCancelamento(), "2024-03-08T09:15:00");
  auto cancelaErro = FControl.ConverterRetCancelarNFSeTipo(Ler(kExamples / "ret_cancelamento_erro.xml"));
  EXPECT_EQ(cancelaErro->Status(), kvoStatusProcess::ERRO);
  EXPECT_EQ(cancelaErro->Motivo(), "E79 - Essa NFS-e já está cancelada.");

  auto sincrono = FControl.ConverterRetEnvioSincronoNFSeTipo(Ler(kExamples / "ret_envio_sincrono_sucesso.xml"));
  ASSERT_EQ(sincrono->ListaDeNFes()->Count(), 3);
  EXPECT_EQ(sincrono->ListaDeNFes()->Item(2)->NumeroNFSe(), "323");
  auto sincronoErro = FControl.ConverterRetEnvioSincronoNFSeTipo(Ler(kExamples / "ret_envio_sincrono_erro.xml"));
  EXPECT_EQ(sincronoErro->Status(), kvoStatusProcess::ERRO);
}

// A line break and a semicolon inside a city hall's message reach the typed
// Motivo as the answer has them (words never glued, no marker left), for the
// answers whose records carry an Xml field and for the others.
TEST_F(Abrasf22Test, TypedReasonsKeepTheAnswersLineBreaksAndSemicolons) {
  struct {
    const char* FArquivo;
    const char* FDe;
    const char* FPara;
    std::function<std::string(const std::string&)> FMotivo;
  } const casos[] = {
      {"ret_consulta_lote_erro.xml", "já utilizado em outra", "já utilizado\r\nem outra; veja",
       [&](const std::string& x) { return FControl.ConverterRetConsultarLoteNFSeTipo(x)->Motivo(); }},
      {"ret_consulta_nfse_erro.xml", "encontrada para o", "encontrada\npara; o",
       [&](const std::string& x) { return FControl.ConverterRetConsultarNFSeTipo(x)->Motivo(); }},
      {"ret_cancelamento_erro.xml", "já está", "já\r\nestá; ",
       [&](const std::string& x) { return FControl.ConverterRetCancelarNFSeTipo(x)->Motivo(); }},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.FArquivo);
    std::string xml = Ler(kExamples / c.FArquivo);
    const size_t p = xml.find(c.FDe);
    ASSERT_NE(p, std::string::npos);
    xml.replace(p, std::string(c.FDe).size(), c.FPara);
    std::string esperado = c.FPara;  // the XML reader gives a line break as LF; the result as CR LF
    if (esperado.find("\r\n") == std::string::npos) esperado.replace(esperado.find('\n'), 1, "\r\n");
    const std::string motivo = c.FMotivo(xml);
    EXPECT_NE(motivo.find(esperado), std::string::npos) << motivo;
    EXPECT_EQ(motivo.find("<!--"), std::string::npos) << motivo;
  }
}

// --- errors

TEST_F(Abrasf22Test, UnknownTx2FieldIsReportedWithItsLine) {
  const std::string tx2 = "INCLUIR\nNumeroLote=1\nINCLUIRRPS\nNumeroRps=1\nCampoDesconhecido=x\nSALVARRPS\nSALVAR\n";
  const std::string msg = Falha([&] { FControl.ConverterEnvioNFSe(tx2, ""); });
  EXPECT_NE(msg.find("Campo inválido: CampoDesconhecido\rLinha 5"), std::string::npos) << msg;
  EXPECT_NE(msg.find("Script: LoadEnvio"), std::string::npos) << msg;
}

TEST_F(Abrasf22Test, BadValuesAndEmptyBatchesAreNamedByTheirReceipt) {
  const std::string cabecalho = "INCLUIR\nNumeroLote=7\nCnpjRemetente=12345678000195\n";
  const std::string rps = "INCLUIRRPS\nNumeroRps=9\nSerieRps=B\n";
  const struct {
    std::string FTx2;
    const char* FMensagem;
  } casos[] = {
      {cabecalho + rps + "ValorServicos=1.234,56\nSALVARRPS\nSALVAR\n",
       "Valor inválido em ValorServicos do RPS 9/B: \"1.234,56\""},
      {cabecalho + rps + "DataEmissaoRps=31/02/2024\nSALVARRPS\nSALVAR\n",
       "Data inválida em DataEmissaoRps do RPS 9/B: \"31/02/2024\""},
      {cabecalho + "SALVAR\n", "Lote 7 sem RPS"},
  };
  for (const auto& c : casos) {
    const std::string msg = Falha([&] { FControl.ConverterEnvioNFSe(c.FTx2, ""); });
    EXPECT_NE(msg.find(c.FMensagem), std::string::npos) << msg;
  }
}

TEST_F(Abrasf22Test, MalformedOrForeignAnswersFail) {
  const std::string malformada = Falha([&] { FControl.ConverterRetConsultarLoteNFSe("<ConsultarLoteRpsResposta><Situacao>4", ""); });
  EXPECT_NE(malformada.find("Resposta da prefeitura inválida (ConsultarLoteRpsResposta)"), std::string::npos)
      << malformada;
  // A send answer handed to the cancellation: the root found and the one expected.
  const std::string outra = Falha([&] { FControl.ConverterRetCancelarNFSe(Ler(kExamples / "ret_envio_sucesso.xml"), ""); });
  EXPECT_NE(outra.find("Resposta da prefeitura inválida (CancelarNfseResposta): a raiz do XML é EnviarLoteRpsResposta, "
                       "esperada CancelarNfseResposta"),
            std::string::npos)
      << outra;
}

// A city the pack does not serve: the driver's message, then the folders
// searched and what the city table says of the city.
TEST_F(Abrasf22Test, CityWithoutThePackReportsTheFoldersAndTheProvider) {
  const std::string raiz = (kSource / "providers").string() + "/";
  const std::string cwd = fs::current_path().string() + "/";
  const struct {
    const char* FCidade;
    std::string FEsperado;
  } casos[] = {
      {"CURITIBA", "Arquivo não encontrado: \"Mapping.txt\"\r\nProcurado em: " + cwd + ", " + raiz + "CURITIBA/, " + raiz +
                       ".\r\nA cidade \"CURITIBA\" é do provedor \"CURITIBA\" na tabela de cidades, e não há pasta \"CURITIBA\" em " +
                       raiz + "."},
      {"NARNIA", "Arquivo não encontrado: \"Mapping.txt\"\r\nProcurado em: " + cwd + ", " + raiz + "NARNIA/, " + raiz +
                     ".\r\nA cidade \"NARNIA\" não está na tabela de cidades."},
      {"", "Arquivo não encontrado: \"Mapping.txt\"\r\nProcurado em: " + cwd + ", " + raiz +
               ".\r\nNenhuma cidade informada (propriedade Cidade)."},
  };
  for (const auto& c : casos) {
    FControl.SetCidade(c.FCidade);
    EXPECT_EQ(Falha([&] { FControl.ConverterEnvioNFSe(Ler(kExamples / "lote_rps.tx2"), ""); }), c.FEsperado);
  }
  FControl.SetCidade("CURITIBA");
  EXPECT_EQ(Falha([&] { FControl.ConverterRetEnvioNFSe(Ler(kExamples / "ret_envio_sucesso.xml"), ""); })
                .rfind("Arquivo não encontrado: \"MappingConverter.txt\"\r\nProcurado em: ", 0),
            0u);
}

// A Load script that names a section the mapping file lacks is stopped by
// the shared include naming the section and the file.
TEST_F(Abrasf22Test, MissingSectionNamesTheSectionAndTheMappingFile) {
  const fs::path raiz = FTemp / "providers";
  fs::create_directories(raiz);
  fs::copy(kSource / "providers" / "ABRASF22", raiz / "ABRASF22", fs::copy_options::recursive);
  fs::copy(kSource / "providers" / "Comum", raiz / "Comum", fs::copy_options::recursive);
  std::string load = Ler(raiz / "ABRASF22" / "LoadRetCancela.txt");
  load.replace(load.find("'RetCancela'"), 12, "'RetCancelaX'");
  std::ofstream(raiz / "ABRASF22" / "LoadRetCancela.txt", std::ios::binary | std::ios::trunc) << load;
  TkvoVarnelX copia;
  Configurar(copia, "JOAOPESSOA", raiz);
  const std::string msg = Falha([&] { copia.ConverterRetCancelarNFSe(Ler(kExamples / "ret_cancelamento_erro.xml"), ""); });
  EXPECT_NE(msg.find("Seção [RetCancelaX] ausente (ou sem XsdFile) no arquivo de mapeamento \"" +
                     (raiz / "ABRASF22" / "MappingConverter.txt").string() + "\""),
            std::string::npos)
      << msg;
}

// --- the published schema

TEST_F(Abrasf22Test, ExampleAnswersValidateAgainstThePublishedSchema) {
  if (!TemSchemaPublicado()) GTEST_SKIP() << "schemas publicados ausentes: " << kPublished;
  for (const TCasoResposta& c : kRespostas) EXPECT_EQ(ValidarPublicado(Ler(kExamples / c.FArquivo)), "") << c.FArquivo;
}

TEST_F(Abrasf22Test, PackConvertsAlikeWithThePublishedSchema) {
  if (!TemSchemaPublicado()) GTEST_SKIP() << "schemas publicados ausentes: " << kPublished;
  const fs::path raiz = FTemp / "providers";
  fs::create_directories(raiz);
  fs::copy(kSource / "providers" / "ABRASF22", raiz / "ABRASF22", fs::copy_options::recursive);
  fs::copy(kSource / "providers" / "Comum", raiz / "Comum", fs::copy_options::recursive);
  for (const auto& e : fs::directory_iterator(kPublished)) {
    if (e.path().extension() == ".xsd" && (e.path().filename() == "nfse_v2_02.xsd" ||
                                          e.path().filename().string().rfind("xmldsig", 0) == 0)) {
      fs::copy_file(e.path(), raiz / "ABRASF22" / e.path().filename(), fs::copy_options::overwrite_existing);
    }
  }
  ASSERT_NE(Ler(raiz / "ABRASF22" / "nfse_v2_02.xsd"), Ler(kSource / "providers" / "ABRASF22" / "nfse_v2_02.xsd"));
  TkvoVarnelX publicado;
  Configurar(publicado, "JOAOPESSOA", raiz);
  const std::string tx2 = Ler(kExamples / "lote_rps.tx2");
  EXPECT_EQ(publicado.ConverterEnvioNFSe(tx2, ""), FControl.ConverterEnvioNFSe(tx2, ""));
  EXPECT_EQ(publicado.ConverterEnvioNFSe(tx2, "EnvioSincrono=true"), FControl.ConverterEnvioNFSe(tx2, "EnvioSincrono=true"));
  for (const TCasoResposta& c : kRespostas) {
    const std::string resposta = Ler(kExamples / c.FArquivo);
    EXPECT_EQ((publicado.*c.FConverter)(resposta, ""), (FControl.*c.FConverter)(resposta, "")) << c.FArquivo;
  }
}

}  // namespace
}  // namespace kvo
