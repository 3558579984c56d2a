// Regex: Perl-compatible regular expressions over UTF-8 text.
//
// A TRegex is compiled once and can then be matched any number of times, from
// several threads at once. Offsets of matches and groups are reported both in
// bytes and in characters (code points). Bytes that are not valid UTF-8 never
// match anything but do not make the match fail; they count as one character
// each, as the rest of the runtime library counts them. Every match runs under
// a processing limit, so a pattern that backtracks catastrophically fails with
// ERegexLimitError instead of hanging.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Exception.h"

namespace rx {

using rtl::Exception;

// Any error of a regular expression.
RTL_DECLARE_EXCEPTION(ERegexError, Exception);
// A match that exceeded its processing limit.
RTL_DECLARE_EXCEPTION(ERegexLimitError, ERegexError);

// A pattern that does not compile. The message reads
// "Expressão regular inválida "<pattern>" na posição <char offset>: <library
// message>" (the library's message is in English).
class ERegexCompileError : public ERegexError {
 public:
  ERegexCompileError(std::string aMessage, std::size_t aByteOffset, std::size_t aCharOffset)
      : ERegexError(std::move(aMessage)), FByteOffset(aByteOffset), FCharOffset(aCharOffset) {}
  const char* ClassName() const noexcept override { return "ERegexCompileError"; }
  // Where in the pattern compiling stopped, in bytes and in characters.
  std::size_t ByteOffset() const noexcept { return FByteOffset; }
  std::size_t CharOffset() const noexcept { return FCharOffset; }

 private:
  std::size_t FByteOffset;
  std::size_t FCharOffset;
};

// One capture group (or, at index 0, the whole match).
struct TRegexGroup {
  bool Matched = false;        // false for a group that took no part in the match
  std::size_t ByteOffset = 0;  // start in the subject, in bytes
  std::size_t ByteLength = 0;
  std::size_t CharOffset = 0;  // start in the subject, in characters
  std::size_t CharLength = 0;
  std::string Text;            // the matched text ("" when not matched)
};

// The result of one match attempt.
struct TRegexMatch {
  bool Found = false;
  // Groups[0] is the whole match, Groups[i] the i-th capture group; empty
  // when nothing was found.
  std::vector<TRegexGroup> Groups;

  // The whole match; an unmatched group when nothing was found.
  const TRegexGroup& Whole() const;
  // Capture group aIndex; an unmatched group when aIndex is out of range.
  const TRegexGroup& Group(std::size_t aIndex) const;
};

// Compile-time switches. The defaults are none: the pattern alone decides.
struct TRegexOptions {
  bool CaseInsensitive = false;  // (?i)
  bool Multiline = false;        // (?m): ^ and $ at line breaks
  bool DotAll = false;           // (?s): . matches line breaks
  bool Extended = false;         // (?x): blanks and # comments ignored
  // Limits of one match attempt: backtracking steps, depth of nested
  // backtracking, and the memory (in KiB) that backtracking may take.
  uint32_t MatchLimit = 10'000'000;
  uint32_t DepthLimit = 10'000'000;
  uint32_t HeapLimitKiB = 64 * 1024;
};

class TRegex {
 public:
  // Compiles aPattern as UTF-8; raises ERegexCompileError when it does not
  // compile.
  explicit TRegex(std::string_view aPattern, const TRegexOptions& aOptions = {});
  ~TRegex();
  TRegex(TRegex&&) noexcept;
  TRegex& operator=(TRegex&&) noexcept;
  TRegex(const TRegex&) = delete;
  TRegex& operator=(const TRegex&) = delete;

  // The pattern as given.
  const std::string& Pattern() const noexcept { return FPattern; }
  // Number of capture groups in the pattern.
  std::size_t GroupCount() const noexcept { return FGroupCount; }
  // Index of the named group (?<aName>...); -1 when there is none.
  int GroupIndex(std::string_view aName) const;

  // Searches aSubject from byte aStartByte (an offset inside a character
  // starts at the next character; an offset past the end finds nothing).
  // Offsets in the result count from the start of aSubject. Raises
  // ERegexLimitError when the limit is exceeded.
  TRegexMatch Match(std::string_view aSubject, std::size_t aStartByte = 0) const;
  // As Match, with the start given in characters.
  TRegexMatch MatchFromChar(std::string_view aSubject, std::size_t aStartChar) const;
  // True when the pattern matches somewhere in aSubject.
  bool IsMatch(std::string_view aSubject) const;
  // Every non-overlapping match from the start, left to right; after an
  // empty match the search resumes one character further.
  std::vector<TRegexMatch> MatchAll(std::string_view aSubject) const;

 private:
  TRegexMatch MatchAt(std::string_view aSubject, std::size_t aStartByte,
                      std::size_t aAnchorByte, std::size_t aAnchorChar) const;

  struct TCode;
  std::string FPattern;
  std::unique_ptr<TCode> FCode;
  std::size_t FGroupCount = 0;
};

}  // namespace rx
