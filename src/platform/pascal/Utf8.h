// Character counting and indexing of the engine's UTF-8 strings, on the runtime
// library's UTF-8 routines. Strings made only of ASCII take the direct path;
// the count is cached in the string cell.
#pragma once

#include <cstdint>
#include <string>

#include "platform/pascal/Value.h"
#include "platform/rtl/Utf8.h"

namespace ps::utf8 {

// The engine's text model is the runtime library's (rtl/Utf8.h): a byte that
// does not start a well-formed sequence is one character of its own (read as
// U+FFFD), so counts, offsets and decoding agree on any input. These wrappers
// add the ASCII fast paths and the count cached in a string cell.

inline int64_t Count(const std::string& s, bool* ascii = nullptr) {
  bool a = true;
  for (unsigned char c : s)
    if (c >= 0x80) {
      a = false;
      break;
    }
  if (ascii) *ascii = a;
  return a ? static_cast<int64_t>(s.size()) : static_cast<int64_t>(rtl::Utf8Length(s));
}

// Characters of a string cell, counted once.
inline int64_t Length(StrH* h) {
  if (h->nchars < 0) h->nchars = Count(h->s, &h->ascii);
  return h->nchars;
}

// Byte offset of character `idx` (0-based) in `s`; s.size() when idx is the count
// or past it.
inline size_t Offset(const std::string& s, int64_t idx) {
  if (idx < 0) return s.size();
  return rtl::Utf8ByteOffset(s, static_cast<size_t>(idx));
}

inline size_t OffsetIn(StrH* h, int64_t idx) {
  Length(h);
  if (h->ascii) return static_cast<size_t>(idx) < h->s.size() ? static_cast<size_t>(idx) : h->s.size();
  return Offset(h->s, idx);
}

// Bytes of the character at byte offset `i` (0 at the end).
inline size_t CharLen(const std::string& s, size_t i) { return rtl::Utf8SeqLen(s, i); }

// Decodes the character at byte offset `i`; `len` receives its size in bytes.
inline uint32_t Decode(const std::string& s, size_t i, size_t& len) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    len = 1;
    return c;
  }
  size_t p = i;
  const uint32_t cp = static_cast<uint32_t>(rtl::Utf8Next(s, p));
  len = p - i;
  return cp;
}

// A Unicode scalar value: a code UTF-8 can hold (0..$10FFFF without the
// surrogates $D800..$DFFF). Chr, Char(n) and #n accept only these.
inline bool IsScalar(int64_t cp) { return cp >= 0 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF); }

// Appends cp as UTF-8; a code that is not a scalar value (only reachable by
// ordinal arithmetic on characters) is written as U+FFFD, so the text stays UTF-8.
inline void Append(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
    return;
  }
  rtl::Utf8Append(out, cp);
}

}  // namespace ps::utf8
