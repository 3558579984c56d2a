// kvoNFSeXsdCustomDataset, TX2 half: TKvoConvertTx2ToDataSet reads TX2 text
// into a dataset tree.
//
// TX2 is line-oriented: a command line (a value of the mapping file's
// "comandos" section, e.g. INCLUIRRPS for Rps.Insert=INCLUIRRPS) opens or
// stores a record of one dataset; a field line name=value (name a key of the
// section named like the root dataset) sets a field of the dataset the last
// command selected. Lines before the first command are ignored, blank lines
// are skipped; line numbers in messages count every line from 1.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "engines/kvoNFSeXsdCustomDatasetWriter.h"

namespace kvo {

class TKvoConvertTx2ToDataSet : public TkvoConvertFactory {
 public:
  // The base constructor, the line list, then LoadMappingLists (the tree must be built).
  explicit TKvoConvertTx2ToDataSet(TkvoCustomXsdDataset* aCustomXsdDataset);
  ~TKvoConvertTx2ToDataSet() override;
  std::string ClassName() const override { return "TKvoConvertTx2ToDataSet"; }

  // The TX2 lines (of a text given by SetFileContent, split on first use).
  virtual rtl::TStringList& GetTxt2File() const;
  virtual void SetTxt2File(const rtl::TStrings& aValue);

  // Stores the name and loads the file's lines (BOM-aware text);
  // EkvoXSDException "Arquivo <name> não encontrado" when there is no such file.
  void SetFileName(const std::string& aValue) override;
  // Stores the text and splits it into lines (CR, LF or CR LF).
  void SetFileContent(const std::string& aValue) override;
  // Reads the lines into the tree. Records written before an error stay.
  void PopulaDataSet() override;

  // Applies the command at aIndex of the command list; answers the position
  // of its dataset in the tree's list (the list's count when none matched).
  virtual int ExecuteCommand(int aIndex);
  // Sets one field of the dataset at aDataSetIndex from a name=value line.
  virtual bool WriteFieldLine(int aDataSetIndex, const std::string& aLine);

  // Command and field-name lookups through hash tables (true, the default) or
  // through the lists' own searches (false); same results.
  void SetUseLookupIndex(bool aValue) noexcept { FUseLookupIndex = aValue; }

 private:
  void BuildLookups();
  // Position of the first command whose text equals aLine ignoring case, or -1.
  int CommandIndexOf(const std::string& aLine) const;
  // Whether aName is a key of the field-name list (ignoring case).
  bool IsKnownField(const std::string& aName) const;

  std::unique_ptr<rtl::TStringList> FTxt2File;
  // A text given by SetFileContent is read line by line where it is; the
  // line list is made only when asked for.
  mutable bool FLinesPending = false;
  std::string FLine;  // the line being read (storage reused)
  bool FUseLookupIndex = true;
  std::unordered_map<std::string, int> FCommandByText;
  std::unordered_map<std::string, int> FFieldByName;
  // Longest command text in bytes: a plain-ASCII line longer than it is no command.
  size_t FMaxCommandLength = 0;
  // Some command text holds "=": otherwise a line with "=" is never a command.
  bool FCommandWithEquals = false;
  // Case-folded text of the line or name being looked up (storage reused).
  mutable std::string FFolded;
};

}  // namespace kvo
