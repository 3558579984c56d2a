// The Dialogs import. Nothing may wait for a person during a conversion: every
// message goes to the debug-output channel and the dialogs answer at once —
// MessageDlg with its default button, InputBox with its default text,
// InputQuery and the file dialogs' Execute with False.
#pragma once

#include "platform/pascal/PSScript.h"

namespace ps {

class TPSImport_Dialogs : public TPSPlugin {
 public:
  void CompileImport1(TPSPascalCompiler& aCompiler) override;
  void ExecImport1(TPSExec& aExec) override;
};

}  // namespace ps
