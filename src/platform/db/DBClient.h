// DBClient: the in-memory client dataset, publishing the table operations of
// TDataSet: creating the table from definitions or persistent fields,
// emptying it, ordering by index fields and the master-detail link.
#pragma once

#include "platform/db/DB.h"

namespace db {

class TCustomClientDataSet : public TDataSet {
 public:
  using TDataSet::TDataSet;
  std::string ClassName() const override { return "TCustomClientDataSet"; }

  // Creates and opens the table: from the fields already created when there
  // are any (the definitions are rebuilt from them), else from FieldDefs,
  // asking GetFieldClass for each definition's field class.
  using TDataSet::CreateDataSet;
  // Removes every record; the structure stays.
  using TDataSet::EmptyDataSet;
  // The master's data source; with MasterFields and IndexFieldNames the
  // dataset shows only the records whose leading index fields equal the
  // master's MasterFields, follows the master as it moves, and gives new
  // records the master's key.
  using TDataSet::MasterSource;
  using TDataSet::SetMasterSource;
  // Names of the master's key fields, separated by ";".
  using TDataSet::MasterFields;
  using TDataSet::SetMasterFields;
  // Names of the fields, separated by ";", that order the records (and whose
  // leading ones hold the link to the master).
  using TDataSet::IndexFieldNames;
  using TDataSet::SetIndexFieldNames;
};

class TClientDataSet : public TCustomClientDataSet {
 public:
  using TCustomClientDataSet::TCustomClientDataSet;
  std::string ClassName() const override { return "TClientDataSet"; }
};

}  // namespace db
