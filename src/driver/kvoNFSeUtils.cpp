// kvoNFSeUtils: mapping-file search and safe, case-tolerant lookups below the
// schema and script roots.
#include "driver/kvoNFSeUtils.h"

#include <map>

#include "platform/rtl/Files.h"
#include "platform/rtl/SysUtils.h"
#include "support/kvoNFSeException.h"

namespace kvo {

namespace {

// The customised variant's name of aArquivo.
std::string NomeCustom(const std::string& aArquivo) {
  return rtl::ChangeFileExt(aArquivo, "Custom" + rtl::ExtractFileExt(aArquivo));
}

// The folder below aBase to search for a candidate: aBase itself for an empty
// name, the matching subfolder otherwise; empty when it does not exist.
std::string PastaCandidata(const std::string& aBase, const std::string& aNome) {
  if (aNome.empty()) return aBase;
  return LocalizarPasta(aBase, aNome);
}

// The custom variant of aArquivo in aPasta, else aArquivo itself; empty when
// neither exists.
std::string ArquivoNaPasta(const std::string& aPasta, const std::string& aArquivo) {
  if (aPasta.empty()) return {};
  std::string encontrado = LocalizarArquivoNaPasta(aPasta, NomeCustom(aArquivo));
  if (encontrado.empty()) encontrado = LocalizarArquivoNaPasta(aPasta, aArquivo);
  return encontrado;
}

}  // namespace

std::string ExpandirPasta(const std::string& aPasta) {
  return rtl::IncludeTrailingPathDelimiter(aPasta.empty() ? rtl::GetCurrentDir() : rtl::ExpandUNCFileName(aPasta));
}

bool NomeDeEntradaSeguro(std::string_view aNome) {
  if (aNome.empty() || aNome == "." || aNome == "..") return false;
  return aNome.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

namespace {
// The answers of LocalizarPasta inside the thread's TkvoEscopoDePastas.
thread_local std::map<std::pair<std::string, std::string>, std::string>* tPastas = nullptr;
}  // namespace

TkvoEscopoDePastas::TkvoEscopoDePastas() : FProprio(tPastas == nullptr) {
  if (FProprio) tPastas = new std::map<std::pair<std::string, std::string>, std::string>;
}

TkvoEscopoDePastas::~TkvoEscopoDePastas() {
  if (!FProprio) return;
  delete tPastas;
  tPastas = nullptr;
}

std::string LocalizarPasta(const std::string& aPasta, const std::string& aNome) {
  if (!NomeDeEntradaSeguro(aNome)) return {};
  if (tPastas) {
    const auto chave = std::make_pair(aPasta, aNome);
    const auto it = tPastas->find(chave);
    if (it != tPastas->end()) return it->second;
    auto* memo = tPastas;
    tPastas = nullptr;  // the search itself, outside the memory
    std::string r;
    try {
      r = LocalizarPasta(aPasta, aNome);
    } catch (...) {
      tPastas = memo;
      throw;
    }
    tPastas = memo;
    memo->emplace(chave, r);
    return r;
  }
  const std::string base = rtl::IncludeTrailingPathDelimiter(aPasta);
  if (rtl::DirectoryExists(base + aNome)) return base + aNome + rtl::PathDelim;
  const std::string entrada = rtl::FindEntryIgnoreCase(base, aNome);
  if (!entrada.empty() && rtl::DirectoryExists(base + entrada)) return base + entrada + rtl::PathDelim;
  return {};
}

std::string LocalizarArquivoNaPasta(const std::string& aPasta, const std::string& aNome) {
  if (!NomeDeEntradaSeguro(aNome)) return {};
  const std::string base = rtl::IncludeTrailingPathDelimiter(aPasta);
  if (rtl::FileExists(base + aNome)) return base + aNome;
  const std::string entrada = rtl::FindEntryIgnoreCase(base, aNome);
  if (!entrada.empty() && rtl::FileExists(base + entrada)) return base + entrada;
  return {};
}

std::string ObterArquivoCustom(const std::string& aArquivo) {
  const std::string candidato = NomeCustom(aArquivo);
  return rtl::FileExists(candidato) ? candidato : aArquivo;
}

std::string LocalizarArquivo(const std::string& aDiretorioEsquemas, const std::string& aCidade,
                             const std::string& aProvedor, const std::string& aArquivo) {
  if (rtl::Trim(aArquivo).empty()) return {};
  const std::string base = ExpandirPasta(aDiretorioEsquemas);

  // 1. The name itself: a bare name is looked for in the current directory,
  //    an absolute one where it points.
  const std::string proprio = ObterArquivoCustom(rtl::ExpandFileName(aArquivo));
  if (rtl::FileExists(proprio)) return proprio;

  // 2.-4. Below the root: city folder, provider folder, the root itself. Only
  //    a plain file name is joined to them.
  if (NomeDeEntradaSeguro(aArquivo)) {
    for (const std::string* pasta : {&aCidade, &aProvedor}) {
      const std::string encontrado = ArquivoNaPasta(PastaCandidata(base, *pasta), aArquivo);
      if (!encontrado.empty()) return encontrado;
    }
    const std::string naRaiz = ArquivoNaPasta(base, aArquivo);
    if (!naRaiz.empty()) return naRaiz;
  }
  throw EkvoNFSeFileNotFoundException::CreateFmt("Arquivo não encontrado: \"%s\"", aArquivo);
}

}  // namespace kvo
