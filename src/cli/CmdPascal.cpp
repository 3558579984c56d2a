// varnelx pascal ARQUIVO [--input ARQ] [--param NOME=VALOR]... [--esquemas DIR]
//                [--mapeamento ARQ] [--progresso]
// Runs the script ARQUIVO (source or compiled form) in a converter set up as
// a conversion sets it up (the plugins, the variables, Progress, includes
// from the script's folder) and prints Output. Status 0 on success, 1 when
// loading or running failed, 2 on wrong usage.
#include <cstdio>

#include "Io.h"
#include "Script.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/SysUtils.h"
#include "script/kvoConverter.h"

namespace varnelx_cli {
namespace {

int Run(const TArgs& aArgs) {
  const std::string arquivo = aArgs.Positional(0);
  const std::vector<std::string> params = aArgs.Values("--param");
  for (const std::string& p : params) {
    if (p.find('=') == std::string::npos) throw TUsageError("--param espera NOME=VALOR: " + p);
  }
  kvo::TkvoConverter converter;
  converter.SetPathScript(ScriptFolder(arquivo));
  const std::string esquemas = aArgs.Value("--esquemas");
  converter.SetPathXsd(esquemas.empty() ? ScriptFolder(arquivo) : rtl::IncludeTrailingPathDelimiter(esquemas));
  converter.SetMappingXsdFileName(aArgs.Value("--mapeamento"));
  if (aArgs.Has("--progresso")) {
    converter.SetOnProgress([](const std::string& m) { std::fprintf(stderr, "%s\n", m.c_str()); });
  }
  std::string linhas;
  for (size_t i = 0; i < params.size(); ++i) linhas += (i ? "\r\n" : "") + params[i];
  const std::string input = aArgs.Has("--input") ? ReadInput(aArgs, aArgs.Value("--input")) : std::string();
  WriteOut(converter.ExecuteScript(ScriptName(arquivo), input, linhas));
  return 0;
}

const TOptions& Opcoes() {
  static const TOptions kProprias = {
      {"--input", "ARQ", "o texto de Input (- para stdin)"},
      {"--param", "NOME=VALOR", "uma linha de Params", false, true},
      {"--esquemas", "DIR", "a pasta dos schemas (PathXsd; padrão: a pasta do script)"},
      {"--mapeamento", "ARQ", "o arquivo de mapeamento (MappingXsdFileName)"},
      {"--progresso", nullptr, "mostra as mensagens de progresso em stderr"},
  };
  static const TOptions kTodas = Join({&kProprias, &InputOptions()});
  return kTodas;
}

}  // namespace

const TCommand kCmdPascal = {"pascal", "ARQUIVO", "executa um script como uma conversão o executa e mostra Output",
                             Opcoes(), Run};

}  // namespace varnelx_cli
