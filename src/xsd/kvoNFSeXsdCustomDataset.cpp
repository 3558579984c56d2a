// kvoNFSeXsdCustomDataset, builder half: construction, properties, schema
// loading, reference resolution and the build itself. The walk lives in
// kvoNFSeXsdCustomDatasetWalk.cpp, the namespace records in
// kvoNFSeXsdCustomDatasetNamespaces.cpp.
#include "xsd/kvoNFSeXsdCustomDataset.h"

#include "platform/rtl/Debug.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/SysUtils.h"
#include "support/kvoHelmUtils.h"
#include "support/kvoNFSeException.h"
#include "xsd/kvoDataSet2.h"
#include "xsd/kvoNFSeXmlUtils.h"
#include "xsd/kvoNFSeXsdCustomDatasetNames.h"
#include "xsd/kvoNFSeXsdUtils.h"
#include "xsd/kvoNFSeXsdUtilsSchema.h"
#include "xsd/kvoNFSeXsdUtilsMapping.h"
#include "xsd/kvoNFSeXsdTreeCache.h"

namespace kvo {

namespace {
// Namespace of XML Schema, bound to the selection prefix xsd on every loaded schema.
constexpr const char* kXsdSelectionNamespace = "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"";

// The directory part of a schema path and a schemaLocation joined into one
// path. A location written with backslashes (files made on Windows) is read
// with this system's delimiter.
std::string JoinSchemaLocation(const std::string& aDir, std::string aLocation) {
  if constexpr (rtl::PathDelim != '\\') {
    for (char& c : aLocation)
      if (c == '\\') c = rtl::PathDelim;
  }
  return aDir + rtl::PathDelim + aLocation;
}

}  // namespace

TkvoCustomXsdDataset::TkvoCustomXsdDataset(rtl::TComponent* AOwner)
    : rtl::TComponent(AOwner),
      FUsedNamespaces(std::make_unique<rtl::TStringList>()),
      FXmlSchemas(std::make_unique<TkvoXmlSchemaList>()),
      FLog(std::make_unique<rtl::TStringList>()),
      FDataSetList(std::make_unique<TkvoXsdDatasetList>()),
      FIgnoredXPaths(std::make_unique<rtl::TStringList>()),
      FRootAttributes(std::make_unique<rtl::TStringList>()),
      FNsPrefixes(std::make_unique<rtl::TStringList>()),
      FXpathsNamespaces(std::make_unique<TkvoRecordList>()),
      FUtils(std::make_unique<TkvoHelmUtils>()) {}

TkvoCustomXsdDataset::~TkvoCustomXsdDataset() {
  // Datasets first: details unlink from their masters while every dataset still exists.
  FDataSetList.reset();
  FSchemaIndexes.clear();
  FFoundReferences.clear();
  FXmlSchemas.reset();
}

// ---------------------------------------------------------------------------
// Properties

void TkvoCustomXsdDataset::SetXsdFile(const std::string& aValue) {
  const std::string path = CheckFile(aValue);
  if (path != FXsdFile) FXsdFile = path;
}

void TkvoCustomXsdDataset::SetMappingFileName(const std::string& aValue) {
  const std::string path = CheckFile(aValue);
  if (path != FMappingFileName) {
    FMappingFileName = path;
    GetMapping().LoadMapping(path);
  }
}

void TkvoCustomXsdDataset::SetIgnoredXPaths(const rtl::TStrings& aValue) { FIgnoredXPaths->Assign(aValue); }

void TkvoCustomXsdDataset::SetRootAttributes(const rtl::TStrings& aValue) { FRootAttributes->Assign(aValue); }

void TkvoCustomXsdDataset::SetUsedNamespaces(const rtl::TStrings& aValue) { FUsedNamespaces->Assign(aValue); }

void TkvoCustomXsdDataset::SetXmlSchemas(std::unique_ptr<TkvoXmlSchemaList> aValue) {
  if (!aValue) return;
  FCurrentXmlSchema = nullptr;
  FSchemaIndexes.clear();
  FFoundReferences.clear();
  FPendingSchemas.reset();
  FXmlSchemas = std::move(aValue);
}

void TkvoCustomXsdDataset::SetMapping(std::unique_ptr<TkvoMappingFile> aValue) {
  if (aValue) FMapping = std::move(aValue);
}

void TkvoCustomXsdDataset::SetNsPrefixes(const rtl::TStrings& aValue) {
  FNsPrefixes->Assign(aValue);
  FRecordedNodes.clear();
  FBuilding = false;  // the records are no longer the builder's own
}

void TkvoCustomXsdDataset::SetXpathsNamespaces(const rtl::TStrings& aValue) {
  FXpathsNamespaces->Assign(aValue);
  FRecordedXPaths.clear();
  FBuilding = false;
}

std::string TkvoCustomXsdDataset::GetRootAttributesText() const {
  rtl::TStringList list;
  list.Assign(*FRootAttributes);
  list.SetDelimiter(';');
  return rtl::StringReplace(rtl::Trim(list.DelimitedText()), "\"", "", rtl::rfReplaceAll);
}

std::string TkvoCustomXsdDataset::GetLog() const {
  // Lines joined by line breaks, without one after the last line.
  std::string r;
  for (int i = 0; i < FLog->Count(); ++i) {
    if (i > 0) r += FLog->LineBreak();
    r += FLog->Strings(i);
  }
  return r;
}

TKvoXSDClientDataSet* TkvoCustomXsdDataset::GetDataSetByName(const std::string& aName) const {
  for (int i = 0; i < FDataSetList->Count(); ++i) {
    TKvoXSDClientDataSet* ds = FDataSetList->Items(i);
    if (rtl::SameText(ds->Name(), aName)) return ds;
  }
  return nullptr;
}

TKvoXSDClientDataSet* TkvoCustomXsdDataset::GetDataSetByXPath(const std::string& aXPath) const {
  for (int i = 0; i < FDataSetList->Count(); ++i) {
    TKvoXSDClientDataSet* ds = FDataSetList->Items(i);
    if (rtl::SameText(ds->XPath(), aXPath)) return ds;
  }
  return nullptr;
}

TkvoMappingFile& TkvoCustomXsdDataset::GetMapping() const {
  // Made on first use: most trees are built without a mapping file, and an
  // absent table answers as an empty one.
  if (!FMapping) FMapping = std::make_unique<TkvoMappingFile>();
  return *FMapping;
}

// ---------------------------------------------------------------------------
// Small operations

void TkvoCustomXsdDataset::AddLog(const std::string& aText) {
  if (!FDebugMode) return;
  std::string line;
  if (FLogIndentLevel > 0) line.assign(static_cast<size_t>(FLogIndentLevel), '\t');
  line += aText;
  FLog->Add(std::move(line));
}

void TkvoCustomXsdDataset::DebugOutput(const std::string& aText) {
  if (FDebugMode) rtl::OutputDebugString(aText);
}

std::string TkvoCustomXsdDataset::LocalNameOf(const std::string& aQName) const { return XsdLocalNameOf(aQName); }

std::string TkvoCustomXsdDataset::PrefixOf(const std::string& aQName) const { return XsdPrefixOf(aQName); }

bool TkvoCustomXsdDataset::IsBuiltInXsdType(const std::string& aTypeName) const {
  return XsdIsBuiltInType(aTypeName);
}

std::string TkvoCustomXsdDataset::JoinXPath(const std::string& aFirst, const std::string& aSecond) const {
  return XsdJoinXPath(aFirst, aSecond);
}

std::string TkvoCustomXsdDataset::GetNodeName(const xml::TXmlNode& aNode) const {
  return aNode.GetAttribute("name");
}

bool TkvoCustomXsdDataset::IsMultipleElement(const xml::TXmlNode& aNode, const std::string& aStartNode) const {
  if (!aStartNode.empty()) return aNode.GetAttribute("name") == aStartNode;
  return aNode.HasAttribute("maxOccurs") && XsdIsRepeatingMaxOccurs(aNode.GetAttribute("maxOccurs"));
}

bool TkvoCustomXsdDataset::IsAbstractNode(const xml::TXmlNode& aNode) const {
  return rtl::SameText(aNode.GetAttribute("abstract"), "true");
}

bool TkvoCustomXsdDataset::IsLeafNode(const xml::TXmlNode& aNode) const {
  for (const xml::TXmlNode& child : aNode.ChildNodes()) {
    if (child.NodeType() != xml::TXmlNodeType::Element) continue;
    const std::string ln = child.LocalName();
    if (ln == "simpleType" || ln == "complexType" || ln == "sequence" || ln == "choice" || ln == "all" ||
        ln == "element" || ln == "attribute" || ln == "complexContent" || ln == "extension")
      return false;
  }
  return true;
}

bool TkvoCustomXsdDataset::IsIgnoredXPath(const std::string& aXPath) const {
  int index = 0;
  return FIgnoredXPaths->Find(aXPath, index);
}

TkvoXmlSchema* TkvoCustomXsdDataset::MainSchema() const {
  EnsureSchemas();
  return FXmlSchemas->Count() > 0 ? FXmlSchemas->Items(0) : nullptr;
}

xml::TXmlNode TkvoCustomXsdDataset::SelectInSchema(const TkvoXmlSchema& aSchema, const std::string& aXPath) const {
  return aSchema.Document().SelectSingleNode(aXPath);
}

// ---------------------------------------------------------------------------
// Schema loading and references

void TkvoCustomXsdDataset::LoadXmlSchema(const std::string& aFileName) {
  const std::string schemaName = rtl::ExtractFileName(aFileName);
  for (int i = 0; i < FXmlSchemas->Count(); ++i)
    if (FXmlSchemas->Items(i)->XmlSchemaName == schemaName) return;

  const std::string requested = FUtils->ExpandPath(aFileName);
  const std::string fullPath = XsdExistingFile(requested);
  if (FRecord) {
    // The tree depends on this file, and on its absence when it is missing.
    TkvoXsdFileStamp stamp;
    stamp.Requested = requested;
    stamp.Resolved = fullPath;
    if (!fullPath.empty() && !TkvoXsdTreeCache::StampFile(stamp)) FRecord.reset();
    if (FRecord) FRecord->Files.push_back(std::move(stamp));
  }
  if (fullPath.empty()) return;  // a missing import leaves no trace until a reference into it fails

  auto schema = std::make_unique<TkvoXmlSchema>();
  std::string text = FUtils->LoadFromFile(fullPath);
  schema->SetXml(text);
  schema->XmlSchemaName = schemaName;
  schema->AddNameSpace(kXsdSelectionNamespace);
  TkvoXmlSchema* loaded = schema.get();
  FXmlSchemas->Add(schema.release());
  if (FXmlSchemas->Count() == 1) FMainInitialRows = static_cast<size_t>(loaded->SchemaNamespaces().RecordCount());
  if (FRecord) FRecord->Schemas.push_back({schemaName, std::move(text)});

  const std::string dir = rtl::ExtractFileDir(fullPath);
  // The imports (xsd:schema/xsd:import), then the includes, in document order;
  // read from the schema element's children, which every load walks only once.
  const xml::TXmlNode root = loaded->Document().DocumentElement();
  if (!root || root.LocalName() != "schema" || root.NamespaceURI() != kXmlSchemaNamespace) return;
  std::vector<xml::TXmlNode> byKind[2];
  for (xml::TXmlNode c = root.FirstChild(); c; c = c.NextSibling()) {
    if (c.NodeType() != xml::TXmlNodeType::Element) continue;
    const std::string ln = c.LocalName();
    const int kind = ln == "import" ? 0 : ln == "include" ? 1 : -1;
    if (kind >= 0 && c.NamespaceURI() == kXmlSchemaNamespace) byKind[kind].push_back(c);
  }
  for (const auto& nodes : byKind) {
    for (const xml::TXmlNode& node : nodes) {
      if (!node.HasAttribute("schemaLocation")) continue;
      LoadXmlSchema(JoinSchemaLocation(dir, node.GetAttribute("schemaLocation")));
    }
  }
}

xml::TXmlNode TkvoCustomXsdDataset::FindReference(const std::string& aRefName, TkvoXmlSchema*& aSchema) {
  aSchema = nullptr;
  // The same name in the same schema always finds the same definition while
  // the loaded schemas stay the same (they do for a whole build).
  auto& known = FFoundReferences[FCurrentXmlSchema];
  if (FUseSchemaIndex) {
    const auto it = known.find(aRefName);
    if (it != known.end()) {
      aSchema = it->second.Schema;
      return it->second.Node;
    }
  }
  const std::string prefix = PrefixOf(aRefName);
  const std::string local = LocalNameOf(aRefName);
  const std::string ns = FCurrentXmlSchema->NamespaceByPrefix(prefix);
  for (int i = 0; i < FXmlSchemas->Count(); ++i) {
    TkvoXmlSchema* schema = FXmlSchemas->Items(i);
    if (schema->TargetNamespace() != ns) continue;
    for (int kind = 0; kind < 3; ++kind) {
      xml::TXmlNode node = FindTopLevel(*schema, kind, local);
      if (node) {
        aSchema = schema;
        if (FUseSchemaIndex) known.emplace(aRefName, TFoundReference{node, schema});
        return node;
      }
    }
  }
  throw EkvoXSDException::CreateFmt("Referência \"%s\" não encontrada", aRefName);
}

xml::TXmlNode TkvoCustomXsdDataset::ResolveReference(const std::string& aRefName) {
  TkvoXmlSchema* schema = nullptr;
  xml::TXmlNode node;
  try {
    node = FindReference(aRefName, schema);
  } catch (const std::exception&) {
    throw EkvoXSDException::CreateFmt("Referência \"%s\" não encontrada", aRefName);
  }
  FCurrentXmlSchema = schema;
  return node;
}

// ---------------------------------------------------------------------------
// The build

void TkvoCustomXsdDataset::ClearAll() {
  FDataSetList->Clear();
  FSchemaIndexes.clear();
  FFoundReferences.clear();
  FXmlSchemas->Clear();
  FLog->Clear();
  FUsedNamespaces->Clear();
  FNsPrefixes->Clear();
  FXpathsNamespaces->Clear();
  FWalkPath.clear();
  FRecordedXPaths.clear();
  FRecordedNodes.clear();
  FDeclarations.clear();
  FLogIndentLevel = 0;
  FOwnerDataset = nullptr;
  FCurrentDataset = nullptr;
  FDsPrincipal = nullptr;
  FCurrentXmlSchema = nullptr;
  FDataSetsGerados = false;
  FBuiltFromCache = false;
  FPendingSchemas.reset();
  FRecordIndexes.clear();
  FMandatoryFields.clear();
  FMainInitialRows = 0;
}

void TkvoCustomXsdDataset::CreateXsdDataSet(const std::string& aElementName) {
  ClearAll();
  FEndParsing = false;
  // A failed build gives the start node back as the caller set it, so that it
  // does not turn the next build of another element into a search for this one.
  const std::string startNodeBefore = FStartNode;
  FBuilding = true;
  try {
    FIgnoredXPaths->SetSorted(true);
    FElementName = aElementName;

    if (FXsdFile.empty()) throw EkvoXSDException("Arquivo XSD não configurado.");
    if (!rtl::FileExists(FUtils->ExpandPath(FXsdFile)))
      throw EkvoXSDFileNotFound("Arquivo de Schema XML não encontrado");

    // A tree built before from the same files and options is replayed.
    std::string cacheKey;
    if (FUseTreeCache && !FDebugMode && TkvoXsdTreeCache::Capacity() > 0) {
      const std::string startNode = FStartNode.empty() ? aElementName : FStartNode;
      const std::string section = FFieldNamesSection.empty() ? aElementName : FFieldNamesSection;
      cacheKey = TreeCacheKey();
      cacheKey += std::to_string(startNode.size()) + ":" + startNode;
      cacheKey += std::to_string(section.size()) + ":" + section;
      if (const auto skeleton = TkvoXsdTreeCache::Find(cacheKey)) {
        FStartNode.clear();  // consumed, as the walk consumes it at the start element
        FFieldNamesSection = section;
        ReplaySkeleton(skeleton);
        FBuilding = false;
        FDataSetsGerados = true;
        FBuiltFromCache = true;
        return;
      }
      FRecord = std::make_shared<TkvoXsdTreeSkeleton>();
    }

    LoadXmlSchema(FXsdFile);

    if (FStartNode.empty()) FStartNode = aElementName;
    if (FFieldNamesSection.empty()) FFieldNamesSection = aElementName;

    FXpathStartNode.clear();
    FDsPrincipal = nullptr;
    FCurrentXmlSchema = MainSchema();
    FCurrentNsPrefix.clear();

    if (FStartNode != aElementName) {
      const std::string select = "/xsd:schema//xsd:element[@name=" + XsdQuoteXPathLiteral(FStartNode) + "]";
      bool found = false;
      for (int i = 0; i < FXmlSchemas->Count() && !found; ++i)
        found = static_cast<bool>(SelectInSchema(*FXmlSchemas->Items(i), select));
      if (!found)
        throw EkvoXSDStartNodeNotFound::CreateFmt("Nó de início \"%s\" não encontrado no Schema XML", FStartNode);
    }

    AddLog("HISTÓRICO DE GERAÇÃO DO DATASET:\r");

    // xsd:schema/xsd:element[@name=...], from the index when it is on.
    const xml::TXmlNode top = FindTopLevel(*MainSchema(), 2, aElementName);
    if (!top)
      throw EkvoXSDException::CreateFmt("Nome do elemento \"%s\" não encontrado no Schema XML", aElementName);

    ProcessNode(top, std::string(), std::string());
    // A start node declared somewhere in the schemas but not met below the
    // element leaves no root dataset: a tree without datasets is no build.
    if (!FDsPrincipal)
      throw EkvoXSDStartNodeNotFound::CreateFmt("Nó de início \"%s\" não encontrado abaixo do elemento \"%s\"",
                                                startNodeBefore.empty() ? aElementName : startNodeBefore, aElementName);

    AddLog("\rNAMESPACES USADOS:\r");
    AddLog(FUsedNamespaces->Text());
    AddLog("\rNAMESPACES DOS NODES:\r");
    AddLog(FXpathsNamespaces->Text());
    if (FRecord) {
      FinishRecord();
      if (FRecord) TkvoXsdTreeCache::Store(cacheKey, std::move(FRecord));
      FRecord.reset();
    }
  } catch (...) {
    FRecord.reset();
    FBuilding = false;
    ClearAll();
    FStartNode = startNodeBefore;
    throw;
  }
  FBuilding = false;
  FDataSetsGerados = true;
}

}  // namespace kvo
