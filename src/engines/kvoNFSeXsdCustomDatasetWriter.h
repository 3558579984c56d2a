// kvoNFSeXsdCustomDataset, writer half: TkvoConvertFactory, the base of the
// conversion engines. Every engine reads one kind of input into a dataset tree
// (PopulaDataSet) and can write the tree back out as the provider's XML
// (GeraXMLEnvio), whatever it read.
//
//   std::unique_ptr<TkvoConvertFactory> e = TkvoConvertFactory::GetActionFactory(ftTx2, &tree);
//   e->SetFileContent(tx2);
//   e->PopulaDataSet();
//   std::string xml = e->GeraXMLEnvio();
//
// The writer creates every element and attribute at the place its XPath
// names, record by record, field by field: element order is creation order,
// so the document follows the order of the fields, which is schema order.
// A node that already exists at a path is not created again.
//
// Finding the node of a path is done, by default, through a shadow index of
// the nodes the writer itself created (children by namespace, local name and
// position), which answers exactly what the XPath selection of the path would
// answer. On that path the shadow nodes are the document: they keep names,
// namespace declarations, attributes and text as the DOM would, and are
// written straight to text with the DOM's serialisation rules, so no DOM node
// is made per element. SetUseNodeIndex(false) builds the DOM and sends every
// lookup to the XPath selection instead; both give the same text, and the
// tests compare them.
//
// On the index path the located steps of a record are split once per record
// and those of a field path once per run, and the fields of one record start
// their lookup from the nodes the record's own steps found for its previous
// field: a lookup only adds nodes below the step it is at, so those nodes do
// not change while the record is written.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/xml/XmlDom.h"
#include "xsd/kvoNFSeXsdUtils.h"

namespace db {
class TDataSet;
class TField;
}  // namespace db

namespace kvo {

class TkvoCustomXsdDataset;
class TkvoMappingFile;
class TkvoXPath;

class TkvoConvertFactory : public rtl::TObject {
 public:
  // Keeps aCustomXsdDataset (not owned); creates its own mapping object and the two lists.
  explicit TkvoConvertFactory(TkvoCustomXsdDataset* aCustomXsdDataset);
  ~TkvoConvertFactory() override;
  std::string ClassName() const override { return "TkvoConvertFactory"; }

  // A new engine for the kind of input: ftTx2 the TX2 reader, ftXml the XML
  // reader, ftDatabase the database reader; ftRec has none (nullptr).
  static std::unique_ptr<TkvoConvertFactory> GetActionFactory(TkvoFileType aType,
                                                              TkvoCustomXsdDataset* aCustomXsdDataset);

  // --- properties
  // The mapping table the lists were read from: the tree's own when it holds
  // the tree's mapping file, else the one the engine loaded.
  virtual TkvoMappingFile& GetMapping() const;
  virtual TkvoXsdStringList& GetComandsList() const { return *FComandsList; }
  virtual rtl::TStringList& GetFieldsList() const { return *FFieldsList; }
  virtual TkvoCustomXsdDataset* GetCustomXsdDataSet() const { return FCustomXsdDataSet; }
  virtual void SetCustomXsdDataSet(TkvoCustomXsdDataset* aValue) { FCustomXsdDataSet = aValue; }
  // Input file name and text. The base only stores them; the readers load their input.
  virtual std::string GetFileName() const { return FFileName; }
  // Reading a file replaces the input: the text held before no longer
  // describes it.
  virtual void SetFileName(const std::string& aValue) {
    FFileName = aValue;
    FFileContent.clear();
  }
  virtual std::string GetFileContent() const { return FFileContent; }
  virtual void SetFileContent(const std::string& aValue) { FFileContent = aValue; }
  // The stored text itself (no copy).
  const std::string& FileContentText() const noexcept { return FFileContent; }

  // Loads the engine's own mapping object from the tree's mapping file and
  // fills the command list ("comandos") and the field-name list (the section
  // named like the root dataset), both in lower case. Nothing when the tree
  // has no mapping file.
  virtual void LoadMappingLists();

  // Reads the engine's input into the tree.
  virtual void PopulaDataSet() = 0;
  // Copies the records of an outside dataset into the tree (database reader
  // only; the others raise EkvoXSDException).
  virtual void LoadFromDataset(db::TDataSet* aDataset);

  // The XML text of the whole tree: the tree's XMLHeader followed by the document.
  virtual std::string GeraXMLEnvio();

  // EkvoXSDException when aTree is missing, not built or empty; with a name,
  // also when no dataset has that name or XPath (ignoring case) unless the
  // tree ignores unknown elements.
  virtual void CheckDataSetList(TkvoCustomXsdDataset* aTree, const std::string& aName);
  // Sets attribute aName to aValue on aNode (replacing one of the same name).
  // Only the DOM path (SetUseNodeIndex(false)) calls it; the index path sets
  // attributes on its own nodes with the same rules.
  virtual void SetNodeAttribute(TkvoXPath& aXPath, const std::string& aName, const std::string& aValue,
                                xml::TXmlNode aNode);
  // Runs the tree's OnBeforeReadRecord, or marks every value field of aDataSet to be written.
  virtual void BeforeReadRecord(TKvoXSDClientDataSet* aDataSet);
  // Which of the field's XPaths is written (see the messages in the .cpp).
  virtual void ChooseXPath(db::TField* aField, int& aChosenPath);
  // Writes every record of aDataSet (and, at their link fields, of its details).
  virtual void WriteDataSet(TKvoXSDClientDataSet* aDataSet, TkvoXPath& aXPath, std::string aFrom);
  // Writes one field of the current record of aDataSet at aFieldXPath.
  virtual void WriteField(const std::string& aDataSetXPath, const std::string& aFieldXPath, db::TField* aField,
                          TkvoXPath& aXPath, TKvoXSDClientDataSet* aDataSet);

  // Node lookups through the writer's index (true, the default) or through
  // XPath selections on the document (false). Same output either way.
  void SetUseNodeIndex(bool aValue) noexcept { FUseNodeIndex = aValue; }
  bool GetUseNodeIndex() const noexcept { return FUseNodeIndex; }

 protected:
  // The located path of the current record of aDataSet: its XPath with the
  // record position ("Root/LoteRps[1]/ListaRps/Rps[2]"), masters first. While
  // a dataset is written the position counts only the records before it
  // that wrote something; otherwise it is the record number.
  std::string InstancePath(TKvoXSDClientDataSet* aDataSet) const;

 private:
  // One element (or the document) the writer knows, with its element children
  // grouped by namespace and local name in document order, and the names of
  // its attributes.
  // What few elements have: namespace declarations (prefix, "" for the
  // default one), attributes, and the attribute names the index looks up.
  struct TShadowExtra {
    std::vector<std::pair<std::string, std::string>> NsDefs;
    struct TAttr {
      std::string Prefix;  // as written ("" without namespace)
      std::string Local;
      std::string Href;    // namespace ("" and HasNs false without one)
      bool HasNs = false;
      std::string Value;
    };
    std::vector<TAttr> Attrs;
    std::vector<std::string> Attributes;
  };
  // One element the writer made (or the document), with its element children
  // grouped by namespace and local name in document order. It is the
  // document itself: its qualified name, its text (a part of FShadowText),
  // its extras and its element children in creation order are written
  // straight to text.
  struct TShadowNode {
    TShadowNode* Parent = nullptr;
    const std::string* Name = nullptr;  // null for the document
    std::unique_ptr<TShadowExtra> Ex;
    TShadowExtra& Extra() {
      if (!Ex) Ex = std::make_unique<TShadowExtra>();
      return *Ex;
    }
    size_t TextAt = 0;
    size_t TextLength = 0;
    enum : uint8_t { kNoContent, kText, kCData } Content = kNoContent;
    // Few distinct names per element: a short list searched in order.
    std::vector<std::pair<int, std::vector<TShadowNode*>>> Children;
    std::vector<TShadowNode*>* ChildrenOf(int aKey) {
      for (auto& c : Children)
        if (c.first == aKey) return &c.second;
      return nullptr;
    }
    std::vector<TShadowNode*> Ordered;
  };
  // Prefix and namespace of an element XPath of the tree.
  struct TNsInfo {
    std::string SelectPrefix;   // ObterPrefixoDoNode(path, false)
    std::string ElementPrefix;  // ObterPrefixoDoNode(path, true)
    std::string Namespace;      // ObterNamespaceDoXPath(path)
  };

  // One step of a field XPath as the schema names it, with what the writer
  // needs to find and create its node.
  struct TPlainStep {
    std::string Step;         // the step text ("Numero", "@Id")
    bool IsAttribute = false;
    // Prefix and namespace of the path up to this step (an entry of the run's
    // FNsInfo, or an empty one for attributes).
    const TNsInfo* Info = nullptr;
    const std::string* Uri = nullptr;  // namespace the selection prefix stands for
    bool Resolved = true;     // false when that prefix is not declared
    int Key = 0;              // ChildKey(Uri, Step): what the selection matches
    int ElementKey = 0;       // ChildKey(Info.Namespace, Step): what a created element is
    std::string ElementName;  // the qualified name a created element gets
    bool ValidName = false;   // ElementName is a qualified name
  };
  // A field of a dataset as the walk sees it.
  struct TFieldInfo {
    db::TField* Field;
    IkvoXSDField* Xsd;
    TKvoFieldLink* Link;
    bool IsHandle;
  };
  const std::vector<TFieldInfo>& FieldInfos(TKvoXSDClientDataSet* aDataSet);

  const TNsInfo& NsInfo(const std::string& aPlainPath);
  const std::vector<TPlainStep>& PlainSteps(const std::string& aFieldXPath);
  void ResetIndex(TkvoXPath& aXPath);
  // Forgets the index and caches of a GeraXMLEnvio run.
  void ClearRun();
  TShadowNode* Created(TShadowNode* aParent, int aKey);
  // A number for a namespace and local name, the same for the same pair during a run.
  int ChildKey(const std::string& aNamespace, const std::string& aLocalName);
  // Creates the attribute or element of one step below aParent; answers the element (null for an attribute).
  xml::TXmlNode CreateNode(TkvoXPath& aXPath, const std::string& aPlainStep, bool aLast, const TNsInfo& aInfo,
                           const std::string& aValue, db::TField* aField, xml::TXmlNode aParent);
  // The index path's own document: elements made, attributes set and the
  // text written as the DOM would make, set and serialise them.
  TShadowNode* CreateShadow(TShadowNode* aParent, const TPlainStep& aStep, bool aLast, const std::string& aValue,
                            db::TField* aField);
  void ShadowSetAttribute(TShadowNode* aNode, const std::string& aName, const std::string& aValue);
  // The namespace aPrefix ("" the default) stands for at aNode, or null.
  const std::string* ShadowNamespace(const TShadowNode* aNode, const std::string& aPrefix) const;
  void ShadowXml(const TShadowNode* aRoot, std::string& aOut) const;
  std::string FShadowRootName;
  std::string FShadowText;  // the texts of the run's elements, one after the other

  // One step of a located path, split once: "Rps[2]" is Name "Rps", Position 2.
  struct TLocStep {
    std::string Text;      // the step as located
    std::string Name;      // the element name without the position
    std::string AttrName;  // the step without its first character (the name of an "@" step)
    int Position = 0;      // 0 when the step names no position
  };
  static void ParseLocated(const std::string& aStep, TLocStep& aOut);
  static void ParseLocated(const std::vector<std::string>& aSteps, std::vector<TLocStep>& aOut);
  // The located steps of a field of the current record of aDataSet, in two
  // parts (the record's own steps, then the field's steps below them), so that
  // no step is copied per field.
  struct TRelSteps;
  const TRelSteps& RelSteps(const std::string& aDataSetXPath, const std::string& aFieldXPath);
  void LocatedSteps(const TRelSteps& aRel, bool aRootDataSet, TKvoXSDClientDataSet* aDataSet,
                    const std::vector<TLocStep>*& aHead, const std::vector<TLocStep>*& aTail);
  // The two ways of WriteField: XPath selections of every step, or the node index.
  void WriteFieldPlain(const std::string& aFieldXPath, const std::vector<std::string>& aLocated,
                       const std::string& aValue, db::TField* aField, TkvoXPath& aXPath);
  void WriteFieldIndexed(const std::vector<TPlainStep>& aPlain, const std::vector<TLocStep>& aHead,
                         const std::vector<TLocStep>& aTail, const std::string& aValue, db::TField* aField,
                         TkvoXPath& aXPath);

  std::unique_ptr<TkvoMappingFile> FMapping;
  bool FMappingOfTree = false;
  std::unique_ptr<TkvoXsdStringList> FComandsList;
  std::unique_ptr<rtl::TStringList> FFieldsList;
  TkvoCustomXsdDataset* FCustomXsdDataSet = nullptr;
  std::string FFileName;
  std::string FFileContent;

  bool FUseNodeIndex = true;
  // State of one GeraXMLEnvio run.
  std::deque<TShadowNode> FShadowNodes;
  TShadowNode* FShadowDocument = nullptr;
  TShadowNode* FShadowRoot = nullptr;
  std::unordered_map<std::string, std::string> FSelectionNamespaces;  // prefix -> uri
  std::unordered_map<std::string, TNsInfo> FNsInfo;
  std::unordered_map<std::string, std::vector<TPlainStep>> FPlainSteps;
  std::unordered_map<const TKvoXSDClientDataSet*, std::vector<TFieldInfo>> FFieldInfos;
  // Position of the element of each dataset's current record while it is written.
  std::unordered_map<const TKvoXSDClientDataSet*, int> FRecordPosition;
  uint64_t FFieldsWritten = 0;
  std::unordered_map<std::string, int> FKeyIds;
  std::string FChildKey;  // ChildKey's buffer
  // The field XPath relative to its dataset's XPath, split (key: field XPath, LF, dataset XPath).
  struct TRelSteps {
    std::string Rel;                 // the field XPath with the dataset XPath removed
    bool Simple = true;              // Rel is empty or starts with "/"
    std::vector<TLocStep> Steps;     // the steps after that "/" (all steps for the root dataset)
  };
  std::unordered_map<std::string, TRelSteps> FRelSteps;
  // What a field was last written with: its paths and their split forms, so
  // that the next record finds them without hashing the paths again.
  struct TFieldPaths {
    std::string FieldXPath;
    std::string DataSetXPath;
    const std::vector<TPlainStep>* Plain = nullptr;
    const TRelSteps* Rel = nullptr;
  };
  std::unordered_map<const db::TField*, TFieldPaths> FFieldPaths;
  // The split instance path of the last record written, and the record it belongs to.
  const TKvoXSDClientDataSet* FInstanceDataSet = nullptr;
  uint64_t FRecordSerial = 0;
  uint64_t FInstanceSerial = 0;
  std::vector<TLocStep> FInstanceSteps;
  std::vector<TLocStep> FLocated;
  const std::vector<TLocStep> FNoSteps;
  std::string FRelKey;
  // Node sets of the index walk, kept to reuse their storage.
  std::vector<TShadowNode*> FCurrentNodes;
  std::vector<TShadowNode*> FNextNodes;
  // Which split instance path FInstanceSteps holds (changes with every split
  // and every run), and what its steps found for the last field written with
  // it: the node set after them and the keys of the steps.
  uint64_t FInstanceVersion = 0;
  uint64_t FHeadVersion = 0;
  std::vector<int> FHeadKeys;
  std::vector<TShadowNode*> FHeadNodes;
  // The field the walk is choosing an XPath for, with its XSD side.
  db::TField* FChoosingField = nullptr;
  IkvoXSDField* FChoosingXsd = nullptr;
};

}  // namespace kvo
