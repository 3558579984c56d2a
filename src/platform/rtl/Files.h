// Files and paths: existence tests, path splitting and expansion, directory
// creation, the running executable's path and whole-file text reading and
// writing. All paths are UTF-8. The path routines accept both "/" and "\\" as
// delimiters when splitting (files made on Windows name paths with "\\");
// PathDelim is the delimiter of this system.
#pragma once

#include <string>
#include <string_view>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Utf8.h"

namespace rtl {

#ifdef _WIN32
inline constexpr char PathDelim = '\\';
#else
inline constexpr char PathDelim = '/';
#endif

// True when aPath names a regular file (links followed).
bool FileExists(std::string_view aPath);
// True when aPath names a directory (links followed).
bool DirectoryExists(std::string_view aPath);
// aPath made absolute against the current directory, with "." and ".."
// resolved by text (links are not resolved).
std::string ExpandFileName(std::string_view aPath);
// ExpandFileName, and on Windows a drive letter mapped to a network share
// replaced by the share's network (UNC) path: "N:\\dados" -> "\\\\servidor\\share\\dados".
// Paths on local drives, and every path on other systems, are ExpandFileName's.
std::string ExpandUNCFileName(std::string_view aPath);
// The directory part of aPath with its trailing delimiter ("" when none).
std::string ExtractFilePath(std::string_view aPath);
// The directory part of aPath without its trailing delimiter (kept for the root).
std::string ExtractFileDir(std::string_view aPath);
// The part of aPath after the last delimiter.
std::string ExtractFileName(std::string_view aPath);
// The extension of the file name with its dot ("" when none).
std::string ExtractFileExt(std::string_view aPath);
// aPath with its extension replaced by aExt (which includes the dot).
std::string ChangeFileExt(std::string_view aPath, std::string_view aExt);
// aDestName relative to the directory aBaseName (a path ending in a delimiter,
// or whose file part is dropped); aDestName unchanged when they share no root.
std::string ExtractRelativePath(std::string_view aBaseName, std::string_view aDestName);
// aPath ending with exactly one delimiter / with none (the root is kept).
std::string IncludeTrailingPathDelimiter(std::string_view aPath);
std::string ExcludeTrailingPathDelimiter(std::string_view aPath);
// The current directory.
std::string GetCurrentDir();
// Creates one directory; false when it could not be made (or exists).
bool CreateDir(std::string_view aPath);
// Creates aPath and every missing parent; true when it exists afterwards.
bool ForceDirectories(std::string_view aPath);
// Deletes a file; false when it could not be deleted.
bool DeleteFile(std::string_view aPath);
// Full path of the running executable (ParamStr(0)).
std::string ExecutablePath();
// The number of command-line arguments after the program name (0 where the
// system does not tell them).
int ParamCount();
// Argument aIndex of the command line: 0 is ExecutablePath(); "" past the end.
std::string ParamStr(int aIndex);

// The file's text decoded to UTF-8 (DecodeTextBytes rules). EFOpenError
// "Não é possível abrir o arquivo \"<path>\"" when it cannot be read.
std::string ReadTextFile(std::string_view aPath, TTextEncoding* aDetected = nullptr);
// The file's bytes. EFOpenError when it cannot be read.
std::string ReadFileBytes(std::string_view aPath);
// Replaces the file with aText (bytes as given). EFCreateError
// "Não é possível criar o arquivo \"<path>\"" when it cannot be written.
void WriteTextFile(std::string_view aPath, std::string_view aText);
// Appends aText to the file (created when missing) with a single append-mode
// write, so texts appended at once from several threads or processes never
// interleave. EFCreateError when the file cannot be opened or written.
void AppendTextFileAtomic(std::string_view aPath, std::string_view aText);

// Which entries FindEntryIgnoreCase accepts (links followed).
enum class TEntryKind {
  ekAny,        // any entry
  ekFile,       // regular files
  ekDirectory,  // directories
};

// The entry aName inside aDir: aName itself when it exists (and is of aKind),
// else the first entry of aKind (in name order) whose name matches ignoring
// ASCII letter case; empty when none. Returns the entry's name, not its path.
// aName must be a single entry name: one holding a path delimiter, ":" or
// NUL, or being "." or "..", finds nothing.
std::string FindEntryIgnoreCase(std::string_view aDir, std::string_view aName,
                                TEntryKind aKind = TEntryKind::ekAny);

}  // namespace rtl
