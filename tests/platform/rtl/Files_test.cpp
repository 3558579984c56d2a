// Paths, existence tests, text decoding, atomic append, case-insensitive lookup.
#include "platform/rtl/Files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <unistd.h>

#include "platform/rtl/Utf8.h"

namespace rtl {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty directory of its own and removes it afterwards.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel runs and different tests apart.
    FDir = fs::temp_directory_path() /
           ("rtl_files_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run with the same process id may have left behind.
    fs::remove_all(FDir);
    fs::create_directories(FDir);
  }
  void TearDown() override { fs::remove_all(FDir); }
  std::string P(const std::string& name) const { return (FDir / name).string(); }
  fs::path FDir;
};

TEST(Paths, SplittingAndJoining) {
  struct Case {
    const char* path;
    const char* filePath;
    const char* fileDir;
    const char* name;
    const char* ext;
  };
  // The file path keeps its trailing delimiter and the directory drops it, except for the root. A
  // backslash separates too. The extension starts at the last dot of the name alone, so "/a.d/c"
  // has none and ".hidden" is all extension.
  const Case cases[] = {
      {"/a/b/c.txt", "/a/b/", "/a/b", "c.txt", ".txt"},
      {"/a/b/", "/a/b/", "/a/b", "", ""},
      {"/a.d/c", "/a.d/", "/a.d", "c", ""},
      {"c.tar.gz", "", "", "c.tar.gz", ".gz"},
      {"/", "/", "/", "", ""},
      {"esquemas\\GovBr\\nfse.xsd", "esquemas\\GovBr\\", "esquemas\\GovBr", "nfse.xsd", ".xsd"},
      {".hidden", "", "", ".hidden", ".hidden"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractFilePath(c.path), c.filePath) << c.path;
    EXPECT_EQ(ExtractFileDir(c.path), c.fileDir) << c.path;
    EXPECT_EQ(ExtractFileName(c.path), c.name) << c.path;
    EXPECT_EQ(ExtractFileExt(c.path), c.ext) << c.path;
  }
  EXPECT_EQ(ChangeFileExt("/a/LoadEnvio.txt", ".bin"), "/a/LoadEnvio.bin");
  // The dot in the directory is not taken for an extension, so the new one is appended.
  EXPECT_EQ(ChangeFileExt("/a.d/b", ".x"), "/a.d/b.x");
  EXPECT_EQ(ChangeFileExt("/a/b.txt", ""), "/a/b");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a"), "/a/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a/"), "/a/");
  EXPECT_EQ(IncludeTrailingPathDelimiter(""), "/");
  // Strips every trailing delimiter but never reduces the root to nothing.
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/a//"), "/a");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/"), "/");
  // The base counts only up to its last delimiter: from "/a/b/" one step up and then into c.
  EXPECT_EQ(ExtractRelativePath("/a/b/base.txt", "/a/c/d.txt"), "../c/d.txt");
  EXPECT_EQ(ExtractRelativePath("/a/b/", "/a/b/x/y.txt"), "x/y.txt");
  // Directory names are matched without regard to case.
  EXPECT_EQ(ExtractRelativePath("/a/b/", "/A/B/y.txt"), "y.txt");
  // A relative base shares no root with an absolute target, so the target comes back unchanged.
  EXPECT_EQ(ExtractRelativePath("rel/x", "/abs/y"), "/abs/y");
  EXPECT_EQ(ExpandFileName("/a/./b/../c"), "/a/c");
  EXPECT_EQ(ExpandFileName("/a/b/.."), "/a");
  // Going up from the root stays at the root.
  EXPECT_EQ(ExpandFileName("/../.."), "/");
  EXPECT_EQ(ExpandFileName("/a/b/"), "/a/b/");
  // A relative path starts from the current directory, and x need not exist because ".." is
  // resolved on the text.
  EXPECT_EQ(ExpandFileName("x/../y.txt"), GetCurrentDir() + "/y.txt");
  EXPECT_EQ(ExpandFileName(""), "");
}

TEST_F(FilesTest, ExistenceFollowsLinksAndDirectoriesAreMade) {
  const std::string file = P("arquivo.txt");
  WriteTextFile(file, "x");
  fs::create_symlink(file, P("link"));
  // The target is never created, so the link exists but leads nowhere and must not count as a
  // file.
  fs::create_symlink(P("ausente"), P("quebrado"));
  fs::create_directory_symlink(FDir, P("dirlink"));
  EXPECT_TRUE(FileExists(file));
  EXPECT_TRUE(FileExists(P("link")));
  EXPECT_FALSE(FileExists(P("quebrado")));
  EXPECT_FALSE(FileExists(FDir.string()));
  EXPECT_FALSE(FileExists(""));
  EXPECT_TRUE(DirectoryExists(P("dirlink")));
  EXPECT_FALSE(DirectoryExists(file));

  const std::string deep = P("x/y/z/");
  // Creates the missing parents as well and accepts a trailing delimiter.
  EXPECT_TRUE(ForceDirectories(deep));
  EXPECT_TRUE(DirectoryExists(P("x/y/z")));
  EXPECT_FALSE(CreateDir(P("x")));  // exists already
  EXPECT_TRUE(CreateDir(P("x/novo")));
  EXPECT_TRUE(DeleteFile(file));
  EXPECT_FALSE(DeleteFile(file));
  // Refuses a directory, so x is still there.
  EXPECT_FALSE(DeleteFile(P("x")));
  EXPECT_TRUE(FileExists(ExecutablePath()));
  EXPECT_EQ(ParamStr(0), ExecutablePath());
  // An index past either end gives an empty string rather than an error.
  EXPECT_EQ(ParamStr(ParamCount() + 1), "");
  EXPECT_EQ(ParamStr(-1), "");
  // the arguments this test program was started with, as the test framework saw them
  const std::vector<std::string> argv = ::testing::internal::GetArgvs();
  // The framework's list includes the program name, hence the extra one. The check must stop the
  // test here, because the loop indexes argv by ParamCount.
  ASSERT_EQ(static_cast<std::size_t>(ParamCount()) + 1, argv.size());
  for (int i = 1; i <= ParamCount(); ++i) EXPECT_EQ(ParamStr(i), argv[static_cast<std::size_t>(i)]);
}

TEST_F(FilesTest, ReadTextFileDetectsTheEncoding) {
  struct Case {
    std::string bytes;
    const char* text;
    TTextEncoding encoding;
  };
  // A byte order mark decides first. Without one, valid UTF-8 is taken as such, and anything else
  // is read as Windows-1252, so E7 and 80 become ç and €. The UTF-16 samples contain zero bytes
  // and need their explicit lengths, or the strings would end early.
  const Case cases[] = {
      {"\xEF\xBB\xBF" "a\xC3\xA7", "a\xC3\xA7", TTextEncoding::teUtf8Bom},
      {std::string("\xFF\xFE" "a\0\xE7\0=\xD8\0\xDE", 10), "a\xC3\xA7\xF0\x9F\x98\x80", TTextEncoding::teUtf16LE},
      {std::string("\xFE\xFF\0a\0\xE7", 6), "a\xC3\xA7", TTextEncoding::teUtf16BE},
      {"a\xC3\xA7", "a\xC3\xA7", TTextEncoding::teUtf8},
      {"a\xE7\x80", "a\xC3\xA7\xE2\x82\xAC", TTextEncoding::teAnsi},
      {"", "", TTextEncoding::teUtf8},
  };
  for (const Case& c : cases) {
    const std::string path = P("t.txt");
    WriteTextFile(path, c.bytes);
    // Starts at a value most cases do not expect, so a call that failed to set it would be
    // noticed.
    TTextEncoding found = TTextEncoding::teAnsi;
    EXPECT_EQ(ReadTextFile(path, &found), c.text);
    EXPECT_EQ(found, c.encoding) << c.text;
  }
  try {
    ReadTextFile(P("nada.txt"));
    FAIL() << "no exception";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "N\xC3\xA3o \xC3\xA9 poss\xC3\xADvel abrir o arquivo \"" + P("nada.txt") + "\"");
  }
  // A directory cannot be read as a file, and writing does not create a missing parent directory.
  EXPECT_THROW(ReadTextFile(FDir.string()), EFOpenError);
  EXPECT_THROW(WriteTextFile(P("sem/pasta.txt"), "x"), EFCreateError);
}

TEST_F(FilesTest, AtomicAppendFromTwoThreadsNeverInterleaves) {
  const std::string path = P("log.txt");
  constexpr int kLines = 2000;
  auto writer = [&](char tag) {
    for (int i = 0; i < kLines; ++i) {
      // Over 300 bytes a line, with the tag repeated throughout, so text from the other thread
      // inside a line would show.
      std::string line(1, tag);
      line += std::to_string(i) + ":" + std::string(300, tag) + "\n";
      AppendTextFileAtomic(path, line);
    }
  };
  std::thread a(writer, 'A'), b(writer, 'B');
  a.join();
  b.join();
  const std::string text = ReadFileBytes(path);
  // The next number due from each writer. The two may mix line by line in any order, but each
  // one's own lines must stay in sequence.
  std::map<char, int> next{{'A', 0}, {'B', 0}};
  std::size_t pos = 0;
  int lines = 0;
  while (pos < text.size()) {
    const std::size_t e = text.find('\n', pos);
    // Stops if the last line has no end, because the position could not move on properly.
    ASSERT_NE(e, std::string::npos);
    const std::string line = text.substr(pos, e - pos);
    const char tag = line[0];
    ASSERT_TRUE(tag == 'A' || tag == 'B') << line;
    // each writer's lines arrive whole and in order
    EXPECT_EQ(line, std::string(1, tag) + std::to_string(next[tag]++) + ":" + std::string(300, tag));
    pos = e + 1;
    ++lines;
  }
  EXPECT_EQ(lines, 2 * kLines);
  EXPECT_THROW(AppendTextFileAtomic(P("sem/pasta.txt"), "x"), EFCreateError);
}

TEST_F(FilesTest, FindEntryIgnoreCasePrefersTheExactName) {
  fs::create_directory(FDir / "GovBr");
  WriteTextFile(P("abc"), "");
  // Needs a file system that tells case apart; otherwise this would be the same file as "abc".
  WriteTextFile(P("ABC"), "");
  EXPECT_EQ(FindEntryIgnoreCase(FDir.string(), "GOVBR"), "GovBr");
  EXPECT_EQ(FindEntryIgnoreCase(FDir.string(), "GovBr"), "GovBr");
  EXPECT_EQ(FindEntryIgnoreCase(FDir.string(), "abc"), "abc");
  EXPECT_EQ(FindEntryIgnoreCase(FDir.string(), "ABC"), "ABC");
  EXPECT_EQ(FindEntryIgnoreCase(FDir.string(), "Abc"), "ABC");  // first in name order
  EXPECT_EQ(FindEntryIgnoreCase(FDir.string(), "outro"), "");
  EXPECT_EQ(FindEntryIgnoreCase(P("nao-existe"), "x"), "");
  // the kind filter skips a same-named entry of the other kind
  WriteTextFile(P("govbr"), "");
  // With both "GovBr" and "govbr" present, the exact name wins unless the kind filter rules it
  // out.
  EXPECT_EQ(FindEntryIgnoreCase(FDir.string(), "govbr"), "govbr");
  EXPECT_EQ(FindEntryIgnoreCase(FDir.string(), "govbr", TEntryKind::ekDirectory), "GovBr");
  EXPECT_EQ(FindEntryIgnoreCase(FDir.string(), "GOVBR", TEntryKind::ekFile), "govbr");
  EXPECT_EQ(FindEntryIgnoreCase(FDir.string(), "abc", TEntryKind::ekDirectory), "");
  // only single entry names are looked up
  fs::create_directory(FDir / "GovBr" / "Sub");
  // Separators, drive forms and dot names are refused even though "GovBr/Sub" exists, so a lookup
  // cannot leave the given directory.
  for (const char* name : {"GovBr/Sub", "govbr/sub", "..", ".", "a\\b", "c:x"})
    EXPECT_EQ(FindEntryIgnoreCase(FDir.string(), name), "") << name;
  EXPECT_EQ(FindEntryIgnoreCase((FDir / "GovBr").string(), "SUB"), "Sub");
}

TEST(Utf8, ConversionsAndOffsets) {
  // 81 has no character in Windows-1252 and maps to the control code of the same number, C2 81 in
  // UTF-8. The other way, a character outside the set becomes one question mark, however many
  // bytes it had.
  EXPECT_EQ(Win1252ToUtf8("\x80 \xE7\xE3o \x9F \x81"), "\xE2\x82\xAC \xC3\xA7\xC3\xA3o \xC5\xB8 \xC2\x81");
  EXPECT_EQ(Utf8ToWin1252("\xE2\x82\xAC \xC3\xA7\xC3\xA3o \xF0\x9F\x98\x80"), "\x80 \xE7\xE3o ?");
  const std::u16string w = Utf8ToUtf16("a\xC3\xA7\xF0\x9F\x98\x80");
  EXPECT_EQ(w, (std::u16string{u'a', u'\u00e7', 0xD83D, 0xDE00}));
  EXPECT_EQ(Utf16ToUtf8(w), "a\xC3\xA7\xF0\x9F\x98\x80");
  // Half a surrogate pair has no character of its own and turns into the replacement character, EF
  // BF BD.
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xD800, u'x'}), "\xEF\xBF\xBDx");  // unpaired surrogate
  // Characters of 1, 2, 4 and 1 bytes, so they start at offsets 0, 1, 3 and 7. An index past the
  // end gives the size, 8.
  const std::string s = "a\xC3\xA7\xF0\x9F\x98\x80z";
  EXPECT_EQ(Utf8Length(s), 4u);
  EXPECT_EQ(Utf8ByteOffset(s, 2), 3u);
  EXPECT_EQ(Utf8ByteOffset(s, 3), 7u);
  EXPECT_EQ(Utf8ByteOffset(s, 9), s.size());
  // Utf8Next moves the position past the character it returns, here two bytes from 1 to 3.
  std::size_t pos = 1;
  EXPECT_EQ(Utf8Next(s, pos), U'\u00e7');
  EXPECT_EQ(pos, 3u);
  struct Case {
    std::string bytes;
    bool valid;
  };
  // F4 8F BF BF is U+10FFFF, the highest code point, and F4 90 80 80 lies just above it. C0 80 and
  // E0 80 AF are longer than their characters need, ED A0 80 encodes a surrogate, and the rest are
  // cut short or begin with a continuation byte.
  const Case cases[] = {
      {"plain", true},          {"\xC3\xA7", true},        {"\xF4\x8F\xBF\xBF", true},
      {"\xC0\x80", false},      {"\xED\xA0\x80", false},   {"\xF4\x90\x80\x80", false},
      {"\xC3", false},          {"\xE2\x82", false},       {"\x80", false},
      {"\xE0\x80\xAF", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.bytes.size();
}

}  // namespace
}  // namespace rtl
