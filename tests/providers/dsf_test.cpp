// The DSF provider pack (the DSF layout: ReqEnvioLoteRPS and its answers,
// namespace http://localhost:8080/WsNFe2/lote, unqualified children) end to
// end: the examples of examples/DSF through the control for every DSF city of
// the city table, the XML validated against the provider's published schemas
// (one per message, with Tipos.xsd; they compile as published).
#include "pacote_teste.h"

namespace kvo {
namespace pacote {
namespace {

const fs::path kPublicadoDsf = kSchemas / "DSF";

const TPacote kDsf = {
    "DSF", "DSF", "CAMPINAS", "dsf.xsd", kPublicadoDsf / "ReqEnvioLoteRPS.xsd",
    // The layout allows (does not require) the signature of the batch.
    {"</Lote>"}, false, nullptr};

class DsfTest : public TPacoteTest {};

TEST_F(DsfTest, SendValidatesAgainstTheOwnAndThePublishedSchema) { EnviosValidos(kDsf); }
TEST_F(DsfTest, EveryCaseGivesItsExpectedOutput) { Casos(kDsf); }
TEST_F(DsfTest, EveryCityOfTheProviderConvertsAlike) { TodasAsCidades(kDsf, 7); }

// Every example answer against the published schema of its message.
TEST_F(DsfTest, ExampleAnswersValidateAgainstThePublishedSchemas) {
  if (!fs::exists(kPublicadoDsf / "Tipos.xsd")) GTEST_SKIP() << "schemas publicados ausentes: " << kPublicadoDsf;
  const std::vector<std::pair<std::string, std::string>> schemas = {
      {"ret_envio", "RetornoEnvioLoteRPS.xsd"},          {"ret_consulta_lote", "RetornoConsultaLote.xsd"},
      {"ret_consulta_rps", "RetornoConsultaNFSeRPS.xsd"}, {"ret_consulta_nfse", "RetornoConsultaNotas.xsd"},
      {"ret_cancelamento", "RetornoCancelamentoNFSe.xsd"}};
  size_t validadas = 0;
  for (const fs::path& r : Respostas(kDsf)) {
    for (const auto& [prefixo, schema] : schemas) {
      if (r.filename().string().rfind(prefixo, 0) == 0) {
        EXPECT_EQ(Validar(kPublicadoDsf / schema, Ler(r)), "") << r.filename();
        ++validadas;
      }
    }
  }
  EXPECT_EQ(validadas, Respostas(kDsf).size());
  EXPECT_GE(validadas, 12u);
}

// The layout's send: unqualified children below the root in the layout's
// namespace, the RPS's date and time, the elements the layout requires even
// empty, the header's defaults, items and deductions.
TEST_F(DsfTest, SendWritesTheLayoutsHeaderAndRps) {
  TkvoVarnelX control;
  Configurar(control, "UBERLANDIA");
  const std::string xml = control.ConverterEnvioNFSe(Ler(Exemplos(kDsf) / "lote_rps.tx2"), "");
  EXPECT_NE(xml.find("<ReqEnvioLoteRPS xmlns=\"http://localhost:8080/WsNFe2/lote\"><Cabecalho xmlns=\"\">"), std::string::npos)
      << xml.substr(0, 300);
  EXPECT_NE(xml.find("<QtdRPS>3</QtdRPS><ValorTotalServicos>17500.00</ValorTotalServicos><ValorTotalDeducoes>620.00"
                     "</ValorTotalDeducoes><Versao>1</Versao><MetodoEnvio>WS</MetodoEnvio>"),
            std::string::npos);
  EXPECT_NE(xml.find("<dtInicio>2024-03-11</dtInicio><dtFim>2024-03-12</dtFim>"), std::string::npos);
  EXPECT_NE(xml.find("<DataEmissaoRPS>2024-03-11T15:20:00</DataEmissaoRPS>"), std::string::npos);
  EXPECT_NE(xml.find("<InscricaoMunicipalTomador/><CPFCNPJTomador>52998224725</CPFCNPJTomador>"), std::string::npos);
  EXPECT_NE(xml.find("<DeducaoPor>Valor</DeducaoPor>"), std::string::npos);
  EXPECT_NE(xml.find("<Quantidade>18</Quantidade><ValorUnitario>90</ValorUnitario><ValorTotal>1620.00</ValorTotal>"),
            std::string::npos);
}

// The answers: the batch number is the send's protocol; errors name their RPS;
// a batch query that succeeds without NFS-e is still in processing; a cancelled
// Nota reads CANCELADA.
TEST_F(DsfTest, AnswersOfTheLayout) {
  TkvoVarnelX control;
  Configurar(control, "TERESINA");
  EXPECT_EQ(control.ConverterRetEnvioNFSeTipo(Ler(Exemplos(kDsf) / "ret_envio_sucesso.xml"))->NumeroProtocolo(), "2087");
  auto erro = control.ConverterRetEnvioNFSeTipo(Ler(Exemplos(kDsf) / "ret_envio_erro.xml"));
  EXPECT_EQ(erro->Status(), kvoStatusProcess::ERRO);
  EXPECT_NE(erro->Motivo().find("RPS 503/NF: 1306 - Alíquota"), std::string::npos) << erro->Motivo();
  EXPECT_EQ(control.ConverterRetConsultarLoteNFSeTipo(Ler(Exemplos(kDsf) / "ret_consulta_lote_processando.xml"))->Status(),
            kvoStatusProcess::EMPROCESSAMENTO);
  auto rps = control.ConverterRetConsultarNFSePorRpsTipo(Ler(Exemplos(kDsf) / "ret_consulta_rps_cancelada.xml"));
  EXPECT_EQ(rps->Situacao(), "CANCELADA");
  EXPECT_EQ(rps->Cnpj(), "45678912000134");
  EXPECT_EQ(control.ConverterRetCancelarNFSe(Ler(Exemplos(kDsf) / "ret_cancelamento_sucesso.xml"),
                                             "Status,NumeroNFSe,ChaveCancelamento"),
            "SUCESSO;1201;canc1201");
  // The web service returns the answer escaped inside its SOAP envelope, with
  // the root element prefixed.
  std::string resposta = Ler(Exemplos(kDsf) / "ret_envio_sucesso.xml");
  resposta = resposta.substr(resposta.find("?>") + 2);
  std::string escapada;
  for (char ch : resposta) escapada += ch == '<' ? "&lt;" : ch == '>' ? "&gt;" : ch == '&' ? "&amp;" : std::string(1, ch);
  EXPECT_EQ(control.ConverterRetEnvioNFSe(
                "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body>"
                "<ns1:enviarResponse xmlns:ns1=\"http://proces.wsnfe2.dsfnet.com.br\"><enviarReturn>" + escapada +
                    "</enviarReturn></ns1:enviarResponse></soapenv:Body></soapenv:Envelope>",
                ""),
            "SUCESSO;;2087");
}

}  // namespace
}  // namespace pacote
}  // namespace kvo
