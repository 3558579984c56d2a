// uPSI_SysUtils: the plugin that offers scripts the system's helper library
// (dates, money, XML selection and escaping, regular expressions, padding)
// and the standard string, file, date and number routines, through a
// TkvoPluginFunctionList bound by name.
#pragma once

#include <memory>

#include "platform/pascal/PSScript.h"
#include "script/kvoConverterUtils.h"

namespace kvo {

class TPSImport_SysUtils : public ps::TPSPlugin {
 public:
  // Creates and fills the function list.
  TPSImport_SysUtils();
  ~TPSImport_SysUtils() override;

  // The base types, functions and constants, then every entry of the list.
  void CompileImport1(ps::TPSPascalCompiler& CompExec) override;
  // The base functions, then every entry's routine under its NomeProc.
  void ExecImport1(ps::TPSExec& CompExec) override;

  const TkvoPluginFunctionList& FunctionList() const { return *FFunctionList; }

 private:
  // Both made once per process and shared by every plugin.
  std::shared_ptr<const TkvoPluginFunctionList> FFunctionList;
  // The base functions and every entry's declaration as one text (the
  // compiler then reads one text per compile instead of 57).
  const std::string* FDeclarations;
};

}  // namespace kvo
