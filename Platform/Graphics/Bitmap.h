// Bitmaps: a block of 32-bit pixels held in a cairo image surface, to draw on with TCanvas
// (Canvas.h), to fill from a decoded picture (Picture.h) and to save as PNG. Pixels are read
// back as non-premultiplied TAlphaColor values.
#pragma once

#include <memory>
#include <string>

#include "Graphics/Colors.h"
#include "Graphics/Picture.h"
#include "Rtl/Classes.h"
#include "Rtl/Streams.h"

typedef struct _cairo_surface cairo_surface_t;

namespace qx {

class TCanvas;

class TBitmap : public TPersistent {
 public:
  /// Largest side of a bitmap and largest pixel count; larger sizes raise.
  static constexpr int MaxSide = 32767;
  static constexpr long long MaxPixels = 1LL << 26;

  /// An empty (0 x 0) bitmap.
  TBitmap();
  /// A transparent bitmap of the given size; raises EArgumentOutOfRangeException for a negative
  /// size or one beyond MaxSide or MaxPixels.
  TBitmap(int Width, int Height);
  TBitmap(const TBitmap& Other);
  TBitmap& operator=(const TBitmap& Other);
  ~TBitmap() override;

  int GetWidth() const { return FWidth; }
  int GetHeight() const { return FHeight; }
  bool IsEmpty() const { return FWidth == 0 || FHeight == 0; }
  /// Resizes to a transparent bitmap (contents are lost); raises as the constructor does.
  void SetSize(int Width, int Height);
  /// Fills every pixel with Color (replacing, not blending).
  void Clear(TAlphaColor Color);

  /// The pixel at (X, Y), non-premultiplied; 0 outside the bitmap.
  TAlphaColor GetPixel(int X, int Y) const;

  /// Replaces the contents with the decoded picture (resizing to it). Returns False and sets
  /// Reason, leaving the bitmap unchanged, when the picture cannot be decoded.
  bool LoadFromGraphic(const TQXGraphicFM& Graphic, String* Reason = nullptr);

  /// Writes the bitmap as a PNG file at the stream's position. Raises EInvalidOperation for an
  /// empty bitmap and EWriteError when the stream or the encoder fails.
  void SaveToPNGStream(TStream& Stream) const;
  /// As SaveToPNGStream, into a file (raises EFCreateError when it cannot be created).
  void SaveToPNGFile(const std::string& FileName) const;

  /// The bitmap's own canvas, made on first use and kept until the next SetSize, assignment or
  /// destruction (its pen, brush and clip persist between calls meanwhile).
  TCanvas& GetCanvas();

  /// Copies another bitmap's pixels; other sources raise EConvertError.
  void Assign(const TPersistent* Source) override;

  /// The cairo surface (ARGB32, premultiplied), owned by the bitmap; valid until the next
  /// SetSize, assignment or destruction. For TCanvas and for callers that draw with cairo.
  cairo_surface_t* GetSurface() const { return FSurface; }

 private:
  void Reset(int Width, int Height);
  int FWidth = 0;
  int FHeight = 0;
  cairo_surface_t* FSurface = nullptr;
  std::unique_ptr<TCanvas> FCanvas;
};

}  // namespace qx
