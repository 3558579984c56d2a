// The Simpliss provider pack (ABRASF 1.0 based, namespace
// http://www.sistema.com.br/Nfse/arquivos/nfse_3.xsd) end to end: the examples
// of examples/Simpliss through the control for every Simpliss city of the city
// table, the XML validated against the provider's published schema.
//
// The published nfse_3.xsd imports xmldsig-core-schema20020212.xsd, which its
// folder lacks, so it does not compile as published (its Signature references
// resolve to nothing). The tests validate against a copy made in a temporary
// folder beside the W3C signature schema of the same name taken from the
// ABRASF folder; nfse_3.xsd itself is unchanged.
#include "pacote_teste.h"

namespace kvo {
namespace pacote {
namespace {

fs::path PublicadoComAssinatura(const fs::path& aTemp) {
  const fs::path pasta = aTemp / "SIMPLISS";
  fs::create_directories(pasta);
  fs::copy_file(kSchemas / "SIMPLISS" / "nfse_3.xsd", pasta / "nfse_3.xsd", fs::copy_options::overwrite_existing);
  fs::copy_file(kSchemas / "ABRASF" / "xmldsig-core-schema20020212.xsd", pasta / "xmldsig-core-schema20020212.xsd",
                fs::copy_options::overwrite_existing);
  return pasta / "nfse_3.xsd";
}

const TPacote kSimpliss = {
    "Simpliss", "Simpliss", "PIRACICABA", "nfse_3.xsd", kSchemas / "SIMPLISS" / "nfse_3.xsd",
    // The layout allows (does not require) the signature of every RPS and of
    // the batch.
    {"</InfRps>", "</LoteRps>"}, false, PublicadoComAssinatura};

class SimplissTest : public TPacoteTest {};

TEST_F(SimplissTest, TheSchemaAsPublishedDoesNotCompile) {
  if (!fs::exists(kSimpliss.FSchemaPublicado)) GTEST_SKIP() << "schemas publicados ausentes";
  EXPECT_NE(Validar(kSimpliss.FSchemaPublicado, "<x/>").find("schema não compila"), std::string::npos);
}
TEST_F(SimplissTest, SendValidatesAgainstTheOwnAndThePublishedSchema) { EnviosValidos(kSimpliss); }
TEST_F(SimplissTest, ExampleAnswersValidateAgainstThePublishedSchema) { RespostasValidas(kSimpliss); }
TEST_F(SimplissTest, EveryCaseGivesItsExpectedOutput) { Casos(kSimpliss); }
TEST_F(SimplissTest, PackConvertsAlikeWithThePublishedSchema) { IgualComPublicado(kSimpliss); }
TEST_F(SimplissTest, EveryCityOfTheProviderConvertsAlike) { TodasAsCidades(kSimpliss, 13); }

// What sets the layout apart in the send: the RPS's date and time, the items
// of the service (last in their RPS in the TX2), the batch's provider by CNPJ.
TEST_F(SimplissTest, SendWritesDateTimesAndTheItemsOfEveryService) {
  TkvoVarnelX control;
  Configurar(control, "PRESIDENTEPRUDENTE");
  const std::string xml = control.ConverterEnvioNFSe(Ler(Exemplos(kSimpliss) / "lote_rps.tx2"), "");
  EXPECT_NE(xml.find("<LoteRps id=\"lote2087\"><NumeroLote>2087</NumeroLote><Cnpj>45678912000134</Cnpj>"), std::string::npos)
      << xml.substr(0, 300);
  EXPECT_NE(xml.find("<DataEmissao>2024-03-11T00:00:00</DataEmissao>"), std::string::npos);
  EXPECT_NE(xml.find("<DataEmissao>2024-03-11T15:20:00</DataEmissao>"), std::string::npos);
  EXPECT_NE(xml.find("<ItensServico><Descricao>Horas de suporte técnico remoto</Descricao><Quantidade>18</Quantidade>"
                     "<ValorUnitario>90.00</ValorUnitario><IssTributavel>1</IssTributavel></ItensServico></Servico>"),
            std::string::npos);
  size_t itens = 0;
  for (size_t p = xml.find("<ItensServico>"); p != std::string::npos; p = xml.find("<ItensServico>", p + 1)) ++itens;
  EXPECT_EQ(itens, 5u);
  EXPECT_NE(xml.find("<InscricaoEstadual>ISENTO</InscricaoEstadual>"), std::string::npos);
}

// The batch query reads both answers of the layout: the situation (1 and 2 in
// processing, 4 processed) and the batch with its NFS-e or messages, where the
// code of a batch not processed yet means "still processing".
TEST_F(SimplissTest, BatchSituationAndBatchQuery) {
  TkvoVarnelX control;
  Configurar(control, "CARAPICUIBASP");
  const std::string situacao = Ler(Exemplos(kSimpliss) / "ret_consulta_situacao_processando.xml");
  EXPECT_EQ(control.ConverterRetConsultarLoteNFSe(situacao, "Status,Motivo"),
            "EMPROCESSAMENTO;Lote ainda não processado pela prefeitura");
  std::string processado = situacao;
  processado.replace(processado.find("<Situacao>2"), 11, "<Situacao>4");
  EXPECT_EQ(control.ConverterRetConsultarLoteNFSe(processado, "Status,Motivo"),
            "SUCESSO;Lote processado: consulte o lote para ler as NFS-e");
  processado.replace(processado.find("<Situacao>4"), 11, "<Situacao>3");
  EXPECT_EQ(control.ConverterRetConsultarLoteNFSe(processado, "Status"), "ERRO");
  auto lote = control.ConverterRetConsultarLoteNFSeTipo(Ler(Exemplos(kSimpliss) / "ret_consulta_lote_processando.xml"));
  EXPECT_EQ(lote->Status(), kvoStatusProcess::EMPROCESSAMENTO);
  auto erro = control.ConverterRetConsultarLoteNFSeTipo(Ler(Exemplos(kSimpliss) / "ret_consulta_lote_erro.xml"));
  EXPECT_EQ(erro->Status(), kvoStatusProcess::ERRO);
}

}  // namespace
}  // namespace pacote
}  // namespace kvo
