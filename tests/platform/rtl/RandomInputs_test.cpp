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

std::string RandomText(std::mt19937& rng, const std::vector<std::string>& alphabet, int maxLen) {
  std::uniform_int_distribution<int> len(0, maxLen);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string s;
  for (int n = len(rng); n > 0; --n) s += alphabet[pick(rng)];
  return s;
}

TEST(RandomInputs, DelimitedAndLineTextsRoundTrip) {
  std::mt19937 rng(20261222);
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
          b.Assign(a);
          b.SetDelimitedText(a.DelimitedText());
          ASSERT_TRUE(b.Equals(a)) << "strict " << strict << " delim " << delim << " quote " << quote << ": "
                                   << a.DelimitedText();
        }
      }
    }
    b.SetText(a.Text());
    ASSERT_TRUE(b.Equals(a)) << a.Text();
  }
}

TEST(RandomInputs, ParsersFailCleanly) {
  std::mt19937 rng(7);
  const std::vector<std::string> patternChars{"0", "#", ".", ",", ";", "E+", "e-", "E", "'", "\"", "x", "\xC3\xA7", "%"};
  const std::vector<std::string> formatChars{"%", "s", "d", "f", "x", "m", "n", "*", ":", "-", ".", "1", "0", "9", "a"};
  const std::vector<std::string> iniChars{"[", "]", "=", ";", " ", "\r", "\n", "k", "\xC3", "\"", "'"};
  const std::vector<std::string> numberChars{"0", "9", ",", ".", "-", "+", "e", "E", " ", "$", "x"};
  for (int iter = 0; iter < 2000; ++iter) {
    const double v = std::ldexp(std::uniform_real_distribution<double>(-1, 1)(rng),
                                std::uniform_int_distribution<int>(-60, 60)(rng));
    const std::string pattern = RandomText(rng, patternChars, 12);
    EXPECT_NO_THROW(FormatFloat(pattern, v)) << pattern;
    const std::string fmt = RandomText(rng, formatChars, 8);
    try {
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
      profile->ReadSectionValues(sections.Strings(i), values);
      for (int j = 0; j < values.Count(); ++j)
        EXPECT_TRUE(profile->ValueExists(sections.Strings(i), values.Names(j))) << ini;
    }
    const std::string number = RandomText(rng, numberChars, 8);
    double d;
    int n;
    if (TryStrToFloat(number, d)) {
      EXPECT_TRUE(std::isfinite(d)) << number;
    }
    TryStrToInt(number, n);
  }
}

TEST(RandomInputs, FloatTextKeepsFifteenDigits) {
  std::mt19937 rng(42);
  for (int iter = 0; iter < 2000; ++iter) {
    const double v = std::ldexp(std::uniform_real_distribution<double>(-1, 1)(rng),
                                std::uniform_int_distribution<int>(-200, 200)(rng));
    const double back = StrToFloat(FloatToStr(v));
    EXPECT_LE(std::fabs(back - v), std::fabs(v) * 1e-14) << FloatToStr(v);
  }
}

}  // namespace
}  // namespace rtl
