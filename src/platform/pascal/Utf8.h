// Character counting and indexing of the engine's UTF-8 strings. Strings made
// only of ASCII take the direct path; the count is cached in the string cell.
#pragma once

#include <cstdint>
#include <string>

#include "platform/pascal/Value.h"

namespace ps::utf8 {

inline bool IsCont(unsigned char c) { return (c & 0xC0) == 0x80; }

inline int64_t Count(const std::string& s, bool* ascii = nullptr) {
  int64_t n = 0;
  bool a = true;
  for (unsigned char c : s) {
    if (c >= 0x80) a = false;
    if (!IsCont(c)) ++n;
  }
  if (ascii) *ascii = a;
  return n;
}

// Characters of a string cell, counted once.
inline int64_t Length(StrH* h) {
  if (h->nchars < 0) h->nchars = Count(h->s, &h->ascii);
  return h->nchars;
}

// Byte offset of character `idx` (0-based) in `s`; s.size() when idx is the count.
inline size_t Offset(const std::string& s, int64_t idx) {
  size_t i = 0;
  while (i < s.size()) {
    if (!IsCont(static_cast<unsigned char>(s[i]))) {
      if (idx == 0) return i;
      --idx;
    }
    ++i;
  }
  return s.size();
}

inline size_t OffsetIn(StrH* h, int64_t idx) {
  Length(h);
  if (h->ascii) return static_cast<size_t>(idx) < h->s.size() ? static_cast<size_t>(idx) : h->s.size();
  return Offset(h->s, idx);
}

// Decodes the code point at byte offset `i`; `len` receives its size in bytes.
inline uint32_t Decode(const std::string& s, size_t i, size_t& len) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) { len = 1; return c; }
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  uint32_t cp = extra == 3 ? (c & 0x07) : extra == 2 ? (c & 0x0F) : extra == 1 ? (c & 0x1F) : c;
  size_t k = 1;
  for (; k <= static_cast<size_t>(extra) && i + k < s.size() && IsCont(static_cast<unsigned char>(s[i + k])); ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  len = k;
  return cp;
}

// A Unicode scalar value: a code UTF-8 can hold (0..$10FFFF without the
// surrogates $D800..$DFFF). Chr, Char(n) and #n accept only these.
inline bool IsScalar(int64_t cp) { return cp >= 0 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF); }

// Appends cp as UTF-8; a code that is not a scalar value (only reachable by
// ordinal arithmetic on characters) is written as U+FFFD, so the text stays UTF-8.
inline void Append(std::string& out, uint32_t cp) {
  if (!IsScalar(cp)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace ps::utf8
