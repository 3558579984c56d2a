// TIniFile: read-only access to a profile file (INI) under the Windows
// profile-file rules:
// - a section starts at a line "[name]"; entries are "key=value" lines split at
//   the first "=", with the blanks around key and value dropped; a value held
//   in matching single or double quotes loses the quotes;
// - section and key names ignore letter case; for a key written twice the first
//   one counts; a section written twice is read from its first occurrence;
// - values are read up to 2047 characters;
// - lines starting with ";" are comments, blank lines and lines without "="
//   outside a header are ignored.
// The file is read once, BOM-aware (ReadTextFile), when the object is made.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/rtl/Classes.h"

namespace rtl {

class TIniFile : public TObject {
 public:
  // Reads aFileName; a file that does not exist gives an empty profile.
  explicit TIniFile(std::string aFileName);
  ~TIniFile() override;
  std::string ClassName() const override { return "TIniFile"; }

  // A profile read from aText, reporting aFileName as its name.
  static std::unique_ptr<TIniFile> FromText(std::string_view aText, std::string aFileName = {});

  // The longest value ReadString returns, in characters.
  static constexpr int kMaxValueLength = 2047;

  const std::string& FileName() const noexcept { return FFileName; }

  // The value of aIdent in aSection, or aDefault when either is missing.
  std::string ReadString(std::string_view aSection, std::string_view aIdent,
                         std::string_view aDefault) const;
  // The value as an integer ("0x" prefix allowed), aDefault when missing or not a number.
  int ReadInteger(std::string_view aSection, std::string_view aIdent, int aDefault) const;
  // ReadInteger(..., aDefault ? 1 : 0) != 0, as the platform reads booleans.
  bool ReadBool(std::string_view aSection, std::string_view aIdent, bool aDefault) const;
  // The section names in file order (each once), replacing aStrings' lines.
  void ReadSections(TStrings& aStrings) const;
  // The keys of aSection in file order, replacing aStrings' lines.
  void ReadSection(std::string_view aSection, TStrings& aStrings) const;
  // One "key=value" line per key of aSection (the value as ReadString gives
  // it), replacing aStrings' lines.
  void ReadSectionValues(std::string_view aSection, TStrings& aStrings) const;
  // True when aSection holds at least one key (an empty section counts as absent).
  bool SectionExists(std::string_view aSection) const;
  bool ValueExists(std::string_view aSection, std::string_view aIdent) const;

 private:
  struct TEntry {
    std::string FKey;
    std::string FValue;
  };
  struct TSection {
    std::string FName;
    std::vector<TEntry> FEntries;
    std::unordered_map<std::string, std::size_t> FKeyIndex;  // folded key -> first entry with it
  };
  struct TFromText {};
  TIniFile(TFromText, std::string_view aText, std::string aFileName);
  void Parse(std::string_view aText);
  const TSection* FindSection(std::string_view aName) const;
  const TEntry* FindEntry(std::string_view aSection, std::string_view aIdent) const;

  std::string FFileName;
  std::vector<TSection> FSections;
  // Folded section name -> its section. Names are found through the folded
  // form, which matches exactly when the names compare equal ignoring case,
  // so reading a file costs time in proportion to its size.
  std::unordered_map<std::string, std::size_t> FSectionIndex;
};

}  // namespace rtl
