// The whole road through the small provider pack of tests/script/pack: the
// driver picks the script pair and the mapping file, the converter runs the
// pack's scripts, and a TX2 batch comes out as the provider's XML and an
// answer as result text in the order of ListaCampos.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "driver/kvoVarnel.h"
#include "platform/rtl/Exception.h"
#include "script/kvoConverter.h"
#include "script/kvoConverterUtils.h"

namespace kvo {
namespace {

namespace fs = std::filesystem;

// Runs the provider pack through a TkvoVarnel driver and compares whole output strings, so a
// change in a pack script or in the driver shows up as a text difference. The fixture points a
// driver at the pack's schema and script folders and records its progress messages. The tests then
// send a batch out as XML, turn answers into delimited text, and check the error text for a broken
// answer. The last test runs the same batch from compiled scripts in a temporary copy, with the
// source run as its reference.
const std::string kPack = std::string(VARNELX_TEST_DIR) + "/pack/";

// The two RPS differ on purpose: R1 has a Discriminacao with an ampersand, which must come out as
// &amp;, while R2 has none, so its Rps element must lack that tag altogether.
const char* const kTx2 =
    "INCLUIR\r\n"
    "NumeroLote=12\r\n"
    "QuantidadeRps=2\r\n"
    "versao=2.01\r\n"
    "INCLUIRRPS\r\n"
    "IdRps=R1\r\n"
    "NumeroRps=1\r\n"
    "DataEmissao=2024-03-05\r\n"
    "Valor=1500.00\r\n"
    "Discriminacao=Consultoria & projeto\r\n"
    "SALVARRPS\r\n"
    "INCLUIRRPS\r\n"
    "IdRps=R2\r\n"
    "NumeroRps=2\r\n"
    "DataEmissao=2024-03-06\r\n"
    "Valor=80.10\r\n"
    "SALVARRPS\r\n"
    "SALVAR\r\n";

class PackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FDriver.SetCidade("CURITIBA");
    FDriver.SetDiretorioEsquemas(kPack + "esquemas/");
    FDriver.SetDiretorioScripts(kPack + "scripts/");
    // The callback captures the fixture, so messages gather in FProgress in call order across all
    // conversions of one test.
    FDriver.SetOnProgress([this](const std::string& m) { FProgress.push_back(m); });
  }
  TkvoVarnel FDriver;
  std::vector<std::string> FProgress;
};

TEST_F(PackTest, SendBatchBecomesTheProvidersXml) {
  const std::string xml = FDriver.ConverterEnvioNFSe(kTx2, "");
  EXPECT_EQ(xml,
            "<EnviarLote xmlns=\"http://example.org/pack\"><LoteRps versao=\"2.01\"><NumeroLote>12</NumeroLote>"
            "<QuantidadeRps>2</QuantidadeRps><ListaRps>"
            "<Rps Id=\"R1\"><Numero>1</Numero><DataEmissao>2024-03-05</DataEmissao><Valor>1500.00</Valor>"
            "<Discriminacao>Consultoria &amp; projeto</Discriminacao></Rps>"
            "<Rps Id=\"R2\"><Numero>2</Numero><DataEmissao>2024-03-06</DataEmissao><Valor>80.10</Valor></Rps>"
            "</ListaRps></LoteRps></EnviarLote>\r\n");
  EXPECT_EQ(FProgress, (std::vector<std::string>{"[CURITIBA - Envio] lendo o lote", "[CURITIBA - Envio] 2 RPS",
                                                 "[CURITIBA - Envio] xml gerado"}));
}

// An empty field list selects the default order of status, messages, protocol. A field without a
// value still keeps its place: "SUCESSO;;ABC123" has an empty message field, and the refused
// answer ends in ";" because it has no protocol. Several messages share one field, joined by " |
// ".
TEST_F(PackTest, AnswersBecomeResultTextInTheOrderOfTheFieldList) {
  const struct {
    const char* FName;
    const char* FXml;
    const char* FCampos;
    const char* FExpected;
  } cases[] = {
      {"accepted, default list",
       "<RetornoEnvio xmlns=\"http://example.org/pack\"><Protocolo>ABC123</Protocolo>"
       "<DataRecebimento>2024-03-05T10:00:00</DataRecebimento></RetornoEnvio>",
       "", "SUCESSO;;ABC123"},
      {"accepted, fields in another order",
       "<RetornoEnvio xmlns=\"http://example.org/pack\"><Protocolo>ABC123</Protocolo>"
       "<DataRecebimento>2024-03-05T10:00:00</DataRecebimento></RetornoEnvio>",
       "DataRecebimento,Status,NumeroProtocolo", "2024-03-05T10:00:00;SUCESSO;ABC123"},
      {"refused with two messages",
       "<RetornoEnvio xmlns=\"http://example.org/pack\"><ListaMensagem>"
       "<Mensagem><Codigo>E10</Codigo><Texto>RPS duplicado</Texto></Mensagem>"
       "<Mensagem><Codigo>E20</Codigo><Texto>Valor inválido</Texto></Mensagem>"
       "</ListaMensagem></RetornoEnvio>",
       "", "ERRO;E10 - RPS duplicado | E20 - Valor inválido;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.FName);
    EXPECT_EQ(FDriver.ConverterRetEnvioNFSe(c.FXml, c.FCampos), c.FExpected);
  }
}

TEST_F(PackTest, DelimitersOfTheHostReachTheScripts) {
  FDriver.SetDelimitadorDoCampo("|");
  FDriver.SetDelimitadorDaLinha("#");
  // No message is present, so the two field delimiters stand side by side, and the line delimiter
  // closes the row.
  EXPECT_EQ(FDriver.ConverterRetEnvioNFSe(
                "<RetornoEnvio xmlns=\"http://example.org/pack\"><Protocolo>P9</Protocolo></RetornoEnvio>", ""),
            "SUCESSO||P9#");
}

TEST_F(PackTest, MalformedAnswerFailsWithTheScriptsNameAndPosition) {
  try {
    FDriver.ConverterRetEnvioNFSe("<RetornoEnvio><Protocolo>", "");
    // Without this, a conversion that raised nothing would let the test pass.
    ADD_FAILURE() << "nothing raised";
  } catch (const rtl::Exception& e) {
    const std::string m = e.Message();
    // rfind with position 0 matches only at the start, so this is a prefix check.
    EXPECT_EQ(m.rfind("Erro durante a execução do script. Mensagem do parser:\r\n", 0), 0u) << m;
    // The line number belongs to the pack's LoadRetEnvio script, so moving its failing statement
    // breaks this check; the column is left open.
    EXPECT_NE(m.find("\r\nScript: LoadRetEnvio\r\nArquivo: \"LoadRetEnvio\"\r\nLinha: 4 Coluna: "), std::string::npos) << m;
  }
}

TEST_F(PackTest, CompiledFormsStandInForTheSources) {
  // Must run before the sources are replaced; it also fills FProgress, the reference for the
  // progress comparison at the end.
  const std::string expected = FDriver.ConverterEnvioNFSe(kTx2, "");
  // A copy of the pack whose send scripts exist only as compiled forms (the
  // include was resolved when they were compiled).
  const fs::path copy = fs::temp_directory_path() / ("kvo_pack_bin_" + std::to_string(::getpid()));
  // A folder left by an interrupted run would make the copy fail on files that already exist.
  fs::remove_all(copy);
  fs::copy(kPack, copy, fs::copy_options::recursive);
  const std::string scripts = (copy / "scripts" / "CURITIBA").string() + "/";
  for (const char* name : {"LoadEnvio", "OutputEnvio"}) {
    TkvoConverter c;
    c.SetPathScript(scripts);
    TkvoConverterUtils().CarregarScript(*c.GetPSScript(), scripts, name);
    std::string bytes;
    ASSERT_TRUE(c.GetPSScript()->GetCompiled(bytes));
    c.SaveToBinaryFile(bytes, scripts + name + ".bin");
    // With the source gone, only the .bin can supply this script.
    fs::remove(scripts + name + ".txt");
  }
  // Done after the loop, since compiling from source may still need the includes.
  fs::remove_all(copy / "scripts" / "CURITIBA" / "comum");
  TkvoVarnel driver;
  driver.SetCidade("CURITIBA");
  driver.SetDiretorioEsquemas((copy / "esquemas").string() + "/");
  driver.SetDiretorioScripts((copy / "scripts").string() + "/");
  std::vector<std::string> progress;
  driver.SetOnProgress([&](const std::string& m) { progress.push_back(m); });
  EXPECT_EQ(driver.ConverterEnvioNFSe(kTx2, ""), expected);
  EXPECT_EQ(progress, FProgress);
  fs::remove_all(copy);
}

}  // namespace
}  // namespace kvo
