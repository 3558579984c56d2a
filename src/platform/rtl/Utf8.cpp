// UTF-8 iteration, Windows-1252 and UTF-16 conversions, text-file decoding.
#include "platform/rtl/Utf8.h"

#include "platform/rtl/Exception.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace rtl {

namespace {

// Decodes the sequence at s[pos]; returns its length (0 when ill-formed) and
// stores the code point in cp.
std::size_t DecodeAt(std::string_view s, std::size_t pos, char32_t& cp) noexcept {
  // The caller must pass pos < s.size(), because the lead byte is read with no check. On failure
  // cp may already hold a partial value, so it means something only when the result is not 0.
  const std::size_t n = s.size();
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t len;
  char32_t min;
  // The lead ranges leave out bytes that can never start a sequence: 0x80..0xBF are continuation
  // bytes, 0xC0 and 0xC1 could only begin overlong forms, and 0xF5 and above would pass U+10FFFF.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
    min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
    min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
    min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is ill-formed. This test also keeps the loop below
  // from reading past the view.
  if (pos + len > n) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits. For E2 82 AC, cp goes from 0x02 to 0x82 and then to
    // 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  // Lead and continuation bytes can look right and still give a bad value: E0 80 80 decodes to 0,
  // below min 0x800, ED A0 80 gives the surrogate 0xD800, and F4 90 80 80 gives 0x110000.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// Unicode code points of the Windows-1252 bytes 0x80..0x9F.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

std::size_t Utf8SeqLen(std::string_view s, std::size_t pos) noexcept {
  if (pos >= s.size()) return 0;
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) return 1;
  char32_t cp;
  const std::size_t len = DecodeAt(s, pos, cp);
  // An ill-formed byte counts as one character, so a loop that adds this result to pos moves
  // forward as long as pos is inside the text.
  return len ? len : 1;
}

char32_t Utf8Next(std::string_view s, std::size_t& pos) noexcept {
  char32_t cp;
  const std::size_t len = DecodeAt(s, pos, cp);
  // Only one byte is skipped, not the length the lead byte announced, so a good character right
  // after a broken lead byte is still decoded. pos must be inside s on entry.
  if (len == 0) {
    ++pos;
    return kReplacementChar;
  }
  pos += len;
  return cp;
}

void Utf8Append(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacementChar;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // The lead byte carries the bits left over from the six-bit groups. For U+00E9, 0xE9 >> 6 is
    // 3, giving 0xC3, and 0xE9 & 0x3F is 0x29, giving 0xA9.
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::size_t Utf8Length(std::string_view s) noexcept {
  std::size_t count = 0;
  std::size_t pos = 0;
  const std::size_t n = s.size();
  while (pos < n) {
    // Fast path for ASCII runs.
    if (static_cast<unsigned char>(s[pos]) < 0x80) {
      ++pos;
    } else {
      // pos < n holds here, so Utf8SeqLen returns at least 1 and the loop ends. The steps match
      // those of Utf8Next, so the count equals the number of characters that function would yield.
      pos += Utf8SeqLen(s, pos);
    }
    ++count;
  }
  return count;
}

std::size_t Utf8ByteOffset(std::string_view s, std::size_t n) noexcept {
  std::size_t pos = 0;
  const std::size_t size = s.size();
  while (n > 0 && pos < size) {
    // Steps exactly as Utf8Length does, so indexes and lengths agree even on ill-formed text. In
    // "aéb" index 2 is byte offset 3, one byte for the a and two for the é.
    pos += static_cast<unsigned char>(s[pos]) < 0x80 ? 1 : Utf8SeqLen(s, pos);
    --n;
  }
  return pos;
}

std::string_view Utf8Left(std::string_view s, std::size_t count) noexcept {
  // The result is a view into the storage of s, so it must not outlive that text. A count past the
  // end gives the whole of s.
  return s.substr(0, Utf8ByteOffset(s, count));
}

bool IsValidUtf8(std::string_view s) noexcept {
  std::size_t pos = 0;
  const std::size_t n = s.size();
  while (pos < n) {
    if (static_cast<unsigned char>(s[pos]) < 0x80) {
      ++pos;
      continue;
    }
    char32_t cp;
    const std::size_t len = DecodeAt(s, pos, cp);
    // This is the one place where an ill-formed byte stops the walk instead of counting as a
    // character, so DecodeAt is called directly rather than through Utf8SeqLen, which hides the
    // failure.
    if (len == 0) return false;
    pos += len;
  }
  return true;
}

std::string Win1252ToUtf8(std::string_view s) {
  std::string out;
  // The extra eighth is only a first guess. A high byte turns into two or three bytes, and the
  // string grows by itself when there are many of them.
  out.reserve(s.size() + s.size() / 8);
  for (char ch : s) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out.push_back(ch);
    } else if (b < 0xA0) {
      // Byte 0x80 picks entry 0, U+20AC, which takes three bytes in UTF-8.
      Utf8Append(out, kCp1252High[b - 0x80]);
    } else {
      // From 0xA0 up the byte value is the code point itself, so 0xE9 becomes U+00E9, written as
      // C3 A9.
      Utf8Append(out, b);
    }
  }
  return out;
}

std::string Utf8ToWin1252(std::string_view s, char aReplacement) {
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  while (pos < s.size()) {
    const char32_t cp = Utf8Next(s, pos);
    // These code points have the same value as their byte. The gap 0x80..0x9F is left to the
    // table, where U+0081 is found but U+0085 is not.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      out.push_back(static_cast<char>(cp));
      continue;
    }
    // This stands unless the table has the character. An ill-formed input byte arrives as U+FFFD,
    // which is not in the table, so it becomes aReplacement too.
    char result = aReplacement;
    for (std::size_t i = 0; i < kCp1252High.size(); ++i) {
      if (kCp1252High[i] == cp) {
        result = static_cast<char>(0x80 + i);
        break;
      }
    }
    out.push_back(result);
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
        // Each half carries ten bits above 0x10000. D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
        // 0x1F600. The extra step of i skips the low half, which would otherwise be read again as
        // unpaired.
        c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
        ++i;
      } else {
        // Only the high half is replaced. The unit after it is examined on its own in the next
        // pass, so an ordinary character there is kept.
        c = kReplacementChar;
      }
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      c = kReplacementChar;
    }
    Utf8Append(out, c);
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  while (pos < s.size()) {
    const char32_t cp = Utf8Next(s, pos);
    if (cp >= 0x10000) {
      // The inverse of the pairing in Utf16ToUtf8: for U+1F600 the remainder 0xF600 splits into
      // 0x3D and 0x200, giving D83D DE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      // Utf8Next never yields a surrogate, so a single unit written here cannot be mistaken for
      // half of a pair.
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string Utf16BytesToUtf8(std::string_view bytes, bool aBigEndian) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
    units.push_back(static_cast<char16_t>(aBigEndian ? (b0 << 8) | b1 : (b1 << 8) | b0));
  }
  return Utf16ToUtf8(units);
}

std::string DecodeTextBytes(std::string_view bytes, TTextEncoding* aDetected) {
  auto report = [aDetected](TTextEncoding e) {
    if (aDetected) *aDetected = e;
  };
  // The marks are tested before validity because EF BB BF is itself well-formed UTF-8 and would
  // stay in the text as a character. The bytes after this mark are copied without being validated.
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    report(TTextEncoding::teUtf8Bom);
    return std::string(bytes.substr(3));
  }
  if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE") {
    report(TTextEncoding::teUtf16LE);
    return Utf16BytesToUtf8(bytes.substr(2), false);
  }
  if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFE\xFF") {
    report(TTextEncoding::teUtf16BE);
    return Utf16BytesToUtf8(bytes.substr(2), true);
  }
  // Plain ASCII and an empty text both pass this test, so they are reported as teUtf8, not teAnsi.
  if (IsValidUtf8(bytes)) {
    report(TTextEncoding::teUtf8);
    return std::string(bytes);
  }
  report(TTextEncoding::teAnsi);
  return Win1252ToUtf8(bytes);
}

namespace {

bool IsXmlChar(char32_t c) noexcept {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

std::string HexByte(unsigned char b) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string r = "0x";
  r += kHex[b >> 4];
  r += kHex[b & 15];
  return r;
}

std::string CodePoint(char32_t c) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string digits;
  // Digits are taken from the low end and put in front. Zero produces none, so the padding alone
  // makes "U+0000", and 0x1F becomes "U+001F".
  for (char32_t v = c; v; v >>= 4) digits.insert(digits.begin(), kHex[v & 15]);
  while (digits.size() < 4) digits.insert(digits.begin(), '0');
  return "U+" + digits;
}

// Line (from 1) of byte offset aPos in s: lines end at CR, LF or CR LF.
int LineOfOffset(std::string_view s, std::size_t aPos) noexcept {
  int line = 1;
  for (std::size_t i = 0; i < aPos && i < s.size(); ++i) {
    if (s[i] == '\n') ++line;
    else if (s[i] == '\r' && (i + 1 >= s.size() || s[i + 1] != '\n')) ++line;
  }
  return line;
}

// Offset of the first byte of s that is not well-formed UTF-8 (npos when
// none); *aMultiByte tells whether a well-formed multi-byte sequence comes before it
// or anywhere after it.
std::size_t FirstNonUtf8(std::string_view s, bool* aMultiByte) noexcept {
  std::size_t bad = std::string_view::npos;
  bool multi = false;
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = Utf8SeqLen(s, i);  // 1 for a byte that starts no well-formed sequence
    // Only the first bad offset is kept, but the walk goes on to the end, because a multi-byte
    // sequence after it matters as much as one before it.
    if (n > 1) multi = true;
    else if (bad == std::string_view::npos) bad = i;
    i += n ? n : 1;
  }
  if (aMultiByte) *aMultiByte = multi;
  return bad;
}

}  // namespace

bool FindXmlInvalidChar(std::string_view s, std::size_t* aPos, std::string* aWhat) {
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  for (std::size_t i = 0; i < s.size();) {
    // eight printable ASCII characters at a time: no high bit, and every byte
    // at least 0x20 (0x20 + 0x60 reaches the high bit; no byte carries over)
    std::uint64_t w;
    // The copy fills w before either test reads it, and memcpy allows any alignment. The size test
    // comes first so that the last few bytes are left to the single-byte path.
    while (i + 8 <= s.size() && (std::memcpy(&w, s.data() + i, 8), (w & kHigh) == 0) &&
           ((w + 0x6060606060606060ull) & kHigh) == kHigh)
      i += 8;
    if (i >= s.size()) break;
    const auto b = static_cast<unsigned char>(s[i]);
    if (b >= 0x20 && b < 0x80) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    // This must come before Utf8Next, which would turn the bad byte into U+FFFD, a character XML
    // accepts, and so hide it.
    if (b >= 0x80 && Utf8SeqLen(s, i) == 1) {
      if (aPos) *aPos = start;
      if (aWhat) *aWhat = "o byte " + HexByte(b);
      return true;
    }
    // Tab, line feed and carriage return also get here, since they are below 0x20, and pass
    // IsXmlChar. i moves on in this call, which is why start was saved for the report.
    const char32_t c = Utf8Next(s, i);
    if (!IsXmlChar(c)) {
      if (aPos) *aPos = start;
      if (aWhat) *aWhat = CodePoint(c);
      return true;
    }
  }
  return false;
}

bool ParseForcedEncoding(std::string_view aName, TForcedEncoding& aEncoding) noexcept {
  std::string n;
  // Only the letters A to Z are folded, without regard to locale. On an unknown name aEncoding
  // keeps its earlier value.
  for (char c : aName) n += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (n == "auto") aEncoding = TForcedEncoding::feAuto;
  else if (n == "utf-8" || n == "utf8") aEncoding = TForcedEncoding::feUtf8;
  else if (n == "windows-1252" || n == "cp1252" || n == "latin1") aEncoding = TForcedEncoding::feWin1252;
  else return false;
  return true;
}

std::string DecodeTextBytesStrict(std::string_view bytes, TForcedEncoding aEncoding, TTextEncoding* aDetected) {
  const bool marked = (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") ||
                      (bytes.size() >= 2 && (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF"));
  // A mark outranks even a forced Windows-1252, so this shortcut is taken only for unmarked bytes.
  if (aEncoding == TForcedEncoding::feWin1252 && !marked) {
    if (aDetected) *aDetected = TTextEncoding::teAnsi;
    return Win1252ToUtf8(bytes);
  }
  // Of the three marks only the UTF-8 one starts with EF, so any other marked text is UTF-16 and
  // the plain decoder can handle it.
  if (marked && bytes[0] != '\xEF') return DecodeTextBytes(bytes, aDetected);  // UTF-16
  const std::string_view body = bytes.substr(marked ? 3 : 0);
  bool multi = false;
  const std::size_t bad = FirstNonUtf8(body, &multi);
  if (bad == std::string_view::npos) {
    if (aDetected) *aDetected = marked ? TTextEncoding::teUtf8Bom : TTextEncoding::teUtf8;
    return std::string(body);
  }
  // The bytes 61 E7 E3 6F hold no well-formed multi-byte sequence and are taken as Windows-1252.
  // With C3 A9 anywhere in the text, a stray E9 leads to the exception instead, since converting
  // everything would garble the good characters.
  if (aEncoding == TForcedEncoding::feAuto && !marked && !multi) {
    if (aDetected) *aDetected = TTextEncoding::teAnsi;
    return Win1252ToUtf8(bytes);
  }
  // Reached with feUtf8, with a UTF-8 mark, or with mixed bytes under feAuto. Both the byte and
  // its line are taken from body, the same view that bad was measured in.
  throw EConvertError("Texto com codificação mista: o byte " + HexByte(static_cast<unsigned char>(body[bad])) +
                      " da linha " + std::to_string(LineOfOffset(body, bad)) +
                      " não é UTF-8, mas o restante do texto é UTF-8. Corrija o arquivo ou informe a "
                      "codificação (UTF-8 ou Windows-1252).");
}

}  // namespace rtl
