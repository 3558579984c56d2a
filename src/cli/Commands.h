// The subcommands of the varnelx tool. Each lives in its own file
// (Cmd<Name>.cpp) and is listed once in the table of main.cpp.
#pragma once

#include <stdexcept>

namespace varnelx_cli {

// Raised by a subcommand for wrong usage: main prints the message and the
// subcommand's usage on stderr and exits with status 2.
class TUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One subcommand: its name, its usage line (after "varnelx "), a one-line
// summary, and the function that runs it. The function gets the arguments
// from the subcommand's name on (argv[0] is the name) and returns the exit
// status: 0 success, 1 the operation failed, 2 wrong usage. It may also raise
// TUsageError (status 2) or a system error (its message, status 1).
struct TCommand {
  const char* FName;
  const char* FUsage;
  const char* FSummary;
  int (*FRun)(int argc, char** argv);
};

// varnelx cidades [CIDADE]
int CmdCidades(int argc, char** argv);

}  // namespace varnelx_cli
