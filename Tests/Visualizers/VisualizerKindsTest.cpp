// The bar, gauge, pie and signal-strength visualizers: their geometry checked on chosen
// pixels, their content sizes and their storage.
#include <gtest/gtest.h>

#include <cmath>

#include "Generator/fmxQXReportTable.h"
#include "Quillon/QXUtils.h"
#include "Rtl/PropertyStreaming.h"
#include "VisualizerTestUtil.h"

using namespace qx;
using namespace qx::test;

namespace {
// The columns of row Y that are not white, as [first, last]; {-1, -1} when none.
std::pair<int, int> InkColumns(const TDrawn& D, int Y) {
  int First = -1, Last = -1;
  for (int x = 0; x < D.Bitmap.GetWidth(); ++x)
    if (!D.White(x, Y)) {
      if (First < 0) First = x;
      Last = x;
    }
  return {First, Last};
}

// Colours equal within an antialiasing tolerance per channel.
bool Near(TAlphaColor A, TAlphaColor B, int Tol = 4) {
  return std::abs(RedOf(A) - RedOf(B)) <= Tol && std::abs(GreenOf(A) - GreenOf(B)) <= Tol &&
         std::abs(BlueOf(A) - BlueOf(B)) <= Tol;
}

// A table read back from the property text of T0 (the text in Text), and its first visualizer.
struct TReadBack {
  String Text;
  std::unique_ptr<TQXReportTableItemInfo> Table = std::make_unique<TQXReportTableItemInfo>(1, 1);
  explicit TReadBack(const TQXReportTableItemInfo& T0) : Text(PropertiesToText(T0)) { TextToProperties(Text, *Table); }
  template <typename T>
  T* First() const {
    return dynamic_cast<T*>(Table->GetBackgroundVisualizers()->GetItem(0));
  }
};
}  // namespace

// --- bar ----------------------------------------------------------------------------------------

TEST(BarVisualizer, LengthsAxisAndSides) {
  TOwnVisualizer<TQXReportBarVisualizer> V;
  V->LineUsesFillColor = false;
  V->SetLineAlphaColor(0);
  const TAlphaColor Fill = V->GetAlphaColor(), Neg = V->NegativeAlphaColor;
  struct Case { Variant Min, Max, Value; TQXReportBarAxisPosition Axis; int First, Last; TAlphaColor Color; };
  const Case cases[] = {
      {0, 100, 50, qxrbapAuto, 1, 50, Fill},       // 100 usable pixels after the axis pixel, off the axis
      {-50, 50, -25, qxrbapAuto, 25, 49, Neg},     // left of the axis at 50
      {-50, 50, 25, qxrbapAuto, 51, 75, Fill},
      {-100, -10, -55, qxrbapAuto, 45, 99, Neg},   // all negative: grows back from the far end
      {0, 40, 40, qxrbapMiddle, 51, 100, Fill},    // only the half after the middle
      {-10, 20, -20, qxrbapSide, 0, 49, Neg},      // clamped to -10: 10/20 of 101 from the box edge
  };
  for (const Case& c : cases) {
    V->MinValue = c.Min;
    V->MaxValue = c.Max;
    V->AxisPosition = c.Axis;
    const TDrawn D = DrawVisualizer(*V, 101, 20, c.Value);
    auto [First, Last] = InkColumns(D, 3);  // above the axis line's dashes, through the bar
    EXPECT_EQ(First, c.First) << c.Min.ToInt32() << ".." << c.Max.ToInt32() << " v " << c.Value.ToInt32();
    EXPECT_EQ(Last, c.Last) << c.Min.ToInt32() << ".." << c.Max.ToInt32() << " v " << c.Value.ToInt32();
    EXPECT_EQ(D.At((c.First + c.Last) / 2, 10), c.Color) << c.Value.ToInt32();
  }
  // The axis where the range crosses 0 (dashed), none for the side position.
  V->MinValue = -50;
  V->MaxValue = 50;
  V->AxisPosition = qxrbapAuto;
  const TDrawn A = DrawVisualizer(*V, 101, 20, 25);
  EXPECT_EQ(A.At(50, 0), V->AxisAlphaColor);
}

TEST(BarVisualizer, ThicknessLimitsAndBackground) {
  TOwnVisualizer<TQXReportBarVisualizer> V;
  V->SetLineAlphaColor(0);
  V->LineUsesFillColor = false;
  // FitWidth: the thickness is the cell's own, the length that of the smallest cell.
  const TDrawn D = DrawVisualizer(*V, 101, 40, 100, qxrdmValue, nullptr, TSizeF(51, 20));
  EXPECT_EQ(InkColumns(D, 2), std::make_pair(26, 75));  // 50 pixels, the box centred
  EXPECT_FALSE(D.White(30, 38));
  // MaxLength 50 in a 200-pixel cell: at most 50 pixels, centred.
  V->MaxLength = 50;
  const TDrawn M = DrawVisualizer(*V, 200, 20, 100);
  auto [First, Last] = InkColumns(M, 10);
  EXPECT_EQ(Last - First + 1, 49);
  // A half-opaque background box behind the bar, also in design mode.
  V->MaxLength = 0;
  V->BackgroundAlphaColor = 0xFF000000;
  const TDrawn B = DrawVisualizer(*V, 101, 20, 0);
  EXPECT_EQ(RedOf(B.At(80, 10)), 127);
  const TDrawn BD = DrawVisualizer(*V, 101, 20, Variant(), qxrdmDesign);
  EXPECT_EQ(RedOf(BD.At(80, 10)), RedOf(B.At(80, 10)));
  // Margins wider than the cell: no bar and no inverted background box.
  V->VMargin = 30;
  V->FitWidth = true;
  const TDrawn Inv = DrawVisualizer(*V, 101, 20, 50);
  EXPECT_EQ(CountPixels(Inv.Bitmap, TAlphaColors::White), 101 * 20);
}

TEST(BarVisualizer, DesignModeAndGradientColours) {
  TOwnVisualizer<TQXReportBarVisualizer> V;
  // Design: a full-length outline in the darker fill colour, no fill, no axis.
  const TDrawn D = DrawVisualizer(*V, 101, 20, Variant(), qxrdmDesign);
  EXPECT_EQ(D.At(1, 10), QX_ChangeColorLuminance(V->GetAlphaColor(), 0.5));
  EXPECT_EQ(D.At(100, 10), QX_ChangeColorLuminance(V->GetAlphaColor(), 0.5));
  EXPECT_TRUE(D.White(50, 10));

  TAlphaColor C1 = 0, C2 = 0;
  V->BarDirection = qxrbdLeft;
  V->GetGradientColors(C1, C2, false);  // the fill colour at the axis end (right)
  EXPECT_EQ(C2, V->GetAlphaColor());
  V->BarDirection = qxrbdRight;
  V->GetGradientColors(C1, C2, true);
  EXPECT_EQ(C2, V->NegativeAlphaColor);
  // Beside the side axis a negative bar grows like a positive one: its colour, no flip.
  V->AxisPosition = qxrbapSide;
  V->GetGradientColors(C1, C2, true);
  EXPECT_EQ(C1, V->NegativeAlphaColor);
}

TEST(BarVisualizer, ContentSizeAndStorage) {
  TOwnVisualizer<TQXReportBarVisualizer> V;
  TQXStyle Style;
  V->MaxLength = 120;
  EXPECT_EQ(V->GetContentSize(TSizeF(80, 20), Style, 96), TSizeF(120, 20));

  TQXReportTableItemInfo T(1, 1);
  auto* B = T.GetBackgroundVisualizers()->Add<TQXReportBarVisualizer>();
  String Text = TReadBack(T).Text;
  EXPECT_EQ(Text.find(u"Negative"), String::npos);
  B->SetLineAlphaColor(0);
  B->NegativeAlphaLineColor = 0xFF00FF00;
  B->NegativeAlphaColor = 0x80FF0000;
  B->BarDirection = qxrbdUp;
  B->FitWidth = false;
  B->BackgroundOpacity = 1000;
  TReadBack RB(T);
  Text = RB.Text;
  auto* R = RB.First<TQXReportBarVisualizer>();
  ASSERT_NE(R, nullptr);
  EXPECT_EQ(R->GetLineAlphaColor(), 0u);
  EXPECT_EQ(R->NegativeAlphaLineColor, 0xFF00FF00u);
  EXPECT_EQ(R->NegativeAlphaColor, 0x80FF0000u);
  EXPECT_EQ(R->BarDirection, qxrbdUp);
  EXPECT_FALSE(R->FitWidth);
  EXPECT_EQ(R->BackgroundOpacity, 1000);
  EXPECT_NE(Text.find(u"NegativeColorOpacity"), String::npos);
}

// --- gauge --------------------------------------------------------------------------------------

namespace {
// The pixel of a 100 x 100 cell's dial at Angle degrees from its left end and Radius from its
// centre (the dial is 100 wide, its centre at (50, 75)).
TAlphaColor DialAt(const TDrawn& D, double Angle, double Radius) {
  const double a = Angle * std::numbers::pi / 180;
  return D.At(static_cast<int>(std::lround(50 - Radius * std::cos(a))), static_cast<int>(std::lround(75 - Radius * std::sin(a))));
}
}  // namespace

TEST(GaugeVisualizer, ZonesUpToTheValue) {
  TOwnVisualizer<TQXReportGaugeVisualizer> V;
  double Red = 0, Yellow = 0, Green = 0;
  V->GetAngles(Red, Yellow, Green);
  EXPECT_NEAR(Red, 59.4, 1e-9);
  EXPECT_NEAR(Yellow, 59.4, 1e-9);
  EXPECT_NEAR(Green, 61.2, 1e-9);
  const TAlphaColor G = V->GreenAreaAlphaColor, Y = V->YellowAreaAlphaColor, R = V->RedAreaAlphaColor, W = 0xFFFFFFFF;
  struct Case { Variant Value; bool RedLow, Single; TAlphaColor At30, At75, At150; };
  const Case cases[] = {
      {50, false, false, G, Y, W}, {100, false, false, G, Y, R}, {0, false, false, W, W, W},
      {50, true, false, R, Y, W},  {50, false, true, Y, Y, W},   {20, false, true, G, W, W},
  };
  for (const Case& c : cases) {
    V->RedLowValues = c.RedLow;
    V->SingleColorMode = c.Single;
    const TDrawn D = DrawVisualizer(*V, 100, 100, c.Value);
    EXPECT_EQ(DialAt(D, 30, 38), c.At30) << c.Value.ToInt32() << " " << c.RedLow << c.Single;
    EXPECT_EQ(DialAt(D, 75, 38), c.At75) << c.Value.ToInt32() << " " << c.RedLow << c.Single;
    EXPECT_EQ(DialAt(D, 150, 38), c.At150) << c.Value.ToInt32() << " " << c.RedLow << c.Single;
    EXPECT_EQ(DialAt(D, 90, 12), W);  // the hub
  }
  V->SingleColorMode = true;
  V->RedLowValues = false;
  EXPECT_EQ(DialAt(DrawVisualizer(*V, 100, 100, 20), 10, 38), G);  // 36 degrees: all green
}

TEST(GaugeVisualizer, AnglesGeometryAndDesign) {
  TOwnVisualizer<TQXReportGaugeVisualizer> V;
  double Red = 0, Yellow = 0, Green = 0;
  V->RedAreaPercent = 80;
  V->YellowAreaPercent = 40;
  V->GetAngles(Red, Yellow, Green);
  EXPECT_NEAR(Red, 67 * 1.8, 1e-9);
  EXPECT_NEAR(Yellow, 33 * 1.8, 1e-9);
  EXPECT_NEAR(Green, 0, 1e-9);
  V->RedAreaPercent = -5;
  V->YellowAreaPercent = 150;
  V->GetAngles(Red, Yellow, Green);
  EXPECT_NEAR(Red, 0, 1e-9);
  EXPECT_NEAR(Yellow, 180, 1e-9);

  // A wide, low cell: the upper half of a 40-pixel dial, 40 wide and 20 high, centred.
  V->RedAreaPercent = V->YellowAreaPercent = 33;
  const TDrawn D = DrawVisualizer(*V, 200, 40, 100);
  EXPECT_TRUE(D.White(78, 29));
  EXPECT_FALSE(D.White(81, 29));
  EXPECT_FALSE(D.White(118, 29));
  EXPECT_TRUE(D.White(121, 29));
  EXPECT_TRUE(D.White(100, 5));

  // Design: white dial with hub and a silver outline, no zones.
  V->SetLineAlphaColor(0);
  const TDrawn S = DrawVisualizer(*V, 100, 100, Variant(), qxrdmDesign, nullptr, {-1, -1}, "gauge-design");
  EXPECT_EQ(DialAt(S, 30, 38), 0xFFFFFFFFu);
  EXPECT_EQ(S.At(50, 25), 0xFFC0C0C0u) << std::hex << S.At(50, 24) << " " << S.At(50, 25) << " " << S.At(50, 26);

  TQXStyle Style;
  EXPECT_EQ(V->GetContentSize(TSizeF(100, 100), Style, 96), TSizeF(100, 51));
}

TEST(GaugeVisualizer, FixedRangeAndStorage) {
  TQXReportTableItemInfo T(1, 1);
  auto* G = T.GetBackgroundVisualizers()->Add<TQXReportGaugeVisualizer>();
  G->ProcessValue(500);
  EXPECT_EQ(G->MaxValue.ToInt32(), 100);  // no widening unless asked
  TReadBack RB(T);
  String Text = RB.Text;
  auto* R = RB.First<TQXReportGaugeVisualizer>();
  EXPECT_EQ(Text.find(u"AutoM"), String::npos);
  EXPECT_EQ(Text.find(u"Color"), String::npos);  // white dial is the default
  ASSERT_NE(R, nullptr);
  EXPECT_FALSE(R->AutoMaxValue);
  EXPECT_EQ(R->MaxValue.ToInt32(), 100);
  G->AutoMaxValue = true;
  G->MiddleAlphaColor = 0;
  G->RedLowValues = true;
  TReadBack RB2(T);
  Text = RB2.Text;
  R = RB2.First<TQXReportGaugeVisualizer>();
  EXPECT_TRUE(R->AutoMaxValue);
  EXPECT_FALSE(R->AutoMinValue);
  EXPECT_EQ(R->MiddleAlphaColor, 0u);
  EXPECT_TRUE(R->RedLowValues);
  TOwnVisualizer<TQXReportGaugeVisualizer> C;
  C->Assign(G);
  EXPECT_TRUE(C->RedLowValues);
}

// --- pie ----------------------------------------------------------------------------------------

TEST(PieVisualizer, SweepFromTheTopAndSnapping) {
  TOwnVisualizer<TQXReportPieVisualizer> V;
  V->SetLineAlphaColor(0);
  const TAlphaColor F = V->GetAlphaColor();
  struct Case { Variant Value; int Parts; bool UpperRight, LowerRight, LowerLeft, UpperLeft; };
  const Case cases[] = {
      {25, 0, true, false, false, false}, {100, 0, true, true, true, true}, {0, 0, false, false, false, false},
      {30, 4, true, false, false, false}, {37.5, 4, true, true, false, false}, {62.5, 4, true, true, false, false},
  };
  for (const Case& c : cases) {
    V->PartsCount = c.Parts;
    const TDrawn D = DrawVisualizer(*V, 100, 100, c.Value);
    EXPECT_EQ(D.At(70, 30) == F, c.UpperRight) << c.Value.ToDouble() << " parts " << c.Parts;
    EXPECT_EQ(D.At(70, 70) == F, c.LowerRight) << c.Value.ToDouble() << " parts " << c.Parts;
    EXPECT_EQ(D.At(30, 70) == F, c.LowerLeft) << c.Value.ToDouble() << " parts " << c.Parts;
    EXPECT_EQ(D.At(30, 30) == F, c.UpperLeft) << c.Value.ToDouble() << " parts " << c.Parts;
  }
  // The demo sweep of 250 degrees snaps to 270 with four parts.
  V->PartsCount = 4;
  const TDrawn Demo = DrawVisualizer(*V, 100, 100, Variant(), qxrdmIcon);
  EXPECT_EQ(Demo.At(30, 70), F);
  EXPECT_NE(Demo.At(30, 30), F);
}

TEST(PieVisualizer, OutlineGapAndColours) {
  TOwnVisualizer<TQXReportPieVisualizer> V;
  // The outline circle outside the gap, with an empty sector at the minimum.
  const TDrawn D = DrawVisualizer(*V, 100, 100, 0, qxrdmValue, nullptr, {-1, -1}, "pie-empty");
  EXPECT_TRUE(Near(D.At(50, 0), V->GetLineAlphaColor()));
  EXPECT_TRUE(Near(D.At(50, 1), TAlphaColors::White, 64));
  EXPECT_TRUE(D.White(50, 50));
  V->SetAlphaColor(0);  // fills in black
  const TDrawn B = DrawVisualizer(*V, 100, 100, 100, qxrdmValue, nullptr, {-1, -1}, "pie-black");
  EXPECT_EQ(B.At(50, 50), 0xFF000000u);
  EXPECT_TRUE(Near(B.At(50, 1), TAlphaColors::White, 64));  // the gap, only touched by antialiasing
  EXPECT_EQ(B.At(50, 3), 0xFF000000u);
  // Design: no fill, a silver outline one pixel wide even without a line width.
  V->SetLineAlphaColor(0);
  V->LineWidth = 0;
  const TDrawn S = DrawVisualizer(*V, 100, 100, Variant(), qxrdmDesign, nullptr, {-1, -1}, "gauge-design");
  EXPECT_TRUE(Near(S.At(50, 0), 0xFFC0C0C0u));
  EXPECT_TRUE(S.White(50, 2));
  EXPECT_TRUE(S.White(70, 30));
  // A gap that eats the circle: no sector, no failure.
  V->Gap = 60;
  V->LineWidth = 1;
  V->SetLineAlphaColor(0xFF000000);
  const TDrawn G = DrawVisualizer(*V, 100, 100, 100);
  EXPECT_TRUE(G.White(50, 50));

  TQXStyle Style;
  V->Gap = 2;
  EXPECT_EQ(V->GetContentSize(TSizeF(40, 30), Style, 96), TSizeF(30, 30));
  V->MaxSize = 20;
  V->HMargin = 2;
  EXPECT_EQ(V->GetContentSize(TSizeF(40, 30), Style, 96), TSizeF(24, 20));
}

TEST(PieVisualizer, LineColourIsStoredOnceAndLegacyTextReads) {
  TQXReportTableItemInfo T(1, 1);
  auto* P = T.GetBackgroundVisualizers()->Add<TQXReportPieVisualizer>();
  String Text = TReadBack(T).Text;
  EXPECT_EQ(Text.find(u"LineColor"), String::npos);
  P->SetLineAlphaColor(0xFFFF0000);
  TReadBack RB(T);
  Text = RB.Text;
  auto* R = RB.First<TQXReportPieVisualizer>();
  const auto First = Text.find(u"LineColor =");
  ASSERT_NE(First, String::npos);
  EXPECT_EQ(Text.find(u"LineColor =", First + 1), String::npos);
  EXPECT_EQ(R->GetLineAlphaColor(), 0xFFFF0000u);
  // Documents that carry the line colour twice (a 32-bit colour first, then the pair's value).
  const String Legacy = u"BackgroundVisualizersProp = <\n item TQXReportPieVisualizer\n LineColor = -16711936\n"
                        u" IDProp = 5\n LineColor = 65280\n end\n>\n";
  TQXReportTableItemInfo L(1, 1);
  TextToProperties(Legacy, L);
  EXPECT_EQ(L.GetBackgroundVisualizers()->GetItem(0)->GetLineAlphaColor(), 0xFF00FF00u);
}

// --- signal strength ------------------------------------------------------------------------------

TEST(SignalStrengthVisualizer, FilledShareOfTheParts) {
  TOwnVisualizer<TQXReportSignalStrengthVisualizer> V;
  V->Gradient = false;
  const TAlphaColor F = V->GetAlphaColor();
  struct Case { Variant Value; int Filled; };
  const Case cases[] = {{60, 2}, {62.5, 2}, {87.5, 4}, {0, 0}, {100, 4}};
  for (const Case& c : cases) {
    const TDrawn D = DrawVisualizer(*V, 43, 43, c.Value);
    int Filled = 0;
    for (int i = 0; i < 4; ++i) Filled += D.At(i * 11 + 7, 41) == F;
    EXPECT_EQ(Filled, c.Filled) << c.Value.ToDouble();
  }
  // Empty parts are silver outlines without fill.
  const TDrawn E = DrawVisualizer(*V, 43, 43, 0);
  EXPECT_TRUE(E.White(40, 40));
  EXPECT_EQ(E.At(42, 42) == 0xFFC0C0C0u || E.At(41, 42) == 0xFFC0C0C0u, true);
}

TEST(SignalStrengthVisualizer, BarsRiseInEqualSteps) {
  TOwnVisualizer<TQXReportSignalStrengthVisualizer> V;
  V->DisplayStyle = qxrsssBars;
  V->Gradient = false;
  V->SetLineAlphaColor(0);
  V->LineUsesFillColor = false;
  const TDrawn D = DrawVisualizer(*V, 43, 43, 100, qxrdmValue, nullptr, {-1, -1}, "signal-bars");
  // Parts of 10 pixels with 1-pixel gaps, 10.75, 21.5, 32.25 and 43 high (snapped).
  const int Tops[] = {32, 21, 11, 0};
  for (int i = 0; i < 4; ++i) {
    const int X = i * 11 + 5;
    EXPECT_FALSE(D.White(X, Tops[i] + 1)) << i;
    if (Tops[i] > 0) {
      EXPECT_TRUE(D.White(X, Tops[i] - 2)) << i;
    }
  }
  EXPECT_TRUE(D.White(10, 40));  // the gap after the first part
}

TEST(SignalStrengthVisualizer, TooNarrowOrNoPartsDrawNothing) {
  TOwnVisualizer<TQXReportSignalStrengthVisualizer> V;
  EXPECT_EQ(CountPixels(DrawVisualizer(*V, 5, 5, 50).Bitmap, TAlphaColors::White), 25);
  V->PartsCount = 0;
  EXPECT_EQ(CountPixels(DrawVisualizer(*V, 43, 43, 50, qxrdmIcon).Bitmap, TAlphaColors::White), 43 * 43);
  // One part one pixel wide with a one-pixel pen: the wedge's box has no width.
  V->PartsCount = 1;
  V->Spacing = 0;
  EXPECT_NO_THROW(DrawVisualizer(*V, 1, 1, 100));
}

TEST(SignalStrengthVisualizer, EmptyColoursAreStored) {
  TQXReportTableItemInfo T(1, 1);
  auto* S = T.GetBackgroundVisualizers()->Add<TQXReportSignalStrengthVisualizer>();
  S->AlphaColorEmpty = 0xFFC0C0C0;
  S->LineAlphaColorEmpty = 0xFF000000;
  S->DisplayStyle = qxrsssBars;
  TReadBack RB(T);
  String Text = RB.Text;
  auto* R = RB.First<TQXReportSignalStrengthVisualizer>();
  EXPECT_NE(Text.find(u"ColorEmpty"), String::npos);
  EXPECT_NE(Text.find(u"LineColorEmpty"), String::npos);
  EXPECT_EQ(R->AlphaColorEmpty, 0xFFC0C0C0u);
  EXPECT_EQ(R->LineAlphaColorEmpty, 0xFF000000u);
  EXPECT_EQ(R->DisplayStyle, qxrsssBars);
}
