// varnelx cidades [CIDADE]: the city table, or one city's provider.
#include <cstdio>
#include <string>
#include <vector>

#include "Commands.h"
#include "driver/kvoVarnel.h"

namespace varnelx_cli {

int CmdCidades(int argc, char** argv) {
  const std::vector<std::string> aArgs(argv + 1, argv + argc);
  if (aArgs.size() > 1) throw TUsageError("argumentos demais para cidades");
  if (!aArgs.empty() && !aArgs[0].empty() && aArgs[0][0] == '-') {
    throw TUsageError("opção desconhecida: " + aArgs[0]);
  }
  kvo::TkvoVarnel driver;
  if (aArgs.empty()) {
    // Every line of the table, in table order, as CIDADE=PROVEDOR.
    const rtl::TStringList& tabela = driver.PadroesCidades();
    for (int i = 0; i < tabela.Count(); ++i) std::printf("%s\n", tabela.Strings(i).c_str());
    return 0;
  }
  const std::string provedor = driver.ObterProvedor(aArgs[0]);
  if (provedor.empty()) return 1;  // not in the table: nothing printed
  std::printf("%s\n", provedor.c_str());
  return 0;
}

}  // namespace varnelx_cli
