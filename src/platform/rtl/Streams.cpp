// TStream, TMemoryStream, TStringStream, TFileStream.
#include "platform/rtl/Streams.h"

#include <algorithm>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <sys/types.h>
#include <unistd.h>
#endif

#include "platform/rtl/Files.h"
#include "platform/rtl/Utf8.h"

namespace rtl {

// ---------------------------------------------------------------------------
// TStream

void TStream::ReadBuffer(void* aBuffer, int64_t aCount) {
  // A count of zero or less skips the call to Read, so it never raises. A stream that refuses
  // reading returns 0 from Read and ends up here as EReadError.
  if (aCount > 0 && Read(aBuffer, aCount) != aCount) throw EReadError("Erro de leitura do stream");
}

void TStream::WriteBuffer(const void* aBuffer, int64_t aCount) {
  if (aCount > 0 && Write(aBuffer, aCount) != aCount) throw EWriteError("Erro de escrita do stream");
}

int64_t TStream::CopyFrom(TStream& aSource, int64_t aCount) {
  // Zero stands for the whole source, so the source is rewound first; with any other count the
  // copy starts where the source stands.
  if (aCount == 0) {
    aSource.SetPosition(0);
    aCount = aSource.Size();
  }
  // The data goes through a fixed block, so memory use does not grow with the count: 150000 bytes
  // travel as 65536, 65536 and 18928.
  char buf[65536];
  int64_t left = aCount;
  while (left > 0) {
    const int64_t n = std::min<int64_t>(left, sizeof buf);
    // ReadBuffer and WriteBuffer raise on a short transfer, so a source that ends early stops the
    // copy with EReadError. Blocks written before that stay in this stream.
    aSource.ReadBuffer(buf, n);
    WriteBuffer(buf, n);
    left -= n;
  }
  return aCount;
}

int64_t TStream::Size() {
  // The length is found by moving to the end and back, so the stream must be able to seek. The old
  // position is put back before returning.
  const int64_t pos = Seek(0, soCurrent);
  const int64_t size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

void TStream::SetSize(int64_t /*aSize*/) { throw EStreamError("Operação não suportada pelo stream"); }

std::string ReadRemaining(TStream& aStream) {
  const int64_t left = aStream.Size() - aStream.Position();
  std::string data;
  // A position past the end makes the difference negative, which must not reach the unsigned
  // resize below.
  if (left <= 0) return data;
  data.resize(static_cast<std::size_t>(left));
  const int64_t n = aStream.Read(data.data(), left);
  // Cuts the string to what Read delivered, so a short read leaves no zero bytes at the tail.
  data.resize(static_cast<std::size_t>(std::max<int64_t>(n, 0)));
  return data;
}

// ---------------------------------------------------------------------------
// TStrings on streams

void TStrings::LoadFromStream(TStream& aStream) { SetText(DecodeTextBytes(ReadRemaining(aStream))); }

void TStrings::SaveToStream(TStream& aStream) const {
  const std::string text = Text();
  aStream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

// ---------------------------------------------------------------------------
// TMemoryStream

int64_t TMemoryStream::Read(void* aBuffer, int64_t aCount) {
  const int64_t size = static_cast<int64_t>(FData.size());
  // At or past the end nothing is read and the position stays where it is.
  if (aCount <= 0 || FPosition >= size) return 0;
  const int64_t n = std::min(aCount, size - FPosition);
  std::memcpy(aBuffer, FData.data() + FPosition, static_cast<std::size_t>(n));
  FPosition += n;
  return n;
}

int64_t TMemoryStream::Write(const void* aBuffer, int64_t aCount) {
  if (aCount <= 0) return 0;
  const int64_t end = FPosition + aCount;
  // Growing fills with zeros. With 3 bytes held, position 5 and 2 bytes to write, the size becomes
  // 7 and bytes 3 and 4 are zero. The resize may move the data, so the target address is taken
  // only afterwards.
  if (end > static_cast<int64_t>(FData.size())) FData.resize(static_cast<std::size_t>(end));
  std::memcpy(FData.data() + FPosition, aBuffer, static_cast<std::size_t>(aCount));
  FPosition = end;
  return aCount;
}

int64_t TMemoryStream::Seek(int64_t aOffset, TSeekOrigin aOrigin) {
  // soBeginning keeps the base at 0. A result before the start is held at 0: offset -12 from the
  // end of 10 bytes gives 0, not -2.
  int64_t base = 0;
  if (aOrigin == soCurrent) base = FPosition;
  if (aOrigin == soEnd) base = static_cast<int64_t>(FData.size());
  // A position past the end is allowed (a later write fills the gap with zeros).
  FPosition = std::max<int64_t>(0, base + aOffset);
  return FPosition;
}

void TMemoryStream::SetSize(int64_t aSize) {
  FData.resize(static_cast<std::size_t>(std::max<int64_t>(aSize, 0)));
  // Shrinking pulls the position back to the new end; growing adds zero bytes and leaves a
  // position within the new size alone.
  if (FPosition > static_cast<int64_t>(FData.size())) FPosition = static_cast<int64_t>(FData.size());
}

void TMemoryStream::Clear() {
  FData.clear();
  FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& aStream) {
  // The source is read from its start whatever its position was, and is left where the reading
  // stopped.
  aStream.SetPosition(0);
  FData = ReadRemaining(aStream);
  FPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::string& aFileName) {
  FData = ReadFileBytes(aFileName);
  FPosition = 0;
}

void TMemoryStream::SaveToStream(TStream& aStream) const {
  // Writes at the target's current position, and leaves this stream's own position unchanged.
  aStream.WriteBuffer(FData.data(), static_cast<int64_t>(FData.size()));
}

void TMemoryStream::SaveToFile(const std::string& aFileName) const { WriteTextFile(aFileName, FData); }

// ---------------------------------------------------------------------------
// TStringStream

TStringStream::TStringStream(std::string_view aData) { FData.assign(aData); }

std::string TStringStream::ReadString(int64_t aCount) {
  const int64_t size = static_cast<int64_t>(FData.size());
  if (aCount <= 0 || FPosition >= size) return {};
  // The count is cut to what is left, as in Read, and the position moves by the bytes really
  // returned.
  const int64_t n = std::min(aCount, size - FPosition);
  std::string r = FData.substr(static_cast<std::size_t>(FPosition), static_cast<std::size_t>(n));
  FPosition += n;
  return r;
}

// Overwrites in place and grows only past the end: a stream made from "abcdef" starts at position
// 0, so writing "XY" gives "XYcdef".
void TStringStream::WriteString(std::string_view s) { Write(s.data(), static_cast<int64_t>(s.size())); }

// ---------------------------------------------------------------------------
// TFileStream

namespace {
std::FILE* OpenStreamFile(const std::string& aName, const char* aMode) {
#ifdef _WIN32
  // Names are UTF-8 inside the program, while _wfopen takes 16-bit wide characters, so name and
  // mode are both converted.
  const std::u16string name = Utf8ToUtf16(aName);
  const std::u16string mode = Utf8ToUtf16(aMode);
  return _wfopen(reinterpret_cast<const wchar_t*>(name.c_str()), reinterpret_cast<const wchar_t*>(mode.c_str()));
#else
  return std::fopen(aName.c_str(), aMode);
#endif
}
}  // namespace

TFileStream::TFileStream(std::string aFileName, unsigned aMode) : FFileName(std::move(aFileName)) {
  // Only the high byte decides on creation, so share flags in the low byte do not disturb the
  // test. "w+b" empties an existing file.
  if ((aMode & 0xFF00) == fmCreate) {
    FFile = OpenStreamFile(FFileName, "w+b");
    if (!FFile) throw EFCreateError("Não é possível criar o arquivo \"" + FFileName + "\"");
    FCanRead = FCanWrite = true;
    return;
  }
  const unsigned access = aMode & 0x3;
  // On POSIX systems fopen can open a directory for reading, so directories are refused before the
  // open.
  if (DirectoryExists(FFileName)) throw EFOpenError("Não é possível abrir o arquivo \"" + FFileName + "\"");
  // "r+b" needs an existing file and keeps its content. Write-only access uses it too, and
  // FCanRead then blocks the reading.
  FFile = OpenStreamFile(FFileName, access == fmOpenRead ? "rb" : "r+b");
  if (!FFile) throw EFOpenError("Não é possível abrir o arquivo \"" + FFileName + "\"");
  FCanRead = access != fmOpenWrite;
  FCanWrite = access != fmOpenRead;
}

TFileStream::~TFileStream() {
  // The constructor throws only while FFile is null, so an object that failed to open leaves no
  // handle behind.
  if (FFile) std::fclose(FFile);
}

int64_t TFileStream::Read(void* aBuffer, int64_t aCount) {
  if (!FCanRead || aCount <= 0) return 0;
  return static_cast<int64_t>(std::fread(aBuffer, 1, static_cast<std::size_t>(aCount), FFile));
}

int64_t TFileStream::Write(const void* aBuffer, int64_t aCount) {
  if (!FCanWrite || aCount <= 0) return 0;
  // a write right after a read needs a positioning call in between
  std::fseek(FFile, 0, SEEK_CUR);
  const auto n = static_cast<int64_t>(std::fwrite(aBuffer, 1, static_cast<std::size_t>(aCount), FFile));
  // The flush also allows a Read to follow directly, which C stdio otherwise forbids after a
  // write.
  std::fflush(FFile);
  return n;
}

int64_t TFileStream::Seek(int64_t aOffset, TSeekOrigin aOrigin) {
  const int whence = aOrigin == soBeginning ? SEEK_SET : (aOrigin == soCurrent ? SEEK_CUR : SEEK_END);
#ifdef _WIN32
  _fseeki64(FFile, aOffset, whence);
  // The position is asked for afresh, because the seek call itself returns only a status.
  return _ftelli64(FFile);
#else
  fseeko(FFile, static_cast<off_t>(aOffset), whence);
  return static_cast<int64_t>(ftello(FFile));
#endif
}

void TFileStream::SetSize(int64_t aSize) {
  if (!FCanWrite) throw EStreamError("Operação não suportada pelo stream");
  // Buffered bytes must reach the file before its length is changed underneath stdio.
  std::fflush(FFile);
#ifdef _WIN32
  const bool ok = _chsize_s(_fileno(FFile), aSize) == 0;
#else
  const bool ok = ftruncate(fileno(FFile), static_cast<off_t>(aSize)) == 0;
#endif
  if (!ok) throw EStreamError("Operação não suportada pelo stream");
  // A position beyond the new end is moved back to it, as TMemoryStream does.
  if (Position() > aSize) Seek(aSize, soBeginning);
}

}  // namespace rtl
