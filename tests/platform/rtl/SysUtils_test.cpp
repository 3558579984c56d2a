// Text, number and format routines of rtl::SysUtils.
#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/rtl/Utf8.h"

namespace rtl {
namespace {

// Pins down the text, number and format routines, mostly through tables of inputs with their exact
// results. Text routines count characters from 1 and not bytes, so UTF-8 samples with letters of
// two and four bytes show up any confusion of the two. Number routines use a comma for decimals
// and a dot for thousands unless a TFormatSettings is passed or the shared FormatSettings() is
// changed. Conversions come in forms that throw, return a flag or take a default, and the forms
// are checked against each other.
TEST(SysUtilsText, CountsCharactersNotBytes) {
  const std::string s = "a\xC3\xA7\xC3\xA3o\xF0\x9F\x98\x80z";  // "açãoüz" with an emoji
  // Six characters in 1 + 2 + 2 + 1 + 4 + 1 = 11 bytes.
  EXPECT_EQ(Length(s), 6);
  EXPECT_EQ(Length(""), 0);
  EXPECT_EQ(Copy(s, 2, 2), "\xC3\xA7\xC3\xA3");
  EXPECT_EQ(Copy(s, 5, 1), "\xF0\x9F\x98\x80");
  EXPECT_EQ(Copy(s, 5), "\xF0\x9F\x98\x80z");
  // A start of 0 acts as 1, and a count past the end takes what is there.
  EXPECT_EQ(Copy(s, 0, 1), "a");
  EXPECT_EQ(Copy(s, 6, 100), "z");
  EXPECT_EQ(Copy(s, 7, 1), "");
  EXPECT_EQ(Copy(s, 2, 0), "");
  EXPECT_EQ(Pos("\xC3\xA3", s), 3);
  EXPECT_EQ(Pos("z", s), 6);
  // An empty text is not found anywhere, so the answer is 0, as for a text that is absent.
  EXPECT_EQ(Pos("", s), 0);
  EXPECT_EQ(Pos("q", s), 0);
  // The search starts at the "n" in position 3, so it skips the "a" at 2 and finds the one at 4.
  // An offset of 0 or past the end gives 0.
  EXPECT_EQ(PosEx("a", "banana", 3), 4);
  EXPECT_EQ(PosEx("a", "banana", 7), 0);
  EXPECT_EQ(PosEx("a", "banana", 0), 0);
  EXPECT_EQ(PosEx("z", s, 6), 6);
  EXPECT_EQ(LeftStr(s, 2), "a\xC3\xA7");
  EXPECT_EQ(RightStr(s, 2), "\xF0\x9F\x98\x80z");
  EXPECT_EQ(RightStr(s, 99), s);
  // a malformed byte counts as one character
  EXPECT_EQ(Length("a\xFF" "b"), 3);
  EXPECT_EQ(Copy("a\xFF" "b", 3, 1), "b");
}

TEST(SysUtilsText, DeleteAndInsertByCharacter) {
  std::string s = "S\xC3\xA3o Paulo";
  // Two characters go, which here are three bytes.
  Delete(s, 2, 2);
  EXPECT_EQ(s, "S Paulo");
  Insert("\xC3\xA3o", s, 2);
  EXPECT_EQ(s, "S\xC3\xA3o Paulo");
  Delete(s, 0, 5);  // index outside: nothing
  Delete(s, 50, 1);
  EXPECT_EQ(s, "S\xC3\xA3o Paulo");
  // Insert moves an index outside the text to the nearest end, whereas Delete ignores one.
  Insert("!", s, 100);
  EXPECT_EQ(s, "S\xC3\xA3o Paulo!");
  Insert("<", s, -3);
  EXPECT_EQ(s, "<S\xC3\xA3o Paulo!");
}

TEST(SysUtilsText, TrimDropsCodesUpTo32Only) {
  // Control codes such as 1 and 31 are dropped at both ends, while the blank between x and y
  // stays.
  EXPECT_EQ(Trim("\t\x01 x y \r\n\x1F"), "x y");
  EXPECT_EQ(TrimLeft("  x  "), "x  ");
  EXPECT_EQ(TrimRight("  x  "), "  x");
  EXPECT_EQ(Trim(" \t\r\n"), "");
  // the no-break space (U+00A0) and DEL are not blanks
  EXPECT_EQ(Trim("\xC2\xA0x\x7F"), "\xC2\xA0x\x7F");
}

TEST(SysUtilsText, CaseChangesAndComparisons) {
  EXPECT_EQ(UpperCase("a\xC3\xA7\xC3\xA3o"), "A\xC3\xA7\xC3\xA3O");  // ASCII only
  // The last letter's capital, \xC5\xB8, lies outside the Latin-1 range, so it needs more than a
  // fixed offset between cases.
  EXPECT_EQ(AnsiUpperCase("a\xC3\xA7\xC3\xA3o \xC3\xA9 \xC5\x93 \xC3\xBF"), "A\xC3\x87\xC3\x83O \xC3\x89 \xC5\x92 \xC5\xB8");
  EXPECT_EQ(AnsiLowerCase("\xC3\x81GUA \xC3\x9A" "NICA"), "\xC3\xA1gua \xC3\xBAnica");
  EXPECT_EQ(LowerCase("\xC3\x81" "BC"), "\xC3\x81" "bc");
  EXPECT_TRUE(SameText("Curitiba", "CURITIBA"));
  EXPECT_FALSE(SameText("S\xC3\xA3o", "S\xC3\x83O"));
  EXPECT_TRUE(AnsiSameText("S\xC3\xA3o", "S\xC3\x83O"));
  // Ignoring case does not ignore accents.
  EXPECT_FALSE(AnsiSameText("Sao", "S\xC3\xA3o"));
  EXPECT_LT(CompareText("abc", "ABD"), 0);
  EXPECT_EQ(CompareText("abc", "ABC"), 0);
  EXPECT_GT(CompareText("abcd", "ABC"), 0);
  // CompareStr goes by code, where "A" (65) comes before "a" (97); AnsiCompareStr below puts lower
  // case first.
  EXPECT_LT(CompareStr("ABC", "abc"), 0);
  // dictionary order: accented letters sit beside their base letter
  EXPECT_LT(AnsiCompareText("\xC3\xa9tica", "f"), 0);
  // The accent matters only when the base letters are equal: this word follows "etica" but, as
  // above, still precedes "f".
  EXPECT_GT(AnsiCompareText("\xC3\xa9tica", "etica"), 0);
  EXPECT_EQ(AnsiCompareText("\xC3\x89TICA", "\xC3\xa9tica"), 0);
  EXPECT_LT(AnsiCompareText("a_b", "ab"), 0);  // symbols before letters
  EXPECT_LT(AnsiCompareText("9", "a"), 0);
  EXPECT_LT(AnsiCompareStr("abc", "ABC"), 0);  // lower case first
  EXPECT_EQ(AnsiCompareStr("abc", "abc"), 0);
}

TEST(SysUtilsText, StringReplaceFlags) {
  struct Case {
    const char* s;
    const char* oldP;
    const char* newP;
    TReplaceFlags flags;
    const char* expected;
  };
  // Without flags just the first match is replaced, and case must agree. Matches do not overlap:
  // in "aaa" the first two letters become "b" and the search goes on after them, giving "ba". An
  // empty search text changes nothing, and with rfIgnoreCase accented letters match their capitals
  // too.
  const Case cases[] = {
      {"a-b-c", "-", "+", {}, "a+b-c"},
      {"a-b-c", "-", "+", rfReplaceAll, "a+b+c"},
      {"Ab-aB-ab", "ab", "x", {rfReplaceAll}, "Ab-aB-x"},
      {"Ab-aB-ab", "ab", "x", {rfIgnoreCase}, "x-aB-ab"},
      {"Ab-aB-ab", "ab", "x", {rfReplaceAll, rfIgnoreCase}, "x-x-x"},
      {"A\xC3\x87\xC3\x83O a\xC3\xA7\xC3\xA3o", "a\xC3\xA7\xC3\xA3o", "!", {rfReplaceAll, rfIgnoreCase}, "! !"},
      {"aaa", "aa", "b", {rfReplaceAll}, "ba"},
      {"abc", "", "x", {rfReplaceAll}, "abc"},
      {"&amp;amp;", "&amp;amp;", "&amp;", {rfReplaceAll}, "&amp;"},
      {"xyz", "yz", "", {}, "x"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StringReplace(c.s, c.oldP, c.newP, c.flags), c.expected) << c.s << " / " << c.oldP;
}

TEST(SysUtilsText, QuotingAndRepeats) {
  EXPECT_EQ(QuotedStr("d'\xC3\xa1gua"), "'d''\xC3\xa1gua'");
  EXPECT_EQ(AnsiQuotedStr("a\"b", '"'), "\"a\"\"b\"");
  // Reading stops at the closing quote, so " rest" is dropped. Text with no opening quote, or with
  // no closing one, is returned unchanged.
  EXPECT_EQ(AnsiDequotedStr("\"a\"\"b\" rest", '"'), "a\"b");
  EXPECT_EQ(AnsiDequotedStr("'open", '\''), "'open");
  EXPECT_EQ(AnsiDequotedStr("''", '\''), "");
  EXPECT_EQ(AnsiDequotedStr("'it''s'", '\''), "it's");
  EXPECT_EQ(AnsiDequotedStr("plain", '\''), "plain");
  EXPECT_EQ(DupeString("ab", 3), "ababab");
  EXPECT_EQ(DupeString("ab", 0), "");
  EXPECT_EQ(StringOfChar(U'\u00e7', 3), "\xC3\xA7\xC3\xA7\xC3\xA7");
  // A negative count acts as zero.
  EXPECT_EQ(StringOfChar(U'0', -1), "");
}

TEST(SysUtilsText, SearchesAndMatches) {
  // The part searched for is the first argument and the text the second.
  EXPECT_TRUE(StartsText("s\xC3\xA3o", "S\xC3\x83O PAULO"));
  EXPECT_FALSE(StartsText("s\xC3\xA3o paulo!", "S\xC3\x83O PAULO"));
  EXPECT_TRUE(EndsText("PAULO", "S\xC3\xA3o paulo"));
  EXPECT_FALSE(EndsText("xpaulo", "paulo"));
  EXPECT_TRUE(ContainsText("Nota Fiscal de Servi\xC3\xA7o", "SERVI\xC3\x87O"));
  EXPECT_FALSE(ContainsText("abc", "abd"));
  // An empty part is contained in a text, although Pos gives 0 for it.
  EXPECT_TRUE(ContainsText("abc", ""));
  EXPECT_TRUE(StartsStr("ab", "abc"));
  EXPECT_FALSE(StartsStr("AB", "abc"));
  EXPECT_TRUE(EndsStr("bc", "abc"));
  EXPECT_FALSE(ContainsStr("abc", "B"));
  // The index counts from 0, unlike character positions, and -1 means no match.
  EXPECT_EQ(AnsiIndexText("SUCESSO", {"erro", "sucesso"}), 1);
  EXPECT_EQ(AnsiIndexText("x", {"erro", "sucesso"}), -1);
  EXPECT_TRUE(AnsiMatchText("Erro", std::vector<std::string>{"ERRO"}));
  EXPECT_EQ(AnsiIndexStr("Erro", {"ERRO", "Erro"}), 1);
  EXPECT_FALSE(AnsiMatchStr("erro", {"ERRO"}));
  // The order of characters is reversed but not that of the bytes inside them, so the result stays
  // valid UTF-8.
  EXPECT_EQ(ReverseString("a\xC3\xA7\xF0\x9F\x98\x80z"), "z\xF0\x9F\x98\x80\xC3\xA7" "a");
  EXPECT_EQ(ReverseString("a\xFF" "b"), "b\xFF" "a");
  EXPECT_EQ(IfThen(true, "s", "n"), "s");
  EXPECT_EQ(IfThen(false, "s"), "");
}

TEST(SysUtilsIntegers, TextConversions) {
  // The lowest value is written as a subtraction because 9223372036854775808 does not fit a long
  // long literal.
  EXPECT_EQ(IntToStr(-9223372036854775807LL - 1), "-9223372036854775808");
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  // The second argument is a minimum: -1 is widened to 64 bits and all 16 digits are shown.
  EXPECT_EQ(IntToHex(-1, 2), "FFFFFFFFFFFFFFFF");
  struct Case {
    const char* s;
    bool ok;
    int value;
  };
  // Blanks are accepted in front but not behind. "$", "0x" and "x" introduce hexadecimal, which
  // may fill all 32 bits, so $FFFFFFFF is -1. In decimal, 2147483648 is one above the largest int
  // and is refused.
  const Case cases[] = {
      {"42", true, 42},          {"  -17", true, -17},      {"+5", true, 5},
      {"$FF", true, 255},        {"0x1f", true, 31},        {"x10", true, 16},
      {"$FFFFFFFF", true, -1},   {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},
      {"2147483648", false, 0},  {"12 ", false, 0},         {"", false, 0},
      {"  ", false, 0},          {"1.5", false, 0},         {"-", false, 0},
      {"$", false, 0},           {"1e3", false, 0},
  };
  for (const Case& c : cases) {
    int v = 0;
    EXPECT_EQ(TryStrToInt(c.s, v), c.ok) << c.s;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.s;
    }
    EXPECT_EQ(StrToIntDef(c.s, -99), c.ok ? c.value : -99) << c.s;
  }
  EXPECT_EQ(StrToInt64("9223372036854775807"), 9223372036854775807LL);
  // One above the largest 64-bit value does not wrap around; the default is returned.
  EXPECT_EQ(StrToInt64Def("9223372036854775808", 7), 7);
  try {
    StrToInt("12a");
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'12a' n\xC3\xA3o \xC3\xA9 um valor inteiro v\xC3\xA1lido");
  }
}

TEST(SysUtilsFloats, FloatToStrShortestForm) {
  struct Case {
    double v;
    const char* expected;
  };
  // Values are rounded to 15 significant digits, which hides binary noise: 0.1 + 0.2 prints as
  // "0,3", and 9.999999999999999, with 16 digits, becomes "10". 1e15 would need 16 digits and so
  // switches to an exponent, and 0.000001 does so at the small end.
  const Case cases[] = {
      {0, "0"},
      {1.5, "1,5"},
      {-2.25, "-2,25"},
      {100, "100"},
      {0.1 + 0.2, "0,3"},
      {1.0 / 3, "0,333333333333333"},
      {2.0 / 3, "0,666666666666667"},
      {123456789012345.0, "123456789012345"},
      {1e15, "1E15"},
      {1.25e20, "1,25E20"},
      {0.0001, "0,0001"},
      {0.000001, "1E-6"},
      {-1.5e-7, "-1,5E-7"},
      {9.999999999999999, "10"},
  };
  for (const Case& c : cases) EXPECT_EQ(FloatToStr(c.v), c.expected) << c.v;
  TFormatSettings us;
  us.DecimalSeparator = '.';
  EXPECT_EQ(FloatToStr(1.5, us), "1.5");
  // Special values have a text form, but StrToFloat does not take "INF" back.
  EXPECT_EQ(FloatToStr(std::numeric_limits<double>::quiet_NaN()), "NAN");
  EXPECT_EQ(FloatToStr(-std::numeric_limits<double>::infinity()), "-INF");
}

TEST(SysUtilsFloats, FloatToStrFFormats) {
  struct Case {
    double v;
    TFloatFormat fmt;
    int precision, digits;
    const char* expected;
  };
  // Rounding starts from 15 decimal digits, so 1.005 gives "1,01" even though the stored double is
  // slightly less. A result that rounds to zero loses its minus. For ffExponent the last number is
  // the least count of exponent digits: 2 gives E+04 and 0 gives E-4. In ffFixed, 1e20 has more
  // digits than the precision allows and falls back to an exponent.
  const Case cases[] = {
      {1.005, ffFixed, 15, 2, "1,01"},
      {2.675, ffFixed, 15, 2, "2,68"},
      {-0.001, ffFixed, 15, 2, "0,00"},
      {-1.5, ffFixed, 15, 0, "-2"},
      {1234.5, ffFixed, 15, 3, "1234,500"},
      {1234567.891, ffNumber, 15, 2, "1.234.567,89"},
      {-999.999, ffNumber, 15, 2, "-1.000,00"},
      {123.0, ffNumber, 15, 0, "123"},
      {1234.5, ffCurrency, 15, 2, "R$ 1.234,50"},
      {-1234.5, ffCurrency, 15, 2, "-R$ 1.234,50"},
      {12345.678, ffExponent, 5, 2, "1,2346E+04"},
      {0.00012, ffExponent, 3, 0, "1,20E-4"},
      {0, ffExponent, 3, 2, "0,00E+00"},
      {123.456, ffGeneral, 4, 0, "123,5"},
      {123456.0, ffGeneral, 4, 2, "1,235E05"},
      {1e20, ffFixed, 15, 2, "1E20"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FloatToStrF(c.v, c.fmt, c.precision, c.digits), c.expected) << c.v << " fmt " << c.fmt;
  TFormatSettings fs;
  fs.CurrencyString = "$";
  // CurrencyFormat 1 puts the symbol after the number, and NegCurrFormat 0 shows a negative amount
  // in parentheses instead of with a minus.
  fs.CurrencyFormat = 1;
  fs.NegCurrFormat = 0;
  EXPECT_EQ(FloatToStrF(5, ffCurrency, 15, 2, fs), "5,00$");
  EXPECT_EQ(FloatToStrF(-5, ffCurrency, 15, 2, fs), "($5,00)");
}

TEST(SysUtilsFloats, FormatFloatPatterns) {
  struct Case {
    const char* pattern;
    double v;
    const char* expected;
  };
  // Up to three sections, split by ";", serve positive, negative and zero values. An empty
  // negative section falls back to the first with a minus, and 0.001 uses the zero section because
  // it rounds to 0,00. Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. Spare digits
  // are kept: 12345 in "00" prints whole. Literals may stand between digits, so 1234 in "00-00"
  // gives "12-34".
  const Case cases[] = {
      {"0.00", 3.14159, "3,14"},
      {"0.00", 1.005, "1,01"},
      {"#,##0.00", 1234567.891, "1.234.567,89"},
      {"#,##0", 999.5, "1.000"},
      {"0.##", 2.5, "2,5"},
      {"0.##", 2, "2"},
      {"#.##", 0.5, ",5"},
      {"000", 7, "007"},
      {"#", 0, ""},
      {"0", 2.5, "3"},
      {"0", -2.5, "-3"},
      {"0.0", -0.04, "0,0"},
      {"0.00;(0.00)", -1.5, "(1,50)"},
      {"0.00;(0.00);'zero'", 0, "zero"},
      {"0.00;(0.00);'zero'", 0.001, "zero"},
      {"0.00;;'zero'", -2, "-2,00"},
      {"\"R$ \"#,##0.00", 10, "R$ 10,00"},
      {"'a;b' 0", 1, "a;b 1"},
      {"00-00", 1234, "12-34"},
      {"00", 12345, "12345"},
      {"#,##0.00", 12345678, "12.345.678,00"},
      {"0.00E+00", 1234, "1,23E+03"},
      {"0.00E-00", 1234, "1,23E03"},
      {"0.0E+0", 0.00015, "1,5E-4"},
      {"", 2.5, "2,5"},
      {"0000000000", 1234.0, "0000001234"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatFloat(c.pattern, c.v), c.expected) << c.pattern << " " << c.v;
  TFormatSettings us;
  us.DecimalSeparator = '.';
  us.ThousandSeparator = ',';
  // In a pattern "." and "," keep their roles whatever the settings are; just the characters
  // printed change.
  EXPECT_EQ(FormatFloat("#,##0.00", 1234.5, us), "1,234.50");
}

TEST(SysUtilsFloats, StrToFloatUsesTheSettingsSeparator) {
  struct Case {
    const char* s;
    bool ok;
    double value;
  };
  // Blanks are accepted at both ends here, unlike for integers. A thousand separator is refused,
  // so "1.000,5" fails, and "1e999" fails because it is beyond the range of a double.
  const Case cases[] = {
      {"1,5", true, 1.5},     {" -2,25 ", true, -2.25}, {"3", true, 3},        {",5", true, 0.5},
      {"5,", true, 5},        {"1,5E3", true, 1500},   {"1e-2", true, 0.01},  {"+7", true, 7},
      {"1.5", false, 0},      {"1.000,5", false, 0},   {"", false, 0},        {",", false, 0},
      {"1,5x", false, 0},     {"1e", false, 0},        {"INF", false, 0},     {"1e999", false, 0},
  };
  for (const Case& c : cases) {
    double v = -1;
    EXPECT_EQ(TryStrToFloat(c.s, v), c.ok) << c.s;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.value) << c.s;
    }
  }
  TFormatSettings us;
  us.DecimalSeparator = '.';
  EXPECT_DOUBLE_EQ(StrToFloat("1.5", us), 1.5);
  EXPECT_DOUBLE_EQ(StrToFloatDef("x", 9.5), 9.5);
  {
    // The guard restores the shared settings at the end of the block. The same text throws right
    // after it, which shows that the comma is back; without the guard the change would leak into
    // later tests.
    TFormatSettingsGuard guard;
    FormatSettings().DecimalSeparator = '.';
    EXPECT_DOUBLE_EQ(StrToFloat("2.5"), 2.5);
  }
  EXPECT_THROW(StrToFloat("2.5"), EConvertError);
  try {
    StrToFloat("abc");
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'abc' n\xC3\xA3o \xC3\xA9 um valor de ponto flutuante v\xC3\xA1lido");
  }
  // text and back keeps 15 digits
  for (double v : {0.1, 123.456, -98765.4321, 1e-10, 3.14159265358979}) EXPECT_DOUBLE_EQ(StrToFloat(FloatToStr(v)), v);
}

TEST(SysUtilsFormat, Specifiers) {
  struct Case {
    const char* fmt;
    std::vector<TVarRec> args;
    const char* expected;
  };
  // 2^40 does not fit in 32 bits, so "%d" has to print all of a 64-bit argument.
  const int64_t big = 1LL << 40;
  // An index such as "1:" also moves the counter: after "%0:s" a plain "%s" takes argument 1,
  // hence "b a b". "*" takes the width or precision from the arguments, ahead of the value.
  // Hexadecimal follows the argument's size, so -1 has 8 digits as an int and 16 as an int64_t.
  // Precision means least digits for integers and most characters for "%s", and widths count
  // characters, not bytes.
  const Case cases[] = {
      {"%s=%d", {"nome", 3}, "nome=3"},
      {"%5d|%-5d|", {42, 42}, "   42|42   |"},
      {"%.3d|%.3d", {7, -7}, "007|-007"},
      {"%d", {big}, "1099511627776"},
      {"%u", {-1}, "4294967295"},
      {"%x|%.4x|%X", {255, 255, -1}, "FF|00FF|FFFFFFFF"},
      {"%x", {int64_t{-1}}, "FFFFFFFFFFFFFFFF"},
      {"%1:s %0:s %s", {"a", "b"}, "b a b"},
      {"%*d|%-*d|", {5, 42, 4, 1}, "   42|1   |"},
      {"%.*f", {1, 2.25}, "2,3"},
      {"%.2f", {3.14159}, "3,14"},
      {"%f", {2.0}, "2,00"},
      {"%8.1f|", {-1.25}, "    -1,3|"},
      {"%n", {1234567.891}, "1.234.567,89"},
      {"%.0n", {1234567.5}, "1.234.568"},
      {"%m", {1234.5}, "R$ 1.234,50"},
      {"%m", {-1234.5}, "-R$ 1.234,50"},
      {"%e", {1234.5}, "1,23450000000000E+003"},
      {"%.3e", {-0.00123}, "-1,23E-003"},
      {"%g", {0.5}, "0,5"},
      {"%.3s|%5s|%-5s|", {"abcdef", "\xC3\xA7\xC3\xA3o", "ab"}, "abc|  \xC3\xA7\xC3\xA3o|ab   |"},
      {"%s%s", {'x', "\xC3\xA9"}, "x\xC3\xA9"},
      {"100%% %s", {"ok"}, "100% ok"},
      {"no args", {}, "no args"},
      {"%S|%D", {"up", 1}, "up|1"},
  };
  for (const Case& c : cases) EXPECT_EQ(Format(c.fmt, c.args), c.expected) << c.fmt;
  EXPECT_EQ(Format("%s-%d", {std::string("x"), 2}), "x-2");
  std::string out = "old";
  FmtStr(out, "%d%%", {50});
  EXPECT_EQ(out, "50%");
  int local = 0;
  // A pointer is printed in full width, two hexadecimal digits for each byte, so null is a row of
  // zeros.
  EXPECT_EQ(Format("%p", {static_cast<const void*>(&local)}).size(), sizeof(void*) * 2);
  EXPECT_EQ(Format("%p", {nullptr}), std::string(sizeof(void*) * 2, '0'));
}

TEST(SysUtilsFormat, BrazilianAndOtherSettings) {
  TFormatSettings fs;
  fs.DecimalSeparator = '.';
  fs.ThousandSeparator = ',';
  fs.CurrencyString = "US$";
  fs.CurrencyFormat = 0;
  // This affects "%m" alone: "%n" keeps its two decimals in the result below.
  fs.CurrencyDecimals = 3;
  EXPECT_EQ(Format("%n|%m|%.2f", std::vector<TVarRec>{1234.5, 1234.5, 0.125}, fs), "1,234.50|US$1,234.500|0.13");
  // The same values without fs use the defaults, so passing settings does not alter the shared
  // ones.
  EXPECT_EQ(Format("%n|%m", {1234.5, 1234.5}), "1.234,50|R$ 1.234,50");
}

TEST(SysUtilsFormat, BadFormatsAndArguments) {
  struct Case {
    const char* fmt;
    std::vector<TVarRec> args;
  };
  // Argument types are not converted: "%f" refuses the integer 1 and "%d" refuses 1.5. Also
  // refused are a missing argument, an index past the last one, an unknown letter and a format
  // that ends too early. A width taken through "*" obeys the same limit as a written one.
  const Case cases[] = {
      {"%d", {"x"}}, {"%s", {1}},       {"%z", {1}},    {"%d", {}},        {"%", {}},
      {"%f", {1}},   {"%s", {true}},    {"%d", {1.5}},  {"%5", {1}},       {"%2:s", {"a"}},
      {"%*d", {"a", 1}}, {"%x", {2.0}}, {"%p", {1}},
      // Widths and precisions past a million characters would only exhaust memory.
      {"%9999999999d", {1}}, {"%.1048577d", {1}}, {"%.2000000f", {1.5}}, {"%*s", {2000000, "a"}},
  };
  for (const Case& c : cases) {
    try {
      Format(c.fmt, c.args);
      // ADD_FAILURE lets the loop go on to the other cases, whereas FAIL would leave the test
      // here.
      ADD_FAILURE() << "no exception for " << c.fmt;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), std::string("Formato '") + c.fmt + "' inv\xC3\xA1lido ou incompat\xC3\xADvel com o argumento");
    }
  }
  // The limit itself, 1048576, is still accepted; the "|" makes it 1048577 characters.
  EXPECT_EQ(Format("%-1048576s|", {"a"}).size(), 1048577u);
}

}  // namespace
}  // namespace rtl
