// Script file names of varnelx pascal / compilar (Script.h).
#include "Script.h"

#include "platform/rtl/Files.h"
#include "platform/rtl/SysUtils.h"

namespace varnelx_cli {

std::string ScriptFolder(const std::string& aArquivo) {
  const std::string dir = rtl::ExtractFilePath(rtl::ExpandFileName(aArquivo));
  return rtl::IncludeTrailingPathDelimiter(dir);
}

std::string ScriptName(const std::string& aArquivo) { return rtl::ChangeFileExt(rtl::ExtractFileName(aArquivo), ""); }

}  // namespace varnelx_cli
