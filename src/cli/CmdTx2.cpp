// varnelx tx2 ARQUIVO --mapeamento ARQ --secao SECAO: the TX2 batch read into
// the configured tree, and the tree's XML on stdout (docs/cli-engines.md).
#include "ConfiguredTree.h"
#include "Io.h"

namespace varnelx_cli {
namespace {

int Run(const TArgs& aArgs) {
  const std::string tx2 = ReadInput(aArgs, aArgs.Positional(0));
  auto tree = MakeTree(aArgs);
  tree->LoadFromTx2Content(tx2);
  WriteOut(tree->AsXML());
  return 0;
}

}  // namespace

const TCommand kCmdTx2 = {"tx2", "ARQUIVO", "carrega um TX2 na árvore configurada e mostra o XML",
                          Join({&TreeOptions(), &InputOptions()}), Run};

}  // namespace varnelx_cli
