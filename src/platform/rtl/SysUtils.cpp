// SysUtils text routines: character-counting copy/search/edit, trimming, case
// changes and comparisons, replacing, quoting.
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <array>
#include <climits>

#include "platform/rtl/Utf8.h"

namespace rtl {

namespace {

// Byte offset of the 1-based character index (clamped to the end).
std::size_t OffsetOf1(std::string_view s, int aIndex1) noexcept {
  // Testing for 1 or less comes before the cast, because a zero or negative index would turn into
  // a huge unsigned count.
  return aIndex1 <= 1 ? 0 : Utf8ByteOffset(s, static_cast<std::size_t>(aIndex1 - 1));
}

// ASCII letters folded to upper case, every other byte kept.
constexpr auto kAsciiFold = [] {
  // A compile-time table for the byte loop of AnsiSameText: 'a' (97) gives 65, while 'A' and bytes
  // from 128 up give themselves.
  std::array<unsigned char, 256> t{};
  for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i >= 'a' && i <= 'z' ? i - 32 : i);
  return t;
}();

// These two can run over UTF-8 byte by byte: every byte of a multi-byte character is 0x80 or
// above, outside both letter ranges, so accented characters pass through unchanged.
inline char AsciiUpper(char c) noexcept { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
inline char AsciiLower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Base letters (upper case, accents removed) of U+0100..U+017F; '\0' keeps the
// character as it is.
constexpr char kExtABase[] =
    "AAAAAACCCCCCCCDDDDEEEEEEEEEEGGGGGGGGHHHHIIIIIIIIII\0\0JJKK\0LLLLLLLLLLNNNNNN\0\0\0OOOOOO\0\0"
    "RRRRRRSSSSSSSSTTTTTTUUUUUUUUUUUUWWYYYZZZZZZ\0";
// PrimaryWeight indexes the table with c - 0x100 and checks only the range of c, so a missing
// letter would shift every later entry. The subtraction leaves out the terminator the compiler
// adds.
static_assert(sizeof(kExtABase) - 1 == 0x80, "one base letter per code point");

// Base letters of U+00C0..U+00FF.
constexpr char kLatin1Base[] =
    "AAAAAA\0CEEEEIIII\0NOOOOO\0OUUUUY\0\0AAAAAA\0CEEEEIIII\0NOOOOO\0OUUUUY\0Y";
static_assert(sizeof(kLatin1Base) - 1 == 0x40, "one base letter per code point");

// The primary sort weight of a code point: class (symbols, digits, letters,
// other scripts) in the high bits, the folded base character below.
uint32_t PrimaryWeight(char32_t c) noexcept {
  // 0 means that no base letter was found, and such characters drop to the last return.
  char32_t base = 0;
  if (c < 0x80) {
    base = static_cast<unsigned char>(AsciiUpper(static_cast<char>(c)));
  } else if (c >= 0xC0 && c <= 0xFF && kLatin1Base[c - 0xC0] != '\0') {
    base = static_cast<unsigned char>(kLatin1Base[c - 0xC0]);
  } else if (c >= 0x100 && c <= 0x17F && kExtABase[c - 0x100] != '\0') {
    base = static_cast<unsigned char>(kExtABase[c - 0x100]);
  }
  if (base != 0) {
    // The class sits above bit 24 and a code point needs at most 21 bits, so the class decides
    // first. 'e', 'E' and U+00E9 all give (2 << 24) | 'E' and so tie here.
    if (base >= 'A' && base <= 'Z') return (2u << 24) | base;
    if (base >= '0' && base <= '9') return (1u << 24) | base;
    return base;  // symbols and controls first, in code order
  }
  // Folding to upper case gives both forms of a letter without a base entry the same weight, for
  // example U+00E6 and U+00C6, so that their case difference is left to the later levels.
  return (3u << 24) | AnsiUpperChar(c);
}

// Compares with one of three strengths: 1 primary only... 3 down to case.
int CollateCompare(std::string_view a, std::string_view b, bool aCaseMatters) noexcept {
  // Primary pass.
  std::size_t pa = 0, pb = 0;
  // These hold the first accent difference and the first case difference. They count only when the
  // primary weights tie to the end: "coté" against "côte" is settled by o against ô, which gives
  // -1, and the later é is not looked at.
  int secondary = 0, tertiary = 0;
  while (pa < a.size() && pb < b.size()) {
    const char32_t ca = Utf8Next(a, pa);
    const char32_t cb = Utf8Next(b, pb);
    if (ca == cb) continue;
    const uint32_t wa = PrimaryWeight(ca), wb = PrimaryWeight(cb);
    // A primary difference ends the comparison at once, whatever accent or case differences came
    // earlier: "Éa" sorts before "eb".
    if (wa != wb) return wa < wb ? -1 : 1;
    if (secondary == 0) {
      const char32_t ua = AnsiUpperChar(ca), ub = AnsiUpperChar(cb);
      // If the upper-case forms still differ although the base letters match, the difference is an
      // accent. It outranks case, so once it is set no case difference is recorded.
      if (ua != ub) {
        secondary = ua < ub ? -1 : 1;
      } else if (tertiary == 0) {
        // Differs only in case: lower case sorts first.
        tertiary = (ca == AnsiLowerChar(ca)) ? -1 : 1;
      }
    }
  }
  const bool endA = pa >= a.size(), endB = pb >= b.size();
  // A text that is the beginning of the other sorts first, even when an accent difference was
  // noted: "é" comes before "ea".
  if (!endA || !endB) return endA ? -1 : 1;
  if (secondary != 0) return secondary;
  return aCaseMatters ? tertiary : 0;
}

}  // namespace

// ---------------------------------------------------------------------------

int Length(std::string_view s) noexcept { return static_cast<int>(Utf8Length(s)); }

std::string Copy(std::string_view s, int aIndex, int aCount) {
  // Counts of zero or less must leave here, since the cast below would make -1 the largest
  // possible count.
  if (aCount <= 0) return {};
  if (aIndex < 1) aIndex = 1;
  // The offset stops at the end of s, so an index past the end gives an empty result instead of
  // making substr throw.
  const std::size_t begin = OffsetOf1(s, aIndex);
  const std::string_view rest = s.substr(begin);
  return std::string(Utf8Left(rest, static_cast<std::size_t>(aCount)));
}

std::string Copy(std::string_view s, int aIndex) {
  if (aIndex < 1) aIndex = 1;
  return std::string(s.substr(OffsetOf1(s, aIndex)));
}

int Pos(std::string_view aSubStr, std::string_view s) noexcept { return PosEx(aSubStr, s, 1); }

int PosEx(std::string_view aSubStr, std::string_view s, int aOffset) noexcept {
  if (aSubStr.empty() || aOffset < 1) return 0;
  std::size_t start = 0;
  if (aOffset > 1) {
    start = Utf8ByteOffset(s, static_cast<std::size_t>(aOffset - 1));
    // A start at the very end counts as past the text, because no character begins there.
    if (start >= s.size()) return 0;
  }
  // The search runs on bytes and the hit is then converted to characters counted from the start of
  // s, not from aOffset. For "b" in "éb" the hit is at byte 2, one character precedes it, and the
  // result is 2.
  const std::size_t found = s.find(aSubStr, start);
  if (found == std::string_view::npos) return 0;
  // The match may start inside a malformed sequence only if aSubStr itself
  // starts with a continuation byte; counting characters up to it stays valid.
  return static_cast<int>(Utf8Length(s.substr(0, found))) + 1;
}

void Delete(std::string& s, int aIndex, int aCount) {
  // Unlike Copy, an index below 1 is not moved up to 1 but leaves s untouched.
  if (aIndex < 1 || aCount <= 0) return;
  const std::size_t begin = OffsetOf1(s, aIndex);
  if (begin >= s.size()) return;
  // The length is measured in characters from begin on. With s "ação", index 2 and count 2, begin
  // is 1 and len is 4 bytes, which leaves "ao".
  const std::size_t len = Utf8ByteOffset(std::string_view(s).substr(begin), static_cast<std::size_t>(aCount));
  s.erase(begin, len);
}

void Insert(std::string_view aSource, std::string& s, int aIndex) {
  const std::size_t at = OffsetOf1(s, aIndex);
  s.insert(at, aSource);
}

std::string Trim(std::string_view s) {
  // The casts to unsigned char below matter: where char is signed, bytes of accented letters are
  // negative and would pass the test for 32 or less. Both loops stop where b meets e, so a text of
  // blanks only gives an empty string.
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return std::string(s.substr(b, e - b));
}

std::string TrimLeft(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size() && static_cast<unsigned char>(s[b]) <= 32) ++b;
  return std::string(s.substr(b));
}

std::string TrimRight(std::string_view s) {
  std::size_t e = s.size();
  while (e > 0 && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return std::string(s.substr(0, e));
}

std::string UpperCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = AsciiUpper(c);
  return r;
}

std::string LowerCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = AsciiLower(c);
  return r;
}

char32_t AnsiUpperChar(char32_t c) noexcept {
  if (c < 0x80) return static_cast<unsigned char>(AsciiUpper(static_cast<char>(c)));
  // The small letters lie 0x20 above their capitals, so U+00E9 gives U+00C9. U+00F7 is the
  // division sign and has no case.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  // The capital of U+00FF lies outside Latin-1; subtracting 0x20 would give U+00DF, an unrelated
  // letter.
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    // Without this line the parity rules below would pair U+0131 with U+0130, U+0149 with U+0148
    // and U+017F with U+017E.
    if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;  // no simple upper form
    // In these two runs the capitals have odd codes: U+0142 gives U+0141, and U+0141 stays.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : c - 1;
    if (c == 0x178 || c == 0x130) return c;
    // In the rest of the block the capitals have even codes: U+0101 gives U+0100.
    return (c & 1) ? c - 1 : c;
  }
  return c;
}

char32_t AnsiLowerChar(char32_t c) noexcept {
  if (c < 0x80) return static_cast<unsigned char>(AsciiLower(static_cast<char>(c)));
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  if (c == 0x178) return 0xFF;
  if (c >= 0x100 && c <= 0x17F) {
    // The parity rule would otherwise turn U+0130 into U+0131 and U+0138 into U+0139, which are
    // different letters.
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    // The runs and parities must mirror those in AnsiUpperChar, or a change of case would no
    // longer lead back to the same letter.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
    return (c & 1) ? c : c + 1;
  }
  return c;
}

namespace {
// Map is a template argument, so each case direction gets its own loop with a direct call for each
// character.
template <char32_t (*Map)(char32_t)>
std::string MapChars(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  while (pos < s.size()) {
    const auto b = static_cast<unsigned char>(s[pos]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(Map(b)));
      ++pos;
      continue;
    }
    const std::size_t start = pos;
    // The length has to be read before Utf8Next, which moves pos past the character.
    const std::size_t len = Utf8SeqLen(s, pos);
    const char32_t cp = Utf8Next(s, pos);
    // A properly encoded U+FFFD takes three bytes, so the length tells it apart from a malformed
    // byte that was decoded to the same code point.
    if (cp == kReplacementChar && len == 1) {
      out.append(s.substr(start, 1));  // keep malformed bytes as they are
    } else {
      Utf8Append(out, Map(cp));
    }
  }
  return out;
}
}  // namespace

std::string AnsiUpperCase(std::string_view s) { return MapChars<AnsiUpperChar>(s); }
std::string AnsiLowerCase(std::string_view s) { return MapChars<AnsiLowerChar>(s); }

int CompareStr(std::string_view a, std::string_view b) noexcept {
  // compare promises only a sign, so the result is brought to -1, 0 or 1.
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int CompareText(std::string_view a, std::string_view b) noexcept {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Folding goes to upper case, which also places the symbols between 'Z' and 'a': '_' (0x5F)
    // sorts after every letter. The unsigned type puts non-ASCII bytes after ASCII.
    const auto ca = static_cast<unsigned char>(AsciiUpper(a[i]));
    const auto cb = static_cast<unsigned char>(AsciiUpper(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool SameText(std::string_view a, std::string_view b) noexcept {
  // Folding ASCII letters never changes the byte count, so different sizes settle the answer.
  if (a.size() != b.size()) return false;
  if (a == b) return true;  // most names are written as they were declared
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

// Texts that differ only in case give 0, but a difference in accents does not.
int AnsiCompareText(std::string_view a, std::string_view b) noexcept { return CollateCompare(a, b, false); }

int AnsiCompareStr(std::string_view a, std::string_view b) noexcept {
  const int c = CollateCompare(a, b, true);
  if (c != 0) return c;
  return CompareStr(a, b);  // only malformed bytes can still differ
}

bool AnsiSameText(std::string_view a, std::string_view b) noexcept {
  // Every case pair that AnsiUpperChar knows has the same UTF-8 length, so
  // texts of different byte lengths never match.
  if (a.size() != b.size()) return false;
  std::size_t pa = 0, pb = 0;
  while (pa < a.size() && pb < b.size()) {
    const auto ba = static_cast<unsigned char>(a[pa]);
    const auto bb = static_cast<unsigned char>(b[pb]);
    // The OR stays below 0x80 only when both bytes are ASCII; if either starts a longer character,
    // both sides are decoded.
    if ((ba | bb) < 0x80) {
      if (kAsciiFold[ba] != kAsciiFold[bb]) return false;
      ++pa;
      ++pb;
      continue;
    }
    const char32_t ca = Utf8Next(a, pa);
    const char32_t cb = Utf8Next(b, pb);
    if (ca != cb && AnsiUpperChar(ca) != AnsiUpperChar(cb)) return false;
  }
  return pa >= a.size() && pb >= b.size();
}

std::string StringReplace(std::string_view s, std::string_view aOldPattern, std::string_view aNewPattern,
                          TReplaceFlags aFlags) {
  // find reports an empty pattern at pos itself, so with rfReplaceAll the loop below would never
  // advance.
  if (aOldPattern.empty()) return std::string(s);
  const bool all = aFlags.Contains(rfReplaceAll);
  std::string result;
  result.reserve(s.size());
  if (!aFlags.Contains(rfIgnoreCase)) {
    std::size_t pos = 0;
    while (true) {
      const std::size_t found = s.find(aOldPattern, pos);
      if (found == std::string_view::npos) break;
      result.append(s.substr(pos, found - pos));
      result.append(aNewPattern);
      // The search goes on behind the match in the original text, so inserted text is not searched
      // and matches do not overlap: replacing every "aa" in "aaa" by "b" gives "ba".
      pos = found + aOldPattern.size();
      if (!all) break;
    }
    result.append(s.substr(pos));
    return result;
  }
  // Ignoring case: upper-case both (the mapping keeps ASCII lengths; for the
  // accented letters the UTF-8 lengths of upper and lower forms can differ,
  // so the match is tried character by character on the original text).
  const std::string pattern = AnsiUpperCase(aOldPattern);
  std::size_t pos = 0;
  // pos is where a match is tried, and copied is the end of the original text already dealt with.
  // Replacing every "ab" in "xAbab" by "-" matches at 1 and 3 and gives "x--".
  std::size_t copied = 0;
  while (pos < s.size()) {
    // Try to match the pattern at pos.
    std::size_t ps = pos, pp = 0;
    bool match = true;
    while (pp < pattern.size()) {
      if (ps >= s.size()) {
        match = false;
        break;
      }
      // Only the text is folded here, since the pattern was put in upper case beforehand.
      const char32_t cs = AnsiUpperChar(Utf8Next(s, ps));
      const char32_t cp = Utf8Next(pattern, pp);
      if (cs != cp) {
        match = false;
        break;
      }
    }
    if (match) {
      result.append(s.substr(copied, pos - copied));
      result.append(aNewPattern);
      // ps is where the match really ended in s, which is why it is used rather than the size of
      // the pattern.
      pos = ps;
      copied = ps;
      if (!all) break;
    } else {
      // Moving on by a whole character keeps a match from starting inside a multi-byte one.
      pos += Utf8SeqLen(s, pos);
    }
  }
  result.append(s.substr(copied));
  return result;
}

std::string LeftStr(std::string_view s, int aCount) {
  if (aCount <= 0) return {};
  return std::string(Utf8Left(s, static_cast<std::size_t>(aCount)));
}

std::string RightStr(std::string_view s, int aCount) {
  if (aCount <= 0) return {};
  const std::size_t len = Utf8Length(s);
  // This also protects the subtraction below, which is unsigned and would wrap if aCount exceeded
  // len.
  if (static_cast<std::size_t>(aCount) >= len) return std::string(s);
  // The characters to skip are counted from the front: for "ação" and 2, two characters or 3 bytes
  // are skipped, leaving "ão".
  return std::string(s.substr(Utf8ByteOffset(s, len - static_cast<std::size_t>(aCount))));
}

std::string DupeString(std::string_view s, int aCount) {
  std::string r;
  if (aCount <= 0) return r;
  r.reserve(s.size() * static_cast<std::size_t>(aCount));
  for (int i = 0; i < aCount; ++i) r.append(s);
  return r;
}

std::string StringOfChar(char32_t c, int aCount) {
  std::string one;
  // The character is encoded once and then repeated, so aCount counts characters: three times
  // U+00E9 is 6 bytes.
  Utf8Append(one, c);
  return DupeString(one, aCount);
}

std::string QuotedStr(std::string_view s) { return AnsiQuotedStr(s, '\''); }

std::string AnsiQuotedStr(std::string_view s, char aQuote) {
  std::string r;
  r.reserve(s.size() + 2);
  r.push_back(aQuote);
  for (char c : s) {
    r.push_back(c);
    // Doubling lets AnsiDequotedStr tell an embedded quote from the closing one: it's becomes
    // 'it''s'.
    if (c == aQuote) r.push_back(c);
  }
  r.push_back(aQuote);
  return r;
}

std::string AnsiDequotedStr(std::string_view s, char aQuote) {
  if (s.empty() || s[0] != aQuote) return std::string(s);
  std::string r;
  std::size_t i = 1;
  while (i < s.size()) {
    if (s[i] == aQuote) {
      if (i + 1 < s.size() && s[i + 1] == aQuote) {
        r.push_back(aQuote);
        i += 2;
        continue;
      }
      // A quote that is not doubled closes the text, and what follows it is dropped: 'a''b'c gives
      // a'b.
      return r;
    }
    r.push_back(s[i]);
    ++i;
  }
  return std::string(s);  // no closing quote: not a quoted text
}

bool StartsText(std::string_view aSubText, std::string_view aText) noexcept {
  // Case folding keeps UTF-8 lengths of ASCII and of most accented letters;
  // compare character by character so that the few that differ still match.
  std::size_t pt = 0, ps = 0;
  // The loop runs over aSubText, so an empty one matches every text.
  while (ps < aSubText.size()) {
    if (pt >= aText.size()) return false;
    const char32_t a = Utf8Next(aText, pt), b = Utf8Next(aSubText, ps);
    if (a != b && AnsiUpperChar(a) != AnsiUpperChar(b)) return false;
  }
  return true;
}

bool EndsText(std::string_view aSubText, std::string_view aText) noexcept {
  const std::size_t subLen = Utf8Length(aSubText), textLen = Utf8Length(aText);
  if (subLen > textLen) return false;
  // The tail is cut by character count, so that it starts on a character boundary.
  return AnsiSameText(aText.substr(Utf8ByteOffset(aText, textLen - subLen)), aSubText);
}

bool ContainsText(std::string_view aText, std::string_view aSubText) noexcept {
  // This must be answered before the loop, which does not run for an empty aText and would give
  // false.
  if (aSubText.empty()) return true;
  // Each character position is tried in turn with StartsText, so the cost grows with the product
  // of both lengths.
  for (std::size_t p = 0; p < aText.size(); p += Utf8SeqLen(aText, p))
    if (StartsText(aSubText, aText.substr(p))) return true;
  return false;
}

bool StartsStr(std::string_view aSubText, std::string_view aText) noexcept { return aText.starts_with(aSubText); }
bool EndsStr(std::string_view aSubText, std::string_view aText) noexcept { return aText.ends_with(aSubText); }
// The text comes first here but second in StartsStr and EndsStr, and swapped arguments still
// compile. An empty aSubText is found, whereas Pos returns 0 for it.
bool ContainsStr(std::string_view aText, std::string_view aSubText) noexcept {
  return aText.find(aSubText) != std::string_view::npos;
}

namespace {
// Range is a template parameter so that one loop serves both the initializer lists and the string
// vectors.
template <typename Range>
int IndexIn(std::string_view aText, const Range& aValues, bool aIgnoreCase) noexcept {
  int i = 0;
  for (const auto& v : aValues) {
    // The first match wins, so a later duplicate is never reported. The index is 0-based, unlike
    // that of Pos.
    if (aIgnoreCase ? AnsiSameText(aText, v) : aText == std::string_view(v)) return i;
    ++i;
  }
  return -1;
}
}  // namespace

int AnsiIndexText(std::string_view aText, std::initializer_list<std::string_view> aValues) noexcept {
  return IndexIn(aText, aValues, true);
}
int AnsiIndexText(std::string_view aText, const std::vector<std::string>& aValues) noexcept {
  return IndexIn(aText, aValues, true);
}
bool AnsiMatchText(std::string_view aText, std::initializer_list<std::string_view> aValues) noexcept {
  // The test has to include 0, which is a match on the first value.
  return IndexIn(aText, aValues, true) >= 0;
}
bool AnsiMatchText(std::string_view aText, const std::vector<std::string>& aValues) noexcept {
  return IndexIn(aText, aValues, true) >= 0;
}
int AnsiIndexStr(std::string_view aText, const std::vector<std::string>& aValues) noexcept {
  return IndexIn(aText, aValues, false);
}
bool AnsiMatchStr(std::string_view aText, const std::vector<std::string>& aValues) noexcept {
  return IndexIn(aText, aValues, false) >= 0;
}

std::string ReverseString(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  std::size_t end = s.size();
  while (end > 0) {
    // step back to the start of the last character
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    // The bytes stepped over must form exactly one sequence, otherwise only the last byte is
    // moved. For "aé" the first step takes two bytes and the result is "éa". A combining accent is
    // a character of its own and ends up before its base letter.
    if (Utf8SeqLen(s, start) != end - start) start = end - 1;  // malformed: one byte
    r.append(s.substr(start, end - start));
    end = start;
  }
  return r;
}

// The character is stored as UTF-8, so Str() of a vtChar argument can hold up to four bytes.
TVarRec::TVarRec(char32_t c) : FKind(vtChar) { Utf8Append(FStr, c); }

}  // namespace rtl
