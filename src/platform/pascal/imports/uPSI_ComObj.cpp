// Import plugin of the ComObj unit: COM object creation (not available on
// this platform; the routines raise).
#include "platform/pascal/imports/uPSI_ComObj.h"

namespace ps {

namespace {

const char* const kDecl = R"(
type
  EOleError = class(Exception);
  EOleSysError = class(EOleError);
function CreateOleObject(const ClassName: string): Variant;
function GetActiveOleObject(const ClassName: string): Variant;
)";

// The refusal of a platform without COM, naming the class asked for.
[[noreturn]] void NoCom(Call& c) {
  c.Engine().Fail("EOleSysError", "COM não está disponível nesta plataforma (objeto \"" + c.Str(0) + "\")");
}

}  // namespace

void TPSImport_ComObj::CompileImport1(TPSPascalCompiler& aCompiler) { aCompiler.AddDeclarations(kDecl, "ComObj"); }

void TPSImport_ComObj::ExecImport1(TPSExec& aExec) {
  aExec.RegisterFunction("CreateOleObject", [](Call& c) { NoCom(c); });
  aExec.RegisterFunction("GetActiveOleObject", [](Call& c) { NoCom(c); });
}

}  // namespace ps
