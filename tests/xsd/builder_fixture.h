// Shared fixture of the schema builder tests: writes small schema and mapping
// files into a fresh temporary folder and summarises built trees as text lines
// so that one expectation states a whole dataset.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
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

// The beginning of every message a build may fail with: the failure table's
// messages and the platform errors it names (schema text that does not load,
// a name that is not an identifier).
inline bool IsBuilderMessage(const std::string& aMessage) {
  static const char* const kPrefixes[] = {
      "Arquivo XSD não configurado.",       "Arquivo de Schema XML não encontrado",
      "Arquivo não encontrado: \"",         "Nó de início \"",
      "Nome do elemento \"",                "Referência \"",
      "Não foi encontrado namespace com o prefixo \"", "Não foi encontrado prefixo para o namespace \"",
      "Definição recursiva no Schema XML: o tipo \"",  "could not load xml"};
  // A schema name that cannot be a dataset or field name.
  static const std::string kInvalidName = "\" não é um nome de componente válido";
  if (aMessage.size() > kInvalidName.size() + 1 && aMessage[0] == '"' &&
      aMessage.compare(aMessage.size() - kInvalidName.size(), kInvalidName.size(), kInvalidName) == 0)
    return true;
  return std::any_of(std::begin(kPrefixes), std::end(kPrefixes),
                     [&](const char* p) { return aMessage.rfind(p, 0) == 0; });
}

// Checks the invariants every built tree keeps; answers the first broken one.
inline std::string CheckTree(const TkvoCustomXsdDataset& aDs, const std::string& aElement) {
  if (!aDs.DataSetsGerados()) return "DataSetsGerados false";
  if (aDs.DataSetList().Count() == 0 || aDs.DsPrincipal() != aDs.DataSetList().Items(0)) return "no root at index 0";
  if (aDs.DsPrincipal()->Name() != aElement) return "root named " + aDs.DsPrincipal()->Name();
  for (int i = 0; i < aDs.DataSetList().Count(); ++i) {
    TKvoXSDClientDataSet* d = aDs.DataSetList().Items(i);
    if (!d->Active()) return d->Name() + " not open";
    if (!d->FindField("Handle")) return d->Name() + " without Handle";
    if (i > 0 && !d->Associativo() && !d->MasterName().empty() && !aDs.GetDataSetByName(d->MasterName()))
      return d->Name() + " names a missing master";
    for (int f = 0; f < d->FieldCount(); ++f) {
      auto* x = dynamic_cast<IkvoXSDField*>(d->Fields()[f]);
      if (!x) return d->Name() + "." + d->Fields()[f]->FieldName() + " is not an XSD field";
      const std::string xp = x->GetXPathText();
      if (!xp.empty() && xp != aElement && xp.rfind(aElement + "/", 0) != 0)
        return d->Name() + "." + d->Fields()[f]->FieldName() + " has XPath " + xp;
    }
  }
  return std::string();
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
