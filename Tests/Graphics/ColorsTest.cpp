#include <gtest/gtest.h>

#include "Graphics/Colors.h"
#include "Graphics/Types.h"

namespace qx {
namespace {

TEST(AlphaColor, ComponentsRoundTripThroughMakeColor) {
  constexpr TAlphaColor C = MakeColor(0x12, 0x34, 0x56, 0x78);
  static_assert(C == 0x78123456);
  EXPECT_EQ(AlphaOf(C), 0x78);
  EXPECT_EQ(RedOf(C), 0x12);
  EXPECT_EQ(GreenOf(C), 0x34);
  EXPECT_EQ(BlueOf(C), 0x56);
  EXPECT_EQ(WithAlpha(TAlphaColors::Red, 0x80), 0x80FF0000u);
}

TEST(AlphaColor, HslRoundTripKeepsColours) {
  for (TAlphaColor C : {TAlphaColors::Red, TAlphaColors::Lime, TAlphaColors::Blue, TAlphaColors::Gray,
                        TAlphaColors::Orange, TAlphaColors::Teal, TAlphaColors::White, TAlphaColors::Black,
                        MakeColor(200, 30, 120), MakeColor(1, 2, 3)}) {
    const THSL Hsl = RGBtoHSL(C);
    EXPECT_EQ(HSLtoRGB(Hsl.H, Hsl.S, Hsl.L), C) << std::hex << C;
  }
  const THSL Red = RGBtoHSL(TAlphaColors::Red);
  EXPECT_FLOAT_EQ(Red.H, 0);
  EXPECT_FLOAT_EQ(Red.S, 1);
  EXPECT_FLOAT_EQ(Red.L, 0.5f);
}

TEST(AlphaColor, HslOutOfRangeIsClampedAndHueWraps) {
  EXPECT_EQ(HSLtoRGB(1.0f, 1, 0.5f), TAlphaColors::Red);
  EXPECT_EQ(HSLtoRGB(-1.0f / 3, 1, 0.5f), TAlphaColors::Blue);
  EXPECT_EQ(HSLtoRGB(0, 5, 2), TAlphaColors::White);
  EXPECT_EQ(HSLtoRGB(0, -1, -1), TAlphaColors::Black);
}

TEST(AlphaColor, CssForms) {
  EXPECT_EQ(AlphaColorToCss(MakeColor(0xAB, 0x01, 0xFF)), "#ab01ff");
  EXPECT_EQ(AlphaColorToCss(0x80FF0000), "rgba(255,0,0,0.502)");
  EXPECT_EQ(AlphaColorToCss(TAlphaColors::Null), "transparent");
}

TEST(RectF, GeometryHelpers) {
  TRectF R(TPointF(10, 20), TSizeF(30, 40));
  EXPECT_EQ(R, TRectF(10, 20, 40, 60));
  EXPECT_EQ(R.CenterPoint(), TPointF(25, 40));
  EXPECT_TRUE(R.Contains({10, 20}));
  EXPECT_FALSE(R.Contains({40, 20}));
  R.Inflate(-15, 0);
  EXPECT_TRUE(R.IsEmpty());
  EXPECT_EQ(TRectF(5, 6, 1, 2).Normalized(), TRectF(1, 2, 5, 6));
}

}  // namespace
}  // namespace qx
