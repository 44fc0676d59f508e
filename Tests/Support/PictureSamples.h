// Sample picture files made in memory for tests: real PNG, JPEG and BMP encodings of a given
// pixel block (through stb_image_write), a GIF, and icons wrapping a PNG or a bitmap.
#pragma once

#include <cstdint>
#include <vector>

namespace qx::test {

using TBytes = std::vector<std::uint8_t>;

/// Pixels are non-premultiplied ARGB, rows top to bottom; Pixels.size() == W * H.
TBytes EncodePng(int W, int H, const std::vector<std::uint32_t>& Pixels);
TBytes EncodeJpeg(int W, int H, const std::vector<std::uint32_t>& Pixels);
TBytes EncodeBmp(int W, int H, const std::vector<std::uint32_t>& Pixels);
/// A 1 x 1 GIF of the colour 0xFFFF0000.
TBytes RedPixelGif();
/// An icon file whose one image is Image (PNG or bitmap data) of the stated size (0 means 256).
TBytes WrapInIcon(const TBytes& Image, std::uint8_t W, std::uint8_t H);

}  // namespace qx::test
