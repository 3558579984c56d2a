// varnelx mapeamento --mapeamento ARQ --secao SECAO: the mapping-file skeleton
// of the configured tree on stdout (docs/cli-engines.md).
#include <cstdio>

#include "ConfiguredTree.h"
#include "platform/rtl/Classes.h"

namespace varnelx_cli {
namespace {

int Run(const TArgs& aArgs) {
  auto tree = MakeTree(aArgs);
  rtl::TStringList lines;
  tree->GenerateMapping(lines);
  for (int i = 0; i < lines.Count(); ++i) std::printf("%s\n", lines.Strings(i).c_str());
  return 0;
}

}  // namespace

const TCommand kCmdMapeamento = {"mapeamento", "",
                                 "o esqueleto do arquivo de mapeamento para a árvore configurada", TreeOptions(), Run};

}  // namespace varnelx_cli
