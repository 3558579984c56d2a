#include "control/kvoNFSeTypeConverter.h"

#include <array>
#include <string_view>
#include <utility>

#include "driver/kvoNFSeUtilsParse.h"
#include "platform/rtl/Exception.h"

namespace kvo {

namespace {

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether aPattern occurs in aText at aPos, ASCII letters compared without case.
bool MatchesNoCase(std::string_view aText, std::size_t aPos, std::string_view aPattern) {
  if (aPos + aPattern.size() > aText.size()) return false;
  for (std::size_t i = 0; i < aPattern.size(); ++i)
    if (FoldAscii(aText[aPos + i]) != FoldAscii(aPattern[i])) return false;
  return true;
}

// Every occurrence of aOld replaced by aNew, left to right (built anew, so
// many replacements in a large text stay linear).
std::string ReplaceAll(const std::string& aText, std::string_view aOld, std::string_view aNew) {
  std::size_t p = aText.find(aOld);
  if (p == std::string::npos) return aText;
  std::string out;
  out.reserve(aText.size());
  std::size_t from = 0;
  for (; p != std::string::npos; p = aText.find(aOld, from)) {
    out.append(aText, from, p - from);
    out.append(aNew);
    from = p + aOld.size();
  }
  out.append(aText, from, std::string::npos);
  return out;
}

// The entity sequences that carry a semicolon and their placeholders, in the
// order of protection.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kProtect{{
    {"&amp;lt;br&amp;gt;", "$$$$$"},
    {"&lt;br&gt;", "\xC2\xA2\xC2\xAC\xC2\xA2\xC2\xAC"},  // cent, not, cent, not
    {"&amp;lt;br /&amp;gt;", "STR_LINE_BREAK_DSF"},
    {"&lt;br /&gt;", "STR_LINE_BREAK_DSF"},
    {"&amp;", "\xC2\xAC\xC2\xAC\xC2\xAC\xC2\xAC"},  // not sign four times
}};

// The placeholders and what they restore to, in the order of restoration.
// Both line-break forms come back as "&lt;br /&gt;".
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kRestore{{
    {"$$$$$", "&amp;lt;br&amp;gt;"},
    {"\xC2\xA2\xC2\xAC\xC2\xA2\xC2\xAC", "&lt;br&gt;"},
    {"STR_LINE_BREAK_DSF", "&lt;br /&gt;"},
    {"\xC2\xAC\xC2\xAC\xC2\xAC\xC2\xAC", "&amp;"},
}};

// Protects the entity sequences of aText. aMask marks, byte by byte, the
// placeholders that were put in (1) as opposed to text of the record (0).
//
// One pass trying the sequences in their order at each position gives what
// replacing each sequence in turn through the whole text gives: every
// sequence starts with "&", and an "&" inside a sequence is followed by
// "amp;gt;" or "gt;", where only "&amp;" (the last one) can start; so
// occurrences never overlap except where an earlier sequence wins anyway.
void Protect(const std::string& aText, std::string& aOut, std::vector<char>& aMask) {
  aMask.clear();
  if (aText.find('&') == std::string::npos) {  // no entity, nothing to protect
    aOut = aText;
    aMask.assign(aOut.size(), 0);
    return;
  }
  aOut.clear();
  aOut.reserve(aText.size());
  aMask.reserve(aText.size());
  std::size_t i = 0;
  while (i < aText.size()) {
    bool matched = false;
    if (aText[i] == '&') {
      for (const auto& [seq, holder] : kProtect) {
        if (MatchesNoCase(aText, i, seq)) {
          aOut.append(holder);
          aMask.insert(aMask.end(), holder.size(), 1);
          i += seq.size();
          matched = true;
          break;
        }
      }
    }
    if (!matched) {
      aOut.push_back(aText[i++]);
      aMask.push_back(0);
    }
  }
}

// Restores the placeholders of one field. One pass trying the placeholders
// in their order at each position equals replacing each in turn: what they
// restore to holds no placeholder, and no placeholder can start inside
// another ("$", "¢" and "S" begin them, and only "¢¬¢¬" holds a "¢").
std::string Restore(const std::string& aField) {
  std::size_t i = aField.find_first_of("$\xC2Ss");
  if (i == std::string::npos) return aField;
  std::string out(aField, 0, i);
  out.reserve(aField.size() + 16);
  while (i < aField.size()) {
    bool matched = false;
    const char c = aField[i];
    if (c == '$' || c == '\xC2' || c == 'S' || c == 's') {
      for (const auto& [holder, seq] : kRestore) {
        if (MatchesNoCase(aField, i, holder)) {
          out.append(seq);
          i += holder.size();
          matched = true;
          break;
        }
      }
    }
    if (!matched) out.push_back(aField[i++]);
  }
  return out;
}

bool IsBlank(const std::string& aLine) {
  for (unsigned char c : aLine)
    if (c > 32) return false;
  return true;
}

}  // namespace

const char* StatusProcessToStr(TkvoStatusProcess aStatus) {
  switch (aStatus) {
    case TkvoStatusProcess::SUCESSO: return "SUCESSO";
    case TkvoStatusProcess::EMPROCESSAMENTO: return "EMPROCESSAMENTO";
    case TkvoStatusProcess::ERRO: return "ERRO";
  }
  return "";
}

TkvoStatusProcess StrToStatusProcess(const std::string& aText) {
  if (aText == "SUCESSO") return TkvoStatusProcess::SUCESSO;
  if (aText == "EMPROCESSAMENTO") return TkvoStatusProcess::EMPROCESSAMENTO;
  if (aText == "ERRO") return TkvoStatusProcess::ERRO;
  throw rtl::Exception("Status " + aText +
                       " não é permitido. Utilize [SUCESSO, EMPROCESSAMENTO ou ERRO.]");
}

TkvoCamposCSV::TkvoCamposCSV(const std::string& aText, const std::string& aDelimiter) {
  CheckFieldDelimiter(aDelimiter);
  std::string text;
  std::vector<char> mask;
  Protect(aText, text, mask);
  // A delimiter occurrence counts only where none of its bytes belongs to a
  // placeholder.
  auto unmasked = [&](std::size_t p) {
    for (std::size_t k = p; k < p + aDelimiter.size(); ++k)
      if (mask[k]) return false;
    return true;
  };
  std::size_t start = 0;
  std::size_t p = text.find(aDelimiter);
  while (p != std::string::npos) {
    if (unmasked(p)) {
      FCampos.push_back(text.substr(start, p - start));
      start = p + aDelimiter.size();
      p = text.find(aDelimiter, start);
    } else {
      p = text.find(aDelimiter, p + 1);
    }
  }
  if (start < text.size()) FCampos.push_back(text.substr(start));  // unterminated last field
}

std::string TkvoCamposCSV::Campo(int aPosicao) const {
  if (aPosicao < 1 || aPosicao > Count()) return {};
  return Restore(FCampos[static_cast<std::size_t>(aPosicao - 1)]);
}

std::string TextoDoCampo(const std::string& aCampo) {
  if (aCampo.find("<!--") == std::string::npos) return aCampo;
  return ReplaceAll(ReplaceAll(aCampo, "<!--CRLF-->", "\r\n"), "<!--CHR59-->", ";");
}

std::string ObterCampoCSV(const std::string& aText, int aPosicao, const std::string& aDelimiter) {
  return TkvoCamposCSV(aText, aDelimiter).Campo(aPosicao);
}

std::vector<std::string> SplitResultLines(const std::string& aText) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  const std::size_t n = aText.size();
  while (start < n) {
    std::size_t p = aText.find_first_of("\r\n", start);
    if (p == std::string::npos) {
      lines.push_back(aText.substr(start));
      break;
    }
    lines.push_back(aText.substr(start, p - start));
    start = p + ((aText[p] == '\r' && p + 1 < n && aText[p + 1] == '\n') ? 2 : 1);
  }
  return lines;
}

bool IsStatusOnlyAnswer(const std::string& aText) {
  return aText.starts_with("ERRO") || aText.starts_with("EMPROCESSAMENTO");
}

void TkvoRetCustom::LoadCampos(const TkvoCamposCSV& aCampos) {
  FStatus = StrToStatusProcess(aCampos.Campo(1));
  FMotivo = TextoDoCampo(aCampos.Campo(2));
}

void TkvoRetCustom::LoadFromCSV(const std::string& aCSVContent, const std::string& aDelimiterCampo) {
  CheckFieldDelimiter(aDelimiterCampo);
  if (aCSVContent.empty()) return;
  LoadCampos(TkvoCamposCSV(aCSVContent, aDelimiterCampo));
}

// The descendants split the record once and read the inherited fields first.
void TkvoRetEnvioNFSe::LoadFromCSV(const std::string& aCSVContent, const std::string& aDelimiterCampo) {
  CheckFieldDelimiter(aDelimiterCampo);
  if (aCSVContent.empty()) return;
  TkvoCamposCSV campos(aCSVContent, aDelimiterCampo);
  LoadCampos(campos);
  FNumeroProtocolo = TextoDoCampo(campos.Campo(3));
}

void TkvoRetCancelaNFSe::LoadFromCSV(const std::string& aCSVContent, const std::string& aDelimiterCampo) {
  CheckFieldDelimiter(aDelimiterCampo);
  if (aCSVContent.empty()) return;
  TkvoCamposCSV campos(aCSVContent, aDelimiterCampo);
  LoadCampos(campos);
  FDataCancelamento = TextoDoCampo(campos.Campo(3));
}

void TkvoRetConsultaNFSe::LoadFromCSV(const std::string& aCSVContent, const std::string& aDelimiterCampo) {
  CheckFieldDelimiter(aDelimiterCampo);
  if (aCSVContent.empty()) return;
  // One record: the first non-blank line (a second record never runs into
  // the last field of the first).
  std::string registro = aCSVContent;
  if (registro.find_first_of("\r\n") != std::string::npos) {
    registro.clear();
    for (const std::string& line : SplitResultLines(aCSVContent)) {
      if (!IsBlank(line)) {
        registro = line;
        break;
      }
    }
    if (registro.empty()) return;
  }
  TkvoCamposCSV campos(registro, aDelimiterCampo);
  LoadCampos(campos);
  std::string* const destinos[] = {&FCnpj, &FInscMunicipal, &FSerieRps, &FNumeroRps, &FNumeroNFSe,
                                   &FDataEmissaoNFSe, &FDataAutorizacao, &FCodVerificacao, &FSituacao,
                                   &FDataCancelamento, &FChaveCancelamento, &FXml, &fTipo};
  int posicao = 3;
  for (std::string* d : destinos) *d = TextoDoCampo(campos.Campo(posicao++));
}

void TkvoRetConsultaLoteNFSe::LoadFromCSV(const std::string& aCSVContent,
                                          const std::string& aDelimiterCampo) {
  CheckFieldDelimiter(aDelimiterCampo);
  if (aCSVContent.empty()) return;
  if (IsStatusOnlyAnswer(aCSVContent)) {
    TkvoRetCustom::LoadFromCSV(aCSVContent, aDelimiterCampo);
    return;
  }
  // Build the new list first so that a bad record leaves the old one intact.
  TListaDeNFes lista;
  for (const std::string& line : SplitResultLines(aCSVContent)) {
    if (IsBlank(line)) continue;
    auto item = std::make_unique<TkvoRetConsultaNFSe>();
    item->LoadFromCSV(line, aDelimiterCampo);
    lista.push_back(std::move(item));
  }
  FListaDeNFes = std::move(lista);
}

}  // namespace kvo
