// kvoNFSeXsdUtils: tree datasets and their record hooks, structural fields,
// the dataset list, the handlers, the string list lookup and CheckFile.
#include "xsd/kvoNFSeXsdUtils.h"

#include <typeinfo>

#include "platform/rtl/Files.h"
#include "platform/rtl/SysUtils.h"
#include "support/kvoHelmUtils.h"

namespace kvo {

// The quotes are dropped after the list is joined, so a double quote inside an XPath goes as well,
// and the text of a list with several XPaths is not meant to be split back into items.
std::string ExtractXpathText(const rtl::TStringList& aXpathSl) {
  std::string text = rtl::Trim(aXpathSl.DelimitedText());
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '"') out += c;
  return out;
}

// ---------------------------------------------------------------------------
// Structural fields

TKvoFieldLink::TKvoFieldLink(rtl::TComponent* aOwner) : TkvoXSDStringField(aOwner) {
  // The shared field implementation starts this flag at true. A link only marks a place in the
  // tree, so it is switched off before anyone can use the field.
  SetGenerateFieldInXML(false);
}

TKvoHandleField::TKvoHandleField(rtl::TComponent* aOwner) : TKvoXSDIntegerField(aOwner) {
  SetGenerateFieldInXML(false);
}

// Both pointers may name the same dataset, which is then deregistered once. A dataset freed
// earlier has already been nulled by Notification, so no dead pointer is touched here.
TKvoHandleField::~TKvoHandleField() {
  if (FDataSetLinkName) RemoveFreeNotification(FDataSetLinkName);
  if (FHandleSource && FHandleSource != FDataSetLinkName) RemoveFreeNotification(FHandleSource);
}

void TKvoHandleField::SetDataSetLink(TKvoXSDClientDataSet* aValue) {
  if (aValue == FDataSetLinkName) return;
  // One registration serves both pointers, so it is given up only when the other pointer does not
  // need it. With link A and source A, setting the link to B keeps the registration with A;
  // dropping it would leave FHandleSource dangling once A is freed.
  if (FDataSetLinkName && FDataSetLinkName != FHandleSource) RemoveFreeNotification(FDataSetLinkName);
  FDataSetLinkName = aValue;
  if (FDataSetLinkName) FreeNotification(FDataSetLinkName);
}

void TKvoHandleField::SetHandleSource(TKvoXSDClientDataSet* aValue) {
  if (aValue == FHandleSource) return;
  if (FHandleSource && FHandleSource != FDataSetLinkName) RemoveFreeNotification(FHandleSource);
  FHandleSource = aValue;
  if (FHandleSource) FreeNotification(FHandleSource);
}

// The two tests are independent because one dataset may fill both roles. When only the source
// goes, HandleSource() falls back to the data set link.
void TKvoHandleField::Notification(rtl::TComponent* aComponent, rtl::TOperation aOperation) {
  TKvoXSDIntegerField::Notification(aComponent, aOperation);
  if (aOperation != rtl::opRemove) return;
  if (aComponent == FDataSetLinkName) FDataSetLinkName = nullptr;
  if (aComponent == FHandleSource) FHandleSource = nullptr;
}

// ---------------------------------------------------------------------------
// TKvoXSDClientDataSet

TKvoXSDClientDataSet::TKvoXSDClientDataSet(rtl::TComponent* aOwner)
    : TkvoDataSet(aOwner), FOwnDataSource(std::make_unique<db::TDataSource>()) {
  FOwnDataSource->SetDataSet(this);
  // From here until the destructor FDataSource is never null: it points to the owned source or to
  // one given from outside. The setter and Notification keep this rule, so the code can compare it
  // without a null test.
  FDataSource = FOwnDataSource.get();
}

TKvoXSDClientDataSet::~TKvoXSDClientDataSet() {
  // Only an outside source was registered for notification. The pointer is cleared before the
  // owned source is released, so nothing that runs during the release can get a dying source from
  // it.
  if (FDataSource != FOwnDataSource.get()) RemoveFreeNotification(FDataSource);
  FDataSource = nullptr;
  FOwnDataSource.reset();
}

void TKvoXSDClientDataSet::SetXPath(const std::string& aValue) { FXPath = aValue; }
void TKvoXSDClientDataSet::SetTypeName(const std::string& aValue) { FTypeName = aValue; }

void TKvoXSDClientDataSet::SetDataSource(db::TDataSource* aValue) {
  // Null stands for the owned source. It is swapped in before the comparison, so assigning null
  // twice does nothing the second time.
  if (!aValue) aValue = FOwnDataSource.get();
  if (aValue == FDataSource) return;
  if (FDataSource != FOwnDataSource.get()) RemoveFreeNotification(FDataSource);
  FDataSource = aValue;
  if (FDataSource != FOwnDataSource.get()) FreeNotification(FDataSource);
}

void TKvoXSDClientDataSet::Notification(rtl::TComponent* aComponent, rtl::TOperation aOperation) {
  TkvoDataSet::Notification(aComponent, aOperation);
  if (aOperation == rtl::opRemove && aComponent == FDataSource) FDataSource = FOwnDataSource.get();
}

// This is a linear search that stops at the first match, so the cast error arises only when a
// field without the interface comes before the matching one.
db::TField* TKvoXSDClientDataSet::FindFieldByXPath(const std::string& anXPath) const {
  for (db::TField* f : Fields()) {
    auto* x = dynamic_cast<IkvoXSDField*>(f);
    if (!x) throw EIntfCastError("Interface não suportada: o campo '" + f->FieldName() + "' não é um campo XSD");
    if (x->GetXPath().IndexOf(anXPath) >= 0) return f;
  }
  return nullptr;
}

// Without a master record the new record would have no master handle to copy in DoOnNewRecord. A
// master that has records, is inactive or is already being edited is left alone, so a pending
// master record is not posted from here.
void TKvoXSDClientDataSet::DoBeforeInsert() {
  TkvoDataSet::DoBeforeInsert();
  db::TDataSource* source = MasterSource();
  auto* master = source ? dynamic_cast<TKvoXSDClientDataSet*>(source->DataSet()) : nullptr;
  if (master && master->Active() && master->State() == db::dsBrowse && master->IsEmpty()) {
    // The master's own guard runs in turn, so every empty level above gets
    // one record, top level first.
    master->Insert();
    master->Post();
  }
}

const std::vector<TKvoXSDClientDataSet::TXsdFieldEntry>& TKvoXSDClientDataSet::XsdFields() const {
  // The table is refilled when the field set's version or the field count changes. A refill reuses
  // the same vector, so a reference or iterator from an earlier call must not be kept across field
  // changes. Being const does not make the call read-only: it may write the mutable cache.
  if (FXsdFieldsVersion != FieldsVersion() || FXsdFields.size() != static_cast<size_t>(FieldCount())) {
    FXsdFields.clear();
    for (int i = 0; i < FieldCount(); ++i) {
      db::TField* f = Fields()[i];
      auto* x = dynamic_cast<IkvoXSDField*>(f);
      // The exact class is compared, not the base: TKvoFieldLink derives from TkvoXSDStringField
      // but must not count as plain text. A field without the interface gets a null Xsd here
      // instead of an error.
      const std::type_info& t = typeid(*f);
      FXsdFields.push_back({f, x, dynamic_cast<TKvoXSDCustomStringField*>(f), x && x->IsStructuralField(),
                            t == typeid(TkvoXSDStringField) || t == typeid(TkvoXSDBlobField)});
    }
    // The version is recorded last, so a fill cut short by an exception is not marked as current.
    FXsdFieldsVersion = FieldsVersion();
  }
  return FXsdFields;
}

void TKvoXSDClientDataSet::InternalInsert() {
  TkvoDataSet::InternalInsert();
  // This is the only place that changes the counter, and it only grows. A cancelled insert leaves
  // a gap: insert, cancel, insert uses 1 and then 2.
  ++FLastHandle;
}

void TKvoXSDClientDataSet::DoOnNewRecord() {
  TkvoDataSet::DoOnNewRecord();
  // The record takes the counter as it stands, so InternalInsert has to have raised it before this
  // hook runs.
  FieldByName("Handle")->SetAsInteger(FLastHandle);
  // The list holds every handle field, "Handle" included; the loop below sorts out those with
  // nothing to copy. It is rebuilt only when the field set changes, which spares a cast per field
  // on each new record.
  if (FLinkedHandlesVersion != FieldsVersion()) {
    FLinkedHandles.clear();
    for (db::TField* f : Fields())
      if (auto* h = dynamic_cast<TKvoHandleField*>(f)) FLinkedHandles.push_back(h);
    FLinkedHandlesVersion = FieldsVersion();
  }
  for (TKvoHandleField* h : FLinkedHandles) {
    TKvoXSDClientDataSet* source = h->HandleSource();
    // An associative dataset's handle field is linked to the dataset itself. With a HandleSource
    // whose current handle is 3 it receives 3; with the self link alone it is skipped, as is a
    // field with no link.
    if (!source || source == this) continue;
    int32_t masterHandle = source->FieldByName("Handle")->AsInteger();
    if (masterHandle > 0) h->SetAsInteger(masterHandle);
  }
}

// Memo types get the string class here too, not TkvoXSDBlobField. Types not listed are left to the
// base class.
db::TFieldClass TKvoXSDClientDataSet::GetFieldClass(db::TFieldType aType) const {
  switch (aType) {
    case db::ftString: case db::ftMemo: case db::ftFmtMemo: case db::ftFixedChar: case db::ftWideString:
      return &db::CreateFieldOf<TkvoXSDStringField>;
    case db::ftSmallint: case db::ftInteger: case db::ftWord:
      return &db::CreateFieldOf<TKvoXSDIntegerField>;
    case db::ftFloat: case db::ftCurrency: case db::ftBCD:
      return &db::CreateFieldOf<TKvoXSDCurrencyField>;
    case db::ftDate: case db::ftTime: case db::ftDateTime: case db::ftTimeStamp:
      return &db::CreateFieldOf<TKvoXSDDateTimeField>;
    default:
      return TkvoDataSet::GetFieldClass(aType);
  }
}

// ---------------------------------------------------------------------------
// TkvoXsdDatasetList

TkvoXsdDatasetList::TkvoXsdDatasetList()
    : rtl::TComponentList(false), FList(std::make_unique<rtl::TComponentList>(true)) {}

TkvoXsdDatasetList::~TkvoXsdDatasetList() {
  // The datasets are freed while FList still exists. With reset alone the pointer would already be
  // null during their destructors, and a call back into this list would fail.
  FList->Clear();
  FList.reset();
}

// Datasets live in the owning FList, not in the inherited list, which is built as non-owning.
// Every method here must therefore go through FList.
int TkvoXsdDatasetList::Add(TKvoXSDClientDataSet* aXSDClientDataSet) { return FList->Add(aXSDClientDataSet); }

// An empty slot gives null, while a component of another class raises. The loops below test for
// null for this reason.
TKvoXSDClientDataSet* TkvoXsdDatasetList::GetItems(int aIndex) const {
  rtl::TComponent* c = FList->Items(aIndex);
  auto* ds = dynamic_cast<TKvoXSDClientDataSet*>(c);
  if (c && !ds) throw rtl::EInvalidOperation("Conversão de classe inválida");
  return ds;
}

void TkvoXsdDatasetList::SetItems(int aIndex, TKvoXSDClientDataSet* aXSDClientDataSet) {
  FList->SetItems(aIndex, aXSDClientDataSet);
}

int TkvoXsdDatasetList::Count() const { return FList->Count(); }
void TkvoXsdDatasetList::Clear() { FList->Clear(); }
void TkvoXsdDatasetList::Delete(int aIndex) { FList->Delete(aIndex); }

TKvoXSDClientDataSet* TkvoXsdDatasetList::GetDataSetByName(const std::string& aDatasetName) const {
  for (int i = 0; i < Count(); ++i) {
    TKvoXSDClientDataSet* ds = GetItems(i);
    if (ds && rtl::SameText(ds->Name(), aDatasetName)) return ds;
  }
  return nullptr;
}

void TkvoXsdDatasetList::PostDataSetsInList() {
  for (int i = Count() - 1; i >= 0; --i) {
    TKvoXSDClientDataSet* ds = GetItems(i);
    // The state is read when the loop reaches each dataset, so one already posted as a side effect
    // of an earlier Post is skipped.
    if (ds && (ds->State() == db::dsEdit || ds->State() == db::dsInsert)) ds->Post();
  }
}

void TkvoXsdDatasetList::CancelDataSetsInList() {
  for (int i = 0; i < Count(); ++i)
    if (TKvoXSDClientDataSet* ds = GetItems(i)) ds->Cancel();
}

// Handle counters are not reset: a dataset that had reached handle 5 gives its next record 6 after
// being emptied.
void TkvoXsdDatasetList::CleanDataSetsInList() {
  for (int i = 0; i < Count(); ++i)
    if (TKvoXSDClientDataSet* ds = GetItems(i)) ds->EmptyDataSet();
}

// ---------------------------------------------------------------------------
// Handlers

TkvoXsdClientDatasetHandler::TkvoXsdClientDatasetHandler(TKvoXSDClientDataSet* aXsdClientDataSet)
    : FXSDClientDataset(aXsdClientDataSet),
      FAlive(aXsdClientDataSet ? aXsdClientDataSet->LifeToken() : nullptr) {}

// The life token is asked before the raw pointer is handed out. Other methods reach the dataset
// through here, so a handler built on null or outliving its dataset raises instead of using a dead
// pointer.
TKvoXSDClientDataSet* TkvoXsdClientDatasetHandler::DataSet() const {
  if (!FXSDClientDataset || !FAlive || !FAlive->Alive())
    throw EkvoXSDException::CreateFmt("O dataset do manipulador \"%s\" não existe mais.", FName);
  return FXSDClientDataset;
}

std::string TkvoXsdClientDatasetHandler::GetFieldList() const {
  rtl::TStringList names;
  DataSet()->GetFieldNames(names);
  names.SetDelimiter(';');
  return names.DelimitedText();
}

db::TField* TkvoXsdClientDatasetHandler::Campo(const std::string& ANome) const {
  // A mapped name the dataset hook cut is found by its full text too.
  if (db::TField* f = FindFieldCut(*DataSet(), ANome)) return f;
  // Reached only when both the full and the cut name failed; it raises the error with the name the
  // caller gave.
  return DataSet()->FieldByName(ANome);
}

bool TkvoXsdClientDatasetHandler::CampoExiste(const std::string& ANome) const {
  return FindFieldCut(*DataSet(), ANome) != nullptr;
}

// In any other state the call does nothing, so a second call during an insert keeps the pending
// record.
void TkvoXsdClientDatasetHandler::Incluir() {
  if (DataSet()->State() == db::dsBrowse) DataSet()->Append();
}

void TkvoXsdClientDatasetHandler::Editar() {
  if (DataSet()->State() == db::dsBrowse) DataSet()->Edit();
}

void TkvoXsdClientDatasetHandler::Cancelar() { DataSet()->Cancel(); }

void TkvoXsdClientDatasetHandler::Salvar() {
  db::TDataSetState s = DataSet()->State();
  if (s == db::dsEdit || s == db::dsInsert) DataSet()->Post();
}

void TkvoXsdClientDatasetHandler::First() { DataSet()->First(); }
void TkvoXsdClientDatasetHandler::Next() { DataSet()->Next(); }
void TkvoXsdClientDatasetHandler::Prior() { DataSet()->Prior(); }
void TkvoXsdClientDatasetHandler::Last() { DataSet()->Last(); }
db::TDataSetState TkvoXsdClientDatasetHandler::State() const { return DataSet()->State(); }
bool TkvoXsdClientDatasetHandler::Eof() const { return DataSet()->Eof(); }
int TkvoXsdClientDatasetHandler::Count() const { return DataSet()->RecordCount(); }

TkvoXsdClientDatasetHandlerList::TkvoXsdClientDatasetHandlerList(rtl::TComponent* aOwner)
    : rtl::TComponent(aOwner), FList(std::make_unique<rtl::TObjectList>(true)) {}

TkvoXsdClientDatasetHandlerList::~TkvoXsdClientDatasetHandlerList() = default;

// The dataset must not be null, as its name is read first. A handler whose dataset is alive is
// returned without checking that it wraps this same dataset, so live datasets need distinct names.
TkvoXsdClientDatasetHandler* TkvoXsdClientDatasetHandlerList::Load(TKvoXSDClientDataSet* XSDClientDataset) {
  const std::string name = "hndl" + XSDClientDataset->Name();
  if (TkvoXsdClientDatasetHandler* h = GetHandlerByName(name)) {
    // A handler left behind by a freed dataset of the same name serves the new one.
    if (!h->FAlive || !h->FAlive->Alive()) {
      // Pointer and token must change together, because DataSet() judges the pointer by the token.
      h->FXSDClientDataset = XSDClientDataset;
      h->FAlive = XSDClientDataset->LifeToken();
    }
    return h;
  }
  auto* h = new TkvoXsdClientDatasetHandler(XSDClientDataset);
  h->SetName(name);
  // The list owns the handler from here on; Clear or the list's end frees it, and pointers handed
  // out earlier end with it.
  FList->Add(h);
  return h;
}

TkvoXsdClientDatasetHandler* TkvoXsdClientDatasetHandlerList::GetHandlerByName(const std::string& AName) const {
  for (int i = 0; i < FList->Count(); ++i) {
    // The unchecked cast holds because Load is the only method that adds to the list.
    auto* h = static_cast<TkvoXsdClientDatasetHandler*>(FList->Items(i));
    if (h->Name() == AName) return h;
  }
  return nullptr;
}

TkvoXsdClientDatasetHandler* TkvoXsdClientDatasetHandlerList::GetHandlerByDataSet(
    const std::string& AXSDClientDataSetName) const {
  return GetHandlerByName("hndl" + AXSDClientDataSetName);
}

TkvoXsdClientDatasetHandler* TkvoXsdClientDatasetHandlerList::GetHandlerByIndex(int AIndex) const {
  if (AIndex < 0 || AIndex >= FList->Count())
    throw EkvoXSDException::CreateFmt("Indexador \"%d\" não foi encontrado.", AIndex);
  return static_cast<TkvoXsdClientDatasetHandler*>(FList->Items(AIndex));
}

int TkvoXsdClientDatasetHandlerList::Count() const { return FList->Count(); }
void TkvoXsdClientDatasetHandlerList::Clear() { FList->Clear(); }

// ---------------------------------------------------------------------------
// TkvoXsdStringList

int TkvoXsdStringList::IndexOfValue(const std::string& Value) const {
  for (int i = 0; i < Count(); ++i) {
    const std::string& line = Strings(i);
    // The split is at the first separator. With "=" the line "a=b=c" has the value "b=c", and "a="
    // matches an empty Value.
    std::size_t sep = line.find(NameValueSeparator());
    if (sep == std::string::npos) continue;
    if (CompareStrings(std::string_view(line).substr(sep + 1), Value) == 0) return i;
  }
  return -1;
}

// ---------------------------------------------------------------------------
// Field names

std::string CortarNomeDeCampo(const std::string& aNome) {
  return rtl::Length(aNome) >= 32 ? rtl::Copy(aNome, 1, 30) : aNome;
}

db::TField* FindFieldCut(db::TDataSet& aDataSet, const std::string& aNome) {
  if (db::TField* f = aDataSet.FindField(aNome)) return f;
  const std::string cortado = CortarNomeDeCampo(aNome);
  // A name too short to be cut is not looked up twice. Long names that share their first 30
  // characters lead to the same cut name, so they find the same field.
  return cortado == aNome ? nullptr : aDataSet.FindField(cortado);
}

// ---------------------------------------------------------------------------
// Files

std::string CheckFile(const std::string& aFileName) {
  if (aFileName.empty()) return std::string();
  std::string full;
  {
    TkvoHelmUtils utils;
    full = utils.ExpandPath(aFileName);
  }
  // The message carries the expanded path, which shows where a relative name was looked for.
  if (!rtl::FileExists(full)) throw EkvoXSDFileNotFound::CreateFmt("Arquivo não encontrado: \"%s\"", full);
  return full;
}

}  // namespace kvo
