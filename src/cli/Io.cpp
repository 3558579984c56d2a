// Input reader, escapes and output of the subcommands (Io.h).
#include "Io.h"

#include <cstdio>
#include <iostream>
#include <iterator>

#include "platform/rtl/Files.h"
#include "platform/rtl/Utf8.h"

namespace varnelx_cli {

// Options that choose how input is read go here (and are read in ReadInput).
const TOptions& InputOptions() {
  static const TOptions kOptions = {};
  return kOptions;
}

std::string ReadInput(const TArgs& /*aArgs*/, const std::string& aPath) {
  if (aPath != "-") return rtl::ReadTextFile(aPath);
  std::string bytes((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  return rtl::DecodeTextBytes(bytes);
}

std::string Unescape(const std::string& aText) {
  std::string r;
  for (size_t i = 0; i < aText.size(); ++i) {
    if (aText[i] == '\\' && i + 1 < aText.size()) {
      const char c = aText[i + 1];
      if (c == 'r' || c == 'n' || c == 't' || c == '\\') {
        r += c == 'r' ? '\r' : c == 'n' ? '\n' : c == 't' ? '\t' : '\\';
        ++i;
        continue;
      }
    }
    r += aText[i];
  }
  return r;
}

std::string OneLine(const std::string& aValue, bool aTab) {
  std::string r;
  for (char c : aValue) {
    if (c == '\r') r += "\\r";
    else if (c == '\n') r += "\\n";
    else if (c == '\\') r += "\\\\";
    else if (c == '\t' && aTab) r += "\\t";
    else r += c;
  }
  return r;
}

void WriteOut(const std::string& aText) { std::fwrite(aText.data(), 1, aText.size(), stdout); }

}  // namespace varnelx_cli
