// FormatMaskText: a value laid out by an edit mask.
//
// A mask has up to three sections separated by ";": the mask proper; "0"
// when the value carries only the typed characters (the mask's literals are
// inserted) or "1" / absent when the value may already carry them; and the
// character that stands for a missing character (a blank when absent).
#include <algorithm>
#include <vector>

#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Utf8.h"
#include "script/kvoXsdHelpers.h"

namespace kvo {

namespace {

// How a typed character is changed.
enum class TMaskCase { None, Upper, Lower };

// One position of the mask: a literal that is written as it is, or a place
// for one character of the value.
struct TMaskItem {
  bool Literal = false;
  char32_t Char = 0;  // the literal
  TMaskCase Case = TMaskCase::None;
};

std::vector<char32_t> CodePoints(std::string_view s) {
  std::vector<char32_t> out;
  for (std::size_t p = 0; p < s.size();) out.push_back(rtl::Utf8Next(s, p));
  return out;
}

// Splits the mask at the first two ";" that are not escaped by "\".
std::vector<std::vector<char32_t>> Sections(const std::vector<char32_t>& aMask) {
  std::vector<std::vector<char32_t>> sections(1);
  for (std::size_t i = 0; i < aMask.size(); ++i) {
    char32_t c = aMask[i];
    if (c == U'\\' && i + 1 < aMask.size() && sections.size() == 1) {
      sections.back().push_back(c);
      sections.back().push_back(aMask[++i]);
    } else if (c == U';' && sections.size() < 3) {
      sections.emplace_back();
    } else {
      sections.back().push_back(c);
    }
  }
  return sections;
}

std::vector<TMaskItem> ParseMask(const std::vector<char32_t>& aMask, bool& aReverse) {
  const rtl::TFormatSettings& fs = rtl::FormatSettings();
  std::vector<TMaskItem> items;
  TMaskCase mode = TMaskCase::None;
  for (std::size_t i = 0; i < aMask.size(); ++i) {
    const char32_t c = aMask[i];
    switch (c) {
      case U'!': aReverse = true; break;
      case U'>':
        if (i + 1 < aMask.size() && aMask[i + 1] == U'<') {
          mode = TMaskCase::None;
          ++i;
        } else {
          mode = TMaskCase::Upper;
        }
        break;
      case U'<': mode = TMaskCase::Lower; break;
      case U'\\':
        if (i + 1 < aMask.size()) items.push_back({true, aMask[++i], mode});
        break;
      case U'0': case U'9': case U'#': case U'L': case U'l': case U'A': case U'a': case U'C': case U'c':
        items.push_back({false, 0, mode});
        break;
      case U'/': items.push_back({true, static_cast<char32_t>(fs.DateSeparator), mode}); break;
      case U':': items.push_back({true, static_cast<char32_t>(fs.TimeSeparator), mode}); break;
      case U'_': items.push_back({true, U' ', mode}); break;
      default: items.push_back({true, c, mode}); break;
    }
  }
  return items;
}

char32_t ApplyCase(char32_t c, TMaskCase aCase) {
  switch (aCase) {
    case TMaskCase::Upper: return rtl::AnsiUpperChar(c);
    case TMaskCase::Lower: return rtl::AnsiLowerChar(c);
    case TMaskCase::None: break;
  }
  return c;
}

// Lays aValue over aItems from the first position to the last. With
// aLiteralsInValue, a value character equal to the literal at its place is
// taken as that literal. Missing characters become aBlank; characters left
// over are kept after the mask.
std::vector<char32_t> Lay(const std::vector<TMaskItem>& aItems, const std::vector<char32_t>& aValue,
                          bool aLiteralsInValue, char32_t aBlank) {
  std::vector<char32_t> out;
  std::size_t v = 0;
  for (const TMaskItem& item : aItems) {
    if (item.Literal) {
      if (aLiteralsInValue && v < aValue.size() && aValue[v] == item.Char) ++v;
      out.push_back(item.Char);
    } else {
      out.push_back(v < aValue.size() ? ApplyCase(aValue[v++], item.Case) : aBlank);
    }
  }
  out.insert(out.end(), aValue.begin() + static_cast<std::ptrdiff_t>(v), aValue.end());
  return out;
}

}  // namespace

std::string FormatMaskText(const std::string& EditMask, const std::string& Value) {
  const auto sections = Sections(CodePoints(EditMask));
  if (sections[0].empty()) return Value;
  bool reverse = false;
  std::vector<TMaskItem> items = ParseMask(sections[0], reverse);
  const bool literalsInValue = !(sections.size() > 1 && sections[1].size() == 1 && sections[1][0] == U'0');
  const char32_t blank = sections.size() > 2 && !sections[2].empty() ? sections[2][0] : U' ';
  std::vector<char32_t> value = CodePoints(Value);
  if (reverse) {
    // Filled from the right: missing characters go in front.
    std::reverse(items.begin(), items.end());
    std::reverse(value.begin(), value.end());
  }
  std::vector<char32_t> out = Lay(items, value, literalsInValue, blank);
  if (reverse) std::reverse(out.begin(), out.end());
  std::string result;
  for (char32_t c : out) rtl::Utf8Append(result, c);
  return result;
}

}  // namespace kvo
