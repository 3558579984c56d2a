// kvoNFSeXsdUtils, mapping file part: TkvoMappingFile (read access to a mapping file).
//
// A mapping file is an INI file written on Windows (CR LF, Windows-1252 or UTF-8
// with or without a byte-order mark) with these sections:
//   [XML] (or another configuration section)  build and writing options of a tree
//   [comandos]                                 Dataset.Insert=TX2 command, Dataset.Post=...
//   [<root dataset>]                           field name=XPath
//   [OBRIGATORIEDADE]                          XPath=true|false (written even when empty)
// The whole file is read into a table (Section 100, Name 512, Value 512
// characters; longer texts are cut), one record per entry in file order. Every
// lookup compares exactly: letter case counts.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "platform/rtl/Classes.h"

namespace rtl {
class TIniFile;
}

namespace kvo {

class TkvoDataSet;

// Name of the section of mandatory tags.
inline constexpr const char* kMappingMandatorySection = "OBRIGATORIEDADE";

class TkvoMappingFile : public rtl::TObject {
 public:
  // An empty table.
  TkvoMappingFile();
  ~TkvoMappingFile() override;
  std::string ClassName() const override { return "TkvoMappingFile"; }

  // Replaces the table with the entries of aFileName. A missing file gives an
  // empty table; any error while reading raises EkvoXSDException
  // "Erro ao carregar arquivo de Mapping.".
  virtual void LoadMapping(const std::string& aFileName);
  // The key of the first entry of section aDatasetName whose value is aXpath,
  // or empty.
  virtual std::string FindFieldNameByXpath(const std::string& aDatasetName, const std::string& aXpath) const;
  // True when the table holds no entry.
  virtual bool IsEmpty() const;
  // Replaces aStrings' lines with one key=value line per entry of aSection, in file order.
  virtual void ReadSectionValues(const std::string& aSection, rtl::TStrings& aStrings) const;
  // True when the first entry of section OBRIGATORIEDADE keyed aXpath has the
  // value true in any letter case (1 is not true).
  virtual bool IsMandatoryTag(const std::string& aXpath) const;

  // Every entry of the table in file order, as one text: equal texts mean
  // equal tables (the tree cache keys built trees by it).
  const std::string& Fingerprint() const noexcept;

  // The file of the last load and the profile read from it then (null before
  // a load): whoever needs the file's sections again reads them here instead
  // of reading the file once more.
  const std::string& FileName() const noexcept { return FFileName; }
  const rtl::TIniFile* Ini() const noexcept;

  // The table (read it, do not change it).
  TkvoDataSet& Dataset() const { return Table(); }

  // The parsed form of a mapping file is kept per process, per file name,
  // and shared by every object that loads the same text (the file is read
  // on every load and compared whole, so a changed file is parsed again).
  // At most Capacity() files are kept (16 by default), the least recently
  // used leaving first; Clear() empties the cache (the control's
  // LimparCaches()).
  static void ClearCache();
  static std::size_t CacheCapacity();
  static void SetCacheCapacity(std::size_t aFiles);
  // Whether the last LoadMapping of this object reused a parsed form.
  bool LastLoadCached() const noexcept { return FLastLoadCached; }

  // One parsed file: its profile, its entries in file order (texts cut) and
  // the lookups derived from them. Immutable once made.
  struct TParsed;

 private:
  // The table, made on first use from the parsed entries: most mapping
  // objects are never loaded, and most loaded ones are only looked up.
  TkvoDataSet& Table() const;

  mutable std::unique_ptr<TkvoDataSet> FDataset;
  mutable bool FTableFilled = true;  // the table holds the entries of FParsed
  std::shared_ptr<const TParsed> FParsed;
  std::string FFileName;
  bool FLastLoadCached = false;
};

}  // namespace kvo
