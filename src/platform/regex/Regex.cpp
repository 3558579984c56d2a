// Regex: the wrapper over PCRE2 (8-bit code units, UTF mode).
#define PCRE2_CODE_UNIT_WIDTH 8
#include "platform/regex/Regex.h"

#include <pcre2.h>

#include "platform/rtl/Utf8.h"

namespace rx {

namespace {

// Compiles a pattern once and runs searches over UTF-8 text, reporting positions in bytes and in
// characters. The TRegex constructor fills a TCode with the compiled pattern and a match context
// carrying the limits; after that neither is changed by matching. The search methods all end in
// MatchAt, which allocates its own match data per call, so concurrent searches share no writable
// state. PCRE2 works in bytes, and MatchAt derives character offsets from a known byte and
// character pair that its caller supplies.
std::string LibraryMessage(int aCode) {
  PCRE2_UCHAR buffer[256];
  const int n = pcre2_get_error_message(aCode, buffer, sizeof buffer);
  if (n < 0) return "erro " + std::to_string(aCode);
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
}

// PCRE2 accepts a null subject only with length 0 in recent versions; give
// it a real pointer always.
PCRE2_SPTR SubjectPtr(std::string_view s) {
  static const char kEmpty[] = "";
  return reinterpret_cast<PCRE2_SPTR>(s.empty() ? kEmpty : s.data());
}

// True for bytes of the form 10xxxxxx, which never start a UTF-8 character.
bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// pos itself when it starts a character (or is a stray byte); the end of the
// well-formed character that pos lies inside otherwise.
std::size_t CharBoundaryAtOrAfter(std::string_view s, std::size_t pos) {
  if (pos >= s.size()) return pos;
  // Three steps back are enough because a UTF-8 character has at most four bytes. With "é" at
  // bytes 0 and 1, pos 1 finds the lead byte at 0, whose length 2 exceeds the step 1, and the
  // result is 2. A lead byte whose sequence ends at or before pos leaves pos alone.
  for (std::size_t back = 1; back <= 3 && back <= pos; ++back) {
    const std::size_t p = pos - back;
    if (!IsContinuationByte(s[p])) {
      const std::size_t len = rtl::Utf8SeqLen(s, p);
      return len > back ? p + len : pos;
    }
  }
  return pos;
}

// Lets Group return a reference even for an index out of range; it lives as long as the program.
const TRegexGroup kUnmatched{};

}  // namespace

// Owns the PCRE2 handles and keeps their types out of the header. The free functions accept null,
// so a constructor that throws halfway still releases just what was created.
struct TRegex::TCode {
  pcre2_code* Code = nullptr;
  pcre2_match_context* Context = nullptr;
  ~TCode() {
    pcre2_match_context_free(Context);
    pcre2_code_free(Code);
  }
};

const TRegexGroup& TRegexMatch::Whole() const { return Group(0); }

const TRegexGroup& TRegexMatch::Group(std::size_t aIndex) const {
  return aIndex < Groups.size() ? Groups[aIndex] : kUnmatched;
}

TRegex::TRegex(std::string_view aPattern, const TRegexOptions& aOptions)
    : FPattern(aPattern), FCode(std::make_unique<TCode>()) {
  // PCRE2_MATCH_INVALID_UTF is what lets a subject with malformed bytes be searched instead of
  // being rejected.
  uint32_t flags = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
  if (aOptions.CaseInsensitive) flags |= PCRE2_CASELESS;
  if (aOptions.Multiline) flags |= PCRE2_MULTILINE;
  if (aOptions.DotAll) flags |= PCRE2_DOTALL;
  if (aOptions.Extended) flags |= PCRE2_EXTENDED;
  int error = 0;
  PCRE2_SIZE offset = 0;
  FCode->Code = pcre2_compile(SubjectPtr(FPattern), FPattern.size(), flags, &error, &offset,
                              nullptr);
  if (FCode->Code == nullptr) {
    const std::size_t byteOffset = offset > FPattern.size() ? FPattern.size() : offset;
    // Counts the characters before the error: 3 bytes of "é(" become character offset 2.
    const std::size_t charOffset =
        rtl::Utf8Length(std::string_view(FPattern).substr(0, byteOffset));
    throw ERegexCompileError("Expressão regular inválida \"" + FPattern + "\" na posição " +
                                 std::to_string(charOffset) + ": " + LibraryMessage(error),
                             byteOffset, charOffset);
  }
  FCode->Context = pcre2_match_context_create(nullptr);
  if (FCode->Context == nullptr)
    throw ERegexError("Memória insuficiente para a expressão regular");
  pcre2_set_match_limit(FCode->Context, aOptions.MatchLimit);
  pcre2_set_depth_limit(FCode->Context, aOptions.DepthLimit);
  pcre2_set_heap_limit(FCode->Context, aOptions.HeapLimitKiB);
  uint32_t captures = 0;
  // The count leaves out the whole match, hence the FGroupCount + 1 in MatchAt.
  pcre2_pattern_info(FCode->Code, PCRE2_INFO_CAPTURECOUNT, &captures);
  FGroupCount = captures;
}

TRegex::~TRegex() = default;
// Defined here because TCode is incomplete in the header. A moved-from TRegex has no FCode, so it
// may only be destroyed or assigned to.
TRegex::TRegex(TRegex&&) noexcept = default;
TRegex& TRegex::operator=(TRegex&&) noexcept = default;

int TRegex::GroupIndex(std::string_view aName) const {
  // The library needs a terminated name, which a string_view does not promise.
  const std::string name(aName);
  const int n =
      pcre2_substring_number_from_name(FCode->Code, reinterpret_cast<PCRE2_SPTR>(name.c_str()));
  return n > 0 ? n : -1;
}

// aAnchorByte and aAnchorChar must describe the same position in aSubject, on a character
// boundary; 0 and 0 fits any subject.
TRegexMatch TRegex::MatchAt(std::string_view aSubject, std::size_t aStartByte,
                            std::size_t aAnchorByte, std::size_t aAnchorChar) const {
  TRegexMatch result;
  aStartByte = CharBoundaryAtOrAfter(aSubject, aStartByte);
  // A start equal to the size still runs, since patterns such as $ can match at the very end.
  if (aStartByte > aSubject.size()) return result;

  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
      pcre2_match_data_create_from_pattern(FCode->Code, nullptr), &pcre2_match_data_free);
  if (!data) throw ERegexError("Memória insuficiente para a expressão regular");
  // On success rc is one more than the highest group that matched.
  const int rc = pcre2_match(FCode->Code, SubjectPtr(aSubject), aSubject.size(), aStartByte, 0,
                             data.get(), FCode->Context);
  if (rc == PCRE2_ERROR_NOMATCH) return result;
  if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT ||
      rc == PCRE2_ERROR_HEAPLIMIT) {
    throw ERegexLimitError("Expressão regular \"" + FPattern +
                           "\" excedeu o limite de processamento (" + LibraryMessage(rc) + ")");
  }
  if (rc < 0) {
    throw ERegexError("Erro ao aplicar a expressão regular \"" + FPattern +
                      "\": " + LibraryMessage(rc));
  }

  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
  result.Found = true;
  result.Groups.resize(FGroupCount + 1);
  for (std::size_t i = 0; i <= FGroupCount; ++i) {
    TRegexGroup& g = result.Groups[i];
    const PCRE2_SIZE start = ovector[2 * i], end = ovector[2 * i + 1];
    // Groups past the returned count, and groups that took no part, are unset.
    if (static_cast<int>(i) >= rc || start == PCRE2_UNSET || end < start) continue;
    g.Matched = true;
    g.ByteOffset = start;
    g.ByteLength = end - start;
    g.Text.assign(aSubject.data() + start, end - start);
    // Counts only from the anchor onward. In "éa éb", with the anchor at byte 2, character 1, a
    // match at byte 6 adds the 3 characters of "a é" and gives 4. A match that starts before the
    // anchor is counted from the beginning.
    g.CharOffset = start >= aAnchorByte
                       ? aAnchorChar + rtl::Utf8Length(aSubject.substr(aAnchorByte,
                                                                       start - aAnchorByte))
                       : rtl::Utf8Length(aSubject.substr(0, start));
    g.CharLength = rtl::Utf8Length(g.Text);
  }
  return result;
}

TRegexMatch TRegex::Match(std::string_view aSubject, std::size_t aStartByte) const {
  return MatchAt(aSubject, aStartByte, 0, 0);
}

TRegexMatch TRegex::MatchFromChar(std::string_view aSubject, std::size_t aStartChar) const {
  const std::size_t startByte = rtl::Utf8ByteOffset(aSubject, aStartChar);
  // A start equal to the length is allowed and searches at the end of the text.
  if (aStartChar > rtl::Utf8Length(aSubject)) return TRegexMatch{};
  return MatchAt(aSubject, startByte, startByte, aStartChar);
}

bool TRegex::IsMatch(std::string_view aSubject) const { return Match(aSubject).Found; }

std::vector<TRegexMatch> TRegex::MatchAll(std::string_view aSubject) const {
  std::vector<TRegexMatch> all;
  std::size_t start = 0, anchorByte = 0, anchorChar = 0;
  while (start <= aSubject.size()) {
    TRegexMatch m = MatchAt(aSubject, start, anchorByte, anchorChar);
    if (!m.Found) break;
    const TRegexGroup& whole = m.Groups[0];
    // Moving the anchor to each match keeps a long subject from being recounted from its beginning
    // for every result.
    anchorByte = whole.ByteOffset;
    anchorChar = whole.CharOffset;
    start = whole.ByteOffset + whole.ByteLength;
    if (whole.ByteLength == 0) {
      if (start >= aSubject.size()) {
        all.push_back(std::move(m));
        break;
      }
      // Without this step the same empty match would be found forever. It moves by a whole
      // character: x* on "ab" gives empty matches at 0, 1 and 2, and the last one leaves through
      // the branch above.
      start += rtl::Utf8SeqLen(aSubject, start);
    }
    all.push_back(std::move(m));
  }
  return all;
}

}  // namespace rx
