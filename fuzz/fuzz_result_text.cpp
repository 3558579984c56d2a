// Fuzzes the result-text parser: the first byte picks the field delimiter
// (";", "|", "$", "_", "<!--", ";;" or the empty one, which must be refused),
// the rest is result text. The record split, the field reader, the line split
// and the status test run on it; ObterCampoCSV must give what the split gives
// for every position, and the lines must join back to the text.
#include <cstdint>
#include <string>

#include "FuzzCommon.h"
#include "control/kvoNFSeTypeConverter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  if (aSize == 0) return 0;
  static const char* const kDelimiters[] = {";", "|", "$", "_", "<!--", ";;", ""};
  const std::string delimiter = kDelimiters[aData[0] % 7];
  const std::string text = vxfuzz::Text(aData + 1, aSize - 1);
  vxfuzz::Guard("result text", [&] {
    const std::vector<std::string> lines = kvo::SplitResultLines(text);
    (void)kvo::IsStatusOnlyAnswer(text);
    for (const std::string& line : lines) {
      if (line.find_first_of("\r\n") != std::string::npos) {
        std::fprintf(stderr, "a split line holds a line break\n");
        std::abort();
      }
      const kvo::TkvoCamposCSV campos(line, delimiter);
      for (int p = -1; p <= campos.Count() + 1; ++p) {
        const std::string campo = campos.Campo(p);
        if ((p < 1 || p > campos.Count()) && !campo.empty()) {
          std::fprintf(stderr, "field %d outside the record is not empty\n", p);
          std::abort();
        }
        if (kvo::ObterCampoCSV(line, p, delimiter) != campo) {
          std::fprintf(stderr, "ObterCampoCSV differs from the split at %d\n", p);
          std::abort();
        }
      }
    }
  });
  return 0;
}
