#include "xsd/kvoNFSeXsdUtilsMapping.h"

#include "platform/db/DB.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Utf8.h"
#include "support/kvoNFSeException.h"
#include "xsd/kvoDataSet2.h"

namespace kvo {

namespace {

constexpr const char* kSectionField = "Section";
constexpr const char* kNameField = "Name";
constexpr const char* kValueField = "Value";
constexpr int kSectionWidth = 100;
constexpr int kNameWidth = 512;
constexpr int kValueWidth = 512;

std::string Cut(const std::string& aText, int aWidth) {
  return std::string(rtl::Utf8Left(aText, static_cast<std::size_t>(aWidth)));
}

std::string IndexKey(const std::string& aSection, const std::string& aText) {
  std::string key = aSection;
  key += '\0';
  key += aText;
  return key;
}

}  // namespace

TkvoMappingFile::TkvoMappingFile() = default;

TkvoMappingFile::~TkvoMappingFile() = default;

TkvoDataSet& TkvoMappingFile::Table() const {
  if (!FDataset) {
    auto table = std::make_unique<TkvoDataSet>();
    table->FieldDefs().Add(kSectionField, db::ftString, kSectionWidth);
    table->FieldDefs().Add(kNameField, db::ftString, kNameWidth);
    table->FieldDefs().Add(kValueField, db::ftString, kValueWidth);
    table->CreateDataSet();
    FDataset = std::move(table);
  }
  return *FDataset;
}

void TkvoMappingFile::Append(const std::string& aSection, const std::string& aName, const std::string& aValue) {
  const std::string section = Cut(aSection, kSectionWidth);
  const std::string name = Cut(aName, kNameWidth);
  const std::string value = Cut(aValue, kValueWidth);
  TkvoDataSet& table = Table();
  table.Append();
  // The table's own three fields, in the order they were defined.
  table.Fields()[0]->SetAsString(section);
  table.Fields()[1]->SetAsString(name);
  table.Fields()[2]->SetAsString(value);
  table.Post();
  // The first entry wins, as a scan of the table in file order would find it.
  FKeyByValue.emplace(IndexKey(section, value), name);
  if (section == kMappingMandatorySection) FMandatory.emplace(name, value);
  for (const std::string* t : {&section, &name, &value}) {
    FFingerprint += std::to_string(t->size());
    FFingerprint += ':';
    FFingerprint += *t;
  }
}

void TkvoMappingFile::LoadMapping(const std::string& aFileName) {
  FFileName.clear();
  FIni.reset();
  try {
    auto profile = std::make_shared<const rtl::TIniFile>(aFileName);
    const rtl::TIniFile& ini = *profile;
    Table().EmptyDataSet();
    FKeyByValue.clear();
    FMandatory.clear();
    FFingerprint.clear();
    rtl::TStringList sections;
    ini.ReadSections(sections);
    rtl::TStringList lines;
    for (int s = 0; s < sections.Count(); ++s) {
      const std::string& section = sections.Strings(s);
      ini.ReadSectionValues(section, lines);
      for (int i = 0; i < lines.Count(); ++i) {
        const std::string& line = lines.Strings(i);
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos)
          Append(section, line, std::string());
        else
          Append(section, line.substr(0, eq), line.substr(eq + 1));
      }
    }
    FFileName = aFileName;
    FIni = std::move(profile);
  } catch (...) {
    // The cause is dropped on purpose: callers show this one message.
    throw EkvoXSDException("Erro ao carregar arquivo de Mapping.");
  }
}

std::string TkvoMappingFile::FindFieldNameByXpath(const std::string& aDatasetName, const std::string& aXpath) const {
  auto it = FKeyByValue.find(IndexKey(aDatasetName, aXpath));
  return it == FKeyByValue.end() ? std::string() : it->second;
}

bool TkvoMappingFile::IsEmpty() const { return !FDataset || FDataset->IsEmpty(); }

void TkvoMappingFile::ReadSectionValues(const std::string& aSection, rtl::TStrings& aStrings) const {
  aStrings.Clear();
  if (!FDataset) return;
  db::TField* section = FDataset->FieldByName(kSectionField);
  db::TField* name = FDataset->FieldByName(kNameField);
  db::TField* value = FDataset->FieldByName(kValueField);
  for (FDataset->First(); !FDataset->Eof(); FDataset->Next())
    if (section->AsString() == aSection) aStrings.Add(name->AsString() + "=" + value->AsString());
}

bool TkvoMappingFile::IsMandatoryTag(const std::string& aXpath) const {
  auto it = FMandatory.find(aXpath);
  return it != FMandatory.end() && rtl::SameText(it->second, "true");
}

}  // namespace kvo
