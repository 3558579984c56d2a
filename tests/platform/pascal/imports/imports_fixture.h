// An engine with every standard import plugin, in the order a converter adds
// them, and an `Output` string variable.
#pragma once

#include <string>

#include "platform/pascal/PSScript.h"
#include "platform/pascal/imports/uPSI_Classes.h"
#include "platform/pascal/imports/uPSI_ComObj.h"
#include "platform/pascal/imports/uPSI_DB.h"
#include "platform/pascal/imports/uPSI_DBClient.h"
#include "platform/pascal/imports/uPSI_DateUtils.h"
#include "platform/pascal/imports/uPSI_Dialogs.h"
#include "platform/pascal/imports/uPSI_Forms.h"

namespace imptest {

struct Engine {
  ps::TPSImport_Classes classes;
  ps::TPSImport_DateUtils dateUtils;
  ps::TPSImport_DB dbImport;
  ps::TPSImport_ComObj comObj;
  ps::TPSImport_Forms forms;
  ps::TPSImport_DBClient dbClient;
  ps::TPSImport_Dialogs dialogs;
  ps::TPSScript script;
  std::string out;

  Engine() {
    forms.EnableMenus = false;
    for (ps::TPSPlugin* p : std::initializer_list<ps::TPSPlugin*>{&classes, &dateUtils, &dbImport, &comObj, &forms, &dbClient, &dialogs})
      script.Plugins().Add()->Plugin = p;
    script.MainFileName = "main";
    script.OnCompile = [](ps::TPSScript& e) { e.AddRegisteredPTRVariable("Output", "string"); };
    script.OnExecute = [this](ps::TPSScript& e) { e.SetPointerToData("Output", &out); };
  }

  // Compile messages joined by new lines; empty when the compile succeeded.
  std::string CompileErrors(const std::string& src) {
    script.SetScript(src);
    if (script.Compile()) return "";
    std::string m;
    for (int i = 0; i < script.CompilerMessageCount(); ++i) m += script.CompilerMessageToString(i) + "\n";
    return m.empty() ? "failed" : m;
  }
  // Compiles and runs; "ok" or the run-time error with its position.
  std::string Run(const std::string& src) {
    std::string ce = CompileErrors(src);
    if (!ce.empty()) return "compile: " + ce;
    return Execute();
  }
  std::string Execute() {
    if (script.Execute()) return "ok";
    return script.ExecErrorClassName() + ": " + script.ExecErrorToString() + " @" + std::to_string(script.ExecErrorRow()) + ":" +
           std::to_string(script.ExecErrorCol());
  }
};

}  // namespace imptest
