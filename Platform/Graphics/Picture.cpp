// Graphic objects: signature detection, header parsing per kind, and decoding through stb_image.
#include "Graphics/Picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#define STBI_NO_STDIO
#define STBI_ONLY_BMP
#define STBI_ONLY_GIF
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_MAX_DIMENSIONS (1 << 16)
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace qx {

namespace {

// Bounds-checked little- and big-endian readers over a byte range.
class TByteReader {
 public:
  TByteReader(const std::uint8_t* Data, std::size_t Size) : FData(Data), FSize(Size) {}
  bool Has(std::size_t Offset, std::size_t Count) const { return Offset <= FSize && Count <= FSize - Offset; }
  std::uint8_t U8(std::size_t Offset) const { return FData[Offset]; }
  std::uint16_t U16(std::size_t Offset, bool Big) const {
    const std::uint8_t* P = FData + Offset;
    return Big ? std::uint16_t(P[0] << 8 | P[1]) : std::uint16_t(P[1] << 8 | P[0]);
  }
  std::uint32_t U32(std::size_t Offset, bool Big) const {
    const std::uint8_t* P = FData + Offset;
    return Big ? std::uint32_t(P[0]) << 24 | std::uint32_t(P[1]) << 16 | std::uint32_t(P[2]) << 8 | P[3]
               : std::uint32_t(P[3]) << 24 | std::uint32_t(P[2]) << 16 | std::uint32_t(P[1]) << 8 | P[0];
  }
  std::int32_t I32(std::size_t Offset) const { return static_cast<std::int32_t>(U32(Offset, false)); }
  std::int16_t I16(std::size_t Offset) const { return static_cast<std::int16_t>(U16(Offset, false)); }
  std::size_t Size() const { return FSize; }
  const std::uint8_t* Data() const { return FData; }

 private:
  const std::uint8_t* FData;
  std::size_t FSize;
};

constexpr std::uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr int MaxSide = 1 << 20;  // more than any real picture; keeps sizes far from overflow

bool Fail(String* Reason, String Text) {
  if (Reason) *Reason = std::move(Text);
  return false;
}

bool SetSize(TQXPictureInfo& Info, std::int64_t W, std::int64_t H, String* Reason) {
  if (W < 0 || H < 0 || W > MaxSide || H > MaxSide) return Fail(Reason, u"The picture size is out of range");
  Info.Width = static_cast<int>(W);
  Info.Height = static_cast<int>(H);
  return true;
}

bool IsIconHeader(const TByteReader& R) {
  if (!R.Has(0, 6) || R.U16(0, false) != 0) return false;
  const std::uint16_t Type = R.U16(2, false), Count = R.U16(4, false);
  return (Type == 1 || Type == 2) && Count > 0;
}

bool IsWmfHeader(const TByteReader& R) {
  if (!R.Has(0, 6)) return false;
  const std::uint16_t Type = R.U16(0, false), HeaderWords = R.U16(2, false), Version = R.U16(4, false);
  return (Type == 1 || Type == 2) && HeaderWords == 9 && (Version == 0x0300 || Version == 0x0100);
}

bool ReadBmp(const TByteReader& R, TQXPictureInfo& Info, String* Reason) {
  if (!R.Has(14, 4)) return Fail(Reason, u"The bitmap header is truncated");
  const std::uint32_t HeaderSize = R.U32(14, false);
  if (HeaderSize == 12) {
    if (!R.Has(18, 4)) return Fail(Reason, u"The bitmap header is truncated");
    return SetSize(Info, R.U16(18, false), R.U16(20, false), Reason);
  }
  if (HeaderSize < 16 || HeaderSize > 1024) return Fail(Reason, u"The bitmap header has an unknown size");
  if (!R.Has(18, 8)) return Fail(Reason, u"The bitmap header is truncated");
  // A negative height marks a top-down bitmap.
  return SetSize(Info, R.I32(18), std::abs(std::int64_t(R.I32(22))), Reason);
}

bool ReadGif(const TByteReader& R, TQXPictureInfo& Info, String* Reason) {
  if (!R.Has(6, 4)) return Fail(Reason, u"The GIF header is truncated");
  return SetSize(Info, R.U16(6, false), R.U16(8, false), Reason);
}

bool ReadPng(const TByteReader& R, TQXPictureInfo& Info, String* Reason) {
  if (!R.Has(8, 16)) return Fail(Reason, u"The PNG header is truncated");
  if (std::memcmp(R.Data() + 12, "IHDR", 4) != 0) return Fail(Reason, u"The PNG file does not start with its header chunk");
  return SetSize(Info, R.U32(16, true), R.U32(20, true), Reason);
}

bool ReadJpeg(const TByteReader& R, TQXPictureInfo& Info, String* Reason) {
  std::size_t Pos = 2;
  for (;;) {
    // Markers may be preceded by any number of fill bytes 0xFF.
    if (!R.Has(Pos, 2)) return Fail(Reason, u"The JPEG file ends before its frame header");
    if (R.U8(Pos) != 0xFF) return Fail(Reason, u"The JPEG file has a malformed marker");
    std::uint8_t Marker = R.U8(Pos + 1);
    if (Marker == 0xFF) { ++Pos; continue; }
    Pos += 2;
    if (Marker == 0x01 || (Marker >= 0xD0 && Marker <= 0xD7)) continue;  // markers without length
    if (Marker == 0xD9 || Marker == 0xDA) return Fail(Reason, u"The JPEG file has no frame header");
    if (!R.Has(Pos, 2)) return Fail(Reason, u"The JPEG file ends before its frame header");
    const std::uint16_t Length = R.U16(Pos, true);
    if (Length < 2) return Fail(Reason, u"The JPEG file has a malformed marker");
    const bool IsFrame = Marker >= 0xC0 && Marker <= 0xCF && Marker != 0xC4 && Marker != 0xC8 && Marker != 0xCC;
    if (IsFrame) {
      if (Length < 7 || !R.Has(Pos, 7)) return Fail(Reason, u"The JPEG frame header is truncated");
      return SetSize(Info, R.U16(Pos + 5, true), R.U16(Pos + 3, true), Reason);
    }
    Pos += Length;
  }
}

bool ReadTiff(const TByteReader& R, TQXPictureInfo& Info, String* Reason) {
  const bool Big = R.U8(0) == 'M';
  if (!R.Has(4, 4)) return Fail(Reason, u"The TIFF header is truncated");
  const std::uint32_t Ifd = R.U32(4, Big);
  if (!R.Has(Ifd, 2)) return Fail(Reason, u"The TIFF directory lies outside the file");
  const std::uint16_t Count = R.U16(Ifd, Big);
  std::int64_t W = -1, H = -1;
  for (std::uint32_t I = 0; I < Count; ++I) {
    const std::size_t E = Ifd + 2 + std::size_t(I) * 12;
    if (!R.Has(E, 12)) return Fail(Reason, u"The TIFF directory is truncated");
    const std::uint16_t Tag = R.U16(E, Big), Type = R.U16(E + 2, Big);
    if (Tag != 256 && Tag != 257) continue;
    std::int64_t Value;
    if (Type == 3)
      Value = R.U16(E + 8, Big);
    else if (Type == 4)
      Value = R.U32(E + 8, Big);
    else
      return Fail(Reason, u"The TIFF size entry has an unknown type");
    (Tag == 256 ? W : H) = Value;
  }
  if (W < 0 || H < 0) return Fail(Reason, u"The TIFF directory states no size");
  return SetSize(Info, W, H, Reason);
}

bool ReadIcon(const TByteReader& R, TQXPictureInfo& Info, String* Reason) {
  const std::uint16_t Count = R.U16(4, false);
  if (!R.Has(6, std::size_t(Count) * 16)) return Fail(Reason, u"The icon directory is truncated");
  // The icon's size is that of its largest image; a stored 0 means 256.
  int W = 0, H = 0;
  for (std::uint16_t I = 0; I < Count; ++I) {
    const std::size_t E = 6 + std::size_t(I) * 16;
    const int EW = R.U8(E) ? R.U8(E) : 256, EH = R.U8(E + 1) ? R.U8(E + 1) : 256;
    if (EW * EH > W * H) { W = EW; H = EH; }
  }
  return SetSize(Info, W, H, Reason);
}

std::int64_t HundredthsMmToPixels(std::int64_t V) { return std::llround(double(V) * 96.0 / 2540.0); }

bool ReadEmf(const TByteReader& R, TQXPictureInfo& Info, String* Reason) {
  // Frame (in 0.01 mm, inclusive) gives the picture size; the bounds (device pixels) stand in
  // when the frame is empty.
  const std::int64_t FL = R.I32(24), FT = R.I32(28), FR = R.I32(32), FB = R.I32(36);
  if (FR > FL && FB > FT) return SetSize(Info, HundredthsMmToPixels(FR - FL), HundredthsMmToPixels(FB - FT), Reason);
  const std::int64_t BL = R.I32(8), BT = R.I32(12), BR = R.I32(16), BB = R.I32(20);
  if (BR >= BL && BB >= BT) return SetSize(Info, BR - BL + 1, BB - BT + 1, Reason);
  return SetSize(Info, 0, 0, Reason);
}

bool ReadPlaceableWmf(const TByteReader& R, TQXPictureInfo& Info, String* Reason) {
  if (!R.Has(0, 22)) return Fail(Reason, u"The metafile header is truncated");
  const std::int64_t L = R.I16(6), T = R.I16(8), Rt = R.I16(10), B = R.I16(12);
  const std::uint16_t Inch = R.U16(14, false);
  if (Inch == 0) return Fail(Reason, u"The metafile header states no units per inch");
  return SetSize(Info, std::llround(double(std::abs(Rt - L)) * 96.0 / Inch),
                 std::llround(double(std::abs(B - T)) * 96.0 / Inch), Reason);
}

const char16_t* KindName(TQXGraphicKind Kind) {
  switch (Kind) {
    case gkBitmap: return u"bitmap";
    case gkGif: return u"GIF";
    case gkPng: return u"PNG";
    case gkJpeg: return u"JPEG";
    case gkTiff: return u"TIFF";
    case gkIcon: return u"icon";
    case gkMetafile: return u"metafile";
    case gkUnknown: break;
  }
  return u"unknown";
}

// Every chunk of a PNG lies within the data. The decoder grows its buffer by the length a
// chunk claims before it reads the chunk, so a lying length would make it ask for gigabytes.
bool PngChunksFit(const std::uint8_t* Data, std::size_t Size) {
  const TByteReader R(Data, Size);
  for (std::size_t At = 8; At < Size;) {
    if (!R.Has(At, 12)) return false;
    const std::uint32_t Length = R.U32(At, true);
    if (!R.Has(At + 12, Length)) return false;
    if (std::memcmp(Data + At + 4, "IEND", 4) == 0) return true;
    At += 12 + std::size_t(Length);
  }
  return false;
}

bool DecodeWithStb(const std::uint8_t* Data, std::size_t Size, TQXImagePixels& Out, String* Reason) {
  if (Size > std::size_t(std::numeric_limits<int>::max())) return Fail(Reason, u"The picture file is too large");
  if (Size >= 8 && std::memcmp(Data, PngSignature, 8) == 0 && !PngChunksFit(Data, Size))
    return Fail(Reason, u"The picture data cannot be decoded");
  int W = 0, H = 0, Channels = 0;
  if (!stbi_info_from_memory(Data, int(Size), &W, &H, &Channels))
    return Fail(Reason, u"The picture data cannot be decoded");
  if (W <= 0 || H <= 0 || std::int64_t(W) * H > QXMaxDecodedPixels)
    return Fail(Reason, u"The picture is too large to decode");
  std::unique_ptr<stbi_uc, void (*)(void*)> Rgba(stbi_load_from_memory(Data, int(Size), &W, &H, &Channels, 4),
                                                 stbi_image_free);
  if (!Rgba) return Fail(Reason, u"The picture data cannot be decoded");
  Out.Width = W;
  Out.Height = H;
  Out.Pixels.resize(std::size_t(W) * H);
  const stbi_uc* P = Rgba.get();
  for (std::uint32_t& Px : Out.Pixels) {
    Px = std::uint32_t(P[3]) << 24 | std::uint32_t(P[0]) << 16 | std::uint32_t(P[1]) << 8 | P[2];
    P += 4;
  }
  return true;
}

const std::vector<std::uint8_t>& EmptyBytes() {
  static const std::vector<std::uint8_t> Empty;
  return Empty;
}

}  // namespace

TQXGraphicKind DetectGraphicKind(const std::uint8_t* Data, std::size_t Size) {
  const TByteReader R(Data, Size);
  if (R.Has(0, 8) && std::memcmp(Data, PngSignature, 8) == 0) return gkPng;
  if (R.Has(0, 6) && (std::memcmp(Data, "GIF87a", 6) == 0 || std::memcmp(Data, "GIF89a", 6) == 0)) return gkGif;
  if (R.Has(0, 3) && Data[0] == 0xFF && Data[1] == 0xD8 && Data[2] == 0xFF) return gkJpeg;
  if (R.Has(0, 2) && Data[0] == 'B' && Data[1] == 'M') return gkBitmap;
  if (R.Has(0, 4) && ((Data[0] == 'I' && Data[1] == 'I' && Data[2] == 42 && Data[3] == 0) ||
                      (Data[0] == 'M' && Data[1] == 'M' && Data[2] == 0 && Data[3] == 42)))
    return gkTiff;
  if (R.Has(0, 44) && R.U32(0, false) == 1 && std::memcmp(Data + 40, " EMF", 4) == 0) return gkMetafile;
  if (R.Has(0, 4) && R.U32(0, false) == 0x9AC6CDD7u) return gkMetafile;
  if (IsWmfHeader(R)) return gkMetafile;
  if (IsIconHeader(R)) return gkIcon;
  return gkUnknown;
}

bool ReadPictureInfo(const std::uint8_t* Data, std::size_t Size, TQXPictureInfo& Info, String* Reason) {
  Info = TQXPictureInfo();
  const TByteReader R(Data, Size);
  TQXPictureInfo Result;
  Result.Kind = DetectGraphicKind(Data, Size);
  bool Ok = false;
  switch (Result.Kind) {
    case gkBitmap: Ok = ReadBmp(R, Result, Reason); break;
    case gkGif: Ok = ReadGif(R, Result, Reason); break;
    case gkPng: Ok = ReadPng(R, Result, Reason); break;
    case gkJpeg: Ok = ReadJpeg(R, Result, Reason); break;
    case gkTiff: Ok = ReadTiff(R, Result, Reason); break;
    case gkIcon: Ok = ReadIcon(R, Result, Reason); break;
    case gkMetafile:
      if (R.U32(0, false) == 0x9AC6CDD7u)
        Ok = ReadPlaceableWmf(R, Result, Reason);
      else if (IsWmfHeader(R))
        Ok = SetSize(Result, 0, 0, Reason);  // a bare Windows metafile states no size
      else
        Ok = ReadEmf(R, Result, Reason);
      break;
    case gkUnknown:
      return Fail(Reason, Size == 0 ? u"The stream is empty" : u"The data is no known picture format");
  }
  if (Ok) Info = Result;
  return Ok;
}

const char* GraphicKindFileExtension(TQXGraphicKind Kind) {
  switch (Kind) {
    case gkBitmap: return "bmp";
    case gkGif: return "gif";
    case gkPng: return "png";
    case gkJpeg: return "jpg";
    case gkTiff: return "tif";
    case gkIcon: return "ico";
    case gkMetafile: return "emf";
    case gkUnknown: break;
  }
  return "bin";
}

const char* GraphicKindMimeType(TQXGraphicKind Kind) {
  switch (Kind) {
    case gkBitmap: return "image/bmp";
    case gkGif: return "image/gif";
    case gkPng: return "image/png";
    case gkJpeg: return "image/jpeg";
    case gkTiff: return "image/tiff";
    case gkIcon: return "image/x-icon";
    case gkMetafile: return "image/emf";
    case gkUnknown: break;
  }
  return "application/octet-stream";
}

// --- TQXGraphicFM ---------------------------------------------------------------------

const std::vector<std::uint8_t>& TQXGraphicFM::GetBytes() const { return FBytes ? *FBytes : EmptyBytes(); }

void TQXGraphicFM::LoadFromStream(TStream& Stream) {
  const std::int64_t Remaining = Stream.GetSize() - Stream.GetPosition();
  std::vector<std::uint8_t> Bytes;
  if (Remaining > 0) {
    Bytes.resize(static_cast<std::size_t>(Remaining));
    Bytes.resize(static_cast<std::size_t>(Stream.Read(Bytes.data(), Remaining)));
  }
  LoadFromBytes(std::move(Bytes));
}

void TQXGraphicFM::LoadFromBytes(std::vector<std::uint8_t> Bytes) {
  TQXPictureInfo Info;
  String Reason;
  if (!ReadPictureInfo(Bytes.data(), Bytes.size(), Info, &Reason)) throw EInvalidGraphic(Reason);
  if (FAcceptedKind != gkUnknown && Info.Kind != FAcceptedKind)
    throw EInvalidGraphic(String(u"The data is a ") + KindName(Info.Kind) + u" picture, not a " +
                          KindName(FAcceptedKind) + u" picture");
  FBytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(Bytes));
  FInfo = Info;
}

void TQXGraphicFM::SaveToStream(TStream& Stream) const {
  const auto& Bytes = GetBytes();
  if (!Bytes.empty()) Stream.WriteBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
}

void TQXGraphicFM::Clear() {
  FBytes.reset();
  FInfo = TQXPictureInfo();
}

bool TQXGraphicFM::Decode(TQXImagePixels& Out, String* Reason) const {
  Out = TQXImagePixels();
  const auto& Bytes = GetBytes();
  switch (FInfo.Kind) {
    case gkBitmap:
    case gkGif:
    case gkPng:
    case gkJpeg:
      if (std::int64_t(FInfo.Width) * FInfo.Height > QXMaxDecodedPixels)
        return Fail(Reason, u"The picture is too large to decode");
      if (DecodeWithStb(Bytes.data(), Bytes.size(), Out, Reason)) return true;
      Out = TQXImagePixels();
      return false;
    case gkIcon: {
      // Decode the largest image stored as PNG; images stored as device-independent bitmaps
      // are not decoded.
      const TByteReader R(Bytes.data(), Bytes.size());
      const std::uint16_t Count = R.U16(4, false);
      std::size_t BestOffset = 0, BestSize = 0;
      int BestArea = -1;
      for (std::uint16_t I = 0; I < Count; ++I) {
        const std::size_t E = 6 + std::size_t(I) * 16;
        const std::uint32_t Size = R.U32(E + 8, false), Offset = R.U32(E + 12, false);
        if (!R.Has(Offset, Size) || Size < 8 || std::memcmp(Bytes.data() + Offset, PngSignature, 8) != 0) continue;
        const int Area = (R.U8(E) ? R.U8(E) : 256) * (R.U8(E + 1) ? R.U8(E + 1) : 256);
        if (Area > BestArea) { BestArea = Area; BestOffset = Offset; BestSize = Size; }
      }
      if (BestArea < 0) return Fail(Reason, u"The icon holds no image that can be decoded");
      if (DecodeWithStb(Bytes.data() + BestOffset, BestSize, Out, Reason)) return true;
      Out = TQXImagePixels();
      return false;
    }
    case gkTiff:
    case gkMetafile:
      return Fail(Reason, String(u"Pictures of the ") + KindName(FInfo.Kind) + u" kind are not decoded");
    case gkUnknown: break;
  }
  return Fail(Reason, u"The graphic is empty");
}

std::unique_ptr<TQXGraphicFM> TQXGraphicFM::Clone() const { return std::make_unique<TQXGraphicFM>(*this); }

void TQXGraphicFM::Assign(const TPersistent* Source) {
  if (const auto* G = dynamic_cast<const TQXGraphicFM*>(Source)) {
    FAcceptedKind = G->FAcceptedKind;
    FInfo = G->FInfo;
    FBytes = G->FBytes;
    return;
  }
  TPersistent::Assign(Source);
}

// --- TQXGraphicHandler ------------------------------------------------------------------

std::unique_ptr<TQXGraphicFM> TQXGraphicHandler::CreateGraphicByType(TQXGraphicKind Kind) const {
  return std::make_unique<TQXGraphicFM>(Kind);
}

std::unique_ptr<TQXGraphicFM> TQXGraphicHandler::CreateGraphicFromStream(TStream& Stream, String* Reason) const {
  auto Graphic = std::make_unique<TQXGraphicFM>();
  try {
    Graphic->LoadFromStream(Stream);
  } catch (const EInvalidGraphic& E) {
    if (Reason) *Reason = E.Message();
    return nullptr;
  }
  return Graphic;
}

std::unique_ptr<TQXGraphicFM> TQXGraphicHandler::Clone(const TQXGraphicFM& Graphic) const { return Graphic.Clone(); }

const TQXGraphicHandler& QXGraphicHandler() {
  static const TQXGraphicHandler Handler;
  return Handler;
}

}  // namespace qx
