// Streams: memory, file and string streams over one TStream interface.
#include "Rtl/Streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qx {

std::int64_t TStream::GetSize() {
  const std::int64_t pos = Seek(0, TSeekOrigin::soCurrent);
  const std::int64_t size = Seek(0, TSeekOrigin::soEnd);
  Seek(pos, TSeekOrigin::soBeginning);
  return size;
}

void TStream::SetSize(std::int64_t) { throw EStreamError(u"Stream size cannot be changed"); }

void TStream::ReadBuffer(void* Buffer, std::int64_t Count) {
  if (Count < 0 || Read(Buffer, Count) != Count) throw EReadError(u"Stream read error");
}

void TStream::WriteBuffer(const void* Buffer, std::int64_t Count) {
  if (Count < 0 || Write(Buffer, Count) != Count) throw EWriteError(u"Stream write error");
}

std::int64_t TStream::CopyFrom(TStream& Source, std::int64_t Count) {
  if (Count == 0) {
    Source.SetPosition(0);
    Count = Source.GetSize();
  }
  std::uint8_t buffer[64 * 1024];
  std::int64_t left = Count;
  while (left > 0) {
    const std::int64_t n = std::min<std::int64_t>(left, sizeof buffer);
    Source.ReadBuffer(buffer, n);
    WriteBuffer(buffer, n);
    left -= n;
  }
  return Count;
}

std::int64_t TMemoryStream::Read(void* Buffer, std::int64_t Count) {
  if (Count <= 0 || FPosition >= GetSize()) return 0;
  const std::int64_t n = std::min(Count, GetSize() - FPosition);
  std::memcpy(Buffer, FData.data() + FPosition, static_cast<std::size_t>(n));
  FPosition += n;
  return n;
}

std::int64_t TMemoryStream::Write(const void* Buffer, std::int64_t Count) {
  if (Count <= 0) return 0;
  const std::int64_t end = FPosition + Count;
  if (end > GetSize()) FData.resize(static_cast<std::size_t>(end));
  std::memcpy(FData.data() + FPosition, Buffer, static_cast<std::size_t>(Count));
  FPosition = end;
  return Count;
}

std::int64_t TMemoryStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  std::int64_t base = 0;
  if (Origin == TSeekOrigin::soCurrent) base = FPosition;
  if (Origin == TSeekOrigin::soEnd) base = GetSize();
  FPosition = std::max<std::int64_t>(0, base + Offset);
  return FPosition;
}

void TMemoryStream::SetSize(std::int64_t NewSize) {
  FData.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, NewSize)));
  FPosition = std::min(FPosition, GetSize());
}

void TMemoryStream::LoadFromStream(TStream& Source) {
  Source.SetPosition(0);
  const std::int64_t size = Source.GetSize();
  FData.resize(static_cast<std::size_t>(size));
  if (size > 0) Source.ReadBuffer(FData.data(), size);
  FPosition = 0;
}

void TMemoryStream::SaveToStream(TStream& Dest) const {
  if (!FData.empty()) Dest.WriteBuffer(FData.data(), static_cast<std::int64_t>(FData.size()));
}

// --- TFileStream -----------------------------------------------------------------------

namespace {
String SystemReason(int error) { return AsciiToString(std::strerror(error)); }
}  // namespace

TFileStream::TFileStream(const String& FileName, unsigned Mode) : FFileName(FileName) {
  const std::string path = StringToUtf8(FileName);
  if ((Mode & 0xFF00) == fmCreate) {
    FHandle = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (FHandle < 0)
      throw EFCreateError(u"Cannot create file \"" + FileName + u"\". " + SystemReason(errno));
    return;
  }
  int flags = O_RDONLY;
  if ((Mode & 3) == fmOpenWrite) flags = O_WRONLY;
  if ((Mode & 3) == fmOpenReadWrite) flags = O_RDWR;
  FHandle = ::open(path.c_str(), flags | O_CLOEXEC);
  if (FHandle < 0) throw EFOpenError(u"Cannot open file \"" + FileName + u"\". " + SystemReason(errno));
  struct stat st {};
  if (::fstat(FHandle, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(FHandle);
    FHandle = -1;
    throw EFOpenError(u"Cannot open file \"" + FileName + u"\". " + SystemReason(EISDIR));
  }
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) ::close(FHandle);
}

std::int64_t TFileStream::Read(void* Buffer, std::int64_t Count) {
  std::int64_t done = 0;
  auto* p = static_cast<char*>(Buffer);
  while (done < Count) {
    const ssize_t n = ::read(FHandle, p + done, static_cast<std::size_t>(Count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

std::int64_t TFileStream::Write(const void* Buffer, std::int64_t Count) {
  std::int64_t done = 0;
  const auto* p = static_cast<const char*>(Buffer);
  while (done < Count) {
    const ssize_t n = ::write(FHandle, p + done, static_cast<std::size_t>(Count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

std::int64_t TFileStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  int whence = SEEK_SET;
  if (Origin == TSeekOrigin::soCurrent) whence = SEEK_CUR;
  if (Origin == TSeekOrigin::soEnd) whence = SEEK_END;
  const off_t pos = ::lseek(FHandle, static_cast<off_t>(Offset), whence);
  if (pos < 0) return ::lseek(FHandle, 0, SEEK_CUR);  // a seek before the start stays put
  return pos;
}

void TFileStream::SetSize(std::int64_t NewSize) {
  if (NewSize < 0 || ::ftruncate(FHandle, static_cast<off_t>(NewSize)) != 0)
    throw EStreamError(u"Cannot change the size of \"" + FFileName + u"\"");
  if (GetPosition() > NewSize) SetPosition(NewSize);
}

// --- TStringStream -------------------------------------------------------------------

namespace {
std::string Encode(StringView Text, TStreamEncoding Encoding) {
  if (Encoding == TStreamEncoding::seUTF8) return StringToUtf8(Text);
  std::string bytes;
  bytes.reserve(Text.size() * 2);
  for (Char c : Text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

String Decode(const std::uint8_t* Data, std::size_t Size, TStreamEncoding Encoding) {
  if (Encoding == TStreamEncoding::seUTF8) return Utf8ToString(std::string_view(reinterpret_cast<const char*>(Data), Size));
  String text;
  text.reserve(Size / 2);
  for (std::size_t i = 0; i + 1 < Size; i += 2) text += static_cast<Char>(Data[i] | (Data[i + 1] << 8));
  if (Size % 2 != 0) text += u'\uFFFD';
  return text;
}
}  // namespace

TStringStream::TStringStream(StringView Text, TStreamEncoding Encoding) : FEncoding(Encoding) {
  WriteString(Text);
  SetPosition(0);
}

String TStringStream::DataString() const { return Decode(Memory(), Bytes().size(), FEncoding); }

String TStringStream::ReadString(std::int64_t Count) {
  const std::int64_t left = GetSize() - GetPosition();
  if (left <= 0) return String();
  std::int64_t bytes = left;
  if (Count >= 0) {
    if (FEncoding == TStreamEncoding::seUTF16LE) {
      bytes = std::min(left, Count * 2);
    } else {
      // Count characters of UTF-8: walk lead bytes until Count code points (a pair counts two).
      const std::uint8_t* p = Memory() + GetPosition();
      std::int64_t i = 0, chars = 0;
      while (i < left && chars < Count) {
        const std::uint8_t b = p[i];
        const int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
        chars += len == 4 ? 2 : 1;
        i = std::min(left, i + len);
      }
      bytes = i;
    }
  }
  String text = Decode(Memory() + GetPosition(), static_cast<std::size_t>(bytes), FEncoding);
  Seek(bytes, TSeekOrigin::soCurrent);
  return text;
}

void TStringStream::WriteString(StringView Text) {
  const std::string bytes = Encode(Text, FEncoding);
  if (!bytes.empty()) WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

}  // namespace qx
