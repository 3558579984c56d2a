// Memory, string and file streams, and string lists on streams.
#include "platform/rtl/Streams.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "platform/rtl/Files.h"

namespace rtl {
namespace {

namespace fs = std::filesystem;

// Checks memory, string and file streams as one model: a position and a size, where reads and
// writes start at the position and move it on. Read and Write report how many bytes they handled,
// while ReadBuffer and WriteBuffer throw when they cannot handle them all. Most steps depend on
// the position left by the step before, so their order matters. The last test passes string lists
// through streams, including the choice of encoding on loading.
TEST(TMemoryStream, ReadWriteSeekAndSize) {
  TMemoryStream m;
  m.WriteBuffer("abcdef", 6);
  EXPECT_EQ(m.Position(), 6);
  EXPECT_EQ(m.Size(), 6);
  m.SetPosition(2);
  char buf[8] = {};
  EXPECT_EQ(m.Read(buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "cde");
  EXPECT_EQ(m.Read(buf, 8), 1);  // only what is left
  EXPECT_EQ(m.Read(buf, 8), 0);
  EXPECT_THROW(m.ReadBuffer(buf, 1), EReadError);
  // Six bytes less two gives 4, so the next write replaces "ef" and adds one byte.
  EXPECT_EQ(m.Seek(-2, soEnd), 4);
  m.WriteBuffer("XYZ", 3);  // overwrites and grows
  EXPECT_EQ(std::string(m.Memory(), static_cast<std::size_t>(m.Size())), "abcdXYZ");
  // Seeking past the end is allowed and leaves the size at 7. The write at 10 then makes it 11,
  // with bytes 7 to 9 as the gap.
  m.Seek(10, soBeginning);
  m.WriteBuffer("!", 1);  // a gap past the end is zero-filled
  EXPECT_EQ(m.Size(), 11);
  EXPECT_EQ(m.Memory()[8], '\0');
  // Shrinking pulls the position back from 11 to the new end.
  m.SetSize(3);
  EXPECT_EQ(m.Position(), 3);
  // 3 - 10 would be negative; the position stops at 0 and no error is raised.
  EXPECT_EQ(m.Seek(-10, soCurrent), 0);
  m.Clear();
  EXPECT_EQ(m.Size(), 0);
}

TEST(TStringStream, DataStringAndCopies) {
  TStringStream s("S\xC3\xA3o Paulo");
  // The count is in bytes: 4 bytes hold these three letters.
  EXPECT_EQ(s.ReadString(4), "S\xC3\xA3o");
  s.Seek(0, soEnd);
  s.WriteString("!");
  EXPECT_EQ(s.DataString(), "S\xC3\xA3o Paulo!");
  TMemoryStream m;
  EXPECT_EQ(m.CopyFrom(s, 0), 11);  // 0 copies everything from the start
  TStringStream t;
  // The copy left m at its end, yet the whole content is saved.
  m.SaveToStream(t);
  EXPECT_EQ(t.DataString(), s.DataString());
  s.SetPosition(1);
  TStringStream part;
  EXPECT_EQ(part.CopyFrom(s, 2), 2);
  EXPECT_EQ(part.DataString(), "\xC3\xA3");
  // The position is 3 of 11, so 8 bytes remain and 100 cannot be met.
  EXPECT_THROW(part.CopyFrom(s, 100), EReadError);
}

TEST(TFileStream, ModesAndErrors) {
  const fs::path dir = fs::temp_directory_path() / ("rtl_streams_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "dados.bin").string();
  {
    TFileStream f(path, fmCreate);
    f.WriteBuffer("0123456789", 10);
    f.SetPosition(3);
    char c;
    f.ReadBuffer(&c, 1);
    EXPECT_EQ(c, '3');
    // Reading "3" left the position at 4, so the "x" replaces the "4".
    f.WriteBuffer("x", 1);  // write after read at the position
    f.SetSize(8);
    EXPECT_EQ(f.Size(), 8);
  }
  // The block above has closed the stream, so the file is complete before it is read by name.
  EXPECT_EQ(ReadFileBytes(path), "0123x567");
  {
    TFileStream f(path, fmOpenRead | fmShareDenyNone);
    EXPECT_EQ(f.Size(), 8);
    EXPECT_EQ(f.Write("z", 1), 0);  // opened for reading only
    EXPECT_THROW(f.WriteBuffer("z", 1), EWriteError);
    EXPECT_THROW(f.SetSize(1), EStreamError);
    TMemoryStream m;
    m.LoadFromStream(f);
    EXPECT_EQ(std::string(m.Memory(), 8), "0123x567");
  }
  {
    TFileStream f(path, fmOpenReadWrite);
    f.Seek(0, soEnd);
    f.WriteBuffer("9", 1);
  }
  EXPECT_EQ(ReadFileBytes(path), "0123x5679");
  EXPECT_THROW(TFileStream((dir / "nao.bin").string(), fmOpenRead), EFOpenError);
  EXPECT_THROW(TFileStream((dir / "sem/pasta.bin").string(), fmCreate), EFCreateError);
  // A directory exists but cannot be opened as a file, so it fails like a missing one.
  EXPECT_THROW(TFileStream(dir.string(), fmOpenRead), EFOpenError);
  fs::remove_all(dir);
}

TEST(TStringList, LoadAndSaveThroughStreams) {
  TStringStream in("\xEF\xBB\xBFum\r\ndois\n");
  TStringList list;
  list.LoadFromStream(in);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Strings(1), "dois");
  TStringStream out;
  list.SaveToStream(out);
  // The byte order mark is dropped on loading and not written back, and the lone LF becomes CRLF.
  EXPECT_EQ(out.DataString(), "um\r\ndois\r\n");
  // \xE3 followed by "o" is not valid UTF-8, so the text is taken as Windows-1252 and converted.
  TStringStream ansi("Jo\xE3o");
  ansi.SetPosition(0);
  list.LoadFromStream(ansi);
  EXPECT_EQ(list.Strings(0), "Jo\xC3\xA3o");
}

}  // namespace
}  // namespace rtl
