/*
 * Checks a fixed-point money type that holds an amount as a 64-bit count of ten-thousandths, so
 * 1.5 is stored as 15000. Tables of cases take values in from doubles and text, through arithmetic
 * and out to text, mostly comparing raw counts so that no rounding in the comparison can hide an
 * error. Two rounding rules meet here: products, quotients and parsed text send exact halves to
 * the even neighbour, while formatting to fewer digits sends them away from zero. Results beyond
 * the 64-bit range raise an error instead of wrapping, and the Try forms leave their output alone
 * on failure.
 */
#include "platform/rtl/Currency.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace rtl {
namespace {

// Builds an amount straight from its count of ten-thousandths: Raw(1) is 0.0001.
Currency Raw(int64_t aRaw) { return Currency::FromRaw(aRaw); }

TEST(Currency, FromDoubleRoundsToTheNearestTenThousandth) {
  struct Case {
    double value;
    int64_t raw;
  };
  // The value is scaled by 10000 and rounded: 1.23456 gives 12345.6 and so 12346, and -0.00006
  // gives -0.6 and so -1.
  const Case cases[] = {
      {1.23456, 12346},  {-1.23454, -12345}, {1234.5, 12345000}, {0.00004, 0},
      {-0.00006, -1},    {0, 0},             {922337203685477.0, 9223372036854770000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(FloatToCurr(c.value).Raw(), c.raw);
  }
  EXPECT_EQ(CurrToFloat(Raw(12345000)), 1234.5);
  // 1e15 would need a count of 1e19, above the 64-bit limit of about 9.22e18.
  EXPECT_THROW(FloatToCurr(1e15), EConvertError);
  EXPECT_THROW(FloatToCurr(-1e15), EConvertError);
  EXPECT_THROW(FloatToCurr(std::nan("")), EConvertError);
  EXPECT_THROW(FloatToCurr(std::numeric_limits<double>::infinity()), EConvertError);
  Currency kept = Raw(5);
  EXPECT_FALSE(TryFloatToCurr(1e300, kept));
  EXPECT_EQ(kept.Raw(), 5);
  // The throw is already required above; this block checks only the wording and how the number is
  // written in it.
  try {
    FloatToCurr(1e15);
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'1E15' não é um valor monetário válido");
  }
}

TEST(Currency, ProductsAndQuotientsRoundHalvesToEven) {
  struct Case {
    const char* what;
    Currency got;
    int64_t raw;
  };
  // A product divides the two counts by 10000: 3 * 5000 / 10000 is 1.5, which goes to the even 2,
  // and 5 * 5000 / 10000 is 2.5, which also goes to 2.
  const Currency half = Raw(5000);
  const Case cases[] = {
      {"0.0001 * 0.5", Raw(1) * half, 0},
      {"0.0003 * 0.5", Raw(3) * half, 2},
      {"0.0005 * 0.5", Raw(5) * half, 2},
      {"-0.0003 * 0.5", Raw(-3) * half, -2},
      {"0.0001 / 2", Raw(1) / 2, 0},
      {"0.0003 / 2", Raw(3) / 2, 2},
      {"-0.0005 / 2", Raw(-5) / 2, -2},
      {"0.0007 / 2 (not a half)", Raw(7) / Currency::FromInt(2), 4},
      {"1 / 3", Currency::FromInt(1) / Currency::FromInt(3), 3333},
      {"2 / 3", Currency::FromInt(2) / Currency::FromInt(3), 6667},
      {"12.34 * 1.5", Raw(123400) * Raw(15000), 185100},
      {"10.00 * 3", Currency::FromInt(10) * 3, 300000},
      {"1.5 + 2.25", Raw(15000) + Raw(22500), 37500},
      {"1.5 - 2.25", Raw(15000) - Raw(22500), -7500},
      {"-(1.5)", -Raw(15000), -15000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.got.Raw(), c.raw);
  }
  // The count runs 10000, 10001, 20002, 20000, 5000.
  Currency acc = Currency::FromInt(1);
  acc += Raw(1);
  acc *= Currency::FromInt(2);
  acc -= Raw(2);
  acc /= Currency::FromInt(4);
  EXPECT_EQ(acc.Raw(), 5000);  // ((1 + 0.0001) * 2 - 0.0002) / 4
}

TEST(Currency, OverflowAndDivisionByZero) {
  // Wrapped in lambdas so that each expression runs inside EXPECT_THROW. Negating the minimum
  // fails because its positive twin is one more than the maximum, and dividing by 0.5 doubles the
  // value.
  const std::function<Currency()> overflows[] = {
      [] { return Currency::Max() + Raw(1); },
      [] { return Currency::Min() - Raw(1); },
      [] { return -Currency::Min(); },
      [] { return Currency::Max() * Currency::FromInt(2); },
      [] { return Currency::Max() * int64_t{2}; },
      [] { return Currency::Max() / Raw(5000); },
      [] { return Currency::FromInt(1000000000000000); },
  };
  for (size_t i = 0; i < std::size(overflows); ++i) {
    SCOPED_TRACE(i);
    EXPECT_THROW(overflows[i](), EOverflow);
  }
  // A zero divisor has its own exception, for the Currency and the integer overload alike.
  EXPECT_THROW(Currency::FromInt(1) / Currency(), EZeroDivide);
  EXPECT_THROW(Currency::FromInt(1) / int64_t{0}, EZeroDivide);
  EXPECT_EQ((Currency::Max() - Raw(1) + Raw(1)).Raw(), INT64_MAX);
}

TEST(Currency, Comparisons) {
  // 10001 is the smallest count above 1.0000.
  EXPECT_LT(Currency::FromInt(1), Raw(10001));
  EXPECT_EQ(Currency::FromInt(1), Raw(10000));
  EXPECT_GT(Raw(-1), Currency::Min());
  EXPECT_NE(Raw(1), Raw(-1));
}

TEST(Currency, TextForms) {
  struct Out {
    int64_t raw;
    const char* text;
  };
  // Plain text drops trailing zeros, uses no thousands separator and keeps the sign on values
  // below one.
  const Out outs[] = {
      {12345000, "1234,5"}, {-1, "-0,0001"},  {70000, "7"},
      {0, "0"},             {INT64_MIN, "-922337203685477,5808"},
      {INT64_MAX, "922337203685477,5807"},
  };
  for (const Out& o : outs) {
    SCOPED_TRACE(o.text);
    EXPECT_EQ(CurrToStr(Raw(o.raw)), o.text);
  }
  TFormatSettings point;
  point.DecimalSeparator = '.';
  EXPECT_EQ(CurrToStr(Raw(12345000), point), "1234.5");

  struct In {
    const char* text;
    bool ok;
    int64_t raw;
  };
  // Blanks around the number, a bare comma at either end and an exponent are accepted, but
  // thousands separators are not. The exponent applies before rounding: "1,2345E2" is 123.45,
  // count 1234500. Zero stays in range whatever its exponent.
  const In ins[] = {
      {" 12,5 ", true, 125000},
      {"+3", true, 30000},
      {"-0,0001", true, -1},
      {",5", true, 5000},
      {"1,", true, 10000},
      {"1,2345E2", true, 1234500},
      {"1E-4", true, 1},
      {"0,00005", true, 0},       // half: to the even 0
      {"0,00015", true, 2},       // half: to the even 2
      {"0,00025", true, 2},
      {"-0,00015", true, -2},
      {"0,000050001", true, 1},   // above half
      {"0,0000499", true, 0},
      {"0,000009", true, 0},
      {"922337203685477,5807", true, INT64_MAX},
      {"-922337203685477,5808", true, INT64_MIN},
      {"922337203685477,5808", false, 0},
      {"1E15", false, 0},
      {"0E30", true, 0},
      {"1.234,56", false, 0},
      {"1,5e", false, 0},
      {"12 3", false, 0},
      {",", false, 0},
      {"", false, 0},
      {"abc", false, 0},
  };
  for (const In& c : ins) {
    SCOPED_TRACE(c.text);
    // A value no case expects, so a refused text can be shown to leave the output as it was.
    Currency v = Raw(77);
    EXPECT_EQ(TryStrToCurr(c.text, v), c.ok);
    EXPECT_EQ(v.Raw(), c.ok ? c.raw : 77);
  }
  EXPECT_EQ(StrToCurr("1.5", point).Raw(), 15000);
  EXPECT_EQ(StrToCurrDef("x", Raw(9)).Raw(), 9);
  try {
    StrToCurr("1.234,56");
    ADD_FAILURE() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'1.234,56' não é um valor de ponto flutuante válido");
  }
}

TEST(Currency, NumberFormats) {
  struct Case {
    int64_t raw;
    TFloatFormat format;
    int digits;
    const char* text;
  };
  // -25000 is -2.5, shown as -3 with no digits, where rounding to even would give -2. More than
  // four digits are filled with zeros.
  const Case cases[] = {
      {12345678, ffFixed, 2, "1234,57"},
      {12345678, ffNumber, 2, "1.234,57"},
      {12345678, ffCurrency, 2, "R$ 1.234,57"},
      {-12345678, ffCurrency, 2, "-R$ 1.234,57"},
      {1250, ffFixed, 2, "0,13"},   // exact half of the last shown digit: away from zero
      {-25000, ffFixed, 0, "-3"},
      {12345000, ffGeneral, 0, "1234,5"},
      {12345, ffFixed, 6, "1,234500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CurrToStrF(Raw(c.raw), c.format, c.digits), c.text);
  }
  // In the pattern, comma and point only mark the places; the separators printed come from the
  // settings.
  EXPECT_EQ(FormatCurr("#,##0.00", Raw(12345000)), "1.234,50");
}

}  // namespace
}  // namespace rtl
