// The checks that keep text whole: the first character XML cannot hold, and
// the decoding of bytes whose encoding must not be guessed wrong.
#include <gtest/gtest.h>

#include <string>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Utf8.h"

namespace rtl {
namespace {

TEST(Utf8Strict, FirstCharacterXmlCannotHold) {
  const struct {
    std::string text;
    bool found;
    std::size_t pos;
    const char* what;
  } cases[] = {
      {"a\tb\r\nc \xC3\xA7 \xF0\x9F\x98\x80 \xEF\xBF\xBD", false, 0, ""},
      {std::string("ab\0c", 4), true, 2, "U+0000"},
      {"\xC3\xA7\x0c", true, 2, "U+000C"},
      {"x\x7f\x1f", true, 2, "U+001F"},  // DEL is a character XML holds
      {"\xEF\xBF\xBE", true, 0, "U+FFFE"},
      {"ok\xE7", true, 2, "o byte 0xE7"},
      {"\xED\xA0\x80", true, 0, "o byte 0xED"},  // a surrogate written as UTF-8
      {"\xC0\xAF", true, 0, "o byte 0xC0"},      // an overlong form
  };
  for (const auto& c : cases) {
    std::size_t pos = 99;
    std::string what;
    EXPECT_EQ(FindXmlInvalidChar(c.text, &pos, &what), c.found) << c.what;
    if (!c.found) continue;
    EXPECT_EQ(pos, c.pos) << c.what;
    EXPECT_EQ(what, c.what);
  }
  // long runs of plain text are read eight bytes at a time: a character XML
  // cannot hold is found at every place of such a run, and DEL and the edges
  // of the printable range pass
  for (std::size_t at = 0; at < 21; ++at) {
    for (const char* bad : {"\x01", "\x1f", "\xE7", "\xEF\xBF\xBF"}) {
      std::string text(21, 'x');
      text.replace(at, 1, bad);
      std::size_t pos = 99;
      EXPECT_TRUE(FindXmlInvalidChar(text, &pos, nullptr)) << at;
      EXPECT_EQ(pos, at);
    }
    std::string fine(21, ' ');
    fine[at] = '\x7f';
    fine[20 - at] = '~';
    EXPECT_FALSE(FindXmlInvalidChar(fine, nullptr, nullptr)) << at;
  }
}

TEST(Utf8Strict, DecodingChoosesOrRefusesWithLineAndByte) {
  const std::string utf8 = "a\r\nMan\xC3\xA7" "a\n";
  const std::string ansi = "a\r\nMan\xE7" "a\n";
  const std::string mixed = "a\r\nMan\xC3\xA7" "a\rb\xE7\n";
  const std::string decoded = "a\r\nMan\xC3\xA7" "a\n";
  TTextEncoding e;
  EXPECT_EQ(DecodeTextBytesStrict(utf8, TForcedEncoding::feAuto, &e), decoded);
  EXPECT_EQ(e, TTextEncoding::teUtf8);
  EXPECT_EQ(DecodeTextBytesStrict("\xEF\xBB\xBF" + utf8, TForcedEncoding::feWin1252, &e), decoded);  // the mark decides
  EXPECT_EQ(e, TTextEncoding::teUtf8Bom);
  EXPECT_EQ(DecodeTextBytesStrict(ansi, TForcedEncoding::feAuto, &e), decoded);
  EXPECT_EQ(e, TTextEncoding::teAnsi);
  EXPECT_EQ(DecodeTextBytesStrict(ansi, TForcedEncoding::feWin1252), decoded);
  EXPECT_EQ(DecodeTextBytesStrict(std::string("\xFF\xFE" "a\0", 4), TForcedEncoding::feUtf8), "a");
  // Forced Windows-1252 reads a UTF-8 pair as two characters.
  EXPECT_EQ(DecodeTextBytesStrict(utf8, TForcedEncoding::feWin1252), "a\r\nMan\xC3\x83\xC2\xA7" "a\n");
  const char* const kMixed =
      "Texto com codificação mista: o byte 0xE7 da linha 3 não é UTF-8, mas o restante do texto é UTF-8. "
      "Corrija o arquivo ou informe a codificação (UTF-8 ou Windows-1252).";
  for (const std::string& bad : {mixed, "\xEF\xBB\xBF" + mixed}) {
    try {
      DecodeTextBytesStrict(bad, TForcedEncoding::feAuto);
      ADD_FAILURE() << "no error";
    } catch (const EConvertError& x) {
      EXPECT_EQ(x.Message(), kMixed);
    }
  }
  EXPECT_THROW(DecodeTextBytesStrict(ansi, TForcedEncoding::feUtf8), EConvertError);
  TForcedEncoding f;
  EXPECT_TRUE(ParseForcedEncoding("UTF-8", f));
  EXPECT_EQ(f, TForcedEncoding::feUtf8);
  EXPECT_TRUE(ParseForcedEncoding("CP1252", f));
  EXPECT_EQ(f, TForcedEncoding::feWin1252);
  EXPECT_FALSE(ParseForcedEncoding("latin9", f));
}

}  // namespace
}  // namespace rtl
