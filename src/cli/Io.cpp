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
  static const TOptions kOptions = {
      {"--codificacao", "C",
       "codificação da entrada sem marca de ordem de bytes: auto (padrão: UTF-8 se válido, senão "
       "Windows-1252; UTF-8 com um byte solto é erro), utf-8 ou windows-1252"},
  };
  return kOptions;
}

// The input's bytes are not guessed: a UTF-8 file with one stray byte is an
// error naming line and byte (unless --codificacao says how to read it).
std::string ReadInput(const TArgs& aArgs, const std::string& aPath) {
  rtl::TForcedEncoding encoding = rtl::TForcedEncoding::feAuto;
  const std::string name = aArgs.Value("--codificacao", "auto");
  if (!rtl::ParseForcedEncoding(name, encoding))
    throw TUsageError("--codificacao espera auto, utf-8 ou windows-1252: " + name);
  std::string bytes;
  if (aPath != "-") bytes = rtl::ReadFileBytes(aPath);
  else bytes.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  return rtl::DecodeTextBytesStrict(bytes, encoding);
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
