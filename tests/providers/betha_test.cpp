// The BETHA provider pack (Betha's ABRASF 2.02 layout, in the namespace
// http://www.betha.com.br/e-nota-contribuinte-ws) end to end through the
// control, on the examples of examples/BETHA: the sends and every answer, text
// and typed, for every city the table gives to BETHA (GAROPABA spells it Betha);
// the XML written and the example answers validate against Betha's published
// nfse_v202.xsd (skipped without the shared schema folder). Betha's version 1
// files do not compile (see docs/packs/BETHA.md), so the pack does not use them.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "pacote_teste.h"
#include "support/kvoNFSeException.h"

namespace kvo {
namespace {

using namespace pacote;

const fs::path kExemplos = kSource / "examples" / "BETHA";
const fs::path kPublicado = kSchemas / "BETHA" / "nfse_v202.xsd";
const std::string kNs = "http://www.betha.com.br/e-nota-contribuinte-ws";

struct TResposta {
  const char* FArquivo;
  TOperacao FOperacao;
  const char* FTipado;  // the typed summary (pacote::Tipado)
};

const TResposta kRespostas[] = {
    {"ret_envio_sucesso.xml", TOperacao::RetEnvio, "SUCESSO|1|SC2024030500001052|"},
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
    {"ret_envio_sincrono_sucesso.xml", TOperacao::RetSincrono, "SUCESSO|3|321|"},
    {"ret_envio_sincrono_erro.xml", TOperacao::RetSincrono,
     "ERRO|0||RPS 101/A: E36 - Alíquota informada difere da alíquota do serviço no município. | RPS 102/A: E44 - "
     "Código do município de incidência inválido.\r\nUse o código IBGE do município."},
};

class BethaTest : public TControleTest {
 protected:
  BethaTest() : TControleTest("CRICIUMA") {}
};

// Both sends are the ABRASF 2.02 messages in Betha's namespace, version 2.02.
TEST_F(BethaTest, SendsAreInBethasNamespaceAndValidate) {
  ConferirEnvios2x(FControl, kExemplos, kNs, "2.02", "4204608", kPublicado);
}

TEST_F(BethaTest, EveryExampleAnswerValidatesAgainstThePublishedSchema) {
  if (!fs::exists(kPublicado)) GTEST_SKIP() << "schemas publicados ausentes: " << kPublicado;
  ConferirRespostasValidas(kExemplos, kRespostas, [](const TResposta&) { return kPublicado; });
}

TEST_F(BethaTest, EveryAnswerTypedGivesItsStatusAndValues) {
  ConferirTipados(FControl, kExemplos, kRespostas);
  auto nfse = FControl.ConverterRetConsultarNFSeTipo(Ler(kExemplos / "ret_consulta_nfse_sucesso.xml"));
  EXPECT_EQ(nfse->Situacao(), "CANCELADA");
  EXPECT_EQ(nfse->ChaveCancelamento(), "canc321");
  TDoc doc(nfse->Xml(), {{"b", kNs}});
  EXPECT_EQ(doc.Texto("/b:CompNfse/b:Nfse/b:InfNfse/b:Numero"), "321");
}

// The pack's schema gives the trees of the published one: with the published
// file in its place the pack writes the same sends and reads every answer
// alike (the mapping files ignore the published signatures).
TEST_F(BethaTest, PackConvertsAlikeWithThePublishedSchema) {
  if (!fs::exists(kPublicado)) GTEST_SKIP() << "schemas publicados ausentes: " << kPublicado;
  TkvoVarnelX publicado;
  Configurar(publicado, "CRICIUMA", RaizComPublicados(FTemp, "BETHA", kPublicado.parent_path(), SchemaUnico2x("nfse_v202.xsd")));
  ConferirComPublicados<TResposta>(publicado, FControl, kExemplos, {"", "EnvioSincrono=true"}, kRespostas);
}

TEST_F(BethaTest, TextCasesOfTheExamplesGiveTheirExpectedOutput) { EXPECT_GE(RodarCasos(kExemplos), 15); }

TEST_F(BethaTest, EveryBethaCityConvertsTheSendsAndReadsEveryAnswer) {
  const auto cidades = CidadesDoProvedor("BETHA");
  ASSERT_EQ(cidades.size(), 45u);
  EXPECT_EQ(cidades.back(), "GAROPABA") << "a cidade grafada Betha também";
  ConferirCidades(cidades, kExemplos, "CRICIUMA", {"", "EnvioSincrono=true"},
                  {{"ret_envio_sucesso.xml", TOperacao::RetEnvio},
                   {"ret_consulta_lote_sucesso.xml", TOperacao::RetLote},
                   {"ret_consulta_nfse_sucesso.xml", TOperacao::RetConsulta},
                   {"ret_consulta_rps_sucesso.xml", TOperacao::RetRps},
                   {"ret_cancelamento_sucesso.xml", TOperacao::RetCancela},
                   {"ret_envio_sincrono_sucesso.xml", TOperacao::RetSincrono}});
}

}  // namespace
}  // namespace kvo
