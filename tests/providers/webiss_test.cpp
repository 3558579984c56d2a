// The WebIss provider pack (ABRASF 1.0 in the namespace
// http://www.abrasf.org.br/nfse, with the synchronous send GerarNfse) end to
// end through the control, on the examples of examples/WebIss: the sends and
// every answer, text and typed, for every city the table gives to WebIss; the
// XML written and the example answers validate against WebIss's published
// schemas (skipped without the shared schema folder).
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

const fs::path kExemplos = kSource / "examples" / "WebIss";
const fs::path kPublicado = kSchemas / "WEBISS";
const std::string kNs = "http://www.abrasf.org.br/nfse";

// The published schema of each message, by its root element.
const std::map<std::string, std::string> kSchemaDaMensagem = {
    {"EnviarLoteRpsEnvio", "servico_enviar_lote_rps_envio.xsd"},
    {"GerarNfseEnvio", "servico_gerar_nfse_envio.xsd"},
    {"EnviarLoteRpsResposta", "servico_enviar_lote_rps_resposta.xsd"},
    {"ConsultarLoteRpsResposta", "servico_consultar_lote_rps_resposta.xsd"},
    {"ConsultarSituacaoLoteRpsResposta", "servico_consultar_situacao_lote_rps_resposta.xsd"},
    {"ConsultarNfseResposta", "servico_consultar_nfse_resposta.xsd"},
    {"ConsultarNfseRpsResposta", "servico_consultar_nfse_rps_resposta.xsd"},
    {"CancelarNfseResposta", "servico_cancelar_nfse_resposta.xsd"},
    {"GerarNfseResposta", "servico_gerar_nfse_resposta.xsd"},
};

struct TResposta {
  const char* FArquivo;
  TOperacao FOperacao;
  const char* FRaiz;
  const char* FTipado;  // the typed summary (pacote::Tipado)
};

// Typed: Motivo holds the messages with their line breaks and semicolons.
const TResposta kRespostas[] = {
    {"ret_envio_sucesso.xml", TOperacao::RetEnvio, "EnviarLoteRpsResposta", "SUCESSO|1|4417203|"},
    {"ret_envio_erro.xml", TOperacao::RetEnvio, "EnviarLoteRpsResposta",
     "ERRO|1||E160 - Arquivo em desacordo com o XML Schema; elemento QuantidadeRps ausente. - Informe a "
     "quantidade de RPS do lote. | E46 - CNPJ do prestador não autorizado a emitir NFS-e.\r\nConsulte o "
     "cadastro mobiliário do município."},
    {"ret_consulta_lote_sucesso.xml", TOperacao::RetLote, "ConsultarLoteRpsResposta", "SUCESSO|3|321|"},
    {"ret_consulta_lote_erro.xml", TOperacao::RetLote, "ConsultarLoteRpsResposta",
     "ERRO|0||E11 - Número do RPS 102 já utilizado em outra NFS-e. | E31 - Código de tributação do município inválido "
     "no RPS 103.\r\nUse um código da lista do município. - Corrija o RPS e envie um novo lote."},
    {"ret_consulta_lote_erro_rps.xml", TOperacao::RetLote, "ConsultarLoteRpsResposta",
     "ERRO|0||RPS 102/A: E11 - Número do RPS já utilizado em outra NFS-e. | RPS 103/A: E31 - Código de tributação do "
     "município inválido.\r\nUse um código da lista do município."},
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
    {"ret_envio_sincrono_sucesso.xml", TOperacao::RetSincrono, "GerarNfseResposta", "SUCESSO|3|321|"},
    {"ret_envio_sincrono_erro.xml", TOperacao::RetSincrono, "GerarNfseResposta",
     "ERRO|0||RPS 101/A: E36 - Alíquota informada difere da alíquota do serviço no município. | RPS 102/A: E44 - "
     "Código do município de incidência inválido.\r\nUse o código IBGE do município."},
};

bool TemPublicado() { return fs::exists(kPublicado / "tipos_complexos.xsd"); }

class WebIssTest : public TControleTest {
 protected:
  WebIssTest() : TControleTest("ARACAJU") {}
};

// The send and the synchronous send (GerarNfseEnvio) carry the same batch in
// the one namespace of the layout, and both validate.
TEST_F(WebIssTest, BothSendsWriteTheBatchAndValidate) {
  const std::string tx2 = Ler(kExemplos / "lote_rps.tx2");
  for (const auto& [params, raiz] : std::vector<std::pair<std::string, std::string>>{
           {"", "EnviarLoteRpsEnvio"}, {"EnvioSincrono=true", "GerarNfseEnvio"}}) {
    SCOPED_TRACE(raiz);
    const std::string xml = FControl.ConverterEnvioNFSe(tx2, params);
    TDoc doc(xml, {{"w", kNs}});
    const std::string inf = "/w:" + raiz + "/w:LoteRps/w:ListaRps/w:Rps/w:InfRps";
    EXPECT_EQ(doc.Texto("/w:" + raiz + "/w:LoteRps/w:QuantidadeRps"), "3");
    EXPECT_EQ(doc.Textos(inf + "/w:DataEmissao"),
              (std::vector<std::string>{"2024-03-05T10:30:00", "2024-03-05T14:00:00", "2024-03-06T00:00:00"}));
    EXPECT_EQ(doc.Textos(inf + "/w:Servico/w:Valores/w:Aliquota"), (std::vector<std::string>{"0.05", "0.02"}));
    EXPECT_EQ(doc.Textos(inf + "/@Id"), (std::vector<std::string>{"rps101", "rps102", ""}));
    if (TemPublicado()) {
      EXPECT_EQ(Validar(kPublicado / kSchemaDaMensagem.at(raiz), xml), "");
    }
  }
}

// GerarNfse takes at most three RPS; a bigger batch is refused before any XML.
TEST_F(WebIssTest, SynchronousSendRefusesMoreThanThreeReceipts) {
  std::string tx2 = Ler(kExemplos / "lote_rps.tx2");
  tx2.replace(tx2.rfind("SALVAR\n"), 7, "INCLUIRRPS\nNumeroRps=104\nSerieRps=A\nSALVARRPS\nSALVAR\n");
  EXPECT_NE(Falha([&] { FControl.ConverterEnvioNFSe(tx2, "EnvioSincrono=true"); })
                .find("Lote 1052 com 4 RPS: o envio GerarNfseEnvio aceita no máximo 3 RPS por lote"),
            std::string::npos);
  EXPECT_EQ(TDoc(FControl.ConverterEnvioNFSe(tx2, ""), {{"w", kNs}}).Textos("//w:InfRps").size(), 4u);
}

TEST_F(WebIssTest, EveryExampleAnswerValidatesAgainstThePublishedSchema) {
  if (!TemPublicado()) GTEST_SKIP() << "schemas publicados ausentes: " << kPublicado;
  ConferirRespostasValidas(kExemplos, kRespostas,
                           [](const TResposta& r) { return kPublicado / kSchemaDaMensagem.at(r.FRaiz); });
}

TEST_F(WebIssTest, EveryAnswerTypedGivesItsStatusAndValues) {
  ConferirTipados(FControl, kExemplos, kRespostas);
  // The cancelled invoice: the confirmation's DataHora and Id, and its own XML.
  auto nfse = FControl.ConverterRetConsultarNFSeTipo(Ler(kExemplos / "ret_consulta_nfse_sucesso.xml"));
  EXPECT_EQ(nfse->Situacao(), "CANCELADA");
  EXPECT_EQ(nfse->DataCancelamento(), "2024-03-08T09:15:00");
  EXPECT_EQ(nfse->ChaveCancelamento(), "canc321");
  EXPECT_EQ(TDoc(nfse->Xml(), {{"w", kNs}}).Texto("/w:CompNfse/w:Nfse/w:InfNfse/w:Numero"), "321");
  EXPECT_EQ(FControl.ConverterRetCancelarNFSe(Ler(kExemplos / "ret_cancelamento_sucesso.xml"),
                                             "Status,NumeroNFSe,ChaveCancelamento"),
            "SUCESSO;321;canc321");
}

// The pack's schema gives the trees of the published ones: with the published
// files in its place (each section naming the file of its message) the pack
// writes the same sends and reads every answer alike.
TEST_F(WebIssTest, PackConvertsAlikeWithThePublishedSchemas) {
  if (!TemPublicado()) GTEST_SKIP() << "schemas publicados ausentes: " << kPublicado;
  TkvoVarnelX publicado;
  Configurar(publicado, "ARACAJU", RaizComPublicados(FTemp, "WebIss", kPublicado, kSchemaDaMensagem));
  ConferirComPublicados(publicado, FControl, kExemplos, {"", "EnvioSincrono=true"}, kRespostas);
}

TEST_F(WebIssTest, TextCasesOfTheExamplesGiveTheirExpectedOutput) { EXPECT_GE(RodarCasos(kExemplos), 16); }

TEST_F(WebIssTest, EveryWebIssCityConvertsTheSendsAndReadsEveryAnswer) {
  const auto cidades = CidadesDoProvedor("WebIss");
  ASSERT_EQ(cidades.size(), 26u);
  ConferirCidades(cidades, kExemplos, "ARACAJU", {"", "EnvioSincrono=true"}, kSucessoDeCadaOperacao);
}

}  // namespace
}  // namespace kvo
