// Pictures: a graphic object keeps the bytes of one picture file unchanged (so saving gives back
// exactly what was loaded), knows its kind from those bytes and reads its width and height from
// the file header. BMP, GIF, PNG, JPEG and PNG-compressed icons decode to pixels (stb_image);
// TIFF, metafiles and other icons are kept and sized but not decoded. The picture handler makes
// graphics by kind or from a stream. The document package's picture item holds one of these;
// Bitmap.h turns decoded pixels into a drawable bitmap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Graphics/Colors.h"
#include "Rtl/Classes.h"
#include "Rtl/Exceptions.h"
#include "Rtl/Streams.h"

namespace qx {

/// Raised when bytes are not a picture the graphic accepts. The message says why.
QX_DECLARE_EXCEPTION(EInvalidGraphic, Exception);

/// Picture file kinds. gkUnknown also stands for "any kind" where a graphic is created. The
/// values are the editor's picture types: exports that convert a drawing ask for type 4 (PNG)
/// and fall back to type 3 (bitmap).
enum TQXGraphicKind {
  gkUnknown = 0,
  gkGif = 1,
  gkJpeg = 2,
  gkBitmap = 3,
  gkPng = 4,
  gkTiff = 5,
  gkIcon = 6,
  gkMetafile = 7,  // enhanced (EMF) or Windows (WMF) metafile
};

/// What a picture file's header says.
struct TQXPictureInfo {
  TQXGraphicKind Kind = gkUnknown;
  /// Size in pixels; 0 x 0 when the file states none (a Windows metafile without placement
  /// header). Metafile sizes are converted to pixels at 96 per inch.
  int Width = 0;
  int Height = 0;
};

/// Decoded pixels: Width x Height non-premultiplied ARGB values (TAlphaColor layout), rows top
/// to bottom.
struct TQXImagePixels {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint32_t> Pixels;
};

/// Largest picture decoded to pixels (width x height); larger ones are refused, not allocated.
inline constexpr std::int64_t QXMaxDecodedPixels = std::int64_t(1) << 25;

/// The kind that the first bytes of Data announce (its signature), gkUnknown when none. Reads at
/// most the first 16 bytes; never fails.
TQXGraphicKind DetectGraphicKind(const std::uint8_t* Data, std::size_t Size);

/// Reads kind, width and height from a whole picture file. Returns False and sets Reason (when
/// given) when the bytes are no known picture or its header is truncated or implausible.
bool ReadPictureInfo(const std::uint8_t* Data, std::size_t Size, TQXPictureInfo& Info,
                     String* Reason = nullptr);

/// The MIME type of a kind ("image/png", ...); "application/octet-stream" for gkUnknown.
const char* GraphicKindMimeType(TQXGraphicKind Kind);
/// The usual file extension of a kind without the dot ("png", "bmp", "emf", ...); "bin" for gkUnknown.
const char* GraphicKindFileExtension(TQXGraphicKind Kind);

class TBitmap;
class TCanvas;

/// A picture. Copies are independent (the bytes are shared read-only).
class TQXGraphicFM : public TPersistent {
 public:
  /// An empty graphic that accepts pictures of AcceptedKind only, or of any kind for gkUnknown.
  explicit TQXGraphicFM(TQXGraphicKind AcceptedKind = gkUnknown) : FAcceptedKind(AcceptedKind) {}

  /// The kind this graphic accepts when loading (gkUnknown: any).
  TQXGraphicKind GetAcceptedKind() const { return FAcceptedKind; }
  /// The kind of the loaded picture; gkUnknown while empty.
  TQXGraphicKind GetKind() const { return FInfo.Kind; }
  int GetWidth() const { return FInfo.Width; }
  int GetHeight() const { return FInfo.Height; }
  bool IsEmpty() const { return FInfo.Kind == gkUnknown; }
  /// The picture file as loaded (empty while the graphic is empty).
  const std::vector<std::uint8_t>& GetBytes() const;

  /// Loads the picture from the stream's position to its end. Raises EInvalidGraphic when the
  /// bytes are no known picture, a truncated one, or not of the accepted kind; the graphic then
  /// keeps what it held before.
  void LoadFromStream(TStream& Stream);
  /// As LoadFromStream, from bytes.
  void LoadFromBytes(std::vector<std::uint8_t> Bytes);
  /// Writes the picture file exactly as loaded at the stream's position (nothing when empty).
  void SaveToStream(TStream& Stream) const;
  /// Empties the graphic.
  void Clear();

  /// Decodes the picture into Out. Returns False and sets Reason when the kind is not decoded
  /// here (TIFF, metafile, icons without PNG images), the data is corrupt, or the picture has
  /// more than QXMaxDecodedPixels pixels. Out is left empty on failure.
  bool Decode(TQXImagePixels& Out, String* Reason = nullptr) const;

  /// A new, independent graphic with the same picture and accepted kind; the caller owns it.
  std::unique_ptr<TQXGraphicFM> Clone() const;
  /// Copies another graphic's picture; other sources raise EConvertError.
  void Assign(const TPersistent* Source) override;

 private:
  TQXGraphicKind FAcceptedKind;
  TQXPictureInfo FInfo;
  std::shared_ptr<const std::vector<std::uint8_t>> FBytes;
};

/// Makes graphics by kind and from streams, and bitmaps to draw on (the bitmap routines are
/// defined with the bitmap, Bitmap.cpp).
class TQXGraphicHandler {
 public:
  /// A new empty graphic that accepts Kind (any kind for gkUnknown). The caller owns it.
  std::unique_ptr<TQXGraphicFM> CreateGraphicByType(TQXGraphicKind Kind) const;
  /// Reads the stream from its position to its end and returns a graphic of whatever kind it
  /// holds, or null when it holds no known picture; Reason (when given) then says why. Never
  /// raises for bad data. The caller owns the result.
  std::unique_ptr<TQXGraphicFM> CreateGraphicFromStream(TStream& Stream, String* Reason = nullptr) const;
  /// An independent copy of Graphic; the caller owns it.
  std::unique_ptr<TQXGraphicFM> Clone(const TQXGraphicFM& Graphic) const;

  /// A new bitmap of Width x Height pixels, transparent or opaque white. Raises
  /// EArgumentOutOfRangeException for sizes a bitmap cannot have. The caller owns it.
  std::unique_ptr<TBitmap> CreateBitmap(int Width, int Height, bool Transparent) const;
  /// Replaces every pixel of Bitmap with Color (0: transparent).
  void FillBitmapGraphic(TBitmap& Bitmap, TAlphaColor Color) const;
  /// The canvas that draws on Bitmap (owned by the bitmap).
  TCanvas& GetBitmapCanvas(TBitmap& Bitmap) const;
  /// Encodes Bitmap into Graphic as a picture of Graphic's accepted kind (PNG, or a 32-bit bitmap
  /// file; gkUnknown gives PNG). Returns False, leaving Graphic as it was, for other kinds or an
  /// empty bitmap.
  bool AssignBitmap(TQXGraphicFM& Graphic, const TBitmap& Bitmap) const;
};

/// The one picture handler.
const TQXGraphicHandler& QXGraphicHandler();

}  // namespace qx
