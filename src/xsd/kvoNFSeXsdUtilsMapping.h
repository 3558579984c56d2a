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
  const std::string& Fingerprint() const noexcept { return FFingerprint; }

  // The file of the last load and the profile read from it then (null before
  // a load): whoever needs the file's sections again reads them here instead
  // of reading the file once more.
  const std::string& FileName() const noexcept { return FFileName; }
  const rtl::TIniFile* Ini() const noexcept { return FIni.get(); }

  // The table (read it, do not change it).
  TkvoDataSet& Dataset() const { return Table(); }

 private:
  void Append(const std::string& aSection, const std::string& aName, const std::string& aValue);
  // The table, made on first use: most mapping objects are never loaded.
  TkvoDataSet& Table() const;

  mutable std::unique_ptr<TkvoDataSet> FDataset;
  // Derived from the table after each load: the first key for a section and a
  // value, and the first value for a mandatory-tag key. Lookups run once per
  // field of a tree, so they must not scan the table.
  std::unordered_map<std::string, std::string> FKeyByValue;
  std::unordered_map<std::string, std::string> FMandatory;
  std::string FFingerprint;
  std::string FFileName;
  std::shared_ptr<const rtl::TIniFile> FIni;
};

}  // namespace kvo
