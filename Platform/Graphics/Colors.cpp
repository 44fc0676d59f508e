// Colour conversions: HSL and the CSS text form.
#include "Graphics/Colors.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qx {

namespace {

float HueToChannel(float P, float Q, float T) {
  if (T < 0) T += 1;
  if (T > 1) T -= 1;
  if (T < 1.0f / 6) return P + (Q - P) * 6 * T;
  if (T < 0.5f) return Q;
  if (T < 2.0f / 3) return P + (Q - P) * (2.0f / 3 - T) * 6;
  return P;
}

std::uint8_t ToByte(float V) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(V, 0.0f, 1.0f) * 255.0f));
}

float Clamp01(float V) { return std::isnan(V) ? 0.0f : std::clamp(V, 0.0f, 1.0f); }

}  // namespace

THSL RGBtoHSL(TAlphaColor C) {
  const float R = RedOf(C) / 255.0f, G = GreenOf(C) / 255.0f, B = BlueOf(C) / 255.0f;
  const float Max = std::max({R, G, B}), Min = std::min({R, G, B});
  THSL Result;
  Result.L = (Max + Min) / 2;
  const float D = Max - Min;
  if (D == 0) return Result;
  Result.S = Result.L > 0.5f ? D / (2 - Max - Min) : D / (Max + Min);
  float H;
  if (Max == R)
    H = (G - B) / D + (G < B ? 6 : 0);
  else if (Max == G)
    H = (B - R) / D + 2;
  else
    H = (R - G) / D + 4;
  Result.H = H / 6;
  if (Result.H >= 1) Result.H -= 1;
  return Result;
}

TAlphaColor HSLtoRGB(float H, float S, float L) {
  H = std::isfinite(H) ? H - std::floor(H) : 0.0f;
  S = Clamp01(S);
  L = Clamp01(L);
  if (S == 0) {
    const std::uint8_t V = ToByte(L);
    return MakeColor(V, V, V);
  }
  const float Q = L < 0.5f ? L * (1 + S) : L + S - L * S;
  const float P = 2 * L - Q;
  return MakeColor(ToByte(HueToChannel(P, Q, H + 1.0f / 3)), ToByte(HueToChannel(P, Q, H)),
                   ToByte(HueToChannel(P, Q, H - 1.0f / 3)));
}

std::string AlphaColorToCss(TAlphaColor C) {
  char Buf[48];
  const unsigned A = AlphaOf(C);
  if (A == 255)
    std::snprintf(Buf, sizeof Buf, "#%02x%02x%02x", RedOf(C), GreenOf(C), BlueOf(C));
  else if (A == 0)
    return "transparent";
  else
    std::snprintf(Buf, sizeof Buf, "rgba(%u,%u,%u,%.3f)", unsigned(RedOf(C)), unsigned(GreenOf(C)),
                  unsigned(BlueOf(C)), A / 255.0);
  return Buf;
}

}  // namespace qx
