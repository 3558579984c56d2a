// kvoNFSeUtils: how the driver finds a city's files below the schema and
// script roots — the mapping file with its customised variant, and folder and
// file names looked up exact first, then ignoring letter case.
#pragma once

#include <string>
#include <string_view>

namespace kvo {

// The customised variant of aArquivo when it exists as a file: the extension
// replaced by "Custom" and the same extension ("Mapping.txt" ->
// "MappingCustom.txt"; a name without extension gets "Custom" appended).
// Otherwise aArquivo unchanged.
std::string ObterArquivoCustom(const std::string& aArquivo);

// The full path of the mapping file aArquivo for the city aCidade of the
// provider aProvedor below the schema root aDiretorioEsquemas; the empty text
// for a blank aArquivo. Candidates, each preferring its "Custom" variant:
//   1. aArquivo expanded to a full path (a bare name: the current directory);
//   2. root + city folder + aArquivo;
//   3. root + provider folder + aArquivo;
//   4. root + aArquivo.
// Names below the root are matched exact first, then ignoring letter case; a
// city key or file name that could leave the root (a path delimiter, "..")
// skips the candidates below the root that use it. Raises
// EkvoNFSeFileNotFoundException "Arquivo não encontrado: \"<aArquivo>\"".
std::string LocalizarArquivo(const std::string& aDiretorioEsquemas, const std::string& aCidade,
                             const std::string& aProvedor, const std::string& aArquivo);

// aPasta as a full path ending in a delimiter: a relative folder is taken
// from the current directory, and the empty text is the current directory.
std::string ExpandirPasta(const std::string& aPasta);

// True when aNome can name one entry inside a folder: not empty, not "." or
// "..", and free of "/", "\", ":" and NUL, so that joining it to a folder
// never reaches outside that folder.
bool NomeDeEntradaSeguro(std::string_view aNome);

// The path of the directory aNome inside aPasta (which ends in a delimiter),
// ending in a delimiter: aNome itself when it is a directory there, else the
// first directory whose name matches ignoring case; empty when there is none
// or aNome is not a safe entry name.
std::string LocalizarPasta(const std::string& aPasta, const std::string& aNome);

// While one lives on a thread, LocalizarPasta answers a folder and name it
// already answered from memory: the driver holds one while it resolves the
// folders of one call, which ask for the city folder several times.
class TkvoEscopoDePastas {
 public:
  TkvoEscopoDePastas();
  ~TkvoEscopoDePastas();
  TkvoEscopoDePastas(const TkvoEscopoDePastas&) = delete;
  TkvoEscopoDePastas& operator=(const TkvoEscopoDePastas&) = delete;

 private:
  bool FProprio;
};

// The path of the file aNome inside aPasta (which ends in a delimiter): exact
// match first, then ignoring case; empty when there is none or aNome is not a
// safe entry name.
std::string LocalizarArquivoNaPasta(const std::string& aPasta, const std::string& aNome);

}  // namespace kvo
