// The rules every visualizer shares (value range, lengths, boxes, placement, pen and brush in
// design mode, colour storage, bitmaps), their collection, and the area-size visualizer.
#include <gtest/gtest.h>

#include <cmath>

#include "Generator/fmxQXReportTable.h"
#include "Rtl/PropertyStreaming.h"
#include "VisualizerTestUtil.h"

using namespace qx;
using namespace qx::test;

TEST(VisualizerRules, GetMMVReadsTheRangeAsNumbers) {
  TOwnVisualizer<TQXReportAreaSizeVisualizer> V(10, 10);
  long double Min = 0, Max = 0, Val = 0;
  EXPECT_FALSE(V->GetMMV(Min, Max, Val, 5, false, true));  // an empty range
  EXPECT_TRUE(V->GetMMV(Min, Max, Val, 5, false, false));
  V->MinValue = -5;
  V->MaxValue = 5;
  ASSERT_TRUE(V->GetMMV(Min, Max, Val, -10, true, true));
  EXPECT_EQ(Min, 0);
  EXPECT_EQ(Max, 5);
  EXPECT_EQ(Val, 0);
  ASSERT_TRUE(V->GetMMV(Min, Max, Val, u"3", false, true));
  EXPECT_EQ(Val, 3);
  ASSERT_TRUE(V->GetMMV(Min, Max, Val, u"x", false, true));  // no number: 0
  EXPECT_EQ(Val, 0);
  EXPECT_FALSE(V->GetMMV(Min, Max, Val, Variant(), false, true));
  V->MinValue = Variant::Null();
  EXPECT_FALSE(V->GetMMV(Min, Max, Val, 1, false, true));
}

TEST(VisualizerRules, EmbedSquareFitsThePhysicalAspect) {
  struct Case { float MaxW, MaxH; int Scale; int Ppx, Ppy; float W, H; };
  const Case cases[] = {
      {100, 40, 100, 0, 0, 40, 40}, {100, 40, 200, 0, 0, 80, 40}, {100, 100, 0, 0, 0, 1, 100},
      {100, 100, 100, 200, 100, 100, 50},  // a physical square on a device twice as fine across
  };
  for (const Case& c : cases) {
    TQXScreenAndDevice D{96, 96, c.Ppx, c.Ppy};
    float W = 0, H = 0;
    TQXReportCustomValueVisualizer::EmbedSquare(c.MaxW, c.MaxH, W, H, c.Scale, c.Ppx ? &D : nullptr);
    EXPECT_EQ(W, c.W) << c.MaxW << "x" << c.MaxH << " scale " << c.Scale;
    EXPECT_EQ(H, c.H) << c.MaxW << "x" << c.MaxH << " scale " << c.Scale;
  }
}

TEST(VisualizerRules, PlacementAndLengths) {
  TOwnVisualizer<TQXReportAreaSizeVisualizer> V;
  V->HAlign = qxchaRight;
  TRectF R = V->GetVisualizerRect(TRectF(0, 0, 100, 10), 30, 10, 5, 0);
  EXPECT_EQ(R.Left, 65);
  EXPECT_EQ(R.Right, 95);
  V->HAlign = qxchaCenter;
  EXPECT_EQ(V->GetVisualizerRect(TRectF(0, 0, 101, 10), 30, 10, 5, 0).Left, 35);

  TQXStyle Twips;
  Twips.SetUnits(qxstuTwips);
  EXPECT_EQ(TQXReportCustomValueVisualizer::LengthToDevicePixels(1, Twips, nullptr, 96, true), 1);
  EXPECT_EQ(TQXReportCustomValueVisualizer::LengthToDevicePixels(-1, Twips, nullptr, 96, true), -1);
  EXPECT_EQ(TQXReportCustomValueVisualizer::LengthToDevicePixels(0, Twips, nullptr, 96, true), 0);
  EXPECT_EQ(TQXReportCustomValueVisualizer::LengthToDevicePixels(1440, Twips, nullptr, 96, true), 96);
  TQXScreenAndDevice Printer{96, 96, 600, 300};
  EXPECT_EQ(TQXReportCustomValueVisualizer::LengthToDevicePixels(1440, Twips, &Printer, 96, false), 300);
  TQXStyle Pixels;
  EXPECT_EQ(TQXReportCustomValueVisualizer::LengthToDevicePixels(48, Pixels, &Printer, 96, true), 300);
}

TEST(VisualizerCollection, CopiesKeepClassesAndOnlyAcceptVisualizers) {
  TQXReportValueVisualizers Src(nullptr);
  auto* Bar = Src.Add<TQXReportBarVisualizer>();
  Bar->MaxLength = 77;
  auto* Gauge = Src.Add<TQXReportGaugeVisualizer>();
  Gauge->RedLowValues = true;
  TQXReportValueVisualizers Copy(nullptr);
  Copy.Assign(&Src);
  ASSERT_EQ(Copy.Count(), 2);
  ASSERT_NE(dynamic_cast<TQXReportBarVisualizer*>(Copy.GetItem(0)), nullptr);
  EXPECT_EQ(static_cast<TQXReportBarVisualizer*>(Copy.GetItem(0))->MaxLength, 77);
  ASSERT_NE(dynamic_cast<TQXReportGaugeVisualizer*>(Copy.GetItem(1)), nullptr);
  EXPECT_TRUE(static_cast<TQXReportGaugeVisualizer*>(Copy.GetItem(1))->RedLowValues);
  EXPECT_NE(Copy.GetItem(1)->GetId(), Gauge->GetId());
  Copy.AssignWithId(Src);
  EXPECT_EQ(Copy.GetItem(1)->GetId(), Gauge->GetId());

  // A collection of anything else is refused whole: nothing foreign joins a table.
  TQXReportColorChangers Changers(nullptr);
  Changers.Add();
  EXPECT_THROW(Copy.Assign(&Changers), EConvertError);
  EXPECT_EQ(Copy.Count(), 2);
  TQXReportAreaSizeVisualizer Loose(nullptr);
  EXPECT_THROW(Copy.Assign(&Loose), EConvertError);
}

TEST(VisualizerStorage, ColoursAreWrittenOnlyWhenChanged) {
  TQXReportTableItemInfo T(1, 1);
  auto* V = static_cast<TQXReportAreaSizeVisualizer*>(
      T.GetBackgroundVisualizers()->Add(ClassOf<TQXReportAreaSizeVisualizer>()));
  String Text = PropertiesToText(T);
  EXPECT_NE(Text.find(u"IDProp"), String::npos);
  EXPECT_EQ(Text.find(u"Color"), String::npos);
  V->SetAlphaColor(0x80FF0000);
  V->SetLineAlphaColor(0);
  V->MinSize = 20;
  V->Shape = qxrsshSquare;
  V->HAlign = qxchaLeft;
  V->AutoMaxValue = false;
  Text = PropertiesToText(T);
  EXPECT_NE(Text.find(u"ColorOpacity"), String::npos);
  EXPECT_EQ(Text.find(u"LineColorOpacity"), String::npos);
  TQXReportTableItemInfo Back(1, 1);
  TextToProperties(Text, Back);
  auto* B = dynamic_cast<TQXReportAreaSizeVisualizer*>(Back.GetBackgroundVisualizers()->GetItem(0));
  ASSERT_NE(B, nullptr);
  EXPECT_EQ(B->GetAlphaColor(), 0x80FF0000u);
  EXPECT_EQ(B->GetLineAlphaColor(), 0u);
  EXPECT_EQ(B->MinSize, 20);
  EXPECT_EQ(B->Shape, qxrsshSquare);
  EXPECT_EQ(B->HAlign, qxchaLeft);
  EXPECT_TRUE(B->AutoMinValue);
  EXPECT_FALSE(B->AutoMaxValue);
  EXPECT_EQ(B->GetId(), V->GetId());
}

TEST(VisualizerStorage, UnitsConvertWithTheTable) {
  TQXReportTableItemInfo T(1, 1);
  auto* V = static_cast<TQXReportAreaSizeVisualizer*>(
      T.GetBackgroundVisualizers()->Add(ClassOf<TQXReportAreaSizeVisualizer>()));
  V->HMargin = 96;
  V->MinSize = 48;
  TQXStyle Style;
  V->ConvertToDifferentUnits(Style, qxstuPixels, qxstuTwips);
  EXPECT_EQ(V->HMargin, 1440);
  EXPECT_EQ(V->MinSize, 720);
}

TEST(VisualizerBitmap, MakeBitmapStaysWithinASaneSize) {
  TOwnVisualizer<TQXReportAreaSizeVisualizer> V;
  TQXStyle Style;
  auto Bmp = V->MakeBitmap(TSizeF(40, 30), 100, Style, 96);
  EXPECT_EQ(Bmp->GetWidth(), 30);
  EXPECT_EQ(Bmp->GetHeight(), 30);
  EXPECT_NE(Bmp->GetPixel(15, 15), 0u);
  // A stored size of any magnitude never allocates beyond the limit.
  auto Huge = V->MakeBitmap(TSizeF(2147483648.0f, 2147483648.0f), 50, Style, 96);
  EXPECT_LE(Huge->GetWidth(), QXMaxVisualizerBitmapSide);
  EXPECT_LE(Huge->GetHeight(), QXMaxVisualizerBitmapSide);
  auto Odd = V->MakeBitmap(TSizeF(std::nanf(""), -5), 50, Style, 96);
  EXPECT_GE(Odd->GetWidth(), 1);
}

// --- area size ----------------------------------------------------------------------------------

namespace {
// Width and height of the non-white area of a drawing (its bounding box).
TSizeF InkSize(const TDrawn& D) {
  int L = 1 << 30, T = 1 << 30, R = -1, B = -1;
  for (int y = 0; y < D.Bitmap.GetHeight(); ++y)
    for (int x = 0; x < D.Bitmap.GetWidth(); ++x)
      if (!D.White(x, y)) {
        L = std::min(L, x);
        T = std::min(T, y);
        R = std::max(R, x);
        B = std::max(B, y);
      }
  return R < 0 ? TSizeF(0, 0) : TSizeF(static_cast<float>(R - L + 1), static_cast<float>(B - T + 1));
}
}  // namespace

TEST(AreaSizeVisualizer, TheAreaFollowsTheValue) {
  TOwnVisualizer<TQXReportAreaSizeVisualizer> V;
  struct Case { Variant Value; int MinSize; float Diameter; };
  const Case cases[] = {{100, 0, 100}, {25, 0, 50}, {0, 0, 0}, {0, 20, 20}, {100, 20, 100}};
  for (const Case& c : cases) {
    V->MinSize = c.MinSize;
    const TDrawn D = DrawVisualizer(*V, 100, 100, c.Value);
    const TSizeF S = InkSize(D);
    EXPECT_NEAR(S.Width, c.Diameter, 1) << c.Value.ToInt32() << " min " << c.MinSize;
    EXPECT_NEAR(S.Height, c.Diameter, 1) << c.Value.ToInt32() << " min " << c.MinSize;
  }
  // An area linear in the value: 25 % of the range between MinSize 20 and the full 100.
  V->MinSize = 20;
  const float A0 = 20 * 20, A1 = 100 * 100;
  EXPECT_NEAR(InkSize(DrawVisualizer(*V, 100, 100, 25)).Width, std::sqrt(A0 + 0.25f * (A1 - A0)), 1.5);
}

TEST(AreaSizeVisualizer, RangeLimitsAlignmentAndDevices) {
  TOwnVisualizer<TQXReportAreaSizeVisualizer> V(-50, 50);
  // The range reads as 0..50: every value up to 0 is the smallest shape (here none).
  EXPECT_EQ(InkSize(DrawVisualizer(*V, 100, 100, -20)).Width, 0);
  EXPECT_NEAR(InkSize(DrawVisualizer(*V, 100, 100, 50)).Width, 100, 1);

  V->MinValue = 0;
  V->MaxValue = 100;
  V->MinSize = 40;
  V->MaxSize = 10;  // below MinSize: every value gives the MinSize shape
  EXPECT_NEAR(InkSize(DrawVisualizer(*V, 100, 100, 100)).Width, 40, 1);
  EXPECT_NEAR(InkSize(DrawVisualizer(*V, 100, 100, 0)).Width, 40, 1);

  // A cell smaller than MinSize still gets the MinSize shape, overflowing the cell.
  V->MaxSize = 0;
  V->MinSize = 60;
  TDrawn Small = DrawVisualizer(*V, 100, 100, 100, qxrdmValue, nullptr, TSizeF(30, 30));
  EXPECT_NEAR(InkSize(Small).Width, 60, 1);

  // Left alignment: centred in a column as wide as the largest shape at the left edge.
  V->MinSize = 0;
  V->HAlign = qxchaLeft;
  TDrawn Left = DrawVisualizer(*V, 200, 100, 25);
  EXPECT_FALSE(Left.White(50, 50));
  EXPECT_TRUE(Left.White(100, 50));

  // A device twice as fine across: the circle is twice as wide in pixels as high.
  V->HAlign = qxchaCenter;
  TQXScreenAndDevice D{96, 96, 192, 96};
  const TSizeF S = InkSize(DrawVisualizer(*V, 200, 100, 100, qxrdmValue, &D));
  EXPECT_NEAR(S.Width, 2 * S.Height, 2);
}

TEST(AreaSizeVisualizer, DesignModeDrawsTheLargestShapeAsAnOutline) {
  TOwnVisualizer<TQXReportAreaSizeVisualizer> V;
  V->SetLineAlphaColor(0);
  V->Shape = qxrsshSquare;
  const TDrawn D = DrawVisualizer(*V, 60, 60, Variant::Null(), qxrdmDesign);
  EXPECT_EQ(D.At(0, 30), 0xFFC0C0C0u);
  EXPECT_TRUE(D.White(30, 30));  // no fill
  // In value mode the same visualizer fills without an outline.
  const TDrawn F = DrawVisualizer(*V, 60, 60, 100);
  EXPECT_EQ(F.At(0, 30), V->GetAlphaColor());
  EXPECT_EQ(F.At(30, 30), V->GetAlphaColor());
}

TEST(AreaSizeVisualizer, ContentSize) {
  TOwnVisualizer<TQXReportAreaSizeVisualizer> V;
  TQXStyle Style;
  struct Case { int MinSize, MaxSize; TSizeF Expected; };
  const Case cases[] = {{0, 0, {80, 80}}, {100, 0, {100, 100}}, {0, 50, {50, 50}}};
  for (const Case& c : cases) {
    V->MinSize = c.MinSize;
    V->MaxSize = c.MaxSize;
    EXPECT_EQ(V->GetContentSize(TSizeF(200, 80), Style, 96), c.Expected) << c.MinSize << " " << c.MaxSize;
  }
}
