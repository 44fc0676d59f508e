#include "Support/PictureSamples.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace qx::test {

namespace {

void Append(void* Context, void* Data, int Size) {
  auto* Out = static_cast<TBytes*>(Context);
  const auto* P = static_cast<const std::uint8_t*>(Data);
  Out->insert(Out->end(), P, P + Size);
}

std::vector<std::uint8_t> ToRgba(const std::vector<std::uint32_t>& Pixels) {
  std::vector<std::uint8_t> Rgba;
  for (std::uint32_t P : Pixels) {
    Rgba.push_back(std::uint8_t(P >> 16));
    Rgba.push_back(std::uint8_t(P >> 8));
    Rgba.push_back(std::uint8_t(P));
    Rgba.push_back(std::uint8_t(P >> 24));
  }
  return Rgba;
}

}  // namespace

TBytes EncodePng(int W, int H, const std::vector<std::uint32_t>& Pixels) {
  TBytes Out;
  stbi_write_png_to_func(Append, &Out, W, H, 4, ToRgba(Pixels).data(), W * 4);
  return Out;
}

TBytes EncodeJpeg(int W, int H, const std::vector<std::uint32_t>& Pixels) {
  TBytes Out;
  stbi_write_jpg_to_func(Append, &Out, W, H, 4, ToRgba(Pixels).data(), 100);
  return Out;
}

TBytes EncodeBmp(int W, int H, const std::vector<std::uint32_t>& Pixels) {
  TBytes Out;
  stbi_write_bmp_to_func(Append, &Out, W, H, 4, ToRgba(Pixels).data());
  return Out;
}

TBytes RedPixelGif() {
  return {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0,     // screen 1x1, 2-colour table
          0xFF, 0, 0, 0, 0, 0,                                       // red, black
          ',', 0, 0, 0, 0, 1, 0, 1, 0, 0,                            // image 1x1
          2, 2, 0x44, 0x01, 0,                                       // LZW data: one pixel of index 0
          ';'};
}

TBytes WrapInIcon(const TBytes& Image, std::uint8_t W, std::uint8_t H) {
  const std::uint32_t Size = std::uint32_t(Image.size()), Offset = 22;
  TBytes Out;
  Out.reserve(Offset + Image.size());
  for (std::uint8_t B : {0, 0, 1, 0, 1, 0}) Out.push_back(B);  // icon, one image
  for (std::uint8_t B : {W, H, std::uint8_t(0), std::uint8_t(0), std::uint8_t(1), std::uint8_t(0),
                         std::uint8_t(32), std::uint8_t(0)})
    Out.push_back(B);
  for (std::uint32_t V : {Size, Offset})
    for (int Shift = 0; Shift < 32; Shift += 8) Out.push_back(std::uint8_t(V >> Shift));
  Out.insert(Out.end(), Image.begin(), Image.end());
  return Out;
}

}  // namespace qx::test
