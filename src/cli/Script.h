// What varnelx pascal and varnelx compilar share: a converter set up as a
// conversion sets one up for a script file.
#pragma once

#include <string>

namespace varnelx_cli {

// Folder of a script file, with its trailing delimiter ("./" for a bare name).
std::string ScriptFolder(const std::string& aArquivo);
// The script's name: its file name without the extension.
std::string ScriptName(const std::string& aArquivo);

}  // namespace varnelx_cli
