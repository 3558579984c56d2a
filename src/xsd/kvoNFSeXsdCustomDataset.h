// kvoNFSeXsdCustomDataset, builder half: TkvoCustomXsdDataset turns an XSD
// schema read at run time into a tree of TKvoXSDClientDataSet — one dataset
// for the start element and one for every repeating element below it, one
// field per simple element or attribute, each carrying its XPath, details tied
// to masters by handle fields — and keeps the namespace records that the XML
// writer needs to put namespaces and prefixes back.
//
//   TkvoCustomXsdDataset ds;
//   ds.SetXsdFile("schemas/servico_enviar_lote_rps_envio.xsd");
//   ds.CreateXsdDataSet("EnviarLoteRpsEnvio");
//   ds.DsPrincipal();                        // the root dataset
//   ds.GetDataSetByXPath("EnviarLoteRpsEnvio/LoteRps/ListaRps/Rps");
//
// The walk reads the schema's DOM by the local names of nine node kinds
// (complexType, sequence, choice, all, complexContent, extension, simpleType,
// attribute, element) and follows type, base and ref attributes across the
// loaded files. Everything else (annotations, groups, wildcards, facets other
// than maxLength, simple content) leaves no trace in the tree.
//
// Every failure of a build leaves the component as ClearAll leaves it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/xml/XmlDom.h"

namespace db {
class TField;
}

namespace kvo {

class TKvoXSDClientDataSet;
class TkvoXsdDatasetList;
class TkvoXmlSchema;
class TkvoXmlSchemaList;
class TkvoMappingFile;
class TkvoHelmUtils;
struct TkvoXsdTreeSkeleton;

// A name=value record list that answers Values-like lookups from a hash
// index, rebuilt on the first lookup after any change of the list.
class TkvoRecordList : public rtl::TStringList {
 public:
  std::string ClassName() const override { return "TStringList"; }
  // What Values(aName) answers.
  std::string IndexedValue(const std::string& aName) const;

 protected:
  void Changing() override {
    ++FVersion;
    rtl::TStringList::Changing();
  }

 private:
  uint64_t FVersion = 0;
  mutable uint64_t FIndexedVersion = ~uint64_t{0};
  mutable char FIndexedSeparator = 0;
  mutable bool FIndexedCase = false;
  mutable std::unordered_map<std::string, int> FIndex;  // folded name, first line
};

// Callback with one dataset of the tree (before it is finished, before a record is read).
using TkvoXsdDataSetNotifyEvent = std::function<void(TKvoXSDClientDataSet* aDataSet)>;
// Callback of the XML writer before it writes a field: it may choose one of the field's XPaths.
using TkvoXsdBeforeGenerateNode = std::function<void(db::TField* aField, int& aChosenPath)>;

class TkvoCustomXsdDataset : public rtl::TComponent {
 public:
  explicit TkvoCustomXsdDataset(rtl::TComponent* AOwner = nullptr);
  ~TkvoCustomXsdDataset() override;
  std::string ClassName() const override { return "TkvoCustomXsdDataset"; }

  // --- the build
  // Builds the tree from aElementName, a top-level element of the main schema.
  // Any error runs ClearAll and is passed on unchanged.
  virtual void CreateXsdDataSet(const std::string& aElementName);
  // First dataset whose name equals aName ignoring letter case, or nullptr.
  virtual TKvoXSDClientDataSet* GetDataSetByName(const std::string& aName) const;
  // First dataset whose XPath equals aXPath ignoring letter case, or nullptr.
  // The root and the associative datasets have an empty XPath.
  virtual TKvoXSDClientDataSet* GetDataSetByXPath(const std::string& aXPath) const;

  // --- namespace bookkeeping
  // The namespace recorded for an element XPath; empty when none.
  virtual std::string ObterNamespaceDoXPath(const std::string& aXPath) const;
  // The prefix (with its colon) for the element at aXPath: "tns:", or for the
  // main schema's default namespace "" when aBlankIfDefault else "default:";
  // empty when nothing is recorded for aXPath.
  virtual std::string ObterPrefixoDoNode(const std::string& aXPath, bool aBlankIfDefault) const;
  // The three answers above for one XPath with one lookup: the namespace,
  // ObterPrefixoDoNode(aXPath, false) and ObterPrefixoDoNode(aXPath, true)
  // (the writer asks them for every element path).
  void ObterPrefixosDoNode(const std::string& aXPath, std::string& aNamespace, std::string& aSelectPrefix,
                           std::string& aElementPrefix) const;
  // Records the prefix of an element name (nothing when the schema being
  // walked has no target namespace; an empty prefix stands for "default").
  virtual void RelateNodeToNsPrefix(const std::string& aNodeName, const std::string& aNsPrefix);
  // Records an element XPath's namespace and the declaration the main schema
  // has for it. A namespace the main schema's root does not declare takes the
  // declaration of the loaded schema whose target namespace it is (see
  // DeclarationForRecord). EkvoXSDException when no loaded schema has one.
  virtual void RelateXPathToNamespace(const std::string& aXPath, const std::string& aNamespace);

  // --- published properties
  // Full path of the main schema file. Setting a missing file raises EkvoXSDFileNotFound.
  virtual std::string GetXsdFile() const { return FXsdFile; }
  virtual void SetXsdFile(const std::string& aValue);
  // Full path of the mapping file; setting another file loads it.
  virtual std::string GetMappingFileName() const { return FMappingFileName; }
  virtual void SetMappingFileName(const std::string& aValue);
  // Element XPaths that the build skips (letter case ignored). The setter copies.
  virtual rtl::TStringList& GetIgnoredXPaths() const { return *FIgnoredXPaths; }
  virtual void SetIgnoredXPaths(const rtl::TStrings& aValue);
  // Name of the element where the tree starts; a build consumes it.
  virtual std::string GetStartNode() const { return FStartNode; }
  virtual void SetStartNode(const std::string& aValue) { FStartNode = aValue; }
  // Text the writer puts before the document.
  virtual std::string GetXMLHeader() const { return FXMLHeader; }
  virtual void SetXMLHeader(const std::string& aValue) { FXMLHeader = aValue; }
  // name=value attributes the writer puts on the root element. The setter copies.
  virtual rtl::TStringList& GetRootAttributes() const { return *FRootAttributes; }
  virtual void SetRootAttributes(const rtl::TStrings& aValue);
  // RootAttributes joined by ";", trimmed, without double quotes.
  virtual std::string GetRootAttributesText() const;
  virtual bool GetUseNamespacePrefixes() const { return FUseNamespacePrefixes; }
  virtual void SetUseNamespacePrefixes(bool aValue) { FUseNamespacePrefixes = aValue; }
  virtual bool GetIgnoreUnknownElements() const { return FIgnoreUnknownElements; }
  virtual void SetIgnoreUnknownElements(bool aValue) { FIgnoreUnknownElements = aValue; }
  virtual TkvoXsdDataSetNotifyEvent GetOnBeforeCreateNewDataSet() const { return FBeforeCreateNewDataSet; }
  virtual void SetOnBeforeCreateNewDataSet(TkvoXsdDataSetNotifyEvent aValue) { FBeforeCreateNewDataSet = std::move(aValue); }
  virtual TkvoXsdBeforeGenerateNode GetOnBeforeGenerateNode() const { return FBeforeGenerateNode; }
  virtual void SetOnBeforeGenerateNode(TkvoXsdBeforeGenerateNode aValue) { FBeforeGenerateNode = std::move(aValue); }
  virtual TkvoXsdDataSetNotifyEvent GetOnBeforeReadRecord() const { return FBeforeReadRecord; }
  virtual void SetOnBeforeReadRecord(TkvoXsdDataSetNotifyEvent aValue) { FBeforeReadRecord = std::move(aValue); }
  // Namespace declarations the built tree uses: name = "namespace" lines.
  // The setter copies the given lines (the component keeps its own list).
  virtual rtl::TStringList& GetUsedNamespaces() const { return *FUsedNamespaces; }
  virtual void SetUsedNamespaces(const rtl::TStrings& aValue);
  // The loaded schema files; item 0 is the main file. A tree built from the
  // tree cache loads them from the cached texts on first use.
  virtual TkvoXmlSchemaList& GetXmlSchemas() const {
    EnsureSchemas();
    return *FXmlSchemas;
  }
  // Takes the given list over (the previous one is freed); nullptr is refused.
  virtual void SetXmlSchemas(std::unique_ptr<TkvoXmlSchemaList> aValue);
  // Mapping-file section that names fields by XPath.
  virtual std::string GetFieldNamesSection() const { return FFieldNamesSection; }
  virtual void SetFieldNamesSection(const std::string& aValue) { FFieldNamesSection = aValue; }
  // Take field lengths from maxLength facets.
  bool GetUseFieldLength() const { return FUseFieldLength; }
  void SetUseFieldLength(bool aValue) { FUseFieldLength = aValue; }

  // --- public properties
  // The generation history, lines separated by line breaks (debug mode only).
  virtual std::string GetLog() const;
  // Every dataset of the tree in creation order; the root is item 0.
  virtual TkvoXsdDatasetList& GetDataSetList() const { return *FDataSetList; }
  virtual bool GetDebugMode() const { return FDebugMode; }
  virtual void SetDebugMode(bool aValue) { FDebugMode = aValue; }
  // True once the last build completed.
  virtual bool GetDataSetsGerados() const { return FDataSetsGerados; }
  // The root dataset, or nullptr.
  virtual TKvoXSDClientDataSet* GetDsPrincipal() const { return FDsPrincipal; }
  TKvoXSDClientDataSet* DsPrincipal() const { return GetDsPrincipal(); }
  TkvoXsdDatasetList& DataSetList() const { return GetDataSetList(); }
  bool DataSetsGerados() const { return GetDataSetsGerados(); }
  std::string Log() const { return GetLog(); }

  // The mapping file (field names and mandatory tags).
  virtual TkvoMappingFile& GetMapping() const;
  // The XPath of the start element's parent from the top element; empty when
  // the tree starts at the top element.
  virtual std::string GetXpathStartNode() const { return FXpathStartNode; }
  // element name = prefix lines and XPath = namespace lines of the last build.
  virtual rtl::TStringList& GetNsPrefixes() const { return *FNsPrefixes; }
  virtual rtl::TStringList& GetXpathsNamespaces() const { return *FXpathsNamespaces; }
  virtual std::string GetElementName() const { return FElementName; }
  virtual bool GetEndParsing() const { return FEndParsing; }

  // Whether definitions, many-to-many partners and maxLength facets are looked
  // up in an index of each loaded schema and the namespace records are kept
  // without list scans (the default), or everything runs as plainly written:
  // XPath selections on the schema documents and name=value list lookups.
  // Both give the same tree; the plain path is the reference the fast one is
  // tested against.
  void SetUseSchemaIndex(bool aValue);
  bool GetUseSchemaIndex() const { return FUseSchemaIndex; }

  // Whether builds go through the process's tree cache (TkvoXsdTreeCache; on
  // by default). Builds in debug mode never do: their history is the walk's.
  // A descendant that changes how the walk builds the tree turns it off.
  void SetUseTreeCache(bool aValue) { FUseTreeCache = aValue; }
  bool GetUseTreeCache() const { return FUseTreeCache; }
  // Whether the last successful build was replayed from the tree cache.
  bool GetBuiltFromCache() const { return FBuiltFromCache; }

  // The main schema's declaration name for aNamespace ("xmlns", "xmlns:p");
  // EkvoXSDException "Não foi encontrado prefixo para o namespace" when it has
  // none, "Nenhum esquema carregado." without a main schema.
  std::string MainSchemaDeclaration(const std::string& aNamespace) const;

 protected:
  // Loads one schema file and, depth first, its imports and includes. Schemas
  // are known by file name: a name already loaded is not loaded again, and a
  // missing file is skipped without error.
  virtual void LoadXmlSchema(const std::string& aFileName);
  // The simple type, complex type or element declaration named aRefName
  // (prefix resolved in the current schema); makes its schema current.
  // EkvoXSDException "Referência \"%s\" não encontrada" when there is none.
  virtual xml::TXmlNode ResolveReference(const std::string& aRefName);
  // The search behind ResolveReference; leaves the current schema alone.
  xml::TXmlNode FindReference(const std::string& aRefName, TkvoXmlSchema*& aSchema);
  // Does the element become a dataset.
  virtual bool IsMultipleElement(const xml::TXmlNode& aNode, const std::string& aStartNode) const;
  bool IsAbstractNode(const xml::TXmlNode& aNode) const;
  // Appends a history line (debug mode only), indented by the log level.
  virtual void AddLog(const std::string& aText);
  // Sends a line to the debugger output (debug mode only).
  virtual void DebugOutput(const std::string& aText);
  virtual std::string LocalNameOf(const std::string& aQName) const;
  virtual std::string PrefixOf(const std::string& aQName) const;
  virtual bool IsBuiltInXsdType(const std::string& aTypeName) const;
  // No child with a structural local name.
  virtual bool IsLeafNode(const xml::TXmlNode& aNode) const;
  // Creates one field (nothing when aDataSet is nullptr); answers it.
  virtual db::TField* CreateXsdField(TKvoXSDClientDataSet* aDataSet, const std::string& aName,
                                     const std::string& aType, const std::string& aXPath,
                                     bool aBidirecional, int aSize);
  // Creates one dataset and makes it current.
  virtual void CreateNewDataSet(const std::string& aName, const std::string& aXPath,
                                const std::string& aTypeName, bool aNoMaster);
  // Fires OnBeforeCreateNewDataSet and creates the in-memory table.
  virtual void FinishDataSet(TKvoXSDClientDataSet* aDataSet);
  // Forgets every result of a build; keeps the configuration, the mapping and StartNode.
  virtual void ClearAll();
  virtual std::string JoinXPath(const std::string& aFirst, const std::string& aSecond) const;
  // The walk.
  virtual void ProcessNode(const xml::TXmlNode& aNode, const std::string& aName, const std::string& aXPath);
  // The node's name attribute, or empty.
  virtual std::string GetNodeName(const xml::TXmlNode& aNode) const;
  // Must this element name carry a namespace.
  virtual bool IsQualifiedElement(const std::string& aName) const;
  // Validation handler of mandatory empty tags: a non-empty value raises.
  virtual void MandatoryTagValidate(db::TField* Sender);
  // 255, or with UseFieldLength the first maxLength facet below aNode.
  int GetMaxLength(const xml::TXmlNode& aNode) const;

  // --- walk state (meaningful only during a build)
  virtual void SetDsPrincipal(TKvoXSDClientDataSet* aValue) { FDsPrincipal = aValue; }
  virtual void SetElementName(const std::string& aValue) { FElementName = aValue; }
  // Takes the given mapping file over (the previous one is freed); nullptr is refused.
  virtual void SetMapping(std::unique_ptr<TkvoMappingFile> aValue);
  virtual int GetLogIndentLevel() const { return FLogIndentLevel; }
  virtual void SetLogIndentLevel(int aValue) { FLogIndentLevel = aValue; }
  // Copies the given lines (the component keeps its own lists).
  virtual void SetNsPrefixes(const rtl::TStrings& aValue);
  virtual void SetXpathsNamespaces(const rtl::TStrings& aValue);
  virtual TKvoXSDClientDataSet* GetOwnerDataset() const { return FOwnerDataset; }
  virtual void SetOwnerDataset(TKvoXSDClientDataSet* aValue) { FOwnerDataset = aValue; }
  virtual TKvoXSDClientDataSet* GetCurrentDataset() const { return FCurrentDataset; }
  virtual void SetCurrentDataset(TKvoXSDClientDataSet* aValue) { FCurrentDataset = aValue; }
  virtual std::string GetCurrentNsPrefix() const { return FCurrentNsPrefix; }
  virtual void SetCurrentNsPrefix(const std::string& aValue) { FCurrentNsPrefix = aValue; }
  virtual TkvoXmlSchema* GetCurrentXmlSchema() const { return FCurrentXmlSchema; }
  virtual void SetCurrentXmlSchema(TkvoXmlSchema* aValue) { FCurrentXmlSchema = aValue; }
  virtual void SetXpathStartNode(const std::string& aValue) { FXpathStartNode = aValue; }
  virtual void SetEndParsing(bool aValue) { FEndParsing = aValue; }

 private:
  // Walk of one element, one attribute, one simple type.
  void ProcessElement(const xml::TXmlNode& aNode, const std::string& aXPath);
  void ProcessAttribute(const xml::TXmlNode& aNode, const std::string& aXPath);
  void ProcessSimpleType(const xml::TXmlNode& aNode, const std::string& aName, const std::string& aXPath);
  void ProcessChildren(const xml::TXmlNode& aNode, const std::string& aName, const std::string& aXPath);
  // Resolves aRefName and walks its definition with aName and aXPath, the
  // current schema put back afterwards when aRestoreSchema.
  void WalkReference(const std::string& aRefName, const std::string& aName, const std::string& aXPath,
                     bool aRestoreSchema);
  bool IsBidirectionalLink(const std::string& aName, const std::string& aType, const std::string& aOwnerName,
                           const std::string& aOwnerType);
  void CreateAssociativeDataSet(const std::string& aName, const std::string& aType,
                                const std::string& aOwnerName, const std::string& aOwnerType);
  // Field name the mapping file gives to aXPath, or empty.
  std::string MappedFieldName(const std::string& aXPath) const;
  bool IsIgnoredXPath(const std::string& aXPath) const;
  TkvoXmlSchema* MainSchema() const;
  // The main schema's declaration name for aNamespace ("xmlns", "xmlns:p");
  // EkvoXSDException when it has none (or no schema is loaded).
  std::string DeclarationOfNamespace(const std::string& aNamespace) const;
  // The declaration name to record for aNamespace: the main schema's, or, when
  // its root does not declare it, one borrowed from the loaded schema whose
  // target namespace it is (and added to the main schema's table). Empty when
  // neither has one.
  std::string DeclarationForRecord(const std::string& aNamespace);
  xml::TXmlNode SelectInSchema(const TkvoXmlSchema& aSchema, const std::string& aXPath) const;

  // --- tree cache
  // Loads the schemas of a tree replayed from the cache, once.
  void EnsureSchemas() const;
  std::string TreeCacheKey() const;
  // Replays aSkeleton into the (cleared) component.
  void ReplaySkeleton(const std::shared_ptr<const TkvoXsdTreeSkeleton>& aSkeleton);
  // Recording of a build for the cache (all no-ops unless FRecord is set).
  int RecordedIndexOf(const TKvoXSDClientDataSet* aDataSet) const;
  void RecordNewDataSet(TKvoXSDClientDataSet* aDataSet);
  void RecordNewField(TKvoXSDClientDataSet* aDataSet);
  void RecordFinish(TKvoXSDClientDataSet* aDataSet);
  void RecordAssociation(TKvoXSDClientDataSet* aDataSet, const std::string& aName);
  void FinishRecord();

  // Sets the value of aName in a record list (name=value lines, names ignoring case).
  void SetRecordValue(rtl::TStringList& aList, std::unordered_map<std::string, int>& aNames,
                      const std::string& aName, const std::string& aValue);
  // Top-level definitions and named complex types of one schema document.
  struct TSchemaIndex {
    // First top-level definition of each name, per kind (simpleType, complexType, element).
    std::unordered_map<std::string, xml::TXmlNode> TopLevel[3];
    // Every complex type below the schema root, at any depth, by name, in document order.
    std::unordered_map<std::string, std::vector<xml::TXmlNode>> ComplexTypes;
    // Per complex type name (filled on first use): the first element of each
    // name below the complex types of that name, in document order.
    std::unordered_map<std::string, std::unordered_map<std::string, xml::TXmlNode>> ElementsOfType;
  };
  const TSchemaIndex& IndexOf(const TkvoXmlSchema& aSchema) const;
  // The top-level simpleType, complexType or element (aKind 0, 1, 2) named aName, or null.
  xml::TXmlNode FindTopLevel(const TkvoXmlSchema& aSchema, int aKind, const std::string& aName) const;
  // The first element named aOwnerName below a complex type named aType, at any depth, or null.
  xml::TXmlNode FindElementInComplexType(const TkvoXmlSchema& aSchema, const std::string& aType,
                                         const std::string& aOwnerName) const;

  // One node on the walk's path, for the guard against types that contain
  // themselves: the node and the XPath it was entered with.
  struct TWalkStep {
    xml::TXmlNode Node;
    const std::string* XPath;  // the walk's argument, alive while the step is on the path
  };
  // Raises when aNode is already on the walk's path and the repetition can
  // never end (no progress, or no ignored XPath below aXPath to cut it).
  void CheckRepetition(const xml::TXmlNode& aNode, const std::string& aXPath) const;

  std::unique_ptr<rtl::TStringList> FUsedNamespaces;
  std::unique_ptr<TkvoXmlSchemaList> FXmlSchemas;
  std::unique_ptr<rtl::TStringList> FLog;
  std::unique_ptr<TkvoXsdDatasetList> FDataSetList;
  std::string FXsdFile;
  std::string FElementName;
  std::string FMappingFileName;
  mutable std::unique_ptr<TkvoMappingFile> FMapping;
  int FLogIndentLevel = 0;
  std::unique_ptr<rtl::TStringList> FIgnoredXPaths;
  std::string FStartNode;
  std::string FXMLHeader;
  TkvoXsdDataSetNotifyEvent FBeforeCreateNewDataSet;
  TkvoXsdDataSetNotifyEvent FBeforeReadRecord;
  TkvoXsdBeforeGenerateNode FBeforeGenerateNode;
  std::unique_ptr<rtl::TStringList> FRootAttributes;
  std::unique_ptr<rtl::TStringList> FNsPrefixes;
  std::unique_ptr<TkvoRecordList> FXpathsNamespaces;
  bool FUseNamespacePrefixes = false;
  bool FIgnoreUnknownElements = false;
  bool FDataSetsGerados = false;
  TKvoXSDClientDataSet* FOwnerDataset = nullptr;
  TKvoXSDClientDataSet* FCurrentDataset = nullptr;
  TKvoXSDClientDataSet* FDsPrincipal = nullptr;
  std::string FCurrentNsPrefix;
  TkvoXmlSchema* FCurrentXmlSchema = nullptr;
  std::string FXpathStartNode;
  bool FEndParsing = false;
  bool FDebugMode = false;
  std::string FFieldNamesSection;
  bool FUseFieldLength = false;
  std::unique_ptr<TkvoHelmUtils> FUtils;
  std::vector<TWalkStep> FWalkPath;
  bool FUseSchemaIndex = true;
  mutable std::unordered_map<const TkvoXmlSchema*, std::unique_ptr<TSchemaIndex>> FSchemaIndexes;
  // While a build runs: the names (folded to lower case) that FXpathsNamespaces
  // and FNsPrefixes already hold, so that recording a new one needs no scan.
  bool FBuilding = false;
  std::unordered_map<std::string, int> FRecordedXPaths, FRecordedNodes;
  // Namespace to the main schema's declaration name, as met during a build.
  std::unordered_map<std::string, std::string> FDeclarations;
  // Definitions found by FindReference, per schema the name was resolved in.
  struct TFoundReference {
    xml::TXmlNode Node;
    TkvoXmlSchema* Schema = nullptr;
  };
  std::unordered_map<const TkvoXmlSchema*, std::unordered_map<std::string, TFoundReference>> FFoundReferences;

  bool FUseTreeCache = true;
  bool FBuiltFromCache = false;
  // The skeleton being recorded by the current build (null when not recording).
  std::shared_ptr<TkvoXsdTreeSkeleton> FRecord;
  std::unordered_map<const TKvoXSDClientDataSet*, int> FRecordIndexes;
  std::unordered_set<const db::TField*> FMandatoryFields;
  size_t FMainInitialRows = 0;
  // A tree replayed from the cache whose schemas are not loaded yet.
  mutable std::shared_ptr<const TkvoXsdTreeSkeleton> FPendingSchemas;
};

}  // namespace kvo
