// Script names and compiles of varnelx pascal / compilar / pacote (Script.h).
#include "Script.h"

#include "platform/pascal/PSScript.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/SysUtils.h"
#include "script/kvoConverter.h"

namespace varnelx_cli {

std::string ScriptFolder(const std::string& aArquivo) {
  const std::string dir = rtl::ExtractFilePath(rtl::ExpandFileName(aArquivo));
  return rtl::IncludeTrailingPathDelimiter(dir);
}

std::string ScriptName(const std::string& aArquivo) { return rtl::ChangeFileExt(rtl::ExtractFileName(aArquivo), ""); }

bool CompilarScript(const std::string& aPasta, const std::string& aNome, const std::string& aFonte,
                    std::vector<TMensagemCompilacao>& aMensagens, std::string* aCompilado) {
  // The converter's engine declares what a conversion declares, so that the
  // compiled form loads where the converter runs it.
  kvo::TkvoConverter converter;
  converter.SetPathScript(rtl::IncludeTrailingPathDelimiter(aPasta));
  ps::TPSScript& engine = *converter.GetPSScript();
  engine.SetScript(aFonte);
  engine.MainFileName = aNome;
  const bool ok = engine.Compile();
  aMensagens.clear();
  for (int i = 0; i < engine.CompilerMessageCount(); ++i) {
    const ps::CompilerMessage& m = engine.CompilerMessages(i);
    aMensagens.push_back({m.file.empty() ? aNome : m.file, m.row, engine.CompilerMessageToString(i),
                          m.kind == ps::CompilerMessage::Error});
  }
  if (ok && aCompilado) engine.GetCompiled(*aCompilado);
  return ok;
}

}  // namespace varnelx_cli
