// The DBClient import: the in-memory client dataset (CreateDataSet,
// EmptyDataSet, IndexFieldNames and the master-detail link). Needs the DB import.
#pragma once

#include "platform/pascal/PSScript.h"

namespace ps {

class TPSImport_DBClient : public TPSPlugin {
 public:
  void CompileImport1(TPSPascalCompiler& aCompiler) override;
  void ExecImport1(TPSExec& aExec) override;
};

}  // namespace ps
