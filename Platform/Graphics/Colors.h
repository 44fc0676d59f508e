// Colours of the graphics layer. A TAlphaColor is a 32-bit ARGB value (alpha in the top byte);
// the value 0 means "no colour" throughout the system. This unit holds the named colours, the
// component access helpers, HSL conversion (for luminance changes) and the CSS form used by the
// HTML export. Drawing lives in Canvas.h; pictures in Picture.h.
#pragma once

#include <cstdint>
#include <string>

namespace qx {

/// 32-bit ARGB colour; 0 means no colour.
using TAlphaColor = std::uint32_t;

/// Named colours (all opaque except Null and Transparent). The CSS/X11 names and values.
struct TAlphaColors {
  static constexpr TAlphaColor Null = 0x00000000;
  static constexpr TAlphaColor Transparent = 0x00FFFFFF;
  static constexpr TAlphaColor Black = 0xFF000000;
  static constexpr TAlphaColor White = 0xFFFFFFFF;
  static constexpr TAlphaColor Red = 0xFFFF0000;
  static constexpr TAlphaColor Lime = 0xFF00FF00;
  static constexpr TAlphaColor Green = 0xFF008000;
  static constexpr TAlphaColor Blue = 0xFF0000FF;
  static constexpr TAlphaColor Yellow = 0xFFFFFF00;
  static constexpr TAlphaColor Aqua = 0xFF00FFFF;
  static constexpr TAlphaColor Cyan = 0xFF00FFFF;
  static constexpr TAlphaColor Fuchsia = 0xFFFF00FF;
  static constexpr TAlphaColor Magenta = 0xFFFF00FF;
  static constexpr TAlphaColor Maroon = 0xFF800000;
  static constexpr TAlphaColor Navy = 0xFF000080;
  static constexpr TAlphaColor Olive = 0xFF808000;
  static constexpr TAlphaColor Purple = 0xFF800080;
  static constexpr TAlphaColor Teal = 0xFF008080;
  static constexpr TAlphaColor Gray = 0xFF808080;
  static constexpr TAlphaColor Silver = 0xFFC0C0C0;
  static constexpr TAlphaColor LightGray = 0xFFD3D3D3;
  static constexpr TAlphaColor DarkGray = 0xFFA9A9A9;
  static constexpr TAlphaColor Orange = 0xFFFFA500;
  static constexpr TAlphaColor Gold = 0xFFFFD700;
  static constexpr TAlphaColor Pink = 0xFFFFC0CB;
  static constexpr TAlphaColor Brown = 0xFFA52A2A;
  static constexpr TAlphaColor SkyBlue = 0xFF87CEEB;
  static constexpr TAlphaColor LightYellow = 0xFFFFFFE0;
  static constexpr TAlphaColor LightGreen = 0xFF90EE90;
};

/// The components of a colour, 0 to 255 each.
constexpr std::uint8_t AlphaOf(TAlphaColor C) { return static_cast<std::uint8_t>(C >> 24); }
constexpr std::uint8_t RedOf(TAlphaColor C) { return static_cast<std::uint8_t>(C >> 16); }
constexpr std::uint8_t GreenOf(TAlphaColor C) { return static_cast<std::uint8_t>(C >> 8); }
constexpr std::uint8_t BlueOf(TAlphaColor C) { return static_cast<std::uint8_t>(C); }

/// Builds a colour from its components (alpha opaque unless given).
constexpr TAlphaColor MakeColor(std::uint8_t R, std::uint8_t G, std::uint8_t B, std::uint8_t A = 255) {
  return (TAlphaColor(A) << 24) | (TAlphaColor(R) << 16) | (TAlphaColor(G) << 8) | TAlphaColor(B);
}

/// The colour with its alpha byte replaced.
constexpr TAlphaColor WithAlpha(TAlphaColor C, std::uint8_t A) {
  return (C & 0x00FFFFFFu) | (TAlphaColor(A) << 24);
}

/// Hue, saturation and lightness, each 0 to 1 (hue 1 wraps to 0).
struct THSL {
  float H = 0, S = 0, L = 0;
};

/// Converts the colour part of C to HSL (alpha is ignored).
THSL RGBtoHSL(TAlphaColor C);

/// Converts HSL to an opaque colour; components outside 0..1 are clamped (hue wraps).
TAlphaColor HSLtoRGB(float H, float S, float L);

/// The CSS form of a colour: "#rrggbb" when opaque, "rgba(r,g,b,a)" with a three-decimal alpha
/// otherwise, and "transparent" for alpha 0. ASCII text.
std::string AlphaColorToCss(TAlphaColor C);

}  // namespace qx
