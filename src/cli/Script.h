// What varnelx pascal, compilar and pacote verificar share: script names and
// the compile of a script as a conversion's engine compiles it.
#pragma once

#include <string>
#include <vector>

namespace varnelx_cli {

// Folder of a script file, with its trailing delimiter ("./" for a bare name).
std::string ScriptFolder(const std::string& aArquivo);
// The script's name: its file name without the extension.
std::string ScriptName(const std::string& aArquivo);

// One message of a compile: the file it names (as the engine names it: the
// script's name, or an include's name relative to the script folder), its
// line (0 when unknown) and its one-line text ("[Error] file(row:col): ...").
struct TMensagemCompilacao {
  std::string FArquivo;
  unsigned FLinha = 0;
  std::string FTexto;
  bool FErro = true;
};

// Compiles aFonte as script aNome of folder aPasta (includes read from
// there) with everything a conversion declares to scripts. True on success,
// with the compiled form in *aCompilado when given; the messages in aMensagens.
bool CompilarScript(const std::string& aPasta, const std::string& aNome, const std::string& aFonte,
                    std::vector<TMensagemCompilacao>& aMensagens, std::string* aCompilado = nullptr);

}  // namespace varnelx_cli
