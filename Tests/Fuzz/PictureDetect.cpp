// Fuzzes picture detection, header reading and decoding of arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Graphics/Picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  qx::TQXPictureInfo Info;
  qx::String Reason;
  qx::DetectGraphicKind(Data, Size);
  if (!qx::ReadPictureInfo(Data, Size, Info, &Reason)) return 0;
  qx::TQXGraphicFM Graphic;
  Graphic.LoadFromBytes(std::vector<std::uint8_t>(Data, Data + Size));
  qx::TQXImagePixels Pixels;
  if (std::int64_t(Graphic.GetWidth()) * Graphic.GetHeight() <= 1 << 20) Graphic.Decode(Pixels, &Reason);
  return 0;
}
