#include "driver/kvoNFSeUtilsParse.h"

#include "support/kvoNFSeException.h"

namespace kvo {

void CheckFieldDelimiter(const std::string& aDelimiter) {
  if (aDelimiter.empty())
    throw EkvoException(
        "Delimitador de campo vazio não é permitido: informe ao menos um caractere.");
}

void TkvoStringParse::SetDelimiter(const std::string& aDelimiter) {
  CheckFieldDelimiter(aDelimiter);
  fDelimiter = aDelimiter;
}

void TkvoStringParse::SetText(const std::string& aText) {
  fText = aText;
  if (!fText.ends_with(fDelimiter)) fText += fDelimiter;
}

int TkvoStringParse::GetCount() const {
  int n = 0;
  for (std::size_t p = fText.find(fDelimiter); p != std::string::npos;
       p = fText.find(fDelimiter, p + fDelimiter.size()))
    ++n;
  return n;
}

std::string TkvoStringParse::GetItem(int aPosicao) const {
  if (aPosicao <= 0) return {};
  // Walk the text by offsets instead of cutting copies off its front; the
  // fields found are the same.
  const bool closed = fText.ends_with(fDelimiter);
  const std::size_t len = fText.size();
  std::size_t start = 0;
  for (int i = 1;; ++i) {
    std::size_t p = fText.find(fDelimiter, start);
    if (p == std::string::npos) {
      // Only an unterminated tail is left; it counts as one last field.
      if (!closed && start < len && i == aPosicao) return fText.substr(start);
      return {};
    }
    if (i == aPosicao) return fText.substr(start, p - start);
    start = p + fDelimiter.size();
  }
}

}  // namespace kvo
