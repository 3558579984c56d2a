// The GovDigital provider pack (ABRASF 2.01) end to end: the examples of
// examples/GovDigital through the control for every GovDigital city of the city
// table, the XML validated against the provider's published schema.
#include "pacote_teste.h"

namespace kvo {
namespace pacote {
namespace {

const TPacote kGovDigital = {
    "GovDigital", "GovDigital", "POCOSDECALDASMG", "nfse.xsd", kSchemas / "GOVDIGITAL" / "nfse.xsd",
    // The layout requires the signature of every declaration and of the batch.
    {"</InfDeclaracaoPrestacaoServico>", "</LoteRps>"}, true, nullptr};

class GovDigitalTest : public TPacoteTest {};

TEST_F(GovDigitalTest, SendsValidateAgainstTheOwnAndThePublishedSchema) { EnviosValidos(kGovDigital); }
TEST_F(GovDigitalTest, ExampleAnswersValidateAgainstThePublishedSchema) { RespostasValidas(kGovDigital); }
TEST_F(GovDigitalTest, EveryCaseGivesItsExpectedOutput) { Casos(kGovDigital); }
TEST_F(GovDigitalTest, PackConvertsAlikeWithThePublishedSchema) { IgualComPublicado(kGovDigital); }
TEST_F(GovDigitalTest, EveryCityOfTheProviderConvertsAlike) { TodasAsCidades(kGovDigital, 5); }

// What sets the layout apart: the batch version 2.01 (unless the TX2 gives
// one), and a synchronous answer that holds one NFS-e, read from the root.
TEST_F(GovDigitalTest, BatchVersionAndTheSingleNfseOfTheSynchronousAnswer) {
  TkvoVarnelX control;
  Configurar(control, "TEOFILOOTONIMG");
  const std::string tx2 = Ler(Exemplos(kGovDigital) / "lote_rps.tx2");
  const std::string xml = control.ConverterEnvioNFSe(tx2, "");
  EXPECT_NE(xml.find("<LoteRps versao=\"2.01\">"), std::string::npos) << xml.substr(0, 200);
  EXPECT_NE(xml.find("<QuantidadeRps>4</QuantidadeRps>"), std::string::npos);
  std::string proprio = tx2;
  proprio.insert(proprio.find("NumeroLote="), "VersaoLote=2.00\n");
  EXPECT_NE(control.ConverterEnvioNFSe(proprio, "").find("<LoteRps versao=\"2.00\">"), std::string::npos);

  auto sincrono = control.ConverterRetEnvioSincronoNFSeTipo(Ler(Exemplos(kGovDigital) / "ret_envio_sincrono_sucesso.xml"));
  ASSERT_EQ(sincrono->ListaDeNFes()->Count(), 1);
  EXPECT_EQ(sincrono->ListaDeNFes()->Item(0)->NumeroNFSe(), "1201");
  EXPECT_EQ(sincrono->ListaDeNFes()->Item(0)->Cnpj(), "45678912000134");
  auto erro = control.ConverterRetEnvioSincronoNFSeTipo(Ler(Exemplos(kGovDigital) / "ret_envio_sincrono_erro.xml"));
  EXPECT_EQ(erro->Status(), kvoStatusProcess::ERRO);
  EXPECT_NE(erro->Motivo().find("RPS 504/UNICA: E1 - Tomador não identificado"), std::string::npos) << erro->Motivo();
}

// The layout's longer verification code (up to 50 characters) is read whole
// (and is valid in the published schema).
TEST_F(GovDigitalTest, LongVerificationCodesAreRead) {
  std::string resposta = Ler(Exemplos(kGovDigital) / "ret_consulta_rps_sucesso.xml");
  const std::string longo = "PCMG-2024-0000001202-B3T8V1N6C-7F3A9C2D1E";
  resposta.replace(resposta.find("B3T8V1N6C"), 9, longo);
  if (fs::exists(kGovDigital.FSchemaPublicado)) {
    EXPECT_EQ(Validar(kGovDigital.FSchemaPublicado, resposta), "");
  }
  TkvoVarnelX control;
  Configurar(control, "DIVINOPOLISMG");
  EXPECT_EQ(control.ConverterRetConsultarNFSePorRpsTipo(resposta)->CodVerificacao(), longo);
}

}  // namespace
}  // namespace pacote
}  // namespace kvo
