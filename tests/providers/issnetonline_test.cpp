// The ISSNETONLINE provider pack (the provider's ABRASF 2.04 layout,
// nfse_v2-04.xsd) end to end: the examples of examples/ISSNETONLINE through the
// control for every ISSNETONLINE city of the city table, the XML validated
// against the provider's published schema. (The provider's older per-message
// schemas, servico_*.xsd with tipos_simples.xsd, are another layout, which
// this pack does not write; they do not compile under libxml2 anyway, see
// docs/packs/ISSNETONLINE.md. nfse_v2-04.xsd compiles as published.)
#include "pacote_teste.h"

namespace kvo {
namespace pacote {
namespace {

const TPacote kIssnet = {
    "ISSNETONLINE", "ISSNETONLINE", "CUIABA", "nfse_v2_04.xsd", kSchemas / "ISSNET" / "nfse_v2-04.xsd",
    // The layout allows (does not require) the signature of every declaration
    // and of the batch.
    {"</InfDeclaracaoPrestacaoServico>", "</LoteRps>"}, false, nullptr};

class IssnetOnlineTest : public TPacoteTest {};

TEST_F(IssnetOnlineTest, SendsValidateAgainstTheOwnAndThePublishedSchema) { EnviosValidos(kIssnet); }
TEST_F(IssnetOnlineTest, ExampleAnswersValidateAgainstThePublishedSchema) { RespostasValidas(kIssnet); }
TEST_F(IssnetOnlineTest, EveryCaseGivesItsExpectedOutput) { Casos(kIssnet); }
TEST_F(IssnetOnlineTest, PackConvertsAlikeWithThePublishedSchema) { IgualComPublicado(kIssnet); }
TEST_F(IssnetOnlineTest, EveryCityOfTheProviderConvertsAlike) { TodasAsCidades(kIssnet, 15); }

// What sets the layout apart in the send: version 2.04, the batch's provider
// in Prestador, the taker in TomadorServico, and an Id for every declaration
// (the layout refuses an empty one; a given Id is kept).
TEST_F(IssnetOnlineTest, SendNamesProviderAndTakerAsTheLayoutDoes) {
  TkvoVarnelX control;
  Configurar(control, "CASCAVEL");
  const std::string xml = control.ConverterEnvioNFSe(Ler(Exemplos(kIssnet) / "lote_rps.tx2"), "");
  EXPECT_NE(xml.find("<LoteRps versao=\"2.04\"><NumeroLote>2087</NumeroLote><Prestador><CpfCnpj><Cnpj>45678912000134</Cnpj>"
                     "</CpfCnpj><InscricaoMunicipal>40312</InscricaoMunicipal></Prestador><QuantidadeRps>4"),
            std::string::npos)
      << xml.substr(0, 300);
  EXPECT_EQ(xml.find("<Tomador>"), std::string::npos);
  EXPECT_NE(xml.find("<TomadorServico><IdentificacaoTomador><CpfCnpj><Cpf>52998224725</Cpf>"), std::string::npos);
  EXPECT_NE(xml.find("<InfDeclaracaoPrestacaoServico Id=\"rps501\">"), std::string::npos);
  EXPECT_NE(xml.find("<InfDeclaracaoPrestacaoServico Id=\"rps503UNICA\">"), std::string::npos);
  EXPECT_EQ(xml.find("Id=\"\""), std::string::npos);
}

// In the answers: the NFS-e's provider is the declaration's (the provider block
// of the NFS-e has no identification), a batch in processing is answered with
// its situation alone, and the description of the municipal tax code (an
// element with an accented name) does not disturb the reading.
TEST_F(IssnetOnlineTest, AnswersOfTheLayout) {
  TkvoVarnelX control;
  Configurar(control, "NOVOHAMBURGO");
  auto lote = control.ConverterRetConsultarLoteNFSeTipo(Ler(Exemplos(kIssnet) / "ret_consulta_lote_sucesso.xml"));
  ASSERT_EQ(lote->ListaDeNFes()->Count(), 3);
  EXPECT_EQ(lote->ListaDeNFes()->Item(0)->Cnpj(), "45678912000134");
  EXPECT_NE(lote->ListaDeNFes()->Item(0)->Xml().find("<DescricaoCodigoTributacaoMunicípio>"), std::string::npos);
  auto processando = control.ConverterRetConsultarLoteNFSeTipo(Ler(Exemplos(kIssnet) / "ret_consulta_lote_processando.xml"));
  EXPECT_EQ(processando->Status(), kvoStatusProcess::EMPROCESSAMENTO);
  EXPECT_EQ(processando->Motivo(), "Lote ainda não processado pela prefeitura");
}

}  // namespace
}  // namespace pacote
}  // namespace kvo
