// The Forms import. The component is non-visual and runs inside a host, so
// forms exist only as declarations that scripts may name: a form a script
// creates is a component without a window, ShowModal answers mrCancel at once
// and Show does nothing; Application.ProcessMessages returns at once.
#pragma once

#include "platform/pascal/PSScript.h"

namespace ps {

class TPSImport_Forms : public TPSPlugin {
 public:
  // TForm, TApplication and the Application variable.
  bool EnableForms = true;
  // TMenuItem, TMenu, TMainMenu and TPopupMenu.
  bool EnableMenus = true;

  void CompileImport1(TPSPascalCompiler& aCompiler) override;
  void ExecImport1(TPSExec& aExec) override;
};

}  // namespace ps
