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
  const std::string nome = ScriptName(arquivo);
  std::vector<TMensagemCompilacao> mensagens;
  std::string bytes;
  if (!CompilarScript(ScriptFolder(arquivo), nome, rtl::ReadTextFile(arquivo), mensagens, &bytes)) {
    std::string texto;
    for (const TMensagemCompilacao& m : mensagens) texto += m.FTexto + "\r\n";
    throw rtl::Exception(rtl::Format("Falha na compilação do script \"%s\":\r\n%s", {nome, texto}));
  }
  if (bytes.empty()) throw rtl::Exception("Falha na compilação do script \"" + nome + "\"");
  kvo::TkvoConverter converter;
  converter.SaveToBinaryFile(bytes, saida);
  return 0;
}

}  // namespace

const TCommand kCmdCompilar = {"compilar", "ARQUIVO", "compila um script para a forma compilada (.bin)",
                               {{"-o", "SAIDA", "o arquivo da forma compilada (padrão: ARQUIVO com .bin)"}}, Run};

}  // namespace varnelx_cli
