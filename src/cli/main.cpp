// varnelx: the command-line tool. Finds the subcommand in the table below and
// runs it; errors go to stderr as the system's message. Exit status: 0
// success, 1 the operation failed, 2 wrong usage.
//
// Adding a subcommand: write its file with an "int Cmd<Name>(int argc, char**
// argv)" function (argv[0] is the subcommand's name), declare it in a header
// of its own or in Commands.h, and add one row to kCommands.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "Commands.h"
#include "cli/cmd_arvore.h"
#include "cli/cmd_control.h"
#include "cli/cmd_engines.h"
#include "cli/cmd_script.h"
#ifdef VARNELX_SERVIR
#include "cli/cmd_servir.h"
#endif
#include "platform/rtl/Exception.h"

namespace varnelx_cli {
namespace {

const TCommand kCommands[] = {
    {"cidades", "cidades [CIDADE]", "a tabela de cidades (CIDADE=PROVEDOR), ou o provedor de uma cidade", CmdCidades},
    {"arvore", "arvore --xsd ARQ --elemento NOME [--inicio NO] [--ignorar XPATH;...] [--mapeamento ARQ] [--tamanhos] [--debug]",
     "a árvore de datasets montada a partir de um schema", ::CmdArvore},
    {"mapeamento", "mapeamento --mapeamento ARQ --secao SECAO",
     "o esqueleto do arquivo de mapeamento para a árvore configurada", ::CmdMapeamento},
    {"tx2", "tx2 --mapeamento ARQ --secao SECAO ARQUIVO", "carrega um TX2 na árvore configurada e mostra o XML",
     ::CmdTx2},
    {"xml", "xml --mapeamento ARQ --secao SECAO ARQUIVO",
     "carrega um XML na árvore configurada e mostra os registros", ::CmdXml},
    {"converter",
     "converter OPERACAO --cidade C --esquemas DIR --scripts DIR [--params \"A=1;B=2\"] [--campos LISTA] "
     "[--delim-linha TEXTO] [--delim-campo TEXTO] [--progresso] ARQUIVO | converter personalizado --load NOME "
     "--output NOME ... ARQUIVO",
     "converte pelo controle (OPERACAO: envio, ret-envio, ret-consulta, ret-lote, ret-cancela, ret-rps, "
     "ret-sincrono); o texto na saída",
     ::CmdConverter},
    {"tipado",
     "tipado OPERACAO --cidade C --esquemas DIR --scripts DIR [--delim-linha TEXTO] [--delim-campo TEXTO] "
     "[--progresso] ARQUIVO",
     "resultado tipado de uma resposta (ret-...), uma linha \"Propriedade: valor\" por propriedade", ::CmdTipado},
    {"pascal",
     "pascal ARQUIVO [--input ARQ] [--param NOME=VALOR]... [--esquemas DIR] [--mapeamento ARQ] [--progresso]",
     "executa um script como uma conversão o executa e mostra Output", ::CmdPascal},
    {"compilar", "compilar ARQUIVO [-o SAIDA]", "compila um script para a forma compilada (.bin)", ::CmdCompilar},
#ifdef VARNELX_SERVIR
    {"servir",
     "servir --esquemas DIR --scripts DIR [--endereco IP] [--porta N] [--trabalhadores N] [--limite-corpo BYTES] "
     "[--tempo-leitura S]",
     "serviço HTTP local das conversões (POST /v1/converter/OPERACAO, GET /v1/cidades, GET /v1/saude)", ::CmdServir},
#endif
};

const TCommand* FindCommand(const std::string& aName) {
  for (const TCommand& c : kCommands) {
    if (aName == c.FName) return &c;
  }
  return nullptr;
}

void PrintHelp(std::FILE* aOut) {
  std::fprintf(aOut, "uso: varnelx SUBCOMANDO [ARGUMENTOS]\n       varnelx --version | --help\n\nsubcomandos:\n");
  for (const TCommand& c : kCommands) std::fprintf(aOut, "  %s\n      %s\n", c.FUsage, c.FSummary);
}

int Main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    PrintHelp(stderr);
    return 2;
  }
  if (args[0] == "--version") {
    std::printf("varnelx %s\n", VARNELX_VERSION);
    return 0;
  }
  if (args[0] == "--help" || args[0] == "-h") {
    PrintHelp(stdout);
    return 0;
  }
  const TCommand* command = FindCommand(args[0]);
  if (command == nullptr) {
    std::fprintf(stderr, "varnelx: subcomando desconhecido: %s\n", args[0].c_str());
    PrintHelp(stderr);
    return 2;
  }
  if (args.size() == 2 && (args[1] == "--help" || args[1] == "-h")) {
    std::printf("uso: varnelx %s\n  %s\n", command->FUsage, command->FSummary);
    return 0;
  }
  try {
    return command->FRun(argc - 1, argv + 1);
  } catch (const TUsageError& e) {
    std::fprintf(stderr, "varnelx: %s\nuso: varnelx %s\n", e.what(), command->FUsage);
    return 2;
  } catch (const rtl::Exception& e) {
    std::fprintf(stderr, "%s\n", e.Message().c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}

}  // namespace
}  // namespace varnelx_cli

int main(int argc, char** argv) {
  std::fflush(stdout);
  const int status = varnelx_cli::Main(argc, argv);
  if (std::fflush(stdout) != 0 && status == 0) return 1;
  return status;
}
