// Currency: exact arithmetic on ten-thousandths with 128-bit intermediates,
// rounding halves to even as the floating-point unit does when it stores a
// currency value.
#include "platform/rtl/Currency.h"

#include <cmath>

#include "platform/rtl/SysUtils.h"

namespace rtl {

namespace {

using int128 = __int128;

[[noreturn]] void Overflow() { throw EOverflow("Estouro de ponto flutuante"); }

[[noreturn]] void ZeroDivide() { throw EZeroDivide("Divisão de ponto flutuante por zero"); }

// Narrows the 128-bit results of the operators back to the stored 64 bits. The range test must
// come before the cast, which would otherwise drop the high bits silently. A sum or product of two
// int64_t values cannot overflow int128, so testing once at the end is enough.
int64_t Checked(int128 aValue) {
  if (aValue > INT64_MAX || aValue < INT64_MIN) Overflow();
  return static_cast<int64_t>(aValue);
}

// aNum / aDen rounded to the nearest integer, halves to even.
int128 DivRoundHalfEven(int128 aNum, int128 aDen) {
  // Division truncates toward zero and the remainder takes aNum's sign, so q is corrected by at
  // most one step away from zero. For -7 / 2, q is -3 and r is 1 after the sign is dropped; that
  // is a tie with q odd, giving -4. For -5 / 2, q is -2, already even, and stays.
  int128 q = aNum / aDen;
  int128 r = aNum % aDen;
  if (r == 0) return q;
  if (r < 0) r = -r;
  const int128 den = aDen < 0 ? -aDen : aDen;
  // Taken from the operands because q may be 0 and carry no sign: -3 / 4 truncates to 0 but must
  // round to -1.
  const int sign = (aNum < 0) != (aDen < 0) ? -1 : 1;
  if (2 * r > den || (2 * r == den && (q % 2 != 0))) q += sign;
  return q;
}

}  // namespace

Currency Currency::FromInt(int64_t aUnits) {
  return FromRaw(Checked(static_cast<int128>(aUnits) * Scale));
}

Currency Currency::FromDouble(double aValue) { return FloatToCurr(aValue); }

Currency Currency::operator+(Currency aOther) const {
  return FromRaw(Checked(static_cast<int128>(FRaw) + aOther.FRaw));
}

Currency Currency::operator-(Currency aOther) const {
  return FromRaw(Checked(static_cast<int128>(FRaw) - aOther.FRaw));
}

Currency Currency::operator*(Currency aOther) const {
  // The raw product carries the scale twice, so one factor is divided out: 1.5 * 2 is 15000 *
  // 20000 / 10000 = 30000.
  return FromRaw(Checked(DivRoundHalfEven(static_cast<int128>(FRaw) * aOther.FRaw, Scale)));
}

Currency Currency::operator/(Currency aOther) const {
  if (aOther.FRaw == 0) ZeroDivide();
  // Scaling the dividend first keeps four decimals in the quotient: 1 / 3 is 10000 * 10000 /
  // 30000, rounded to 3333.
  return FromRaw(Checked(DivRoundHalfEven(static_cast<int128>(FRaw) * Scale, aOther.FRaw)));
}

Currency Currency::operator*(int64_t aFactor) const {
  return FromRaw(Checked(static_cast<int128>(FRaw) * aFactor));
}

Currency Currency::operator/(int64_t aDivisor) const {
  if (aDivisor == 0) ZeroDivide();
  return FromRaw(Checked(DivRoundHalfEven(FRaw, aDivisor)));
}

// Widened before negating, since the lowest int64_t has no positive counterpart; Checked then
// raises EOverflow for it.
Currency Currency::operator-() const { return FromRaw(Checked(-static_cast<int128>(FRaw))); }

bool TryFloatToCurr(double aValue, Currency& aResult) noexcept {
  // The product is taken in extended precision, as the platform multiplies,
  // and rounded in the default mode (to nearest, halves to even).
  const long double scaled = static_cast<long double>(aValue) * Currency::Scale;
  // Written as a negated range test so that NaN, which fails every comparison, is rejected too.
  // The upper bound is exclusive because 2^63 itself does not fit int64_t.
  if (!(scaled >= -0x1p63L && scaled < 0x1p63L)) return false;
  const long double rounded = std::nearbyintl(scaled);
  // Tested again because rounding can lift a value just below 2^63 up to it.
  if (!(rounded >= -0x1p63L && rounded < 0x1p63L)) return false;
  aResult = Currency::FromRaw(static_cast<int64_t>(rounded));
  return true;
}

Currency FloatToCurr(double aValue) {
  Currency result;
  if (!TryFloatToCurr(aValue, result))
    throw EConvertError("'" + FloatToStr(aValue) + "' não é um valor monetário válido");
  return result;
}

double CurrToFloat(Currency aValue) noexcept { return aValue.ToDouble(); }

std::string CurrToStr(Currency aValue, const TFormatSettings& aSettings) {
  const int64_t raw = aValue.Raw();
  // Negating as unsigned also yields the right magnitude for the lowest int64_t.
  const uint64_t abs = raw < 0 ? 0 - static_cast<uint64_t>(raw) : static_cast<uint64_t>(raw);
  std::string text = raw < 0 ? "-" : "";
  text += std::to_string(abs / Currency::Scale);
  uint64_t frac = abs % Currency::Scale;
  if (frac != 0) {
    // Adding Scale puts a 1 in front that preserves leading zeros: 500 becomes "10500", then
    // "0500", and is trimmed to "05".
    std::string digits = std::to_string(frac + Currency::Scale).substr(1);  // 4 digits
    while (digits.back() == '0') digits.pop_back();
    text += aSettings.DecimalSeparator;
    text += digits;
  }
  return text;
}

bool TryStrToCurr(const std::string& aText, Currency& aValue, const TFormatSettings& aSettings) {
  size_t p = 0;
  const size_t n = aText.size();
  while (p < n && aText[p] == ' ') ++p;
  bool negative = false;
  if (p < n && (aText[p] == '+' || aText[p] == '-')) negative = aText[p++] == '-';
  std::string digits;  // significant digits, leading zeros dropped
  int fracDigits = 0;
  bool anyDigit = false;
  bool inFraction = false;
  for (; p < n; ++p) {
    const char c = aText[p];
    if (c >= '0' && c <= '9') {
      anyDigit = true;
      // A dropped zero still counts as a fraction digit below: "0.05" leaves digits "5" with
      // fracDigits 2, so shift is 2 and raw is 500.
      if (!digits.empty() || c != '0') digits += c;
      if (inFraction) ++fracDigits;
    } else if (c == aSettings.DecimalSeparator && !inFraction) {
      inFraction = true;
    } else {
      break;
    }
  }
  if (!anyDigit) return false;
  long exponent = 0;
  if (p < n && (aText[p] == 'e' || aText[p] == 'E')) {
    ++p;
    bool expNegative = false;
    if (p < n && (aText[p] == '+' || aText[p] == '-')) expNegative = aText[p++] == '-';
    if (p >= n || aText[p] < '0' || aText[p] > '9') return false;
    for (; p < n && aText[p] >= '0' && aText[p] <= '9'; ++p) {
      // Stops growing to avoid overflow, while the loop still consumes the remaining digits.
      if (exponent < 100000) exponent = exponent * 10 + (aText[p] - '0');
    }
    if (expNegative) exponent = -exponent;
  }
  while (p < n && aText[p] == ' ') ++p;
  if (p != n) return false;

  // raw = digits * 10^shift, rounded to an integer halves to even.
  const long shift = exponent - fracDigits + 4;
  // Negative amounts reach one unit further than positive ones.
  const int128 limit = static_cast<int128>(INT64_MAX) + (negative ? 1 : 0);
  int128 raw = 0;
  long kept = static_cast<long>(digits.size()) + shift;  // digits left of the point
  // The first kept digit is never zero, so 20 or more digits exceed the 19-digit limit. Empty
  // digits mean the number is zero whatever its exponent, as in "0e50".
  if (kept > 19) {
    if (!digits.empty()) return false;
    kept = 0;
  }
  for (long i = 0; i < kept; ++i) {
    // Positions past the last digit supply zeros: "12" has shift 4 and becomes 120000.
    raw = raw * 10 + (i < static_cast<long>(digits.size()) ? digits[i] - '0' : 0);
    if (raw > limit) return false;
  }
  if (kept < static_cast<long>(digits.size())) {
    const long first = kept < 0 ? -1 : kept;  // index of the first dropped digit
    bool up = false;
    if (first >= 0) {
      const char d = digits[first];
      bool restNonZero = false;
      for (size_t i = first + 1; i < digits.size() && !restNonZero; ++i)
        restNonZero = digits[i] != '0';
      // "0.00015" keeps raw 1 and drops a 5; the tie with an odd raw goes up to 2. "0.00005" keeps
      // raw 0, which is even, and stays 0.
      up = d > '5' || (d == '5' && (restNonZero || raw % 2 != 0));
    }
    // first < 0: every digit lies below a tenth of a ten-thousandth.
    if (up) ++raw;
    if (raw > limit) return false;
  }
  aValue = Currency::FromRaw(static_cast<int64_t>(negative ? -raw : raw));
  return true;
}

std::string CurrToStrF(Currency aValue, TFloatFormat aFormat, int aDigits,
                       const TFormatSettings& aSettings) {
  if (aFormat == ffGeneral) return CurrToStr(aValue, aSettings);
  if (aFormat == ffExponent)
    return FloatToStrF(aValue.ToDouble(), ffExponent, 15, aDigits, aSettings);
  if (aDigits < 0) aDigits = 0;
  if (aDigits > 18) aDigits = 18;
  // Round the exact amount to the decimals shown, halves away from zero as
  // the platform's number texts do, before the double sees it.
  int64_t raw = aValue.Raw();
  // With two decimals unit is 100: raw 10050 gives q 100 and r 50, a half, so q becomes 101 and
  // raw 10100. From four decimals on there is nothing to round.
  if (aDigits < 4) {
    int64_t unit = 1;
    for (int i = aDigits; i < 4; ++i) unit *= 10;
    int128 q = raw / unit;
    const int64_t r = raw % unit;
    if (2 * (r < 0 ? -r : r) >= unit) q += raw < 0 ? -1 : 1;
    raw = Checked(q * unit);
  }
  return FloatToStrF(Currency::FromRaw(raw).ToDouble(), aFormat, 15, aDigits, aSettings);
}

std::string FormatCurr(const std::string& aFormat, Currency aValue,
                       const TFormatSettings& aSettings) {
  return FormatFloat(aFormat, aValue.ToDouble(), aSettings);
}

Currency StrToCurr(const std::string& aText, const TFormatSettings& aSettings) {
  Currency value;
  // Out-of-range amounts fail here as well, so they raise EConvertError rather than the EOverflow
  // of the arithmetic operators.
  if (!TryStrToCurr(aText, value, aSettings))
    throw EConvertError("'" + aText + "' não é um valor de ponto flutuante válido");
  return value;
}

Currency StrToCurrDef(const std::string& aText, Currency aDefault,
                      const TFormatSettings& aSettings) {
  Currency value;
  return TryStrToCurr(aText, value, aSettings) ? value : aDefault;
}

}  // namespace rtl
