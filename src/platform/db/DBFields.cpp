// DBFields: the field classes, their conversions and their rules.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/db/DB.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Utf8.h"

namespace db {

namespace {

bool IsNullValue(const TFieldValue& v) { return std::holds_alternative<std::monostate>(v); }

// Does not return, so a caller can go on to use the output of a Try conversion straight after the
// failure branch. The offending text fills the first place in the format and the field's display
// name the second.
[[noreturn]] void ConvertError(const char* aFormat, const std::string& aText, const TField& aField) {
  throw rtl::EConvertError(rtl::Format(aFormat, {aText, aField.DisplayName()}));
}

// Round half away from zero, as the platform's Round of a float to an integer.
int64_t RoundToInt(double v, const TField& aField) {
  // std::round takes halves away from zero: 2.5 gives 3 and -2.5 gives -3.
  double r = std::round(v);
  // The test is written as a negated "in range" so that NaN, which fails both comparisons, is
  // refused too. The bound lies a little below 2^63 (about 9.223e18), so the cast that follows
  // cannot overflow.
  if (!(r >= -9.2e18 && r <= 9.2e18))
    ConvertError(SInvalidIntegerValue, rtl::FloatToStr(v), aField);
  return static_cast<int64_t>(r);
}

std::string FloatText(double v) { return rtl::FloatToStr(v); }

}  // namespace

std::string FieldTypeName(TFieldType aType) {
  // Indexed by the numeric value of TFieldType, so the names must stand in the order of the
  // enumeration. A type inserted in the middle needs its name at the same position.
  static const char* const names[] = {
      "Unknown", "String", "Smallint", "Integer", "Word", "Boolean", "Float", "Currency", "BCD",
      "Date", "Time", "DateTime", "Bytes", "VarBytes", "AutoInc", "Blob", "Memo", "Graphic",
      "FmtMemo", "ParadoxOle", "DBaseOle", "TypedBinary", "Cursor", "FixedChar", "WideString",
      "Largeint", "ADT", "Array", "Reference", "DataSet", "OraBlob", "OraClob", "Variant",
      "Interface", "IDispatch", "Guid", "TimeStamp", "FMTBcd", "FixedWideChar", "WideMemo"};
  int i = static_cast<int>(aType);
  if (i < 0 || i >= static_cast<int>(sizeof(names) / sizeof(names[0]))) return "Unknown";
  return names[i];
}

// ---------------------------------------------------------------------------
// TField

TField::TField(rtl::TComponent* aOwner) : rtl::TComponent(aOwner) {}

TField::~TField() {
  // Leaves the data set before the object goes, so that the data set does not keep a pointer to a
  // destroyed field.
  if (FDataSet) FDataSet->RemoveField(this);
}

void TField::SetFieldName(const std::string& aName) {
  // An exact comparison, so a change of letter case alone still goes on to the rename.
  if (aName == FFieldName) return;
  if (FDataSet) {
    FDataSet->CheckInactive();
    // The lookup may find this very field, for instance when only the letter case changes, and
    // that is not a duplicate.
    TField* other = FDataSet->FindField(aName);
    if (other && other != this) throw EDatabaseError(rtl::Format(SDuplicateFieldName, {aName}));
    std::string old = FFieldName;
    FFieldName = aName;
    // The field must already carry its new name here: Rename takes the old name to find the index
    // entry and reads the new one from the field.
    FDataSet->FFields.Rename(this, old);
  } else {
    FFieldName = aName;
  }
}

// Moves the field from one data set to another, or detaches it when given null. Both data sets
// must be inactive, and all the tests run before RemoveField, so a refused move leaves the field
// where it was.
void TField::SetDataSet(TDataSet* aDataSet) {
  if (aDataSet == FDataSet) return;
  if (FDataSet) FDataSet->CheckInactive();
  if (aDataSet) {
    aDataSet->CheckInactive();
    // Any match is a conflict, since the field's own data set was ruled out by the first line.
    TField* other = aDataSet->FindField(FFieldName);
    if (other) throw EDatabaseError(rtl::Format(SDuplicateFieldName, {FFieldName}));
  }
  if (FDataSet) FDataSet->RemoveField(this);
  if (aDataSet) aDataSet->AddField(this);
}

int TField::Index() const { return FDataSet ? FDataSet->FFields.IndexOf(this) : -1; }

void TField::SetFieldKind(TFieldKind aKind) {
  if (FDataSet) FDataSet->CheckInactive();
  FFieldKind = aKind;
}

void TField::SetSize(int aSize) {
  if (FDataSet) FDataSet->CheckInactive();
  FSize = aSize;
}

// The source of the values that the typed getters convert. While OnValidate runs it gives the
// proposed value instead of the stored one. FFieldNo counts from 1, so field number 1 reads slot
// 0, and a number of 0 or less has no slot and reads as null.
TFieldValue TField::RawValue() const {
  if (FValidating) return *FValidating;
  if (!FDataSet || FFieldNo <= 0) return TFieldValue{};
  return FDataSet->ActiveValue(static_cast<std::size_t>(FFieldNo - 1));
}

// The setters of the field classes end here with a value already converted to the form their class
// stores. The order matters: state and read-only tests, then OnValidate, then the store, then the
// notifications. An exception from a test or from OnValidate therefore comes before anything is
// stored.
void TField::SetRawValue(TFieldValue aValue) {
  if (!FDataSet) throw EDatabaseError(rtl::Format(SFieldReadOnly, {DisplayName()}));
  // Tested ahead of CheckWritable so that writing inside a filter gets its own message.
  if (FDataSet->FState == dsFilter)
    FDataSet->DatabaseError(rtl::Format(SFieldSetTextInFilter, {DisplayName()}));
  FDataSet->CheckWritable();
  if (FReadOnly) FDataSet->DatabaseError(rtl::Format(SFieldReadOnly, {DisplayName()}));
  if (FFieldNo <= 0) FDataSet->DatabaseError(rtl::Format(SFieldReadOnly, {DisplayName()}));
  if (OnValidate) {
    // The handler sees the new value through the field's own accessors.
    FValidating = &aValue;
    try {
      OnValidate(this);
    } catch (...) {
      // FValidating points at a parameter of this call. Left set after an exception, it would
      // dangle, and later reads would go through it.
      FValidating = nullptr;
      throw;
    }
    FValidating = nullptr;
  }
  // The value is moved away here, so aValue must not be read afterwards. FValidating is already
  // null, so FieldChanged and OnChange read the stored value through the accessors.
  FDataSet->StoreValue(static_cast<std::size_t>(FFieldNo - 1), std::move(aValue));
  FDataSet->FieldChanged(this);
  if (OnChange) OnChange(this);
}

// A shortcut that lets text be read as a view, without building a TFieldValue. False means the
// value is not to be had this way, as during validation, and the caller must use RawValue. True
// with aIsText false means that there is no text to read. The view does not own its characters, so
// copy them before the data can change.
bool TField::StoredText(std::string_view& aText, bool& aIsText) const {
  if (FValidating || !FDataSet || FFieldNo <= 0) return false;
  aIsText = FDataSet->ActiveText(static_cast<std::size_t>(FFieldNo - 1), aText);
  return true;
}

// Follows the same three cases as RawValue, so the two must be changed together, but asks the data
// set for the null state alone.
bool TField::IsNull() const {
  if (FValidating) return IsNullValue(*FValidating);
  if (!FDataSet || FFieldNo <= 0) return true;
  return FDataSet->ActiveIsNull(static_cast<std::size_t>(FFieldNo - 1));
}

void TField::Clear() { SetRawValue(TFieldValue{}); }

int32_t TField::AsInteger() const {
  int64_t v = GetAsLargeInt();
  // The wide value is tested before it is narrowed: 3000000000 raises a conversion error instead
  // of wrapping to a negative number.
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    ConvertError(SInvalidIntegerValue, rtl::IntToStr(v), *this);
  return static_cast<int32_t>(v);
}

void TField::AccessError(const char* aTypeName) const {
  throw EDatabaseError(rtl::Format(SFieldAccessError, {DisplayName(), aTypeName}));
}

// The defaults refuse the conversion, and a field class overrides those it supports.
// TBooleanField, for one, has no integer getter of its own, so AsInteger on it ends in an access
// error.
std::string TField::GetAsString() const { AccessError("String"); }
int64_t TField::GetAsLargeInt() const { AccessError("Integer"); }
double TField::GetAsFloat() const { AccessError("Float"); }
// Goes through GetAsFloat, so a class that can be read as a float can be read as currency without
// further code. SetAsCurrencyImpl does the same for writing.
rtl::Currency TField::GetAsCurrency() const { return rtl::Currency::FromDouble(GetAsFloat()); }
rtl::TDateTime TField::GetAsDateTime() const { AccessError("DateTime"); }
bool TField::GetAsBoolean() const { AccessError("Boolean"); }
void TField::SetAsStringImpl(const std::string&) { AccessError("String"); }
void TField::SetAsLargeIntImpl(int64_t) { AccessError("Integer"); }
void TField::SetAsFloatImpl(double) { AccessError("Float"); }
void TField::SetAsCurrencyImpl(rtl::Currency aValue) { SetAsFloatImpl(aValue.ToDouble()); }
void TField::SetAsDateTimeImpl(rtl::TDateTime) { AccessError("DateTime"); }
void TField::SetAsBooleanImpl(bool) { AccessError("Boolean"); }
TFieldValue TField::TextToValue(const std::string& aText) const { return aText; }

rtl::Variant TField::Value() const {
  // Null is settled here because the overrides of GetAsVariant do not test for it: those for BCD
  // and date fields would turn a null into a zero value.
  if (IsNull()) return rtl::Variant::Null();
  return GetAsVariant();
}

rtl::Variant TField::GetAsVariant() const {
  const TFieldValue v = RawValue();
  if (const int64_t* i = std::get_if<int64_t>(&v)) {
    // The narrow variant type is used whenever the number fits: 5 comes out as a 32-bit integer,
    // 3000000000 as a 64-bit one.
    if (*i >= std::numeric_limits<int32_t>::min() && *i <= std::numeric_limits<int32_t>::max())
      return rtl::Variant(static_cast<int32_t>(*i));
    return rtl::Variant(*i);
  }
  if (const double* d = std::get_if<double>(&v)) return rtl::Variant(*d);
  if (const bool* b = std::get_if<bool>(&v)) return rtl::Variant(*b);
  if (const std::string* s = std::get_if<std::string>(&v)) return rtl::Variant(*s);
  return rtl::Variant::Null();
}

void TField::SetValue(const rtl::Variant& aValue) {
  if (aValue.IsNull() || aValue.IsEmpty()) {
    Clear();
    return;
  }
  SetVarValue(aValue);
}

void TField::SetVarValue(const rtl::Variant& aValue) {
  // The type of the variant picks the setter, and the field class then converts to its own form.
  // Types not listed, strings among them, go in as text.
  switch (aValue.VarType()) {
    case rtl::varSmallint:
    case rtl::varInteger:
    case rtl::varByte:
    case rtl::varWord:
    case rtl::varLongWord:
    case rtl::varInt64: SetAsLargeInt(aValue.AsInt64()); break;
    case rtl::varSingle:
    case rtl::varDouble: SetAsFloat(aValue.AsDouble()); break;
    case rtl::varCurrency: SetAsCurrency(aValue.AsCurrency()); break;
    case rtl::varDate: SetAsDateTime(aValue.AsDateTime()); break;
    case rtl::varBoolean: SetAsBoolean(aValue.AsBoolean()); break;
    default: SetAsString(aValue.AsString()); break;
  }
}

std::string TField::Text() const {
  if (OnGetText) {
    std::string s;
    // The handler takes a non-const field, hence the casts. The last argument tells it which text
    // is wanted: false here, true from DisplayText. A handler that assigns nothing yields an empty
    // text.
    const_cast<TField*>(this)->OnGetText(const_cast<TField*>(this), s, false);
    return s;
  }
  return GetAsString();
}

void TField::SetText(const std::string& aText) {
  // A handler takes the place of the assignment, so it has to store the value itself.
  if (OnSetText) OnSetText(this, aText);
  else SetAsString(aText);
}

std::string TField::DisplayText() const {
  if (OnGetText) {
    std::string s;
    const_cast<TField*>(this)->OnGetText(const_cast<TField*>(this), s, true);
    return s;
  }
  return GetAsString();
}

// ---------------------------------------------------------------------------
// TStringField and the text family

TStringField::TStringField(rtl::TComponent* aOwner) : TField(aOwner) {
  SetDataType(ftString);
  FSize = 20;
}

// Copies the text directly from the view when StoredText can supply it, and otherwise, as during
// OnValidate, takes it from RawValue. A null reads as an empty string either way.
std::string TStringField::GetAsString() const {
  std::string_view text;
  bool isText = false;
  if (StoredText(text, isText)) return isText ? std::string(text) : std::string();
  TFieldValue v = RawValue();
  // v is a local copy, so its string can be moved out.
  if (std::string* s = std::get_if<std::string>(&v)) return std::move(*s);
  return std::string();
}

// Parses the text on each call. A null arrives here as an empty text, where TIntegerField answers
// 0 without parsing.
int64_t TStringField::GetAsLargeInt() const {
  std::string s = GetAsString();
  int64_t r;
  if (!rtl::TryStrToInt64(s, r)) ConvertError(SInvalidIntegerValue, s, *this);
  return r;
}

double TStringField::GetAsFloat() const {
  std::string s = GetAsString();
  double r;
  if (!rtl::TryStrToFloat(s, r)) ConvertError(SInvalidFloatValue, s, *this);
  return r;
}

rtl::Currency TStringField::GetAsCurrency() const {
  std::string s = GetAsString();
  rtl::Currency r;
  if (!rtl::TryStrToCurr(s, r)) ConvertError(SInvalidFloatValue, s, *this);
  return r;
}

rtl::TDateTime TStringField::GetAsDateTime() const {
  std::string s = GetAsString();
  rtl::TDateTime r;
  if (!rtl::TryStrToDateTime(s, r)) ConvertError(SInvalidDateTimeValue, s, *this);
  return r;
}

bool TStringField::GetAsBoolean() const {
  std::string s = GetAsString();
  // Only the first character counts: "Yes" and "true" are true, while "1", an empty text and a
  // null are false.
  return !s.empty() && (s[0] == 'T' || s[0] == 't' || s[0] == 'Y' || s[0] == 'y');
}

// An empty text is stored as null, so the two cannot be told apart later. Size counts characters,
// not bytes: with Size 20, fifteen two-byte characters (30 bytes) are kept whole, while 25
// characters are cut to 20 without an error. A Size of 0 or less sets no limit.
TFieldValue TStringField::TextToValue(const std::string& aText) const {
  if (aText.empty()) return TFieldValue{};
  // A text of no more bytes than Size has no more characters either.
  if (Size() > 0 && aText.size() > static_cast<std::size_t>(Size()) &&
      rtl::Utf8Length(aText) > static_cast<std::size_t>(Size()))
    return std::string(rtl::Utf8Left(aText, static_cast<std::size_t>(Size())));
  return aText;
}

void TStringField::SetAsStringImpl(const std::string& aValue) { SetRawValue(TextToValue(aValue)); }
void TStringField::SetAsLargeIntImpl(int64_t aValue) { SetAsStringImpl(rtl::IntToStr(aValue)); }
void TStringField::SetAsFloatImpl(double aValue) { SetAsStringImpl(FloatText(aValue)); }
void TStringField::SetAsCurrencyImpl(rtl::Currency aValue) { SetAsStringImpl(rtl::CurrToStr(aValue)); }
void TStringField::SetAsDateTimeImpl(rtl::TDateTime aValue) { SetAsStringImpl(rtl::DateTimeToStr(aValue)); }
// GetAsBoolean reads these back by their first letter.
void TStringField::SetAsBooleanImpl(bool aValue) { SetAsStringImpl(aValue ? "T" : "F"); }

TWideStringField::TWideStringField(rtl::TComponent* aOwner) : TStringField(aOwner) {
  SetDataType(ftWideString);
}

TBlobField::TBlobField(rtl::TComponent* aOwner) : TStringField(aOwner) {
  SetDataType(ftBlob);
  FSize = 0;
}

// Overrides the string version to leave out the length limit, whatever Size says. Empty text still
// becomes null.
TFieldValue TBlobField::TextToValue(const std::string& aText) const {
  if (aText.empty()) return TFieldValue{};
  return aText;
}

void TBlobField::SetAsStringImpl(const std::string& aValue) { SetRawValue(TextToValue(aValue)); }

TMemoField::TMemoField(rtl::TComponent* aOwner) : TBlobField(aOwner) { SetDataType(ftMemo); }

// ---------------------------------------------------------------------------
// Integer family

TIntegerField::TIntegerField(rtl::TComponent* aOwner)
    : TNumericField(aOwner),
      FMin(std::numeric_limits<int32_t>::min()),
      FMax(std::numeric_limits<int32_t>::max()) {
  // The limits start at the 32-bit range, and derived classes replace them through SetRange. The
  // value itself is held as int64_t in the whole family.
  SetDataType(ftInteger);
}

std::string TIntegerField::GetAsString() const {
  const TFieldValue v = RawValue();
  if (const int64_t* i = std::get_if<int64_t>(&v)) return rtl::IntToStr(*i);
  // A null gives an empty text here but 0 from GetAsLargeInt, so use IsNull to tell a null from a
  // stored zero.
  return std::string();
}

int64_t TIntegerField::GetAsLargeInt() const {
  const TFieldValue v = RawValue();
  if (const int64_t* i = std::get_if<int64_t>(&v)) return *i;
  return 0;
}

double TIntegerField::GetAsFloat() const { return static_cast<double>(GetAsLargeInt()); }
rtl::Currency TIntegerField::GetAsCurrency() const { return rtl::Currency::FromInt(GetAsLargeInt()); }

// Blank text clears the value. A number outside FMin to FMax raises an error and is not clamped.
// The conversion error quotes the text as typed, before trimming.
TFieldValue TIntegerField::TextToValue(const std::string& aText) const {
  std::string t = rtl::Trim(aText);
  if (t.empty()) return TFieldValue{};
  int64_t v;
  if (!rtl::TryStrToInt64(t, v)) ConvertError(SInvalidIntegerValue, aText, *this);
  if (v < FMin || v > FMax)
    throw rtl::EConvertError(rtl::Format(
        SFieldRangeError, {rtl::IntToStr(v), DisplayName(), rtl::IntToStr(FMin), rtl::IntToStr(FMax)}));
  return v;
}

void TIntegerField::SetAsStringImpl(const std::string& aValue) { SetRawValue(TextToValue(aValue)); }

void TIntegerField::SetAsLargeIntImpl(int64_t aValue) {
  // The same limits as in TextToValue, for numbers that do not come as text. Float and currency
  // values pass through here as well.
  if (aValue < FMin || aValue > FMax)
    throw rtl::EConvertError(rtl::Format(
        SFieldRangeError, {rtl::IntToStr(aValue), DisplayName(), rtl::IntToStr(FMin), rtl::IntToStr(FMax)}));
  SetRawValue(aValue);
}

// Rounding comes before the range test: for a small integer field 32767.4 becomes 32767 and is
// stored, while 32767.5 becomes 32768 and is refused.
void TIntegerField::SetAsFloatImpl(double aValue) { SetAsLargeIntImpl(RoundToInt(aValue, *this)); }

void TIntegerField::SetAsCurrencyImpl(rtl::Currency aValue) {
  SetAsFloatImpl(aValue.ToDouble());
}

TSmallintField::TSmallintField(rtl::TComponent* aOwner) : TIntegerField(aOwner) {
  SetDataType(ftSmallint);
  SetRange(-32768, 32767);
}

TWordField::TWordField(rtl::TComponent* aOwner) : TIntegerField(aOwner) {
  SetDataType(ftWord);
  SetRange(0, 65535);
}

TAutoIncField::TAutoIncField(rtl::TComponent* aOwner) : TIntegerField(aOwner) {
  SetDataType(ftAutoInc);
}

TLargeintField::TLargeintField(rtl::TComponent* aOwner) : TIntegerField(aOwner) {
  SetDataType(ftLargeint);
  // Opens the limits to the whole of int64_t, so the range tests of the base class let every value
  // through.
  SetRange(std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
}

// ---------------------------------------------------------------------------
// Floats

TFloatField::TFloatField(rtl::TComponent* aOwner) : TNumericField(aOwner) { SetDataType(ftFloat); }

std::string TFloatField::GetAsString() const {
  const TFieldValue v = RawValue();
  if (const double* d = std::get_if<double>(&v)) return FloatText(*d);
  return std::string();
}

double TFloatField::GetAsFloat() const {
  const TFieldValue v = RawValue();
  if (const double* d = std::get_if<double>(&v)) return *d;
  return 0;
}

// Rounds rather than truncates: 2.5 reads as 3. A null reads as 0.
int64_t TFloatField::GetAsLargeInt() const { return RoundToInt(GetAsFloat(), *this); }

rtl::Currency TFloatField::GetAsCurrency() const {
  rtl::Currency c;
  // Unlike the default in TField, a value that does not fit raises a conversion error naming this
  // field.
  if (!rtl::TryFloatToCurr(GetAsFloat(), c)) ConvertError(SInvalidFloatValue, GetAsString(), *this);
  return c;
}

TFieldValue TFloatField::TextToValue(const std::string& aText) const {
  std::string t = rtl::Trim(aText);
  if (t.empty()) return TFieldValue{};
  double v;
  if (!rtl::TryStrToFloat(t, v)) ConvertError(SInvalidFloatValue, aText, *this);
  return v;
}

void TFloatField::SetAsStringImpl(const std::string& aValue) { SetRawValue(TextToValue(aValue)); }
// A double holds whole numbers exactly only up to 2^53; 9007199254740993 would be stored as
// 9007199254740992.
void TFloatField::SetAsLargeIntImpl(int64_t aValue) { SetRawValue(static_cast<double>(aValue)); }
void TFloatField::SetAsFloatImpl(double aValue) {
  // NaN and the infinities are refused before they reach the data set.
  if (!std::isfinite(aValue)) ConvertError(SInvalidFloatValue, FloatText(aValue), *this);
  SetRawValue(aValue);
}
void TFloatField::SetAsCurrencyImpl(rtl::Currency aValue) { SetRawValue(aValue.ToDouble()); }

TCurrencyField::TCurrencyField(rtl::TComponent* aOwner) : TFloatField(aOwner) {
  SetDataType(ftCurrency);
}

// ---------------------------------------------------------------------------
// BCD

TBCDField::TBCDField(rtl::TComponent* aOwner) : TNumericField(aOwner) {
  SetDataType(ftBCD);
  FSize = 4;
}

// The stored int64_t is the raw form of a Currency, not a whole number as in TIntegerField, though
// both use the same alternative of TFieldValue. Reads must go through FromRaw and writes through
// Raw.
rtl::Currency TBCDField::GetAsCurrency() const {
  const TFieldValue v = RawValue();
  if (const int64_t* i = std::get_if<int64_t>(&v)) return rtl::Currency::FromRaw(*i);
  return rtl::Currency();
}

std::string TBCDField::GetAsString() const {
  // Without this test a null would be shown as the text of a default Currency.
  if (IsNull()) return std::string();
  return rtl::CurrToStr(GetAsCurrency());
}

double TBCDField::GetAsFloat() const { return GetAsCurrency().ToDouble(); }
int64_t TBCDField::GetAsLargeInt() const { return RoundToInt(GetAsFloat(), *this); }

TFieldValue TBCDField::TextToValue(const std::string& aText) const {
  std::string t = rtl::Trim(aText);
  if (t.empty()) return TFieldValue{};
  rtl::Currency c;
  if (!rtl::TryStrToCurr(t, c)) ConvertError(SInvalidFloatValue, aText, *this);
  return c.Raw();
}

// The base version would hand out the raw stored integer as if it were the value.
rtl::Variant TBCDField::GetAsVariant() const { return rtl::Variant(GetAsCurrency()); }

void TBCDField::SetAsStringImpl(const std::string& aValue) { SetRawValue(TextToValue(aValue)); }
void TBCDField::SetAsCurrencyImpl(rtl::Currency aValue) { SetRawValue(aValue.Raw()); }
void TBCDField::SetAsLargeIntImpl(int64_t aValue) {
  rtl::Currency c;
  try {
    c = rtl::Currency::FromInt(aValue);
  } catch (const rtl::Exception&) {
    // Turns the library's exception into the conversion error that names the field. It does not
    // return, so c has been assigned by the time it is stored.
    ConvertError(SInvalidFloatValue, rtl::IntToStr(aValue), *this);
  }
  SetRawValue(c.Raw());
}
void TBCDField::SetAsFloatImpl(double aValue) {
  rtl::Currency c;
  if (!rtl::TryFloatToCurr(aValue, c)) ConvertError(SInvalidFloatValue, FloatText(aValue), *this);
  SetRawValue(c.Raw());
}

// ---------------------------------------------------------------------------
// Dates and times

TDateTimeField::TDateTimeField(rtl::TComponent* aOwner) : TField(aOwner) { SetDataType(ftDateTime); }

// Dates are kept as a double, and a null reads as 0, which is also a possible date. GetAsString
// therefore tests IsNull first.
rtl::TDateTime TDateTimeField::GetAsDateTime() const {
  const TFieldValue v = RawValue();
  if (const double* d = std::get_if<double>(&v)) return *d;
  return 0;
}

double TDateTimeField::GetAsFloat() const { return GetAsDateTime(); }

std::string TDateTimeField::GetAsString() const {
  if (IsNull()) return std::string();
  rtl::TDateTime d = GetAsDateTime();
  // TDateField and TTimeField differ from this class only in the data type they set; the choice of
  // format, parser and kept part follows from it.
  switch (DataType()) {
    case ftDate: return rtl::DateToStr(d);
    case ftTime: return rtl::TimeToStr(d);
    default: return rtl::DateTimeToStr(d);
  }
}

// The base version would give a plain floating-point variant, and the date type would be lost.
rtl::Variant TDateTimeField::GetAsVariant() const { return rtl::Variant::FromDate(GetAsDateTime()); }

TFieldValue TDateTimeField::TextToValue(const std::string& aText) const {
  std::string t = rtl::Trim(aText);
  if (t.empty()) return TFieldValue{};
  rtl::TDateTime d;
  // The parser matches the formatter used in GetAsString for the same data type, and so does the
  // message on failure.
  switch (DataType()) {
    case ftDate:
      if (!rtl::TryStrToDate(t, d)) ConvertError(SInvalidDateValue, aText, *this);
      break;
    case ftTime:
      if (!rtl::TryStrToTime(t, d)) ConvertError(SInvalidTimeValue, aText, *this);
      break;
    default:
      if (!rtl::TryStrToDateTime(t, d)) ConvertError(SInvalidDateTimeValue, aText, *this);
      break;
  }
  return d;
}

void TDateTimeField::SetAsStringImpl(const std::string& aValue) { SetRawValue(TextToValue(aValue)); }

void TDateTimeField::SetAsDateTimeImpl(rtl::TDateTime aValue) {
  if (!std::isfinite(aValue)) ConvertError(SInvalidDateTimeValue, FloatText(aValue), *this);
  // Whole days are the date and the fraction is the time of day: 45000.75 is kept as 45000 in a
  // date field and as 0.75 in a time field. Other types keep both parts.
  switch (DataType()) {
    case ftDate: aValue = std::floor(aValue); break;  // the date part only
    case ftTime: aValue = aValue - std::floor(aValue); break;
    default: break;
  }
  SetRawValue(aValue);
}

// The number is taken as a date value, so it is tested and cut like one.
void TDateTimeField::SetAsFloatImpl(double aValue) { SetAsDateTimeImpl(aValue); }

TDateField::TDateField(rtl::TComponent* aOwner) : TDateTimeField(aOwner) { SetDataType(ftDate); }
TTimeField::TTimeField(rtl::TComponent* aOwner) : TDateTimeField(aOwner) { SetDataType(ftTime); }

// ---------------------------------------------------------------------------
// Booleans

TBooleanField::TBooleanField(rtl::TComponent* aOwner) : TField(aOwner) { SetDataType(ftBoolean); }

bool TBooleanField::GetAsBoolean() const {
  const TFieldValue v = RawValue();
  if (const bool* b = std::get_if<bool>(&v)) return *b;
  return false;
}

// Gives the full words, where a string field stores "T" or "F". A null is an empty text here,
// though GetAsBoolean reads it as false.
std::string TBooleanField::GetAsString() const {
  if (IsNull()) return std::string();
  return GetAsBoolean() ? "True" : "False";
}

// The text is compared with as many letters of the word as it has itself: "tr" matches "Tr" and
// gives true, "F" gives false. Longer texts such as "truest" and other words such as "yes" raise a
// conversion error.
TFieldValue TBooleanField::TextToValue(const std::string& aText) const {
  std::string t = rtl::Trim(aText);
  // Must come before the prefix tests, since an empty text would match the empty prefix of "True".
  if (t.empty()) return TFieldValue{};
  // A prefix of "True" or "False", in any letter case.
  if (rtl::SameText(t, std::string_view("True").substr(0, std::min<std::size_t>(t.size(), 4))) && t.size() <= 4)
    return true;
  if (rtl::SameText(t, std::string_view("False").substr(0, std::min<std::size_t>(t.size(), 5))) && t.size() <= 5)
    return false;
  ConvertError(SInvalidBoolValue, aText, *this);
}

void TBooleanField::SetAsStringImpl(const std::string& aValue) { SetRawValue(TextToValue(aValue)); }
void TBooleanField::SetAsBooleanImpl(bool aValue) { SetRawValue(aValue); }

// ---------------------------------------------------------------------------
// TFieldDefs

const TFieldDef& TFieldDefs::Items(int aIndex) const {
  if (aIndex < 0 || aIndex >= Count())
    throw rtl::EListError(rtl::Format("Índice da lista fora dos limites (%d)", {aIndex}));
  return FItems[static_cast<std::size_t>(aIndex)];
}

TFieldDef& TFieldDefs::Items(int aIndex) {
  // Reuses the range test of the const version. Casting const away is sound because this object is
  // not const here.
  return const_cast<TFieldDef&>(static_cast<const TFieldDefs*>(this)->Items(aIndex));
}

void TFieldDefs::Add(const std::string& aName, TFieldType aDataType, int aSize, bool aRequired) {
  // Names are compared without regard to letter case, so "Id" and "ID" count as duplicates.
  if (IndexOf(aName) >= 0) throw EDatabaseError(rtl::Format(SDuplicateFieldName, {aName}));
  FItems.push_back(TFieldDef{aName, aDataType, aSize, aRequired});
}

int TFieldDefs::IndexOf(std::string_view aName) const {
  for (std::size_t i = 0; i < FItems.size(); ++i)
    if (rtl::SameText(FItems[i].Name, aName)) return static_cast<int>(i);
  return -1;
}

const TFieldDef* TFieldDefs::Find(std::string_view aName) const {
  int i = IndexOf(aName);
  // Points at the item inside the list, not at a copy; null when no name matches.
  return i < 0 ? nullptr : &FItems[static_cast<std::size_t>(i)];
}

// ---------------------------------------------------------------------------
// TFields

// Eight characters at a time: ASCII capitals are folded to small letters in
// the word (other bytes as they are), then the word is mixed into the hash.
std::size_t TFields::CIHash::operator()(std::string_view s) const noexcept {
  constexpr std::uint64_t kHigh = 0x8080808080808080ull, kLow7 = 0x7f7f7f7f7f7f7f7full;
  auto fold = [](std::uint64_t x) {
    // With the top bit of each byte dropped, the sums below stay within their byte (at most 0x7f +
    // 0x3f = 0xbe), so no carry reaches the next character.
    const std::uint64_t t = x & kLow7;
    const std::uint64_t atLeastA = t + 0x3f3f3f3f3f3f3f3full;  // bit 7 set from 'A' (0x41) up
    const std::uint64_t pastZ = t + 0x2525252525252525ull;     // bit 7 set from '[' (0x5b) up
    // For 'A', 0x41 + 0x3f = 0x80 sets the mark and 0x41 + 0x25 = 0x66 does not; the mark 0x80
    // shifted right by 2 is 0x20, giving 0x61, 'a'. For '[', both sums set bit 7, so it stays. The
    // ~x term leaves out bytes from 0x80 up, such as those of multi-byte UTF-8 characters.
    return x | (((atLeastA & ~pastZ & ~x) & kHigh) >> 2);       // + 0x20 on 'A'..'Z' only
  };
  // The length goes into the start value, so a short name does not hash like the same name
  // followed by zero bytes, which would fill the last word alike.
  std::uint64_t h = 1469598103934665603ull ^ s.size();
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    // A copy rather than a cast of the pointer, as the characters need not be aligned for a 64-bit
    // read.
    std::memcpy(&w, s.data() + i, 8);
    h = (h ^ fold(w)) * 0x9e3779b97f4a7c15ull;
    // Multiplication carries changes only towards the high bits; the shift brings them back down
    // to the low ones.
    h ^= h >> 29;
  }
  if (i < s.size()) {
    // Zeroed first because only the remaining 1 to 7 bytes are copied. An 11-character name fills
    // one word in the loop and leaves 3 bytes here; stray bytes would make equal names hash
    // differently.
    std::uint64_t w = 0;
    std::memcpy(&w, s.data() + i, s.size() - i);
    h = (h ^ fold(w)) * 0x9e3779b97f4a7c15ull;
    h ^= h >> 29;
  }
  return static_cast<std::size_t>(h);
}

// Must agree with CIHash: two names that are equal here need the same hash, or the lookup can miss
// one. The hash folds ASCII letters only, so a wider notion of equality here would need a matching
// change there.
bool TFields::CIEqual::operator()(std::string_view a, std::string_view b) const noexcept {
  return rtl::SameText(a, b);
}

TField* TFields::Fields(int aIndex) const {
  if (aIndex < 0 || aIndex >= Count()) throw EDatabaseError(rtl::Format(SFieldIndexError, {aIndex}));
  return FList[static_cast<std::size_t>(aIndex)];
}

// Compares pointers, not names, in a linear search of the list.
int TFields::IndexOf(const TField* aField) const {
  for (std::size_t i = 0; i < FList.size(); ++i)
    if (FList[i] == aField) return static_cast<int>(i);
  return -1;
}

TField* TFields::FindField(std::string_view aName) const {
  auto it = FByName.find(aName);
  return it == FByName.end() ? nullptr : it->second;
}

void TFields::Add(TField* aField) {
  FList.push_back(aField);
  // emplace does not replace an existing entry. If the name were already taken, the field would be
  // in the list but lookups would still give the earlier one, so duplicates must be ruled out
  // beforehand, as SetDataSet does.
  FByName.emplace(aField->FieldName(), aField);
}

// A field that is not in the list is ignored. The index entry is found by the field's current
// name, so the name must not have changed without Rename.
void TFields::Remove(TField* aField) {
  int i = IndexOf(aField);
  if (i < 0) return;
  FList.erase(FList.begin() + i);
  auto it = FByName.find(aField->FieldName());
  // The entry is dropped only if it belongs to this field, so another field under the same name
  // stays reachable.
  if (it != FByName.end() && it->second == aField) FByName.erase(it);
}

void TFields::Rename(TField* aField, const std::string& aOld) {
  auto it = FByName.find(aOld);
  // The old entry goes first: when only the letter case changes, old and new names are the same
  // key, and emplace would otherwise do nothing. The field's place in FList does not change.
  if (it != FByName.end() && it->second == aField) FByName.erase(it);
  FByName.emplace(aField->FieldName(), aField);
}

}  // namespace db
