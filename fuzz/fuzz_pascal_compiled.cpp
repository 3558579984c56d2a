// Fuzzes the loader of compiled scripts: the input is taken as a compiled
// form. The loader must refuse a damaged form through its answer; a form it
// accepts must save again to a form that loads. Accepted forms are not run:
// their loops are not bounded by anything the harness could see.
#include <cstdint>
#include <string>

#include "FuzzCommon.h"
#include "platform/pascal/PSScript.h"

namespace {

// The engine knows the string variable Output, which the seed programs use.
void Prepare(ps::TPSScript& aScript, std::string& aOutput) {
  aScript.OnCompile = [](ps::TPSScript& e) { e.AddRegisteredPTRVariable("Output", "string"); };
  aScript.OnExecute = [&aOutput](ps::TPSScript& e) { e.SetPointerToData("Output", &aOutput); };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  const std::string bytes = vxfuzz::Text(aData, aSize);
  try {
    std::string output, againOutput;
    ps::TPSScript script;
    Prepare(script, output);
    if (!script.SetCompiled(bytes)) return 0;
    std::string saved;
    if (!script.GetCompiled(saved)) {
      std::fprintf(stderr, "an accepted compiled form gives none back\n");
      std::abort();
    }
    ps::TPSScript again;
    Prepare(again, againOutput);
    if (!again.SetCompiled(saved)) {
      std::fprintf(stderr, "saved form of an accepted form refused: %s\n", again.ExecErrorToString().c_str());
      std::abort();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "escaped %s: %s\n", typeid(e).name(), e.what());
    std::abort();
  }
  return 0;
}
