// What the subcommands share for input and output: the one reader of input
// files (stdin included), the delimiter escapes of the command line, and the
// one-line forms of values in printed results.
#pragma once

#include <string>

#include "Commands.h"

namespace varnelx_cli {

// Options of the input reader, part of every command that reads ARQUIVO (a
// function, as TreeOptions).
const TOptions& InputOptions();

// The text of input file aPath, "-" for stdin, decoded as the conversion
// decodes its files: byte-order mark (UTF-8, UTF-16 LE/BE), else UTF-8 when
// valid, else Windows-1252; always UTF-8 on return. aArgs carries the input
// options of the command (InputOptions).
std::string ReadInput(const TArgs& aArgs, const std::string& aPath);

// A delimiter as typed: "\r", "\n", "\t" and "\\" stand for CR, LF, tab and a
// backslash, so that "\r\n" can be given in a shell.
std::string Unescape(const std::string& aText);

// A value on one line: CR, LF and backslash written as \r, \n and \\ (tab too,
// as \t, when aTab).
std::string OneLine(const std::string& aValue, bool aTab);

// Writes aText to stdout as it is.
void WriteOut(const std::string& aText);

}  // namespace varnelx_cli
