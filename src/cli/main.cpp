// varnelx: the command-line tool. Finds the subcommand in the table below,
// reads its command line against the subcommand's option table and runs it;
// errors go to stderr as the system's message. Exit status: 0 success, 1 the
// operation failed, 2 wrong usage.
//
// Adding a subcommand: write its file Cmd<Name>.cpp defining a TCommand
// (Commands.h), declare it in Commands.h and add it to kCommands.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "Commands.h"
#include "platform/rtl/Exception.h"

namespace varnelx_cli {
namespace {

const TCommand* const kCommands[] = {
    &kCmdCidades, &kCmdArvore,    &kCmdMapeamento, &kCmdTx2,    &kCmdXml,
    &kCmdConverter, &kCmdTipado, &kCmdPascal,     &kCmdCompilar, &kCmdPacoteVerificar, &kCmdPacoteTestar,
#ifdef VARNELX_SERVIR
    &kCmdServir,
#endif
};

// The command named by the first words of aArgs; aWords gets how many words
// name it (1, or 2 for a command of a group such as "pacote testar").
const TCommand* FindCommand(const std::vector<std::string>& aArgs, size_t& aWords) {
  for (const TCommand* c : kCommands) {
    const std::string name = c->FName;
    const size_t space = name.find(' ');
    if (space == std::string::npos && aArgs[0] == name) {
      aWords = 1;
      return c;
    }
    if (space != std::string::npos && aArgs.size() > 1 && aArgs[0] == name.substr(0, space) &&
        aArgs[1] == name.substr(space + 1)) {
      aWords = 2;
      return c;
    }
  }
  return nullptr;
}

// The actions of group aGroup ("verificar, testar"); empty when it is no group.
std::string GroupActions(const std::string& aGroup) {
  std::string r;
  for (const TCommand* c : kCommands) {
    const std::string name = c->FName;
    if (name.rfind(aGroup + " ", 0) == 0) r += (r.empty() ? "" : ", ") + name.substr(aGroup.size() + 1);
  }
  return r;
}

void PrintHelp(std::FILE* aOut) {
  std::fprintf(aOut, "uso: varnelx SUBCOMANDO [ARGUMENTOS]\n       varnelx --version | --help\n"
                     "       varnelx SUBCOMANDO --help\n\nsubcomandos:\n");
  for (const TCommand* c : kCommands) std::fprintf(aOut, "  %s\n      %s\n", Usage(*c).c_str(), c->FSummary);
}

// A message as the system wrote it, for a terminal: CR LF and a lone CR
// (the TX2 reader puts one before "Linha") become line breaks, so that no
// part of the message overwrites another.
std::string ForTerminal(const std::string& aMessage) {
  std::string r;
  for (size_t i = 0; i < aMessage.size(); ++i) {
    if (aMessage[i] == '\r') {
      r += '\n';
      if (i + 1 < aMessage.size() && aMessage[i + 1] == '\n') ++i;
    } else {
      r += aMessage[i];
    }
  }
  return r;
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
  size_t words = 0;
  const TCommand* command = FindCommand(args, words);
  if (command == nullptr) {
    const std::string actions = GroupActions(args[0]);
    if (!actions.empty() && args.size() < 2) {
      std::fprintf(stderr, "varnelx: falta a ação de %s (%s)\n", args[0].c_str(), actions.c_str());
    } else if (!actions.empty()) {
      std::fprintf(stderr, "varnelx: %s %s: ação desconhecida (%s)\n", args[0].c_str(), args[1].c_str(), actions.c_str());
    } else {
      std::fprintf(stderr, "varnelx: subcomando desconhecido: %s\n", args[0].c_str());
      PrintHelp(stderr);
    }
    return 2;
  }
  const std::vector<std::string> rest(args.begin() + static_cast<long>(words), args.end());
  if (rest.size() == 1 && (rest[0] == "--help" || rest[0] == "-h")) {
    std::printf("%s", Help(*command).c_str());
    return 0;
  }
  try {
    return command->FRun(Parse(*command, rest));
  } catch (const TUsageError& e) {
    std::fprintf(stderr, "varnelx: %s\nuso: varnelx %s\n", e.what(), Usage(*command).c_str());
    return 2;
  } catch (const rtl::Exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", ForTerminal(e.Message()).c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", ForTerminal(e.what()).c_str());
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
