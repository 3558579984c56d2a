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
