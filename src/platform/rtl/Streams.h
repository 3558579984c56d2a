// Streams of the platform's Classes unit: TStream and its memory, string and
// file descendants. Positions and sizes are in bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/rtl/Classes.h"

namespace rtl {

RTL_DECLARE_EXCEPTION(EStreamError, Exception);  // a stream operation that cannot be done
RTL_DECLARE_EXCEPTION(EReadError, EStreamError);  // ReadBuffer ran short
RTL_DECLARE_EXCEPTION(EWriteError, EStreamError);  // WriteBuffer could not write everything

// Where Seek counts from.
enum TSeekOrigin {
  soBeginning,  // from the start
  soCurrent,    // from the current position
  soEnd,        // from the end
};

// A sequence of bytes with a current position.
class TStream : public TObject {
 public:
  std::string ClassName() const override { return "TStream"; }
  // Reads up to aCount bytes at the position; the number read.
  virtual int64_t Read(void* aBuffer, int64_t aCount) = 0;
  // Writes aCount bytes at the position; the number written.
  virtual int64_t Write(const void* aBuffer, int64_t aCount) = 0;
  // Moves the position; the new position.
  virtual int64_t Seek(int64_t aOffset, TSeekOrigin aOrigin) = 0;
  // Reads exactly aCount bytes; EReadError "Erro de leitura do stream" otherwise.
  void ReadBuffer(void* aBuffer, int64_t aCount);
  // Writes exactly aCount bytes; EWriteError "Erro de escrita do stream" otherwise.
  void WriteBuffer(const void* aBuffer, int64_t aCount);
  // Copies aCount bytes from aSource's position (aCount 0: all of aSource,
  // from its start); the number copied.
  int64_t CopyFrom(TStream& aSource, int64_t aCount);
  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t aPosition) { Seek(aPosition, soBeginning); }
  // The length in bytes (the position is kept).
  virtual int64_t Size();
  // Changes the length; EStreamError for streams that cannot.
  virtual void SetSize(int64_t aSize);
};

// A stream held in memory.
class TMemoryStream : public TStream {
 public:
  std::string ClassName() const override { return "TMemoryStream"; }
  int64_t Read(void* aBuffer, int64_t aCount) override;
  int64_t Write(const void* aBuffer, int64_t aCount) override;
  int64_t Seek(int64_t aOffset, TSeekOrigin aOrigin) override;
  int64_t Size() override { return static_cast<int64_t>(FData.size()); }
  void SetSize(int64_t aSize) override;
  // Empties the stream.
  void Clear();
  // The bytes (valid until the next change).
  const char* Memory() const noexcept { return FData.data(); }
  // Replaces the content with the whole of aStream / of the file; position 0.
  void LoadFromStream(TStream& aStream);
  void LoadFromFile(const std::string& aFileName);
  // Writes the whole content to aStream / to the file.
  void SaveToStream(TStream& aStream) const;
  void SaveToFile(const std::string& aFileName) const;

 protected:
  std::string FData;
  int64_t FPosition = 0;
};

// A memory stream whose bytes are a string.
class TStringStream : public TMemoryStream {
 public:
  explicit TStringStream(std::string_view aData = {});
  std::string ClassName() const override { return "TStringStream"; }
  // The whole content.
  const std::string& DataString() const noexcept { return FData; }
  // Up to aCount bytes from the position.
  std::string ReadString(int64_t aCount);
  // Writes s at the position.
  void WriteString(std::string_view s);
};

// Open modes of TFileStream (the share flags are accepted and ignored).
inline constexpr unsigned fmCreate = 0xFF00;
inline constexpr unsigned fmOpenRead = 0x0000;
inline constexpr unsigned fmOpenWrite = 0x0001;
inline constexpr unsigned fmOpenReadWrite = 0x0002;
inline constexpr unsigned fmShareCompat = 0x0000;
inline constexpr unsigned fmShareExclusive = 0x0010;
inline constexpr unsigned fmShareDenyWrite = 0x0020;
inline constexpr unsigned fmShareDenyRead = 0x0030;
inline constexpr unsigned fmShareDenyNone = 0x0040;

// A stream over a file.
class TFileStream : public TStream {
 public:
  // Opens (or with fmCreate creates and empties) the file. EFCreateError
  // "Não é possível criar o arquivo \"<name>\"" / EFOpenError
  // "Não é possível abrir o arquivo \"<name>\"" when that fails.
  TFileStream(std::string aFileName, unsigned aMode);
  ~TFileStream() override;
  std::string ClassName() const override { return "TFileStream"; }
  const std::string& FileName() const noexcept { return FFileName; }
  int64_t Read(void* aBuffer, int64_t aCount) override;
  int64_t Write(const void* aBuffer, int64_t aCount) override;
  int64_t Seek(int64_t aOffset, TSeekOrigin aOrigin) override;
  void SetSize(int64_t aSize) override;

 private:
  std::string FFileName;
  std::FILE* FFile = nullptr;
  bool FCanRead = false;
  bool FCanWrite = false;
};

// The remaining bytes of aStream from its position.
std::string ReadRemaining(TStream& aStream);

}  // namespace rtl
