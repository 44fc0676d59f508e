// Byte streams: the abstract TStream with positions and sizes, TMemoryStream, TFileStream
// over an operating-system file, and TStringStream over the bytes of an encoded text.
// Reading past the end returns what is there; ReadBuffer raises EReadError on a short read.
#pragma once

#include <cstdint>
#include <vector>

#include "Rtl/Strings.h"

#include "Rtl/Exceptions.h"
#include "Rtl/Object.h"

namespace qx {

enum class TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class TStream : public TObject {
 public:
  /// Reads up to Count bytes into Buffer; returns the number read (0 at the end).
  virtual std::int64_t Read(void* Buffer, std::int64_t Count) = 0;
  /// Writes Count bytes; returns the number written.
  virtual std::int64_t Write(const void* Buffer, std::int64_t Count) = 0;
  /// Moves the position; returns the new position.
  virtual std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) = 0;

  std::int64_t GetPosition() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(std::int64_t Pos) { Seek(Pos, TSeekOrigin::soBeginning); }
  virtual std::int64_t GetSize();
  /// Changes the size; streams that cannot raise EStreamError.
  virtual void SetSize(std::int64_t NewSize);

  /// Reads exactly Count bytes or raises EReadError ("Stream read error").
  void ReadBuffer(void* Buffer, std::int64_t Count);
  /// Writes exactly Count bytes or raises EWriteError ("Stream write error").
  void WriteBuffer(const void* Buffer, std::int64_t Count);
  /// Copies Count bytes from Source (0: all of Source from its start); returns the count copied.
  std::int64_t CopyFrom(TStream& Source, std::int64_t Count);
};

class TMemoryStream : public TStream {
 public:
  std::int64_t Read(void* Buffer, std::int64_t Count) override;
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
  std::int64_t GetSize() override { return static_cast<std::int64_t>(FData.size()); }
  void SetSize(std::int64_t NewSize) override;

  void Clear() { FData.clear(); FPosition = 0; }
  const std::uint8_t* Memory() const { return FData.data(); }
  std::uint8_t* Memory() { return FData.data(); }
  const std::vector<std::uint8_t>& Bytes() const { return FData; }
  /// Replaces the contents with all of Source (from its start); position 0 afterwards.
  void LoadFromStream(TStream& Source);
  /// Writes the whole contents to Dest at its position.
  void SaveToStream(TStream& Dest) const;

 private:
  std::vector<std::uint8_t> FData;
  std::int64_t FPosition = 0;
};

/// File open modes: fmCreate creates or truncates; the others open an existing file.
enum TFileMode : unsigned {
  fmOpenRead = 0x0000,
  fmOpenWrite = 0x0001,
  fmOpenReadWrite = 0x0002,
  fmCreate = 0xFF00,
};

class TFileStream : public TStream {
 public:
  /// Opens FileName (UTF-8 on disk) with Mode. Raises EFCreateError ("Cannot create file
  /// "X". reason") or EFOpenError ("Cannot open file "X". reason").
  TFileStream(const String& FileName, unsigned Mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  std::int64_t Read(void* Buffer, std::int64_t Count) override;
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
  /// Truncates or extends the file; raises EStreamError when the system refuses.
  void SetSize(std::int64_t NewSize) override;
  const String& FileName() const noexcept { return FFileName; }

 private:
  String FFileName;
  int FHandle = -1;
};

/// Encodings of TStringStream.
enum class TStreamEncoding { seUTF8 = 0, seUTF16LE = 1 };

/// A memory stream holding the bytes of a text in one encoding (UTF-8 by default).
class TStringStream : public TMemoryStream {
 public:
  explicit TStringStream(StringView Text = {}, TStreamEncoding Encoding = TStreamEncoding::seUTF8);
  /// The whole contents decoded (ill-formed bytes become U+FFFD).
  String DataString() const;
  /// Reads up to Count characters from the position on (all with a negative Count).
  String ReadString(std::int64_t Count = -1);
  /// Writes Text encoded at the position.
  void WriteString(StringView Text);
  TStreamEncoding Encoding() const noexcept { return FEncoding; }

 private:
  TStreamEncoding FEncoding;
};

}  // namespace qx
