// SysUtils number routines: integer text, floating-point text in the
// platform's formats and pattern language, and parsing with the thread's
// format settings.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/rtl/SysUtils.h"
#include "platform/rtl/SysUtilsInternal.h"

namespace rtl {

// ---------------------------------------------------------------------------
// Integers

std::string IntToStr(int64_t v) { return std::to_string(v); }

std::string IntToHex(int64_t v, int aDigits) {
  static const char kHex[] = "0123456789ABCDEF";
  // The unsigned copy makes the right shift bring in zeros, so the loop ends for negative values
  // too: -1 gives sixteen "F" digits. The loop body runs once even for 0, which gives "0".
  auto u = static_cast<uint64_t>(v);
  std::string r;
  do {
    r.insert(r.begin(), kHex[u & 0xF]);
    u >>= 4;
  } while (u != 0);
  // aDigits is a minimum and never cuts: 255 with 4 digits gives "00FF", with 1 digit "FF". Zero
  // or negative values add nothing.
  if (aDigits > static_cast<int>(r.size())) r.insert(0, static_cast<std::size_t>(aDigits) - r.size(), '0');
  return r;
}

namespace {

// Parses the platform's integer text into a value of aBits bits (32 or 64).
bool ParseInt(std::string_view s, int aBits, int64_t& aValue) noexcept {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i < s.size() && s[i] == '$') {
    hex = true;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  } else if (i < s.size() && (s[i] == 'x' || s[i] == 'X')) {
    hex = true;
    ++i;
  }
  // Catches empty text as well as a sign or a prefix with no digits after it, such as "-" or "$".
  if (i >= s.size()) return false;
  uint64_t acc = 0;
  const uint64_t limitHex = aBits == 32 ? 0xFFFFFFFFull : ~0ull;
  // The negative range reaches one further than the positive one, so "-2147483648" is accepted in
  // 32 bits while "2147483648" is not.
  const uint64_t limitDec = aBits == 32 ? (negative ? 2147483648ull : 2147483647ull)
                                        : (negative ? 9223372036854775808ull : 9223372036854775807ull);
  for (; i < s.size(); ++i) {
    const char c = s[i];
    unsigned d;
    if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (hex && c >= 'a' && c <= 'f') {
      d = static_cast<unsigned>(c - 'a' + 10);
    } else if (hex && c >= 'A' && c <= 'F') {
      d = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return false;
    }
    if (hex) {
      // Tested before the shift, which would otherwise push the top digit out. In 32 bits acc may
      // be at most 0x0FFFFFFF here, so a ninth significant digit fails while leading zeros do not.
      if (acc > (limitHex >> 4)) return false;
      acc = (acc << 4) | d;
    } else {
      // Tests acc * 10 + d against the limit without computing it. For 2147483647 and d = 8 the
      // bound is 214748363, so 214748364 is refused; with d = 7 the bound is 214748364 and it
      // passes.
      if (acc > (limitDec - d) / 10) return false;
      acc = acc * 10 + d;
    }
  }
  int64_t v;
  if (hex) {
    // Hexadecimal text may set the sign bit, as the platform allows.
    v = aBits == 32 ? static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(acc)))
                    : static_cast<int64_t>(acc);
  } else {
    // Negating in unsigned arithmetic lets the magnitude 9223372036854775808 become the lowest
    // int64_t. Clearing the flag keeps the line below from negating a second time.
    v = negative ? static_cast<int64_t>(0 - acc) : static_cast<int64_t>(acc);
    negative = false;
  }
  aValue = negative ? -v : v;
  return true;
}

[[noreturn]] void InvalidInteger(std::string_view s) {
  throw EConvertError("'" + std::string(s) + "' não é um valor inteiro válido");
}

}  // namespace

// The 32-bit limits of ParseInt make the narrowing cast lossless for decimal text. On failure
// aValue keeps what it held.
bool TryStrToInt(std::string_view s, int& aValue) {
  int64_t v;
  if (!ParseInt(s, 32, v)) return false;
  aValue = static_cast<int>(v);
  return true;
}

bool TryStrToInt64(std::string_view s, int64_t& aValue) { return ParseInt(s, 64, aValue); }

// v has no initial value, and that holds only because InvalidInteger never returns: v is read
// after a successful parse alone.
int StrToInt(std::string_view s) {
  int v;
  if (!TryStrToInt(s, v)) InvalidInteger(s);
  return v;
}

int64_t StrToInt64(std::string_view s) {
  int64_t v;
  if (!TryStrToInt64(s, v)) InvalidInteger(s);
  return v;
}

// Malformed text and out-of-range numbers both give aDefault; nothing is thrown for either.
int StrToIntDef(std::string_view s, int aDefault) {
  int v;
  return TryStrToInt(s, v) ? v : aDefault;
}

int64_t StrToInt64Def(std::string_view s, int64_t aDefault) {
  int64_t v;
  return TryStrToInt64(s, v) ? v : aDefault;
}

// ---------------------------------------------------------------------------
// Decimal form of doubles

namespace detail {

// Lets snprintf round to one digit plus 14 decimals, then collects the digits and skips the
// decimal mark, whatever the C locale prints there. 1234.5 becomes "1.23450000000000e+03", which
// is stored as Digits "12345" and Exponent 4.
TDecimal ToDecimal(double v) {
  TDecimal d;
  // signbit also reports negative zero, so Negative may be set with empty Digits. Code that writes
  // a sign must check Digits first.
  d.Negative = std::signbit(v);
  if (v == 0) return d;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.14e", std::fabs(v));
  // buf: d.ddddddddddddddde[+-]xx
  std::string digits;
  const char* p = buf;
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') digits.push_back(*p);
  const int exp10 = *p == 'e' ? std::atoi(p + 1) : 0;
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  d.Digits = std::move(digits);
  // printf puts one digit before the point and TDecimal none, hence the extra one.
  d.Exponent = exp10 + 1;
  return d;
}

// Works on the decimal digits, not on the binary value: 1.005 is held as "1005", so keeping 3
// digits gives 1.01 although the double lies slightly below 1.005.
void RoundDigits(TDecimal& d, int aKeep) {
  if (d.Digits.empty()) return;
  if (aKeep >= static_cast<int>(d.Digits.size())) return;
  // A negative aKeep means the first digit lies at least two places below the last one kept, so
  // the value is zero. 0.0004 to two decimals has Exponent -3 and gives aKeep -1.
  if (aKeep < 0) {
    d.Digits.clear();
    d.Exponent = 0;
    return;
  }
  // aKeep may be 0 here; the first digit then decides between zero and one unit in the place above
  // it. 0.005 to two decimals takes this path and becomes 0.01.
  const bool up = d.Digits[static_cast<std::size_t>(aKeep)] >= '5';
  d.Digits.resize(static_cast<std::size_t>(aKeep));
  if (up) {
    int i = aKeep - 1;
    while (i >= 0 && d.Digits[static_cast<std::size_t>(i)] == '9') {
      d.Digits[static_cast<std::size_t>(i)] = '0';
      --i;
    }
    // Every kept digit was a 9, or none was kept, so the carry makes a new leading digit. 0.9996
    // to three digits turns "999" into "1000" with Exponent 1, trimmed below to "1", which is 1.
    if (i < 0) {
      d.Digits.insert(d.Digits.begin(), '1');
      ++d.Exponent;
    } else {
      ++d.Digits[static_cast<std::size_t>(i)];
    }
  }
  while (!d.Digits.empty() && d.Digits.back() == '0') d.Digits.pop_back();
  // Restores the form of zero that ToDecimal gives, for callers that go on to read Exponent.
  if (d.Digits.empty()) d.Exponent = 0;
}

std::string GroupThousands(std::string_view aIntDigits, char aSeparator) {
  if (aSeparator == '\0' || aIntDigits.size() <= 3) return std::string(aIntDigits);
  std::string r;
  r.reserve(aIntDigits.size() + aIntDigits.size() / 3);
  // The leading group takes the one or two digits left over, or a full three, so no separator
  // comes first: "1234567" splits into 1, 234 and 567.
  const std::size_t first = aIntDigits.size() % 3 == 0 ? 3 : aIntDigits.size() % 3;
  r.append(aIntDigits.substr(0, first));
  for (std::size_t i = first; i < aIntDigits.size(); i += 3) {
    r.push_back(aSeparator);
    r.append(aIntDigits.substr(i, 3));
  }
  return r;
}

}  // namespace detail

using detail::TDecimal;

namespace {

// The digit at position i of d (0 beyond the stored digits).
inline char DigitAt(const TDecimal& d, int i) {
  return (i >= 0 && i < static_cast<int>(d.Digits.size())) ? d.Digits[static_cast<std::size_t>(i)] : '0';
}

// Integer part digits of d ("0" when below one).
std::string IntDigits(const TDecimal& d) {
  if (d.Digits.empty() || d.Exponent <= 0) return "0";
  std::string r;
  r.reserve(static_cast<std::size_t>(d.Exponent));
  // Exponent may exceed the stored digits, and DigitAt then fills with zeros: "12" with Exponent 4
  // gives "1200".
  for (int i = 0; i < d.Exponent; ++i) r.push_back(DigitAt(d, i));
  return r;
}

// aCount fraction digits of d.
std::string FracDigits(const TDecimal& d, int aCount) {
  std::string r;
  r.reserve(static_cast<std::size_t>(std::max(aCount, 0)));
  // A negative Exponent starts at positions before the first digit, where DigitAt gives the zeros
  // after the point. 0.05 is "5" with Exponent -1, so two digits read "05".
  for (int i = 0; i < aCount; ++i) r.push_back(d.Digits.empty() ? '0' : DigitAt(d, d.Exponent + i));
  return r;
}

// aMinDigits only pads: 3 with three digits and a forced sign gives "E+003", and -5 with none
// gives "E-5".
std::string ExponentText(int aExp, int aMinDigits, bool aAlwaysSign) {
  std::string r = "E";
  if (aExp < 0) {
    r.push_back('-');
    aExp = -aExp;
  } else if (aAlwaysSign) {
    r.push_back('+');
  }
  std::string digits = std::to_string(aExp);
  if (static_cast<int>(digits.size()) < aMinDigits) digits.insert(0, static_cast<std::size_t>(aMinDigits) - digits.size(), '0');
  return r + digits;
}

std::string SpecialText(double v) {
  if (std::isnan(v)) return "NAN";
  return v < 0 ? "-INF" : "INF";
}

// Scientific text of d (already rounded) with aMantDigits digits (trailing
// zeros kept when aKeepZeros).
std::string Scientific(const TDecimal& d, int aMantDigits, bool aKeepZeros, int aExpDigits, bool aAlwaysSign,
                       char aDecSep) {
  std::string r;
  if (d.Negative && !d.Digits.empty()) r.push_back('-');
  r.push_back(d.Digits.empty() ? '0' : d.Digits[0]);
  std::string rest;
  for (int i = 1; i < aMantDigits; ++i) rest.push_back(DigitAt(d, i));
  if (!aKeepZeros)
    while (!rest.empty() && rest.back() == '0') rest.pop_back();
  if (!rest.empty()) {
    r.push_back(aDecSep);
    r += rest;
  }
  // The mantissa shows one digit before the point while TDecimal has none, so the printed exponent
  // is one less than d.Exponent.
  r += ExponentText(d.Digits.empty() ? 0 : d.Exponent - 1, aExpDigits, aAlwaysSign);
  return r;
}

std::string GeneralText(double v, int aPrecision, int aDigits, const TFormatSettings& fs) {
  aPrecision = std::clamp(aPrecision, 1, 15);
  aDigits = std::clamp(aDigits, 0, 4);
  TDecimal d = detail::ToDecimal(v);
  detail::RoundDigits(d, aPrecision);
  if (d.Digits.empty()) return "0";
  // Tested after rounding, since a carry can add a digit: 99999.6 at precision 5 rounds to 100000
  // and is written "1E5". At the small end 0.00001 has Exponent -4 and stays fixed, while 0.000001
  // becomes "1E-6".
  if (d.Exponent > aPrecision || d.Exponent < -4) return Scientific(d, aPrecision, false, aDigits, false, fs.DecimalSeparator);
  std::string r;
  if (d.Negative) r.push_back('-');
  r += IntDigits(d);
  // Digits not used up by the integer part are the fraction: 12.5 has 3 digits and Exponent 2, so
  // one decimal. With a negative Exponent the count also covers the zeros after the point.
  const int fracCount = static_cast<int>(d.Digits.size()) - d.Exponent;
  if (fracCount > 0) {
    r.push_back(fs.DecimalSeparator);
    r += FracDigits(d, fracCount);
  }
  return r;
}

// Unsigned fixed text of |v| with aDecimals decimals, grouped when aGroup;
// aNegative tells whether the rounded value is below zero.
std::string FixedBody(double v, int aPrecision, int aDecimals, bool aGroup, const TFormatSettings& fs,
                      bool& aNegative, bool& aScientific) {
  aPrecision = std::clamp(aPrecision, 1, 15);
  aDecimals = std::clamp(aDecimals, 0, 18);
  TDecimal d = detail::ToDecimal(v);
  aScientific = false;
  // Too many integer digits for the precision, so the general form is used. That text already
  // carries its own sign, so aNegative is false and the caller must return it as it is.
  if (!d.Digits.empty() && d.Exponent > aPrecision) {
    aScientific = true;
    aNegative = false;
    return GeneralText(v, aPrecision, 0, fs);
  }
  // Keeps the integer digits plus the decimals, but no more than the precision. 1234.567 with two
  // decimals keeps 6 digits and gives 1234.57; at precision 5 it gives 1234.60.
  detail::RoundDigits(d, std::min(d.Exponent + aDecimals, aPrecision));
  // Decided after rounding, so -0.001 with two decimals prints "0.00" without a minus.
  aNegative = d.Negative && !d.Digits.empty();
  std::string intPart = IntDigits(d);
  std::string r = aGroup ? detail::GroupThousands(intPart, fs.ThousandSeparator) : intPart;
  if (aDecimals > 0) {
    r.push_back(fs.DecimalSeparator);
    r += FracDigits(d, aDecimals);
  }
  return r;
}

// aBody comes without a sign; the chosen layout places it. With "$" and 1.50, negative layout 0
// gives "($1.50)" and 8 gives "-1.50 $". Values outside the listed cases fall to the defaults,
// which are layouts 2 and 9.
std::string CurrencyText(const std::string& aBody, bool aNegative, const TFormatSettings& fs) {
  const std::string& c = fs.CurrencyString;
  if (!aNegative) {
    switch (fs.CurrencyFormat) {
      case 0: return c + aBody;
      case 1: return aBody + c;
      case 3: return aBody + " " + c;
      default: return c + " " + aBody;
    }
  }
  const std::string& n = aBody;
  switch (fs.NegCurrFormat) {
    case 0: return "(" + c + n + ")";
    case 1: return "-" + c + n;
    case 2: return c + "-" + n;
    case 3: return c + n + "-";
    case 4: return "(" + n + c + ")";
    case 5: return "-" + n + c;
    case 6: return n + "-" + c;
    case 7: return n + c + "-";
    case 8: return "-" + n + " " + c;
    case 10: return n + " " + c + "-";
    case 11: return c + " " + n + "-";
    case 12: return c + " -" + n;
    case 13: return n + "- " + c;
    case 14: return "(" + c + " " + n + ")";
    case 15: return "(" + n + " " + c + ")";
    default: return "-" + c + " " + n;  // 9
  }
}

}  // namespace

// aDigits changes meaning with the format: the least number of exponent digits for ffGeneral and
// ffExponent, the number of decimals for the other three. Non-finite values leave first, because
// ToDecimal needs a finite one.
std::string FloatToStrF(double v, TFloatFormat aFormat, int aPrecision, int aDigits, const TFormatSettings& fs) {
  if (!std::isfinite(v)) return SpecialText(v);
  switch (aFormat) {
    case ffGeneral:
      return GeneralText(v, aPrecision, aDigits, fs);
    case ffExponent: {
      const int prec = std::clamp(aPrecision, 1, 15);
      TDecimal d = detail::ToDecimal(v);
      detail::RoundDigits(d, prec);
      return Scientific(d, prec, true, std::clamp(aDigits, 0, 4), true, fs.DecimalSeparator);
    }
    case ffFixed:
    case ffNumber:
    case ffCurrency: {
      bool negative = false, scientific = false;
      const std::string body = FixedBody(v, aPrecision, aDigits, aFormat != ffFixed, fs, negative, scientific);
      // Returned before the sign and currency steps, as the scientific text is already complete.
      if (scientific) return body;
      if (aFormat == ffCurrency) return CurrencyText(body, negative, fs);
      return negative ? "-" + body : body;
    }
  }
  return GeneralText(v, aPrecision, aDigits, fs);
}

std::string FloatToStrF(double v, TFloatFormat aFormat, int aPrecision, int aDigits) {
  return FloatToStrF(v, aFormat, aPrecision, aDigits, FormatSettings());
}

// Fifteen digits hide the noise of binary fractions: 0.1 + 0.2 prints as "0.3".
std::string FloatToStr(double v, const TFormatSettings& fs) { return FloatToStrF(v, ffGeneral, 15, 0, fs); }
std::string FloatToStr(double v) { return FloatToStr(v, FormatSettings()); }

// ---------------------------------------------------------------------------
// FormatFloat

namespace {

// Splits a pattern into its sections at ";" outside quotes.
std::vector<std::string_view> SplitSections(std::string_view f) {
  std::vector<std::string_view> sections;
  std::size_t start = 0;
  char quote = 0;
  for (std::size_t i = 0; i < f.size(); ++i) {
    const char c = f[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ';') {
      sections.push_back(f.substr(start, i - start));
      start = i + 1;
      // Leaving here makes later semicolons part of the third section: "a;b;c;d" splits into "a",
      // "b" and "c;d".
      if (sections.size() == 2) break;  // a third section runs to the end
    }
  }
  sections.push_back(f.substr(start));
  return sections;
}

// The placeholders of one section.
struct TPattern {
  int IntPlaceholders = 0;  // "0" and "#" before the decimal point
  // "#,##0" has 4 placeholders and a minimum of 1; "0##" has a minimum of 3, since a "#" after the
  // first "0" counts too.
  int IntMinDigits = 0;     // digits from the first "0" on
  int FracMax = 0;          // placeholders after the decimal point
  // For "0.0#0#" FracMax is 4 and FracMin 3: only the last digit may be dropped when it is zero.
  int FracMin = 0;          // up to the last "0" after the decimal point
  bool HasPoint = false;
  bool Group = false;
  bool Scientific = false;
  // Set by "E+"; with "E-" only a negative exponent shows its sign.
  bool ExpAlwaysSign = false;
  int ExpDigits = 0;
};

// Counts the placeholders before any digit is written, as ApplySection must know them all to place
// the first one. Its tests for quotes and exponents must stay in step with the loop there.
TPattern Analyse(std::string_view s) {
  TPattern p;
  char quote = 0;
  bool firstZeroSeen = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (p.Scientific) {
      // only the exponent digits follow the exponent sign
      if (c == '0') ++p.ExpDigits;
    } else if (c == '0' || c == '#') {
      if (!p.HasPoint) {
        ++p.IntPlaceholders;
        if (c == '0' && !firstZeroSeen) firstZeroSeen = true;
        if (firstZeroSeen) ++p.IntMinDigits;
      } else {
        ++p.FracMax;
        if (c == '0') p.FracMin = p.FracMax;
      }
    } else if (c == '.') {
      p.HasPoint = true;
    } else if (c == ',') {
      // A comma turns grouping on wherever it stands in the section, not just between integer
      // placeholders.
      p.Group = true;
    } else if ((c == 'E' || c == 'e') && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-')) {
      p.Scientific = true;
      p.ExpAlwaysSign = s[i + 1] == '+';
      ++i;
    }
  }
  return p;
}

// Writes one section for |v| (the sign is handled by the caller).
std::string ApplySection(std::string_view s, const TPattern& p, double absValue, const TFormatSettings& fs) {
  std::string intDigits;   // integer digits to place (no leading zeros)
  std::string fracDigits;  // fraction digits to place (trailing zeros beyond FracMin removed)
  int exponent = 0;
  TDecimal d = detail::ToDecimal(absValue);
  if (p.Scientific) {
    const int intCount = std::max(p.IntPlaceholders, 1);
    detail::RoundDigits(d, intCount + p.FracMax);
    // Taken after rounding so that a carry counts: 9.999 under "0.00E+00" rounds to 10, giving
    // exponent 1 and "1.00E+01". With n integer places the exponent drops by n.
    if (!d.Digits.empty()) exponent = d.Exponent - intCount;
    for (int i = 0; i < intCount; ++i) intDigits.push_back(DigitAt(d, i));
    for (int i = 0; i < p.FracMax; ++i) fracDigits.push_back(DigitAt(d, intCount + i));
    if (d.Digits.empty()) intDigits = std::string(static_cast<std::size_t>(intCount), '0');
    // leading zeros of the mantissa are not kept beyond IntMinDigits
    while (intDigits.size() > 1 && intDigits[0] == '0' && static_cast<int>(intDigits.size()) > p.IntMinDigits)
      intDigits.erase(0, 1);
  } else {
    // Rounds at the last fraction placeholder: 1234.567 under "0.0" keeps 4 + 1 digits and becomes
    // 1234.6.
    detail::RoundDigits(d, d.Exponent + p.FracMax);
    // Below one intDigits stays empty instead of "0", so 0.5 under "#.##" gives ".5". Under "0.##"
    // the padding below puts the zero back.
    if (!d.Digits.empty() && d.Exponent > 0) intDigits = IntDigits(d);
    fracDigits = FracDigits(d, p.FracMax);
  }
  if (intDigits == "0" && p.IntMinDigits == 0) intDigits.clear();
  while (!intDigits.empty() && intDigits[0] == '0' && static_cast<int>(intDigits.size()) > p.IntMinDigits)
    intDigits.erase(0, 1);
  if (static_cast<int>(intDigits.size()) < p.IntMinDigits)
    intDigits.insert(0, static_cast<std::size_t>(p.IntMinDigits) - intDigits.size(), '0');
  while (static_cast<int>(fracDigits.size()) > p.FracMin && fracDigits.back() == '0') fracDigits.pop_back();

  // Fixed once trimming and padding are done; the slot arithmetic and the grouping below count
  // from the right end with it.
  const int intLen = static_cast<int>(intDigits.size());
  auto emitIntDigit = [&](std::string& out, int index) {  // index into intDigits
    out.push_back(intDigits[static_cast<std::size_t>(index)]);
    const int fromRight = intLen - 1 - index;
    // A separator follows a digit that has a multiple of three digits to its right: in "1234567"
    // that is after the 1 (six left) and the 4 (three left).
    if (p.Group && fromRight > 0 && fromRight % 3 == 0) out.push_back(fs.ThousandSeparator);
  };

  std::string out;
  int intSeen = 0, fracSeen = 0;
  bool afterPoint = false;
  char quote = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (quote) {
      if (c == quote) {
        quote = 0;
      } else {
        out.push_back(c);
      }
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if ((c == '0' || c == '#') && !afterPoint) {
      // Placeholder intSeen of IntPlaceholders: the first one also takes the
      // digits that do not fit.
      const int slotFromRight = p.IntPlaceholders - 1 - intSeen;
      // For 1234567 under "#,##0" three digits exceed the four placeholders and are written here,
      // before the first placeholder writes its own digit.
      if (intSeen == 0)
        for (int k = 0; k < intLen - p.IntPlaceholders; ++k) emitIntDigit(out, k);
      // Slots to the left of the number write nothing, so 5 under "#,##0" is just "5". Literals
      // between placeholders stay in place: 1234 under "00-00" gives "12-34".
      if (slotFromRight < intLen) emitIntDigit(out, intLen - 1 - slotFromRight);
      ++intSeen;
    } else if ((c == '0' || c == '#') && afterPoint) {
      if (fracSeen < static_cast<int>(fracDigits.size())) out.push_back(fracDigits[static_cast<std::size_t>(fracSeen)]);
      ++fracSeen;
    } else if (c == '.' && !afterPoint) {
      // A pattern with no integer placeholder still shows the integer part: 12.5 under ".00" gives
      // "12.50".
      if (intSeen == 0 && intLen > 0)
        for (int k = 0; k < intLen; ++k) emitIntDigit(out, k);
      afterPoint = true;
      // With no fraction digits left the point goes too, so 3 under "0.##" is "3" and not "3.".
      if (!fracDigits.empty()) out.push_back(fs.DecimalSeparator);
    } else if (c == ',') {
      // grouping flag only
    } else if ((c == 'E' || c == 'e') && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-')) {
      // Without an integer placeholder or a point the mantissa has not been written yet, so it
      // goes out before the exponent letter.
      if (intSeen == 0 && !afterPoint)
        for (int k = 0; k < intLen; ++k) emitIntDigit(out, k);
      out.push_back(c);
      int e = exponent;
      if (e < 0) {
        out.push_back('-');
        e = -e;
      } else if (s[i + 1] == '+') {
        out.push_back('+');
      }
      std::string digits = std::to_string(e);
      if (static_cast<int>(digits.size()) < p.ExpDigits)
        digits.insert(0, static_cast<std::size_t>(p.ExpDigits) - digits.size(), '0');
      out += digits;
      // skip the exponent's "0" placeholders
      ++i;
      while (i + 1 < s.size() && s[i + 1] == '0') ++i;
      // Keeps placeholders after the exponent from being taken for integer ones, which would write
      // the number again.
      afterPoint = true;
    } else {
      // Everything else is copied as text, including a second point and an "E" with no sign after
      // it.
      out.push_back(c);
    }
  }
  return out;
}

// True when |v| rounds to zero under the section's placeholders.
bool RoundsToZero(double absValue, const TPattern& p) {
  if (absValue == 0) return true;
  if (p.Scientific) return false;
  TDecimal d = detail::ToDecimal(absValue);
  detail::RoundDigits(d, d.Exponent + p.FracMax);
  return d.Digits.empty();
}

}  // namespace

// Picks the section by sign, then checks with that section's own placeholders whether the value
// rounds to zero, which can change the choice. The digits always come from |v|.
std::string FormatFloat(std::string_view aFormat, double v, const TFormatSettings& fs) {
  if (!std::isfinite(v)) return SpecialText(v);
  if (aFormat.empty()) return FloatToStr(v, fs);
  const std::vector<std::string_view> sections = SplitSections(aFormat);
  const bool negative = v < 0;
  const double absValue = std::fabs(v);
  std::string_view section = sections[0];
  bool addMinus = false;
  // A section for negatives shows the sign in its own way, so no minus is added: -1.5 under
  // "0.0;(0.0)" gives "(1.5)". If it is missing or empty, the first section is used with a minus
  // in front.
  if (negative && sections.size() >= 2 && !sections[1].empty()) {
    section = sections[1];
  } else if (negative) {
    addMinus = true;
  }
  TPattern p = Analyse(section);
  if (RoundsToZero(absValue, p)) {
    // A value shown as zero has no sign: -0.001 under "0.00" gives "0.00".
    addMinus = false;
    if (sections.size() >= 3 && !sections[2].empty()) {
      section = sections[2];
    } else {
      section = sections[0];
    }
    // The section may have changed, and ApplySection needs the counts of the very text it walks.
    p = Analyse(section);
  }
  std::string r = ApplySection(section, p, absValue, fs);
  return addMinus ? "-" + r : r;
}

std::string FormatFloat(std::string_view aFormat, double v) { return FormatFloat(aFormat, v, FormatSettings()); }

// ---------------------------------------------------------------------------
// Parsing

bool TryStrToFloat(std::string_view s, double& aValue, const TFormatSettings& fs) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  std::string text;
  text.reserve(e - b);
  std::size_t i = b;
  if (i < e && (s[i] == '+' || s[i] == '-')) {
    // A leading plus is dropped because from_chars does not accept one.
    if (s[i] == '-') text.push_back('-');
    ++i;
  }
  int mantDigits = 0;
  while (i < e && s[i] >= '0' && s[i] <= '9') {
    text.push_back(s[i++]);
    ++mantDigits;
  }
  if (i < e && s[i] == fs.DecimalSeparator) {
    text.push_back('.');
    ++i;
    while (i < e && s[i] >= '0' && s[i] <= '9') {
      text.push_back(s[i++]);
      ++mantDigits;
    }
  }
  // At least one digit is needed on either side of the mark: ".5" and "5." pass, a lone sign or
  // mark does not.
  if (mantDigits == 0) return false;
  if (i < e && (s[i] == 'e' || s[i] == 'E')) {
    text.push_back('e');
    ++i;
    if (i < e && (s[i] == '+' || s[i] == '-')) text.push_back(s[i++]);
    int expDigits = 0;
    while (i < e && s[i] >= '0' && s[i] <= '9') {
      text.push_back(s[i++]);
      ++expDigits;
    }
    // "1e" is refused here.
    if (expDigits == 0) return false;
  }
  if (i != e) return false;
  double v = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), v);
  // Numbers outside the range of double, such as 1e999, come back with an error code and are
  // refused instead of turning into infinity.
  if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return false;
  if (!std::isfinite(v)) return false;
  aValue = v;
  return true;
}

bool TryStrToFloat(std::string_view s, double& aValue) { return TryStrToFloat(s, aValue, FormatSettings()); }

// Throws EConvertError with the text as it was given, blanks included; v is read only after a
// successful parse.
double StrToFloat(std::string_view s, const TFormatSettings& fs) {
  double v;
  if (!TryStrToFloat(s, v, fs)) throw EConvertError("'" + std::string(s) + "' não é um valor de ponto flutuante válido");
  return v;
}

double StrToFloat(std::string_view s) { return StrToFloat(s, FormatSettings()); }

// Text that does not parse and numbers out of range both give aDefault, without an exception.
double StrToFloatDef(std::string_view s, double aDefault, const TFormatSettings& fs) {
  double v;
  return TryStrToFloat(s, v, fs) ? v : aDefault;
}

double StrToFloatDef(std::string_view s, double aDefault) { return StrToFloatDef(s, aDefault, FormatSettings()); }

}  // namespace rtl
