// varnelx cidades [CIDADE] [--pacotes --esquemas DIR [--scripts DIR]]: the
// city table, or one city's provider; with --pacotes, whether a pack under
// the given roots serves each city.
#include <cstdio>
#include <string>

#include "Commands.h"
#include "driver/kvoNFSeUtils.h"
#include "driver/kvoVarnel.h"
#include "platform/rtl/Files.h"

namespace varnelx_cli {
namespace {

// Whether a conversion for aCidade finds its pack: the send's mapping file
// below the schema root (as the driver looks for it) and the send's Load
// script (source or compiled form) in the city's script folder.
bool Servida(kvo::TkvoVarnel& aDriver, const std::string& aEsquemas, const std::string& aScripts,
             const std::string& aCidade, const std::string& aProvedor) {
  try {
    kvo::LocalizarArquivo(aEsquemas, aCidade, aProvedor, kvo::kMappingEnvio);
  } catch (const std::exception&) {
    return false;
  }
  aDriver.SetCidade(aCidade);
  const std::string pasta = aDriver.ResolverDiretorio(aScripts);
  return !kvo::LocalizarArquivoNaPasta(pasta, "LoadEnvio.txt").empty() ||
         !kvo::LocalizarArquivoNaPasta(pasta, "LoadEnvio.bin").empty();
}

int Run(const TArgs& aArgs) {
  kvo::TkvoVarnel driver;
  const bool pacotes = aArgs.Has("--pacotes");
  if (!pacotes && (aArgs.Has("--esquemas") || aArgs.Has("--scripts"))) {
    throw TUsageError("--esquemas e --scripts valem só com --pacotes");
  }
  if (pacotes && !aArgs.Has("--esquemas")) throw TUsageError("--pacotes precisa de --esquemas DIR");
  const std::string esquemas = aArgs.Value("--esquemas");
  const std::string scripts = aArgs.Value("--scripts", esquemas);
  if (aArgs.Positionals().empty()) {
    // Every line of the table, in table order, as CIDADE=PROVEDOR (and, with
    // --pacotes, a tab and sim or nao).
    const rtl::TStringList& tabela = driver.PadroesCidades();
    int servidas = 0;
    for (int i = 0; i < tabela.Count(); ++i) {
      if (!pacotes) {
        std::printf("%s\n", tabela.Strings(i).c_str());
        continue;
      }
      const bool sim = Servida(driver, esquemas, scripts, tabela.Names(i), tabela.ValueFromIndex(i));
      servidas += sim ? 1 : 0;
      std::printf("%s\t%s\n", tabela.Strings(i).c_str(), sim ? "sim" : "nao");
    }
    if (pacotes) std::fprintf(stderr, "%d de %d linhas da tabela servidas por um pacote\n", servidas, tabela.Count());
    return 0;
  }
  const std::string cidade = aArgs.Positional(0);
  const std::string provedor = driver.ObterProvedor(cidade);
  if (provedor.empty()) return 1;  // not in the table: nothing printed
  if (!pacotes) {
    std::printf("%s\n", provedor.c_str());
    return 0;
  }
  const bool sim = Servida(driver, esquemas, scripts, cidade, provedor);
  std::printf("%s\t%s\n", provedor.c_str(), sim ? "sim" : "nao");
  return sim ? 0 : 1;
}

}  // namespace

const TCommand kCmdCidades = {
    "cidades", "[CIDADE]", "a tabela de cidades (CIDADE=PROVEDOR), ou o provedor de uma cidade; com --pacotes, se um pacote a serve",
    {
        {"--pacotes", nullptr, "diz, por cidade, se um pacote das raízes a serve (sim/nao, após uma tabulação)"},
        {"--esquemas", "DIR", "a raiz dos schemas e mapeamentos (com --pacotes)"},
        {"--scripts", "DIR", "a raiz dos scripts (com --pacotes; padrão: a de --esquemas)"},
    },
    Run};

}  // namespace varnelx_cli
