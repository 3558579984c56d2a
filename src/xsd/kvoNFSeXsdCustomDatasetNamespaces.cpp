// kvoNFSeXsdCustomDataset, namespace bookkeeping: which namespace each element
// of the tree belongs to, which prefix stands for it, and which declarations
// the tree needs. The XML writer reads these records back.
#include "platform/rtl/SysUtils.h"
#include "support/kvoNFSeException.h"
#include "xsd/kvoNFSeXmlUtils.h"
#include "xsd/kvoNFSeXsdCustomDataset.h"
#include "xsd/kvoNFSeXsdCustomDatasetNames.h"
#include "xsd/kvoNFSeXsdUtils.h"
#include "xsd/kvoNFSeXsdTreeCache.h"
#include "xsd/kvoNFSeXsdUtilsSchema.h"

namespace kvo {

namespace {
// Prefix that stands for the default namespace in selections and records.
constexpr const char* kDefaultNsPrefix = "default";

// aName folded as the record lists compare names (AnsiCompareText), with a
// shortcut for plain ASCII names.
std::string FoldName(const std::string& aName) {
  std::string r = aName;
  for (char& c : r) {
    if (static_cast<unsigned char>(c) >= 0x80) return rtl::AnsiLowerCase(aName);
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return r;
}
}  // namespace

std::string TkvoRecordList::IndexedValue(const std::string& aName) const {
  const char separator = NameValueSeparator();
  if (FIndexedVersion != FVersion || FIndexedSeparator != separator || FIndexedCase != CaseSensitive()) {
    FIndex.clear();
    for (int i = 0; i < Count(); ++i) {
      const std::string& line = Strings(i);
      const size_t sep = line.find(separator);
      if (sep == std::string::npos) continue;
      const std::string name = line.substr(0, sep);
      FIndex.emplace(CaseSensitive() ? name : FoldName(name), i);
    }
    FIndexedVersion = FVersion;
    FIndexedSeparator = separator;
    FIndexedCase = CaseSensitive();
  }
  const auto it = FIndex.find(CaseSensitive() ? aName : FoldName(aName));
  if (it == FIndex.end()) return std::string();
  const std::string& line = Strings(it->second);
  return line.substr(line.find(separator) + 1);
}

std::string TkvoCustomXsdDataset::DeclarationOfNamespace(const std::string& aNamespace) const {
  // A tree replayed from the cache answers from the table the build left,
  // without loading the schemas.
  if (FPendingSchemas) {
    for (const auto& [declaration, ns] : FPendingSchemas->MainNamespaces)
      if (ns == aNamespace) return declaration;
    throw EkvoXSDException::CreateFmt("Não foi encontrado prefixo para o namespace \"%s\"", aNamespace);
  }
  // Without a loaded schema no namespace has a declaration.
  const TkvoXmlSchema* main = MainSchema();
  if (!main) throw EkvoXSDException::CreateFmt("Não foi encontrado prefixo para o namespace \"%s\"", aNamespace);
  return main->PrefixOfNamespace(aNamespace);
}

std::string TkvoCustomXsdDataset::DeclarationForRecord(const std::string& aNamespace) {
  TkvoXmlSchema* main = MainSchema();
  if (!main) return std::string();
  std::string declaration = main->FindPrefixOfNamespace(aNamespace);
  if (!declaration.empty() || aNamespace.empty()) return declaration;

  // An element of an imported namespace (the XML signature's, typically) that
  // the main schema's root does not declare: the schema file that defines the
  // element knows a name for it. The one being walked comes first.
  const TkvoXmlSchema* defining = nullptr;
  if (FCurrentXmlSchema && FCurrentXmlSchema->TargetNamespace() == aNamespace) defining = FCurrentXmlSchema;
  for (int i = 0; !defining && i < FXmlSchemas->Count(); ++i)
    if (FXmlSchemas->Items(i)->TargetNamespace() == aNamespace) defining = FXmlSchemas->Items(i);
  if (!defining) return std::string();

  // Its own name unless the main schema already uses that name (always so for
  // a default declaration, xmlns) or the name does not fit the table; then the
  // same prefix (or ns) followed by the first free number.
  constexpr std::size_t kMaxDeclaration = 20;  // width of the table's prefix column
  const std::string borrowed = defining->FindPrefixOfNamespace(aNamespace);
  const bool prefixed = rtl::StartsStr("xmlns:", borrowed);
  if (prefixed && borrowed.size() <= kMaxDeclaration && !main->HasDeclaration(borrowed)) {
    declaration = borrowed;
  } else {
    std::string base = prefixed ? borrowed : std::string("xmlns:ns");
    if (base.size() > kMaxDeclaration - 3) base = "xmlns:ns";
    for (int n = 1; declaration.empty(); ++n)
      if (!main->HasDeclaration(base + std::to_string(n))) declaration = base + std::to_string(n);
  }
  main->AddDeclaration(declaration, aNamespace);
  return declaration;
}

bool TkvoCustomXsdDataset::IsQualifiedElement(const std::string& aName) const {
  const TkvoXmlSchema* main = MainSchema();
  if (!main) return false;
  if (main->ElementFormDefault() == fdtQualified) return true;
  // Global elements are always qualified, local ones only under elementFormDefault qualified.
  return static_cast<bool>(FindTopLevel(*main, 2, aName));
}

void TkvoCustomXsdDataset::SetRecordValue(rtl::TStringList& aList, std::unordered_map<std::string, int>& aNames,
                                          const std::string& aName, const std::string& aValue) {
  if (!FBuilding || !FUseSchemaIndex) {
    aList.SetValue(aName, aValue);
    return;
  }
  // During a build only the builder writes the records, so the line of each
  // name is known without a scan of the list.
  if (aValue.empty() && aNames.empty()) return;  // nothing recorded, nothing to delete
  const std::string key = FoldName(aName);
  const auto it = aNames.find(key);
  if (it == aNames.end()) {
    if (aValue.empty()) return;  // no line to delete
    aList.Add(aName + aList.NameValueSeparator() + aValue);
    aNames.emplace(key, aList.Count() - 1);
  } else if (!aValue.empty()) {
    aList.SetValueFromIndex(it->second, aValue);
  } else {
    const int line = it->second;
    aList.Delete(line);
    aNames.erase(it);
    for (auto& entry : aNames)
      if (entry.second > line) --entry.second;
  }
}

void TkvoCustomXsdDataset::RelateNodeToNsPrefix(const std::string& aNodeName, const std::string& aNsPrefix) {
  EnsureSchemas();  // the current schema of a replayed tree
  if (!FCurrentXmlSchema || FCurrentXmlSchema->TargetNamespace().empty()) return;
  const std::string prefix = aNsPrefix.empty() ? std::string(kDefaultNsPrefix) : aNsPrefix;
  SetRecordValue(*FNsPrefixes, FRecordedNodes, aNodeName, prefix + ":");
}

void TkvoCustomXsdDataset::RelateXPathToNamespace(const std::string& aXPath, const std::string& aNamespace) {
  SetRecordValue(*FXpathsNamespaces, FRecordedXPaths, aXPath, aNamespace);
  std::string declaration;
  if (FBuilding && FUseSchemaIndex) {
    // The main schema's table does not change during a build.
    const auto known = FDeclarations.find(aNamespace);
    if (known != FDeclarations.end()) {
      declaration = known->second;
    } else {
      declaration = DeclarationForRecord(aNamespace);
      if (declaration.empty()) declaration = DeclarationOfNamespace(aNamespace);  // raises
      FDeclarations.emplace(aNamespace, declaration);
    }
  } else {
    declaration = DeclarationForRecord(aNamespace);
    if (declaration.empty()) declaration = DeclarationOfNamespace(aNamespace);  // raises
  }
  FUsedNamespaces->SetValue(declaration, "\"" + aNamespace + "\"");
}

std::string TkvoCustomXsdDataset::ObterNamespaceDoXPath(const std::string& aXPath) const {
  return FXpathsNamespaces->IndexedValue(aXPath);
}

std::string TkvoCustomXsdDataset::ObterPrefixoDoNode(const std::string& aXPath, bool aBlankIfDefault) const {
  const std::string ns = ObterNamespaceDoXPath(aXPath);
  if (ns.empty()) return std::string();
  std::string p = DeclarationOfNamespace(ns);
  p = rtl::StringReplace(p, "xmlns", "");
  p = rtl::StringReplace(p, ":", "");
  if (!p.empty()) return p + ":";
  return aBlankIfDefault ? std::string() : std::string(kDefaultNsPrefix) + ":";
}

void TkvoCustomXsdDataset::ObterPrefixosDoNode(const std::string& aXPath, std::string& aNamespace,
                                               std::string& aSelectPrefix, std::string& aElementPrefix) const {
  aNamespace = ObterNamespaceDoXPath(aXPath);
  aSelectPrefix.clear();
  aElementPrefix.clear();
  if (aNamespace.empty()) return;
  std::string p = DeclarationOfNamespace(aNamespace);
  p = rtl::StringReplace(p, "xmlns", "");
  p = rtl::StringReplace(p, ":", "");
  if (!p.empty()) {
    aSelectPrefix = aElementPrefix = p + ":";
  } else {
    aSelectPrefix = std::string(kDefaultNsPrefix) + ":";
  }
}

}  // namespace kvo
