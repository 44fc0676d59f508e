#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "Rtl/PropertyStreaming.h"
#include "Support/Render.h"
#include "Visualizers/fmxQXReportShapes.h"

namespace qx {
namespace {

using test::CountPixels;
using test::Render;

constexpr TAlphaColor W = TAlphaColors::White, Red = 0xFFFF0000, Blue = 0xFF0000FF;

struct TProbe {
  int X, Y;
  TAlphaColor Color;
};

// A 110 x 110 white bitmap with the shape drawn in (0, 0, 100, 100): red fill, 1-pixel blue outline.
TBitmap DrawOne(TQXReportShape Shape, int MiddlePercent = 50, int PointCount = 5, double Angle = 0,
                TRectF Rect = {0, 0, 100, 100}) {
  return Render(110, 110, [&](TQXGraphicInterface& GI, TQXFMXCanvas* C) {
    GI.SetPen(C, Blue, 1, psSolid);
    GI.SetBrush(C, Red, 255);
    DrawShape(GI, C, Shape, Rect, MiddlePercent, PointCount, Angle);
  });
}

void ExpectProbes(const TBitmap& B, const std::vector<TProbe>& Probes, const std::string& Name) {
  for (const TProbe& P : Probes) EXPECT_EQ(B.GetPixel(P.X, P.Y), P.Color) << "pixel (" << P.X << ", " << P.Y << ")";
  if (::testing::Test::HasFailure()) ADD_FAILURE() << "see " << test::SaveRender(B, Name);
  if (std::getenv("QX_RENDER_ALL")) test::SaveRender(B, Name);
}

struct TShapeCase {
  const char* Name;
  TQXReportShape Shape;
  std::vector<TProbe> Probes;
};

// Every kind at the defaults (middle 50 %, 5 points, angle 0): pixels inside, in holes and outside.
const std::vector<TShapeCase>& ShapeCases() {
  static const std::vector<TShapeCase> Cases = {
      {"Circle", qxrshCircle, {{50, 50, Red}, {3, 3, W}, {50, 97, Red}}},
      {"Polygon", qxrshPolygon, {{50, 50, Red}, {50, 10, Red}, {10, 10, W}, {50, 95, W}}},
      {"Star", qxrshStar, {{50, 50, Red}, {50, 5, Red}, {73, 18, W}, {50, 90, W}}},
      {"RoughGear", qxrshRoughGear, {{50, 50, Red}, {50, 3, Red}, {73, 18, W}}},
      {"BluntPointStar", qxrshBluntPointStar, {{50, 50, Red}, {50, 3, Red}, {73, 18, W}}},
      {"Arrow1", qxrshArrow1, {{50, 10, Red}, {10, 48, Red}, {50, 80, Red}, {10, 60, W}, {90, 80, W}, {20, 20, W}}},
      {"Arrow2", qxrshArrow2, {{50, 50, Red}, {50, 5, Red}, {10, 50, W}, {80, 50, W}, {30, 10, W}}},
      {"Ring", qxrshRing, {{50, 50, W}, {50, 10, Red}, {5, 5, W}}},
      {"PolygonInCircle", qxrshPolygonInCircle, {{50, 50, W}, {50, 10, Red}, {5, 5, W}}},
      {"StarInCircle", qxrshStarInCircle, {{50, 50, W}, {50, 8, W}, {73, 18, Red}, {5, 5, W}}},
      {"StarInPolygon", qxrshStarInPolygon, {{50, 50, W}, {70, 22, Red}, {5, 5, W}}},
      {"Square", qxrshSquare, {{2, 2, Red}, {97, 97, Red}, {0, 50, Blue}, {99, 50, Blue}, {100, 50, W}}},
      {"StopRect", qxrshStopRect, {{50, 50, W}, {35, 50, W}, {50, 30, Red}, {25, 50, Red}, {5, 5, W}}},
      {"No", qxrshNo, {{50, 50, Red}, {50, 30, W}, {50, 70, W}, {50, 10, Red}, {5, 5, W}}},
      {"Check", qxrshCheck, {{33, 75, Red}, {80, 80, W}, {10, 10, W}}},
      {"EmoticonSmile", qxrshEmoticonSmile, {{20, 50, Red}, {41, 41, Blue}, {59, 41, Blue}, {3, 3, W}}},
      {"EmoticonLaugh", qxrshEmoticonLaugh, {{20, 50, Red}, {41, 41, Blue}, {59, 41, Blue}}},
      {"EmoticonStraight", qxrshEmoticonStraight, {{20, 50, Red}, {41, 41, Blue}, {59, 41, Blue}}},
      {"EmoticonSad", qxrshEmoticonSad, {{20, 50, Red}, {41, 41, Blue}, {59, 41, Blue}}},
      {"EmoticonShout", qxrshEmoticonShout, {{20, 50, Red}, {44, 41, Blue}, {50, 75, Red}, {50, 60, Red}}},
      {"EmoticonWink", qxrshEmoticonWink, {{20, 50, Red}, {41, 41, Blue}, {59, 44, Red}, {71, 41, Red}}},
      {"Flag", qxrshFlag, {{2, 90, Blue}, {30, 25, Red}, {90, 25, W}, {50, 75, W}}},
      {"Man1", qxrshMan1, {{50, 12, Red}, {50, 50, Red}, {20, 80, W}}},
      {"Woman1", qxrshWoman1, {{50, 12, Red}, {50, 90, Red}, {30, 40, W}}},
      {"Man2", qxrshMan2, {{50, 12, Red}, {50, 50, Red}, {50, 90, Red}, {30, 90, W}, {10, 90, W}}},
      {"Woman2", qxrshWoman2, {{50, 12, Red}, {50, 50, Red}, {30, 65, Red}, {30, 90, W}}},
  };
  return Cases;
}

class ShapeKinds : public ::testing::TestWithParam<TShapeCase> {};

TEST_P(ShapeKinds, Pixels) {
  const TShapeCase& Case = GetParam();
  ExpectProbes(DrawOne(Case.Shape), Case.Probes, std::string("shape-") + Case.Name);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ShapeKinds, ::testing::ValuesIn(ShapeCases()),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(ShapeKinds, EveryKindIsInTheTable) { EXPECT_EQ(ShapeCases().size(), std::size_t(QXReportShapeCount)); }

bool SamePixels(const TBitmap& A, const TBitmap& B) {
  for (int Y = 0; Y < A.GetHeight(); ++Y)
    for (int X = 0; X < A.GetWidth(); ++X)
      if (A.GetPixel(X, Y) != B.GetPixel(X, Y)) return false;
  return true;
}

TEST(ShapeGeometry, DiamondCornersAndTooFewPoints) {
  const TBitmap Diamond = DrawOne(qxrshPolygon, 50, 4);
  ExpectProbes(Diamond, {{50, 2, Red}, {3, 50, Red}, {96, 50, Red}, {50, 97, Red}, {5, 5, W}, {95, 95, W}}, "diamond");
  EXPECT_EQ(CountPixels(DrawOne(qxrshPolygon, 50, 2), W), 110 * 110);
  for (TQXReportShape Kind : {qxrshStar, qxrshRoughGear, qxrshBluntPointStar, qxrshStarInPolygon})
    EXPECT_EQ(CountPixels(DrawOne(Kind, 50, 2), W), 110 * 110) << int(Kind);
  // The figures inside circles fall back to the plain disc.
  EXPECT_EQ(DrawOne(qxrshPolygonInCircle, 50, 2).GetPixel(50, 50), Red);
  EXPECT_EQ(DrawOne(qxrshStarInCircle, 50, -7).GetPixel(50, 50), Red);
}

TEST(ShapeGeometry, MiddlePercentIsClamped) {
  EXPECT_TRUE(SamePixels(DrawOne(qxrshStar, 150), DrawOne(qxrshStar, 100)));
  EXPECT_TRUE(SamePixels(DrawOne(qxrshRing, -5), DrawOne(qxrshRing, 0)));
  EXPECT_EQ(DrawOne(qxrshRing, 0).GetPixel(50, 50), Red);  // no hole
  EXPECT_EQ(DrawOne(qxrshRing, 100).GetPixel(50, 20), W);  // nothing but the outline
}

TEST(ShapeGeometry, InnerRadiusZero) {
  // A star's inner corners may meet at the centre: its points shrink to spokes. A gear or an
  // arrow without inner radius is nothing.
  const TBitmap Spokes = DrawOne(qxrshStar, 0);
  EXPECT_EQ(CountPixels(Spokes, Red), 0);
  EXPECT_NE(Spokes.GetPixel(50, 20), W);
  for (TQXReportShape Kind : {qxrshRoughGear, qxrshBluntPointStar, qxrshArrow1, qxrshArrow2, qxrshStopRect, qxrshNo})
    EXPECT_EQ(CountPixels(DrawOne(Kind, 0), W), 110 * 110) << int(Kind);
  // A 3 x 3 gear has radii 1 and, at 50 %, inner radii 0.5: drawn; at 0 % nothing.
  EXPECT_GT(CountPixels(DrawOne(qxrshRoughGear, 50, 5, 0, {0, 0, 3, 3}), W), 0);
  EXPECT_LT(CountPixels(DrawOne(qxrshRoughGear, 50, 5, 0, {0, 0, 3, 3}), W), 110 * 110);
  EXPECT_EQ(CountPixels(DrawOne(qxrshRoughGear, 0, 5, 0, {0, 0, 3, 3}), W), 110 * 110);
}

TEST(ShapeGeometry, ArrowsTurnAndStretch) {
  ExpectProbes(DrawOne(qxrshArrow1, 50, 5, 90), {{95, 50, Red}, {52, 5, Red}, {10, 50, Red}, {3, 50, W}, {20, 10, W}}, "arrow-right");
  // In a rectangle twice as wide as high the arrow pointing right is flattened: its tip stays at
  // the right edge and its head spans the height.
  ExpectProbes(DrawOne(qxrshArrow1, 50, 5, 90, {0, 0, 100, 50}),
               {{95, 25, Red}, {52, 3, Red}, {50, 60, W}, {20, 5, W}}, "arrow-flat");
}

TEST(ShapeGeometry, Signs) {
  // A stop sign at 20 %: the bar would not fit into the inner circle, a plain disc remains.
  EXPECT_EQ(DrawOne(qxrshStopRect, 20).GetPixel(50, 50), Red);
  // The prohibition sign at 45 degrees: the bar runs from top left to bottom right.
  ExpectProbes(DrawOne(qxrshNo, 50, 5, 45), {{40, 40, Red}, {60, 60, Red}, {60, 40, W}, {40, 60, W}}, "no-45");
  // Near a right angle the exact axis-parallel bar is used (90.004) or the computed one (89.995):
  // both are the same vertical bar to the pixel here.
  for (double Angle : {90.004, 89.995, -270.0})
    ExpectProbes(DrawOne(qxrshNo, 50, 5, Angle), {{50, 20, Red}, {30, 50, W}, {70, 50, W}}, "no-vertical");
}

TEST(ShapeGeometry, SquareKeepsItsOutlineInsideAndThePenAsItWas) {
  TAlphaColor Color = 0;
  float Width = 0;
  TPenStyle Style = psClear;
  const TBitmap B = Render(60, 60, [&](TQXGraphicInterface& GI, TQXFMXCanvas* C) {
    GI.SetPen(C, Blue, 4, psSolid);
    GI.SetBrush(C, Red, 255);
    DrawShape(GI, C, qxrshSquare, {10.4f, 10.4f, 50.4f, 50.4f}, 50, 5, 0);
    GI.GetPen(C, Color, Width, Style);
  });
  ExpectProbes(B, {{9, 30, W}, {10, 30, Blue}, {13, 30, Blue}, {14, 30, Red}, {49, 30, Blue}, {50, 30, W}}, "square");
  EXPECT_EQ(Style, psSolid);
  EXPECT_EQ(Width, 4);
  EXPECT_EQ(Color, Blue);
}

TEST(ShapeGeometry, FlagClothAndPole) {
  struct {
    int Points;
    TAlphaColor Corner, Middle;  // at (85, 3) and (90, 25)
  } const Cases[] = {{0, W, Red}, {3, W, Red}, {4, Red, Red}, {5, Red, W}, {9, Red, W}};
  for (const auto& Case : Cases)
    ExpectProbes(DrawOne(qxrshFlag, 50, Case.Points), {{85, 3, Case.Corner}, {90, 25, Case.Middle}},
                 "flag-" + std::to_string(Case.Points));
  EXPECT_EQ(DrawOne(qxrshFlag, 100, 4).GetPixel(50, 95), Red);  // the cloth as high as the pole
  // The pole is a twentieth of the width, at least 2 pixels.
  ExpectProbes(DrawOne(qxrshFlag, 50, 4, 0, {0, 0, 20, 100}), {{1, 90, Blue}, {3, 90, W}}, "flag-narrow");
  ExpectProbes(DrawOne(qxrshFlag, 50, 4), {{4, 90, Blue}, {6, 90, W}}, "flag-wide");
}

TEST(ShapeGeometry, WinkingEyeIsALineThreeRadiiLong) {
  // The eye's radius is 25 / 8 pixels; the line starts at its centre (58.8, 41.2).
  const TBitmap B = DrawOne(qxrshEmoticonWink);
  for (int X = 59; X <= 67; ++X) EXPECT_NE(B.GetPixel(X, 41), Red) << X;
  EXPECT_EQ(B.GetPixel(69, 41), Red);
  EXPECT_EQ(B.GetPixel(62, 38), Red);
}

TEST(ShapeGeometry, EmoticonWithoutMiddleIsOnlyTheFace) {
  for (TQXReportShape Kind : {qxrshEmoticonSmile, qxrshEmoticonWink, qxrshEmoticonShout}) {
    const TBitmap B = DrawOne(Kind, 0);
    EXPECT_EQ(CountPixels(B, Red, 30, 30, 70, 70), 40 * 40) << int(Kind);
  }
}

// Filled pixels (pixel centres inside, antialiasing off) of a shape without outline.
TBitmap DrawExact(TQXReportShape Shape, int MiddlePercent, TRectF Rect, int Size) {
  return Render(Size, Size, [&](TQXGraphicInterface& GI, TQXFMXCanvas* C) {
    GI.SetPen(C, 0, 0, psClear);
    GI.SetBrush(C, Red, 255);
    GI.SetAntialiasing(C, false);
    DrawShape(GI, C, Shape, Rect, MiddlePercent, 5, 0);
  });
}

TEST(ShapeGeometry, CheckMarkIsCentred) {
  // In (0, 0, 90, 90) at 20 % the corners are centred by dy = -11.818: the mark spans x 0..90 and
  // y 11.818..78.182, so pixel columns 0..89 and rows 12..77.
  const TBitmap B = DrawExact(qxrshCheck, 20, {0, 0, 90, 90}, 100);
  int MinX = 100, MaxX = -1, MinY = 100, MaxY = -1;
  for (int Y = 0; Y < 100; ++Y)
    for (int X = 0; X < 100; ++X)
      if (B.GetPixel(X, Y) == Red) MinX = std::min(MinX, X), MaxX = std::max(MaxX, X), MinY = std::min(MinY, Y), MaxY = std::max(MaxY, Y);
  EXPECT_EQ(MinX, 0);
  EXPECT_EQ(MaxX, 89);
  EXPECT_EQ(MinY, 12);
  EXPECT_EQ(MaxY, 77);
  EXPECT_EQ(B.GetPixel(30, 70), Red);  // inside the knee, between its inner (65.5) and outer (78.2) corner
  EXPECT_EQ(B.GetPixel(30, 60), W);
}

TEST(ShapeGeometry, SmallPeopleHaveAOnePixelHead) {
  // 6 pixels high: h / 8 and 0.127 h are below 1, so the head is a circle of radius 1 at the top.
  for (TQXReportShape Kind : {qxrshMan1, qxrshWoman1, qxrshMan2, qxrshWoman2}) {
    const TBitmap B = DrawExact(Kind, 50, {0, 0, 20, 6}, 20);
    EXPECT_EQ(CountPixels(B, Red, 0, 0, 20, 1), 2) << int(Kind);
    EXPECT_EQ(B.GetPixel(9, 0), Red);
    EXPECT_EQ(B.GetPixel(10, 0), Red);
  }
}

TEST(ShapeGeometry, HugePointCountsAreCapped) {
  // 10^9 points must neither allocate gigabytes nor take long: the star becomes a disc-like figure.
  for (TQXReportShape Kind : {qxrshStar, qxrshRoughGear, qxrshPolygonInCircle, qxrshStarInPolygon}) {
    const TBitmap B = DrawOne(Kind, 50, 1000000000);
    EXPECT_LT(CountPixels(B, W), 110 * 110) << int(Kind);
  }
}

TEST(ShapeGeometry, UnknownKindsAndNonFiniteAnglesDrawNothing) {
  EXPECT_EQ(CountPixels(DrawOne(static_cast<TQXReportShape>(26)), W), 110 * 110);
  EXPECT_EQ(CountPixels(DrawOne(static_cast<TQXReportShape>(200)), W), 110 * 110);
  EXPECT_EQ(CountPixels(DrawOne(qxrshStar, 50, 5, std::numeric_limits<double>::quiet_NaN()), W), 110 * 110);
}

TEST(ShapeGeometry, TheLineFlagIsRestoredOnEveryReturn) {
  for (bool Before : {true, false}) {
    for (TQXReportShape Kind : {qxrshPolygon, qxrshCircle, qxrshEmoticonWink}) {
      Render(20, 20, [&](TQXGraphicInterface& GI, TQXFMXCanvas* C) {
        GI.SetGraphicInterfaceFlag(Before);
        DrawShape(GI, C, Kind, {0, 0, 20, 20}, 50, 2, 0);  // the polygon returns early
        EXPECT_EQ(GI.GetGraphicInterfaceFlag(), Before) << int(Kind);
      });
    }
  }
}

// --- the parameters ---------------------------------------------------------------------------

class TCountingShapeProperties : public TQXReportShapeProperties {
 public:
  int Changes = 0;

 protected:
  void PropChanged() override { ++Changes; }
};

TEST(ShapeProperties, SettersNotifyOnlyOnChange) {
  TCountingShapeProperties P;
  EXPECT_EQ(P.GetShape(), qxrshCircle);
  EXPECT_EQ(P.GetPointCount(), 5);
  EXPECT_EQ(P.GetMiddlePercent(), 50);
  EXPECT_EQ(P.GetStartAngle(), 0);
  P.SetPointCount(5);
  P.SetMiddlePercent(50);
  P.SetStartAngle(0);
  P.SetShape(qxrshCircle);
  EXPECT_EQ(P.Changes, 0);
  P.SetPointCount(-3);  // no range check
  P.SetMiddlePercent(250);
  P.SetStartAngle(1e-9);
  P.SetShape(qxrshNo);
  EXPECT_EQ(P.Changes, 4);

  TCountingShapeProperties Q;
  Q.SetMiddlePercent(250);
  Q.Changes = 0;
  Q.Assign(&P);  // the middle percentage is already equal: three notifications
  EXPECT_EQ(Q.Changes, 3);
  EXPECT_EQ(Q.GetPointCount(), -3);
  EXPECT_EQ(Q.GetShape(), qxrshNo);
  TPersistent Other;
  EXPECT_THROW(Q.Assign(&Other), EConvertError);
}

TEST(ShapeProperties, StoredWhenNotDefault) {
  TQXReportShapeProperties P;
  EXPECT_EQ(PropertiesToText(P), u"");
  P.SetStartAngle(1e-9);  // too small to store
  EXPECT_EQ(PropertiesToText(P), u"");
  P.SetShape(qxrshStarInCircle);
  P.SetPointCount(7);
  P.SetMiddlePercent(30);
  P.SetStartAngle(12.5);
  TQXReportShapeProperties Back;
  TextToProperties(PropertiesToText(P), Back);
  EXPECT_EQ(Back.GetShape(), qxrshStarInCircle);
  EXPECT_EQ(Back.GetPointCount(), 7);
  EXPECT_EQ(Back.GetMiddlePercent(), 30);
  EXPECT_EQ(Back.GetStartAngle(), 12.5);
}

}  // namespace
}  // namespace qx
