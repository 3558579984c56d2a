// Variants: the platform's tagged value that holds nothing (Empty), Null, an
// integer, a float, a currency amount, a date, a Boolean, UTF-8 text or an
// opaque object pointer, with the platform's conversions, comparisons and
// arithmetic and its conversion errors.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/Currency.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Exception.h"

namespace rtl {

// A variant that cannot be converted to the type asked for.
RTL_DECLARE_EXCEPTION(EVariantTypeCastError, EVariantError);
// A variant whose value does not fit the type asked for.
RTL_DECLARE_EXCEPTION(EVariantOverflowError, EVariantError);
// An operation the operands' types do not support.
RTL_DECLARE_EXCEPTION(EVariantInvalidOpError, EVariantError);

// The variant type codes, as the platform numbers them.
using TVarType = uint16_t;
constexpr TVarType varEmpty = 0x0000;     // nothing assigned
constexpr TVarType varNull = 0x0001;      // the database Null
constexpr TVarType varSmallint = 0x0002;  // int16
constexpr TVarType varInteger = 0x0003;   // int32
constexpr TVarType varSingle = 0x0004;    // float
constexpr TVarType varDouble = 0x0005;    // double
constexpr TVarType varCurrency = 0x0006;  // Currency
constexpr TVarType varDate = 0x0007;      // TDateTime
constexpr TVarType varDispatch = 0x0009;  // opaque object pointer (not owned)
constexpr TVarType varBoolean = 0x000B;   // bool
constexpr TVarType varUnknown = 0x000D;   // opaque object pointer (not owned)
constexpr TVarType varByte = 0x0011;      // uint8
constexpr TVarType varWord = 0x0012;      // uint16
constexpr TVarType varLongWord = 0x0013;  // uint32
constexpr TVarType varInt64 = 0x0014;     // int64
constexpr TVarType varString = 0x0100;    // UTF-8 text

// The platform's name of a type code: "Empty", "Null", "Smallint", "Integer",
// "Single", "Double", "Currency", "Date", "Dispatch", "Boolean", "Unknown",
// "Byte", "Word", "LongWord", "Int64", "String".
std::string VarTypeAsText(TVarType aType);

class Variant {
 public:
  // Empty.
  Variant() noexcept {}
  Variant(bool aValue) noexcept;
  Variant(int16_t aValue) noexcept;
  Variant(int32_t aValue) noexcept;
  Variant(int64_t aValue) noexcept;
  Variant(uint8_t aValue) noexcept;
  Variant(uint16_t aValue) noexcept;
  Variant(uint32_t aValue) noexcept;
  Variant(float aValue) noexcept;
  Variant(double aValue) noexcept;
  Variant(Currency aValue) noexcept;
  Variant(std::string aValue) noexcept;
  Variant(std::string_view aValue);
  Variant(const char* aValue);

  // Null.
  static Variant Null() noexcept;
  // A date (TDateTime is a double, so dates need their own maker).
  static Variant FromDate(TDateTime aValue) noexcept;
  // An opaque, non-owned object pointer of type varDispatch or varUnknown.
  static Variant FromObject(void* aObject, TVarType aType = varUnknown) noexcept;

  // The type code.
  TVarType VarType() const noexcept { return FType; }
  bool IsEmpty() const noexcept { return FType == varEmpty; }
  bool IsNull() const noexcept { return FType == varNull; }

  // Conversions. Empty converts to 0, "" or False; Null raises
  // EVariantTypeCastError (VarToStr is the Null-safe text). Texts read with the thread's format settings: "123" and "1,5" as
  // numbers (a float text rounds, halves to even, when an integer is asked
  // for), "True"/"False" in any case as Booleans (which are -1 and 0 as
  // numbers), dates as StrToDateTime reads them. Booleans become "True" or
  // "False", dates DateTimeToStr, floats FloatToStr. Errors:
  // EVariantTypeCastError "Não foi possível converter variante do tipo (X) em
  // tipo (Y)", EVariantOverflowError "Estouro ao converter variante do tipo
  // (X) em tipo (Y)" when the value does not fit.
  int32_t AsInteger() const;
  int64_t AsInt64() const;
  double AsDouble() const;
  Currency AsCurrency() const;
  TDateTime AsDateTime() const;
  bool AsBoolean() const;
  std::string AsString() const;
  // The object pointer of varDispatch/varUnknown; nullptr for Empty; other
  // types raise EVariantTypeCastError.
  void* AsObject() const;

  // The value converted to another type code (VarAsType).
  Variant AsType(TVarType aType) const;

  // Arithmetic. Null in either operand gives Null; Empty counts as 0 (or ""
  // beside a text). Text + text concatenates; text beside a number is read as
  // a Double. Integers stay integers (widening to Int64 as needed), Currency
  // beside integers stays Currency, any float makes a Double, a date plus or
  // minus a number stays a date and date minus date is a Double. "/" always
  // divides as floats (Currency / Currency or integer stays Currency).
  // Errors: EVariantTypeCastError for texts that do not read,
  // EVariantInvalidOpError for objects, EVariantOverflowError for Int64
  // overflow, EZeroDivide for division by zero.
  Variant operator+(const Variant& aOther) const;
  Variant operator-(const Variant& aOther) const;
  Variant operator*(const Variant& aOther) const;
  Variant operator/(const Variant& aOther) const;
  Variant operator-() const;

  // Comparison: Null equals Null and is less than any other value; Empty
  // counts as 0 or ""; two texts compare by their bytes (case-sensitive);
  // a text beside a number is read as a Double; False is less than True, and
  // beside a number a Boolean counts as -1 or 0; integers and Currency
  // compare exactly. Objects are only equal to the same object.
  // Raises EVariantTypeCastError when a text does not read as a number and
  // EVariantInvalidOpError when an object is ordered. Returns -1, 0 or 1.
  int Compare(const Variant& aOther) const;
  bool operator==(const Variant& aOther) const { return Compare(aOther) == 0; }
  bool operator<(const Variant& aOther) const { return Compare(aOther) < 0; }
  bool operator<=(const Variant& aOther) const { return Compare(aOther) <= 0; }
  bool operator>(const Variant& aOther) const { return Compare(aOther) > 0; }
  bool operator>=(const Variant& aOther) const { return Compare(aOther) >= 0; }

 private:
  [[noreturn]] void CastError(TVarType aTarget) const;
  [[noreturn]] void OverflowError(TVarType aTarget) const;

  TVarType FType = varEmpty;
  union {
    int64_t FInt;
    double FFloat;  // varSingle keeps the float widened, varDouble, varDate
    int64_t FCurr;  // ten-thousandths
    bool FBool;
    void* FObject;
  } FValue{};
  std::string FText;
};

// The Null and Empty variants.
Variant Null() noexcept;
Variant Unassigned() noexcept;

TVarType VarType(const Variant& aValue) noexcept;
bool VarIsNull(const Variant& aValue) noexcept;
bool VarIsEmpty(const Variant& aValue) noexcept;
// True for Empty or Null.
bool VarIsClear(const Variant& aValue) noexcept;
bool VarIsStr(const Variant& aValue) noexcept;
// True for the integer types and Boolean (the ordinals).
bool VarIsOrdinal(const Variant& aValue) noexcept;
// True for Single, Double and Currency.
bool VarIsFloat(const Variant& aValue) noexcept;
// True for the ordinals and the floats.
bool VarIsNumeric(const Variant& aValue) noexcept;
// The text of a variant; "" for Null (and Empty).
std::string VarToStr(const Variant& aValue);
// The text of a variant; aDefault for Null.
std::string VarToStrDef(const Variant& aValue, const std::string& aDefault);
// The variant converted to another type code.
Variant VarAsType(const Variant& aValue, TVarType aType);

// The Boolean texts: "True"/"False" with aUseBoolStrs, "-1"/"0" without.
std::string BoolToStr(bool aValue, bool aUseBoolStrs = false);
// Reads "True"/"False" in any case, or a number (non-zero is true).
bool TryStrToBool(const std::string& aText, bool& aValue);
// As TryStrToBool; raises EConvertError "'<text>' não é um valor booleano válido".
bool StrToBool(const std::string& aText);
bool StrToBoolDef(const std::string& aText, bool aDefault);

}  // namespace rtl
