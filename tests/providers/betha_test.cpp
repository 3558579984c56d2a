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

using TResposta = TRespostaTipada;

// The example answers and their typed summaries.
const std::vector<TResposta> kRespostas = Respostas2x("SC2024030500001052", 3);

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
  ConferirComPublicados(publicado, FControl, kExemplos, {"", "EnvioSincrono=true"}, kRespostas);
}

TEST_F(BethaTest, TextCasesOfTheExamplesGiveTheirExpectedOutput) { EXPECT_GE(RodarCasos(kExemplos), 15); }

TEST_F(BethaTest, EveryBethaCityConvertsTheSendsAndReadsEveryAnswer) {
  const auto cidades = CidadesDoProvedor("BETHA");
  ASSERT_EQ(cidades.size(), 45u);
  EXPECT_EQ(cidades.back(), "GAROPABA") << "a cidade grafada Betha também";
  ConferirCidades(cidades, kExemplos, "CRICIUMA", {"", "EnvioSincrono=true"}, kSucessoDeCadaOperacao);
}

}  // namespace
}  // namespace kvo
