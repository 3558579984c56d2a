// kvoNFSeXsdCustomDataset, SQL half: statements for keeping a dataset tree in
// relational tables (one table per dataset, named like it, one column per
// field, an integer key column HANDLE), in the PostgreSQL dialect, and the
// database reader that copies the records of an outside dataset into a tree.
//
// The generator produces text only; it executes nothing. Values are always
// written as literals that cannot end early: single quotes doubled, every
// backslash continued as an escape string ('a'||E'\\b'), so no value can
// change what a statement does. Filter and Order are SQL written by the
// caller and are used as they stand.
#pragma once

#include <memory>
#include <string>

#include "engines/kvoNFSeXsdCustomDatasetWriter.h"

namespace kvo {

// Options of the load queries.
class TkvoConvertSQLOptions : public rtl::TObject {
 public:
  TkvoConvertSQLOptions();
  ~TkvoConvertSQLOptions() override;
  std::string ClassName() const override { return "TkvoConvertSQLOptions"; }

  // Select list of the main query; its lines are joined by commas. Empty: built from the main dataset.
  rtl::TStringList& Fields() const { return *FFields; }
  void SetFields(const rtl::TStrings& aValue) { FFields->Assign(aValue); }
  // One related dataset a line: a dataset name, optionally "=" and a select list.
  rtl::TStringList& Relationships() const { return *FRelationships; }
  void SetRelationships(const rtl::TStrings& aValue) { FRelationships->Assign(aValue); }
  // Page size (0 or less: no paging) and offset of the first row.
  int Limit() const noexcept { return FLimit; }
  void SetLimit(int aValue) noexcept { FLimit = aValue; }
  int Start() const noexcept { return FStart; }
  void SetStart(int aValue) noexcept { FStart = aValue; }
  // Condition of the main query, or the argument list when IsFunction.
  const std::string& Filter() const noexcept { return FFilter; }
  void SetFilter(const std::string& aValue) { FFilter = aValue; }
  const std::string& Order() const noexcept { return FOrder; }
  void SetOrder(const std::string& aValue) { FOrder = aValue; }
  // The main "table" is a set-returning function.
  bool IsFunction() const noexcept { return FIsFunction; }
  void SetIsFunction(bool aValue) noexcept { FIsFunction = aValue; }

 private:
  std::unique_ptr<rtl::TStringList> FFields;
  std::unique_ptr<rtl::TStringList> FRelationships;
  int FLimit = 0;
  int FStart = 0;
  std::string FFilter;
  std::string FOrder;
  bool FIsFunction = false;
};

class TkvoSQLFactory : public rtl::TObject {
 public:
  TkvoSQLFactory();
  ~TkvoSQLFactory() override;
  std::string ClassName() const override { return "TkvoSQLFactory"; }

  // The options (not owned); EkvoXSDException "Opções de conversão de SQL estão vazias" while unset.
  TkvoConvertSQLOptions& Options() const;
  void SetOptions(TkvoConvertSQLOptions* aValue) noexcept { FOptions = aValue; }
  // Results of GetLoadQueries: the main query and "dataset=statement" lines.
  const std::string& MainQuery() const noexcept { return FMainQuery; }
  rtl::TStringList& SubQueries() const { return *FSubQueries; }

  // Fills MainQuery (the main dataset, item 1 of the tree's list) and SubQueries (one per relationship).
  void GetLoadQueries(TkvoCustomXsdDataset* aXsdDS);
  // The statement that stores the current record of aDataset, followed by CR LF.
  std::string GetSaveQuery(TKvoXSDClientDataSet* aDataset) const;
  // The statement that deletes the current record of aDataset (CR LF ended), or empty.
  std::string GetDeleteQuery(TKvoXSDClientDataSet* aDataset, const std::string& aMainTable) const;

  // The literal of a field's value: quoted, quotes doubled, backslashes
  // continued as escape strings; NULL for an empty dateTime or integer.
  static std::string ValueLiteral(db::TField* aField);

 private:
  TkvoConvertSQLOptions* FOptions = nullptr;
  std::string FMainQuery;
  std::unique_ptr<rtl::TStringList> FSubQueries;
};

// The database reader: the engine of the file type ftDatabase.
class TkvoConvertDatasetToXSDDataSet : public TkvoConvertFactory {
 public:
  explicit TkvoConvertDatasetToXSDDataSet(TkvoCustomXsdDataset* aCustomXsdDataset);
  ~TkvoConvertDatasetToXSDDataSet() override;
  std::string ClassName() const override { return "TkvoConvertDatasetToXSDDataSet"; }

  TkvoSQLFactory& SQLFactory() const { return *FSQLFactory; }
  // This engine reads datasets, not file content: EkvoXSDException.
  void PopulaDataSet() override;
  // Appends one record to the tree dataset named like aDataset for every
  // record of aDataset that has a non-null value for one of its fields.
  void LoadFromDataset(db::TDataSet* aDataset) override;

 private:
  std::unique_ptr<TkvoSQLFactory> FSQLFactory;
};

}  // namespace kvo
