// Fuzzes the loader of compiled scripts. A compiled form is a header (mark,
// format version, payload length), the payload and a checksum of it; fuzzed
// forms would nearly all stop at the checksum. So the first input byte picks:
// even, the rest is a payload that the harness wraps into a form with the
// engine's own header and a correct checksum; odd, the rest is a whole form.
// The loader must refuse a damaged form through its answer; a form it accepts
// must save again to a form that loads. Accepted forms are not run: their
// loops are not bounded by anything the harness could see.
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

void PutLittleEndian(std::string& aOut, uint64_t aValue, int aBytes) {
  for (int i = 0; i < aBytes; ++i) aOut += static_cast<char>((aValue >> (8 * i)) & 0xFF);
}

// The mark and format version that start the forms this engine saves.
const std::string& FormHeader() {
  static const std::string header = [] {
    std::string output, bytes;
    ps::TPSScript s;
    Prepare(s, output);
    s.SetScript("begin end.");
    if (!s.Compile() || !s.GetCompiled(bytes) || bytes.size() < 6) {
      std::fprintf(stderr, "cannot compile an empty script\n");
      std::abort();
    }
    return bytes.substr(0, 6);
  }();
  return header;
}

std::string Wrap(const std::string& aPayload) {
  uint64_t sum = 1469598103934665603ull;
  for (unsigned char c : aPayload) {
    sum ^= c;
    sum *= 1099511628211ull;
  }
  std::string form = FormHeader();
  PutLittleEndian(form, aPayload.size(), 4);
  form += aPayload;
  PutLittleEndian(form, sum, 8);
  return form;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  if (aSize == 0) return 0;
  const std::string rest = vxfuzz::Text(aData + 1, aSize - 1);
  const std::string bytes = aData[0] % 2 == 0 ? Wrap(rest) : rest;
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
