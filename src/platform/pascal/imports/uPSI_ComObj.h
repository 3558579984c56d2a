// The ComObj import: creating and attaching to automation objects. This build
// has no COM: both routines raise EOleSysError saying so.
#pragma once

#include "platform/pascal/PSScript.h"

namespace ps {

class TPSImport_ComObj : public TPSPlugin {
 public:
  void CompileImport1(TPSPascalCompiler& aCompiler) override;
  void ExecImport1(TPSExec& aExec) override;
};

}  // namespace ps
