// Seeded random inputs: round trips that must hold for any content, and
// parsers that must fail cleanly (never crash) on any text.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/SysUtils.h"

namespace rtl {
namespace {

// Draws texts from small alphabets of awkward characters and checks the rtl routines against a
// property instead of a fixed answer: a round trip, a plain reference, or simply no crash.
// RandomText joins 0 to maxLen alphabet entries, and an entry may have several bytes, so maxLen
// does not bound the byte length. The alphabet must not be empty, or size() - 1 would wrap around.
// Each test seeds its own generator with a constant, so its inputs do not depend on which other
// tests ran.
std::string RandomText(std::mt19937& rng, const std::vector<std::string>& alphabet, int maxLen) {
  std::uniform_int_distribution<int> len(0, maxLen);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string s;
  for (int n = len(rng); n > 0; --n) s += alphabet[pick(rng)];
  return s;
}

TEST(RandomInputs, DelimitedAndLineTextsRoundTrip) {
  std::mt19937 rng(20261222);
  // The alphabet has no CR or LF, since a line holding one would be split by the SetText round
  // trip below. The NUL entry is built by count because the literal "\0" would convert to an empty
  // string.
  const std::vector<std::string> alphabet{"a", "Z", " ", ",", ";", "\"", "'", "\t", "\xC3\xA7", "=", "|",
                                          std::string(1, '\0')};
  for (int iter = 0; iter < 400; ++iter) {
    std::vector<std::string> lines;
    for (int n = std::uniform_int_distribution<int>(0, 5)(rng); n > 0; --n) lines.push_back(RandomText(rng, alphabet, 6));
    TStringList a, b;
    for (const std::string& l : lines) a.Add(l);
    for (bool strict : {false, true}) {
      for (char delim : {',', ';', '|'}) {
        for (char quote : {'"', '\''}) {
          a.SetStrictDelimiter(strict);
          a.SetDelimiter(delim);
          a.SetQuoteChar(quote);
          // Assign hands b the delimiter, quote and strict settings along with the lines; with
          // others, b would split the text by different rules.
          b.Assign(a);
          b.SetDelimitedText(a.DelimitedText());
          ASSERT_TRUE(b.Equals(a)) << "strict " << strict << " delim " << delim << " quote " << quote << ": "
                                   << a.DelimitedText();
        }
      }
    }
    // Text() ends every line with a break, so a list of one empty line gives CRLF and stays
    // distinct from an empty list, which gives "".
    b.SetText(a.Text());
    ASSERT_TRUE(b.Equals(a)) << a.Text();
  }
}

TEST(RandomInputs, ParsersFailCleanly) {
  std::mt19937 rng(7);
  // "E+" and "e-" are single entries so that whole exponent marks turn up often.
  const std::vector<std::string> patternChars{"0", "#", ".", ",", ";", "E+", "e-", "E", "'", "\"", "x", "\xC3\xA7", "%"};
  const std::vector<std::string> formatChars{"%", "s", "d", "f", "x", "m", "n", "*", ":", "-", ".", "1", "0", "9", "a"};
  const std::vector<std::string> iniChars{"[", "]", "=", ";", " ", "\r", "\n", "k", "\xC3", "\"", "'"};
  const std::vector<std::string> numberChars{"0", "9", ",", ".", "-", "+", "e", "E", " ", "$", "x"};
  for (int iter = 0; iter < 2000; ++iter) {
    // Scaling by a random power of two spreads the magnitudes up to 2^60, about 1.15e18, where a
    // plain uniform draw would stay near 1.
    const double v = std::ldexp(std::uniform_real_distribution<double>(-1, 1)(rng),
                                std::uniform_int_distribution<int>(-60, 60)(rng));
    const std::string pattern = RandomText(rng, patternChars, 12);
    EXPECT_NO_THROW(FormatFloat(pattern, v)) << pattern;
    const std::string fmt = RandomText(rng, formatChars, 8);
    try {
      // The arguments stay fixed while the format varies, so many formats ask for a type or an
      // argument that is not there. EConvertError is the one exception accepted; another type
      // would fail the test.
      Format(fmt, {"texto", 12, 3.5, 'c'});
    } catch (const EConvertError&) {
      // a bad format is reported, never a crash
    }
    const std::string ini = RandomText(rng, iniChars, 40);
    auto profile = TIniFile::FromText(ini);
    TStringList sections;
    profile->ReadSections(sections);
    for (int i = 0; i < sections.Count(); ++i) {
      TStringList values;
      // Names that the listing reports must also be found by lookup, so the two ways of reading a
      // profile cannot disagree.
      profile->ReadSectionValues(sections.Strings(i), values);
      for (int j = 0; j < values.Count(); ++j)
        EXPECT_TRUE(profile->ValueExists(sections.Strings(i), values.Names(j))) << ini;
    }
    const std::string number = RandomText(rng, numberChars, 8);
    double d;
    int n;
    // d has no value until the call succeeds, so it is read only then. Text that is accepted must
    // not yield infinity.
    if (TryStrToFloat(number, d)) {
      EXPECT_TRUE(std::isfinite(d)) << number;
    }
    // The result is ignored on purpose: the call just has to return without throwing.
    TryStrToInt(number, n);
  }
}

// The fast case-insensitive equality against its plain definition, and the
// ordering's agreement with it (sorted lists rely on both).
TEST(RandomInputs, CaseInsensitiveEqualityMatchesItsReference) {
  std::mt19937 rng(99);
  // Letters come in both cases. The capital of \xC3\xBF is \xC5\xB8, in another block of codes, so
  // folding by a constant offset would fail on that pair.
  const std::vector<std::string> alphabet{"a", "A", "z", "Z", "_", "1", "\xC3\xA7", "\xC3\x87", "\xC3\xA9",
                                          "\xC3\x89", "e", "E", "\xC3\xBF", "\xC5\xB8", "\xC5\x93", "\xC5\x92"};
  int equal = 0;
  for (int iter = 0; iter < 20000; ++iter) {
    const std::string a = RandomText(rng, alphabet, 4);
    const std::string b = RandomText(rng, alphabet, 4);
    const bool reference = AnsiUpperCase(a) == AnsiUpperCase(b);
    equal += reference;
    ASSERT_EQ(AnsiSameText(a, b), reference) << a << " / " << b;
    ASSERT_EQ(AnsiCompareText(a, b) == 0, reference) << a << " / " << b;
    // The exact values are compared, not just the signs, so swapping the arguments must negate the
    // result.
    ASSERT_EQ(AnsiCompareText(a, b), -AnsiCompareText(b, a)) << a << " / " << b;
    // SameText folds ASCII letters only, so its reference is UpperCase and not the Ansi version.
    ASSERT_EQ(SameText(a, b), UpperCase(a) == UpperCase(b)) << a << " / " << b;
  }
  EXPECT_GT(equal, 100);  // the alphabet is small enough for many equal pairs
}

// Binary search of sorted lists against a linear scan.
TEST(RandomInputs, SortedListSearchMatchesLinearScan) {
  std::mt19937 rng(5);
  const std::vector<std::string> alphabet{"a", "B", "b", "\xC3\xA9", "e", "E", "_", "9"};
  for (bool caseSensitive : {false, true}) {
    TStringList list;
    // Equal lines have to stay, since the search below is about runs of them. Lengths 0 to 3 are
    // equally likely, so about 75 of the 300 lines are empty.
    list.SetDuplicates(dupAccept);
    list.SetCaseSensitive(caseSensitive);
    list.SetSorted(true);
    for (int i = 0; i < 300; ++i) list.Add(RandomText(rng, alphabet, 3));
    for (int i = 0; i + 1 < list.Count(); ++i)
      ASSERT_LE(list.CompareStrings(list.Strings(i), list.Strings(i + 1)), 0) << i;
    for (int probe = 0; probe < 300; ++probe) {
      const std::string s = RandomText(rng, alphabet, 3);
      // The scan stops at the first match, so IndexOf must return the lowest index of a run of
      // equal lines, not just one of them.
      int linear = -1;
      for (int i = 0; i < list.Count() && linear < 0; ++i)
        if (list.CompareStrings(list.Strings(i), s) == 0) linear = i;
      ASSERT_EQ(list.IndexOf(s), linear) << s;
    }
  }
}

TEST(RandomInputs, FloatTextKeepsFifteenDigits) {
  std::mt19937 rng(42);
  for (int iter = 0; iter < 2000; ++iter) {
    const double v = std::ldexp(std::uniform_real_distribution<double>(-1, 1)(rng),
                                std::uniform_int_distribution<int>(-200, 200)(rng));
    const double back = StrToFloat(FloatToStr(v));
    // Fifteen significant digits leave a relative error of at most 5e-15, half a unit in the last
    // digit of a number like 1.00000000000000, so 1e-14 leaves some room.
    EXPECT_LE(std::fabs(back - v), std::fabs(v) * 1e-14) << FloatToStr(v);
  }
}

}  // namespace
}  // namespace rtl
