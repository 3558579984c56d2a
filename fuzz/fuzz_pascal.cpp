// Fuzzes the script compiler and machine. The input is a script's source.
// A script that compiles has its compiled form saved and loaded into a second
// engine, which must accept it; it is run when it holds no loop statement
// (the machine bounds routine nesting, not the number of steps, so a loop
// could run for as long as the fuzzed bounds say). Compile, SetCompiled and
// Execute report failures through their answers; an exception escaping them
// is a finding whatever its class.
//
// With VARNELX_FUZZ_DUMP_COMPILED set to a folder, the compiled form of every
// script that compiles is written there (seeds for fuzz_pascal_compiled).
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>

#include "FuzzCommon.h"
#include "platform/pascal/PSScript.h"

namespace {

// True when aSource holds a word that starts a loop or a jump.
bool HasLoop(std::string aSource) {
  std::transform(aSource.begin(), aSource.end(), aSource.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  static const std::regex kLoop(R"((^|[^a-z0-9_])(while|repeat|for|goto|label)([^a-z0-9_]|$))");
  return std::regex_search(aSource, kLoop);
}

// The script sees the string variable Output, as the conformance programs
// do, and the preprocessor, which finds no include file.
void Prepare(ps::TPSScript& aScript, std::string& aOutput) {
  aScript.UsePreProcessor = true;
  aScript.OnCompile = [](ps::TPSScript& e) { e.AddRegisteredPTRVariable("Output", "string"); };
  aScript.OnExecute = [&aOutput](ps::TPSScript& e) { e.SetPointerToData("Output", &aOutput); };
  aScript.OnNeedFile = [](ps::TPSScript&, const std::string&, const std::string&, std::string&) { return false; };
}

[[noreturn]] void Finding(const char* aWhat) {
  std::fprintf(stderr, "%s\n", aWhat);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  const std::string source = vxfuzz::Text(aData, aSize);
  try {
    std::string output;
    ps::TPSScript script;
    Prepare(script, output);
    script.SetScript(source);
    if (!script.Compile()) {
      for (int i = 0; i < script.CompilerMessageCount(); ++i) (void)script.CompilerMessageToString(i);
      return 0;
    }
    std::string compiled;
    if (!script.GetCompiled(compiled)) Finding("a compiled script gives no compiled form");
    if (const char* dir = std::getenv("VARNELX_FUZZ_DUMP_COMPILED"))
      std::ofstream(std::string(dir) + "/" + std::to_string(std::hash<std::string>{}(compiled)), std::ios::binary)
          << compiled;
    std::string loadedOutput;
    ps::TPSScript loaded;
    Prepare(loaded, loadedOutput);
    if (!loaded.SetCompiled(compiled)) {
      std::fprintf(stderr, "own compiled form refused: %s\n", loaded.ExecErrorToString().c_str());
      std::abort();
    }
    if (!HasLoop(source)) {
      if (!script.Execute()) (void)script.ExecErrorToString();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "escaped %s: %s\n", typeid(e).name(), e.what());
    std::abort();
  }
  return 0;
}
