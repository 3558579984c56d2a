// Schema builder over the providers' real schemas: every top-level element of
// every schema file either builds a sound tree or fails with one of the
// builder's own messages. Skipped when the shared schemas are absent.
#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>

#include "builder_fixture.h"
#include "platform/rtl/Files.h"
#include "support/kvoNFSeException.h"

namespace kvo::test {
namespace {

namespace fs = std::filesystem;

fs::path SchemaRoot() { return fs::path(VARNELX_SHARED_DIR) / "schemas"; }

// The top-level element names of a schema file.
std::vector<std::string> TopLevelElements(const fs::path& aFile) {
  xml::TXmlDocument doc;
  if (!doc.LoadXml(rtl::ReadTextFile(aFile.string()))) return {};
  doc.SetSelectionNamespaces("xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"");
  std::vector<std::string> r;
  for (const xml::TXmlNode& n : doc.SelectNodes("/xsd:schema/xsd:element/@name")) r.push_back(n.Text());
  return r;
}

TEST(BuilderRealData, EveryTopLevelElementBuildsOrFailsWithABuilderMessage) {
  if (!fs::is_directory(SchemaRoot())) GTEST_SKIP() << "no shared schemas at " << SchemaRoot();
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(SchemaRoot()))
    if (e.is_regular_file() && e.path().extension() == ".xsd") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());

  int total = 0, built = 0;
  std::map<std::string, int> failures;  // message with the reference name cut off, count
  std::vector<std::string> failed;      // "file element: message", for pack authors
  for (const fs::path& file : files) {
    for (const std::string& element : TopLevelElements(file)) {
      ++total;
      const std::string label = fs::relative(file, SchemaRoot()).string() + " " + element;
      TkvoCustomXsdDataset ds;
      try {
        ds.SetXsdFile(file.string());
        ds.CreateXsdDataSet(element);
      } catch (const std::exception& e) {
        const std::string message = e.what();
        EXPECT_TRUE(IsBuilderMessage(message)) << label << ": " << message;
        EXPECT_EQ(ds.DataSetList().Count(), 0) << label;
        failures[message.substr(0, message.find('"'))]++;
        failed.push_back(label + ": " + message);
        continue;
      }
      ++built;
      EXPECT_EQ(CheckTree(ds, element), "") << label;
    }
  }
  std::cout << "[ sweep    ] " << built << " of " << total << " top-level elements of " << files.size()
            << " schema files built\n";
  for (const auto& [message, count] : failures) std::cout << "[ sweep    ] " << count << " x " << message << "\n";
  for (const std::string& line : failed) std::cout << "[ sweep    ]   " << line << "\n";
  EXPECT_GT(built, total / 2) << "most provider elements build";
  // A namespace the main schema does not declare is taken from the schema that
  // defines the element, so no element fails for a missing declaration.
  EXPECT_EQ(failures.count("Não foi encontrado prefixo para o namespace "), 0u);
}

// The elements that used to fail because the signature's namespace is declared
// only by an imported or included file: they build, with the signature's
// elements recorded in its namespace under the name of the signature schema.
TEST(BuilderRealData, ElementsWithAnUndeclaredSignatureNamespaceBuild) {
  if (!fs::is_directory(SchemaRoot())) GTEST_SKIP() << "no shared schemas at " << SchemaRoot();
  const std::string kDsig = "http://www.w3.org/2000/09/xmldsig#";
  const std::pair<const char*, const char*> kElements[] = {
      {"GINFES/servico_cancelar_nfse_resposta_v03.xsd", "CancelarNfseResposta"},
      {"GINFES/servico_consultar_lote_rps_resposta_v03.xsd", "ConsultarLoteRpsResposta"},
      {"GINFES/servico_consultar_nfse_resposta_v03.xsd", "ConsultarNfseResposta"},
      {"GINFES/servico_consultar_nfse_rps_resposta_v03.xsd", "ConsultarNfseRpsResposta"},
      {"ISSNET/servico_cancelar_nfse_resposta.xsd", "CancelarNfseResposta"},
      {"ISSNET/servico_consultar_lote_rps_resposta.xsd", "ConsultarLoteRpsResposta"},
      {"ISSNET/servico_consultar_nfse_resposta.xsd", "ConsultarNfseResposta"},
      {"ISSNET/servico_consultar_nfse_rps_resposta.xsd", "ConsultarNfseRpsResposta"},
      {"NACIONAL/DPS_v1.00.xsd", "DPS"},
      {"WEBISS/servico_cancelar_nfse_resposta.xsd", "CancelarNfseResposta"},
      {"WEBISS/servico_consultar_lote_rps_resposta.xsd", "ConsultarLoteRpsResposta"},
      {"WEBISS/servico_consultar_nfse_resposta.xsd", "ConsultarNfseResposta"},
      {"WEBISS/servico_consultar_nfse_rps_resposta.xsd", "ConsultarNfseRpsResposta"},
      {"WEBISS/servico_gerar_nfse_resposta.xsd", "GerarNfseResposta"},
  };
  for (const auto& [file, element] : kElements) {
    const std::string label = std::string(file) + " " + element;
    TkvoCustomXsdDataset ds;
    ds.SetXsdFile((SchemaRoot() / file).string());
    try {
      ds.CreateXsdDataSet(element);
    } catch (const std::exception& e) {
      ADD_FAILURE() << label << ": " << e.what();
      continue;
    }
    EXPECT_EQ(CheckTree(ds, element), "") << label;
    // The declaration borrowed from the signature schema, which names it ds.
    EXPECT_EQ(ds.GetUsedNamespaces().Values("xmlns:ds"), "\"" + kDsig + "\"") << label;
    int signatureRecords = 0;
    const rtl::TStringList& records = ds.GetXpathsNamespaces();
    for (int i = 0; i < records.Count(); ++i)
      // Below the element: a repeating reference records the element itself in
      // the referencing schema's namespace (the walk's rule for references).
      if (records.Names(i).find("/Signature/") != std::string::npos) {
        ++signatureRecords;
        EXPECT_EQ(records.ValueFromIndex(i), kDsig) << label << " " << records.Names(i);
      }
    EXPECT_GT(signatureRecords, 0) << label;
  }
  // The national DPS ends with the signature of its infDPS group.
  TkvoCustomXsdDataset dps;
  dps.SetXsdFile((SchemaRoot() / "NACIONAL" / "DPS_v1.00.xsd").string());
  dps.CreateXsdDataSet("DPS");
  EXPECT_EQ(dps.ObterPrefixoDoNode("DPS/Signature/SignedInfo", true), "ds:");
  EXPECT_EQ(dps.ObterPrefixoDoNode("DPS/infDPS", true), "");
}

TEST(BuilderRealData, TheSchemaIndexBuildsTheSameTreesAsTheSelections) {
  if (!fs::is_directory(SchemaRoot())) GTEST_SKIP() << "no shared schemas at " << SchemaRoot();
  int compared = 0;
  for (const auto& e : fs::recursive_directory_iterator(SchemaRoot())) {
    if (!e.is_regular_file() || e.path().extension() != ".xsd") continue;
    for (const std::string& element : TopLevelElements(e.path())) {
      std::string summary[2];
      for (int useIndex = 0; useIndex < 2; ++useIndex) {
        TkvoCustomXsdDataset ds;
        ds.SetUseSchemaIndex(useIndex == 1);
        ds.SetUseFieldLength(true);
        ds.SetXsdFile(e.path().string());
        try {
          ds.CreateXsdDataSet(element);
          summary[useIndex] = TreeSummary(ds);
        } catch (const std::exception& ex) {
          summary[useIndex] = std::string("error: ") + ex.what();
        }
      }
      EXPECT_EQ(summary[1], summary[0]) << e.path() << " " << element;
      ++compared;
    }
  }
  EXPECT_GT(compared, 0);
}

TEST(BuilderRealData, AbrasfSendBatchHasTheReceiptsAsADetailOfTheBatch) {
  const fs::path file = SchemaRoot() / "ABRASF" / "nfse_v2_04.xsd";
  if (!fs::exists(file)) GTEST_SKIP() << "no shared schemas at " << SchemaRoot();
  TkvoCustomXsdDataset ds;
  ds.SetXsdFile(file.string());
  ds.CreateXsdDataSet("EnviarLoteRpsEnvio");
  TKvoXSDClientDataSet* rps = ds.GetDataSetByXPath("EnviarLoteRpsEnvio/LoteRps/ListaRps/Rps");
  ASSERT_NE(rps, nullptr);
  EXPECT_EQ(rps->Name(), "Rps");
  EXPECT_EQ(rps->TypeName(), "tcDeclaracaoPrestacaoServico");
  EXPECT_EQ(rps->MasterName(), "EnviarLoteRpsEnvio");
  EXPECT_NE(ds.DsPrincipal()->FindField("NumeroLote"), nullptr);
  // The signature schema is imported next to the main file.
  EXPECT_EQ(ds.GetXmlSchemas().Count(), 2);
}

}  // namespace
}  // namespace kvo::test
