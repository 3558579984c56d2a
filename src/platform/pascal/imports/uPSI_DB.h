// The DB import: fields and their classes, the field list and definitions,
// datasets with navigation, editing, filters and Locate, data sources, and the
// enumerations TFieldType and TDataSetState, over the data-access layer.
#pragma once

#include "platform/pascal/PSScript.h"

namespace ps {

class TPSImport_DB : public TPSPlugin {
 public:
  void CompileImport1(TPSPascalCompiler& aCompiler) override;
  void ExecImport1(TPSExec& aExec) override;
};

}  // namespace ps
