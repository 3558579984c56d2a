// varnelx compilar ARQUIVO [-o SAIDA]
// Compiles the script source ARQUIVO with everything a conversion declares
// to scripts and writes the compiled form to SAIDA (default: ARQUIVO with
// the extension .bin). Status 0, 1 when the compile failed (its messages on
// stderr), 2 on wrong usage.
#include "Commands.h"
#include "Script.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/SysUtils.h"
#include "script/kvoConverter.h"

namespace varnelx_cli {
namespace {

int Run(const TArgs& aArgs) {
  const std::string arquivo = aArgs.Positional(0);
  const std::string saida = aArgs.Value("-o", rtl::ChangeFileExt(arquivo, ".bin"));
  // The converter's engine declares what a conversion declares, so that the
  // compiled form loads where the converter runs it.
  kvo::TkvoConverter converter;
  converter.SetPathScript(ScriptFolder(arquivo));
  ps::TPSScript& engine = *converter.GetPSScript();
  const std::string nome = ScriptName(arquivo);
  engine.SetScript(rtl::ReadTextFile(arquivo));
  engine.MainFileName = nome;
  if (!engine.Compile()) {
    std::string mensagens;
    for (int i = 0; i < engine.CompilerMessageCount(); ++i) mensagens += engine.CompilerMessageToString(i) + "\r\n";
    throw rtl::Exception(rtl::Format("Falha na compilação do script \"%s\":\r\n%s", {nome, mensagens}));
  }
  std::string bytes;
  if (!engine.GetCompiled(bytes)) throw rtl::Exception("Falha na compilação do script \"" + nome + "\"");
  converter.SaveToBinaryFile(bytes, saida);
  return 0;
}

}  // namespace

const TCommand kCmdCompilar = {"compilar", "ARQUIVO", "compila um script para a forma compilada (.bin)",
                               {{"-o", "SAIDA", "o arquivo da forma compilada (padrão: ARQUIVO com .bin)"}}, Run};

}  // namespace varnelx_cli
