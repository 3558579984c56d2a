// UTF-8 helpers: code point iteration, counting and offsets, and the
// conversions to and from Windows-1252 and UTF-16 that file reading and the
// COM boundary need.
//
// Invalid UTF-8 is never rejected by these helpers: a byte that does not start
// a well-formed sequence counts as one character of its own, so lengths and
// offsets stay consistent on any input.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rtl {

// The code point used in place of bytes that do not decode.
inline constexpr char32_t kReplacementChar = 0xFFFD;

// Length in bytes of the well-formed sequence starting at s[pos]; 1 for a
// byte that does not start one (and 0 when pos is at or past the end).
std::size_t Utf8SeqLen(std::string_view s, std::size_t pos) noexcept;

// Decodes the character at s[pos] and moves pos past it. A byte that does not
// start a well-formed sequence yields kReplacementChar and advances one byte.
char32_t Utf8Next(std::string_view s, std::size_t& pos) noexcept;

// Appends the UTF-8 form of cp (surrogates and values past U+10FFFF become
// kReplacementChar).
void Utf8Append(std::string& out, char32_t cp);

// Number of characters (code points) in s.
std::size_t Utf8Length(std::string_view s) noexcept;

// Byte offset of the character with 0-based index n; s.size() when n is at or
// past the end.
std::size_t Utf8ByteOffset(std::string_view s, std::size_t n) noexcept;

// The first count characters (or fewer) of s.
std::string_view Utf8Left(std::string_view s, std::size_t count) noexcept;

// True when every byte of s belongs to a well-formed UTF-8 sequence (no
// overlong forms, no surrogates, nothing past U+10FFFF).
bool IsValidUtf8(std::string_view s) noexcept;

// Windows-1252 bytes to UTF-8 (the five undefined bytes map to U+0081 etc.,
// as Windows does).
std::string Win1252ToUtf8(std::string_view s);

// UTF-8 to Windows-1252; characters without a Windows-1252 byte become
// aReplacement.
std::string Utf8ToWin1252(std::string_view s, char aReplacement = '?');

// UTF-16 code units to UTF-8; unpaired surrogates become kReplacementChar.
std::string Utf16ToUtf8(std::u16string_view s);

// UTF-8 to UTF-16 code units.
std::u16string Utf8ToUtf16(std::string_view s);

// Raw UTF-16 bytes (little- or big-endian, no byte-order mark) to UTF-8; an odd
// trailing byte is dropped.
std::string Utf16BytesToUtf8(std::string_view bytes, bool aBigEndian);

// How a text file's bytes were understood.
enum class TTextEncoding {
  teUtf8Bom,  // UTF-8 with its byte-order mark
  teUtf16LE,  // UTF-16 little-endian with its byte-order mark
  teUtf16BE,  // UTF-16 big-endian with its byte-order mark
  teUtf8,     // no mark, valid UTF-8
  teAnsi,     // no mark, not valid UTF-8: taken as Windows-1252
};

// Decodes the bytes of a text file to UTF-8: a byte-order mark chooses UTF-8
// or UTF-16 LE/BE (and is dropped); without a mark the bytes are UTF-8 when
// valid, else Windows-1252. The encoding found is stored in *aDetected.
std::string DecodeTextBytes(std::string_view bytes, TTextEncoding* aDetected = nullptr);

// --- characters XML cannot hold, texts of uncertain encoding ----------------

// The first place in s that XML 1.0 cannot hold: a character outside #x9,
// #xA, #xD, #x20-#xD7FF, #xE000-#xFFFD, #x10000-#x10FFFF (NUL and the other
// control characters, U+FFFE, U+FFFF), or a byte that is not well-formed
// UTF-8. Answers false when there is none; else its byte offset in *aPos and
// its description in *aWhat ("U+0000", "o byte 0xFF").
bool FindXmlInvalidChar(std::string_view s, std::size_t* aPos = nullptr, std::string* aWhat = nullptr);

// The encoding a host chooses for text files without a byte-order mark.
enum class TForcedEncoding {
  feAuto,     // UTF-8 when valid; Windows-1252 when the bytes are plain Windows-1252 text
  feUtf8,     // UTF-8, every byte must be well-formed
  feWin1252,  // Windows-1252, whatever the bytes
};

// The name a host uses for an encoding ("auto", "utf-8", "windows-1252", in
// any letter case; "utf8", "cp1252" and "latin1" are accepted too). Answers
// false for any other name.
bool ParseForcedEncoding(std::string_view aName, TForcedEncoding& aEncoding) noexcept;

// DecodeTextBytes for texts whose bytes must not be guessed wrong (TX2
// batches). A byte-order mark still decides. Without one, feAuto takes valid
// UTF-8 as UTF-8 and, when the bytes are not valid UTF-8 but hold no
// well-formed multi-byte UTF-8 sequence either, the whole text as
// Windows-1252; bytes that are neither (a UTF-8 text with a stray byte) raise
// EConvertError naming the line and the byte, as feUtf8 does for any byte that
// is not UTF-8. feWin1252 never fails.
std::string DecodeTextBytesStrict(std::string_view bytes, TForcedEncoding aEncoding,
                                  TTextEncoding* aDetected = nullptr);

}  // namespace rtl
