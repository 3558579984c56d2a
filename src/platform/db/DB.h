// DB: the in-memory data access layer: fields, field definitions, the
// dataset state machine with its events and overridable steps, data sources,
// master-detail scoping, ordering by index fields, filters and Locate.
//
// Records live in memory inside the dataset. A dataset shows a "view" of
// them: all records in storage order, or ordered by IndexFieldNames, or (for
// a detail) the records whose index fields equal the master's current key,
// narrowed by Filter/OnFilterRecord when Filtered is set. The scope of a
// detail is a hash lookup of the master key in an index of groups, so
// following a master costs in proportion to that master's own details.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/db/DBConsts.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Variants.h"

namespace db {

class TDataSet;
class TDataSource;
class TField;
class TFilterExpression;

// Data types of fields and field definitions.
enum TFieldType {
  ftUnknown,
  ftString,      // text of at most Size characters
  ftSmallint,    // 16-bit integer
  ftInteger,     // 32-bit integer
  ftWord,        // 16-bit unsigned integer
  ftBoolean,     // True / False
  ftFloat,       // double
  ftCurrency,    // money kept as a double
  ftBCD,         // fixed point, four decimals
  ftDate,        // date part of a TDateTime
  ftTime,        // time part of a TDateTime
  ftDateTime,    // TDateTime
  ftBytes,
  ftVarBytes,
  ftAutoInc,     // 32-bit integer
  ftBlob,        // binary text of any length
  ftMemo,        // text of any length
  ftGraphic,
  ftFmtMemo,     // formatted memo
  ftParadoxOle,
  ftDBaseOle,
  ftTypedBinary,
  ftCursor,
  ftFixedChar,   // fixed-length text
  ftWideString,  // text
  ftLargeint,    // 64-bit integer
  ftADT,
  ftArray,
  ftReference,
  ftDataSet,
  ftOraBlob,
  ftOraClob,
  ftVariant,
  ftInterface,
  ftIDispatch,
  ftGuid,
  ftTimeStamp,   // TDateTime
  ftFMTBcd,
  ftFixedWideChar,
  ftWideMemo,
};

// The platform's name of a data type ("String", "Integer", ...).
std::string FieldTypeName(TFieldType aType);

// States of a dataset.
enum TDataSetState {
  dsInactive,  // closed
  dsBrowse,    // open, no pending change
  dsEdit,      // the current record is being changed
  dsInsert,    // a new record is being filled
  dsSetKey,    // key values for a search are being set
  dsCalcFields,
  dsFilter,    // OnFilterRecord is looking at a record
  dsNewValue,
  dsOldValue,
  dsCurValue,
  dsBlockRead,
  dsInternalCalc,
  dsOpening,
};

// Kinds of fields. Only data fields hold stored values.
enum TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };

// Options of Locate (a bit set).
enum TLocateOption : unsigned { loCaseInsensitive = 1u, loPartialKey = 2u };
using TLocateOptions = unsigned;

// Options of filters (a bit set): texts compare ignoring case; a literal
// ending in "*" is not taken as a prefix.
enum TFilterOption : unsigned { foCaseInsensitive = 1u, foNoPartialCompare = 2u };
using TFilterOptions = unsigned;

// One stored value: null, an integer (integer family, BCD in ten-thousandths),
// a double (floats, currency, dates and times), a Boolean or a text.
using TFieldValue = std::variant<std::monostate, int64_t, double, bool, std::string>;

// Identifies a record for GotoBookmark; 0 is no record.
using TBookmark = uint64_t;

using TFieldNotifyEvent = std::function<void(TField* aSender)>;
using TFieldGetTextEvent = std::function<void(TField* aSender, std::string& aText, bool aDisplayText)>;
using TFieldSetTextEvent = std::function<void(TField* aSender, const std::string& aText)>;
using TDataSetNotifyEvent = std::function<void(TDataSet* aDataSet)>;
using TFilterRecordEvent = std::function<void(TDataSet* aDataSet, bool& aAccept)>;

// ---------------------------------------------------------------------------
// Fields

// Base of all fields. A field belongs to one dataset (which frees it) and
// reads and writes the value of that dataset's active record: the edit
// buffer while editing or inserting, the current record otherwise.
class TField : public rtl::TComponent {
 public:
  explicit TField(rtl::TComponent* aOwner = nullptr);
  ~TField() override;
  std::string ClassName() const override { return "TField"; }

  // --- identity and structure
  TFieldType DataType() const noexcept { return FDataType; }
  const std::string& FieldName() const noexcept { return FFieldName; }
  void SetFieldName(const std::string& aName);
  // The owning dataset, or nullptr. Setting it moves the field to that
  // dataset's field list (the dataset must be closed).
  TDataSet* DataSet() const noexcept { return FDataSet; }
  void SetDataSet(TDataSet* aDataSet);
  // 1-based position among the dataset's stored fields; 0 when not bound.
  int FieldNo() const noexcept { return FFieldNo; }
  // Position in the dataset's field list; -1 without a dataset.
  int Index() const;
  TFieldKind FieldKind() const noexcept { return FFieldKind; }
  void SetFieldKind(TFieldKind aKind);
  // Size: characters for text fields, 0 for most others. Cannot change while
  // the dataset is open.
  int Size() const noexcept { return FSize; }
  void SetSize(int aSize);

  // --- presentation and rules
  // The label shown for the field; the field name unless set.
  const std::string& DisplayLabel() const noexcept { return FDisplayLabel.empty() ? FFieldName : FDisplayLabel; }
  void SetDisplayLabel(const std::string& aLabel) { FDisplayLabel = aLabel; }
  // The name used in messages: the display label.
  const std::string& DisplayName() const noexcept { return DisplayLabel(); }
  int DisplayWidth() const noexcept { return FDisplayWidth; }
  void SetDisplayWidth(int aWidth) { FDisplayWidth = aWidth; }
  bool Visible() const noexcept { return FVisible; }
  void SetVisible(bool aVisible) { FVisible = aVisible; }
  bool ReadOnly() const noexcept { return FReadOnly; }
  void SetReadOnly(bool aReadOnly) { FReadOnly = aReadOnly; }
  // A required field must hold a value when its record is posted.
  bool Required() const noexcept { return FRequired; }
  void SetRequired(bool aRequired) { FRequired = aRequired; }

  // --- values of the active record
  bool IsNull() const;
  // The stored text of the active record without a copy: true with aText set
  // when the value is a text (false for null, for other kinds and while the
  // value is being validated).
  bool TextView(std::string_view& aText) const {
    bool isText = false;
    return StoredText(aText, isText) && isText;
  }
  // Stores null.
  void Clear();
  std::string AsString() const { return GetAsString(); }
  void SetAsString(const std::string& aValue) { SetAsStringImpl(aValue); }
  int32_t AsInteger() const;
  void SetAsInteger(int32_t aValue) { SetAsLargeIntImpl(aValue); }
  int64_t AsLargeInt() const { return GetAsLargeInt(); }
  void SetAsLargeInt(int64_t aValue) { SetAsLargeIntImpl(aValue); }
  double AsFloat() const { return GetAsFloat(); }
  void SetAsFloat(double aValue) { SetAsFloatImpl(aValue); }
  rtl::Currency AsCurrency() const { return GetAsCurrency(); }
  void SetAsCurrency(rtl::Currency aValue) { SetAsCurrencyImpl(aValue); }
  rtl::TDateTime AsDateTime() const { return GetAsDateTime(); }
  void SetAsDateTime(rtl::TDateTime aValue) { SetAsDateTimeImpl(aValue); }
  bool AsBoolean() const { return GetAsBoolean(); }
  void SetAsBoolean(bool aValue) { SetAsBooleanImpl(aValue); }
  // The value as a variant (Null for a null field).
  rtl::Variant Value() const;
  // Stores a variant: Null/Empty clear the field, other types convert.
  void SetValue(const rtl::Variant& aValue);
  // The text for editing: OnGetText when assigned, else the value's text.
  std::string Text() const;
  // Sets the value from text: OnSetText when assigned, else SetAsString.
  void SetText(const std::string& aText);
  // The text for display (OnGetText with aDisplayText true).
  std::string DisplayText() const;

  // Called with the new value in place before it is stored; raise to refuse it.
  TFieldNotifyEvent OnValidate;
  // Called after a value was stored.
  TFieldNotifyEvent OnChange;
  TFieldGetTextEvent OnGetText;
  TFieldSetTextEvent OnSetText;

  // The stored value of the active record (null when there is none).
  TFieldValue RawValue() const;
  // Stores a value of the field's storage kind, running the rules (state,
  // read-only, OnValidate) and OnChange.
  void SetRawValue(TFieldValue aValue);

 protected:
  friend class TDataSet;
  // Conversions of the concrete classes. The base raises the access error.
  virtual std::string GetAsString() const;
  virtual int64_t GetAsLargeInt() const;
  virtual double GetAsFloat() const;
  virtual rtl::Currency GetAsCurrency() const;
  virtual rtl::TDateTime GetAsDateTime() const;
  virtual bool GetAsBoolean() const;
  virtual void SetAsStringImpl(const std::string& aValue);
  virtual void SetAsLargeIntImpl(int64_t aValue);
  virtual void SetAsFloatImpl(double aValue);
  virtual void SetAsCurrencyImpl(rtl::Currency aValue);
  virtual void SetAsDateTimeImpl(rtl::TDateTime aValue);
  virtual void SetAsBooleanImpl(bool aValue);
  virtual rtl::Variant GetAsVariant() const;
  virtual void SetVarValue(const rtl::Variant& aValue);
  // Converts aText into a stored value of this field, raising the field's
  // conversion error (used by Locate and the filter).
  virtual TFieldValue TextToValue(const std::string& aText) const;

  void SetDataType(TFieldType aType) noexcept { FDataType = aType; }
  [[noreturn]] void AccessError(const char* aTypeName) const;
  // The stored text of the active record without a copy: true with aText set
  // when the value is a text; false when it is null, not a text, or being
  // validated (read RawValue then).
  bool StoredText(std::string_view& aText, bool& aIsText) const;

  int FSize = 0;

 private:
  TFieldType FDataType = ftUnknown;
  std::string FFieldName;
  TDataSet* FDataSet = nullptr;
  int FFieldNo = 0;
  TFieldKind FFieldKind = fkData;
  std::string FDisplayLabel;
  int FDisplayWidth = 10;
  bool FVisible = true;
  bool FReadOnly = false;
  bool FRequired = false;
  // While OnValidate runs, the value being validated.
  const TFieldValue* FValidating = nullptr;
};

// Text of at most Size characters (default 20); a longer value is cut at a
// character boundary. An empty text is stored as null.
class TStringField : public TField {
 public:
  explicit TStringField(rtl::TComponent* aOwner = nullptr);
  std::string ClassName() const override { return "TStringField"; }

 protected:
  std::string GetAsString() const override;
  int64_t GetAsLargeInt() const override;
  double GetAsFloat() const override;
  rtl::Currency GetAsCurrency() const override;
  rtl::TDateTime GetAsDateTime() const override;
  bool GetAsBoolean() const override;
  void SetAsStringImpl(const std::string& aValue) override;
  void SetAsLargeIntImpl(int64_t aValue) override;
  void SetAsFloatImpl(double aValue) override;
  void SetAsCurrencyImpl(rtl::Currency aValue) override;
  void SetAsDateTimeImpl(rtl::TDateTime aValue) override;
  void SetAsBooleanImpl(bool aValue) override;
  TFieldValue TextToValue(const std::string& aText) const override;
};

class TWideStringField : public TStringField {
 public:
  explicit TWideStringField(rtl::TComponent* aOwner = nullptr);
  std::string ClassName() const override { return "TWideStringField"; }
};

// Text or bytes of any length.
class TBlobField : public TStringField {
 public:
  explicit TBlobField(rtl::TComponent* aOwner = nullptr);
  std::string ClassName() const override { return "TBlobField"; }

 protected:
  void SetAsStringImpl(const std::string& aValue) override;
  TFieldValue TextToValue(const std::string& aText) const override;
};

class TMemoField : public TBlobField {
 public:
  explicit TMemoField(rtl::TComponent* aOwner = nullptr);
  std::string ClassName() const override { return "TMemoField"; }
};

// Base of the number fields.
class TNumericField : public TField {
 public:
  using TField::TField;
  std::string ClassName() const override { return "TNumericField"; }
};

// Integers within the range of the data type (32-bit for TIntegerField).
class TIntegerField : public TNumericField {
 public:
  explicit TIntegerField(rtl::TComponent* aOwner = nullptr);
  std::string ClassName() const override { return "TIntegerField"; }
  int64_t MinValue() const noexcept { return FMin; }
  int64_t MaxValue() const noexcept { return FMax; }

 protected:
  std::string GetAsString() const override;
  int64_t GetAsLargeInt() const override;
  double GetAsFloat() const override;
  rtl::Currency GetAsCurrency() const override;
  void SetAsStringImpl(const std::string& aValue) override;
  void SetAsLargeIntImpl(int64_t aValue) override;
  void SetAsFloatImpl(double aValue) override;
  void SetAsCurrencyImpl(rtl::Currency aValue) override;
  TFieldValue TextToValue(const std::string& aText) const override;
  void SetRange(int64_t aMin, int64_t aMax) { FMin = aMin; FMax = aMax; }

 private:
  int64_t FMin, FMax;
};

class TSmallintField : public TIntegerField {
 public:
  explicit TSmallintField(rtl::TComponent* aOwner = nullptr);
  std::string ClassName() const override { return "TSmallintField"; }
};

class TWordField : public TIntegerField {
 public:
  explicit TWordField(rtl::TComponent* aOwner = nullptr);
  std::string ClassName() const override { return "TWordField"; }
};

class TAutoIncField : public TIntegerField {
 public:
  explicit TAutoIncField(rtl::TComponent* aOwner = nullptr);
  std::string ClassName() const override { return "TAutoIncField"; }
};

class TLargeintField : public TIntegerField {
 public:
  explicit TLargeintField(rtl::TComponent* aOwner = nullptr);
  std::string ClassName() const override { return "TLargeintField"; }
};

// Floating-point numbers; text uses the thread's decimal separator.
class TFloatField : public TNumericField {
 public:
  explicit TFloatField(rtl::TComponent* aOwner = nullptr);
  std::string ClassName() const override { return "TFloatField"; }

 protected:
  std::string GetAsString() const override;
  int64_t GetAsLargeInt() const override;
  double GetAsFloat() const override;
  rtl::Currency GetAsCurrency() const override;
  void SetAsStringImpl(const std::string& aValue) override;
  void SetAsLargeIntImpl(int64_t aValue) override;
  void SetAsFloatImpl(double aValue) override;
  void SetAsCurrencyImpl(rtl::Currency aValue) override;
  TFieldValue TextToValue(const std::string& aText) const override;
};

// Money held as a double, like the platform's currency field.
class TCurrencyField : public TFloatField {
 public:
  explicit TCurrencyField(rtl::TComponent* aOwner = nullptr);
  std::string ClassName() const override { return "TCurrencyField"; }
};

// Fixed point with four decimals, held as a Currency.
class TBCDField : public TNumericField {
 public:
  explicit TBCDField(rtl::TComponent* aOwner = nullptr);
  std::string ClassName() const override { return "TBCDField"; }

 protected:
  std::string GetAsString() const override;
  int64_t GetAsLargeInt() const override;
  double GetAsFloat() const override;
  rtl::Currency GetAsCurrency() const override;
  void SetAsStringImpl(const std::string& aValue) override;
  void SetAsLargeIntImpl(int64_t aValue) override;
  void SetAsFloatImpl(double aValue) override;
  void SetAsCurrencyImpl(rtl::Currency aValue) override;
  rtl::Variant GetAsVariant() const override;
  TFieldValue TextToValue(const std::string& aText) const override;
};

// A moment (TDateTime); text by the thread's date and time formats.
class TDateTimeField : public TField {
 public:
  explicit TDateTimeField(rtl::TComponent* aOwner = nullptr);
  std::string ClassName() const override { return "TDateTimeField"; }

 protected:
  std::string GetAsString() const override;
  double GetAsFloat() const override;
  rtl::TDateTime GetAsDateTime() const override;
  void SetAsStringImpl(const std::string& aValue) override;
  void SetAsFloatImpl(double aValue) override;
  void SetAsDateTimeImpl(rtl::TDateTime aValue) override;
  rtl::Variant GetAsVariant() const override;
  TFieldValue TextToValue(const std::string& aText) const override;
};

class TDateField : public TDateTimeField {
 public:
  explicit TDateField(rtl::TComponent* aOwner = nullptr);
  std::string ClassName() const override { return "TDateField"; }
};

class TTimeField : public TDateTimeField {
 public:
  explicit TTimeField(rtl::TComponent* aOwner = nullptr);
  std::string ClassName() const override { return "TTimeField"; }
};

// True or False; text "True"/"False", read ignoring case, a prefix is enough.
class TBooleanField : public TField {
 public:
  explicit TBooleanField(rtl::TComponent* aOwner = nullptr);
  std::string ClassName() const override { return "TBooleanField"; }

 protected:
  std::string GetAsString() const override;
  bool GetAsBoolean() const override;
  void SetAsStringImpl(const std::string& aValue) override;
  void SetAsBooleanImpl(bool aValue) override;
  TFieldValue TextToValue(const std::string& aText) const override;
};

// Creates a field of a class for a dataset (the "field class" of a data type).
using TFieldClass = TField* (*)(rtl::TComponent* aOwner);
template <class T>
TField* CreateFieldOf(rtl::TComponent* aOwner) {
  return new T(aOwner);
}

// ---------------------------------------------------------------------------
// Field definitions

// The description of one field to create.
struct TFieldDef {
  std::string Name;
  TFieldType DataType = ftUnknown;
  int Size = 0;
  bool Required = false;
};

// The list of field definitions of a dataset.
class TFieldDefs {
 public:
  int Count() const noexcept { return static_cast<int>(FItems.size()); }
  // The definition at aIndex; EListError when out of range.
  const TFieldDef& Items(int aIndex) const;
  TFieldDef& Items(int aIndex);
  void Add(const std::string& aName, TFieldType aDataType, int aSize = 0, bool aRequired = false);
  void Clear() { FItems.clear(); }
  // Position of the definition named aName (ignoring case), or -1.
  int IndexOf(std::string_view aName) const;
  // The definition named aName, or nullptr.
  const TFieldDef* Find(std::string_view aName) const;

 private:
  std::vector<TFieldDef> FItems;
};

// ---------------------------------------------------------------------------
// Data sources

// Connects a dataset to the datasets that use it as master (MasterSource).
class TDataSource : public rtl::TComponent {
 public:
  explicit TDataSource(rtl::TComponent* aOwner = nullptr);
  ~TDataSource() override;
  std::string ClassName() const override { return "TDataSource"; }

  TDataSet* DataSet() const noexcept { return FDataSet; }
  void SetDataSet(TDataSet* aDataSet);
  // A disabled source tells its details nothing.
  bool Enabled() const noexcept { return FEnabled; }
  void SetEnabled(bool aEnabled);
  // The state of the dataset, dsInactive without one.
  TDataSetState State() const;

 private:
  friend class TDataSet;
  void NotifyDetails();
  // Tells the details whose master fields include aField.
  void NotifyFieldChange(const TField* aField);
  TDataSet* FDataSet = nullptr;
  bool FEnabled = true;
  std::vector<TDataSet*> FDetails;
};

// ---------------------------------------------------------------------------
// Datasets

// The ordered list of a dataset's fields (not owning: the dataset frees them).
class TFields {
 public:
  int Count() const noexcept { return static_cast<int>(FList.size()); }
  // The field at aIndex; EDatabaseError when out of range.
  TField* Fields(int aIndex) const;
  TField* operator[](int aIndex) const { return Fields(aIndex); }
  int IndexOf(const TField* aField) const;
  // The field named aName (ignoring case), or nullptr.
  TField* FindField(std::string_view aName) const;
  auto begin() const { return FList.begin(); }
  auto end() const { return FList.end(); }

 private:
  friend class TDataSet;
  friend class TField;
  struct CIHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept;
  };
  struct CIEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept;
  };
  void Add(TField* aField);
  void Remove(TField* aField);
  void Rename(TField* aField, const std::string& aOld);
  std::vector<TField*> FList;
  std::unordered_map<std::string, TField*, CIHash, CIEqual> FByName;
};

// The dataset: state machine, navigation, events and the in-memory record
// store. TClientDataSet publishes the table operations (CreateDataSet,
// EmptyDataSet, master-detail and index properties).
class TDataSet : public rtl::TComponent {
 public:
  explicit TDataSet(rtl::TComponent* aOwner = nullptr);
  ~TDataSet() override;
  std::string ClassName() const override { return "TDataSet"; }

  // --- opening and closing
  bool Active() const noexcept { return FState != dsInactive; }
  void SetActive(bool aActive);
  // Opens the table created before (CreateDataSet opens it the first time).
  void Open();
  // Closes the dataset; its records are dropped.
  void Close();
  TDataSetState State() const noexcept { return FState; }

  // --- structure
  TFields& Fields() noexcept { return FFields; }
  const TFields& Fields() const noexcept { return FFields; }
  int FieldCount() const noexcept { return FFields.Count(); }
  TFieldDefs& FieldDefs() noexcept { return FFieldDefs; }
  // The field named aName (ignoring case); EDatabaseError
  // "<dataset>: Campo '<name>' não encontrado" when there is none.
  TField* FieldByName(std::string_view aName) const;
  // The field named aName (ignoring case), or nullptr.
  TField* FindField(std::string_view aName) const { return FFields.FindField(aName); }
  // Fills aList with the field names in field order.
  void GetFieldNames(rtl::TStrings& aList) const;

  // --- editing
  void Append();
  void Insert();
  // Puts the current record in edit state; EDatabaseError on an empty dataset.
  void Edit();
  // Stores the pending record. EDatabaseError "Dataset não está em modo de
  // edição ou inserção" in browse state; a failed post keeps the state.
  void Post();
  // Drops the pending changes; nothing in browse state.
  void Cancel();
  // Removes the current record (cancels a pending insert).
  void Delete();
  // Posts a modified pending record, cancels an unmodified one.
  void CheckBrowseMode();
  // True when a field changed since the last Edit/Insert.
  bool Modified() const noexcept { return FModified; }

  // --- navigation
  void First();
  void Next();
  void Prior();
  void Last();
  // Moves by aDistance records; returns the distance moved.
  int MoveBy(int aDistance);
  bool Eof() const noexcept { return FEof; }
  bool Bof() const noexcept { return FBof; }
  // 1-based position of the current record in the view; -1 when empty.
  int RecNo() const;
  void SetRecNo(int aRecNo);
  // Number of records in the view (scope and filter applied).
  int RecordCount() const;
  // True when the view holds no record and no record is being inserted.
  bool IsEmpty() const;
  // Finds the first record of the view whose key fields (names separated by
  // ";") hold aValues, and makes it current; false leaves the position.
  bool Locate(const std::string& aKeyFields, const std::vector<rtl::Variant>& aValues,
              TLocateOptions aOptions = 0);
  bool Locate(const std::string& aKeyFields, const rtl::Variant& aValue, TLocateOptions aOptions = 0) {
    return Locate(aKeyFields, std::vector<rtl::Variant>{aValue}, aOptions);
  }
  // Key search on the index fields (IndexFieldNames): SetKey enters dsSetKey,
  // where the fields take key values; GotoKey makes the first record of the
  // view with those values current (the index fields up to the first one left
  // null count); FindKey does both with the given values. Without index
  // fields, EDatabaseError.
  void SetKey();
  bool GotoKey();
  bool FindKey(const std::vector<rtl::Variant>& aValues);
  TBookmark GetBookmark() const;
  // Makes the bookmarked record current; EDatabaseError when it is not in the view.
  void GotoBookmark(TBookmark aBookmark);
  // True when the bookmarked record exists and is in the view.
  bool BookmarkValid(TBookmark aBookmark) const;

  // While disabled, details are not told of changes; EnableControls tells them.
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const noexcept { return FDisableCount > 0; }

  // --- filters
  const std::string& Filter() const noexcept { return FFilterText; }
  // Sets the filter text; a text that does not parse raises EDatabaseError
  // naming it (at once when Filtered, else when Filtered is set).
  void SetFilter(const std::string& aText);
  bool Filtered() const noexcept { return FFiltered; }
  void SetFiltered(bool aFiltered);
  TFilterOptions FilterOptions() const noexcept { return FFilterOptions; }
  void SetFilterOptions(TFilterOptions aOptions);
  // Asked for every record while Filtered; clear aAccept to hide the record.
  const TFilterRecordEvent& OnFilterRecord() const noexcept { return FOnFilterRecord; }
  void SetOnFilterRecord(TFilterRecordEvent aEvent);

  // --- events
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, OnNewRecord;
  TDataSetNotifyEvent BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost;
  TDataSetNotifyEvent BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete;
  TDataSetNotifyEvent BeforeScroll, AfterScroll;

 protected:
  // --- overridable steps (each base version fires its event)
  virtual void DoBeforeInsert();
  virtual void DoAfterInsert();
  virtual void DoOnNewRecord();
  // Puts the new record in place (the edit buffer is initialised before it).
  virtual void InternalInsert();
  virtual void DoBeforeEdit();
  virtual void DoAfterEdit();
  virtual void DoBeforePost();
  virtual void DoAfterPost();
  virtual void DoBeforeCancel();
  virtual void DoAfterCancel();
  virtual void DoBeforeDelete();
  virtual void DoAfterDelete();
  virtual void DoBeforeScroll();
  virtual void DoAfterScroll();
  // The class of the fields created for definitions of aType.
  virtual TFieldClass GetFieldClass(TFieldType aType) const;

  // --- table operations published by TClientDataSet
  void CreateDataSet();
  void EmptyDataSet();
  TDataSource* MasterSource() const noexcept { return FMasterSource; }
  void SetMasterSource(TDataSource* aSource);
  const std::string& MasterFields() const noexcept { return FMasterFields; }
  void SetMasterFields(const std::string& aFields);
  const std::string& IndexFieldNames() const noexcept { return FIndexFieldNames; }
  void SetIndexFieldNames(const std::string& aNames);

  // Raises EDatabaseError with aMessage, prefixed by the dataset's name.
  [[noreturn]] void DatabaseError(const std::string& aMessage) const;
  // Grows whenever a field joins or leaves the dataset (for caches of fields).
  uint64_t FieldsVersion() const noexcept { return FFieldsVersion; }
  void CheckActive() const;
  void CheckInactive() const;

 private:
  friend class TField;
  friend class TDataSource;
  friend class TFilterReaderImpl;
  // A stored value without ownership: texts point into their record.
  using TValueView = std::variant<std::monostate, int64_t, double, bool, std::string_view>;
  // One stored value, compact: a text is an offset and a length into the
  // record's own allocation.
  struct TStoredValue {
    union {
      int64_t I;
      double D;
      bool B;
      uint64_t Offset;
    } V;
    uint32_t Length;
    uint8_t Kind;  // the TFieldValue alternative index
  };
  // One stored record: a header, Count stored values and the bytes of its
  // texts, all in one allocation. Records never change in place: posting an
  // edit makes a new record with the same Id and Order.
  struct TRecord {
    uint64_t Id;
    int64_t Order;
    uint32_t Count;
    uint32_t TextBytes;  // bytes after the slots (texts, and texts an edit replaced)
    const TStoredValue* Slots() const noexcept { return reinterpret_cast<const TStoredValue*>(this + 1); }
    TStoredValue* Slots() noexcept { return reinterpret_cast<TStoredValue*>(this + 1); }
    // The value at aSlot without copying a text (null past the end).
    TValueView View(std::size_t aSlot) const noexcept;
    // The value at aSlot as an editable value.
    TFieldValue Get(std::size_t aSlot) const;
    bool IsNull(std::size_t aSlot) const noexcept { return aSlot >= Count || Slots()[aSlot].Kind == 0; }
    static TRecord* Make(uint64_t aId, int64_t aOrder, const std::vector<TFieldValue>& aValues);
    // A new record with aOld's identity: value i is aValues[i] where aSet[i]
    // is set, aOld's value i elsewhere (texts copied byte for byte).
    static TRecord* MakeMerged(const TRecord& aOld, const std::vector<TFieldValue>& aValues,
                               const std::vector<uint8_t>& aSet);
    static void Free(TRecord* aRecord) noexcept;
    // Stores aValue in aSlot; a text goes at aAt of the block aMem (sized for it
    // by the caller), which is freed when the text is too long for a field.
    static void Store(TStoredValue& aSlot, const TFieldValue& aValue, void* aMem, std::size_t& aAt);
  };
  static_assert(sizeof(TRecord) % alignof(TStoredValue) == 0);
  using TRecordList = std::vector<TRecord*>;
  enum class TOrdering { Storage, Sorted, Grouped };

  // Values of the active record, or nullptr.
  // The value of aSlot in the active record (null when there is none).
  TFieldValue ActiveValue(std::size_t aSlot) const;
  bool ActiveIsNull(std::size_t aSlot) const;
  // The text of aSlot in the active record without a copy; false when the
  // value is not a text (null included).
  bool ActiveText(std::size_t aSlot, std::string_view& aText) const;
  // Raises unless the dataset is editing, inserting or entering a key.
  void CheckWritable() const;
  // Stores aValue at aSlot of the edit (or key) buffer.
  void StoreValue(std::size_t aSlot, TFieldValue&& aValue);
  // The slot of an edit still holds the edited record's value (nothing was stored at it).
  bool EditReadsRecord(std::size_t aSlot) const noexcept {
    return FEditRecord && FState == dsEdit && (aSlot >= FBufferSet.size() || !FBufferSet[aSlot]);
  }
  void FieldChanged(TField* aField);
  void AddField(TField* aField);
  void RemoveField(TField* aField);
  void CreateFields();
  void DestroyDefaultFields();
  void BindFields();
  void OpenTable();
  void ClearRecords();
  void BeginInsertAppend(bool aAppend);
  void CheckRequiredFields();
  void ResetFlags();

  // Scope, ordering and view maintenance.
  bool LinkActive() const;
  void ResolveIndex();
  void InvalidateIndex();
  void BuildStructures();
  TOrdering Ordering() const;
  int CompareRecords(const TRecord* a, const TRecord* b) const;
  std::string GroupKey(const TRecord* aRecord) const;
  std::string MasterKey() const;
  void RefreshView();
  void RestartView();
  bool Accepts(const TRecord* r) const;
  bool InScope(const TRecord* r) const;
  void AddToStructures(TRecord* r);
  void RemoveFromStructures(TRecord* r);
  // Puts aNew where aOld is in the ordered structures, when both sort alike
  // (same index values, same Order) and no filtered view is kept; false
  // otherwise (nothing changed).
  bool ReplaceInStructures(TRecord* aOld, TRecord* aNew);
  int PositionInView(const TRecord* r) const;
  int64_t NewOrder(bool aAppend);
  void RenumberOrders();
  TRecord* CurrentRecord() const;
  void MasterChanged(bool aForce);
  void DataChanged();
  void ParseFilter();
  bool FilterActive() const;
  void DetachMaster();

  TDataSetState FState = dsInactive;
  TFields FFields;
  TFieldDefs FFieldDefs;
  std::vector<TField*> FDefaultFields;  // fields made from definitions
  std::size_t FSlotCount = 0;           // values per record, fixed while open
  bool FTableCreated = false;
  bool FDestroying = false;

  // Storage.
  TRecordList FAll;  // every record, in storage order; owns the records
  uint64_t FNextId = 1;
  // Edit buffer (key buffer in dsSetKey). An edit copies nothing: a slot
  // holds a value only once one is stored at it (FBufferSet), the others are
  // read from FEditRecord, and posting merges the two into the new record.
  std::vector<TFieldValue> FBuffer;
  std::vector<uint8_t> FBufferSet;
  bool FBufferChanged = false;  // some slot of the edit was stored
  std::vector<TFieldValue> FKeyBuffer;  // the key values set last
  TRecord* FEditRecord = nullptr;    // the record being edited
  TRecord* FInsertBefore = nullptr;  // where Insert puts the new record
  bool FInsertAppend = true;
  bool FModified = false;

  // View.
  const TRecordList* FView = nullptr;
  TRecordList FFilteredView;
  int FCurrent = -1;
  bool FBof = true, FEof = true;
  TRecord* FFilterRecord = nullptr;  // record shown to OnFilterRecord

  // Ordering and master-detail.
  std::string FIndexFieldNames;
  std::vector<TField*> FIndexFields;
  bool FStructuresValid = false;
  TOrdering FBuiltOrdering = TOrdering::Storage;
  std::size_t FLinkCount = 0;  // leading index fields that hold the master key
  TRecordList FSorted;
  std::unordered_map<std::string, TRecordList> FGroups;
  std::string FScopeKey;
  TDataSource* FMasterSource = nullptr;
  std::string FMasterFields;
  std::vector<std::string> FMasterFieldNames;  // FMasterFields split at ";"
  std::vector<TDataSource*> FDataSources;  // sources whose DataSet is this

  // Filters.
  std::string FFilterText;
  bool FFiltered = false;
  TFilterOptions FFilterOptions = 0;
  TFilterRecordEvent FOnFilterRecord;
  std::unique_ptr<TFilterExpression> FFilterExpr;

  int FDisableCount = 0;
  uint64_t FFieldsVersion = 0;
};

}  // namespace db
