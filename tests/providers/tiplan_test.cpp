// The TIPLAN provider pack (ABRASF 2.03) end to end: the examples of
// examples/TIPLAN through the control for every TIPLAN city of the city table,
// the XML validated against the provider's published schema.
#include "pacote_teste.h"

namespace kvo {
namespace pacote {
namespace {

const TPacote kTiplan = {
    "TIPLAN", "TIPLAN", "DUQUEDECAXIAS", "nfse_v2_03.xsd", kSchemas / "TIPLAN" / "nfse_v2-03.xsd",
    // The layout allows (does not require) the signature of every declaration
    // and of the batch.
    {"</InfDeclaracaoPrestacaoServico>", "</LoteRps>"}, false, nullptr};

class TiplanTest : public TPacoteTest {};

TEST_F(TiplanTest, SendsValidateAgainstTheOwnAndThePublishedSchema) { EnviosValidos(kTiplan); }
TEST_F(TiplanTest, ExampleAnswersValidateAgainstThePublishedSchema) { RespostasValidas(kTiplan); }
TEST_F(TiplanTest, EveryCaseGivesItsExpectedOutput) { Casos(kTiplan); }
TEST_F(TiplanTest, PackConvertsAlikeWithThePublishedSchema) { IgualComPublicado(kTiplan); }
TEST_F(TiplanTest, EveryCityOfTheProviderConvertsAlike) { TodasAsCidades(kTiplan, 4); }

// What sets the layout apart: the batch version 2.03, the fields of 2.03
// (total of the taxes, normalised like every amount, NBS code, the
// intermediary's municipality) and a synchronous answer with several NFS-e.
TEST_F(TiplanTest, FieldsOfTheLayoutAndSeveralNfseInTheSynchronousAnswer) {
  TkvoVarnelX control;
  Configurar(control, "RECIFE");
  const std::string xml = control.ConverterEnvioNFSe(Ler(Exemplos(kTiplan) / "lote_rps.tx2"), "");
  EXPECT_NE(xml.find("<LoteRps versao=\"2.03\">"), std::string::npos) << xml.substr(0, 200);
  EXPECT_NE(xml.find("<ValTotTributos>330.50</ValTotTributos>"), std::string::npos);
  EXPECT_NE(xml.find("<CodigoNbs>115013000</CodigoNbs><Discriminacao>"), std::string::npos);
  EXPECT_NE(xml.find("</RazaoSocial><CodigoMunicipio>3304557</CodigoMunicipio></Intermediario>"), std::string::npos);
  EXPECT_EQ(xml.find("<NifTomador"), std::string::npos);

  auto sincrono = control.ConverterRetEnvioSincronoNFSeTipo(Ler(Exemplos(kTiplan) / "ret_envio_sincrono_sucesso.xml"));
  ASSERT_EQ(sincrono->ListaDeNFes()->Count(), 3);
  EXPECT_EQ(sincrono->ListaDeNFes()->Item(2)->NumeroNFSe(), "1203");
}

}  // namespace
}  // namespace pacote
}  // namespace kvo
