// Bitmaps on cairo image surfaces.
#include "Graphics/Bitmap.h"

#include "Graphics/Canvas.h"

#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

#include "Rtl/Exceptions.h"

namespace qx {

namespace {

// The product is taken in 64 bits, and both limits matter: 8192 x 8192 is exactly MaxPixels and
// passes, while 8193 x 8192 raises though each side is within MaxSide. Zero sides pass and give an
// empty bitmap.
void CheckSize(int Width, int Height) {
  if (Width < 0 || Height < 0 || Width > TBitmap::MaxSide || Height > TBitmap::MaxSide ||
      static_cast<long long>(Width) * Height > TBitmap::MaxPixels)
    throw EArgumentOutOfRangeException(u"Bitmap size " + Utf8ToString(std::to_string(Width)) + u" x " +
                                       Utf8ToString(std::to_string(Height)) + u" is out of range");
}

// The stride is in bytes, so the offset is added before the cast to pixels. Y is not checked here;
// callers keep it below the surface height.
std::uint32_t* Row(cairo_surface_t* S, int Y) {
  return reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(S) +
                                          static_cast<std::ptrdiff_t>(Y) * cairo_image_surface_get_stride(S));
}

// Cairo's ARGB32 stores colours already multiplied by alpha. Adding 127 rounds to nearest: 100 at
// alpha 128 gives (12800 + 127) / 255 = 50.
std::uint32_t Premultiply(TAlphaColor C) {
  const std::uint32_t A = AlphaOf(C);
  if (A == 255) return C;
  auto M = [A](std::uint32_t V) { return (V * A + 127) / 255; };
  return A << 24 | M(RedOf(C)) << 16 | M(GreenOf(C)) << 8 | M(BlueOf(C));
}

// Reverses Premultiply up to rounding: 50 at alpha 128 gives (12750 + 64) / 128 = 100. Alpha 0
// returns 0 before the division, and the cap at 255 keeps a component larger than its alpha from
// spilling into the next byte.
TAlphaColor Unpremultiply(std::uint32_t P) {
  const std::uint32_t A = P >> 24;
  if (A == 255 || A == 0) return A == 0 ? 0 : P;
  auto D = [A](std::uint32_t V) { return std::min<std::uint32_t>(255, (V * 255 + A / 2) / A); };
  return A << 24 | D((P >> 16) & 0xFF) << 16 | D((P >> 8) & 0xFF) << 8 | D(P & 0xFF);
}

struct TPngWriteContext {
  TStream* Stream;
  std::exception_ptr Error;
};

// Cairo calls this for each piece of the PNG. The error status makes it stop encoding, and the
// exception waits in the context for SaveToPNGStream.
cairo_status_t WriteToStream(void* Closure, const unsigned char* Data, unsigned int Length) {
  auto* Ctx = static_cast<TPngWriteContext*>(Closure);
  try {
    Ctx->Stream->WriteBuffer(Data, Length);
    return CAIRO_STATUS_SUCCESS;
  } catch (...) {
    // Exceptions must not cross the C library; rethrown once cairo has returned.
    Ctx->Error = std::current_exception();
    return CAIRO_STATUS_WRITE_ERROR;
  }
}

}  // namespace

TBitmap::TBitmap() { Reset(0, 0); }

TBitmap::TBitmap(int Width, int Height) {
  CheckSize(Width, Height);
  Reset(Width, Height);
}

// The canvas is not copied; the new bitmap makes its own when first asked.
TBitmap::TBitmap(const TBitmap& Other) : TPersistent(Other) {
  Reset(0, 0);
  Assign(&Other);
}

TBitmap& TBitmap::operator=(const TBitmap& Other) {
  Assign(&Other);
  return *this;
}

// The canvas goes first because its destructor still flushes the surface; it also gives up its own
// reference before the bitmap drops the last one it holds.
TBitmap::~TBitmap() {
  FCanvas.reset();
  cairo_surface_destroy(FSurface);
}

TCanvas& TBitmap::GetCanvas() {
  if (!FCanvas) FCanvas = std::make_unique<TCanvas>(*this);
  return *FCanvas;
}

// Does not check the size; callers do that first. The new surface is made before the old one is
// touched, so a failure leaves the bitmap as it was. Cairo reports failure through the surface's
// status, not a null pointer, and starts image pixels at zero, which is transparent.
void TBitmap::Reset(int Width, int Height) {
  cairo_surface_t* S = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, Width, Height);
  if (cairo_surface_status(S) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(S);
    throw EOutOfMemory(u"Cannot create a bitmap surface");
  }
  // The canvas draws on the old surface, so it cannot outlive it here; references from GetCanvas
  // end at this point.
  FCanvas.reset();
  cairo_surface_destroy(FSurface);
  FSurface = S;
  FWidth = Width;
  FHeight = Height;
}

void TBitmap::SetSize(int Width, int Height) {
  CheckSize(Width, Height);
  Reset(Width, Height);
}

// Direct pixel access needs the pair of calls around it: the flush finishes pending cairo drawing,
// and mark_dirty tells cairo that the memory changed behind its back.
void TBitmap::Clear(TAlphaColor Color) {
  cairo_surface_flush(FSurface);
  const std::uint32_t P = Premultiply(Color);
  for (int Y = 0; Y < FHeight; ++Y) std::fill_n(Row(FSurface, Y), FWidth, P);
  cairo_surface_mark_dirty(FSurface);
}

TAlphaColor TBitmap::GetPixel(int X, int Y) const {
  if (X < 0 || Y < 0 || X >= FWidth || Y >= FHeight) return 0;
  // Drawing still pending in cairo must reach memory before the pixel is read.
  cairo_surface_flush(FSurface);
  return Unpremultiply(Row(FSurface, Y)[X]);
}

bool TBitmap::LoadFromGraphic(const TQXGraphicFM& Graphic, String* Reason) {
  TQXImagePixels Pixels;
  // The picture is decoded into a local buffer and its sides are tested before Reset, so these
  // failures keep the old pixels.
  if (!Graphic.Decode(Pixels, Reason)) return false;
  if (Pixels.Width > MaxSide || Pixels.Height > MaxSide) {
    if (Reason) *Reason = u"The picture is too large for a bitmap";
    return false;
  }
  Reset(Pixels.Width, Pixels.Height);
  for (int Y = 0; Y < FHeight; ++Y) {
    std::uint32_t* Dst = Row(FSurface, Y);
    // Source rows follow one another without padding, unlike the surface's rows, which are reached
    // through the stride.
    const std::uint32_t* Src = Pixels.Pixels.data() + static_cast<std::size_t>(Y) * FWidth;
    for (int X = 0; X < FWidth; ++X) Dst[X] = Premultiply(Src[X]);
  }
  cairo_surface_mark_dirty(FSurface);
  return true;
}

void TBitmap::SaveToPNGStream(TStream& Stream) const {
  if (IsEmpty()) throw EInvalidOperation(u"Cannot save an empty bitmap");
  TPngWriteContext Ctx{&Stream, nullptr};
  const cairo_status_t Status = cairo_surface_write_to_png_stream(FSurface, WriteToStream, &Ctx);
  // The stream's own exception comes before the status test; otherwise the caller would see only
  // the general write error that the callback caused.
  if (Ctx.Error) std::rethrow_exception(Ctx.Error);
  if (Status != CAIRO_STATUS_SUCCESS)
    throw EWriteError(u"Cannot write the bitmap as PNG: " + Utf8ToString(cairo_status_to_string(Status)));
}

void TBitmap::SaveToPNGFile(const std::string& FileName) const {
  // The PNG is encoded in memory first, so an empty bitmap or a failed encode raises before an
  // existing file is truncated.
  TMemoryStream Png;
  SaveToPNGStream(Png);
  std::FILE* F = std::fopen(FileName.c_str(), "wb");
  if (!F) throw EFCreateError(u"Cannot create file \"" + Utf8ToString(FileName) + u"\"");
  const bool Ok = std::fwrite(Png.Memory(), 1, Png.Bytes().size(), F) == Png.Bytes().size();
  // fclose stands first in the condition so that the file is closed even after a short write; it
  // also reports errors from data still buffered.
  if (std::fclose(F) != 0 || !Ok) throw EWriteError(u"Cannot write file \"" + Utf8ToString(FileName) + u"\"");
}

void TBitmap::Assign(const TPersistent* Source) {
  const auto* B = dynamic_cast<const TBitmap*>(Source);
  // A null Source also ends up here, since the cast yields null.
  if (!B) return TPersistent::Assign(Source);
  // Without this test Reset would wipe the pixels about to be copied.
  if (B == this) return;
  Reset(B->FWidth, B->FHeight);
  cairo_surface_flush(B->FSurface);
  // The stored premultiplied values are copied as they are, so no rounding is added.
  for (int Y = 0; Y < FHeight; ++Y)
    std::memcpy(Row(FSurface, Y), Row(B->FSurface, Y), static_cast<std::size_t>(FWidth) * 4);
  cairo_surface_mark_dirty(FSurface);
}

}  // namespace qx

// --- the picture handler's bitmap routines -------------------------------------------------

namespace qx {

namespace {

// Lowest byte first: 3780 (0x0EC4) in four bytes becomes C4 0E 00 00. Bytes is at most 4, as V has
// only 32 bits.
void PutLE(std::vector<std::uint8_t>& B, std::uint32_t V, int Bytes) {
  for (int I = 0; I < Bytes; ++I) B.push_back(static_cast<std::uint8_t>(V >> (8 * I)));
}

// A 32-bit bottom-up bitmap file (BITMAPINFOHEADER, BI_RGB; the fourth byte holds alpha).
std::vector<std::uint8_t> EncodeBmp(const TBitmap& Bitmap) {
  const std::uint32_t W = std::uint32_t(Bitmap.GetWidth()), H = std::uint32_t(Bitmap.GetHeight());
  // With sides up to 32767 the size still fits 32 bits. Four-byte pixels need no row padding: 2 x
  // 2 pixels take 16 bytes from offset 54, a file of 70.
  const std::uint32_t DataSize = W * H * 4, Offset = 14 + 40;
  std::vector<std::uint8_t> B;
  B.reserve(Offset + DataSize);
  B.push_back('B');
  B.push_back('M');
  PutLE(B, Offset + DataSize, 4);
  PutLE(B, 0, 4);
  PutLE(B, Offset, 4);
  PutLE(B, 40, 4);
  PutLE(B, W, 4);
  // A positive height means that the bottom row comes first, which the loop below must match.
  PutLE(B, H, 4);
  PutLE(B, 1, 2);
  PutLE(B, 32, 2);
  PutLE(B, 0, 4);
  PutLE(B, DataSize, 4);
  PutLE(B, 3780, 4);  // 96 pixels per inch
  PutLE(B, 3780, 4);
  PutLE(B, 0, 4);
  PutLE(B, 0, 4);
  // The test comes before the decrement, so the unsigned Y runs from H - 1 to 0 and stops without
  // wrapping. Each pixel lands as blue, green, red, alpha.
  for (std::uint32_t Y = H; Y-- > 0;)
    for (std::uint32_t X = 0; X < W; ++X) PutLE(B, Bitmap.GetPixel(int(X), int(Y)), 4);
  return B;
}

}  // namespace

// A new bitmap is already transparent, so only the opaque case needs filling. Sizes out of range
// raise from the constructor.
std::unique_ptr<TBitmap> TQXGraphicHandler::CreateBitmap(int Width, int Height, bool Transparent) const {
  auto B = std::make_unique<TBitmap>(Width, Height);
  if (!Transparent) B->Clear(TAlphaColors::White);
  return B;
}

void TQXGraphicHandler::FillBitmapGraphic(TBitmap& Bitmap, TAlphaColor Color) const { Bitmap.Clear(Color); }

TCanvas& TQXGraphicHandler::GetBitmapCanvas(TBitmap& Bitmap) const { return Bitmap.GetCanvas(); }

bool TQXGraphicHandler::AssignBitmap(TQXGraphicFM& Graphic, const TBitmap& Bitmap) const {
  // Tested first because SaveToPNGStream would raise for an empty bitmap.
  if (Bitmap.IsEmpty()) return false;
  // The bitmap is encoded in the format the graphic accepts, with PNG for an unknown kind. Other
  // kinds return False and leave the graphic untouched.
  switch (Graphic.GetAcceptedKind()) {
    case gkUnknown:
    case gkPng: {
      TMemoryStream Png;
      Bitmap.SaveToPNGStream(Png);
      Graphic.LoadFromBytes(std::vector<std::uint8_t>(Png.Bytes().begin(), Png.Bytes().end()));
      return true;
    }
    case gkBitmap: Graphic.LoadFromBytes(EncodeBmp(Bitmap)); return true;
    default: return false;
  }
}

}  // namespace qx
