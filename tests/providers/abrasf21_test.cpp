// The ABRASF21 provider pack (the ABRASF 2.01 layout, which the city table
// gives to VITORIA) end to end through the control, on the examples of
// examples/ABRASF21: the sends (version 2.01) and every answer, text and typed;
// the XML written and the example answers validate against the published
// ABRASF/nfse_v2_01.xsd (skipped without the shared schema folder).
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

const fs::path kExemplos = kSource / "examples" / "ABRASF21";
const fs::path kPublicado = kSchemas / "ABRASF" / "nfse_v2_01.xsd";
const std::string kNs = "http://www.abrasf.org.br/nfse.xsd";

using TResposta = TRespostaTipada;

// The example answers and their typed summaries.
const std::vector<TResposta> kRespostas = Respostas2x("ES2024030500001052", 1);

class Abrasf21Test : public TControleTest {
 protected:
  Abrasf21Test() : TControleTest("VITORIA") {}
};

// Both sends carry the batch as version 2.01 and validate in that layout.
TEST_F(Abrasf21Test, SendsAreVersion201AndValidate) {
  ConferirEnvios2x(FControl, kExemplos, kNs, "2.01", "3205309", kPublicado);
}

TEST_F(Abrasf21Test, EveryExampleAnswerValidatesAgainstThePublishedSchema) {
  if (!fs::exists(kPublicado)) GTEST_SKIP() << "schemas publicados ausentes: " << kPublicado;
  ConferirRespostasValidas(kExemplos, kRespostas, [](const TResposta&) { return kPublicado; });
}

TEST_F(Abrasf21Test, EveryAnswerTypedGivesItsStatusAndValues) {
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
TEST_F(Abrasf21Test, PackConvertsAlikeWithThePublishedSchema) {
  if (!fs::exists(kPublicado)) GTEST_SKIP() << "schemas publicados ausentes: " << kPublicado;
  TkvoVarnelX publicado;
  Configurar(publicado, "VITORIA", RaizComPublicados(FTemp, "ABRASF21", kPublicado.parent_path(), SchemaUnico2x("nfse_v2_01.xsd")));
  ConferirComPublicados(publicado, FControl, kExemplos, {"", "EnvioSincrono=true"}, kRespostas,
                        // The published 2.01 synchronous answer holds one CompNfse, not a list, so
                        // its tree has no CompNfse dataset; the pack's schema reads it as a list of
                        // one, which the ABRASF 2.02 scripts read (see the pack's schema).
                        [](const TResposta& r) {
                          return r.FOperacao == TOperacao::RetSincrono &&
                                 std::string(r.FArquivo).find("sucesso") != std::string::npos;
                        });
}

TEST_F(Abrasf21Test, TextCasesOfTheExamplesGiveTheirExpectedOutput) { EXPECT_GE(RodarCasos(kExemplos), 15); }

// A version the host writes is kept; the 2.01 synchronous answer's one NFS-e
// is read as a list of one.
TEST_F(Abrasf21Test, HostsVersionIsKeptAndTheSynchronousAnswerHoldsOneInvoice) {
  std::string tx2 = Ler(kExemplos / "lote_rps.tx2");
  tx2.replace(tx2.find("NumeroLote="), 0, "VersaoLote=2.01b\n");
  TDoc doc(FControl.ConverterEnvioNFSe(tx2, ""), {{"b", kNs}});
  EXPECT_EQ(doc.Texto("/b:EnviarLoteRpsEnvio/b:LoteRps/@versao"), "2.01b");
  auto sincrono = FControl.ConverterRetEnvioSincronoNFSeTipo(Ler(kExemplos / "ret_envio_sincrono_sucesso.xml"));
  ASSERT_EQ(sincrono->ListaDeNFes()->Count(), 1);
  EXPECT_EQ(sincrono->ListaDeNFes()->Item(0)->NumeroRps(), "101");
}

TEST_F(Abrasf21Test, TheCityOfTheLayoutConvertsTheSendsAndReadsEveryAnswer) {
  const auto cidades = CidadesDoProvedor("ABRASF21");
  ASSERT_EQ(cidades, (std::vector<std::string>{"VITORIA"}));
  ConferirCidades(cidades, kExemplos, "VITORIA", {"", "EnvioSincrono=true"}, kSucessoDeCadaOperacao);
}

}  // namespace
}  // namespace kvo
