// varnelx cidades [CIDADE]: the city table, or one city's provider.
#include <cstdio>
#include <string>

#include "Commands.h"
#include "driver/kvoVarnel.h"

namespace varnelx_cli {
namespace {

int Run(const TArgs& aArgs) {
  kvo::TkvoVarnel driver;
  if (aArgs.Positionals().empty()) {
    // Every line of the table, in table order, as CIDADE=PROVEDOR.
    const rtl::TStringList& tabela = driver.PadroesCidades();
    for (int i = 0; i < tabela.Count(); ++i) std::printf("%s\n", tabela.Strings(i).c_str());
    return 0;
  }
  const std::string provedor = driver.ObterProvedor(aArgs.Positional(0));
  if (provedor.empty()) return 1;  // not in the table: nothing printed
  std::printf("%s\n", provedor.c_str());
  return 0;
}

}  // namespace

const TCommand kCmdCidades = {
    "cidades", "[CIDADE]", "a tabela de cidades (CIDADE=PROVEDOR), ou o provedor de uma cidade", {}, Run};

}  // namespace varnelx_cli
