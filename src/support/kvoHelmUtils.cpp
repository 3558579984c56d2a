// kvoHelmUtils: path expansion, whole-file reading and appending to a file.
#include "support/kvoHelmUtils.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/rtl/Exception.h"

namespace kvo {

namespace fs = std::filesystem;

namespace {

bool EndsWithDelimiter(const std::string& aPath) {
  if (aPath.empty()) return false;
  const char last = aPath.back();
  return last == '/' || last == static_cast<char>(fs::path::preferred_separator);
}

// Appends one UTF-8 encoded code point.
void PutUtf8(std::string& aOut, char32_t aCode) {
  if (aCode < 0x80) {
    aOut += static_cast<char>(aCode);
  } else if (aCode < 0x800) {
    aOut += static_cast<char>(0xC0 | (aCode >> 6));
    aOut += static_cast<char>(0x80 | (aCode & 0x3F));
  } else if (aCode < 0x10000) {
    aOut += static_cast<char>(0xE0 | (aCode >> 12));
    aOut += static_cast<char>(0x80 | ((aCode >> 6) & 0x3F));
    aOut += static_cast<char>(0x80 | (aCode & 0x3F));
  } else {
    aOut += static_cast<char>(0xF0 | (aCode >> 18));
    aOut += static_cast<char>(0x80 | ((aCode >> 12) & 0x3F));
    aOut += static_cast<char>(0x80 | ((aCode >> 6) & 0x3F));
    aOut += static_cast<char>(0x80 | (aCode & 0x3F));
  }
}

std::string FromUtf16(const std::string& aBytes, std::size_t aStart, bool aBigEndian) {
  std::string out;
  std::size_t i = aStart;
  auto unit = [&](std::size_t at) -> char16_t {
    const auto b0 = static_cast<unsigned char>(aBytes[at]);
    const auto b1 = static_cast<unsigned char>(aBytes[at + 1]);
    return aBigEndian ? char16_t((b0 << 8) | b1) : char16_t((b1 << 8) | b0);
  };
  while (i + 1 < aBytes.size()) {
    char32_t c = unit(i);
    i += 2;
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < aBytes.size()) {
      const char32_t low = unit(i);
      if (low >= 0xDC00 && low < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      } else {
        c = 0xFFFD;
      }
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    PutUtf8(out, c);
  }
  return out;
}

bool IsValidUtf8(const std::string& aText) {
  std::size_t i = 0;
  while (i < aText.size()) {
    const auto c = static_cast<unsigned char>(aText[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > aText.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((static_cast<unsigned char>(aText[i + k]) & 0xC0) != 0x80) return false;
    }
    i += len;
  }
  return true;
}

std::string FromWindows1252(const std::string& aBytes) {
  // Code points of 0x80..0x9F in Windows-1252; 0 marks the five unused ones.
  static const char16_t kHigh[32] = {
      0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  std::string out;
  out.reserve(aBytes.size() + aBytes.size() / 8);
  for (const char ch : aBytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80 && c < 0xA0) {
      PutUtf8(out, kHigh[c - 0x80] != 0 ? kHigh[c - 0x80] : c);
    } else {
      PutUtf8(out, c);
    }
  }
  return out;
}

}  // namespace

std::string TkvoHelmUtils::ExpandPath(const std::string& aPath) {
  std::error_code ec;
  if (aPath.empty()) {
    std::string cwd = fs::current_path(ec).string();
    if (!EndsWithDelimiter(cwd)) cwd += static_cast<char>(fs::path::preferred_separator);
    return cwd;
  }
  fs::path full = fs::absolute(fs::path(aPath), ec);
  if (ec) return aPath;
  std::string result = full.lexically_normal().string();
  // lexically_normal keeps a trailing delimiter as written; drop one that a
  // path without it has gained (a final "." or ".." step) only if none was given.
  if (!EndsWithDelimiter(aPath) && EndsWithDelimiter(result) && result.size() > 1) {
    const std::string root = full.root_path().string();
    if (result != root) result.pop_back();
  }
  return result;
}

std::string TkvoHelmUtils::LoadFromFile(const std::string& aFilename) {
  std::ifstream in(aFilename, std::ios::binary);
  if (!in) throw rtl::EFOpenError("Não é possível abrir o arquivo \"" + aFilename + "\"");
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw rtl::EInOutError("Erro ao ler o arquivo \"" + aFilename + "\"");
  auto starts = [&](std::string_view mark) { return bytes.compare(0, mark.size(), mark) == 0; };
  if (starts("\xEF\xBB\xBF")) return bytes.substr(3);
  if (starts("\xFF\xFE")) return FromUtf16(bytes, 2, false);
  if (starts("\xFE\xFF")) return FromUtf16(bytes, 2, true);
  if (IsValidUtf8(bytes)) return bytes;
  return FromWindows1252(bytes);
}

void TkvoHelmUtils::AppendToFile(const std::string& aContent, const std::string& aFilename) {
  std::string entry = aContent;
  if (entry.empty() || (entry.back() != '\n' && entry.back() != '\r')) entry += "\r\n";
  std::FILE* f = std::fopen(aFilename.c_str(), "ab");
  if (f == nullptr) throw rtl::EFCreateError("Não é possível abrir o arquivo \"" + aFilename + "\" para acréscimo");
  // A buffer larger than the entry makes the close issue a single write to a
  // file opened for appending, so concurrent entries never interleave.
  std::setvbuf(f, nullptr, _IOFBF, entry.size() + 1);
  const bool written = std::fwrite(entry.data(), 1, entry.size(), f) == entry.size();
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) throw rtl::EInOutError("Erro ao gravar o arquivo \"" + aFilename + "\"");
}

}  // namespace kvo
