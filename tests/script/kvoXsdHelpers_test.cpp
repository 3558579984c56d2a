// The script helper functions: dates, money, padding, masks, escaping, XML
// selection (also inside escaped XML).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "SmallStack.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/xml/XmlDom.h"
#include "script/kvoXsdHelpers.h"
#include "xsd/kvoNFSeXmlUtils.h"

namespace kvo {
namespace {

// Date and time fields as plain integers, so that a TDateTime can be compared exactly rather than
// as a floating-point number.
struct TParts {
  int y, m, d, h, n, s, ms;
};

TParts Decode(TDateTime aValue) {
  TParts p{};
  rtl::DecodeDateTime(aValue, p.y, p.m, p.d, p.h, p.n, p.s, p.ms);
  return p;
}

// Fixed widths with leading zeros give each value a single spelling, so a failed comparison shows
// directly which field differs.
std::string Show(const TParts& p) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.y, p.m, p.d, p.h, p.n, p.s, p.ms);
  return buf;
}

// --- dates ---------------------------------------------------------------------

TEST(XsdDateTimeToDateTime, ReadsDatesAndTimesWithoutZoneAdjustment) {
  // The zone is read past but never applied: with -03:00 the first row stays at 23:59:59.999 on 29
  // February. The fraction is a decimal part, not a count of milliseconds, so ".05" gives 050 and
  // ".5" gives 500, and digits after the third are dropped. A leading minus has no effect on the
  // result.
  const std::pair<std::string, std::string> cases[] = {
      {"2024-02-29T23:59:59.999-03:00", "2024-02-29 23:59:59.999"},
      {"2024-05-01", "2024-05-01 00:00:00.000"},
      {"2024-05-01T10:20:30.05", "2024-05-01 10:20:30.050"},
      {"2024-05-01T10:20:30.5Z", "2024-05-01 10:20:30.500"},
      {"2024-05-01T10:20:30.1234567+02:00", "2024-05-01 10:20:30.123"},
      {"2024-05-01T10:20:30", "2024-05-01 10:20:30.000"},
      {"2024-05-01T10:20", "2024-05-01 10:20:00.000"},
      {"-2024-05-01T08:00:00", "2024-05-01 08:00:00.000"},
      {"2024/5/1 7:8:9", "2024-05-01 07:08:09.000"},  // any non-digit separates
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(Show(Decode(XsdDateTimeToDateTime(text))), expected) << text;
}

TEST(XsdDateTimeToDateTime, RejectsWhatDoesNotRead) {
  // Covers the empty text, days and months out of range, hour 24, minute 61 and a year too long
  // for an integer. All of them must raise the same message, so that callers never see a
  // lower-level error from the number or date routines.
  for (const std::string text : {"", "2024-02-30", "2024-13-01", "2024-05-01T24:00:00", "abc",
                                 "99999999999-01-01", "2024-05-01T10:61"}) {
    try {
      XsdDateTimeToDateTime(text);
      ADD_FAILURE() << text << " was accepted";
    } catch (const rtl::EConvertError& e) {
      EXPECT_EQ(e.Message(),
                "aXsdDateTime não está no formato \"[-]YYYY-MM-DDThh:mm:ss.zzzzzzz[Z|(+|-)hh:mm]\".")
          << text;
    }
  }
}

TEST(DateTimeToXsdDateTime, WritesTheXsdPattern) {
  // Seven milliseconds must come out as ".007"; without the zero padding the value would read back
  // as 700.
  const TDateTime v = rtl::EncodeDateTime(2024, 2, 29, 23, 59, 59, 7);
  EXPECT_EQ(DateTimeToXsdDateTime(v), "2024-02-29T23:59:59.007");
  EXPECT_EQ(DateTimeToXsdDateTime(rtl::EncodeDate(1, 1, 1)), "0001-01-01T00:00:00.000");
  EXPECT_EQ(Show(Decode(XsdDateTimeToDateTime(DateTimeToXsdDateTime(v)))), "2024-02-29 23:59:59.007");
  // The guard puts the format settings back at the end of the test, so the changed separator does
  // not reach later tests on this thread.
  rtl::TFormatSettingsGuard guard;
  rtl::FormatSettings().TimeSeparator = '.';  // the colons follow the time separator
  EXPECT_EQ(DateTimeToXsdDateTime(v), "2024-02-29T23.59.59.007");
}

TEST(AnyDateTimeToDateTime, BrazilianFirstThenXsd) {
  // With slashes the day comes first, so 05/03/2024 is 5 March and not 3 May. The last row does
  // not fit that form and is read as an XSD date.
  const std::pair<std::string, std::string> cases[] = {
      {"05/03/2024", "2024-03-05 00:00:00.000"},
      {"05/03/2024 08:30", "2024-03-05 08:30:00.000"},
      {"05/03/2024 08:30:15", "2024-03-05 08:30:15.000"},
      {"2024-03-05T08:00:00", "2024-03-05 08:00:00.000"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(Show(Decode(AnyDateTimeToDateTime(text))), expected) << text;
  // A text that fails both readings gets this function's own message, not that of the XSD reader
  // tried last.
  for (const std::string text : {"amanhã", "31/02/2024", ""}) {
    try {
      AnyDateTimeToDateTime(text);
      ADD_FAILURE() << text;
    } catch (const rtl::EConvertError& e) {
      EXPECT_EQ(e.Message(), "Data especificada não pertence a nenhum formato conhecido") << text;
    }
  }
  // In these patterns "nn" stands for minutes, since "mm" is taken by the month.
  EXPECT_EQ(FormatAnyDateTime("2024-03-05T08:07:00", "dd/mm/yyyy hh:nn"), "05/03/2024 08:07");
  EXPECT_EQ(FormatAnyDateTime("05/03/2024", XSDDATEFORMAT), "2024-03-05");
}

TEST(IsValidDate, GregorianYearsOneTo9999) {
  EXPECT_TRUE(IsValidDate(2024, 2, 29));
  EXPECT_FALSE(IsValidDate(2023, 2, 29));
  // 1900 is divisible by 100 but not by 400, so it has no 29 February, whereas 2024 does.
  EXPECT_FALSE(IsValidDate(1900, 2, 29));
  EXPECT_TRUE(IsValidDate(9999, 12, 31));
  EXPECT_FALSE(IsValidDate(0, 1, 1));
  EXPECT_FALSE(IsValidDate(10000, 1, 1));
  EXPECT_FALSE(IsValidDate(2024, 4, 31));
}

TEST(XsdDateTimeToDateTime, AnyTextReadsOrRaisesAConversionError) {
  // Texts put together from pieces of dates: each one either reads or fails
  // with a conversion error, never with anything else.
  const char* const pieces[] = {"2024", "-", "02", "29", "T", "23", ":", "59", ".", "9999999", "Z", "+03:00",
                                "", "99999999999", "0", "x", " ", "/", "00", "13", "60"};
  // A fixed seed makes every run try the same 5000 texts, so a failure can be repeated.
  unsigned seed = 7;
  // A linear congruential step: the comma expression first updates the seed and then yields 15 of
  // its upper bits, a number from 0 to 32767. The arithmetic is unsigned, so overflow simply
  // wraps.
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
  for (int n = 0; n < 5000; ++n) {
    std::string text;
    // Joins 0 to 11 pieces, which means the empty text occurs too.
    for (unsigned k = next() % 12; k > 0; --k) text += pieces[next() % std::size(pieces)];
    try {
      const TDateTime v = XsdDateTimeToDateTime(text);
      // An accepted text must fall within the years 1 to 9999. The upper bound is the start of the
      // day after 9999-12-31 and is excluded, so the whole last day counts.
      EXPECT_TRUE(v >= rtl::EncodeDate(1, 1, 1) && v < rtl::EncodeDate(9999, 12, 31) + 1) << text;
    } catch (const rtl::EConvertError&) {
    }
  }
}

// --- money -----------------------------------------------------------------------

TEST(AnyCurrencyToCurrency, OneSeparatorEitherWay) {
  // Raw() counts ten-thousandths, so 1234,56 is 12345600. In the last two rows the exact values
  // are 312.5 and 937.5, which go to the even neighbours 312 and 938. Blank text counts as zero
  // and is not an error.
  const std::pair<std::string, std::int64_t> cases[] = {
      {"1234,56", 12345600}, {"1234.56", 12345600}, {"", 0},        {"   ", 0},
      {"-0,5", -5000},       {"7", 70000},
      // 1/32 and 3/32 are exact binary halves of the fourth decimal: ties go to even.
      {"0,03125", 312},      {"0.09375", 938},
  };
  for (const auto& [text, raw] : cases) EXPECT_EQ(AnyCurrencyToCurrency(text).Raw(), raw) << text;
  // A repeated separator is refused even when it is the same one, as in 1.234.567, so thousands
  // separators are never accepted.
  for (const std::string text : {"1.234,56", "1,234.56", "1.234.567"}) {
    try {
      AnyCurrencyToCurrency(text);
      ADD_FAILURE() << text;
    } catch (const rtl::Exception& e) {
      EXPECT_EQ(e.Message(), "Favor usar apenas um delimitador para o valor monetário");
    }
  }
  EXPECT_THROW(AnyCurrencyToCurrency("R$ 10"), rtl::EConvertError);
  EXPECT_THROW(AnyCurrencyToCurrency("1e300"), rtl::EConvertError);  // beyond the money range
}

TEST(XsdCurrencyToCurrency, ChangesOnlyThisThreadsDecimalSeparator) {
  rtl::TFormatSettingsGuard guard;
  rtl::FormatSettings().DecimalSeparator = '.';
  char otherBefore = 0, otherAfter = 0;
  double otherValue = 0;
  // The settings belong to a thread, so the call is made on a second one to show that its side
  // effect stays there. The variables are captured by reference and are read only after join, when
  // the thread has finished writing them.
  std::thread other([&] {
    rtl::FormatSettings().DecimalSeparator = '.';
    otherBefore = rtl::FormatSettings().DecimalSeparator;
    otherValue = XsdCurrencyToCurrency("2.25");
    otherAfter = rtl::FormatSettings().DecimalSeparator;
  });
  other.join();
  EXPECT_EQ(otherBefore, '.');
  // The call leaves the comma set as decimal separator on the thread that made it, and does not
  // restore the point that was there before.
  EXPECT_EQ(otherAfter, ',');
  EXPECT_DOUBLE_EQ(otherValue, 2.25);
  EXPECT_EQ(rtl::FormatSettings().DecimalSeparator, '.');  // this thread untouched so far

  // Once this line has run, the separator on the main thread is a comma as well, which the next
  // check confirms. Point and comma are both accepted as the decimal mark whatever the setting
  // was.
  EXPECT_DOUBLE_EQ(XsdCurrencyToCurrency("1234.5"), 1234.5);
  EXPECT_EQ(rtl::FormatSettings().DecimalSeparator, ',');
  EXPECT_DOUBLE_EQ(XsdCurrencyToCurrency("-0,25"), -0.25);
  EXPECT_THROW(XsdCurrencyToCurrency("1.234,56"), rtl::EConvertError);
  // Unlike AnyCurrencyToCurrency, which reads blank text as zero, this function raises an error on
  // it.
  EXPECT_THROW(XsdCurrencyToCurrency(""), rtl::EConvertError);
}

TEST(CurrencyToXsdCurrency, PointWhateverTheDecimalSeparator) {
  // Halves round away from zero as the decimal text suggests: 2.675 and 9.995 are stored slightly
  // below those values, yet give 2.68 and 10.00. A value that rounds to zero loses its sign, so
  // -0.001 is "0.00" and not "-0.00".
  const std::pair<double, std::string> cases[] = {
      {1234.5, "1234.50"}, {-0.1, "-0.10"}, {0, "0.00"}, {1234567.891, "1234567.89"}, {2.675, "2.68"},
      // More than 15 significant digits: every integer digit and the cents
      // the double holds (999999999999999.99 is the double 1E15).
      {999999999999999.0, "999999999999999.00"}, {999999999999999.99, "1000000000000000.00"},
      {12345678901234.56, "12345678901234.56"}, {-12345678901234.56, "-12345678901234.56"},
      {100000000000000000.0, "100000000000000000.00"}, {0.1 + 0.2, "0.30"}, {-0.001, "0.00"}, {0.125, "0.13"},
      {9.995, "10.00"},
  };
  for (char sep : {',', '.'}) {
    rtl::TFormatSettingsGuard guard;
    rtl::FormatSettings().DecimalSeparator = sep;
    // The thousands separator is swapped along with the decimal one, so the two never coincide and
    // a grouping mark that slipped into the result would be noticed.
    rtl::FormatSettings().ThousandSeparator = sep == ',' ? '.' : ',';
    for (const auto& [value, text] : cases) EXPECT_EQ(CurrencyToXsdCurrency(value), text) << value << " " << sep;
    EXPECT_EQ(CurrencyToXsdCurrencyExtended(1234.5678, 18, 3), "1234.568");
    // With no decimals the point goes too, and 1234.5678 rounds up to 1235.
    EXPECT_EQ(CurrencyToXsdCurrencyExtended(1234.5678, 18, 0), "1235");
    // 123456 has six integer digits and only three are allowed, so the result changes to
    // scientific notation. Even then no comma may appear, whichever separator is set.
    const std::string sci = CurrencyToXsdCurrencyExtended(123456.0, 3, 2);
    EXPECT_NE(sci.find('E'), std::string::npos) << sci;  // more integer digits than asked for
    EXPECT_EQ(sci.find(','), std::string::npos) << sci;
  }
}

// --- numbers and text ------------------------------------------------------------

TEST(Helpers, Constants) {
  EXPECT_EQ(MaxInt, std::numeric_limits<std::int32_t>::max());
  EXPECT_STREQ(XSDDATETIMEFORMAT, "YYYY-MM-DD\"T\"hh:mm:ss.zzz");
  EXPECT_STREQ(XSDDATEFORMAT, "YYYY-MM-DD");
}

TEST(Helpers, IntInArrayAndMinMax) {
  const std::int32_t values[] = {3, -7, 42};
  EXPECT_TRUE(IntInArray(42, values));
  EXPECT_TRUE(IntInArray(-7, values));
  EXPECT_FALSE(IntInArray(4, values));
  // An empty span is valid input and contains nothing, not even zero.
  EXPECT_FALSE(IntInArray(0, std::span<const std::int32_t>()));
  EXPECT_EQ(MaxDouble(1.5, -2), 1.5);
  EXPECT_EQ(MaxDouble(-2, 1.5), 1.5);
  EXPECT_EQ(MinDouble(1.5, -2), -2);
  EXPECT_EQ(MinDouble(-2, 1.5), -2);
  EXPECT_EQ(MaxDouble(NAN, 1), 1);  // a comparison with NaN is false: B is answered
  EXPECT_TRUE(std::isnan(MinDouble(1, NAN)));
}

TEST(PadC, PadsToCharactersNeverCuts) {
  struct Case {
    std::string s;
    int l;
    char32_t c;
    bool front;
    std::string expected;
  };
  // The length counts characters, not bytes. "ação" has four characters but six bytes in UTF-8, so
  // a byte count would add no blanks for a length of 6 where two are due. A length below the
  // text's own, including a negative one, returns the text unchanged.
  const Case cases[] = {
      {"abc", 5, U'0', true, "00abc"},   {"abcdef", 5, U'0', true, "abcdef"}, {"ab", 4, U'*', false, "ab**"},
      {"ação", 6, U' ', true, "  ação"}, {"", 2, U'é', false, "éé"},         {"abc", 3, U'x', true, "abc"},
      {"abc", -1, U'x', true, "abc"},
  };
  for (const Case& c : cases) EXPECT_EQ(PadC(c.s, c.l, c.c, c.front), c.expected) << c.s << " " << c.l;
}

TEST(FormatMaskText, DigitMasksWithLiterals) {
  struct Case {
    std::string mask, value, expected;
  };
  // After the mask come two optional fields: whether the value already carries the literals (1) or
  // not (0), and the character shown for a missing digit. ">" and "<" force upper and lower case
  // for what follows and "<>" ends that, so AbCdE becomes abCDE. In the last row the escaped
  // semicolon is a literal and does not start a field.
  const Case table[] = {
      {"00.000.000/0000-00;0;_", "11222333000181", "11.222.333/0001-81"},
      {"000.000.000-00;0;_", "12345678901", "123.456.789-01"},
      {"000.000.000-00;0;_", "1234567890", "123.456.789-0_"},  // a missing digit shows the blank
      {"00000-000;1;_", "01310-100", "01310-100"},            // literals already in the value
      {"00000-000;1;_", "01310100", "01310-100"},
      {"00000-000", "01310100", "01310-100"},
      {"(00) 0000-0000;0; ", "1133334444", "(11) 3333-4444"},
      {"00/00/0000;0;_", "05032024", "05/03/2024"},
      {"00:00;0;_", "0830", "08:30"},
      {">LLL-0000;0;_", "abc1234", "ABC-1234"},
      {"<LL>LL<>L;0;_", "AbCdE", "abCDE"},
      {"!999999;0;0", "42", "000042"},    // filled from the right
      {"\\(00\\);0;_", "12", "(12)"},     // escaped mask characters are literals
      {"\\0-00;0;_", "12", "0-12"},
      {"00-00;0;_", "123456", "12-3456"},  // extra characters are kept after the mask
      {"", "abc", "abc"},
      {"0\\;0;0;_", "12", "1;2"},
  };
  for (const Case& c : table) EXPECT_EQ(FormatMaskText(c.mask, c.value), c.expected) << c.mask << " " << c.value;
}

TEST(Helpers, TextListsAndFormat) {
  const std::string values[] = {"Ação", "nota", "NOTA"};
  // Ç and Ã have to match their lower-case forms, so comparing without case must go beyond ASCII.
  EXPECT_EQ(AnsiIndexText("AÇÃO", values), 0);
  // Entries 1 and 2 are equal when case is ignored, and the first one is answered.
  EXPECT_EQ(AnsiIndexText("Nota", values), 1);
  EXPECT_EQ(AnsiIndexText("x", values), -1);
  EXPECT_TRUE(AnsiMatchText("NoTa", values));
  EXPECT_FALSE(AnsiMatchText("", values));
  std::string out = "antes";
  FmtStr(out, "%s=%d", {rtl::TVarRec("n"), rtl::TVarRec(5)});
  EXPECT_EQ(out, "n=5");
  try {
    RaiseException("Falha do script");
    ADD_FAILURE();
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), "Falha do script");
    EXPECT_STREQ(e.ClassName(), "Exception");
  }
}

// --- escaping --------------------------------------------------------------------

TEST(Escaping, EscapeAndUnescape) {
  EXPECT_EQ(EscapeXml("a<b c=\"1\" d='2'>&</b>"), "a&lt;b c=&quot;1&quot; d=&apos;2&apos;&gt;&amp;&lt;/b&gt;");
  // Escaping does not look for text that is already escaped: the ampersand is escaped again, so a
  // second pass adds a level instead of leaving the text alone.
  EXPECT_EQ(EscapeXml("&lt;"), "&amp;lt;");
  // Exactly one level is removed. The "&lt;" that results is not read again, otherwise a payload
  // escaped twice would collapse into markup.
  EXPECT_EQ(UnescapeXml("&amp;lt;"), "&lt;");
  EXPECT_EQ(UnescapeXml(EscapeXml("<a x=\"'&amp;'\">é</a>")), "<a x=\"'&amp;'\">é</a>");

  // Blanks around the text do not matter, but an opening "&lt;" alone is not enough, and the
  // entity names are matched in lower case only.
  const std::pair<std::string, bool> escaped[] = {
      {"&lt;a/&gt;", true}, {" \r\n&lt;a&gt;x&lt;/a&gt;\t", true}, {"&lt;a", false},
      {"<a/>", false},      {"&LT;a/&GT;", false},                 {"", false},
  };
  for (const auto& [text, expected] : escaped) EXPECT_EQ(IsXmlEscaped(text), expected) << text;
}

TEST(Escaping, ExtractEscapedContent) {
  // A CDATA section without its end runs to the end of the text. Outside CDATA one level of
  // escaping is removed, so "&amp;amp;" becomes "&amp;" and the extracted XML stays well formed.
  const std::pair<std::string, std::string> cases[] = {
      {"<x><![CDATA[<a>1&amp;</a>]]></x>", "<a>1&amp;</a>"},  // CDATA is not unescaped
      {"<![CDATA[abc", "abc"},
      {"<x>&lt;a&gt;1&amp;amp;2&lt;/a&gt;</x>", "<a>1&amp;2</a>"},
      {"&lt;a/&gt;", "<a/>"},
      {"plain text", "plain text"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(ExtractEscapedContent(text), expected) << text;
}

TEST(Escaping, ExtractXMLIndent) {
  // Blanks, tabs and CRLF pairs right after a ">" are removed, even in front of text, so "  x"
  // becomes "x". A lone LF stays, which is why the line break before </a> survives while the space
  // before it goes.
  EXPECT_EQ(ExtractXMLIndent("<a>\r\n\t<b>  x</b> \n</a>"), "<a><b>x</b>\n</a>");
  EXPECT_EQ(ExtractXMLIndent("<a>\r<b>x y</b></a>"), "<a>\r<b>x y</b></a>");  // lone CR stays
  EXPECT_EQ(ExtractXMLIndent("<a> \t \r\n <b/></a>"), "<a><b/></a>");
}

// --- XML selection -----------------------------------------------------------------

const char* const kLista = "<r><n id=\"1\">a</n><n id=\"2\">b<i>c</i></n></r>";

TEST(XmlSelect, SelectsSerialisesAndCounts) {
  EXPECT_EQ(XmlSelect(kLista, "//n[@id='2']"), "<n id=\"2\">b<i>c</i></n>");
  // Only the first match is serialised, although the expression finds two.
  EXPECT_EQ(XmlSelect(kLista, "//n"), "<n id=\"1\">a</n>");
  EXPECT_EQ(XmlSelect(kLista, "//m"), "");
  EXPECT_EQ(XmlSelectCountNode(kLista, "//n"), 2);
  EXPECT_EQ(XmlSelectCountNode(kLista, "//n/@id"), 2);
  EXPECT_EQ(XmlSelectCountNode(kLista, "//m"), 0);
  EXPECT_EQ(XmlSelectItemIndexNode(kLista, "//n", 0), "<n id=\"1\">a</n>");
  EXPECT_EQ(XmlSelectItemIndexNode(kLista, "//n", 1), "<n id=\"2\">b<i>c</i></n>");
  for (int outside : {2, -1, 1000}) EXPECT_EQ(XmlSelectItemIndexNode(kLista, "//n", outside), "") << outside;

  // Starts with an old value so that the failing call further down can show that it clears the
  // variable instead of leaving it as it was.
  std::string valor = "antigo";
  EXPECT_TRUE(XmlSelectNodeValue(kLista, "//n[2]", valor));
  // The value of an element is all the text below it joined together: "b" and the "c" inside <i>.
  EXPECT_EQ(valor, "bc");
  EXPECT_TRUE(XmlSelectNodeValue(kLista, "//n[2]/@id", valor));
  EXPECT_EQ(valor, "2");
  EXPECT_FALSE(XmlSelectNodeValue(kLista, "//m", valor));
  EXPECT_EQ(valor, "");
  EXPECT_TRUE(IsWellFormedXml(kLista));
}

TEST(XmlSelect, RepeatedCallsOnOneTextAnswerAsFreshOnes) {
  // Calls alternate between texts and expressions as a script's loop does;
  // every answer must be what a first call on that text gives.
  const std::string a = "<r><n>1</n><n>2</n><n>3</n></r>";
  const std::string b = "<r><n>x</n></r>";
  // Lacks its closing tag. It is queried between calls on the good texts, so an answer kept from
  // one of them would show up as a wrong count.
  const std::string broken = "<r><n>1</n>";
  EXPECT_EQ(XmlSelectCountNode(a, "//n"), 3);
  EXPECT_EQ(XmlSelectItemIndexNode(a, "//n", 2), "<n>3</n>");
  EXPECT_EQ(XmlSelectItemIndexNode(a, "/r/n", 0), "<n>1</n>");
  EXPECT_EQ(XmlSelectItemIndexNode(b, "//n", 0), "<n>x</n>");
  EXPECT_EQ(XmlSelectItemIndexNode(b, "//n", 2), "");
  EXPECT_EQ(XmlSelectCountNode(broken, "//n"), 0);
  EXPECT_EQ(XmlSelectItemIndexNode(a, "//n", 1), "<n>2</n>");
  // The comparison is numeric and keeps 2 and 3. The same text is asked with a new expression, so
  // the nodes found for "//n" must not be reused.
  EXPECT_EQ(XmlSelectCountNode(a, "//n[. > 1]"), 2);
  EXPECT_EQ(XmlSelectItemIndexNode(a, "//n[. > 1]", 0), "<n>2</n>");
  EXPECT_THROW(XmlSelectCountNode(a, "//n["), xml::EXmlError);
  EXPECT_EQ(XmlSelectItemIndexNode(a, "//n", 0), "<n>1</n>");  // a failed expression is not remembered
  std::string v;
  EXPECT_TRUE(XmlSelectNodeValue(b, "//n", v));
  EXPECT_EQ(v, "x");
  EXPECT_EQ(XmlSelect(a, "//n[3]"), "<n>3</n>");
  EXPECT_EQ(XmlSelect(broken, "//n"), "");
}

TEST(XmlSelect, MalformedXmlAnswersEmpty) {
  // In turn: nothing at all, crossed tags, text without an element, two roots, a document type
  // declaration and a prefix that is not bound. The selection functions treat them all as no match
  // and do not raise.
  for (const std::string bad : {"", "<r><n></r>", "texto", "<a/><b/>", "<!DOCTYPE n []><n/>",
                                 "<p:n/>"}) {
    std::string valor = "x";
    EXPECT_FALSE(IsWellFormedXml(bad)) << bad;
    EXPECT_EQ(XmlSelect(bad, "//n"), "") << bad;
    EXPECT_FALSE(XmlSelectNodeValue(bad, "//n", valor)) << bad;
    EXPECT_EQ(valor, "");
    EXPECT_EQ(XmlSelectCountNode(bad, "//n"), 0) << bad;
    EXPECT_EQ(XmlSelectItemIndexNode(bad, "//n", 0), "") << bad;
    EXPECT_EQ(XmlDeepNodeSearch(bad, "n", "*"), "") << bad;
  }
  EXPECT_THROW(XmlSelect(kLista, "//n["), xml::EXmlError);  // the expression itself is wrong
}

const char* const kEnvelope =
    "<s:Envelope xmlns:s=\"urn:soap\"><s:Body><RespostaResponse><outputXML>"
    "&lt;Resposta&gt;&lt;Cabecalho&gt;&lt;Sucesso&gt;true&lt;/Sucesso&gt;&lt;/Cabecalho&gt;"
    "&lt;Nota numero=&quot;7&quot;/&gt;&lt;/Resposta&gt;"
    "</outputXML></RespostaResponse></s:Body></s:Envelope>";

TEST(XmlDeepNodeSearch, FindsElementsInsideEscapedPayloads) {
  // The element sought exists only as escaped text inside outputXML, so the search has to unescape
  // and parse that text. The third argument is an expression tested on each candidate, and an
  // empty one accepts the first element of that name.
  EXPECT_EQ(XmlDeepNodeSearch(kEnvelope, "Cabecalho", "//Sucesso"),
            "<Cabecalho><Sucesso>true</Sucesso></Cabecalho>");
  // The expression only decides whether the element is accepted. What comes back is the whole
  // element and not the attribute it selected.
  EXPECT_EQ(XmlDeepNodeSearch(kEnvelope, "Nota", "//@numero"), "<Nota numero=\"7\"/>");
  EXPECT_EQ(XmlDeepNodeSearch(kEnvelope, "Cabecalho", "//Falha"), "");  // validation fails
  EXPECT_EQ(XmlDeepNodeSearch(kEnvelope, "Ausente", "*"), "");
  EXPECT_EQ(XmlDeepNodeSearch(kEnvelope, "Cabecalho", ""), "<Cabecalho><Sucesso>true</Sucesso></Cabecalho>");
  // A prefixed element matches by its local name.
  EXPECT_EQ(XmlDeepNodeSearch(kEnvelope, "Body", "//RespostaResponse").rfind("<s:Body", 0), 0u);
  // The whole text may itself be escaped.
  EXPECT_EQ(XmlDeepNodeSearch(EscapeXml("<a><b>1</b></a>"), "b", "/b"), "<b>1</b>");
}

TEST(XmlDeepNodeSearch, FirstValidatingElementInDocumentOrder) {
  // The outer Item fails its validation, so its children are searched; the
  // first inner Item that passes wins over a later sibling.
  const char* x =
      "<r><Item ok=\"0\"><Item ok=\"1\" n=\"inner\"/></Item><Item ok=\"1\" n=\"later\"/></r>";
  EXPECT_EQ(XmlDeepNodeSearch(x, "Item", "/Item[@ok='1']"), "<Item ok=\"1\" n=\"inner\"/>");
  // The outer Item has no n and the inner one has another value, so both are passed over and the
  // search goes on to the sibling.
  EXPECT_EQ(XmlDeepNodeSearch(x, "Item", "/Item[@n='later']"), "<Item ok=\"1\" n=\"later\"/>");
  EXPECT_EQ(XmlDeepNodeSearch(x, "item", "*"), "");  // names compare exactly
}

// The deep search reads the cached document of its text, and the answer it
// gives (named with AdoptXmlSearchResult, as the script binding does) is
// served from that document's tree when it is the root element alone at the
// top: every selection on it must answer what a fresh parse of the answer
// gives, and the searched text must still answer as itself.
TEST(XmlDeepNodeSearch, AnswerServedFromTheSearchedDocumentReadsAsItsText) {
  // The first text has its root alone at the top, so its tree can be reused, and it carries what
  // could get lost on the way: a declaration, an unused namespace, a comment and a CDATA section.
  // The other three rule out reuse, by a comment before the root, an instruction after it, or a
  // match that is not the root.
  const std::string texts[] = {
      "<?xml version=\"1.0\" standalone=\"yes\"?>\r\n<p:R xmlns:p=\"urn:p\" xmlns:u=\"urn:unused\">"
      "<p:L><p:I n=\"1\">a<!--c--></p:I><p:I n=\"2\"><![CDATA[<x>]]></p:I></p:L></p:R>",
      "<!--before--><R><L><I n=\"1\">a</I></L></R>",          // not alone at the top
      "<R><L><I n=\"1\">a</I><I n=\"2\">b</I></L></R><?after x?>",
      "<W><R><L><I n=\"1\">a</I></L></R></W>",                 // not the root
  };
  const std::string paths[] = {"/", "/*", "/node()", "//*[local-name()='I']", "//comment()", "//@n", "//text()"};
  // The caller's key names a text for the cache, so every text and every answer gets a number of
  // its own.
  std::uint64_t key = 1000;
  for (const std::string& text : texts) {
    ReleaseXmlSelectionCache();
    const std::uint64_t textKey = ++key, answerKey = ++key;
    const std::string answer = XmlDeepNodeSearch(TXmlText{text, textKey}, "R", "");
    ASSERT_FALSE(answer.empty()) << text;
    // Has to follow the search at once and come before any selection on the answer, since it ties
    // the answer's key to the document just searched.
    AdoptXmlSearchResult(TXmlText{answer, answerKey});
    std::vector<std::string> served, searched;
    // Selections on the answer and on the searched text alternate, so any change that serving one
    // makes to the shared tree would spoil the other.
    for (const std::string& p : paths) {
      served.push_back(XmlSelect(TXmlText{answer, answerKey}, p) + "#" +
                       std::to_string(XmlSelectCountNode(TXmlText{answer, answerKey}, p)));
      searched.push_back(XmlSelect(TXmlText{text, textKey}, p));
    }
    // Emptied before the comparison, so the expected values come from new parses and not from the
    // tree under test.
    ReleaseXmlSelectionCache();
    for (size_t i = 0; i < std::size(paths); ++i) {
      EXPECT_EQ(served[i], XmlSelect(answer, paths[i]) + "#" + std::to_string(XmlSelectCountNode(answer, paths[i])))
          << text << " " << paths[i];
      EXPECT_EQ(searched[i], XmlSelect(text, paths[i])) << text << " " << paths[i];
    }
  }
  // The declaration goes with the answer, not with the searched text.
  ReleaseXmlSelectionCache();
  const std::string answer = XmlDeepNodeSearch(TXmlText{texts[0], 1}, "R", "/*");
  AdoptXmlSearchResult(TXmlText{answer, 2});
  EXPECT_EQ(XmlSelect(TXmlText{answer, 2}, "/").rfind("<p:R ", 0), 0u);
  EXPECT_EQ(XmlSelect(TXmlText{texts[0], 1}, "/").rfind("<?xml version=\"1.0\" standalone=\"yes\"?>", 0), 0u);
  // A searched document another reader shares (the dataset tree read it first)
  // keeps its declaration; the answer is then parsed on its own.
  ReleaseXmlSelectionCache();
  xml::TXmlDocument reader;
  // Makes the reader a second holder of the cached tree, so taking the declaration off that tree
  // would change what the reader sees.
  reader.ShareTree(*XmlTextDocument(TXmlText{texts[0], 3}));
  const std::string again = XmlDeepNodeSearch(TXmlText{texts[0], 3}, "R", "/*");
  AdoptXmlSearchResult(TXmlText{again, 4});
  EXPECT_EQ(reader.Xml().rfind("<?xml version=\"1.0\" standalone=\"yes\"?>", 0), 0u);
  EXPECT_EQ(XmlSelect(TXmlText{again, 4}, "/").rfind("<p:R ", 0), 0u);
  ReleaseXmlSelectionCache();
  // Nothing may remain counted after the release, even though the reader still holds its share of
  // a tree.
  EXPECT_EQ(XmlSelectionCacheBytes(), 0u);
}

// A hostile answer nests its elements 100,000 levels deep: the search walks
// it (and serialises the match) without recursion, on a worker thread with a
// small stack, also when the match sits at the bottom inside escaped text.
TEST(XmlDeepNodeSearch, DeepDocumentsOnASmallStack) {
  std::string x = "<r>";
  for (int i = 0; i < 100000; ++i) x += "<a>";
  const std::string inner = x + "<Alvo>1</Alvo>";
  std::string closing;
  for (int i = 0; i < 100000; ++i) closing += "</a>";
  const std::string plain = inner + closing + "</r>";
  // Puts the deep document, escaped, into a small outer one, so the same depth is met again after
  // the inner text has been parsed.
  const std::string escaped = "<r><a>" + EscapeXml(plain) + "</a></r>";
  testing_stack::RunWithStack(256 * 1024, [&] {
    EXPECT_EQ(XmlDeepNodeSearch(plain, "Alvo", "/Alvo"), "<Alvo>1</Alvo>");
    // A name that does not occur forces a walk through every level and back.
    EXPECT_EQ(XmlDeepNodeSearch(plain, "Ausente", ""), "");
    EXPECT_EQ(XmlDeepNodeSearch(escaped, "Alvo", ""), "<Alvo>1</Alvo>");
    const std::string whole = XmlDeepNodeSearch(plain, "a", "");
    // Serialises an element 100,000 levels deep. The 7 characters missing are the three of <r> and
    // the four of </r>.
    EXPECT_EQ(whole.size(), plain.size() - 7);  // the outer element without <r> and </r>
  });
}

}  // namespace
}  // namespace kvo
