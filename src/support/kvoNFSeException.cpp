// kvoNFSeException: construction, log line and HandleException of the family.
#include "support/kvoNFSeException.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/rtl/FormatSettings.h"
#include "support/kvoHelmUtils.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace kvo {

namespace {

std::mutex gLogDirMutex;
std::string gLogDirOverride;  // empty: the executable's directory

std::string WithDelimiter(std::string aDir) {
  const char sep = static_cast<char>(std::filesystem::path::preferred_separator);
  if (aDir.empty() || (aDir.back() != sep && aDir.back() != '/')) aDir += sep;
  return aDir;
}

// Directory of the running executable, ending in a path delimiter.
std::string ExecutableDirectory() {
  std::filesystem::path exe;
#if defined(_WIN32)
  wchar_t buf[32768];
  const DWORD n = GetModuleFileNameW(nullptr, buf, static_cast<DWORD>(std::size(buf)));
  if (n > 0 && n < std::size(buf)) exe = std::filesystem::path(std::wstring(buf, n));
#else
  std::error_code ec;
  exe = std::filesystem::read_symlink("/proc/self/exe", ec);
#endif
  if (exe.empty()) return WithDelimiter(std::filesystem::current_path().string());
  return WithDelimiter(exe.parent_path().string());
}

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
std::string LogTimestamp() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t t = system_clock::to_time_t(now);
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
#if defined(_WIN32)
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
  const rtl::TFormatSettings& fs = rtl::FormatSettings();
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d%c%02d%c%04d %02d%c%02d%c%02d%c%03d", tm.tm_mday, fs.DateSeparator,
                tm.tm_mon + 1, fs.DateSeparator, tm.tm_year + 1900, tm.tm_hour, fs.TimeSeparator, tm.tm_min,
                fs.TimeSeparator, tm.tm_sec, fs.TimeSeparator, static_cast<int>(ms));
  return buf;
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
    const std::string line = FormatMessage("[%s] %d - %s : %s", LogTimestamp(), CurrentThreadId(), aClassName,
                                           Message());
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
