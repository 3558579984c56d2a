// Files and paths.
#include "platform/rtl/Files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <winnetwk.h>
// windows.h maps these names to its own A/W functions.
#undef DeleteFile
#undef CreateDir
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/rtl/SysUtils.h"

namespace fs = std::filesystem;

namespace rtl {

namespace {

// Works with files and paths under UTF-8 names, and reads and writes whole files. The splitting
// routines work on text alone and cut where NameStart says, so "/" and "\" both count on every
// system. Routines that reach the disk first convert the name through ToPath or OpenFile.
// Existence tests and path queries report failure as false or an empty text, whereas the content
// readers and writers throw EFOpenError or EFCreateError.
inline bool IsDelim(char c) noexcept { return c == '/' || c == '\\'; }

// Index just past the last delimiter (or drive colon on Windows); 0 when none.
std::size_t NameStart(std::string_view p) noexcept {
  // Scans backwards, so the first hit is the last delimiter: "a/b.txt" stops at i = 2 and returns
  // 2. Counting i from size down to 1 and reading p[i - 1] keeps the unsigned index from wrapping
  // on an empty path.
  for (std::size_t i = p.size(); i > 0; --i) {
    const char c = p[i - 1];
    if (IsDelim(c)) return i;
#ifdef _WIN32
    // "C:x" gives 2, so the drive stays with the directory part.
    if (c == ':') return i;
#endif
  }
  return 0;
}

// fopen with a UTF-8 name on every system.
FILE* OpenFile(const std::string& aPath, const char* aMode) {
#ifdef _WIN32
  const std::u16string name = Utf8ToUtf16(aPath);
  const std::u16string mode = Utf8ToUtf16(aMode);
  // The casts rely on wchar_t being 16 bits wide on Windows, like char16_t.
  return _wfopen(reinterpret_cast<const wchar_t*>(name.c_str()), reinterpret_cast<const wchar_t*>(mode.c_str()));
#else
  return std::fopen(aPath.c_str(), aMode);
#endif
}

fs::path ToPath(std::string_view p) {
  // The char8_t text makes the path constructor take the bytes as UTF-8; plain char would be read
  // in the system's narrow encoding, which on Windows is usually a code page.
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(p.data()), p.size()));
}

std::string FromPath(const fs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

}  // namespace

bool FileExists(std::string_view aPath) {
  if (aPath.empty()) return false;
  // With an error_code the query does not throw for a missing or unreachable path; it answers
  // false.
  std::error_code ec;
  return fs::is_regular_file(ToPath(aPath), ec);
}

bool DirectoryExists(std::string_view aPath) {
  if (aPath.empty()) return false;
  std::error_code ec;
  return fs::is_directory(ToPath(aPath), ec);
}

std::string ExpandFileName(std::string_view aPath) {
  if (aPath.empty()) return {};
  std::string full(aPath);
#ifndef _WIN32
  // Backslashes turn into "/" first, because the absolute test and the split below look for "/"
  // alone.
  for (char& c : full)
    if (c == '\\') c = '/';
  if (full[0] != '/') full = IncludeTrailingPathDelimiter(GetCurrentDir()) + full;
  // Resolve "." and ".." by text.
  std::vector<std::string> parts;
  std::size_t p = 0;
  // Walks the parts between slashes; e + 1 passes the end after the last part, which stops the
  // loop. "/a/b/../c/" leaves the parts a and c, and the result is "/a/c/".
  while (p <= full.size()) {
    std::size_t e = full.find('/', p);
    if (e == std::string::npos) e = full.size();
    const std::string part = full.substr(p, e - p);
    if (part == "..") {
      // ".." at the root is dropped, so "/../a" becomes "/a".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    p = e + 1;
  }
  std::string r;
  for (const std::string& part : parts) r += "/" + part;
  if (r.empty()) r = "/";
  // a trailing delimiter (or "." / "..") keeps the result a directory name
  const bool trailing = IsDelim(full.back());
  if (trailing && r != "/") r.push_back('/');
  return r;
#else
  // The system's own expansion: drive letters, drive-relative names ("C:x"),
  // UNC names, "/" taken as "\\", "." and ".." resolved by text.
  const std::u16string wide = Utf8ToUtf16(full);
  const auto* name = reinterpret_cast<const wchar_t*>(wide.c_str());
  std::wstring buf(MAX_PATH, L'\0');
  DWORD n = GetFullPathNameW(name, static_cast<DWORD>(buf.size()), buf.data(), nullptr);
  // The call returns the length without the terminator when the path fits, but the size needed,
  // terminator included, when it does not. A result at or above the buffer size therefore asks for
  // a second call with a larger buffer.
  if (n >= buf.size()) {
    buf.assign(n + 1, L'\0');
    n = GetFullPathNameW(name, static_cast<DWORD>(buf.size()), buf.data(), nullptr);
  }
  // Zero means the system refused the name, and a result still too large means the need grew
  // between the calls; both give the path back as it came.
  if (n == 0 || n >= buf.size()) return full;
  buf.resize(n);
  return Utf16ToUtf8(std::u16string(buf.begin(), buf.end()));
#endif
}

std::string ExpandUNCFileName(std::string_view aPath) {
  std::string full = ExpandFileName(aPath);
#ifdef _WIN32
  // Only "X:\..." can stand for a mapped share; the network provider answers
  // with the share's universal name for the whole path.
  if (full.size() >= 2 && full[1] == ':' && ((full[0] >= 'A' && full[0] <= 'Z') || (full[0] >= 'a' && full[0] <= 'z'))) {
    const std::u16string wide = Utf8ToUtf16(full);
    std::vector<unsigned char> buf(4096);
    DWORD size = static_cast<DWORD>(buf.size());
    DWORD r = WNetGetUniversalNameW(reinterpret_cast<LPCWSTR>(wide.c_str()), UNIVERSAL_NAME_INFO_LEVEL, buf.data(), &size);
    // The provider has put the size it needs into size, so one retry with that size follows.
    if (r == ERROR_MORE_DATA) {
      buf.resize(size);
      r = WNetGetUniversalNameW(reinterpret_cast<LPCWSTR>(wide.c_str()), UNIVERSAL_NAME_INFO_LEVEL, buf.data(), &size);
    }
    // Other results, such as the one for a local drive, keep the expanded path.
    if (r == NO_ERROR) {
      // The structure's pointer leads into buf itself, so the text has to be converted before buf
      // goes away.
      const auto* info = reinterpret_cast<const UNIVERSAL_NAME_INFOW*>(buf.data());
      if (info->lpUniversalName && info->lpUniversalName[0])
        full = Utf16ToUtf8(reinterpret_cast<const char16_t*>(info->lpUniversalName));
    }
  }
#endif
  return full;
}

std::string ExtractFilePath(std::string_view aPath) { return std::string(aPath.substr(0, NameStart(aPath))); }

std::string ExtractFileDir(std::string_view aPath) {
  std::size_t i = NameStart(aPath);
  // i > 1 keeps the root: "/a" has i = 1 and yields "/", while "/a/b" has i = 3 and yields "/a".
  if (i > 1 && IsDelim(aPath[i - 1])) {
#ifdef _WIN32
    // "C:\x" has i = 3 with the colon at index 1, so "C:\" keeps its delimiter; "C:" alone would
    // mean the drive's current directory.
    if (aPath[i - 2] != ':') --i;
#else
    --i;
#endif
  }
  return std::string(aPath.substr(0, i));
}

// Cuts at the same place as ExtractFilePath, so the two results joined give aPath again.
std::string ExtractFileName(std::string_view aPath) { return std::string(aPath.substr(NameStart(aPath))); }

std::string ExtractFileExt(std::string_view aPath) {
  const std::size_t start = NameStart(aPath);
  const std::size_t dot = aPath.rfind('.');
  // A dot before the file name belongs to a directory: "a.b/c" has its dot at 1 and its name at 4,
  // so there is no extension. A name like ".profile" counts as all extension.
  if (dot == std::string_view::npos || dot < start) return {};
  return std::string(aPath.substr(dot));
}

std::string ChangeFileExt(std::string_view aPath, std::string_view aExt) {
  const std::size_t start = NameStart(aPath);
  std::size_t dot = aPath.rfind('.');
  // Without an extension the cut falls at the end and aExt is appended: "a.b/c" with ".txt" gives
  // "a.b/c.txt".
  if (dot == std::string_view::npos || dot < start) dot = aPath.size();
  return std::string(aPath.substr(0, dot)) + std::string(aExt);
}

std::string IncludeTrailingPathDelimiter(std::string_view aPath) {
  std::string r(aPath);
  // Either delimiter at the end is accepted as it stands; an empty path becomes the delimiter
  // alone.
  if (r.empty() || !IsDelim(r.back())) r.push_back(PathDelim);
  return r;
}

std::string ExcludeTrailingPathDelimiter(std::string_view aPath) {
  std::string r(aPath);
  while (r.size() > 1 && IsDelim(r.back())) r.pop_back();
  return r;
}

std::string ExtractRelativePath(std::string_view aBaseName, std::string_view aDestName) {
  // Compare directory by directory; names ignore case as on the platform.
  auto split = [](std::string_view p) {
    std::vector<std::string> parts;
    std::size_t s = 0;
    for (std::size_t i = 0; i <= p.size(); ++i) {
      // The step at i == p.size() closes the last part, so "/a/" splits into "", "a" and "".
      if (i == p.size() || IsDelim(p[i])) {
        parts.emplace_back(p.substr(s, i - s));
        s = i + 1;
      }
    }
    return parts;
  };
  const std::string baseDir = ExtractFilePath(aBaseName);
  const std::string destDir = ExtractFilePath(aDestName);
  const std::string destFile = ExtractFileName(aDestName);
  std::vector<std::string> b = split(baseDir), d = split(destDir);
  // both end with an empty part after the trailing delimiter
  if (!b.empty() && b.back().empty()) b.pop_back();
  if (!d.empty() && d.back().empty()) d.pop_back();
  // The first part is the drive, or an empty part for a path starting with a delimiter. If it
  // differs, or one side has no directory, no relative path can be formed.
  if (b.empty() || d.empty() || !SameText(b[0], d[0])) return std::string(aDestName);
  std::size_t common = 0;
  while (common < b.size() && common < d.size() && SameText(b[common], d[common])) ++common;
  std::string r;
  // Climbs once for each base directory not shared, then descends. From "/a/b/c/" to "/a/d/x.txt"
  // the parts "" and "a" are common, so b and c give two climbs and the result is "../../d/x.txt".
  for (std::size_t i = common; i < b.size(); ++i) r += std::string("..") + PathDelim;
  for (std::size_t i = common; i < d.size(); ++i) r += d[i] + PathDelim;
  return r + destFile;
}

std::string GetCurrentDir() {
  std::error_code ec;
  const fs::path p = fs::current_path(ec);
  return ec ? std::string() : FromPath(p);
}

bool CreateDir(std::string_view aPath) {
  std::error_code ec;
  // An existing directory yields false without setting ec, and a missing parent is an error, since
  // just the last level is made.
  return fs::create_directory(ToPath(aPath), ec) && !ec;
}

bool ForceDirectories(std::string_view aPath) {
  if (aPath.empty()) return false;
  std::error_code ec;
  // The outcome is judged by the test below, because create_directories also returns false when
  // there was nothing to create.
  fs::create_directories(ToPath(ExcludeTrailingPathDelimiter(aPath)), ec);
  return DirectoryExists(aPath);
}

bool DeleteFile(std::string_view aPath) {
  std::error_code ec;
  // fs::remove would also delete an empty directory, so directories, and links to them, are turned
  // away first.
  if (DirectoryExists(aPath)) return false;
  return fs::remove(ToPath(aPath), ec) && !ec;
}

std::string ExecutablePath() {
#ifdef _WIN32
  std::wstring buf(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
  // n is the length without the terminator, and zero on failure, which leaves an empty text.
  buf.resize(n);
  return Utf16ToUtf8(std::u16string(buf.begin(), buf.end()));
#else
  std::error_code ec;
  // Linux offers the running program as this link; where it cannot be read the result is empty.
  const fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : FromPath(p);
#endif
}

namespace {
// The command-line arguments after the program name.
std::vector<std::string> CommandLineArgs() {
  std::vector<std::string> args;
#ifdef _WIN32
  // The wide command line split by the system's own rules (quotes, backslashes).
  // shell32 is loaded only here, so that the library's import list stays lean.
  using TSplit = LPWSTR*(WINAPI*)(LPCWSTR, int*);
  // Looked up once, at the first call; a null result is remembered too and leads to an empty
  // argument list.
  static const TSplit split = [] {
    HMODULE shell = LoadLibraryW(L"shell32.dll");  // kept loaded for the process's life
    return shell ? reinterpret_cast<TSplit>(reinterpret_cast<void*>(GetProcAddress(shell, "CommandLineToArgvW")))
                 : nullptr;
  }();
  int n = 0;
  LPWSTR* argv = split ? split(GetCommandLineW(), &n) : nullptr;
  if (!argv) return args;
  for (int i = 1; i < n; ++i) args.push_back(Utf16ToUtf8(reinterpret_cast<const char16_t*>(argv[i])));
  // The pointer array and its strings share one block, so a single LocalFree releases them all.
  LocalFree(argv);
#else
  FILE* f = std::fopen("/proc/self/cmdline", "rb");
  if (!f) return args;
  std::string data;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
  std::fclose(f);
  std::size_t p = 0;
  bool first = true;
  while (p < data.size()) {
    // Each argument ends with NUL. "app", "-x" and "" arrive as app\0-x\0\0: the first is skipped,
    // "-x" is added, and the empty argument is kept as well.
    std::size_t e = data.find('\0', p);
    if (e == std::string::npos) e = data.size();
    if (!first) args.push_back(data.substr(p, e - p));
    first = false;
    p = e + 1;
  }
#endif
  return args;
}
}  // namespace

int ParamCount() { return static_cast<int>(CommandLineArgs().size()); }

std::string ParamStr(int aIndex) {
  if (aIndex == 0) return ExecutablePath();
  if (aIndex < 0) return {};
  const std::vector<std::string> args = CommandLineArgs();
  // The list leaves out the program name, so index 1 is args[0]. Negative indexes were answered
  // above, before the cast could turn them into huge ones.
  return static_cast<std::size_t>(aIndex) <= args.size() ? args[static_cast<std::size_t>(aIndex) - 1] : std::string();
}

std::string ReadFileBytes(std::string_view aPath) {
  const std::string path(aPath);
  FILE* f = OpenFile(path, "rb");
  // On POSIX systems fopen can open a directory for reading, so that case is tested separately and
  // the handle closed before the throw.
  if (!f || DirectoryExists(aPath)) {
    if (f) std::fclose(f);
    throw EFOpenError("Não é possível abrir o arquivo \"" + path + "\"");
  }
  std::string data;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
  // fread returns 0 at the end and on an error alike; ferror tells them apart and must be asked
  // before the file is closed.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) throw EFOpenError("Não é possível abrir o arquivo \"" + path + "\"");
  return data;
}

std::string ReadTextFile(std::string_view aPath, TTextEncoding* aDetected) {
  return DecodeTextBytes(ReadFileBytes(aPath), aDetected);
}

void WriteTextFile(std::string_view aPath, std::string_view aText) {
  const std::string path(aPath);
  FILE* f = OpenFile(path, "wb");
  if (!f) throw EFCreateError("Não é possível criar o arquivo \"" + path + "\"");
  const bool ok = std::fwrite(aText.data(), 1, aText.size(), f) == aText.size();
  // Buffered bytes may reach the disk as late as fclose, so a full disk can show up here. Closing
  // before the check also releases the file when the write failed.
  const bool closed = std::fclose(f) == 0;
  if (!ok || !closed) throw EFCreateError("Não é possível criar o arquivo \"" + path + "\"");
}

void AppendTextFileAtomic(std::string_view aPath, std::string_view aText) {
  const std::string path(aPath);
#ifdef _WIN32
  // The converted name is a temporary that lives until this whole statement ends, which is long
  // enough for the call.
  HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(Utf8ToUtf16(path).c_str()), FILE_APPEND_DATA,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw EFCreateError("Não é possível criar o arquivo \"" + path + "\"");
  // The whole file is locked while the text is written at its end: appending
  // alone is not atomic on every file system (network shares, emulation
  // layers), the lock makes it so for every writer that appends this way.
  OVERLAPPED whole{};
  const BOOL locked = LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole);
  LARGE_INTEGER end{};
  SetFilePointerEx(h, end, nullptr, FILE_END);
  DWORD written = 0;
  const BOOL ok = WriteFile(h, aText.data(), static_cast<DWORD>(aText.size()), &written, nullptr);
  if (locked) UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &whole);
  CloseHandle(h);
  // Checked after the handle is closed, so the throw leaves nothing open.
  if (!ok || written != aText.size()) throw EFCreateError("Não é possível criar o arquivo \"" + path + "\"");
#else
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) throw EFCreateError("Não é possível criar o arquivo \"" + path + "\"");
  // One write(2) in append mode: the kernel places the whole buffer at the end
  // of the file at once. A short write (disk full) is completed, which only
  // then can interleave.
  std::size_t done = 0;
  bool ok = true;
  // An empty text skips the loop, yet the open above has already created the file.
  while (done < aText.size()) {
    const ssize_t n = ::write(fd, aText.data() + done, aText.size() - done);
    if (n < 0) {
      // A signal interrupted the call before it wrote anything, so done is unchanged and the same
      // bytes are tried again.
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (!ok) throw EFCreateError("Não é possível criar o arquivo \"" + path + "\"");
#endif
}

std::string FindEntryIgnoreCase(std::string_view aDir, std::string_view aName, TEntryKind aKind) {
  if (aName.empty() || aName == "." || aName == "..") return {};
  // The explicit length 4 brings the NUL into the set; built from the bare literal, the view would
  // end before it.
  if (aName.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos) return {};
  const std::string dir = aDir.empty() ? std::string(".") : std::string(aDir);
  const fs::path dirPath = ToPath(dir);
  auto accepted = [&](const fs::path& p) {
    std::error_code ec;
    switch (aKind) {
      case TEntryKind::ekFile: return fs::is_regular_file(p, ec);
      case TEntryKind::ekDirectory: return fs::is_directory(p, ec);
      // exists follows links, so the second test lets a link with a missing target count as an
      // entry.
      default: return fs::exists(p, ec) || fs::is_symlink(p, ec);
    }
  };
  // An exact hit avoids the scan and returns the caller's spelling, even where the file system
  // ignores case and stores another.
  if (accepted(dirPath / ToPath(aName))) return std::string(aName);
  std::string best;
  std::error_code ec;
  // A directory that cannot be opened sets ec and skips the loop, giving an empty result.
  for (fs::directory_iterator it(dirPath, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = FromPath(it->path().filename());
    // Directories list their entries in no fixed order, so the smallest name in byte order wins:
    // for "data.txt", "DATA.TXT" is preferred to "Data.txt". The kind is tested last because it
    // queries the disk.
    if (SameText(name, aName) && (best.empty() || name < best) && accepted(it->path())) best = name;
  }
  return best;
}

}  // namespace rtl
