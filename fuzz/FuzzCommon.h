// Shared part of the fuzz harnesses: runs one step on fuzzed input and lets
// it fail only with the platform's exceptions. Anything else that escapes
// (a std::exception of another family, a non-exception throw) aborts, so that
// libFuzzer records the input as a crash next to sanitizer findings.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <typeinfo>

#include <unistd.h>

#include "platform/rtl/Exception.h"

namespace vxfuzz {

template <class F>
void Guard(const char* aWhat, F&& aStep) {
  try {
    aStep();
  } catch (const rtl::Exception&) {
    // The documented way for a parser to refuse its input.
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: escaped %s: %s\n", aWhat, typeid(e).name(), e.what());
    std::abort();
  } catch (...) {
    std::fprintf(stderr, "%s: escaped a non-exception throw\n", aWhat);
    std::abort();
  }
}

// The fuzzed bytes as text.
inline std::string Text(const uint8_t* aData, size_t aSize) {
  return std::string(reinterpret_cast<const char*>(aData), aSize);
}

// Splits aText at the first line break: the first line goes to aHead, the rest is answered.
inline std::string SplitFirstLine(const std::string& aText, std::string& aHead) {
  const size_t nl = aText.find('\n');
  if (nl == std::string::npos) {
    aHead = aText;
    return std::string();
  }
  aHead = aText.substr(0, nl);
  if (!aHead.empty() && aHead.back() == '\r') aHead.pop_back();
  return aText.substr(nl + 1);
}

// A folder of this process for files a parser must read from disk; made once.
inline const std::filesystem::path& WorkDir() {
  static const std::filesystem::path dir = [] {
    std::filesystem::path p = std::filesystem::temp_directory_path() /
                              ("vx_fuzz_" + std::to_string(static_cast<long>(::getpid())));
    std::filesystem::create_directories(p);
    return p;
  }();
  return dir;
}

inline std::string WriteFile(const std::string& aName, const std::string& aText) {
  const std::filesystem::path p = WorkDir() / aName;
  std::ofstream(p, std::ios::binary | std::ios::trunc) << aText;
  return p.string();
}

}  // namespace vxfuzz
