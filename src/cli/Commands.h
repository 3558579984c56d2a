// The subcommands of the varnelx tool and what they share: the option tables,
// the one option parser that reads a command line against them, and the
// usage text made from them.
//
// Each subcommand lives in its own file (Cmd<Name>.cpp) that defines its
// TCommand: name, positional arguments, summary, option table and the function
// that runs it. main.cpp lists the commands once. Adding an option to a
// subcommand is one row of its option table (plus the line that reads it);
// the parser, the usage line and the help text follow the table.
#pragma once

#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace varnelx_cli {

// Raised for wrong usage: main prints "varnelx: <message>" and the command's
// usage line on stderr and exits with status 2.
class TUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One option of a command line.
struct TOption {
  const char* FName;             // "--cidade" (or a short form such as "-o")
  const char* FValue;            // placeholder of its value ("C"); nullptr for a switch
  const char* FHelp;             // one line for `varnelx CMD --help`
  bool FRequired = false;        // the command refuses to run without it
  bool FRepeatable = false;      // may be given several times (values kept in order)
};
using TOptions = std::vector<TOption>;

// The option tables a, b, ... joined (a command made of shared groups).
TOptions Join(std::initializer_list<const TOptions*> aGroups);

// A parsed command line: the options given and the positional arguments.
class TArgs {
 public:
  bool Has(std::string_view aOption) const { return FValues.find(std::string(aOption)) != FValues.end(); }
  // The option's value (the last one of a repeatable option); aDefault when absent.
  std::string Value(std::string_view aOption, const std::string& aDefault = std::string()) const;
  // Every value of a repeatable option, in command-line order.
  std::vector<std::string> Values(std::string_view aOption) const;
  const std::vector<std::string>& Positionals() const noexcept { return FPositionals; }
  // Positional argument i, empty when fewer were given.
  std::string Positional(size_t i) const { return i < FPositionals.size() ? FPositionals[i] : std::string(); }

 private:
  friend class TParser;
  std::map<std::string, std::vector<std::string>> FValues;
  std::vector<std::string> FPositionals;
};

// One subcommand. FPositionals names the positional arguments as the usage
// line shows them, separated by spaces: "OPERACAO ARQUIVO"; "[X]" is optional,
// "X..." takes one or more. FRun gets the parsed arguments and returns the
// exit status (0 success, 1 the operation failed); it may raise TUsageError
// (status 2) or a system error (its message, status 1).
struct TCommand {
  const char* FName;  // "cidades", or two words for a command of a group: "pacote testar"
  const char* FPositionals;
  const char* FSummary;
  TOptions FOptions;
  int (*FRun)(const TArgs& aArgs);
};

// "NAME POSITIONALS --required V [--optional V] [--switch] [--repeatable V]...".
std::string Usage(const TCommand& aCommand);
// The usage line, the summary and one line per option.
std::string Help(const TCommand& aCommand);
// Reads aArgs (the words after the command's name) against the command's
// options and positionals. TUsageError, with one of the parser's messages,
// for an unknown option, a missing value, a repeated option, a missing
// required option, too few or too many positional arguments. "-" is a
// positional argument (stdin); "--" ends the options; "--name=value" is
// accepted for options that take a value.
TArgs Parse(const TCommand& aCommand, const std::vector<std::string>& aArgs);

// The commands, one per file.
extern const TCommand kCmdCidades;
extern const TCommand kCmdArvore;
extern const TCommand kCmdMapeamento;
extern const TCommand kCmdTx2;
extern const TCommand kCmdXml;
extern const TCommand kCmdConverter;
extern const TCommand kCmdTipado;
extern const TCommand kCmdPascal;
extern const TCommand kCmdCompilar;
extern const TCommand kCmdPacoteVerificar;
extern const TCommand kCmdPacoteTestar;
#ifdef VARNELX_SERVIR
extern const TCommand kCmdServir;  // built with cpp-httplib and nlohmann-json only
// The service itself, in varnelx-servir (CmdServir.cpp); varnelx runs that
// program in its own place for `varnelx servir`.
int ServirNestePrograma(const TArgs& aArgs);
#endif

}  // namespace varnelx_cli
