// The DateUtils import: the date and time routines of the platform's
// DateUtils unit (parts, increments, spans, month bounds, encoding).
#pragma once

#include "platform/pascal/PSScript.h"

namespace ps {

class TPSImport_DateUtils : public TPSPlugin {
 public:
  void CompileImport1(TPSPascalCompiler& aCompiler) override;
  void ExecImport1(TPSExec& aExec) override;
};

}  // namespace ps
