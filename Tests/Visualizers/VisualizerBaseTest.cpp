// The rules every visualizer shares (value range, lengths, boxes, placement, pen and brush in
// design mode, colour storage, bitmaps), their collection, and the area-size visualizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Generator/fmxQXReportTable.h"
#include "Rtl/ClassRegistry.h"
#include "Rtl/PropertyStreaming.h"
#include "VisualizerTestUtil.h"

using namespace qx;
using namespace qx::test;

// The fifth argument of GetMMV cuts negative numbers to 0, and the sixth makes it refuse a range
// without width. A false result means there is nothing to draw a value from, which is not the same
// as a value of 0.
TEST(VisualizerRules, GetMMVReadsTheRangeAsNumbers) {
  TOwnVisualizer<TQXReportAreaSizeVisualizer> V(10, 10);
  long double Min = 0, Max = 0, Val = 0;
  EXPECT_FALSE(V->GetMMV(Min, Max, Val, 5, false, true));  // an empty range
  // Only the last argument differs from the call above, so the range 10..10 is refused on request
  // and not because it can't be read.
  EXPECT_TRUE(V->GetMMV(Min, Max, Val, 5, false, false));
  V->MinValue = -5;
  V->MaxValue = 5;
  // With negatives cut, the range -5..5 becomes 0..5 and the value -10 becomes 0, the low end of
  // the new range.
  ASSERT_TRUE(V->GetMMV(Min, Max, Val, -10, true, true));
  EXPECT_EQ(Min, 0);
  EXPECT_EQ(Max, 5);
  EXPECT_EQ(Val, 0);
  ASSERT_TRUE(V->GetMMV(Min, Max, Val, u"3", false, true));
  EXPECT_EQ(Val, 3);
  ASSERT_TRUE(V->GetMMV(Min, Max, Val, u"x", false, true));  // no number: 0
  EXPECT_EQ(Val, 0);
  // An unassigned value is refused, while the text "x" above still counts as 0: text is a value,
  // an empty variant is none.
  EXPECT_FALSE(V->GetMMV(Min, Max, Val, Variant(), false, true));
  // A Null bound makes the whole range unusable, even though the other bound and the value are
  // valid numbers.
  V->MinValue = Variant::Null();
  EXPECT_FALSE(V->GetMMV(Min, Max, Val, 1, false, true));
}

TEST(VisualizerRules, EmbedSquareFitsThePhysicalAspect) {
  // Scale is the width as a percentage of the height, and Ppx = 0 stands for drawing without a
  // separate device.
  struct Case { float MaxW, MaxH; int Scale; int Ppx, Ppy; float W, H; };
  // At scale 200 the height of 40 allows a width of 80, which still fits into 100. At scale 0 the
  // width would vanish, so it is held at 1 pixel. In the last row 100 pixels at 200 per inch and
  // 50 pixels at 100 per inch are both half an inch.
  const Case cases[] = {
      {100, 40, 100, 0, 0, 40, 40}, {100, 40, 200, 0, 0, 80, 40}, {100, 100, 0, 0, 0, 1, 100},
      {100, 100, 100, 200, 100, 100, 50},  // a physical square on a device twice as fine across
  };
  for (const Case& c : cases) {
    TQXScreenAndDevice D{96, 96, c.Ppx, c.Ppy};
    float W = 0, H = 0;
    // The null pointer selects the path that takes pixels as square. Passing D with zero
    // resolutions would not test that path.
    TQXReportCustomValueVisualizer::EmbedSquare(c.MaxW, c.MaxH, W, H, c.Scale, c.Ppx ? &D : nullptr);
    EXPECT_EQ(W, c.W) << c.MaxW << "x" << c.MaxH << " scale " << c.Scale;
    EXPECT_EQ(H, c.H) << c.MaxW << "x" << c.MaxH << " scale " << c.Scale;
  }
}

TEST(VisualizerRules, PlacementAndLengths) {
  TOwnVisualizer<TQXReportAreaSizeVisualizer> V;
  V->HAlign = qxchaRight;
  // The shape is 30 wide and the side margin is 5, so its left edge is at 100 - 5 - 30 = 65.
  TRectF R = V->GetVisualizerRect(TRectF(0, 0, 100, 10), 30, 10, 5, 0);
  EXPECT_EQ(R.Left, 65);
  EXPECT_EQ(R.Right, 95);
  V->HAlign = qxchaCenter;
  // The exact position is (101 - 30) / 2 = 35.5. The result has to be a whole pixel, and the half
  // is dropped.
  EXPECT_EQ(V->GetVisualizerRect(TRectF(0, 0, 101, 10), 30, 10, 5, 0).Left, 35);

  TQXStyle Twips;
  Twips.SetUnits(qxstuTwips);
  // One twip is a fifteenth of a pixel at 96 per inch and would round to nothing. A length other
  // than 0 keeps at least one pixel and its sign, so thin lines and small margins don't disappear;
  // only 0 gives 0.
  EXPECT_EQ(TQXReportCustomValueVisualizer::LengthToDevicePixels(1, Twips, nullptr, 96, true), 1);
  EXPECT_EQ(TQXReportCustomValueVisualizer::LengthToDevicePixels(-1, Twips, nullptr, 96, true), -1);
  EXPECT_EQ(TQXReportCustomValueVisualizer::LengthToDevicePixels(0, Twips, nullptr, 96, true), 0);
  EXPECT_EQ(TQXReportCustomValueVisualizer::LengthToDevicePixels(1440, Twips, nullptr, 96, true), 96);
  TQXScreenAndDevice Printer{96, 96, 600, 300};
  // The last argument picks the axis: false takes the vertical resolution. 1440 twips are one
  // inch, so 300 pixels here.
  EXPECT_EQ(TQXReportCustomValueVisualizer::LengthToDevicePixels(1440, Twips, &Printer, 96, false), 300);
  TQXStyle Pixels;
  // Pixel lengths are measured at 96 per inch and scaled to the device as well: 48 pixels are half
  // an inch, and half of the 600 across is 300.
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
  // The cast must succeed before the static_cast below may be used, hence ASSERT: a copy that lost
  // its class would otherwise be read as the wrong type.
  ASSERT_NE(dynamic_cast<TQXReportBarVisualizer*>(Copy.GetItem(0)), nullptr);
  EXPECT_EQ(static_cast<TQXReportBarVisualizer*>(Copy.GetItem(0))->MaxLength, 77);
  ASSERT_NE(dynamic_cast<TQXReportGaugeVisualizer*>(Copy.GetItem(1)), nullptr);
  EXPECT_TRUE(static_cast<TQXReportGaugeVisualizer*>(Copy.GetItem(1))->RedLowValues);
  // Assign gives the copied items Ids of their own. Cells refer to a visualizer by Id, so a copy
  // that has to keep such references needs AssignWithId.
  EXPECT_NE(Copy.GetItem(1)->GetId(), Gauge->GetId());
  Copy.AssignWithId(Src);
  EXPECT_EQ(Copy.GetItem(1)->GetId(), Gauge->GetId());

  // A collection of anything else is refused whole: nothing foreign joins a table.
  TQXReportColorChangers Changers(nullptr);
  Changers.Add();
  EXPECT_THROW(Copy.Assign(&Changers), EConvertError);
  // The two visualizers are still there, so the refusal must come before the old items are
  // cleared.
  EXPECT_EQ(Copy.Count(), 2);
  // A single visualizer is of the right kind for an item but is no collection, so it is refused
  // too.
  TQXReportAreaSizeVisualizer Loose(nullptr);
  EXPECT_THROW(Copy.Assign(&Loose), EConvertError);
}

TEST(VisualizerStorage, ColoursAreWrittenOnlyWhenChanged) {
  TQXReportTableItemInfo T(1, 1);
  auto* V = static_cast<TQXReportAreaSizeVisualizer*>(
      T.GetBackgroundVisualizers()->Add(ClassOf<TQXReportAreaSizeVisualizer>()));
  String Text = PropertiesToText(T);
  // The Id is written even for an otherwise unchanged item, because the cells' references depend
  // on it after loading.
  EXPECT_NE(Text.find(u"IDProp"), String::npos);
  // The search matches any property name containing "Color", so it covers the fill, the line and
  // both opacities at once.
  EXPECT_EQ(Text.find(u"Color"), String::npos);
  V->SetAlphaColor(0x80FF0000);
  V->SetLineAlphaColor(0);
  V->MinSize = 20;
  V->Shape = qxrsshSquare;
  V->HAlign = qxchaLeft;
  V->AutoMaxValue = false;
  Text = PropertiesToText(T);
  EXPECT_NE(Text.find(u"ColorOpacity"), String::npos);
  // "LineColorOpacity" also contains the text searched for above, so this check proves that the
  // match there was the fill's opacity. A line colour of 0 is stored without an opacity entry and
  // must still read back as 0.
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
  // AutoMinValue was left alone and AutoMaxValue switched off, so a mix-up of the two flags in
  // storage would show here.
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
  // At 96 pixels per inch a pixel is 15 twips: 96 becomes 1440 and 48 becomes 720. Margins and
  // shape sizes must convert together, or the shape would change relative to its cell.
  V->ConvertToDifferentUnits(Style, qxstuPixels, qxstuTwips);
  EXPECT_EQ(V->HMargin, 1440);
  EXPECT_EQ(V->MinSize, 720);
}

TEST(VisualizerBitmap, MakeBitmapStaysWithinASaneSize) {
  TOwnVisualizer<TQXReportAreaSizeVisualizer> V;
  TQXStyle Style;
  auto Bmp = V->MakeBitmap(TSizeF(40, 30), 100, Style, 96);
  // The circle is limited by the smaller side, and the bitmap is cut to the shape: a 40 x 30 area
  // gives 30 x 30.
  EXPECT_EQ(Bmp->GetWidth(), 30);
  EXPECT_EQ(Bmp->GetHeight(), 30);
  // The centre lies inside the largest circle, so it can't be left at the fully transparent 0.
  EXPECT_NE(Bmp->GetPixel(15, 15), 0u);
  // A stored size of any magnitude never allocates beyond the limit.
  auto Huge = V->MakeBitmap(TSizeF(2147483648.0f, 2147483648.0f), 50, Style, 96);
  // AfterFormatting leaves exactly this size for a visualizer that no cell uses, so the limit is
  // needed for ordinary tables and not only for damaged input.
  EXPECT_LE(Huge->GetWidth(), QXMaxVisualizerBitmapSide);
  EXPECT_LE(Huge->GetHeight(), QXMaxVisualizerBitmapSide);
  // NaN compares false with everything, so it passes a simple "too small" or "too large" test. It
  // must still end as a side of at least one pixel, as must a negative height.
  auto Odd = V->MakeBitmap(TSizeF(std::nanf(""), -5), 50, Style, 96);
  EXPECT_GE(Odd->GetWidth(), 1);
}

// --- area size ----------------------------------------------------------------------------------

namespace {
// Width and height of the non-white area of a drawing (its bounding box).
TSizeF InkSize(const TDrawn& D) {
  // The minimums start above any pixel coordinate and the maximums below, so the first inked pixel
  // sets all four.
  int L = 1 << 30, T = 1 << 30, R = -1, B = -1;
  for (int y = 0; y < D.Bitmap.GetHeight(); ++y)
    for (int x = 0; x < D.Bitmap.GetWidth(); ++x)
      if (!D.White(x, y)) {
        L = std::min(L, x);
        T = std::min(T, y);
        R = std::max(R, x);
        B = std::max(B, y);
      }
  // R stays at -1 when nothing was drawn, which gives an empty size. Both edges are inclusive,
  // hence the + 1: columns 0 to 99 are 100 pixels wide.
  return R < 0 ? TSizeF(0, 0) : TSizeF(static_cast<float>(R - L + 1), static_cast<float>(B - T + 1));
}
}  // namespace

TEST(AreaSizeVisualizer, TheAreaFollowsTheValue) {
  TOwnVisualizer<TQXReportAreaSizeVisualizer> V;
  struct Case { Variant Value; int MinSize; float Diameter; };
  // The area, not the diameter, is proportional to the value: 25 of 100 gives a diameter of 100 *
  // sqrt(0.25) = 50. At value 0 only MinSize remains, and without one nothing is drawn.
  const Case cases[] = {{100, 0, 100}, {25, 0, 50}, {0, 0, 0}, {0, 20, 20}, {100, 20, 100}};
  for (const Case& c : cases) {
    V->MinSize = c.MinSize;
    const TDrawn D = DrawVisualizer(*V, 100, 100, c.Value);
    const TSizeF S = InkSize(D);
    // Partly covered edge pixels count as ink, so the measured size may be off by one.
    EXPECT_NEAR(S.Width, c.Diameter, 1) << c.Value.ToInt32() << " min " << c.MinSize;
    EXPECT_NEAR(S.Height, c.Diameter, 1) << c.Value.ToInt32() << " min " << c.MinSize;
  }
  // An area linear in the value: 25 % of the range between MinSize 20 and the full 100.
  V->MinSize = 20;
  // The factor pi / 4 cancels out, so squared diameters stand for areas: 400 + 0.25 * 9600 = 2800,
  // a diameter of about 52.9. Interpolating the diameter would give 40 and ignoring MinSize 50,
  // both outside the tolerance.
  const float A0 = 20 * 20, A1 = 100 * 100;
  EXPECT_NEAR(InkSize(DrawVisualizer(*V, 100, 100, 25)).Width, std::sqrt(A0 + 0.25f * (A1 - A0)), 1.5);
}

TEST(AreaSizeVisualizer, RangeLimitsAlignmentAndDevices) {
  TOwnVisualizer<TQXReportAreaSizeVisualizer> V(-50, 50);
  // The range reads as 0..50: every value up to 0 is the smallest shape (here none).
  EXPECT_EQ(InkSize(DrawVisualizer(*V, 100, 100, -20)).Width, 0);
  // Cutting off the negative part leaves the upper end alone, so 50 still gives the full size.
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
  // Only the cell size passed last is 30 x 30. The drawing stays 100 x 100, so the overflowing
  // shape can be measured whole.
  TDrawn Small = DrawVisualizer(*V, 100, 100, 100, qxrdmValue, nullptr, TSizeF(30, 30));
  EXPECT_NEAR(InkSize(Small).Width, 60, 1);

  // Left alignment: centred in a column as wide as the largest shape at the left edge.
  V->MinSize = 0;
  V->HAlign = qxchaLeft;
  // Value 25 gives a circle 50 wide. The largest shape would take columns 0 to 100, so the circle
  // covers about 25 to 75 around x = 50; centred in the whole cell it would cover x = 100. This
  // keeps shapes of different sizes in one column aligned on their centres.
  TDrawn Left = DrawVisualizer(*V, 200, 100, 25);
  EXPECT_FALSE(Left.White(50, 50));
  EXPECT_TRUE(Left.White(100, 50));

  // A device twice as fine across: the circle is twice as wide in pixels as high.
  V->HAlign = qxchaCenter;
  TQXScreenAndDevice D{96, 96, 192, 96};
  // The full circle is 200 x 100 pixels here, which is round on paper because the device has 192
  // pixels per inch across and 96 down.
  const TSizeF S = InkSize(DrawVisualizer(*V, 200, 100, 100, qxrdmValue, &D));
  EXPECT_NEAR(S.Width, 2 * S.Height, 2);
}

TEST(AreaSizeVisualizer, DesignModeDrawsTheLargestShapeAsAnOutline) {
  TOwnVisualizer<TQXReportAreaSizeVisualizer> V;
  V->SetLineAlphaColor(0);
  V->Shape = qxrsshSquare;
  // Design mode works without a value, so Null is passed. The silver outline appears although the
  // line colour is fully transparent; otherwise such a visualizer would be invisible while a
  // template is edited.
  const TDrawn D = DrawVisualizer(*V, 60, 60, Variant::Null(), qxrdmDesign);
  EXPECT_EQ(D.At(0, 30), 0xFFC0C0C0u);
  EXPECT_TRUE(D.White(30, 30));  // no fill
  // In value mode the same visualizer fills without an outline.
  const TDrawn F = DrawVisualizer(*V, 60, 60, 100);
  // The square fills the cell up to column 0, so this pixel would show an outline if there were
  // one.
  EXPECT_EQ(F.At(0, 30), V->GetAlphaColor());
  EXPECT_EQ(F.At(30, 30), V->GetAlphaColor());
}

TEST(AreaSizeVisualizer, ContentSize) {
  TOwnVisualizer<TQXReportAreaSizeVisualizer> V;
  TQXStyle Style;
  struct Case { int MinSize, MaxSize; TSizeF Expected; };
  // The smaller side, 80, is the starting size. MinSize 100 raises it beyond the cell, MaxSize 50
  // cuts it, and a MaxSize of 0 sets no limit.
  const Case cases[] = {{0, 0, {80, 80}}, {100, 0, {100, 100}}, {0, 50, {50, 50}}};
  for (const Case& c : cases) {
    V->MinSize = c.MinSize;
    V->MaxSize = c.MaxSize;
    EXPECT_EQ(V->GetContentSize(TSizeF(200, 80), Style, 96), c.Expected) << c.MinSize << " " << c.MaxSize;
  }
}

namespace {
// The lines of a property text without their indentation.
std::vector<std::string> TrimmedLines(const String& Text) {
  std::vector<std::string> Res;
  std::string Line;
  // The added line break flushes a last line that has none of its own. If the text already ends
  // with one, the extra empty line is dropped below.
  for (char C : StringToUtf8(Text) + "\n") {
    if (C != '\n') {
      Line += C;
      continue;
    }
    const auto First = Line.find_first_not_of(' ');
    if (First != std::string::npos) Res.push_back(Line.substr(First));
    Line.clear();
  }
  return Res;
}
}  // namespace

TEST(VisualizerStorage, EveryPropertyOfEveryKindReadsBackAndDefaultsStayOut) {
  struct Case { const char* Class; std::vector<std::string> Lines; };
  // Each property needs a value other than its class's default, because defaults are not written
  // and the search for the line would fail. That is why the automatic range flags are True for the
  // gauge and False for the other kinds.
  const Case cases[] = {
      {"TQXReportAreaSizeVisualizer",
       {"Name = 'v'",
        "MinValue = 1",
        "MaxValue = 2.5",
        "AutoMinValue = False",
        "AutoMaxValue = False",
        "ValueString = '=Qty'",
        "VMargin = 3",
        "HMargin = 4",
        "VAlign = qxcvaTop",
        "HAlign = qxchaRight",
        "MinSize = 5",
        "MaxSize = 50",
        "Shape = qxrsshSquare",
        "Gradient = True",
        "IDProp = 7",
        "Color = 255",
        "LineColor = 65280",
        "ColorOpacity = 20000",
        "LineColorOpacity = 40000"}},
      {"TQXReportBarVisualizer",
       {"Name = 'v'",
        "MinValue = 1",
        "MaxValue = 2.5",
        "AutoMinValue = False",
        "AutoMaxValue = False",
        "ValueString = '=Qty'",
        "VMargin = 3",
        "HMargin = 4",
        "VAlign = qxcvaTop",
        "HAlign = qxchaRight",
        "BackgroundOpacity = 1",
        "BarDirection = qxrbdDown",
        "MaxWidth = 7",
        "MaxLength = 8",
        "AxisPosition = qxrbapSide",
        "LineUsesFillColor = False",
        "Gradient = True",
        "FitWidth = False",
        "IDProp = 7",
        "Color = 255",
        "LineColor = 65280",
        "ColorOpacity = 60000",
        "LineColorOpacity = 80000",
        "NegativeColor = 1",
        "NegativeLineColor = 2",
        "AxisColor = 3",
        "BackgroundColor = 4",
        "NegativeColorOpacity = 20000",
        "NegativeLineColorOpacity = 40000",
        "AxisColorOpacity = 60000",
        "BackgroundColorOpacity = 80000"}},
      {"TQXReportColoredShapeVisualizer",
       {"Name = 'v'",
        "MinValue = 1",
        "MaxValue = 2.5",
        "AutoMinValue = False",
        "AutoMaxValue = False",
        "ValueString = '=Qty'",
        "VMargin = 3",
        "HMargin = 4",
        "VAlign = qxcvaTop",
        "HAlign = qxchaRight",
        "ShapeProperties = object TQXReportShapeProperties",
        "MiddlePercent = 20",
        "PointCount = 7",
        "StartAngle = 15.0",
        "Shape = qxrshRing",
        "end",
        "Gradient = False",
        "LineUsesFillColor = False",
        "ShapeScaleX = 150",
        "ConditionalShapeProperties = <",
        "item TQXConditionalShapePropertiesItem",
        "Value = 10",
        "DeltaAngle = 45.0",
        "Color = 5",
        "ColorOpacity = 20000",
        "end",
        ">",
        "AbsoluteValues = True",
        "MaxSize = 9",
        "IDProp = 7",
        "Color = 255",
        "LineColor = 65280",
        "ColorOpacity = 40000",
        "LineColorOpacity = 60000"}},
      {"TQXReportShapeRepeaterVisualizer",
       {"Name = 'v'",
        "MinValue = 1",
        "MaxValue = 2.5",
        "AutoMinValue = False",
        "AutoMaxValue = False",
        "ValueString = '=Qty'",
        "VMargin = 3",
        "HMargin = 4",
        "VAlign = qxcvaTop",
        "HAlign = qxchaRight",
        "RowCount = 2",
        "ColCount = 3",
        "Direction = qxrbdUp",
        "Spacing = 2",
        "Padding = 3",
        "MaxShapeSize = 4",
        "OpacityEmpty = 5",
        "BackgroundOpacity = 6",
        "IDProp = 7",
        "Color = 255",
        "LineColor = 65280",
        "ColorOpacity = 80000",
        "LineColorOpacity = 20000",
        "ColorEmpty = 1",
        "LineColorEmpty = 2",
        "BackgroundColorEmpty = 3",
        "ColorEmptyOpacity = 40000",
        "LineColorEmptyOpacity = 60000",
        "BackgroundColorOpacity = 80000"}},
      {"TQXReportPieVisualizer",
       {"Name = 'v'",
        "MinValue = 1",
        "MaxValue = 2.5",
        "AutoMinValue = False",
        "AutoMaxValue = False",
        "ValueString = '=Qty'",
        "VMargin = 3",
        "HMargin = 4",
        "VAlign = qxcvaTop",
        "HAlign = qxchaRight",
        "LineWidth = 3",
        "Gap = 4",
        "Gradient = True",
        "MaxSize = 5",
        "PartsCount = 6",
        "IDProp = 7",
        "Color = 255",
        "LineColor = 65280",
        "ColorOpacity = 20000",
        "LineColorOpacity = 40000"}},
      {"TQXReportGaugeVisualizer",
       {"Name = 'v'",
        "MinValue = 1",
        "MaxValue = 2.5",
        "AutoMinValue = True",
        "AutoMaxValue = True",
        "ValueString = '=Qty'",
        "VMargin = 3",
        "HMargin = 4",
        "VAlign = qxcvaTop",
        "HAlign = qxchaRight",
        "RedAreaPercent = 10",
        "YellowAreaPercent = 20",
        "RedLowValues = True",
        "SingleColorMode = True",
        "MaxSize = 5",
        "IDProp = 7",
        "Color = 255",
        "LineColor = 65280",
        "ColorOpacity = 60000",
        "LineColorOpacity = 80000",
        "GreenAreaColor = 1",
        "YellowAreaColor = 2",
        "RedAreaColor = 3",
        "MiddleColor = 4",
        "GreenAreaColorOpacity = 20000",
        "YellowAreaColorOpacity = 40000",
        "RedAreaColorOpacity = 60000",
        "MiddleColorOpacity = 80000"}},
      {"TQXReportSignalStrengthVisualizer",
       {"Name = 'v'",
        "MinValue = 1",
        "MaxValue = 2.5",
        "AutoMinValue = False",
        "AutoMaxValue = False",
        "ValueString = '=Qty'",
        "VMargin = 3",
        "HMargin = 4",
        "VAlign = qxcvaTop",
        "HAlign = qxchaRight",
        "Spacing = 2",
        "MaxSize = 3",
        "PartsCount = 5",
        "Gradient = False",
        "LineUsesFillColor = False",
        "DisplayStyle = qxrsssBars",
        "OpacityEmpty = 6",
        "IDProp = 7",
        "Color = 255",
        "LineColor = 65280",
        "ColorOpacity = 20000",
        "LineColorOpacity = 40000",
        "ColorEmpty = 1",
        "LineColorEmpty = 2",
        "ColorEmptyOpacity = 60000",
        "LineColorEmptyOpacity = 80000"}},
  };
  for (const Case& c : cases) {
    std::string Text = "BackgroundVisualizersProp = <\n  item " + std::string(c.Class) + "\n";
    for (const std::string& L : c.Lines) Text += "    " + L + "\n";
    Text += "  end\n>\n";
    // A new table for each kind keeps the item count at 1 and the written text free of earlier
    // kinds.
    TQXReportTableItemInfo T(1, 1);
    TextToProperties(Utf8ToString(Text), T);
    ASSERT_EQ(T.GetBackgroundVisualizers()->Count(), 1) << c.Class;
    EXPECT_EQ(StringToUtf8(T.GetBackgroundVisualizers()->GetItem(0)->ClassName()), c.Class);
    const std::vector<std::string> Out = TrimmedLines(PropertiesToText(T));
    // Whole lines are compared, so "LineColorOpacity = 20000" can't pass for "ColorOpacity =
    // 20000". Order and nesting are not checked; the nested item of the coloured shape therefore
    // uses other colour values than the visualizer around it.
    for (const std::string& L : c.Lines)
      EXPECT_NE(std::find(Out.begin(), Out.end(), L), Out.end()) << c.Class << ": " << L;

    // A new item of the kind writes nothing but its Id and its range bounds.
    TQXReportTableItemInfo Fresh(1, 1);
    Fresh.GetBackgroundVisualizers()->Add(FindClass(Utf8ToString(c.Class)).Info());
    std::vector<std::string> Plain = TrimmedLines(PropertiesToText(Fresh));
    // What is removed is the frame of the text, the Id, the accepted initial bounds and the
    // table's own entry. rfind with position 0 is a test for a prefix. Of ShapeProperties only the
    // heading goes, so a default written inside it would still be found.
    std::erase_if(Plain, [](const std::string& L) {
      return L.rfind("IDProp", 0) == 0 || L.rfind("item", 0) == 0 || L == "end" || L == ">" ||
             L.rfind("BackgroundVisualizersProp", 0) == 0 || L == "MinValue = Null" || L == "MaxValue = Null" ||
             L == "MinValue = 0" || L == "MaxValue = 100" || L.rfind("CrossTabulation", 0) == 0 ||
             L.rfind("ShapeProperties", 0) == 0;
    });
    // The first leftover line names the property that was written needlessly. front() must not be
    // called on an empty list, hence the condition.
    EXPECT_TRUE(Plain.empty()) << c.Class << ": " << (Plain.empty() ? "" : Plain.front());
  }
}
