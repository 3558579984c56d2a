// The configured tree of varnelx tx2, xml and mapeamento (ConfiguredTree.h).
#include "ConfiguredTree.h"

#include "driver/kvoNFSeDsUtils.h"
#include "driver/kvoVarnel.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Files.h"

namespace varnelx_cli {

const TOptions& TreeOptions() {
  static const TOptions kOptions = {
      {"--mapeamento", "ARQ", "o arquivo de mapeamento (o schema de XsdFile é lido da pasta dele)", true},
      {"--secao", "SECAO", "a seção do arquivo de mapeamento que configura a árvore", true},
  };
  return kOptions;
}

std::unique_ptr<kvo::TkvoXSDDataset> MakeTree(const TArgs& aArgs) {
  return MakeTree(aArgs.Value("--mapeamento"), aArgs.Value("--secao"));
}

std::unique_ptr<kvo::TkvoXSDDataset> MakeTree(const std::string& aMapping, const std::string& aSecao) {
  auto tree = std::make_unique<kvo::TkvoXSDDataset>(nullptr, aMapping, aSecao, false);
  // A section the file lacks leaves the schema unset (the build would only say
  // "Arquivo XSD não configurado.").
  const std::string xsd = tree->GetXsdFile();
  if (xsd.empty() || rtl::DirectoryExists(xsd)) {
    throw rtl::Exception("Seção [" + aSecao + "] ausente (ou sem XsdFile) no arquivo de mapeamento \"" + aMapping + "\"");
  }
  // The hooks the driver attaches in a conversion, in its order: free-text
  // field lengths, the mandatory flags of OBRIGATORIEDADE, the cut of long
  // field names; NULL values left out and empty mandatory tags written.
  kvo::TkvoXSDDataset* arvore = tree.get();
  tree->SetOnBeforeCreateNewDataSet([arvore](kvo::TKvoXSDClientDataSet* aDataSet) {
    if (!aDataSet) return;
    kvo::TkvoNFSeUtil::RedimensionaCampo(aDataSet);
    kvo::TkvoNFSeUtil::ChecarObrigatoriedade(arvore);
    kvo::TkvoVarnel::CortarNomesDeCampos(*aDataSet);
  });
  tree->SetOnBeforeReadRecord(&kvo::TkvoNFSeUtil::DoBeforeReadRecord);
  tree->CreateXSDDataset();
  return tree;
}

}  // namespace varnelx_cli
