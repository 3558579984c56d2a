// The engines over the providers' real schemas: for the send and answer
// elements of every provider folder, the tree's own mapping skeleton drives a
// TX2 batch that fills every value field of two records per dataset; the
// XML written through the node index equals the XML written through plain
// selections, and reading that XML into a fresh tree gives the same records
// with the same element values.
// Skipped when the shared schemas are absent.
#include <gmock/gmock.h>

#include <filesystem>
#include <iostream>
#include <set>

#include "engines_fixture.h"
#include "platform/rtl/Files.h"

namespace kvo::test {
namespace {

namespace fs = std::filesystem;

fs::path SchemaRoot() { return fs::path(VARNELX_SHARED_DIR) / "schemas"; }

std::vector<std::string> TopLevelElements(const fs::path& aFile) {
  xml::TXmlDocument doc;
  if (!doc.LoadXml(rtl::ReadTextFile(aFile.string()))) return {};
  doc.SetSelectionNamespaces("xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"");
  std::vector<std::string> r;
  for (const xml::TXmlNode& n : doc.SelectNodes("/xsd:schema/xsd:element/@name")) r.push_back(n.Text());
  return r;
}

// A value the field accepts, different per record.
std::string ValueFor(db::TField* aField, int aRecord) {
  const std::string n = std::to_string(aRecord);
  if (dynamic_cast<TKvoXSDIntegerField*>(aField)) return n;
  if (dynamic_cast<TKvoXSDCurrencyField*>(aField)) return n + ",5";
  if (dynamic_cast<TKvoXSDDateTimeField*>(aField)) return "1" + n + "/12/2026";
  return "v" + n + " <&>";
}

// The child of aDataSet that a link field stands for, when Tx2Records fills it.
TKvoXSDClientDataSet* FilledChild(TkvoCustomXsdDataset& aTree, TKvoXSDClientDataSet* aDataSet, db::TField* aField) {
  if (!dynamic_cast<TKvoFieldLink*>(aField)) return nullptr;
  auto* x = dynamic_cast<IkvoXSDField*>(aField);
  TKvoXSDClientDataSet* child = aTree.GetDataSetByXPath(x->GetXPath().Strings(x->GetXPath().Count() - 1));
  // TX2 commands name datasets: of two datasets with one name only the first can be filled.
  return child && child->MasterName() == aDataSet->Name() && child->AssociationName().empty() &&
                 aTree.GetDataSetByName(child->Name()) == child
             ? child
             : nullptr;
}

// Every record of every dataset with its element fields (attribute fields
// left out: the reader takes the text of an element without element
// children, never its attributes, so those do not come back by design).
std::vector<std::string> ElementRecords(TkvoCustomXsdDataset& aTree) {
  std::vector<std::string> r;
  for (int i = 0; i < aTree.DataSetList().Count(); ++i) {
    TKvoXSDClientDataSet* d = aTree.DataSetList().Items(i);
    db::TDataSource* master = d->MasterSource();
    d->SetMasterSource(nullptr);
    for (d->First(); !d->Eof(); d->Next()) {
      std::string line = d->Name();
      for (db::TField* f : d->Fields()) {
        auto* x = dynamic_cast<IkvoXSDField*>(f);
        if (dynamic_cast<TKvoFieldLink*>(f) || f->IsNull()) continue;
        if (x && x->GetXPath().Count() > 0 && x->GetXPath().Strings(0).find("/@") != std::string::npos) continue;
        line += " " + f->FieldName() + "=" + f->AsString();
      }
      r.push_back(line);
    }
    d->SetMasterSource(master);
  }
  return r;
}

// TX2 lines for two records of aDataSet and, inside each, of its details.
void Tx2Records(TkvoCustomXsdDataset& aTree, TKvoXSDClientDataSet* aDataSet, bool aRoot, int& aCounter,
             std::string& aTx2) {
  const std::string upper = aRoot ? std::string() : rtl::UpperCase(aDataSet->Name());
  for (int r = 0; r < (aRoot ? 1 : 2); ++r) {
    aTx2 += "INCLUIR" + upper + "\n";
    const int record = ++aCounter;
    std::set<std::string> xpaths;
    for (db::TField* f : aDataSet->Fields()) {
      if (dynamic_cast<TKvoHandleField*>(f) || dynamic_cast<TKvoFieldLink*>(f)) continue;
      if (f->OnValidate) continue;  // mandatory empty tags take no value
      // Of two fields of one XPath (the same element in two alternatives of a
      // choice) only one comes back from the XML: fill the first.
      if (!xpaths.insert(dynamic_cast<IkvoXSDField*>(f)->GetXPathText()).second) continue;
      aTx2 += f->FieldName() + "=" + ValueFor(f, record) + "\n";
    }
    for (db::TField* f : aDataSet->Fields())
      if (TKvoXSDClientDataSet* child = FilledChild(aTree, aDataSet, f)) Tx2Records(aTree, child, false, aCounter, aTx2);
    aTx2 += "SALVAR" + upper + "\n";
  }
}

TEST_F(EnginesTest, RealSchemasWriteTheSameXmlBothWaysAndReadItBack) {
  if (!fs::is_directory(SchemaRoot())) GTEST_SKIP() << "no shared schemas";
  int trees = 0, written = 0;
  for (const auto& provider : fs::directory_iterator(SchemaRoot())) {
    if (!provider.is_directory()) continue;
    for (const auto& file : fs::directory_iterator(provider.path())) {
      if (file.path().extension() != ".xsd") continue;
      for (const std::string& element : TopLevelElements(file.path())) {
        if (element.find("Envio") == std::string::npos && element.find("Resposta") == std::string::npos) continue;
        const std::string rel = fs::relative(file.path(), FDir).string();
        const std::string mapping = Write("M.txt", "[XML]\r\nXsdFile=" + rel + "\r\nXSDElementName=" + element + "\r\n");
        std::unique_ptr<TkvoXSDDataset> t;
        try {
          t = std::make_unique<TkvoXSDDataset>(nullptr, mapping, "XML", true);
        } catch (const std::exception&) {
          continue;  // trees the builder refuses are its own tests' business
        }
        ++trees;
        rtl::TStringList skeleton;
        t->GenerateMapping(skeleton);
        std::string text = rtl::StringReplace(skeleton.Text(), "XSDFile=" + file.path().filename().string(),
                                              "XsdFile=" + rel);
        const std::string generated = Write("G.txt", text);
        std::unique_ptr<TkvoXSDDataset> built;
        try {
          built = std::make_unique<TkvoXSDDataset>(nullptr, generated, "XML", true);
        } catch (const std::exception& e) {
          // The skeleton names every field of the tree, so it must rebuild it.
          ADD_FAILURE() << file.path().string() << " " << element << ": " << e.what();
          continue;
        }
        TkvoXSDDataset& filled = *built;
        int counter = 0;
        std::string tx2;
        Tx2Records(filled, filled.DsPrincipal(), true, counter, tx2);
        const std::string context = file.path().string() + " " + element;
        std::string xml;
        try {
          filled.LoadFromTx2Content(tx2);
          TkvoConvertFactory* w = filled.GetConverter();
          w->SetUseNodeIndex(false);
          xml = w->GeraXMLEnvio();
          w->SetUseNodeIndex(true);
          ASSERT_EQ(w->GeraXMLEnvio(), xml) << context;
        } catch (const EkvoXSDException& e) {
          // Fields with several XPaths need a script's choice.
          ASSERT_THAT(e.Message(), ::testing::HasSubstr("possui mais de um XPath")) << context;
          continue;
        }
        ++written;
        TkvoXSDDataset read(nullptr, generated, "XML", true);
        read.LoadFromXMLContent(xml);
        const auto a = ElementRecords(read), b = ElementRecords(filled);
        EXPECT_EQ(a.size(), b.size()) << context;
        for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) EXPECT_EQ(a[i], b[i]) << context;
      }
    }
  }
  std::cout << trees << " trees, " << written << " written and read back\n";
  EXPECT_GT(written, 0);
}

}  // namespace
}  // namespace kvo::test
