// kvoHelmUtils: path expansion, whole-file reading and appending to a file,
// on the platform's file routines.
#include "support/kvoHelmUtils.h"

#include "platform/rtl/Files.h"

namespace kvo {

std::string TkvoHelmUtils::ExpandPath(const std::string& aPath) {
  if (aPath.empty()) return rtl::IncludeTrailingPathDelimiter(rtl::GetCurrentDir());
  std::string result = rtl::ExpandFileName(aPath);
  const char last = aPath.back();
  if (last == '/' || last == rtl::PathDelim) result = rtl::IncludeTrailingPathDelimiter(result);
  return result;
}

std::string TkvoHelmUtils::LoadFromFile(const std::string& aFilename) { return rtl::ReadTextFile(aFilename); }

void TkvoHelmUtils::AppendToFile(const std::string& aContent, const std::string& aFilename) {
  const bool ended = !aContent.empty() && (aContent.back() == '\n' || aContent.back() == '\r');
  rtl::AppendTextFileAtomic(aFilename, ended ? aContent : aContent + "\r\n");
}

}  // namespace kvo
