// Shared fixture of the schema builder tests: writes small schema and mapping
// files into a fresh temporary folder and summarises built trees as text lines
// so that one expectation states a whole dataset.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "xsd/kvoDataSet2.h"
#include "xsd/kvoNFSeXsdCustomDataset.h"
#include "xsd/kvoNFSeXsdUtils.h"
#include "xsd/kvoNFSeXsdUtilsSchema.h"

namespace kvo::test {

// A schema document around aBody: the xs prefix for XML Schema and whatever
// extra attributes the root needs (targetNamespace, xmlns:tns, ...).
inline std::string Schema(const std::string& aBody, const std::string& aRootAttributes = std::string()) {
  return "<?xml version=\"1.0\"?>\n<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"" +
         (aRootAttributes.empty() ? std::string() : " " + aRootAttributes) + ">\n" + aBody + "\n</xs:schema>\n";
}

// The whole built tree as text: every dataset with its properties and fields,
// then the three namespace record lists. Two builds agree when this agrees.
inline std::string TreeSummary(const TkvoCustomXsdDataset& aDs) {
  std::string r;
  for (int i = 0; i < aDs.DataSetList().Count(); ++i) {
    TKvoXSDClientDataSet* d = aDs.DataSetList().Items(i);
    r += "dataset " + d->Name() + "|" + d->XPath() + "|" + d->TypeName() + "|" + d->MasterName() + "|" +
         d->AssociationName() + "|" + d->IndexFieldNames() + "|" + d->MasterFields() + "\n";
    for (int f = 0; f < d->FieldCount(); ++f) {
      db::TField* field = d->Fields()[f];
      auto* x = dynamic_cast<IkvoXSDField*>(field);
      r += "  " + field->FieldName() + "|" + field->ClassName() + "|" + (x ? x->GetXsdType() : "?") + "|" +
           std::to_string(field->Size()) + "|" + (x ? x->GetXPathText() : "?") + "\n";
    }
  }
  r += aDs.GetUsedNamespaces().Text() + aDs.GetNsPrefixes().Text() + aDs.GetXpathsNamespaces().Text();
  return r;
}

// Opens the protected walk state and operations for the tests.
class TTestXsdDataset : public TkvoCustomXsdDataset {
 public:
  using TkvoCustomXsdDataset::ClearAll;
  using TkvoCustomXsdDataset::IsQualifiedElement;
};

class BuilderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vx_builder_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    FDir = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(FDir, ec);
  }

  // Writes aText to aName inside the test folder; answers the full path.
  std::string Write(const std::string& aName, const std::string& aText) {
    const std::filesystem::path p = std::filesystem::path(FDir) / aName;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << aText;
    return p.string();
  }

  // Writes the schema main.xsd and builds aElement from it.
  void Build(const std::string& aSchema, const std::string& aElement) {
    ds.SetXsdFile(Write("main.xsd", aSchema));
    ds.CreateXsdDataSet(aElement);
  }

  // The message of the error that building aElement of aSchema raises; empty when it builds.
  std::string BuildError(const std::string& aSchema, const std::string& aElement) {
    try {
      Build(aSchema, aElement);
    } catch (const std::exception& e) {
      return e.what();
    }
    return std::string();
  }

  // The names of the datasets of the tree, in list order.
  std::vector<std::string> DataSetNames() const {
    std::vector<std::string> r;
    for (int i = 0; i < ds.DataSetList().Count(); ++i) r.push_back(ds.DataSetList().Items(i)->Name());
    return r;
  }

  // One line per field of aName: "name|class|xsdType|size|xpaths".
  std::vector<std::string> Fields(const std::string& aName) const {
    std::vector<std::string> r;
    TKvoXSDClientDataSet* d = ds.GetDataSetByName(aName);
    if (!d) return {"<no dataset " + aName + ">"};
    for (int i = 0; i < d->FieldCount(); ++i) {
      db::TField* f = d->Fields()[i];
      auto* x = dynamic_cast<IkvoXSDField*>(f);
      r.push_back(f->FieldName() + "|" + f->ClassName() + "|" + (x ? x->GetXsdType() : "?") + "|" +
                  std::to_string(f->Size()) + "|" + (x ? x->GetXPathText() : "?"));
    }
    return r;
  }

  std::string FDir;
  TTestXsdDataset ds;
};

}  // namespace kvo::test
