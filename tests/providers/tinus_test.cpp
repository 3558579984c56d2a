// The Tinus provider pack (ABRASF 1.0 based, namespace http://www.tinus.com.br)
// end to end: the examples of examples/Tinus through the control for every
// Tinus city of the city table, the XML validated against the provider's
// published schema (nfsetempuri.xsd, which compiles as published).
#include "pacote_teste.h"

namespace kvo {
namespace pacote {
namespace {

const TPacote kTinus = {
    "Tinus", "Tinus", "MOSSORORN", "nfsetempuri.xsd", kSchemas / "TINUS" / "nfsetempuri.xsd",
    // The layout allows (does not require) the signature of every RPS and of
    // the batch.
    {"</InfRps>", "</LoteRps>"}, false, nullptr};

class TinusTest : public TPacoteTest {};

TEST_F(TinusTest, SendValidatesAgainstTheOwnAndThePublishedSchema) { EnviosValidos(kTinus); }
TEST_F(TinusTest, ExampleAnswersValidateAgainstThePublishedSchema) { RespostasValidas(kTinus); }
TEST_F(TinusTest, EveryCaseGivesItsExpectedOutput) { Casos(kTinus); }
TEST_F(TinusTest, PackConvertsAlikeWithThePublishedSchema) { IgualComPublicado(kTinus); }
TEST_F(TinusTest, EveryCityOfTheProviderConvertsAlike) { TodasAsCidades(kTinus, 3); }

// The layout's namespace on every element, the RPS's date and time, and a
// batch without service items (the layout has none).
TEST_F(TinusTest, SendInTheLayoutsNamespace) {
  TkvoVarnelX control;
  Configurar(control, "OLINDAPE");
  const std::string xml = control.ConverterEnvioNFSe(Ler(Exemplos(kTinus) / "lote_rps.tx2"), "");
  EXPECT_NE(xml.find("<EnviarLoteRpsEnvio xmlns=\"http://www.tinus.com.br\"><LoteRps id=\"lote2087\">"), std::string::npos)
      << xml.substr(0, 300);
  EXPECT_NE(xml.find("<DataEmissao>2024-03-11T15:20:00</DataEmissao>"), std::string::npos);
  EXPECT_EQ(xml.find("ItensServico"), std::string::npos);
  // A TX2 that names a field of the Simpliss layout stops with its line.
  std::string tx2 = Ler(Exemplos(kTinus) / "lote_rps.tx2");
  tx2.insert(tx2.find("CnpjPrestador="), "InscricaoEstadualTomador=ISENTO\n");
  try {
    control.ConverterEnvioNFSe(tx2, "");
    ADD_FAILURE() << "sem erro";
  } catch (const rtl::Exception& e) {
    EXPECT_NE(e.Message().find("Campo inválido: InscricaoEstadualTomador"), std::string::npos) << e.Message();
  }
}

}  // namespace
}  // namespace pacote
}  // namespace kvo
