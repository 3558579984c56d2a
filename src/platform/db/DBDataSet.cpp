// DBDataSet: the dataset state machine, the record store and its views,
// master-detail scoping, filters, Locate and bookmarks; and TDataSource.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/db/DB.h"
#include "platform/db/DBFilter.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Utf8.h"

namespace db {

namespace {

// Distance between the Order values of neighbouring appended records. The wide gap lets an
// inserted record take a value in between without touching the others: between 1048576 and 2097152
// it gets 1572864. NewOrder renumbers once a gap is used up.
constexpr int64_t kOrderGap = int64_t(1) << 20;

// Types whose values are handled as text in link coercion, Locate and filter constants. Blob, byte
// and unknown types count as text too, so they are never converted to numbers there.
bool IsTextType(TFieldType t) {
  switch (t) {
    case ftString: case ftFixedChar: case ftWideString: case ftFixedWideChar: case ftMemo:
    case ftFmtMemo: case ftWideMemo: case ftBlob: case ftGraphic: case ftTypedBinary:
    case ftBytes: case ftVarBytes: case ftOraBlob: case ftOraClob: case ftGuid: case ftUnknown:
      return true;
    default: return false;
  }
}

// The text types whose field size follows the definition in CreateFields; memos and blobs are left
// out.
bool IsSizedText(TFieldType t) {
  return t == ftString || t == ftFixedChar || t == ftWideString || t == ftFixedWideChar;
}

using TValueView = std::variant<std::monostate, int64_t, double, bool, std::string_view>;

// Gives a view without copying text: the string_view points into v, so v must outlive the result.
// The case numbers are the alternative positions of TFieldValue, with 0 for null.
TValueView ToView(const TFieldValue& v) {
  switch (v.index()) {
    case 1: return std::get<int64_t>(v);
    case 2: return std::get<double>(v);
    case 3: return std::get<bool>(v);
    case 4: return std::string_view(std::get<std::string>(v));
    default: return std::monostate{};
  }
}

// Orders two stored values: null first, numbers by value, Booleans as 0/1,
// texts by their bytes; values of different kinds by kind.
int CompareValues(const TValueView& a, const TValueView& b) {
  // Widens an integer, double or Boolean to double and answers false for null and text, which lets
  // mixed numeric kinds be compared.
  auto num = [](const TValueView& v, double& d) {
    if (const int64_t* i = std::get_if<int64_t>(&v)) { d = static_cast<double>(*i); return true; }
    if (const double* f = std::get_if<double>(&v)) { d = *f; return true; }
    if (const bool* x = std::get_if<bool>(&v)) { d = *x ? 1 : 0; return true; }
    return false;
  };
  bool an = std::holds_alternative<std::monostate>(a), bn = std::holds_alternative<std::monostate>(b);
  // Two nulls are equal, which keeps the ordering consistent for sorting; a single null goes
  // before any value.
  if (an || bn) return an == bn ? 0 : an ? -1 : 1;
  const int64_t* ai = std::get_if<int64_t>(&a);
  const int64_t* bi = std::get_if<int64_t>(&b);
  // Two integers are compared as integers, because as doubles, large neighbours such as
  // 9007199254740992 and 9007199254740993 would look equal.
  if (ai && bi) return *ai < *bi ? -1 : *ai > *bi ? 1 : 0;
  double x, y;
  if (num(a, x) && num(b, y)) return x < y ? -1 : x > y ? 1 : 0;
  const std::string_view* as = std::get_if<std::string_view>(&a);
  const std::string_view* bs = std::get_if<std::string_view>(&b);
  if (as && bs) {
    int c = as->compare(*bs);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  return as ? 1 : -1;  // numbers before texts
}

// Appends an unambiguous encoding of v; integral numbers encode alike
// whatever their stored kind, so an integer key finds a float link value.
void EncodeValue(const TValueView& v, std::string& out) {
  // Link keys join several encoded values, so each one must show where it ends. Numbers close with
  // ";" and texts carry their length: "a","bc" gives S1:aS2:bc while "ab","c" gives S2:abS1:c.
  // Without the length both pairs would yield the same key.
  if (std::holds_alternative<std::monostate>(v)) {
    out += 'N';
    return;
  }
  if (const int64_t* i = std::get_if<int64_t>(&v)) {
    out += 'I';
    out += std::to_string(*i);
    out += ';';
    return;
  }
  if (const bool* b = std::get_if<bool>(&v)) {
    out += *b ? "I1;" : "I0;";
    return;
  }
  if (const double* d = std::get_if<double>(&v)) {
    // Below 9e15 a whole double converts to int64_t exactly, so 3.0 becomes I3; just like the
    // integer 3. Fractions and larger values take the F form with 17 significant digits, enough to
    // tell any two doubles apart; 2.5 becomes F2.5;.
    if (std::floor(*d) == *d && std::fabs(*d) < 9e15) {
      out += 'I';
      out += std::to_string(static_cast<int64_t>(*d));
      out += ';';
    } else {
      char buf[40];
      std::snprintf(buf, sizeof buf, "F%.17g;", *d);
      out += buf;
    }
    return;
  }
  std::string_view s = std::get<std::string_view>(v);
  out += 'S';
  out += std::to_string(s.size());
  out += ':';
  out += s;
}

// The filter's form of a stored value of aField.
TFilterValue ToFilterValue(const TField* aField, const TValueView& v) {
  switch (v.index()) {
    case 1: {
      int64_t i = std::get<int64_t>(v);
      // A ftBCD integer holds the scaled amount, so it is divided by the scale before it meets a
      // plain number in a filter.
      if (aField->DataType() == ftBCD) return static_cast<double>(i) / rtl::Currency::Scale;
      return static_cast<double>(i);
    }
    case 2: return std::get<double>(v);
    case 3: return std::get<bool>(v) ? 1.0 : 0.0;
    case 4: return std::string(std::get<std::string_view>(v));
    default: return std::monostate{};
  }
}

// Cuts at ";", trims each name and drops empty ones, so " A ; B;;" gives A and B, and an empty
// text gives no names. The loop runs while start equals the size too; the final step to p + 1 ends
// it.
std::vector<std::string> SplitNames(const std::string& aNames) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= aNames.size()) {
    std::size_t p = aNames.find(';', start);
    if (p == std::string::npos) p = aNames.size();
    std::string name = rtl::Trim(std::string_view(aNames).substr(start, p - start));
    if (!name.empty()) out.push_back(name);
    start = p + 1;
  }
  return out;
}

}  // namespace

// Reads a stored record for the filter.
class TFilterReaderImpl : public TFilterRecordReader {
 public:
  // Keeps a bare pointer, so the reader must not outlive the record; Accepts and Locate create one
  // per record tested.
  explicit TFilterReaderImpl(const TDataSet::TRecord* aRecord) : FRecord(aRecord) {}
  TFilterValue FieldValue(const TField* aField) const override {
    // A field that is not bound to a slot has FieldNo 0 and reads as null; without this test the
    // subtraction would wrap to a huge slot number.
    if (aField->FieldNo() <= 0) return std::monostate{};
    return ToFilterValue(aField, FRecord->View(static_cast<std::size_t>(aField->FieldNo() - 1)));
  }

 private:
  const TDataSet::TRecord* FRecord;
};

// ---------------------------------------------------------------------------
// TDataSource

TDataSource::TDataSource(rtl::TComponent* aOwner) : rtl::TComponent(aOwner) {}

// Leaves the master first, then cuts the link of each detail. The details are copied and the list
// cleared beforehand, since MasterChanged runs event handlers that may alter the list. With
// FMasterSource null, the forced call makes each open detail drop its grouping and show its
// records unscoped.
TDataSource::~TDataSource() {
  SetDataSet(nullptr);
  std::vector<TDataSet*> details = FDetails;
  FDetails.clear();
  for (TDataSet* d : details) {
    d->FMasterSource = nullptr;
    d->MasterChanged(true);
  }
}

// Moves this source from one dataset's list to the other's and then forces the details to rebuild.
// The cycle test walks from the new dataset up through its masters and throws if it meets a detail
// of this source. It runs before anything changes, so a refused dataset leaves the old link whole.
void TDataSource::SetDataSet(TDataSet* aDataSet) {
  if (aDataSet == FDataSet) return;
  for (TDataSet* d : FDetails) {
    for (TDataSet* m = aDataSet; m; m = m->FMasterSource ? m->FMasterSource->FDataSet : nullptr)
      if (m == d) throw EDatabaseError(SCircularDataLink);
  }
  if (FDataSet) {
    auto& v = FDataSet->FDataSources;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  }
  FDataSet = aDataSet;
  if (FDataSet) FDataSet->FDataSources.push_back(this);
  // Works on a copy because a detail's scroll handlers may link or unlink datasets during the
  // loop.
  std::vector<TDataSet*> details = FDetails;
  for (TDataSet* d : details) d->MasterChanged(true);
}

// LinkActive reads FEnabled, so disabling the source makes the details show their records without
// scope, and enabling it scopes them again.
void TDataSource::SetEnabled(bool aEnabled) {
  if (aEnabled == FEnabled) return;
  FEnabled = aEnabled;
  std::vector<TDataSet*> details = FDetails;
  for (TDataSet* d : details) d->MasterChanged(true);
}

TDataSetState TDataSource::State() const { return FDataSet ? FDataSet->State() : dsInactive; }

void TDataSource::NotifyDetails() {
  if (!FEnabled) return;
  // By index: a detail may unlink itself while it is told.
  for (std::size_t i = 0; i < FDetails.size(); ++i) FDetails[i]->MasterChanged(false);
}

// Tells a detail only when the changed field is one of its master fields, compared without regard
// to case. The inner loop stops at the first match, so a field named twice causes one notice.
void TDataSource::NotifyFieldChange(const TField* aField) {
  if (!FEnabled) return;
  for (std::size_t i = 0; i < FDetails.size(); ++i) {
    TDataSet* d = FDetails[i];
    for (const std::string& n : d->FMasterFieldNames)
      if (rtl::SameText(n, aField->FieldName())) {
        d->MasterChanged(false);
        break;
      }
  }
}

// ---------------------------------------------------------------------------
// TDataSet: construction, structure

TDataSet::TDataSet(rtl::TComponent* aOwner) : rtl::TComponent(aOwner) {}

// FDestroying goes up first, so that RemoveField and MasterChanged return early while the parts
// are taken down. Sources are released through a copy because SetDataSet erases from FDataSources.
// The closing loop depends on a deleted field leaving FFields; otherwise it would not end.
TDataSet::~TDataSet() {
  FDestroying = true;
  DetachMaster();
  std::vector<TDataSource*> sources = FDataSources;
  for (TDataSource* s : sources) s->SetDataSet(nullptr);
  FState = dsInactive;
  ClearRecords();
  FIndexFields.clear();
  while (!FFields.FList.empty()) delete FFields.FList.back();
}

// Breaks both sides of the link but refreshes nothing; SetMasterSource calls MasterChanged
// afterwards.
void TDataSet::DetachMaster() {
  if (!FMasterSource) return;
  auto& v = FMasterSource->FDetails;
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
  FMasterSource = nullptr;
}

// Both paths throw, so callers may go on as if their check had passed, as FieldByName does with
// its pointer. A named dataset puts its name before the message.
void TDataSet::DatabaseError(const std::string& aMessage) const {
  if (Name().empty()) throw EDatabaseError(aMessage);
  throw EDatabaseError(Name() + ": " + aMessage);
}

void TDataSet::CheckActive() const {
  if (FState == dsInactive) DatabaseError(SDataSetClosed);
}

void TDataSet::CheckInactive() const {
  if (FState != dsInactive && !FDestroying) DatabaseError(SDataSetOpen);
}

TField* TDataSet::FieldByName(std::string_view aName) const {
  TField* f = FFields.FindField(aName);
  if (!f) DatabaseError(rtl::Format(SFieldNotFound, {std::string(aName)}));
  return f;
}

void TDataSet::GetFieldNames(rtl::TStrings& aList) const {
  aList.BeginUpdate();
  aList.Clear();
  for (TField* f : FFields.FList) aList.Add(f->FieldName());
  aList.EndUpdate();
}

// The field gets no slot yet: FieldNo is assigned by BindFields when the table opens.
void TDataSet::AddField(TField* aField) {
  FFields.Add(aField);
  aField->FDataSet = this;
  ++FFieldsVersion;
}

// The other fields keep their FieldNo, so the stored records stay readable without being
// rewritten. On an open dataset, losing an index field drops the whole ordering, and a parsed
// filter is parsed again because it may point to this field. Either case rebuilds the view and
// goes to the first record.
void TDataSet::RemoveField(TField* aField) {
  FFields.Remove(aField);
  ++FFieldsVersion;
  aField->FDataSet = nullptr;
  aField->FFieldNo = 0;
  // Taken out here so that Close does not delete the field a second time through
  // DestroyDefaultFields.
  FDefaultFields.erase(std::remove(FDefaultFields.begin(), FDefaultFields.end(), aField),
                       FDefaultFields.end());
  if (FDestroying || !Active()) return;
  bool reshape = false;
  if (std::find(FIndexFields.begin(), FIndexFields.end(), aField) != FIndexFields.end()) {
    FIndexFields.clear();
    FStructuresValid = false;
    reshape = true;
  }
  if (FFilterExpr) {
    // The parsed filter may name the field: parse it again, or drop it when
    // it no longer parses.
    try {
      ParseFilter();
    } catch (const rtl::Exception&) {
      FFilterExpr.reset();
    }
    reshape = true;
  }
  if (reshape) {
    RefreshView();
    FCurrent = FView->empty() ? -1 : 0;
    ResetFlags();
    DataChanged();
  }
}

// Maps a definition's type to the function that builds its field; several types share one class,
// such as ftDateTime and ftTimeStamp. A null answer means the type is not supported, and
// CreateFields turns it into an error.
TFieldClass TDataSet::GetFieldClass(TFieldType aType) const {
  switch (aType) {
    case ftString: case ftFixedChar: return &CreateFieldOf<TStringField>;
    case ftWideString: case ftFixedWideChar: return &CreateFieldOf<TWideStringField>;
    case ftMemo: case ftFmtMemo: case ftWideMemo: return &CreateFieldOf<TMemoField>;
    case ftBlob: case ftGraphic: case ftTypedBinary: case ftBytes: case ftVarBytes:
    case ftOraBlob: case ftOraClob:
      return &CreateFieldOf<TBlobField>;
    case ftSmallint: return &CreateFieldOf<TSmallintField>;
    case ftInteger: return &CreateFieldOf<TIntegerField>;
    case ftWord: return &CreateFieldOf<TWordField>;
    case ftAutoInc: return &CreateFieldOf<TAutoIncField>;
    case ftLargeint: return &CreateFieldOf<TLargeintField>;
    case ftBoolean: return &CreateFieldOf<TBooleanField>;
    case ftFloat: return &CreateFieldOf<TFloatField>;
    case ftCurrency: return &CreateFieldOf<TCurrencyField>;
    case ftBCD: case ftFMTBcd: return &CreateFieldOf<TBCDField>;
    case ftDate: return &CreateFieldOf<TDateField>;
    case ftTime: return &CreateFieldOf<TTimeField>;
    case ftDateTime: case ftTimeStamp: return &CreateFieldOf<TDateTimeField>;
    default: return nullptr;
  }
}

void TDataSet::CreateFields() {
  for (int i = 0; i < FFieldDefs.Count(); ++i) {
    const TFieldDef& def = FFieldDefs.Items(i);
    TFieldClass cls = GetFieldClass(def.DataType);
    if (!cls) DatabaseError("Tipo de campo não suportado: " + FieldTypeName(def.DataType));
    // Until AddField hands the field to the dataset nothing else refers to it, hence the delete in
    // the catch block when naming or adding fails.
    TField* f = cls(this);
    try {
      f->SetFieldName(def.Name);
      // A sized text field takes the definition's size; made for a memo
      // definition (a class may answer so) it stays unlimited unless sized.
      if (IsSizedText(f->DataType())) {
        if (IsSizedText(def.DataType)) f->FSize = def.Size > 0 ? def.Size : f->FSize;
        else f->FSize = def.Size;
      }
      f->SetRequired(def.Required);
      AddField(f);
    } catch (...) {
      delete f;
      throw;
    }
    // Remembers which fields came from definitions. Close deletes these, while persistent fields
    // survive it.
    FDefaultFields.push_back(f);
  }
}

// Deleting a field may erase it from FDefaultFields through RemoveField, so the loop runs over a
// copy with the member already cleared.
void TDataSet::DestroyDefaultFields() {
  std::vector<TField*> fields = FDefaultFields;
  FDefaultFields.clear();
  for (TField* f : fields) delete f;
}

// Numbers the fields from 1 in list order. Slot indexes in records and buffers are FieldNo - 1, so
// the third field uses slot 2, and 0 stays free to mean unbound. It must run before records are
// made, since FSlotCount sizes the edit buffer.
void TDataSet::BindFields() {
  int n = 0;
  for (TField* f : FFields.FList) f->FFieldNo = ++n;
  FSlotCount = static_cast<std::size_t>(n);
}

// Builds a record in one allocation: the header, then one slot per value, then the bytes of the
// texts. A first pass adds up the text sizes and a second one fills the slots. Offsets count from
// the start of the record: "ab" and "cde" land at head and head + 2, with TextBytes 5.
TDataSet::TRecord* TDataSet::TRecord::Make(uint64_t aId, int64_t aOrder,
                                           const std::vector<TFieldValue>& aValues) {
  std::size_t text = 0;
  for (const TFieldValue& v : aValues)
    if (const std::string* str = std::get_if<std::string>(&v)) text += str->size();
  const std::size_t head = sizeof(TRecord) + aValues.size() * sizeof(TStoredValue);
  void* mem = ::operator new(head + text);
  // A size that does not fit is kept as UINT32_MAX: such a record is never copied as one block.
  TRecord* r = new (mem) TRecord{aId, aOrder, static_cast<uint32_t>(aValues.size()),
                                 static_cast<uint32_t>(std::min<std::size_t>(text, UINT32_MAX))};
  TStoredValue* slots = r->Slots();
  std::size_t at = head;
  for (std::size_t i = 0; i < aValues.size(); ++i) {
    TStoredValue& slot = slots[i];
    slot.V.I = 0;
    slot.Length = 0;
    Store(slot, aValues[i], mem, at);
  }
  return r;
}

// Builds the record that replaces aOld after an edit: slots marked in aSet come from aValues, the
// others from aOld. Id and Order are carried over, so bookmarks and the storage position survive.
// aOld is left untouched, and the caller frees it.
TDataSet::TRecord* TDataSet::TRecord::MakeMerged(const TRecord& aOld, const std::vector<TFieldValue>& aValues,
                                                 const std::vector<uint8_t>& aSet) {
  const std::size_t count = std::max<std::size_t>(aOld.Count, aValues.size());
  const TStoredValue* old = aOld.Slots();
  // A slot counts as changed only when it is marked and has a value entry. A marked null is
  // therefore a real change to null, while an unmarked null in aValues means the old value stays.
  auto isSet = [&](std::size_t i) { return i < aSet.size() && aSet[i] && i < aValues.size(); };
  std::size_t text = 0, added = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (isSet(i)) {
      if (const std::string* str = std::get_if<std::string>(&aValues[i])) added += str->size();
    } else if (i < aOld.Count && old[i].Kind == 4) {
      text += old[i].Length;
    }
  }
  const std::size_t head = sizeof(TRecord) + count * sizeof(TStoredValue);
  const char* oldBase = reinterpret_cast<const char*>(&aOld);
  // Usually the old texts are copied as one block and the new ones follow
  // them (slots keep their offsets); once the texts replaced by edits would
  // outweigh the live ones, every text is copied on its own instead.
  const std::size_t kept = std::size_t(aOld.TextBytes) + added;
  if (count == aOld.Count && aOld.TextBytes < UINT32_MAX && kept < UINT32_MAX &&
      kept - (text + added) <= text + added + 256) {
    void* mem = ::operator new(head + kept);
    TRecord* r = new (mem) TRecord{aOld.Id, aOld.Order, static_cast<uint32_t>(count), static_cast<uint32_t>(kept)};
    char* base = static_cast<char*>(mem);
    // Slots and texts are copied together. The slot count is the same, so the texts start at the
    // same distance from the record and the old offsets remain right.
    std::memcpy(base + sizeof(TRecord), oldBase + sizeof(TRecord), count * sizeof(TStoredValue) + aOld.TextBytes);
    TStoredValue* slots = r->Slots();
    // New texts go behind the whole old block, dead bytes included.
    std::size_t at = head + aOld.TextBytes;
    for (std::size_t i = 0; i < count; ++i) {
      if (!isSet(i)) continue;
      TStoredValue& slot = slots[i];
      slot.V.I = 0;
      slot.Length = 0;
      Store(slot, aValues[i], mem, at);
    }
    return r;
  }
  text += added;
  void* mem = ::operator new(head + text);
  TRecord* r = new (mem) TRecord{aOld.Id, aOld.Order, static_cast<uint32_t>(count),
                                 static_cast<uint32_t>(std::min<std::size_t>(text, UINT32_MAX))};
  TStoredValue* slots = r->Slots();
  char* base = static_cast<char*>(mem);
  std::size_t at = head;
  for (std::size_t i = 0; i < count; ++i) {
    TStoredValue& slot = slots[i];
    slot.V.I = 0;
    slot.Length = 0;
    slot.Kind = 0;
    if (!isSet(i)) {
      if (i >= aOld.Count) continue;
      // Copies kind, number and length in one go; for a text the offset still refers to aOld and
      // is replaced just below.
      slot = old[i];
      if (slot.Kind == 4) {
        std::memcpy(base + at, oldBase + old[i].V.Offset, old[i].Length);
        slot.V.Offset = at;
        at += old[i].Length;
      }
      continue;
    }
    const TFieldValue& v = aValues[i];
    Store(slot, v, mem, at);
  }
  return r;
}

// Writes one value and moves aAt past its text. Kind is the variant's index, so the order of
// TFieldValue's alternatives is part of the record format. For a text too long for a 32-bit length
// it frees aMem before throwing, because the callers hold that block without a guard.
void TDataSet::TRecord::Store(TStoredValue& aSlot, const TFieldValue& aValue, void* aMem, std::size_t& aAt) {
  aSlot.Kind = static_cast<uint8_t>(aValue.index());
  switch (aSlot.Kind) {
    case 1: aSlot.V.I = std::get<int64_t>(aValue); break;
    case 2: aSlot.V.D = std::get<double>(aValue); break;
    case 3: aSlot.V.B = std::get<bool>(aValue); break;
    case 4: {
      const std::string& str = std::get<std::string>(aValue);
      if (str.size() > UINT32_MAX) {
        ::operator delete(aMem);
        throw EDatabaseError("Texto longo demais para um campo");
      }
      std::memcpy(static_cast<char*>(aMem) + aAt, str.data(), str.size());
      aSlot.V.Offset = aAt;
      aSlot.Length = static_cast<uint32_t>(str.size());
      aAt += str.size();
      break;
    }
    default: break;
  }
}

// Records come from a raw operator new with placement construction, so the destructor is called by
// hand and the block released the same way; a plain delete would not match. Null is accepted.
void TDataSet::TRecord::Free(TRecord* aRecord) noexcept {
  if (!aRecord) return;
  aRecord->~TRecord();
  ::operator delete(aRecord);
}

// Reads a slot without copying. A slot past Count is null. A text view points into this record and
// dies with it, for example when Post replaces the record after an edit.
TDataSet::TValueView TDataSet::TRecord::View(std::size_t aSlot) const noexcept {
  if (aSlot >= Count) return std::monostate{};
  const TStoredValue& slot = Slots()[aSlot];
  switch (slot.Kind) {
    case 1: return slot.V.I;
    case 2: return slot.V.D;
    case 3: return slot.V.B;
    case 4: return std::string_view(reinterpret_cast<const char*>(this) + slot.V.Offset, slot.Length);
    default: return std::monostate{};
  }
}

// The owning counterpart of View: texts are copied, so the result outlives the record.
TFieldValue TDataSet::TRecord::Get(std::size_t aSlot) const {
  TValueView v = View(aSlot);
  switch (v.index()) {
    case 1: return std::get<int64_t>(v);
    case 2: return std::get<double>(v);
    case 3: return std::get<bool>(v);
    case 4: return std::string(std::get<std::string_view>(v));
    default: return TFieldValue{};
  }
}

// ---------------------------------------------------------------------------
// Opening, closing, table operations

void TDataSet::CreateDataSet() {
  // Closed is required because opening discards all records. Persistent fields win over
  // definitions when both exist, and the definitions are then rewritten from them.
  CheckInactive();
  if (FFields.Count() > 0) {
    // Persistent fields define the table; the definitions follow them.
    FFieldDefs.Clear();
    for (TField* f : FFields.FList) {
      if (FFieldDefs.IndexOf(f->FieldName()) >= 0)
        DatabaseError(rtl::Format(SDuplicateFieldName, {f->FieldName()}));
      FFieldDefs.Add(f->FieldName(), f->DataType(), f->Size(), f->Required());
    }
  } else {
    if (FFieldDefs.Count() == 0) DatabaseError(SNoFieldDefs);
    CreateFields();
  }
  FTableCreated = true;
  OpenTable();
}

void TDataSet::Open() {
  if (Active()) return;
  // Fields made from definitions are deleted by Close, so reopening such a table has to create
  // them again. With persistent fields the structure is still there and opening is enough.
  if (!FTableCreated || FFields.Count() == 0) CreateDataSet();
  else OpenTable();
}

void TDataSet::SetActive(bool aActive) {
  if (aActive) Open();
  else Close();
}

// Slots must be numbered before records exist, and index fields resolved before the structures are
// built. An unknown index name throws while the dataset is still inactive. ClearRecords runs here
// as well as in Close, so the table starts empty.
void TDataSet::OpenTable() {
  if (BeforeOpen) BeforeOpen(this);
  BindFields();
  ClearRecords();
  ResolveIndex();
  FState = dsBrowse;
  try {
    // A filter text set while closed is parsed here for the first time, so a syntax error appears
    // on opening; the catch block puts the state back to inactive.
    if (!FFilterText.empty()) ParseFilter();
  } catch (...) {
    FState = dsInactive;
    throw;
  }
  FStructuresValid = false;
  BuildStructures();
  // The master's key is computed once the index fields are resolved, as it is coerced to their
  // types; RefreshView then picks the matching group.
  FScopeKey = LinkActive() ? MasterKey() : std::string();
  RefreshView();
  ResetFlags();
  FCurrent = FView->empty() ? -1 : 0;
  FBof = true;
  if (AfterOpen) AfterOpen(this);
  DataChanged();
}

// A pending edit or insert is dropped, not posted. The state turns inactive before the default
// fields are deleted, so RemoveField does not rebuild views for them. Details are told last, when
// they find the master closed and their link inactive.
void TDataSet::Close() {
  if (!Active()) return;
  if (BeforeClose) BeforeClose(this);
  FState = dsInactive;
  ClearRecords();
  FView = nullptr;
  FCurrent = -1;
  FBof = FEof = true;
  FFilterExpr.reset();
  FIndexFields.clear();
  DestroyDefaultFields();
  if (AfterClose) AfterClose(this);
  DataChanged();
}

// FAll owns the records; the sorted list, the groups and the filtered view hold the same pointers
// and must be emptied with it. FView goes back to FAll because it may point to a group list that
// has just been destroyed.
void TDataSet::ClearRecords() {
  for (TRecord* r : FAll) TRecord::Free(r);
  FAll.clear();
  FSorted.clear();
  FGroups.clear();
  FFilteredView.clear();
  FBuffer.clear();
  FEditRecord = nullptr;
  FInsertBefore = nullptr;
  FModified = false;
  FView = &FAll;
  FCurrent = -1;
}

void TDataSet::EmptyDataSet() {
  CheckActive();
  // The pending edit is abandoned first, since it reads its unchanged slots from a record about to
  // be freed.
  if (FState == dsEdit || FState == dsInsert || FState == dsSetKey) {
    FState = dsBrowse;
    FBuffer.clear();
    FEditRecord = nullptr;
  }
  ClearRecords();
  FStructuresValid = false;
  BuildStructures();
  RefreshView();
  ResetFlags();
  DataChanged();
}

// Rebuilds the visible records and stands on the first one (none when the
// view is empty), as after a change of scope or filter.
void TDataSet::RestartView() {
  RefreshView();
  FCurrent = FView->empty() ? -1 : 0;
  ResetFlags();
  // Comes after ResetFlags, which would clear the flag again on a view with records.
  FBof = true;
  DataChanged();
}

// Sets both end flags only for an empty view and pulls the position back into range. After
// deleting the last of five records, FCurrent is 4 with four left and becomes 3; -1 on a view with
// records also goes to the last one.
void TDataSet::ResetFlags() {
  bool empty = !FView || FView->empty();
  FBof = empty;
  FEof = empty;
  if (FView && (FCurrent < 0 || FCurrent >= static_cast<int>(FView->size())))
    FCurrent = empty ? -1 : static_cast<int>(FView->size()) - 1;
}

// ---------------------------------------------------------------------------
// Ordering and master-detail structures

void TDataSet::ResolveIndex() {
  // Collected in a local list first, so an unknown name throws with the former index fields still
  // in place.
  std::vector<TField*> fields;
  for (const std::string& n : SplitNames(FIndexFieldNames)) fields.push_back(FieldByName(n));
  FIndexFields = std::move(fields);
}

// The link needs an enabled source, an open master, master field names and at least as many index
// fields as names. With two names and one index field it is inactive, and the detail shows its
// records unscoped.
bool TDataSet::LinkActive() const {
  if (!FMasterSource || !FMasterSource->FEnabled || !FMasterSource->FDataSet) return false;
  if (!FMasterSource->FDataSet->Active() || FMasterFieldNames.empty() || FIndexFields.empty()) return false;
  return FMasterFieldNames.size() <= FIndexFields.size();
}

TDataSet::TOrdering TDataSet::Ordering() const {
  if (LinkActive()) return TOrdering::Grouped;
  if (!FIndexFields.empty()) return TOrdering::Sorted;
  return TOrdering::Storage;
}

// Uses the ordering the lists were built with, not the one wanted now: a master may have closed
// before the detail rebuilds, and searches must follow the lists as they stand. Ties are settled
// by Order, which differs for each record, so the order is strict and binary searches can find one
// record.
int TDataSet::CompareRecords(const TRecord* a, const TRecord* b) const {
  std::size_t from = 0;
  // Records of one group share their link values, so comparison starts after them. In this mode
  // the result makes sense only for records of the same group.
  if (FBuiltOrdering == TOrdering::Grouped) from = FLinkCount;
  if (FBuiltOrdering != TOrdering::Storage) {
    for (std::size_t i = from; i < FIndexFields.size(); ++i) {
      std::size_t slot = static_cast<std::size_t>(FIndexFields[i]->FieldNo() - 1);
      int c = CompareValues(a->View(slot), b->View(slot));
      if (c != 0) return c;
    }
  }
  return a->Order < b->Order ? -1 : a->Order > b->Order ? 1 : 0;
}

// Encodes the link fields the way MasterKey encodes the master's values; the two must stay in step
// or details would find no records.
std::string TDataSet::GroupKey(const TRecord* aRecord) const {
  std::string key;
  for (std::size_t i = 0; i < FLinkCount; ++i)
    EncodeValue(aRecord->View(static_cast<std::size_t>(FIndexFields[i]->FieldNo() - 1)), key);
  return key;
}

// The stored form, for the detail's link field aTarget, of a master value.
static TFieldValue CoerceLinkValue(const TFieldValue& v, const TField* aTarget) {
  if (std::holds_alternative<std::monostate>(v)) return v;
  bool targetText = IsTextType(aTarget->DataType());
  bool valueText = std::holds_alternative<std::string>(v);
  // Values of the same broad kind pass unchanged, since integers and whole doubles already encode
  // alike.
  if (targetText == valueText) return v;
  std::string text;
  if (valueText) {
    text = std::get<std::string>(v);
  } else {
    std::string k;
    EncodeValue(ToView(v), k);  // integral values as I<digits>;
    if (k[0] == 'I') text = k.substr(1, k.size() - 2);
    else if (const double* d = std::get_if<double>(&v)) text = rtl::FloatToStr(*d);
    else return v;
    return targetText ? TFieldValue(text) : v;
  }
  int64_t i;
  // Text for a numeric link field is tried as an integer, then as a float: " 42 " becomes 42. Text
  // that is neither stays text, whose S encoding matches no number.
  if (rtl::TryStrToInt64(rtl::Trim(text), i)) return i;
  double d;
  if (rtl::TryStrToFloat(rtl::Trim(text), d)) return d;
  return v;
}

// Reads the master's values in the order of the names, coerced to the detail's index fields. A
// name the master does not have contributes a null, so the detail shows the records whose link
// field is null.
std::string TDataSet::MasterKey() const {
  std::string key;
  TDataSet* master = FMasterSource ? FMasterSource->FDataSet : nullptr;
  const std::vector<std::string>& names = FMasterFieldNames;
  for (std::size_t i = 0; i < names.size() && i < FIndexFields.size(); ++i) {
    TField* mf = master ? master->FindField(names[i]) : nullptr;
    TFieldValue v = mf ? mf->RawValue() : TFieldValue{};
    EncodeValue(ToView(CoerceLinkValue(v, FIndexFields[i])), key);
  }
  return key;
}

void TDataSet::BuildStructures() {
  // Set before any comparison, since CompareRecords and GroupKey depend on the built ordering and
  // the link count. Clearing the groups may leave FView pointing to a destroyed list, so
  // RefreshView must follow before the view is used.
  FBuiltOrdering = Ordering();
  FLinkCount = FBuiltOrdering == TOrdering::Grouped ? FMasterFieldNames.size() : 0;
  FSorted.clear();
  FGroups.clear();
  auto less = [this](const TRecord* a, const TRecord* b) { return CompareRecords(a, b) < 0; };
  if (FBuiltOrdering == TOrdering::Sorted) {
    FSorted = FAll;
    std::stable_sort(FSorted.begin(), FSorted.end(), less);
  } else if (FBuiltOrdering == TOrdering::Grouped) {
    // Walks FAll in storage order, so every group is already ordered by Order; sorting is needed
    // only when index fields remain after the link.
    for (TRecord* r : FAll) FGroups[GroupKey(r)].push_back(r);
    if (FIndexFields.size() > FLinkCount)
      for (auto& g : FGroups) std::stable_sort(g.second.begin(), g.second.end(), less);
  }
  FStructuresValid = true;
}

bool TDataSet::FilterActive() const { return FFiltered && (FFilterExpr || FOnFilterRecord); }

// The parsed expression is tried first and the event only for records that pass it, so both must
// accept. During the event the dataset is in dsFilter with FFilterRecord set, which makes field
// reads use r instead of the current record. State and record are restored when the handler
// throws, too.
bool TDataSet::Accepts(const TRecord* r) const {
  if (FFilterExpr) {
    TFilterReaderImpl reader(r);
    if (!FFilterExpr->Matches(reader, (FFilterOptions & foCaseInsensitive) != 0,
                              (FFilterOptions & foNoPartialCompare) == 0))
      return false;
  }
  if (FOnFilterRecord) {
    TDataSet* self = const_cast<TDataSet*>(this);
    TDataSetState saved = self->FState;
    TRecord* savedRec = self->FFilterRecord;
    self->FFilterRecord = const_cast<TRecord*>(r);
    self->FState = dsFilter;
    bool accept = true;
    try {
      FOnFilterRecord(self, accept);
    } catch (...) {
      self->FState = saved;
      self->FFilterRecord = savedRec;
      throw;
    }
    self->FState = saved;
    self->FFilterRecord = savedRec;
    return accept;
  }
  return true;
}

bool TDataSet::InScope(const TRecord* r) const {
  return FBuiltOrdering != TOrdering::Grouped || GroupKey(r) == FScopeKey;
}

// Points FView at the list that fits the current ordering and rebuilds the structures when they
// are out of date. Unfiltered views share the base list without copying. Looking up the scope key
// creates an empty group when it has no records, which gives FView a list to point to and later
// inserts a place to go.
void TDataSet::RefreshView() {
  if (!FStructuresValid || FBuiltOrdering != Ordering()) BuildStructures();
  const TRecordList* base = &FAll;
  if (FBuiltOrdering == TOrdering::Sorted) base = &FSorted;
  else if (FBuiltOrdering == TOrdering::Grouped) base = &FGroups[FScopeKey];
  if (FilterActive()) {
    FFilteredView.clear();
    for (TRecord* r : *base)
      if (Accepts(r)) FFilteredView.push_back(r);
    FView = &FFilteredView;
  } else {
    FFilteredView.clear();
    FView = base;
  }
}

void TDataSet::AddToStructures(TRecord* r) {
  auto less = [this](const TRecord* a, const TRecord* b) { return CompareRecords(a, b) < 0; };
  if (FBuiltOrdering == TOrdering::Sorted) {
    FSorted.insert(std::upper_bound(FSorted.begin(), FSorted.end(), r, less), r);
  } else if (FBuiltOrdering == TOrdering::Grouped) {
    // The record goes to the group of its own link values, which need not be the one on show.
    // Appending at the end is tried before searching.
    TRecordList& g = FGroups[GroupKey(r)];
    if (g.empty() || less(g.back(), r)) g.push_back(r);
    else g.insert(std::upper_bound(g.begin(), g.end(), r, less), r);
  }
  // A filtered view is a separate copy and needs its own insert, made only for a record in the
  // current scope that the filter accepts. Unfiltered views point at the base lists and see the
  // change by themselves.
  if (FView == &FFilteredView && InScope(r) && Accepts(r))
    FFilteredView.insert(std::upper_bound(FFilteredView.begin(), FFilteredView.end(), r, less), r);
}

void TDataSet::RemoveFromStructures(TRecord* r) {
  auto less = [this](const TRecord* a, const TRecord* b) { return CompareRecords(a, b) < 0; };
  // Binary search reaches the first record that is not less, and the pointer test then confirms it
  // is the same record. r must still hold the values it was filed under, so this runs before the
  // record is freed.
  auto drop = [&](TRecordList& list) {
    auto it = std::lower_bound(list.begin(), list.end(), r, less);
    for (; it != list.end() && !less(r, *it); ++it)
      if (*it == r) {
        list.erase(it);
        return;
      }
  };
  if (FBuiltOrdering == TOrdering::Sorted) drop(FSorted);
  else if (FBuiltOrdering == TOrdering::Grouped) {
    auto g = FGroups.find(GroupKey(r));
    if (g != FGroups.end()) drop(g->second);
  }
  if (FView == &FFilteredView) drop(FFilteredView);
}

// Swaps the pointer when the edit leaves every index field equal, which also keeps the record in
// its group. False means the caller must remove and add instead. A filtered view always takes that
// path, because new values may change whether the filter accepts the record. Storage order needs
// nothing here, as Post replaces the pointer in FAll itself.
bool TDataSet::ReplaceInStructures(TRecord* aOld, TRecord* aNew) {
  if (FView == &FFilteredView) return false;
  if (FBuiltOrdering == TOrdering::Storage) return true;
  for (TField* f : FIndexFields) {
    const std::size_t slot = static_cast<std::size_t>(f->FieldNo() - 1);
    if (CompareValues(aOld->View(slot), aNew->View(slot)) != 0) return false;
  }
  auto less = [this](const TRecord* a, const TRecord* b) { return CompareRecords(a, b) < 0; };
  TRecordList* list = &FSorted;
  if (FBuiltOrdering == TOrdering::Grouped) {
    auto g = FGroups.find(GroupKey(aOld));
    if (g == FGroups.end()) return false;
    list = &g->second;
  }
  auto it = std::lower_bound(list->begin(), list->end(), aOld, less);
  for (; it != list->end() && !less(aOld, *it); ++it)
    if (*it == aOld) {
      *it = aNew;
      return true;
    }
  return false;
}

// Answers -1 for a record outside the view, such as one the filter rejects.
int TDataSet::PositionInView(const TRecord* r) const {
  if (!FView || !r) return -1;
  // An appended record is usually the last one: no search through the view.
  if (!FView->empty() && FView->back() == r) return static_cast<int>(FView->size()) - 1;
  auto less = [this](const TRecord* a, const TRecord* b) { return CompareRecords(a, b) < 0; };
  auto it = std::lower_bound(FView->begin(), FView->end(), r, less);
  for (; it != FView->end() && !less(r, *it); ++it)
    if (*it == r) return static_cast<int>(it - FView->begin());
  return -1;
}

// Spaces the records out again in their present sequence. Since relative order is kept, the sorted
// lists and groups stay valid without a new sort.
void TDataSet::RenumberOrders() {
  int64_t o = 0;
  for (TRecord* r : FAll) r->Order = (o += kOrderGap);
}

// An append takes the last Order plus the gap. An insert takes the middle between FInsertBefore
// and its predecessor in storage; before the first record the result is exactly one gap below it.
// Each insert at the same spot halves the distance, so a gap of 1048576 serves 20 of them and the
// next one renumbers.
int64_t TDataSet::NewOrder(bool aAppend) {
  if (aAppend || !FInsertBefore) return FAll.empty() ? kOrderGap : FAll.back()->Order + kOrderGap;
  auto byOrder = [](const TRecord* a, const TRecord* b) { return a->Order < b->Order; };
  auto it = std::lower_bound(FAll.begin(), FAll.end(), FInsertBefore, byOrder);
  int64_t next = FInsertBefore->Order;
  int64_t prev = it == FAll.begin() ? next - 2 * kOrderGap : (*(it - 1))->Order;
  if (next - prev < 2) {
    // Renumbering also changes FInsertBefore's Order, so the calculation starts over. The distance
    // is then a full gap, and it does not recurse again.
    RenumberOrders();
    return NewOrder(aAppend);
  }
  return prev + (next - prev) / 2;
}

TDataSet::TRecord* TDataSet::CurrentRecord() const {
  if (!FView || FCurrent < 0 || FCurrent >= static_cast<int>(FView->size())) return nullptr;
  return (*FView)[static_cast<std::size_t>(FCurrent)];
}

// Moves the detail to the master's current key. Without force it does nothing while key and
// ordering are unchanged, so master edits that leave the key alone keep the detail's position.
void TDataSet::MasterChanged(bool aForce) {
  if (!Active() || FDestroying) return;
  bool reshape = !FStructuresValid || FBuiltOrdering != Ordering();
  std::string key = LinkActive() ? MasterKey() : std::string();
  if (!aForce && !reshape && key == FScopeKey) return;
  // The detail's pending edit is posted or cancelled while the old structures and scope still
  // hold, so the record is filed and found there.
  if (FState == dsEdit || FState == dsInsert || FState == dsSetKey) CheckBrowseMode();
  DoBeforeScroll();
  if (reshape) BuildStructures();
  FScopeKey = std::move(key);
  RestartView();
  DoAfterScroll();
}

// Between DisableControls and EnableControls details are not told and keep their former scope
// until the final EnableControls.
void TDataSet::DataChanged() {
  if (FDisableCount > 0) return;
  for (std::size_t i = 0; i < FDataSources.size(); ++i) FDataSources[i]->NotifyDetails();
}

void TDataSet::SetMasterSource(TDataSource* aSource) {
  if (aSource == FMasterSource) return;
  // Climbs from the proposed master through its own masters; meeting this dataset would make
  // notifications run in a circle.
  for (TDataSet* m = aSource ? aSource->FDataSet : nullptr; m;
       m = m->FMasterSource ? m->FMasterSource->FDataSet : nullptr)
    if (m == this) DatabaseError(SCircularDataLink);
  // Settles the pending edit before the old link is removed; if posting fails, the link is
  // unchanged.
  if (Active()) CheckBrowseMode();
  DetachMaster();
  FMasterSource = aSource;
  if (aSource) aSource->FDetails.push_back(this);
  MasterChanged(true);
}

void TDataSet::SetMasterFields(const std::string& aFields) {
  if (aFields == FMasterFields) return;
  TDataSet* master = FMasterSource ? FMasterSource->FDataSet : nullptr;
  // Names can be checked only against an open master. Otherwise a wrong name goes unnoticed here
  // and MasterKey reads it as null.
  if (master && master->Active())
    for (const std::string& n : SplitNames(aFields)) master->FieldByName(n);
  if (Active()) {
    // Refused only when there are index fields but too few of them. Without any, the names are
    // stored and the link waits for SetIndexFieldNames.
    if (SplitNames(aFields).size() > FIndexFields.size() && !FIndexFields.empty())
      DatabaseError(SMasterFieldsMismatch);
    CheckBrowseMode();
  }
  FMasterFields = aFields;
  FMasterFieldNames = SplitNames(aFields);
  MasterChanged(true);
}

void TDataSet::SetIndexFieldNames(const std::string& aNames) {
  if (aNames == FIndexFieldNames) return;
  // While closed there may be no fields to resolve, so the names are stored and ResolveIndex
  // checks them on opening.
  if (!Active()) {
    FIndexFieldNames = aNames;
    return;
  }
  std::vector<TField*> fields;
  for (const std::string& n : SplitNames(aNames)) fields.push_back(FieldByName(n));
  // Must come before CurrentRecord: posting an edit frees the old record and puts a new one in its
  // place.
  CheckBrowseMode();
  TRecord* current = CurrentRecord();
  FIndexFieldNames = aNames;
  FIndexFields = std::move(fields);
  FStructuresValid = false;
  bool linked = LinkActive();
  // A linked detail starts at its first record again; without a link the current record is looked
  // up and kept under the new order.
  if (linked) {
    MasterChanged(true);
    return;
  }
  RefreshView();
  int pos = PositionInView(current);
  FCurrent = pos >= 0 ? pos : 0;
  ResetFlags();
  DataChanged();
}

// ---------------------------------------------------------------------------
// Active values and field changes

TFieldValue TDataSet::ActiveValue(std::size_t aSlot) const {
  // The sources are tried in order: the record being filtered, the edited record for slots not yet
  // changed, the buffer, then the current record. An empty view reads as null.
  if (FFilterRecord) return FFilterRecord->Get(aSlot);
  if (EditReadsRecord(aSlot)) return FEditRecord->Get(aSlot);
  if (FState == dsEdit || FState == dsInsert || FState == dsSetKey)
    return aSlot < FBuffer.size() ? FBuffer[aSlot] : TFieldValue{};
  TRecord* r = CurrentRecord();
  return r ? r->Get(aSlot) : TFieldValue{};
}

// Gives text without copying and answers false for null and non-text values. The view points into
// the record or the buffer, so a post, a cancel or a new value for the field may invalidate it.
bool TDataSet::ActiveText(std::size_t aSlot, std::string_view& aText) const {
  if (FFilterRecord || (FState != dsEdit && FState != dsInsert && FState != dsSetKey) || EditReadsRecord(aSlot)) {
    const TRecord* r = FFilterRecord ? FFilterRecord : EditReadsRecord(aSlot) ? FEditRecord : CurrentRecord();
    if (!r) return false;
    TValueView v = r->View(aSlot);
    if (const std::string_view* sv = std::get_if<std::string_view>(&v)) {
      aText = *sv;
      return true;
    }
    return false;
  }
  if (aSlot >= FBuffer.size()) return false;
  if (const std::string* str = std::get_if<std::string>(&FBuffer[aSlot])) {
    aText = *str;
    return true;
  }
  return false;
}

bool TDataSet::ActiveIsNull(std::size_t aSlot) const {
  if (FFilterRecord) return FFilterRecord->IsNull(aSlot);
  if (EditReadsRecord(aSlot)) return FEditRecord->IsNull(aSlot);
  if (FState == dsEdit || FState == dsInsert || FState == dsSetKey)
    return aSlot >= FBuffer.size() || FBuffer[aSlot].index() == 0;
  TRecord* r = CurrentRecord();
  return !r || r->IsNull(aSlot);
}

void TDataSet::CheckWritable() const {
  if (FState != dsEdit && FState != dsInsert && FState != dsSetKey) DatabaseError(SNotEditing);
}

// Values go to the buffer and reach a record only through Post.
void TDataSet::StoreValue(std::size_t aSlot, TFieldValue&& aValue) {
  CheckWritable();
  if (aSlot >= FBuffer.size()) DatabaseError(SNotEditing);
  FBuffer[aSlot] = std::move(aValue);
  // The mark tells a field set to null from one never touched. Inserts need no marks, since Make
  // takes the whole buffer.
  if (FState == dsEdit && aSlot < FBufferSet.size()) {
    FBufferSet[aSlot] = 1;
    FBufferChanged = true;
  }
}

// FModified decides whether leaving the record posts or cancels it. Search key values are not
// passed on to details.
void TDataSet::FieldChanged(TField* aField) {
  FModified = true;
  if (FDisableCount > 0 || FState == dsSetKey) return;
  for (std::size_t i = 0; i < FDataSources.size(); ++i) FDataSources[i]->NotifyFieldChange(aField);
}

// ---------------------------------------------------------------------------
// Editing

void TDataSet::DoBeforeInsert() { if (BeforeInsert) BeforeInsert(this); }
void TDataSet::DoAfterInsert() { if (AfterInsert) AfterInsert(this); }
void TDataSet::DoOnNewRecord() { if (OnNewRecord) OnNewRecord(this); }
// Empty here. BeginInsertAppend calls it when the buffer holds the link values but the state is
// not yet dsInsert.
void TDataSet::InternalInsert() {}
void TDataSet::DoBeforeEdit() { if (BeforeEdit) BeforeEdit(this); }
void TDataSet::DoAfterEdit() { if (AfterEdit) AfterEdit(this); }
void TDataSet::DoBeforePost() { if (BeforePost) BeforePost(this); }
void TDataSet::DoAfterPost() { if (AfterPost) AfterPost(this); }
void TDataSet::DoBeforeCancel() { if (BeforeCancel) BeforeCancel(this); }
void TDataSet::DoAfterCancel() { if (AfterCancel) AfterCancel(this); }
void TDataSet::DoBeforeDelete() { if (BeforeDelete) BeforeDelete(this); }
void TDataSet::DoAfterDelete() { if (AfterDelete) AfterDelete(this); }
void TDataSet::DoBeforeScroll() { if (BeforeScroll) BeforeScroll(this); }
void TDataSet::DoAfterScroll() { if (AfterScroll) AfterScroll(this); }

void TDataSet::Append() { BeginInsertAppend(true); }
void TDataSet::Insert() { BeginInsertAppend(false); }

// Settles the pending edit, prepares the buffer, then enters dsInsert. No record exists until
// Post, and FCurrent is not moved, so Cancel falls back to the earlier record.
void TDataSet::BeginInsertAppend(bool aAppend) {
  CheckActive();
  CheckBrowseMode();
  DoBeforeInsert();
  DoBeforeScroll();
  FInsertAppend = aAppend;
  // Taken after CheckBrowseMode and BeforeScroll, which may both change the current record.
  FInsertBefore = aAppend ? nullptr : CurrentRecord();
  // The new record starts empty; a linked detail's link fields take the
  // master's current key.
  FBuffer.assign(FSlotCount, TFieldValue{});
  if (LinkActive()) {
    TDataSet* master = FMasterSource->FDataSet;
    const std::vector<std::string>& names = FMasterFieldNames;
    for (std::size_t i = 0; i < names.size() && i < FIndexFields.size(); ++i) {
      TField* mf = master->FindField(names[i]);
      if (mf && FIndexFields[i]->FieldNo() > 0)
        FBuffer[static_cast<std::size_t>(FIndexFields[i]->FieldNo() - 1)] =
            CoerceLinkValue(mf->RawValue(), FIndexFields[i]);
    }
  }
  FEditRecord = nullptr;
  InternalInsert();
  FState = dsInsert;
  FModified = false;
  try {
    DoOnNewRecord();
  } catch (...) {
    // A failing OnNewRecord handler leaves the dataset browsing, with the new record's values
    // discarded.
    FState = dsBrowse;
    FBuffer.clear();
    FInsertBefore = nullptr;
    throw;
  }
  // Defaults set by OnNewRecord do not count as changes, so moving away from an untouched new
  // record cancels it instead of posting.
  FModified = false;
  FBof = FEof = false;
  DataChanged();
  DoAfterInsert();
  DoAfterScroll();
}

void TDataSet::Edit() {
  CheckActive();
  if (FState == dsEdit || FState == dsInsert) return;
  TRecord* r = CurrentRecord();
  if (!r) DatabaseError(SDataSetEmpty);
  DoBeforeEdit();
  // Nothing is copied: unchanged slots are read from the record itself.
  FBuffer.assign(std::max<std::size_t>(r->Count, FSlotCount), TFieldValue{});
  // Starts with no slot marked; StoreValue marks what changes and MakeMerged reads the marks.
  FBufferSet.assign(FBuffer.size(), 0);
  FBufferChanged = false;
  FEditRecord = r;
  FState = dsEdit;
  FModified = false;
  DataChanged();
  DoAfterEdit();
}

// Read-only and non-data fields are exempt. Post calls this after BeforePost, so a handler can
// still fill required fields.
void TDataSet::CheckRequiredFields() {
  for (TField* f : FFields.FList)
    if (f->Required() && !f->ReadOnly() && f->FieldKind() == fkData && f->IsNull())
      DatabaseError(rtl::Format(SFieldRequired, {f->DisplayName()}));
}

void TDataSet::Post() {
  CheckActive();
  if (FState == dsSetKey) {  // the key values stay for GotoKey
    FState = dsBrowse;
    return;
  }
  if (FState != dsEdit && FState != dsInsert) DatabaseError(SNotEditing);
  // The handler and the required check run before any list is touched. If either throws, the state
  // and the buffer stay, and the user can correct the values or cancel.
  DoBeforePost();
  CheckRequiredFields();
  TRecord* r;
  bool placed = false;
  if (FState == dsInsert) {
    // The Id is what bookmarks hold; a later edit keeps it.
    r = TRecord::Make(FNextId++, NewOrder(FInsertAppend), FBuffer);
    if (FAll.empty() || FAll.back()->Order < r->Order) {
      FAll.push_back(r);
    } else {
      auto byOrder = [](const TRecord* a, const TRecord* b) { return a->Order < b->Order; };
      FAll.insert(std::upper_bound(FAll.begin(), FAll.end(), r, byOrder), r);
    }
  } else {
    // The edited record is replaced by a new one with the same Id and Order;
    // an edit that stored nothing keeps the record as it is.
    TRecord* old = FEditRecord;
    // Staying equal to FEditRecord signals that nothing was stored, and the record is then not
    // filed again.
    r = old;
    if (FBufferChanged) {
      r = TRecord::MakeMerged(*old, FBuffer, FBufferSet);
      // The usual edit leaves the record's place as it is: one pointer
      // changes instead of two moves of the records after it.
      if (ReplaceInStructures(old, r)) placed = true;
      else RemoveFromStructures(old);
      auto byOrder = [](const TRecord* a, const TRecord* b) { return a->Order < b->Order; };
      // FAll is ordered by Order, which old still holds, so its place is found by binary search;
      // old is freed only after its pointer has been replaced.
      auto it = std::lower_bound(FAll.begin(), FAll.end(), old, byOrder);
      while (it != FAll.end() && *it != old) ++it;
      if (it != FAll.end()) *it = r;
      TRecord::Free(old);
    }
  }
  if (r != FEditRecord && !placed) AddToStructures(r);
  FBuffer.clear();
  FEditRecord = nullptr;
  FInsertBefore = nullptr;
  FState = dsBrowse;
  FModified = false;
  // A record that the filter rejects or that left the scope has no position; FCurrent then keeps
  // its index, and ResetFlags limits it to the view.
  int pos = PositionInView(r);
  if (pos >= 0) FCurrent = pos;
  ResetFlags();
  FBof = FEof = FView->empty();
  DataChanged();
  DoAfterPost();
}

// In dsSetKey the search values are discarded as well. For an edit or insert the buffer is
// dropped; stored records were never altered, so nothing needs undoing.
void TDataSet::Cancel() {
  if (FState == dsSetKey) {
    FState = dsBrowse;
    FKeyBuffer.clear();
    return;
  }
  if (FState != dsEdit && FState != dsInsert) return;
  DoBeforeCancel();
  FState = dsBrowse;
  FBuffer.clear();
  FEditRecord = nullptr;
  FInsertBefore = nullptr;
  FModified = false;
  ResetFlags();
  FBof = FEof = FView->empty();
  DataChanged();
  DoAfterCancel();
}

// Called by whatever moves or reshapes the view. A search key is set aside for GotoKey, a modified
// record is posted and an untouched one cancelled. Post may throw, which stops the calling
// operation before it moves.
void TDataSet::CheckBrowseMode() {
  CheckActive();
  if (FState == dsSetKey) {
    FKeyBuffer = std::move(FBuffer);
    FBuffer.clear();
    FState = dsBrowse;
  } else if (FState == dsEdit || FState == dsInsert) {
    if (FModified) Post();
    else Cancel();
  }
}

void TDataSet::Delete() {
  CheckActive();
  // A record being inserted is not stored yet, so deleting it means cancelling.
  if (FState == dsInsert || FState == dsSetKey) {
    Cancel();
    return;
  }
  TRecord* r = CurrentRecord();
  if (!r) DatabaseError(SDataSetEmpty);
  DoBeforeDelete();
  DoBeforeScroll();
  // Lists are searched by the record's values, so it leaves them and FAll before it is freed.
  RemoveFromStructures(r);
  auto byOrder = [](const TRecord* a, const TRecord* b) { return a->Order < b->Order; };
  auto it = std::lower_bound(FAll.begin(), FAll.end(), r, byOrder);
  if (it != FAll.end() && *it == r) FAll.erase(it);
  TRecord::Free(r);
  FState = dsBrowse;
  FBuffer.clear();
  FEditRecord = nullptr;
  FModified = false;
  // FCurrent keeps its index, which now belongs to the following record; after deleting the last
  // one it moves back by one.
  ResetFlags();
  FBof = FEof = FView->empty();
  DataChanged();
  DoAfterDelete();
  DoAfterScroll();
}

// ---------------------------------------------------------------------------
// Navigation

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  FCurrent = FView->empty() ? -1 : 0;
  FBof = true;
  FEof = FView->empty();
  DataChanged();
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  // On an empty view this gives -1, the mark for no record.
  FCurrent = static_cast<int>(FView->size()) - 1;
  FEof = true;
  FBof = FView->empty();
  DataChanged();
  DoAfterScroll();
}

// Answers the distance really moved. With five records at index 3, MoveBy(3) stops at index 4,
// sets FEof and returns 1. Reaching the last record exactly does not set FEof; the next step
// forward does and returns 0, so a loop of Next until the end visits the last record too.
int TDataSet::MoveBy(int aDistance) {
  CheckBrowseMode();
  if (aDistance == 0) return 0;
  DoBeforeScroll();
  int size = static_cast<int>(FView->size());
  int moved = 0;
  if (size == 0) {
    FBof = FEof = true;
  } else if (aDistance > 0) {
    FBof = false;
    if (!FEof) {
      // Added in 64 bits so that a huge distance cannot overflow int.
      int64_t target = int64_t(FCurrent) + aDistance;
      if (target >= size) {
        moved = size - 1 - FCurrent;
        FCurrent = size - 1;
        FEof = true;
      } else {
        moved = aDistance;
        FCurrent = static_cast<int>(target);
      }
    }
  } else {
    FEof = false;
    if (!FBof) {
      int64_t target = int64_t(FCurrent) + aDistance;
      if (target < 0) {
        // From index 2, a distance of -5 stops at 0 and returns -2.
        moved = -FCurrent;
        FCurrent = 0;
        FBof = true;
      } else {
        moved = aDistance;
        FCurrent = static_cast<int>(target);
      }
    }
  }
  // Details need no notice when the record is the same, though the scroll events run even then.
  if (moved != 0) DataChanged();
  DoAfterScroll();
  return moved;
}

void TDataSet::Next() { MoveBy(1); }
void TDataSet::Prior() { MoveBy(-1); }

int TDataSet::RecNo() const {
  if (!Active() || FCurrent < 0) return -1;
  return FCurrent + 1;
}

void TDataSet::SetRecNo(int aRecNo) {
  CheckBrowseMode();
  int size = static_cast<int>(FView->size());
  if (size == 0) return;
  // Numbers outside the range go to the nearest end: with five records, 0 leads to the first and
  // 99 to the fifth.
  int target = std::clamp(aRecNo, 1, size) - 1;
  if (target == FCurrent) return;
  DoBeforeScroll();
  FCurrent = target;
  FBof = FEof = false;
  DataChanged();
  DoAfterScroll();
}

int TDataSet::RecordCount() const {
  CheckActive();
  return static_cast<int>(FView->size());
}

bool TDataSet::IsEmpty() const {
  if (!Active()) return true;
  // A pending insert counts as content although the view has no record yet.
  return FView->empty() && FState != dsInsert;
}

// Scans the view from its first record, wherever the dataset stands, so records hidden by filter
// or link are not found. Keys are converted once before the scan. Without a match it returns false
// and the position stays.
bool TDataSet::Locate(const std::string& aKeyFields, const std::vector<rtl::Variant>& aValues,
                      TLocateOptions aOptions) {
  CheckBrowseMode();
  std::vector<TField*> fields;
  for (const std::string& n : SplitNames(aKeyFields)) fields.push_back(FieldByName(n));
  if (fields.empty() || fields.size() != aValues.size())
    DatabaseError("Quantidade de valores de busca difere da de campos-chave: '" + aKeyFields + "'");
  bool ci = (aOptions & loCaseInsensitive) != 0, partial = (aOptions & loPartialKey) != 0;
  // Each key in the stored form of its field (texts stay texts).
  struct TKey {
    bool Null = false, Text = false;
    std::string S;
    double D = 0;
  };
  std::vector<TKey> keys(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const rtl::Variant& v = aValues[i];
    TKey& k = keys[i];
    if (v.IsNull() || v.IsEmpty()) {
      k.Null = true;
    } else if (IsTextType(fields[i]->DataType())) {
      k.Text = true;
      k.S = v.AsString();
    } else {
      TFieldValue fv;
      if (rtl::VarIsStr(v)) fv = fields[i]->TextToValue(v.AsString());
      else if (fields[i]->DataType() == ftBoolean) fv = v.AsBoolean();
      else if (fields[i]->DataType() == ftBCD) fv = v.AsCurrency().Raw();
      else fv = v.AsDouble();
      if (std::holds_alternative<std::monostate>(fv)) k.Null = true;
      else if (const int64_t* i64 = std::get_if<int64_t>(&fv))
        k.D = fields[i]->DataType() == ftBCD ? static_cast<double>(*i64) / rtl::Currency::Scale
                                            : static_cast<double>(*i64);
      else if (const double* d = std::get_if<double>(&fv)) k.D = *d;
      else if (const bool* b = std::get_if<bool>(&fv)) k.D = *b ? 1 : 0;
    }
  }
  auto matches = [&](const TRecord* r) {
    TFilterReaderImpl reader(r);
    for (std::size_t i = 0; i < fields.size(); ++i) {
      TFilterValue v = reader.FieldValue(fields[i]);
      const TKey& k = keys[i];
      bool isNull = std::holds_alternative<std::monostate>(v);
      // A null key matches null fields only.
      if (k.Null) {
        if (!isNull) return false;
        continue;
      }
      if (k.Text) {
        // A null text field is compared as an empty text, so an empty key finds it.
        std::string s = isNull ? std::string() : std::get<std::string>(v);
        if (partial) {
          // Takes as many characters from the field as the key has, counted as characters rather
          // than bytes so that accented letters are not split.
          std::string_view head = rtl::Utf8Left(s, rtl::Utf8Length(k.S));
          if (ci ? !rtl::AnsiSameText(head, k.S) : head != k.S) return false;
        } else if (ci ? !rtl::AnsiSameText(s, k.S) : s != k.S) {
          return false;
        }
        continue;
      }
      if (isNull || std::get<double>(v) != k.D) return false;
    }
    return true;
  };
  for (std::size_t i = 0; i < FView->size(); ++i) {
    if (!matches((*FView)[i])) continue;
    DoBeforeScroll();
    FCurrent = static_cast<int>(i);
    FBof = FEof = false;
    DataChanged();
    DoAfterScroll();
    return true;
  }
  return false;
}

// Bookmarks are record Ids, so they survive sorting, edits and renumbering; 0 means no record.
TBookmark TDataSet::GetBookmark() const {
  TRecord* r = Active() ? CurrentRecord() : nullptr;
  return r ? r->Id : 0;
}

bool TDataSet::BookmarkValid(TBookmark aBookmark) const {
  if (!Active() || aBookmark == 0) return false;
  for (const TRecord* r : *FView)
    if (r->Id == aBookmark) return true;
  return false;
}

// Searches the visible records and throws when the bookmark is not among them, even if the record
// exists outside the filter or scope.
void TDataSet::GotoBookmark(TBookmark aBookmark) {
  CheckBrowseMode();
  for (std::size_t i = 0; i < FView->size(); ++i) {
    if ((*FView)[i]->Id != aBookmark) continue;
    DoBeforeScroll();
    FCurrent = static_cast<int>(i);
    FBof = FEof = false;
    DataChanged();
    DoAfterScroll();
    return;
  }
  DatabaseError(SBookmarkNotFound);
}

// Borrows the edit buffer for the search values, so ordinary field assignments fill the key.
void TDataSet::SetKey() {
  CheckBrowseMode();
  if (FIndexFields.empty()) DatabaseError(SNoIndex);
  FBuffer.assign(FSlotCount, TFieldValue{});
  FState = dsSetKey;
  FModified = false;
}

bool TDataSet::GotoKey() {
  if (FState == dsSetKey) {
    FKeyBuffer = std::move(FBuffer);
    FBuffer.clear();
    FState = dsBrowse;
  }
  CheckActive();
  if (FIndexFields.empty()) DatabaseError(SNoIndex);
  // The sizes differ when no key was ever set or after Cancel discarded it.
  if (FKeyBuffer.size() != FSlotCount) return false;
  // The key is the index fields in order, up to the first one left null.
  std::size_t keyCount = 0;
  // For index fields A, B and C with A = 1, B null and C = 3, only A is compared. A null first
  // field leaves no key and the search fails.
  while (keyCount < FIndexFields.size() &&
         !std::holds_alternative<std::monostate>(
             FKeyBuffer[static_cast<std::size_t>(FIndexFields[keyCount]->FieldNo() - 1)]))
    ++keyCount;
  if (keyCount == 0) return false;
  for (std::size_t i = 0; i < FView->size(); ++i) {
    const TRecord* r = (*FView)[i];
    bool match = true;
    for (std::size_t k = 0; k < keyCount && match; ++k) {
      std::size_t slot = static_cast<std::size_t>(FIndexFields[k]->FieldNo() - 1);
      match = CompareValues(r->View(slot), ToView(FKeyBuffer[slot])) == 0;
    }
    if (!match) continue;
    DoBeforeScroll();
    FCurrent = static_cast<int>(i);
    FBof = FEof = false;
    DataChanged();
    DoAfterScroll();
    return true;
  }
  return false;
}

// Fills the key from the values in index order and searches. Fewer values than index fields search
// by the leading ones; extra values are ignored. A value that cannot be assigned cancels the key
// state before the error goes on.
bool TDataSet::FindKey(const std::vector<rtl::Variant>& aValues) {
  SetKey();
  try {
    for (std::size_t i = 0; i < aValues.size() && i < FIndexFields.size(); ++i)
      FIndexFields[i]->SetValue(aValues[i]);
  } catch (...) {
    Cancel();
    throw;
  }
  return GotoKey();
}

void TDataSet::DisableControls() { ++FDisableCount; }

// Calls nest: the last one to bring the count to 0 sends a single notice for all that happened
// meanwhile. An unmatched call is ignored.
void TDataSet::EnableControls() {
  if (FDisableCount == 0) return;
  if (--FDisableCount == 0) DataChanged();
}

// ---------------------------------------------------------------------------
// Filters

void TDataSet::ParseFilter() {
  if (rtl::Trim(FFilterText).empty()) {
    FFilterExpr.reset();
    return;
  }
  // The first callback finds fields by name; the second converts constants to the form
  // ToFilterValue gives stored values, so both sides of a comparison agree. Constants for text
  // fields stay as written. FFilterExpr is assigned only after parsing succeeds.
  FFilterExpr = TFilterExpression::Parse(
      FFilterText, [this](const std::string& n) { return FindField(n); },
      [this](const TField* f, const std::string& s) -> TFilterValue {
        if (IsTextType(f->DataType())) return s;
        TFieldValue v;
        try {
          v = f->TextToValue(s);
        } catch (const rtl::Exception& e) {
          throw EDatabaseError(rtl::Format(SFilterValue, {FFilterText, e.Message()}));
        }
        return ToFilterValue(f, ToView(v));
      });
}

void TDataSet::SetFilter(const std::string& aText) {
  if (aText == FFilterText) return;
  if (!Active()) {
    FFilterText = aText;
    return;
  }
  CheckBrowseMode();
  std::string old = FFilterText;
  FFilterText = aText;
  // When the new text does not parse, the former one is restored and parsed again before the error
  // goes on.
  try {
    ParseFilter();
  } catch (...) {
    FFilterText = old;
    ParseFilter();
    throw;
  }
  if (FFiltered) {
    RestartView();
  }
}

void TDataSet::SetFiltered(bool aFiltered) {
  if (aFiltered == FFiltered) return;
  // A pending edit is settled while the former filter still applies, then the view is rebuilt from
  // its first record.
  if (Active()) CheckBrowseMode();
  FFiltered = aFiltered;
  if (!Active()) return;
  RestartView();
}

void TDataSet::SetFilterOptions(TFilterOptions aOptions) {
  if (aOptions == FFilterOptions) return;
  if (Active()) CheckBrowseMode();
  // Accepts reads the options for each record, so the view is rebuilt but the expression is not
  // parsed again.
  FFilterOptions = aOptions;
  if (Active() && FFiltered) {
    RestartView();
  }
}

// Handlers are not compared with the former one, so assigning the same handler again also rebuilds
// an active filtered view.
void TDataSet::SetOnFilterRecord(TFilterRecordEvent aEvent) {
  if (Active()) CheckBrowseMode();
  FOnFilterRecord = std::move(aEvent);
  if (Active() && FFiltered) {
    RestartView();
  }
}

}  // namespace db
