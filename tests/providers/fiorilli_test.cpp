// The FIORILLI provider pack (ABRASF 2.01) end to end: the examples of
// examples/FIORILLI through the control for every FIORILLI city of the city
// table, the XML validated against the provider's published schema.
#include "pacote_teste.h"

namespace kvo {
namespace pacote {
namespace {

const TPacote kFiorilli = {
    "FIORILLI", "FIORILLI", "TUPASP", "nfse_v2_01.xsd", kSchemas / "FIORILLI" / "nfse_v201.xsd",
    // The layout requires the signature of every declaration and of the batch.
    {"</InfDeclaracaoPrestacaoServico>", "</LoteRps>"}, true, nullptr};

class FiorilliTest : public TPacoteTest {};

TEST_F(FiorilliTest, SendsValidateAgainstTheOwnAndThePublishedSchema) { EnviosValidos(kFiorilli); }
TEST_F(FiorilliTest, ExampleAnswersValidateAgainstThePublishedSchema) { RespostasValidas(kFiorilli); }
TEST_F(FiorilliTest, EveryCaseGivesItsExpectedOutput) { Casos(kFiorilli); }
TEST_F(FiorilliTest, PackConvertsAlikeWithThePublishedSchema) { IgualComPublicado(kFiorilli); }
TEST_F(FiorilliTest, EveryCityOfTheProviderConvertsAlike) { TodasAsCidades(kFiorilli, 22); }

// What sets the layout apart: the batch version 2.01 (unless the TX2 gives
// one), an Id on every declaration (the layout requires their signatures),
// and a synchronous answer that holds one NFS-e, read from the root.
TEST_F(FiorilliTest, BatchVersionAndTheSingleNfseOfTheSynchronousAnswer) {
  TkvoVarnelX control;
  Configurar(control, "JIPARANA");
  const std::string tx2 = Ler(Exemplos(kFiorilli) / "lote_rps.tx2");
  const std::string xml = control.ConverterEnvioNFSe(tx2, "");
  EXPECT_NE(xml.find("<LoteRps versao=\"2.01\">"), std::string::npos) << xml.substr(0, 200);
  EXPECT_NE(xml.find("<QuantidadeRps>4</QuantidadeRps>"), std::string::npos);
  // Every declaration has an Id for the host's signature to refer to: the
  // given ones kept, the missing one made of the RPS's number and series.
  EXPECT_NE(xml.find("<InfDeclaracaoPrestacaoServico Id=\"rps501\">"), std::string::npos);
  EXPECT_NE(xml.find("<InfDeclaracaoPrestacaoServico Id=\"rps503UNICA\">"), std::string::npos);
  EXPECT_EQ(xml.find("Id=\"\""), std::string::npos);
  std::string proprio = tx2;
  proprio.insert(proprio.find("NumeroLote="), "VersaoLote=2.00\n");
  EXPECT_NE(control.ConverterEnvioNFSe(proprio, "").find("<LoteRps versao=\"2.00\">"), std::string::npos);

  auto sincrono = control.ConverterRetEnvioSincronoNFSeTipo(Ler(Exemplos(kFiorilli) / "ret_envio_sincrono_sucesso.xml"));
  ASSERT_EQ(sincrono->ListaDeNFes()->Count(), 1);
  EXPECT_EQ(sincrono->ListaDeNFes()->Item(0)->NumeroNFSe(), "1201");
  EXPECT_EQ(sincrono->ListaDeNFes()->Item(0)->Cnpj(), "45678912000134");
  auto erro = control.ConverterRetEnvioSincronoNFSeTipo(Ler(Exemplos(kFiorilli) / "ret_envio_sincrono_erro.xml"));
  EXPECT_EQ(erro->Status(), kvoStatusProcess::ERRO);
  EXPECT_NE(erro->Motivo().find("RPS 504/UNICA: E1 - Tomador não identificado"), std::string::npos) << erro->Motivo();
}

}  // namespace
}  // namespace pacote
}  // namespace kvo
