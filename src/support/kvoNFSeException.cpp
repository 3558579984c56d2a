// kvoNFSeException: construction, log line and HandleException of the family.
#include "support/kvoNFSeException.h"

#include <mutex>
#include <thread>

#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Utf8.h"
#include "support/kvoHelmUtils.h"

#if defined(_WIN32)
#include <windows.h>
#undef FormatMessage  // windows.h maps the name to FormatMessageA
#elif defined(__linux__)
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace kvo {

namespace {

std::mutex gLogDirMutex;
std::string gLogDirOverride;  // empty: the executable's directory

std::string WithDelimiter(const std::string& aDir) { return rtl::IncludeTrailingPathDelimiter(aDir); }

// Directory of the running executable, ending in a path delimiter.
std::string ExecutableDirectory() { return WithDelimiter(rtl::ExtractFilePath(rtl::ExecutablePath())); }

// Numeric identifier of the calling operating-system thread.
unsigned long long CurrentThreadId() {
#if defined(_WIN32)
  return GetCurrentThreadId();
#elif defined(SYS_gettid)
  return static_cast<unsigned long long>(syscall(SYS_gettid));
#else
  return std::hash<std::thread::id>{}(std::this_thread::get_id());
#endif
}

// Local date and time as "dd/mm/YYYY hh:MM:ss:zzz" with the thread's date and
// time separators.
std::string LogTimestamp() { return rtl::FormatDateTime("dd/mm/YYYY hh:MM:ss:zzz", rtl::Now()); }

// aText as it may stand inside one log line: control characters (CR and LF
// above all, which would start a forged entry), the other line breaks of
// Unicode and bytes that are not UTF-8 are written as escapes ("\r", "\n",
// "\t", "\x01", "\u2028"), so every log line is exactly one entry.
std::string LogSafe(const std::string& aText) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string r;
  r.reserve(aText.size());
  for (std::size_t i = 0; i < aText.size();) {
    const auto b = static_cast<unsigned char>(aText[i]);
    if (b >= 0x20 && b < 0x7F) {
      r += aText[i++];
      continue;
    }
    if (b == '\r' || b == '\n' || b == '\t') {
      r += b == '\r' ? "\\r" : b == '\n' ? "\\n" : "\\t";
      ++i;
      continue;
    }
    const std::size_t n = b < 0x80 ? 1 : rtl::Utf8SeqLen(aText, i);
    if (b < 0x80 || n == 1) {  // another control character, DEL, or a byte that is not UTF-8
      r += "\\x";
      r += kHex[b >> 4];
      r += kHex[b & 15];
      ++i;
      continue;
    }
    std::size_t next = i;
    const char32_t c = rtl::Utf8Next(aText, next);
    if (c == 0x85 || c == 0x2028 || c == 0x2029) {
      r += c == 0x85 ? "\\u0085" : c == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      r.append(aText, i, n);
    }
    i = next;
  }
  return r;
}

}  // namespace

EkvoException::EkvoException(std::string aMessage, const char* aClassName, const char* aNomeLog)
    : rtl::Exception(std::move(aMessage)), FNomeLog(aNomeLog) {
  if (FNomeLog.empty()) return;
  // The error being built must reach its catcher whatever happens to its log
  // line: a log that cannot be written (read-only folder, full disk) is
  // skipped rather than replacing this error with a file error.
  try {
    TkvoHelmUtils utils;
    const std::string line = FormatMessage("[%s] %d - %s : %s", LogSafe(LogTimestamp()), CurrentThreadId(),
                                           LogSafe(aClassName), LogSafe(Message()));
    utils.AppendToFile(line, LogDirectory() + FNomeLog);
  } catch (...) {
  }
}

std::string EkvoException::SetLogDirectoryForTesting(std::string aDirectory) {
  std::lock_guard<std::mutex> lock(gLogDirMutex);
  std::string previous = gLogDirOverride;
  gLogDirOverride = std::move(aDirectory);
  return previous;
}

std::string EkvoException::LogDirectory() {
  {
    std::lock_guard<std::mutex> lock(gLogDirMutex);
    if (!gLogDirOverride.empty()) return WithDelimiter(gLogDirOverride);
  }
  static const std::string exeDir = ExecutableDirectory();
  return exeDir;
}

void EkvoException::HandleException(const std::exception& aException) {
  if (dynamic_cast<const EkvoException*>(&aException) != nullptr) return;
  throw EkvoNFSeUnknownException::CreateFmt("Ocorreu um erro inesperado: %s", aException.what());
}

}  // namespace kvo
