// Variants: conversions between the variant types, comparison and arithmetic.
#include "platform/rtl/Variants.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

#include "platform/rtl/SysUtils.h"

namespace rtl {

namespace {

// The types listed here share one storage form, a 64-bit value in FInt, which is why the
// conversions can read FInt as soon as this answers true. Boolean is left out because it lives in
// FBool.
bool IsIntType(TVarType t) {
  switch (t) {
    case varSmallint:
    case varInteger:
    case varInt64:
    case varByte:
    case varWord:
    case varLongWord:
      return true;
    default:
      return false;
  }
}

// Date and Currency are left out on purpose: Binary and Compare give each of them rules of its
// own.
bool IsFloatType(TVarType t) { return t == varSingle || t == varDouble; }

bool IsObjectType(TVarType t) { return t == varDispatch || t == varUnknown; }

[[noreturn]] void InvalidOp() { throw EVariantInvalidOpError("Operação de variante inválida"); }

[[noreturn]] void OpOverflow() { throw EVariantOverflowError("Estouro de variante"); }

// Rounds to the nearest integer, halves to even; false when the result does
// not fit an Int64 (or the value is not finite).
bool RoundToInt64(double aValue, int64_t& aResult) {
  // In the default rounding mode 2.5 becomes 2 and 3.5 becomes 4.
  const double r = std::nearbyint(aValue);
  // The upper bound is strict because 2^63 is an exact double but one more than the largest Int64.
  // Writing the test as a negation makes NaN fail it as well.
  if (!(r >= -0x1p63 && r < 0x1p63)) return false;
  aResult = static_cast<int64_t>(r);
  return true;
}

// Takes a 128-bit value so that the sum, difference or product of two Int64 operands arrives
// unwrapped and can be checked. Without aWide the result is an Integer when it fits and an Int64
// otherwise: 2147483647 + 1 gives the Int64 2147483648.
Variant MakeInt(__int128 aValue, bool aWide) {
  if (aValue > INT64_MAX || aValue < INT64_MIN) OpOverflow();
  if (!aWide && aValue >= INT32_MIN && aValue <= INT32_MAX)
    return Variant(static_cast<int32_t>(aValue));
  return Variant(static_cast<int64_t>(aValue));
}

}  // namespace

std::string VarTypeAsText(TVarType aType) {
  switch (aType) {
    case varEmpty: return "Empty";
    case varNull: return "Null";
    case varSmallint: return "Smallint";
    case varInteger: return "Integer";
    case varSingle: return "Single";
    case varDouble: return "Double";
    case varCurrency: return "Currency";
    case varDate: return "Date";
    case varDispatch: return "Dispatch";
    case varBoolean: return "Boolean";
    case varUnknown: return "Unknown";
    case varByte: return "Byte";
    case varWord: return "Word";
    case varLongWord: return "LongWord";
    case varInt64: return "Int64";
    case varString: return "String";
    default: {
      char buf[8];
      // A code without a name is shown in hexadecimal, padded to four digits, so 0x2A would read
      // "$002A".
      std::snprintf(buf, sizeof buf, "$%04X", static_cast<unsigned>(aType));
      return buf;
    }
  }
}

// FType records which field of FValue holds the value, and every reader must go by it. The integer
// constructors all widen into FInt, so only the tag remembers the original width, and Single and
// Double share FFloat in the same way.
Variant::Variant(bool aValue) noexcept : FType(varBoolean) { FValue.FBool = aValue; }
Variant::Variant(int16_t aValue) noexcept : FType(varSmallint) { FValue.FInt = aValue; }
Variant::Variant(int32_t aValue) noexcept : FType(varInteger) { FValue.FInt = aValue; }
Variant::Variant(int64_t aValue) noexcept : FType(varInt64) { FValue.FInt = aValue; }
Variant::Variant(uint8_t aValue) noexcept : FType(varByte) { FValue.FInt = aValue; }
Variant::Variant(uint16_t aValue) noexcept : FType(varWord) { FValue.FInt = aValue; }
Variant::Variant(uint32_t aValue) noexcept : FType(varLongWord) { FValue.FInt = aValue; }
Variant::Variant(float aValue) noexcept : FType(varSingle) { FValue.FFloat = aValue; }
Variant::Variant(double aValue) noexcept : FType(varDouble) { FValue.FFloat = aValue; }
// The raw count of ten-thousandths is stored, so no digit is lost on the way in or out.
Variant::Variant(Currency aValue) noexcept : FType(varCurrency) { FValue.FCurr = aValue.Raw(); }
Variant::Variant(std::string aValue) noexcept : FType(varString), FText(std::move(aValue)) {}
Variant::Variant(std::string_view aValue) : FType(varString), FText(aValue) {}
// A null pointer gives an empty text, still of type varString, not an Empty variant.
Variant::Variant(const char* aValue) : FType(varString), FText(aValue ? aValue : "") {}

Variant Variant::Null() noexcept {
  Variant v;
  v.FType = varNull;
  return v;
}

Variant Variant::FromDate(TDateTime aValue) noexcept {
  Variant v;
  v.FType = varDate;
  // A date is kept in the same field as a Double. The tag alone makes it print and combine as a
  // date.
  v.FValue.FFloat = aValue;
  return v;
}

Variant Variant::FromObject(void* aObject, TVarType aType) noexcept {
  Variant v;
  // Any type other than varDispatch is stored as varUnknown, so the tag is one of the two object
  // types. The pointer is stored as given and no reference is taken here.
  v.FType = aType == varDispatch ? varDispatch : varUnknown;
  v.FValue.FObject = aObject;
  return v;
}

// Never returns. The conversions rely on this and end their failing branches with the call, with
// no return statement after it.
void Variant::CastError(TVarType aTarget) const {
  throw EVariantTypeCastError("Não foi possível converter variante do tipo (" +
                              VarTypeAsText(FType) + ") em tipo (" + VarTypeAsText(aTarget) +
                              ")");
}

void Variant::OverflowError(TVarType aTarget) const {
  throw EVariantOverflowError("Estouro ao converter variante do tipo (" + VarTypeAsText(FType) +
                              ") em tipo (" + VarTypeAsText(aTarget) + ")");
}

// The base of the other integer conversions: AsInteger and the narrower types in AsType call it
// and then check their own range. Null and objects end in a cast error, while Empty counts as 0.
int64_t Variant::AsInt64() const {
  int64_t result = 0;
  switch (FType) {
    case varEmpty:
      return 0;
    case varBoolean:
      // True counts as -1 in numeric conversions, here and in AsDouble and AsCurrency.
      return FValue.FBool ? -1 : 0;
    case varSingle:
    case varDouble:
    case varDate:
      if (!RoundToInt64(FValue.FFloat, result)) OverflowError(varInt64);
      return result;
    case varCurrency: {
      const __int128 raw = FValue.FCurr;
      __int128 q = raw / Currency::Scale;
      __int128 r = raw % Currency::Scale;
      if (r < 0) r = -r;
      // Rounds halves to even, like RoundToInt64 but without passing through a double. Raw 25000
      // (2.5) has an even quotient and stays 2; raw 35000 goes to 4 and raw -35000 to -4. The
      // remainder was made positive above, so the sign of raw decides the direction.
      if (2 * r > Currency::Scale || (2 * r == Currency::Scale && q % 2 != 0))
        q += raw < 0 ? -1 : 1;
      return static_cast<int64_t>(q);
    }
    case varString: {
      // The exact integer reading is tried first because a double cannot hold every Int64 beyond
      // 2^53. Only a text such as one with a fraction goes on to be read as a number and rounded.
      if (TryStrToInt64(FText, result)) return result;
      double d;
      if (TryStrToFloat(FText, d, FormatSettings())) {
        if (!RoundToInt64(d, result)) OverflowError(varInt64);
        return result;
      }
      CastError(varInt64);
    }
    default:
      if (IsIntType(FType)) return FValue.FInt;
      CastError(varInt64);
  }
}

int32_t Variant::AsInteger() const {
  int64_t v;
  // Both errors are caught and raised again so that the message names Integer, the type asked for,
  // and not the Int64 used on the way.
  try {
    v = AsInt64();
  } catch (const EVariantTypeCastError&) {
    CastError(varInteger);
  } catch (const EVariantOverflowError&) {
    OverflowError(varInteger);
  }
  if (v < INT32_MIN || v > INT32_MAX) OverflowError(varInteger);
  return static_cast<int32_t>(v);
}

double Variant::AsDouble() const {
  switch (FType) {
    case varEmpty:
      return 0;
    case varBoolean:
      return FValue.FBool ? -1 : 0;
    case varSingle:
    case varDouble:
    case varDate:
      return FValue.FFloat;
    case varCurrency:
      return Currency::FromRaw(FValue.FCurr).ToDouble();
    case varString: {
      double d;
      if (TryStrToFloat(FText, d, FormatSettings())) return d;
      CastError(varDouble);
    }
    default:
      // An Int64 of more than 53 significant bits is rounded to the nearest double here, which is
      // why Compare avoids this path for integers and Currency.
      if (IsIntType(FType)) return static_cast<double>(FValue.FInt);
      CastError(varDouble);
  }
}

Currency Variant::AsCurrency() const {
  Currency c;
  switch (FType) {
    case varEmpty:
      return Currency();
    case varBoolean:
      return Currency::FromInt(FValue.FBool ? -1 : 0);
    case varSingle:
    case varDouble:
    case varDate:
      if (!TryFloatToCurr(FValue.FFloat, c)) OverflowError(varCurrency);
      return c;
    case varCurrency:
      return Currency::FromRaw(FValue.FCurr);
    case varString:
      if (TryStrToCurr(FText, c, FormatSettings())) return c;
      CastError(varCurrency);
    default:
      if (IsIntType(FType)) {
        // The limit is checked by division because multiplying first could itself overflow. With a
        // scale of 10000 the largest whole amount is 922337203685477.
        if (FValue.FInt > INT64_MAX / Currency::Scale || FValue.FInt < INT64_MIN / Currency::Scale)
          OverflowError(varCurrency);
        return Currency::FromInt(FValue.FInt);
      }
      CastError(varCurrency);
  }
}

TDateTime Variant::AsDateTime() const {
  switch (FType) {
    case varString: {
      TDateTime d;
      if (TryStrToDateTime(FText, d, FormatSettings())) return d;
      CastError(varDate);
    }
    // These types are refused here so that the error names Date. Left to the default branch, they
    // would fail inside AsDouble with a message about Double.
    case varNull:
    case varDispatch:
    case varUnknown:
      CastError(varDate);
    default:
      // A number is taken directly as a date value, and Empty becomes 0.
      return AsDouble();
  }
}

bool Variant::AsBoolean() const {
  switch (FType) {
    case varEmpty:
      return false;
    case varBoolean:
      return FValue.FBool;
    case varSingle:
    case varDouble:
    case varDate:
      return FValue.FFloat != 0;
    case varCurrency:
      return FValue.FCurr != 0;
    case varString: {
      bool b;
      // Accepts the words True and False as well as any text that reads as a number, so "2" is
      // true and "0" is false. Other text is a cast error, the empty text included if it does not
      // read as a number.
      if (TryStrToBool(FText, b)) return b;
      CastError(varBoolean);
    }
    default:
      if (IsIntType(FType)) return FValue.FInt != 0;
      CastError(varBoolean);
  }
}

std::string Variant::AsString() const {
  switch (FType) {
    case varEmpty:
      return std::string();
    case varBoolean:
      // Gives "True" or "False", not the numeric form, and TryStrToBool can read both words back.
      return BoolToStr(FValue.FBool, true);
    case varSingle:
    case varDouble:
      return FloatToStr(FValue.FFloat, FormatSettings());
    case varDate:
      return DateTimeToStr(FValue.FFloat, FormatSettings());
    case varCurrency:
      return CurrToStr(Currency::FromRaw(FValue.FCurr), FormatSettings());
    case varString:
      return FText;
    default:
      if (IsIntType(FType)) return IntToStr(FValue.FInt);
      // Null ends here with an error. VarToStr and VarToStrDef exist for callers that want a text
      // in that case.
      CastError(varString);
  }
}

void* Variant::AsObject() const {
  // Empty stands for "no object" and gives a null pointer. Null and ordinary values are errors.
  if (FType == varEmpty) return nullptr;
  if (IsObjectType(FType)) return FValue.FObject;
  CastError(varUnknown);
}

Variant Variant::AsType(TVarType aType) const {
  if (aType == FType) return *this;
  // Comes before the Null test, so even Null can be turned into Empty. Its conversion to any other
  // type fails below.
  if (aType == varEmpty) return Variant();
  if (FType == varNull) {
    if (aType == varNull) return *this;
    CastError(aType);
  }
  // Shared by the types narrower than Int64 that have no method of their own. The range is checked
  // before the caller's cast, which would otherwise cut off high bits: 300 asked for as a Byte
  // raises an overflow instead of becoming 44. Errors are raised again with aType, so the message
  // names the real target.
  const auto ranged = [this, aType](int64_t lo, int64_t hi) {
    int64_t v;
    try {
      v = AsInt64();
    } catch (const EVariantTypeCastError&) {
      CastError(aType);
    } catch (const EVariantOverflowError&) {
      OverflowError(aType);
    }
    if (v < lo || v > hi) OverflowError(aType);
    return v;
  };
  switch (aType) {
    case varNull:
      return Null();
    case varSmallint:
      return Variant(static_cast<int16_t>(ranged(INT16_MIN, INT16_MAX)));
    case varInteger:
      return Variant(AsInteger());
    case varInt64:
      return Variant(AsInt64());
    case varByte:
      return Variant(static_cast<uint8_t>(ranged(0, UINT8_MAX)));
    case varWord:
      return Variant(static_cast<uint16_t>(ranged(0, UINT16_MAX)));
    case varLongWord:
      return Variant(static_cast<uint32_t>(ranged(0, UINT32_MAX)));
    case varSingle: {
      const double d = AsDouble();
      // Only finite values are checked, so infinity and NaN pass through to the Single unchanged,
      // while 1e39 raises an overflow.
      if (std::isfinite(d) && std::fabs(d) > FLT_MAX) OverflowError(varSingle);
      return Variant(static_cast<float>(d));
    }
    case varDouble:
      return Variant(AsDouble());
    case varCurrency:
      return Variant(AsCurrency());
    case varDate:
      // FromDate is needed to keep the date tag on the value.
      return FromDate(AsDateTime());
    case varBoolean:
      return Variant(AsBoolean());
    case varString:
      return Variant(AsString());
    default:
      CastError(aType);
  }
}

// ---------------------------------------------------------------------------
// Arithmetic and comparison

namespace {

enum class TOp { Add, Sub, Mul, Div };

// The operand class that decides how two variants combine.
enum class TKind { Int, Currency, Float, Date, String };

// Callers must deal with Null and objects first, since those would fall through to Int here.
TKind KindOf(const Variant& v) {
  const TVarType t = v.VarType();
  if (t == varString) return TKind::String;
  if (t == varDate) return TKind::Date;
  if (IsFloatType(t)) return TKind::Float;
  if (t == varCurrency) return TKind::Currency;
  return TKind::Int;  // integers, Boolean, Empty
}

double FloatOp(TOp op, double a, double b) {
  switch (op) {
    case TOp::Add: return a + b;
    case TOp::Sub: return a - b;
    case TOp::Mul: return a * b;
    case TOp::Div:
      // The divisor is tested before dividing, so a zero of either sign raises an error instead of
      // giving infinity or NaN.
      if (b == 0) throw EZeroDivide("Divisão de ponto flutuante por zero");
      return a / b;
  }
  return 0;
}

// The checks run from the strongest kind to the weakest: Null, object, text, date, float,
// Currency, integer. Each branch relies on the earlier ones having returned, so their order
// decides the result type. Currency with a Double, for instance, is worked out as a Double because
// the float test comes first.
Variant Binary(TOp op, const Variant& a, const Variant& b) {
  // Null wins over everything, so Null combined with an object gives Null and not an error.
  if (a.IsNull() || b.IsNull()) return Variant::Null();
  if (IsObjectType(a.VarType()) || IsObjectType(b.VarType())) InvalidOp();
  TKind ka = KindOf(a), kb = KindOf(b);
  // Empty beside a text counts as the empty text.
  if (ka == TKind::String && b.IsEmpty()) kb = TKind::String;
  if (kb == TKind::String && a.IsEmpty()) ka = TKind::String;
  // Two texts are joined by + but read as numbers by the other operators: "2" + "3" is "23", while
  // "7" - "3" is the Double 4. Empty + "5" is "5", and Empty - "5" is -5 because Empty reads as 0.
  if (ka == TKind::String && kb == TKind::String) {
    if (op == TOp::Add) return Variant(a.AsString() + b.AsString());
    return Variant(FloatOp(op, a.AsDouble(), b.AsDouble()));
  }
  // One text beside a value of another kind is read as a number even for +, so "2" + 3 is the
  // Double 5. A text that is no number raises a cast error.
  if (ka == TKind::String || kb == TKind::String)
    return Variant(FloatOp(op, a.AsDouble(), b.AsDouble()));
  if (ka == TKind::Date || kb == TKind::Date) {
    const double r = FloatOp(op, a.AsDouble(), b.AsDouble());
    const bool bothDates = ka == TKind::Date && kb == TKind::Date;
    // A sum with a date stays a date, and so does a date minus a number. The difference of two
    // dates is a plain Double, as are a number minus a date and any product or quotient.
    if (op == TOp::Add || (op == TOp::Sub && !bothDates && ka == TKind::Date))
      return Variant::FromDate(r);
    return Variant(r);
  }
  if (ka == TKind::Float || kb == TKind::Float)
    return Variant(FloatOp(op, a.AsDouble(), b.AsDouble()));
  if (ka == TKind::Currency || kb == TKind::Currency) {
    // The other operand is an integer, Boolean or Empty at this point, so it becomes Currency
    // without passing through a double. An integer too large for Currency raises an overflow.
    const Currency ca = a.AsCurrency(), cb = b.AsCurrency();
    switch (op) {
      case TOp::Add: return Variant(ca + cb);
      case TOp::Sub: return Variant(ca - cb);
      case TOp::Mul: return Variant(ca * cb);
      case TOp::Div: return Variant(ca / cb);
    }
  }
  // Integers, Booleans and Empty.
  const __int128 x = a.AsInt64(), y = b.AsInt64();
  // An Int64 or LongWord operand makes the result Int64 even when it is small. Other operands give
  // an Integer and widen only when the value requires it.
  const bool wide = a.VarType() == varInt64 || b.VarType() == varInt64 ||
                    a.VarType() == varLongWord || b.VarType() == varLongWord;
  switch (op) {
    case TOp::Add: return MakeInt(x + y, wide);
    case TOp::Sub: return MakeInt(x - y, wide);
    case TOp::Mul: return MakeInt(x * y, wide);
    // Division of integers is not truncated: it leaves the switch and is done in floating point,
    // so 7 / 2 is 3.5 and a zero divisor raises EZeroDivide.
    case TOp::Div: break;
  }
  return Variant(FloatOp(op, static_cast<double>(x), static_cast<double>(y)));
}

}  // namespace

Variant Variant::operator+(const Variant& aOther) const { return Binary(TOp::Add, *this, aOther); }
Variant Variant::operator-(const Variant& aOther) const { return Binary(TOp::Sub, *this, aOther); }
Variant Variant::operator*(const Variant& aOther) const { return Binary(TOp::Mul, *this, aOther); }
Variant Variant::operator/(const Variant& aOther) const { return Binary(TOp::Div, *this, aOther); }

Variant Variant::operator-() const {
  switch (FType) {
    case varNull:
      return *this;
    case varSingle:
    case varDouble:
      return Variant(-FValue.FFloat);
    case varDate:
      return FromDate(-FValue.FFloat);
    case varCurrency:
      return Variant(-Currency::FromRaw(FValue.FCurr));
    case varString:
      // A text is read as a number and the result is a Double, or a cast error when it is not one.
      return Variant(-AsDouble());
    case varDispatch:
    case varUnknown:
      InvalidOp();
    default:
      // The value is widened before the sign changes, because the lowest Int64 has no positive
      // counterpart in 64 bits; MakeInt then reports the overflow. The lowest Integer simply
      // becomes the Int64 2147483648, and True, counted as -1, becomes 1.
      return MakeInt(-static_cast<__int128>(AsInt64()), FType == varInt64 || FType == varLongWord);
  }
}

int Variant::Compare(const Variant& aOther) const {
  const Variant& a = *this;
  const Variant& b = aOther;
  // Null equals Null and sorts below everything else: Null against 5 gives 0 - 1 = -1. It is
  // settled before the object test, so Null beside an object is not an error.
  if (a.IsNull() || b.IsNull()) return (a.IsNull() ? 0 : 1) - (b.IsNull() ? 0 : 1);
  const bool objA = IsObjectType(a.FType), objB = IsObjectType(b.FType);
  if (objA || objB) {
    // Objects have no order. The same pointer on both sides is equal, and any other comparison
    // involving an object raises an error.
    if (objA && objB && a.FValue.FObject == b.FValue.FObject) return 0;
    InvalidOp();
  }
  const TVarType ta = a.FType, tb = b.FType;
  // Empty counts as the empty text only when the other side is a text, so Empty equals "". Beside
  // a number it is compared as 0.
  const bool strA = ta == varString || (ta == varEmpty && tb == varString);
  const bool strB = tb == varString || (tb == varEmpty && ta == varString);
  if (strA && strB) {
    const int c = CompareStr(a.AsString(), b.AsString());
    // Reduces the result to -1, 0 or 1, the only values the other branches return.
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  // Two Booleans are compared as 0 and 1, so False comes before True. The numeric path below would
  // reverse them, because it reads True as -1.
  if (ta == varBoolean && tb == varBoolean) return int(a.FValue.FBool) - int(b.FValue.FBool);
  const TKind ka = KindOf(a), kb = KindOf(b);
  if (ka == TKind::Int && kb == TKind::Int) {
    // Compared as Int64 and not as doubles, so large neighbouring values stay distinct.
    const int64_t x = a.AsInt64(), y = b.AsInt64();
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  if ((ka == TKind::Int || ka == TKind::Currency) && (kb == TKind::Int || kb == TKind::Currency)) {
    // Exact: both as ten-thousandths.
    const auto raw = [](const Variant& v) -> __int128 {
      // The product needs 128 bits, since an Int64 times 10000 may not fit in 64. Currency 1.5
      // against the integer 2 compares 15000 with 20000.
      return v.VarType() == varCurrency ? static_cast<__int128>(v.AsCurrency().Raw())
                                        : static_cast<__int128>(v.AsInt64()) * Currency::Scale;
    };
    const __int128 x = raw(a), y = raw(b);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  // What is left has a float, a date or a text beside another kind, and both sides are compared as
  // doubles. "10" against 9 gives 1, and a text that is no number raises a cast error.
  const double x = a.AsDouble(), y = b.AsDouble();
  return x < y ? -1 : (x > y ? 1 : 0);
}

// ---------------------------------------------------------------------------
// Free functions

Variant Null() noexcept { return Variant::Null(); }
Variant Unassigned() noexcept { return Variant(); }
TVarType VarType(const Variant& aValue) noexcept { return aValue.VarType(); }
bool VarIsNull(const Variant& aValue) noexcept { return aValue.IsNull(); }
bool VarIsEmpty(const Variant& aValue) noexcept { return aValue.IsEmpty(); }
bool VarIsClear(const Variant& aValue) noexcept { return aValue.IsNull() || aValue.IsEmpty(); }
bool VarIsStr(const Variant& aValue) noexcept { return aValue.VarType() == varString; }

bool VarIsOrdinal(const Variant& aValue) noexcept {
  // Boolean counts as ordinal here although IsIntType excludes it.
  return IsIntType(aValue.VarType()) || aValue.VarType() == varBoolean;
}

bool VarIsFloat(const Variant& aValue) noexcept {
  // Currency counts as a float for callers, unlike in IsFloatType. A date does not, so
  // VarIsNumeric is false for dates.
  return IsFloatType(aValue.VarType()) || aValue.VarType() == varCurrency;
}

bool VarIsNumeric(const Variant& aValue) noexcept {
  return VarIsOrdinal(aValue) || VarIsFloat(aValue);
}

std::string VarToStr(const Variant& aValue) {
  // Null is caught before AsString, which would raise an error for it.
  return aValue.IsNull() ? std::string() : aValue.AsString();
}

std::string VarToStrDef(const Variant& aValue, const std::string& aDefault) {
  // Only Null gives the default. An Empty variant gives the empty text.
  return aValue.IsNull() ? aDefault : aValue.AsString();
}

Variant VarAsType(const Variant& aValue, TVarType aType) { return aValue.AsType(aType); }

std::string BoolToStr(bool aValue, bool aUseBoolStrs) {
  if (aUseBoolStrs) return aValue ? "True" : "False";
  // The numeric form uses -1 for True, matching what AsInt64 gives for a Boolean.
  return aValue ? "-1" : "0";
}

bool TryStrToBool(const std::string& aText, bool& aValue) {
  // The words are tried first and then any number, so both forms written by BoolToStr can be read
  // back. On failure aValue is left untouched.
  if (SameText(aText, "True")) {
    aValue = true;
    return true;
  }
  if (SameText(aText, "False")) {
    aValue = false;
    return true;
  }
  double d;
  if (TryStrToFloat(aText, d, FormatSettings())) {
    aValue = d != 0;
    return true;
  }
  return false;
}

bool StrToBool(const std::string& aText) {
  bool b;
  if (!TryStrToBool(aText, b))
    throw EConvertError("'" + aText + "' não é um valor booleano válido");
  return b;
}

bool StrToBoolDef(const std::string& aText, bool aDefault) {
  bool b;
  // b has no value until the parse succeeds, so it is read only in that case.
  return TryStrToBool(aText, b) ? b : aDefault;
}

}  // namespace rtl
