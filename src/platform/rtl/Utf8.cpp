// UTF-8 iteration, Windows-1252 and UTF-16 conversions, text-file decoding.
#include "platform/rtl/Utf8.h"

#include <array>

namespace rtl {

namespace {

// Decodes the sequence at s[pos]; returns its length (0 when ill-formed) and
// stores the code point in cp.
std::size_t DecodeAt(std::string_view s, std::size_t pos, char32_t& cp) noexcept {
  const std::size_t n = s.size();
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t len;
  char32_t min;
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
  if (pos + len > n) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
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
  return len ? len : 1;
}

char32_t Utf8Next(std::string_view s, std::size_t& pos) noexcept {
  char32_t cp;
  const std::size_t len = DecodeAt(s, pos, cp);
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
    pos += static_cast<unsigned char>(s[pos]) < 0x80 ? 1 : Utf8SeqLen(s, pos);
    --n;
  }
  return pos;
}

std::string_view Utf8Left(std::string_view s, std::size_t count) noexcept {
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
    if (len == 0) return false;
    pos += len;
  }
  return true;
}

std::string Win1252ToUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 8);
  for (char ch : s) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out.push_back(ch);
    } else if (b < 0xA0) {
      Utf8Append(out, kCp1252High[b - 0x80]);
    } else {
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
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      out.push_back(static_cast<char>(cp));
      continue;
    }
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
        c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
        ++i;
      } else {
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
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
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
  if (IsValidUtf8(bytes)) {
    report(TTextEncoding::teUtf8);
    return std::string(bytes);
  }
  report(TTextEncoding::teAnsi);
  return Win1252ToUtf8(bytes);
}

}  // namespace rtl
