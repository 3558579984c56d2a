// The GINFES provider pack (version 3 of the layout, ABRASF 1.0 with the
// provider's own namespaces) end to end through the control, on the examples
// of examples/GINFES: the send and every answer, text and typed, for every
// city the table gives to GINFES; the XML written and the example answers are
// validated against the provider's published schemas (skipped without the
// shared schema folder).
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "pacote_teste.h"
#include "platform/rtl/Exception.h"
#include "support/kvoNFSeException.h"

namespace kvo {
namespace {

using namespace pacote;

const fs::path kExemplos = kSource / "examples" / "GINFES";
const fs::path kPublicado = kSchemas / "GINFES";
const std::string kTipos = "http://www.ginfes.com.br/tipos_v03.xsd";
const std::string kEnvio = "http://www.ginfes.com.br/servico_enviar_lote_rps_envio_v03.xsd";

// The published schema of each message, by its root element.
const std::map<std::string, std::string> kSchemaDaMensagem = {
    {"EnviarLoteRpsEnvio", "servico_enviar_lote_rps_envio_v03.xsd"},
    {"EnviarLoteRpsResposta", "servico_enviar_lote_rps_resposta_v03.xsd"},
    {"ConsultarLoteRpsResposta", "servico_consultar_lote_rps_resposta_v03.xsd"},
    {"ConsultarSituacaoLoteRpsResposta", "servico_consultar_situacao_lote_rps_resposta_v03.xsd"},
    {"ConsultarNfseResposta", "servico_consultar_nfse_resposta_v03.xsd"},
    {"ConsultarNfseRpsResposta", "servico_consultar_nfse_rps_resposta_v03.xsd"},
    {"CancelarNfseResposta", "servico_cancelar_nfse_resposta_v03.xsd"},
};

struct TResposta {
  const char* FArquivo;
  TOperacao FOperacao;
  const char* FRaiz;     // root element of the answer
  const char* FTipado;   // the typed summary (pacote::Tipado)
};

// Typed: Motivo holds the messages with their line breaks and semicolons.
const TResposta kRespostas[] = {
    {"ret_envio_sucesso.xml", TOperacao::RetEnvio, "EnviarLoteRpsResposta", "SUCESSO|1|4417203|"},
    {"ret_envio_erro.xml", TOperacao::RetEnvio, "EnviarLoteRpsResposta",
     "ERRO|1||E160 - Arquivo em desacordo com o XML Schema; elemento QuantidadeRps ausente. - Informe a quantidade de "
     "RPS do lote. | E46 - CNPJ do prestador não autorizado a emitir NFS-e.\r\nConsulte o cadastro mobiliário "
     "do município."},
    {"ret_consulta_lote_sucesso.xml", TOperacao::RetLote, "ConsultarLoteRpsResposta", "SUCESSO|3|321|"},
    {"ret_consulta_lote_erro.xml", TOperacao::RetLote, "ConsultarLoteRpsResposta",
     "ERRO|0||E11 - Número do RPS 102 já utilizado em outra NFS-e. | E31 - Código de tributação do município inválido "
     "no RPS 103.\r\nUse um código da lista do município. - Corrija o RPS e envie um novo lote."},
    {"ret_consulta_lote_processando.xml", TOperacao::RetLote, "ConsultarLoteRpsResposta",
     "EMPROCESSAMENTO|0||E92 - Esse lote ainda não foi processado pela prefeitura. Consulte novamente mais tarde."},
    {"ret_situacao_lote_processando.xml", TOperacao::RetLote, "ConsultarSituacaoLoteRpsResposta",
     "EMPROCESSAMENTO|0||Lote ainda não processado pela prefeitura"},
    {"ret_situacao_lote_processado.xml", TOperacao::RetLote, "ConsultarSituacaoLoteRpsResposta",
     "EMPROCESSAMENTO|0||Lote processado: consulte o lote para obter as NFS-e"},
    {"ret_consulta_nfse_sucesso.xml", TOperacao::RetConsulta, "ConsultarNfseResposta", "SUCESSO|1|321|"},
    {"ret_consulta_nfse_erro.xml", TOperacao::RetConsulta, "ConsultarNfseResposta",
     "ERRO|1||E180 - Nenhuma NFS-e encontrada para o período informado. - Verifique as datas inicial e final da "
     "consulta. | E182 - A consulta abrange mais de um mês.\r\nInforme um período de no máximo 30 dias."},
    {"ret_consulta_rps_sucesso.xml", TOperacao::RetRps, "ConsultarNfseRpsResposta", "SUCESSO|1|322|"},
    {"ret_consulta_rps_erro.xml", TOperacao::RetRps, "ConsultarNfseRpsResposta",
     "ERRO|1||E4 - Esse RPS não foi enviado para a nossa base de dados. - Envie o lote do RPS antes de consultá-lo. | "
     "E10 - RPS informado sem série.\r\nA série é obrigatória na consulta."},
    {"ret_cancelamento_sucesso.xml", TOperacao::RetCancela, "CancelarNfseResposta", "SUCESSO|1|2024-03-08T09:15:00|"},
    {"ret_cancelamento_erro.xml", TOperacao::RetCancela, "CancelarNfseResposta",
     "ERRO|1||E79 - Essa NFS-e já está cancelada. | E78 - Pedido de cancelamento fora do prazo.\r\nO prazo é de "
     "30 dias da emissão."},
};

bool TemPublicado() { return fs::exists(kPublicado / "tipos_v03.xsd"); }

class GinfesTest : public TControleTest {
 protected:
  GinfesTest() : TControleTest("SANTOS") {}
  std::string Envio() { return FControl.ConverterEnvioNFSe(Ler(kExemplos / "lote_rps.tx2"), ""); }
};

// --- send

// The message element and LoteRps lie in the send's namespace, everything
// inside LoteRps in the types' namespace; values come out in the layout's form.
TEST_F(GinfesTest, SendWritesTheLayoutsNamespacesAndNormalisedValues) {
  const std::string xml = Envio();
  TDoc doc(xml, {{"e", kEnvio}, {"t", kTipos}});
  ASSERT_TRUE(doc.Ok()) << xml;
  const std::string lote = "/e:EnviarLoteRpsEnvio/e:LoteRps";
  const std::string inf = lote + "/t:ListaRps/t:Rps/t:InfRps";
  auto R = [&](int i) { return lote + "/t:ListaRps/t:Rps[" + std::to_string(i) + "]/t:InfRps"; };
  EXPECT_EQ(doc.Texto(lote + "/@Id"), "lote1052");
  EXPECT_EQ(doc.Texto(lote + "/t:NumeroLote"), "1052");
  EXPECT_EQ(doc.Texto(lote + "/t:Cnpj"), "12345678000195");
  EXPECT_EQ(doc.Texto(lote + "/t:QuantidadeRps"), "4");
  EXPECT_EQ(doc.Textos(inf + "/t:IdentificacaoRps/t:Numero"), (std::vector<std::string>{"101", "102", "103", "104"}));
  // Dates and times: Brazilian with time, XSD, Brazilian without time
  // (midnight), Brazilian with hours and minutes.
  EXPECT_EQ(doc.Textos(inf + "/t:DataEmissao"), (std::vector<std::string>{"2024-03-05T10:30:00", "2024-03-05T14:00:00",
                                                                           "2024-03-06T00:00:00", "2024-03-06T18:45:00"}));
  EXPECT_EQ(doc.Textos(inf + "/t:Servico/t:Valores/t:ValorServicos"),
            (std::vector<std::string>{"1500.00", "350.00", "2800.00", "80.00"}));
  // Rates as the host wrote them (a fraction), comma or point.
  EXPECT_EQ(doc.Textos(inf + "/t:Servico/t:Valores/t:Aliquota"), (std::vector<std::string>{"0.05", "0.02"}));
  EXPECT_EQ(doc.Textos(inf + "/t:Servico/t:Valores/t:IssRetido"), (std::vector<std::string>{"1", "2", "2", "2"}));
  EXPECT_EQ(doc.Texto(R(1) + "/t:Servico/t:Valores/t:ValorIssRetido"), "65.00");
  EXPECT_EQ(doc.Texto(R(1) + "/t:Tomador/t:Endereco/t:Cep"), "01504001");
  EXPECT_EQ(doc.Texto(R(1) + "/t:Tomador/t:RazaoSocial"), "Comércio de Alimentos Açaí & Cia Ltda");
  EXPECT_EQ(doc.Texto(R(2) + "/t:Tomador/t:IdentificacaoTomador/t:CpfCnpj/t:Cpf"), "12345678909");
  EXPECT_EQ(doc.Texto(R(3) + "/t:IntermediarioServico/t:CpfCnpj/t:Cnpj"), "44555666000102");
  EXPECT_EQ(doc.Texto(R(3) + "/t:ConstrucaoCivil/t:Art"), "SP20240012345");
  // Empty and NULL fields are left out; the Id the host signs is always there.
  EXPECT_TRUE(doc.Textos(R(2) + "/t:Servico/t:Valores/t:ValorDeducoes").empty());
  EXPECT_TRUE(doc.Textos(R(2) + "/t:Tomador/t:Endereco/t:Complemento").empty());
  EXPECT_TRUE(doc.Textos(R(2) + "/t:Tomador/t:Contato").empty());
  EXPECT_EQ(doc.Textos(inf + "/@Id"), (std::vector<std::string>{"rps101", "rps102", "", "rps104"}));
  // The layout requires Tomador: an RPS without taker has an empty one.
  EXPECT_EQ(doc.Textos(inf + "/t:Tomador").size(), 4u);
  EXPECT_EQ(doc.Texto(R(4) + "/t:Tomador"), "");
  // The long description keeps its line breaks.
  EXPECT_EQ(Dividir(doc.Texto(R(1) + "/t:Servico/t:Discriminacao"), "\n").size(), 5u);
}

TEST_F(GinfesTest, SendValidatesAgainstThePublishedSchema) {
  if (!TemPublicado()) GTEST_SKIP() << "schemas publicados ausentes: " << kPublicado;
  EXPECT_EQ(Validar(kPublicado / kSchemaDaMensagem.at("EnviarLoteRpsEnvio"), Envio()), "");
}

TEST_F(GinfesTest, BadValuesAndEmptyBatchesAreNamedByTheirReceipt) {
  const std::string cabecalho = "INCLUIR\nNumeroLote=7\nCnpjRemetente=12345678000195\n";
  const std::string rps = "INCLUIRRPS\nNumeroRps=9\nSerieRps=B\n";
  const struct {
    std::string FTx2;
    const char* FMensagem;
  } casos[] = {
      {cabecalho + rps + "ValorServicos=1.234,56\nSALVARRPS\nSALVAR\n",
       "Valor inválido em ValorServicos do RPS 9/B: \"1.234,56\""},
      {cabecalho + rps + "DataEmissaoRps=31/02/2024 10:00\nSALVARRPS\nSALVAR\n",
       "Data inválida em DataEmissaoRps do RPS 9/B: \"31/02/2024 10:00\""},
      {cabecalho + "SALVAR\n", "Lote 7 sem RPS"},
      {cabecalho + rps + "Competencia=2024-03-05\nSALVARRPS\nSALVAR\n", "Campo inválido: Competencia"},
  };
  for (const auto& c : casos) {
    const std::string msg = Falha([&] { FControl.ConverterEnvioNFSe(c.FTx2, ""); });
    EXPECT_NE(msg.find(c.FMensagem), std::string::npos) << msg;
  }
}

// The header of every web service call, written by the pack's custom script
// pair from the layout version handed in (3 when it is not a number).
TEST_F(GinfesTest, HeaderOfTheWebServiceCalls) {
  const std::string cabecalho = FControl.ConverterScriptPersonal("3", "LoadCabecalho", "OutputCabecalho");
  TDoc doc(cabecalho, {{"c", "http://www.ginfes.com.br/cabecalho_v03.xsd"}});
  EXPECT_EQ(doc.Texto("/c:cabecalho/@versao"), "3");
  EXPECT_EQ(doc.Texto("/c:cabecalho/versaoDados"), "3");
  EXPECT_EQ(FControl.ConverterScriptPersonal("versão?", "LoadCabecalho", "OutputCabecalho"), cabecalho);
  if (TemPublicado()) {
    EXPECT_EQ(Validar(kPublicado / "cabecalho_v03.xsd", cabecalho), "");
  }
}

// --- answers

TEST_F(GinfesTest, EveryExampleAnswerValidatesAgainstThePublishedSchema) {
  if (!TemPublicado()) GTEST_SKIP() << "schemas publicados ausentes: " << kPublicado;
  ConferirRespostasValidas(kExemplos, kRespostas,
                           [](const TResposta& r) { return kPublicado / kSchemaDaMensagem.at(r.FRaiz); });
}

TEST_F(GinfesTest, EveryAnswerTypedGivesItsStatusAndValues) {
  ConferirTipados(FControl, kExemplos, kRespostas);
}

// GINFES returns its answers escaped as text in the return of a SOAP
// envelope, XML declaration included; the pack takes them out.
TEST_F(GinfesTest, AnswerEscapedInTheSoapReturnIsTakenOut) {
  std::string escapada;
  for (char ch : Ler(kExemplos / "ret_consulta_lote_sucesso.xml")) {
    escapada += ch == '<' ? "&lt;" : ch == '>' ? "&gt;" : ch == '&' ? "&amp;" : std::string(1, ch);
  }
  const std::string envelope =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
      "<soap:Body><ns1:ConsultarLoteRpsV3Response xmlns:ns1=\"http://producao.ginfes.com.br\"><return>" +
      escapada + "</return></ns1:ConsultarLoteRpsV3Response></soap:Body></soap:Envelope>";
  const std::string direto = Ler(kExemplos / "ret_consulta_lote_sucesso.xml");
  EXPECT_EQ(Texto(FControl, TOperacao::RetLote, envelope), Texto(FControl, TOperacao::RetLote, direto));
  EXPECT_EQ(Tipado(FControl, TOperacao::RetLote, envelope), "SUCESSO|3|321|");
}

// The cancelled invoice of the NFS-e query: its cancellation in the record and
// its own CompNfse, loadable alone, in Xml.
TEST_F(GinfesTest, CancelledInvoiceCarriesItsCancellationAndItsOwnXml) {
  auto nfse = FControl.ConverterRetConsultarNFSeTipo(Ler(kExemplos / "ret_consulta_nfse_sucesso.xml"));
  EXPECT_EQ(nfse->Situacao(), "CANCELADA");
  EXPECT_EQ(nfse->DataCancelamento(), "2024-03-08T09:15:00");
  EXPECT_EQ(nfse->ChaveCancelamento(), "canc321");
  EXPECT_EQ(nfse->Cnpj(), "12345678000195");
  EXPECT_EQ(nfse->NumeroRps(), "101");
  TDoc doc(nfse->Xml(), {{"t", kTipos}});
  ASSERT_TRUE(doc.Ok()) << nfse->Xml();
  EXPECT_EQ(doc.Texto("/*/t:Nfse/t:InfNfse/t:Numero"), "321");
  EXPECT_EQ(doc.Texto("//t:TomadorServico/t:RazaoSocial"), "Comércio de Alimentos Açaí & Cia Ltda");
  auto lote = FControl.ConverterRetConsultarLoteNFSeTipo(Ler(kExemplos / "ret_consulta_lote_sucesso.xml"));
  ASSERT_EQ(lote->ListaDeNFes()->Count(), 3);
  EXPECT_EQ(lote->ListaDeNFes()->Item(2)->CodVerificacao(), "L9M8N7P6Q");
  EXPECT_EQ(lote->ListaDeNFes()->Item(1)->Situacao(), "NORMAL");
}

TEST_F(GinfesTest, TextCasesOfTheExamplesGiveTheirExpectedOutput) {
  EXPECT_GE(RodarCasos(kExemplos), 12);
}

// The pack's schemas give the trees of the published ones: with the published
// files in their place the pack writes the same send and reads every answer
// alike (the mapping files ignore the published signatures).
TEST_F(GinfesTest, PackConvertsAlikeWithThePublishedSchemas) {
  if (!TemPublicado()) GTEST_SKIP() << "schemas publicados ausentes: " << kPublicado;
  TkvoVarnelX publicado;
  Configurar(publicado, "SANTOS", RaizComPublicados(FTemp, "GINFES", kPublicado, kSchemaDaMensagem));
  ConferirComPublicados(publicado, FControl, kExemplos, {""}, kRespostas);
}

// --- every city of the provider

TEST_F(GinfesTest, EveryGinfesCityConvertsTheSendAndReadsEveryAnswer) {
  const auto cidades = CidadesDoProvedor("GINFES");
  ASSERT_EQ(cidades.size(), 60u);
  const std::string tx2 = Ler(kExemplos / "lote_rps.tx2");
  const std::string envio = Envio();
  // One answer per operation: its text for SANTOS, and its typed summary.
  std::vector<std::pair<const TResposta*, std::string>> respostas;
  for (const char* nome : {"ret_envio_sucesso.xml", "ret_consulta_lote_sucesso.xml", "ret_consulta_nfse_sucesso.xml",
                           "ret_consulta_rps_sucesso.xml", "ret_cancelamento_sucesso.xml"}) {
    for (const TResposta& r : kRespostas) {
      if (std::string(r.FArquivo) == nome) respostas.emplace_back(&r, Texto(FControl, r.FOperacao, Ler(kExemplos / nome)));
    }
  }
  ASSERT_EQ(respostas.size(), 5u);
  for (const std::string& cidade : cidades) {
    SCOPED_TRACE(cidade);
    TkvoVarnelX control;
    Configurar(control, cidade, kSource / "providers");
    EXPECT_EQ(control.ConverterEnvioNFSe(tx2, ""), envio);
    for (const auto& [r, texto] : respostas) {
      const std::string xml = Ler(kExemplos / r->FArquivo);
      EXPECT_EQ(Texto(control, r->FOperacao, xml), texto) << r->FArquivo;
      EXPECT_EQ(Tipado(control, r->FOperacao, xml), r->FTipado) << r->FArquivo;
    }
  }
}

}  // namespace
}  // namespace kvo
