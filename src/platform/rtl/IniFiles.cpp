// TIniFile: read-only profile files.
#include "platform/rtl/IniFiles.h"

#include "platform/rtl/Files.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Utf8.h"

namespace rtl {

namespace {

// s without the blanks (codes up to 32) around it.
std::string_view TrimView(std::string_view s) noexcept {
  // The casts below matter for UTF-8: where char is signed, bytes from 0x80 up would be negative
  // and be trimmed as blanks. A text of blanks alone ends with b == e and gives an empty view.
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

// Section and key names compare ignoring case, accented letters included
// (AnsiSameText). The folded form of a name is the same for two names exactly
// when AnsiSameText finds them equal: their byte length, then the upper case
// of each character as AnsiSameText decodes it.
std::string Folded(std::string_view s) {
  std::string r;
  r.reserve(s.size() + 8);
  const std::size_t n = s.size();
  // The length goes in as raw bytes, so the result is a lookup key for the maps and not text to
  // show.
  r.append(reinterpret_cast<const char*>(&n), sizeof n);
  std::size_t p = 0;
  while (p < s.size()) {
    // Utf8Next moves p past the character it decodes, which is what advances the loop.
    const char32_t c = AnsiUpperChar(Utf8Next(s, p));
    r.append(reinterpret_cast<const char*>(&c), sizeof c);
  }
  return r;
}

}  // namespace

TIniFile::TIniFile(std::string aFileName) : FFileName(std::move(aFileName)) {
  // A missing file leaves no sections, so later reads return their defaults; a file that exists
  // but cannot be read makes the constructor throw EFOpenError.
  if (FileExists(FFileName)) Parse(ReadTextFile(FFileName));
}

TIniFile::TIniFile(TFromText, std::string_view aText, std::string aFileName) : FFileName(std::move(aFileName)) {
  Parse(aText);
}

TIniFile::~TIniFile() = default;

std::unique_ptr<TIniFile> TIniFile::FromText(std::string_view aText, std::string aFileName) {
  return std::unique_ptr<TIniFile>(new TIniFile(TFromText{}, aText, std::move(aFileName)));
}

void TIniFile::Parse(std::string_view aText) {
  TSection* current = nullptr;
  std::size_t p = 0;
  const std::size_t n = aText.size();
  while (p < n) {
    std::size_t e = p;
    while (e < n && aText[e] != '\r' && aText[e] != '\n') ++e;
    const std::string_view line = TrimView(aText.substr(p, e - p));
    p = e;
    // Takes CR, LF or the pair CR LF as one line end.
    if (p < n && aText[p] == '\r') ++p;
    if (p < n && aText[p] == '\n') ++p;
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      std::size_t close = line.find(']');
      // A header without "]" runs to the end of the line, so "[abc" names the section abc. close
      // is at least 1, so close - 1 cannot wrap.
      if (close == std::string_view::npos) close = line.size();
      const std::string_view name = TrimView(line.substr(1, close - 1));
      // A section written twice is read from its first occurrence only.
      current = nullptr;
      // emplace does not replace an existing name, and its second result tells whether the name
      // was new. The size before push_back is the index the new section will get.
      if (FSectionIndex.emplace(Folded(name), FSections.size()).second) {
        FSections.push_back(TSection{std::string(name), {}, {}});
        // Taken afresh after push_back, which may move the sections in memory; the index map
        // stores positions for the same reason.
        current = &FSections.back();
      }
      continue;
    }
    // Skips keys ahead of the first header and those under a repeated section.
    if (!current) continue;
    // The first "=" divides the line, so "a=b=c" gives key a and value "b=c".
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = TrimView(line.substr(0, eq));
    std::string_view value = TrimView(line.substr(eq + 1));
    // Removes one pair of matching quotes, after trimming, so blanks inside them survive. The
    // length test leaves a single quote character alone.
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
      value = value.substr(1, value.size() - 2);
    // For a repeated key the index keeps the first entry, while the later one still joins FEntries
    // and shows up in the listings.
    current->FKeyIndex.emplace(Folded(key), current->FEntries.size());
    current->FEntries.push_back(TEntry{std::string(key), std::string(Utf8Left(value, kMaxValueLength))});
  }
}

const TIniFile::TSection* TIniFile::FindSection(std::string_view aName) const {
  auto it = FSectionIndex.find(Folded(aName));
  return it == FSectionIndex.end() ? nullptr : &FSections[it->second];
}

const TIniFile::TEntry* TIniFile::FindEntry(std::string_view aSection, std::string_view aIdent) const {
  const TSection* s = FindSection(aSection);
  if (!s) return nullptr;
  auto it = s->FKeyIndex.find(Folded(aIdent));
  return it == s->FKeyIndex.end() ? nullptr : &s->FEntries[it->second];
}

std::string TIniFile::ReadString(std::string_view aSection, std::string_view aIdent,
                                 std::string_view aDefault) const {
  const TEntry* e = FindEntry(aSection, aIdent);
  // A key written with nothing after "=" returns the empty text, not aDefault.
  return e ? e->FValue : std::string(aDefault);
}

int TIniFile::ReadInteger(std::string_view aSection, std::string_view aIdent, int aDefault) const {
  const TEntry* e = FindEntry(aSection, aIdent);
  if (!e) return aDefault;
  std::string text = e->FValue;
  // Rewrites "0x1F" as "$1F", the platform's hexadecimal notation; a bare "0x" is left as it is.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text = "$" + text.substr(2);
  return StrToIntDef(text, aDefault);
}

bool TIniFile::ReadBool(std::string_view aSection, std::string_view aIdent, bool aDefault) const {
  // Nonzero numbers count as true; a word such as "yes" is not a number and gives aDefault.
  return ReadInteger(aSection, aIdent, aDefault ? 1 : 0) != 0;
}

void TIniFile::ReadSections(TStrings& aStrings) const {
  // BeginUpdate needs its EndUpdate on both ways out, so the handler calls it before passing the
  // exception on.
  aStrings.BeginUpdate();
  try {
    aStrings.Clear();
    for (const TSection& s : FSections) aStrings.Add(s.FName);
  } catch (...) {
    aStrings.EndUpdate();
    throw;
  }
  aStrings.EndUpdate();
}

void TIniFile::ReadSection(std::string_view aSection, TStrings& aStrings) const {
  aStrings.BeginUpdate();
  try {
    aStrings.Clear();
    // An unknown section leaves the list empty, since it was cleared first; a repeated key is
    // listed once for each time it was written.
    if (const TSection* s = FindSection(aSection))
      for (const TEntry& e : s->FEntries) aStrings.Add(e.FKey);
  } catch (...) {
    aStrings.EndUpdate();
    throw;
  }
  aStrings.EndUpdate();
}

void TIniFile::ReadSectionValues(std::string_view aSection, TStrings& aStrings) const {
  aStrings.BeginUpdate();
  try {
    aStrings.Clear();
    if (const TSection* s = FindSection(aSection)) {
      for (const TEntry& e : s->FEntries) {
        // Each key shows the value ReadString gives it (the first one written).
        std::string line = e.FKey;
        line.push_back('=');
        // With "a=1" and "a=2" in one section, both lines come out as "a=1". at finds its key
        // because Parse indexes each entry it stores.
        line += s->FEntries[s->FKeyIndex.at(Folded(e.FKey))].FValue;
        aStrings.Add(std::move(line));
      }
    }
  } catch (...) {
    aStrings.EndUpdate();
    throw;
  }
  aStrings.EndUpdate();
}

bool TIniFile::SectionExists(std::string_view aSection) const {
  // A section counts as present when it holds at least one key, as the
  // platform's reader tells it from the key list.
  const TSection* s = FindSection(aSection);
  return s && !s->FEntries.empty();
}

bool TIniFile::ValueExists(std::string_view aSection, std::string_view aIdent) const {
  // A key with an empty value still counts as existing.
  return FindEntry(aSection, aIdent) != nullptr;
}

}  // namespace rtl
