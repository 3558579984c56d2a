// kvoNFSeXsdUtils: typed fields and client datasets of the dataset tree, the
// list that owns a tree's datasets, the handlers that scripts use, a string
// list with lookup by value, two file and XPath functions and the unit's
// constants. The mapping file reader (TkvoMappingFile) of this unit lives in
// kvoNFSeXsdUtilsMapping.h, the schema classes in kvoNFSeXsdUtilsSchema.h.
#pragma once

#include <memory>
#include <string>

#include "platform/db/DBClient.h"
#include "platform/rtl/Classes.h"
#include "support/kvoNFSeException.h"
#include "xsd/kvoDataSet2.h"

namespace kvo {

class TKvoXSDClientDataSet;

// ---------------------------------------------------------------------------
// Constants and enumerations

// Kind of input of a configured dataset.
enum TkvoFileType { ftTx2, ftRec, ftXml, ftDatabase };
// TkvoXSDFormDefaultType (fdtQualified, fdtUnqualified) is declared with the
// schema classes in kvoNFSeXsdUtilsSchema.h.

inline constexpr const char* DEFAULTXMLHEADER = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
inline constexpr const char* MAPPING_COMANDOS = "comandos";
inline constexpr const char* C_XMLENVIOSECTION = "XMLENVIO";
inline constexpr const char* C_NSPREFIXFIELD = "NsPrefix";
inline constexpr const char* C_NAMESPACEFIELD = "Namespace";
inline constexpr const char* DEFNSPREFIX = "default";
// Opening text of a digital-signature element.
inline constexpr const char* C_SIGNATURE = "Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"";
inline constexpr const char* NONAMESPACE = "xmlns=\"\"";

// Identifier of the field interface.
inline constexpr const char* IID_IkvoXSDField = "{18DEB6E2-4F00-43A5-A1FB-06FAC6F50C84}";

// A field met where the field interface is required does not offer it.
class EIntfCastError : public rtl::Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EIntfCastError"; }
};

// ---------------------------------------------------------------------------
// Field interface and field classes

// What every XSD field offers: its XPaths, its XSD type, its empty-tag flag
// and whether the XML writer emits it. The field's life is its dataset's.
class IkvoXSDField {
 public:
  virtual ~IkvoXSDField() = default;
  // The field's XPath list (owned by the field).
  virtual rtl::TStringList& GetXPath() = 0;
  // Replaces the XPath list with a copy of aValue.
  virtual void SetXPath(const rtl::TStrings& aValue) = 0;
  virtual std::string GetXsdType() const = 0;
  virtual void SetXsdType(const std::string& aValue) = 0;
  // The field's own empty-tag flag.
  virtual bool GetGeraTagVazia() const = 0;
  virtual void SetGeraTagVazia(bool aValue) = 0;
  virtual bool GetGenerateFieldInXML() const = 0;
  virtual void SetGenerateFieldInXML(bool aValue) = 0;
  // The XPath list as one text (ExtractXpathText).
  virtual std::string GetXPathText() const = 0;
  // True for the fields that hold the tree's structure (handles and links),
  // never invoice values: answered without a cast per field and record.
  virtual bool IsStructuralField() const { return false; }
};

// The XPath list as one text: the list's delimited text, trimmed, without
// double quotes. A list of one XPath gives that XPath.
std::string ExtractXpathText(const rtl::TStringList& aXpathSl);

// The four values every XSD field class carries, and the interface over them.
template <class TBase>
class TKvoXSDFieldImpl : public TBase, public IkvoXSDField {
 public:
  explicit TKvoXSDFieldImpl(rtl::TComponent* aOwner) : TBase(aOwner), FXPath(std::make_unique<rtl::TStringList>()) {}

  rtl::TStringList& GetXPath() override { return *FXPath; }
  void SetXPath(const rtl::TStrings& aValue) override { FXPath->Assign(aValue); }
  std::string GetXsdType() const override { return FXsdType; }
  void SetXsdType(const std::string& aValue) override { FXsdType = aValue; }
  bool GetGeraTagVazia() const override { return FGeraTagVazia; }
  void SetGeraTagVazia(bool aValue) override { FGeraTagVazia = aValue; }
  bool GetGenerateFieldInXML() const override { return FGenerateFieldInXML; }
  void SetGenerateFieldInXML(bool aValue) override { FGenerateFieldInXML = aValue; }
  std::string GetXPathText() const override { return ExtractXpathText(*FXPath); }

  // The published properties, under the names scripts use.
  rtl::TStringList& XPath() { return *FXPath; }
  const rtl::TStringList& XPath() const { return *FXPath; }
  bool GenerateFieldInXML() const { return FGenerateFieldInXML; }
  std::string XPathText() const { return GetXPathText(); }
  const std::string& XsdType() const { return FXsdType; }
  // This class's own empty-tag flag (SetGeraTagVazia sets it).
  bool GeraTagVazia() const { return FGeraTagVazia; }

 private:
  std::unique_ptr<rtl::TStringList> FXPath;
  std::string FXsdType;
  bool FGenerateFieldInXML = true;
  bool FGeraTagVazia = false;
};

// Base string field of the tree: carries only its empty-tag flag (the one the
// invoice rules read and write through this class).
class TKvoXSDCustomStringField : public db::TStringField {
 public:
  explicit TKvoXSDCustomStringField(rtl::TComponent* aOwner = nullptr) : db::TStringField(aOwner) {}
  std::string ClassName() const override { return "TKvoXSDCustomStringField"; }
  bool GeraTagVazia() const noexcept { return FGeraTagVazia; }
  void SetGeraTagVazia(bool aValue) noexcept { FGeraTagVazia = aValue; }

 private:
  bool FGeraTagVazia = false;
};

// The string field of the tree. Its own empty-tag flag (GetGeraTagVazia,
// reached through the interface) stands beside the one inherited from
// TKvoXSDCustomStringField; both start false and are independent.
class TkvoXSDStringField : public TKvoXSDFieldImpl<TKvoXSDCustomStringField> {
 public:
  explicit TkvoXSDStringField(rtl::TComponent* aOwner = nullptr) : TKvoXSDFieldImpl(aOwner) {}
  std::string ClassName() const override { return "TkvoXSDStringField"; }
};

// Text of any length (made for lengths of 256 and more).
class TkvoXSDBlobField : public TKvoXSDFieldImpl<db::TMemoField> {
 public:
  explicit TkvoXSDBlobField(rtl::TComponent* aOwner = nullptr) : TKvoXSDFieldImpl(aOwner) {}
  std::string ClassName() const override { return "TkvoXSDBlobField"; }
};

class TKvoXSDIntegerField : public TKvoXSDFieldImpl<db::TIntegerField> {
 public:
  explicit TKvoXSDIntegerField(rtl::TComponent* aOwner = nullptr) : TKvoXSDFieldImpl(aOwner) {}
  std::string ClassName() const override { return "TKvoXSDIntegerField"; }
};

class TKvoXSDCurrencyField : public TKvoXSDFieldImpl<db::TCurrencyField> {
 public:
  explicit TKvoXSDCurrencyField(rtl::TComponent* aOwner = nullptr) : TKvoXSDFieldImpl(aOwner) {}
  std::string ClassName() const override { return "TKvoXSDCurrencyField"; }
};

class TKvoXSDDateTimeField : public TKvoXSDFieldImpl<db::TDateTimeField> {
 public:
  explicit TKvoXSDDateTimeField(rtl::TComponent* aOwner = nullptr) : TKvoXSDFieldImpl(aOwner) {}
  std::string ClassName() const override { return "TKvoXSDDateTimeField"; }
};

// Marks, in a master dataset, where the records of a detail dataset belong;
// never written as an XML value.
class TKvoFieldLink : public TkvoXSDStringField {
 public:
  explicit TKvoFieldLink(rtl::TComponent* aOwner = nullptr);
  std::string ClassName() const override { return "TKvoFieldLink"; }
  bool IsStructuralField() const override { return true; }
  bool GetBidirecional() const noexcept { return FBidirecional; }
  void SetBidirecional(bool aValue) noexcept { FBidirecional = aValue; }
  bool Bidirecional() const noexcept { return FBidirecional; }

 private:
  bool FBidirecional = false;
};

// Holds a record handle: "Handle" the record's own, "Handle_<master>" the
// handle of the master record. DataSetLink is the dataset whose current
// "Handle" a new record takes (not owned; cleared when that dataset is freed).
// HandleSource, when set, takes that role instead while DataSetLink stays
// what it was: the handle fields of an associative dataset are linked to the
// associative dataset itself (the database engine tells its handle columns by
// that) and take their values from the two datasets of the relation.
class TKvoHandleField : public TKvoXSDIntegerField {
 public:
  explicit TKvoHandleField(rtl::TComponent* aOwner = nullptr);
  ~TKvoHandleField() override;
  std::string ClassName() const override { return "TKvoHandleField"; }
  bool IsStructuralField() const override { return true; }
  TKvoXSDClientDataSet* GetDataSetLink() const noexcept { return FDataSetLinkName; }
  void SetDataSetLink(TKvoXSDClientDataSet* aValue);
  TKvoXSDClientDataSet* DataSetLink() const noexcept { return FDataSetLinkName; }
  // The dataset whose current "Handle" a new record takes: HandleSource when
  // set, else DataSetLink. Not owned; cleared when that dataset is freed.
  TKvoXSDClientDataSet* GetHandleSource() const noexcept { return FHandleSource; }
  void SetHandleSource(TKvoXSDClientDataSet* aValue);
  TKvoXSDClientDataSet* HandleSource() const noexcept { return FHandleSource ? FHandleSource : FDataSetLinkName; }

 protected:
  void Notification(rtl::TComponent* aComponent, rtl::TOperation aOperation) override;

 private:
  TKvoXSDClientDataSet* FDataSetLinkName = nullptr;
  TKvoXSDClientDataSet* FHandleSource = nullptr;
};

// ---------------------------------------------------------------------------
// Tree dataset

// One dataset of the tree: one complex or repeating XML element.
class TKvoXSDClientDataSet : public TkvoDataSet {
 public:
  // Creates the owned data source bound to this dataset; LastHandle 0.
  explicit TKvoXSDClientDataSet(rtl::TComponent* aOwner = nullptr);
  // Frees the owned data source, then the dataset.
  ~TKvoXSDClientDataSet() override;
  std::string ClassName() const override { return "TKvoXSDClientDataSet"; }

  // The first field, in field order, whose XPath list holds anXPath (ignoring
  // case); nullptr when none. A field without the field interface raises
  // EIntfCastError.
  db::TField* FindFieldByXPath(const std::string& anXPath) const;

  // Each field in field order with its field interface and its string-field
  // class (null where it has none), found once per field set: the writer and
  // the invoice hooks visit every field of every record.
  struct TXsdFieldEntry {
    db::TField* Field;
    IkvoXSDField* Xsd;
    TKvoXSDCustomStringField* CustomString;
    bool Structural;  // a handle or link field
    bool PlainText;   // its text is its stored text (the tree's string and memo fields)
  };
  const std::vector<TXsdFieldEntry>& XsdFields() const;

  // Properties. The accessors of XPath, DataSource, LastHandle and TypeName
  // are virtual.
  const std::string& XPath() const { return GetXPath(); }
  const std::string& TypeName() const { return GetTypeName(); }
  int32_t LastHandle() const { return GetLastHandle(); }
  db::TDataSource* DataSource() const { return GetDataSource(); }
  bool Abstrato() const noexcept { return FAbstrato; }
  void SetAbstrato(bool aValue) noexcept { FAbstrato = aValue; }
  bool Associativo() const noexcept { return FAssociativo; }
  void SetAssociativo(bool aValue) noexcept { FAssociativo = aValue; }
  const std::string& MasterName() const noexcept { return FMasterName; }
  void SetMasterName(const std::string& aValue) { FMasterName = aValue; }
  const std::string& AssociationName() const noexcept { return FAssociationName; }
  void SetAssociationName(const std::string& aValue) { FAssociationName = aValue; }

  virtual void SetXPath(const std::string& aValue);
  // Makes aValue the data source that DataSource answers. The dataset never
  // takes over a source given from outside: it keeps (and at the end frees)
  // the one it created, and goes back to it when the given source is freed
  // or nullptr is assigned.
  virtual void SetDataSource(db::TDataSource* aValue);
  virtual const std::string& GetXPath() const { return FXPath; }
  virtual int32_t GetLastHandle() const { return FLastHandle; }
  virtual db::TDataSource* GetDataSource() const { return FDataSource; }
  virtual const std::string& GetTypeName() const { return FTypeName; }
  virtual void SetTypeName(const std::string& aValue);

 protected:
  // Empty-master guard: a master of this class with no records, in browse
  // state, first receives one posted record.
  void DoBeforeInsert() override;
  // New-record handles: "Handle" takes LastHandle; every other handle field
  // linked to another dataset takes that dataset's current "Handle" when it
  // is greater than 0.
  void DoOnNewRecord() override;
  // Insert counter: LastHandle grows by one per inserted record.
  void InternalInsert() override;
  db::TFieldClass GetFieldClass(db::TFieldType aType) const override;
  void Notification(rtl::TComponent* aComponent, rtl::TOperation aOperation) override;

 private:
  std::string FXPath;
  int32_t FLastHandle = 0;
  db::TDataSource* FDataSource = nullptr;  // the source DataSource answers
  std::string FTypeName;
  bool FAssociativo = false;
  std::string FMasterName;
  std::string FAssociationName;
  bool FAbstrato = false;
  std::unique_ptr<db::TDataSource> FOwnDataSource;  // created by the constructor
  // The handle fields linked to other datasets, found once per field set.
  std::vector<TKvoHandleField*> FLinkedHandles;
  uint64_t FLinkedHandlesVersion = ~uint64_t(0);
  mutable std::vector<TXsdFieldEntry> FXsdFields;
  mutable uint64_t FXsdFieldsVersion = ~uint64_t(0);
};

// ---------------------------------------------------------------------------
// Dataset list

// Owns every dataset of a tree: removing a dataset, or clearing the list,
// frees it.
class TkvoXsdDatasetList : public rtl::TComponentList {
 public:
  TkvoXsdDatasetList();
  ~TkvoXsdDatasetList() override;
  std::string ClassName() const override { return "TkvoXsdDatasetList"; }

  // Appends; the new index.
  int Add(TKvoXSDClientDataSet* aXSDClientDataSet);
  TKvoXSDClientDataSet* GetItems(int aIndex) const;
  // Replaces (and frees) the dataset at aIndex.
  void SetItems(int aIndex, TKvoXSDClientDataSet* aXSDClientDataSet);
  TKvoXSDClientDataSet* Items(int aIndex) const { return GetItems(aIndex); }
  TKvoXSDClientDataSet* operator[](int aIndex) const { return GetItems(aIndex); }
  int Count() const;
  void Clear();
  void Delete(int aIndex);
  // The first dataset whose component name equals aDatasetName ignoring case; nullptr when none.
  TKvoXSDClientDataSet* GetDataSetByName(const std::string& aDatasetName) const;
  // Posts, from the last dataset to the first, each one in edit or insert state.
  void PostDataSetsInList();
  // Cancels, from the first to the last, each dataset's pending edit.
  void CancelDataSetsInList();
  // Empties, from the first to the last, each dataset (structure kept).
  void CleanDataSetsInList();

 private:
  std::unique_ptr<rtl::TComponentList> FList;
};

// ---------------------------------------------------------------------------
// Handlers

// Script-friendly access to one dataset (not owned).
class TkvoXsdClientDatasetHandler : public rtl::TObject {
 public:
  explicit TkvoXsdClientDatasetHandler(TKvoXSDClientDataSet* aXsdClientDataSet);
  std::string ClassName() const override { return "TkvoXsdClientDatasetHandler"; }

  const std::string& Name() const noexcept { return FName; }
  void SetName(const std::string& aName) { FName = aName; }
  // The wrapped dataset; EkvoXSDException once it was freed.
  TKvoXSDClientDataSet* DataSet() const;

  // The field names joined by ";".
  std::string GetFieldList() const;
  // The field named ANome; the platform's field-not-found error when none.
  db::TField* Campo(const std::string& ANome) const;
  // True exactly when Campo(ANome) finds a field ("Handle" included).
  bool CampoExiste(const std::string& ANome) const;
  // Appends a record, only in browse state.
  void Incluir();
  // Edits the current record, only in browse state.
  void Editar();
  void Cancelar();
  // Posts, only in edit or insert state.
  void Salvar();
  void First();
  void Next();
  void Prior();
  void Last();
  db::TDataSetState State() const;
  bool Eof() const;
  int Count() const;

 private:
  friend class TkvoXsdClientDatasetHandlerList;
  TKvoXSDClientDataSet* FXSDClientDataset;
  std::shared_ptr<const rtl::TLifeToken> FAlive;
  std::string FName;
};

// Owns the handlers that scripts ask for, one per dataset name.
class TkvoXsdClientDatasetHandlerList : public rtl::TComponent {
 public:
  explicit TkvoXsdClientDatasetHandlerList(rtl::TComponent* aOwner = nullptr);
  ~TkvoXsdClientDatasetHandlerList() override;
  std::string ClassName() const override { return "TkvoXsdClientDatasetHandlerList"; }

  // The handler named "hndl" + the dataset's name, created and appended when missing.
  TkvoXsdClientDatasetHandler* Load(TKvoXSDClientDataSet* XSDClientDataset);
  // The first handler named exactly AName (letter case counts); nullptr when none.
  TkvoXsdClientDatasetHandler* GetHandlerByName(const std::string& AName) const;
  TkvoXsdClientDatasetHandler* GetHandlerByDataSet(const std::string& AXSDClientDataSetName) const;
  // The handler at AIndex; EkvoXSDException "Indexador \"%d\" não foi encontrado." outside the list.
  TkvoXsdClientDatasetHandler* GetHandlerByIndex(int AIndex) const;
  TkvoXsdClientDatasetHandler* HandlerByName(const std::string& AName) const { return GetHandlerByName(AName); }
  TkvoXsdClientDatasetHandler* HandlerByDataSet(const std::string& AName) const { return GetHandlerByDataSet(AName); }
  TkvoXsdClientDatasetHandler* HandlerByIndex(int AIndex) const { return GetHandlerByIndex(AIndex); }
  int Count() const;
  void Clear();

 private:
  std::unique_ptr<rtl::TObjectList> FList;
};

// ---------------------------------------------------------------------------
// String list with lookup by value

class TkvoXsdStringList : public rtl::TStringList {
 public:
  std::string ClassName() const override { return "TkvoXsdStringList"; }
  // The first line whose value part (after the first name-value separator)
  // equals Value by the list's comparison; lines without a separator are
  // skipped; -1 when none.
  int IndexOfValue(const std::string& Value) const;
};

// ---------------------------------------------------------------------------
// Field names

// The invoice layer's dataset hook cuts field names of 32 characters or more
// to their first 30 (names of up to 31 stay): the name a field bears after
// the hook. Lookups by a mapped name go through FindFieldCut so that the
// full name still finds the field.
std::string CortarNomeDeCampo(const std::string& aNome);
// The field named aNome in aDataSet, or, when there is none and aNome is cut
// by CortarNomeDeCampo, the field of the cut name; null when neither exists.
db::TField* FindFieldCut(db::TDataSet& aDataSet, const std::string& aNome);

// ---------------------------------------------------------------------------
// Files

// "" for an empty name; otherwise the expanded full path of an existing
// file, or EkvoXSDFileNotFound "Arquivo não encontrado: \"<path>\"".
std::string CheckFile(const std::string& aFileName);

}  // namespace kvo
