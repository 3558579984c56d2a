// The configured tree of varnelx tx2, xml and mapeamento (ConfiguredTree.h).
#include "ConfiguredTree.h"

namespace varnelx_cli {

const TOptions& TreeOptions() {
  static const TOptions kOptions = {
      {"--mapeamento", "ARQ", "o arquivo de mapeamento (o schema de XsdFile é lido da pasta dele)", true},
      {"--secao", "SECAO", "a seção do arquivo de mapeamento que configura a árvore", true},
  };
  return kOptions;
}

std::unique_ptr<kvo::TkvoXSDDataset> MakeTree(const TArgs& aArgs) {
  return std::make_unique<kvo::TkvoXSDDataset>(nullptr, aArgs.Value("--mapeamento"), aArgs.Value("--secao"), true);
}

}  // namespace varnelx_cli
