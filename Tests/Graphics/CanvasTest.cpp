#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Graphics/Canvas.h"
#include "Support/PictureSamples.h"

namespace qx {
namespace {

constexpr TAlphaColor Untouched = TAlphaColors::White;

// A white 100 x 100 bitmap and a canvas with a red brush and a 1-pixel blue pen.
struct CanvasFixture : ::testing::Test {
  TBitmap Bitmap{100, 100};
  TCanvas Canvas{Bitmap};
  CanvasFixture() {
    Bitmap.Clear(Untouched);
    Canvas.Brush.Color = TAlphaColors::Red;
    Canvas.Pen.Color = TAlphaColors::Blue;
  }
  TAlphaColor At(int X, int Y) const { return Bitmap.GetPixel(X, Y); }
};

TEST_F(CanvasFixture, RectangleIsFilledAndOutlined) {
  Canvas.Pen.Width = 4;
  Canvas.Rectangle({20, 20, 60, 60});
  EXPECT_EQ(At(40, 40), TAlphaColors::Red);
  EXPECT_EQ(At(20, 40), TAlphaColors::Blue);  // the outline is centred on the edge
  EXPECT_EQ(At(18, 40), TAlphaColors::Blue);
  EXPECT_EQ(At(17, 40), Untouched);
}

TEST_F(CanvasFixture, InsideFramePenStaysInsideTheRectangle) {
  Canvas.Pen.Width = 4;
  Canvas.Pen.Style = psInsideFrame;
  Canvas.Rectangle({20, 20, 60, 60});
  EXPECT_EQ(At(19, 40), Untouched);
  EXPECT_EQ(At(20, 40), TAlphaColors::Blue);
  EXPECT_EQ(At(23, 40), TAlphaColors::Blue);
  EXPECT_EQ(At(24, 40), TAlphaColors::Red);
  EXPECT_EQ(At(59, 40), TAlphaColors::Blue);
  EXPECT_EQ(At(60, 40), Untouched);
}

TEST_F(CanvasFixture, InsideFrameWiderThanTheShapeFillsItWithThePen) {
  Canvas.Pen.Width = 30;
  Canvas.Pen.Style = psInsideFrame;
  Canvas.Ellipse({20, 20, 40, 40});
  EXPECT_EQ(At(30, 30), TAlphaColors::Blue);
  EXPECT_EQ(At(45, 30), Untouched);
  Canvas.Rectangle({60, 20, 70, 90});
  EXPECT_EQ(At(65, 50), TAlphaColors::Blue);
  EXPECT_EQ(At(59, 50), Untouched);
  EXPECT_EQ(At(70, 50), Untouched);
}

TEST_F(CanvasFixture, ClearPenAndNoBrush) {
  Canvas.Pen.Style = psClear;
  Canvas.Rectangle({20, 20, 60, 60});
  EXPECT_EQ(At(20, 40), TAlphaColors::Red);
  EXPECT_EQ(At(19, 40), Untouched);
  Canvas.Brush.Kind = bkNone;
  Canvas.Pen.Style = psSolid;
  Canvas.Pen.Width = 2;
  Canvas.Rectangle({70, 70, 90, 90});
  EXPECT_EQ(At(80, 80), Untouched);
  EXPECT_EQ(At(70, 80), TAlphaColors::Blue);
}

TEST_F(CanvasFixture, BrushOpacityBlendsOverWhatIsThere) {
  Canvas.Pen.Style = psClear;
  Canvas.Brush.Opacity = 128;
  Canvas.Rectangle({0, 0, 50, 50});
  const TAlphaColor C = At(25, 25);
  EXPECT_EQ(RedOf(C), 255);
  EXPECT_NEAR(GreenOf(C), 127, 1);
  EXPECT_EQ(AlphaOf(C), 255);
  Canvas.Brush.Opacity = 0;
  Canvas.Rectangle({50, 50, 100, 100});
  EXPECT_EQ(At(75, 75), Untouched);
}

TEST_F(CanvasFixture, EllipseCoversItsInsideOnly) {
  Canvas.Pen.Style = psClear;
  Canvas.Ellipse({0, 20, 100, 80});
  EXPECT_EQ(At(50, 50), TAlphaColors::Red);
  EXPECT_EQ(At(2, 50), TAlphaColors::Red);
  EXPECT_EQ(At(5, 25), Untouched);  // corner of the bounding rectangle
  EXPECT_EQ(At(50, 15), Untouched);
}

TEST_F(CanvasFixture, PieSweepsClockwiseFromTheRight) {
  Canvas.Pen.Style = psClear;
  Canvas.Pie({0, 0, 100, 100}, 0, 90);
  EXPECT_EQ(At(75, 75), TAlphaColors::Red);
  EXPECT_EQ(At(75, 25), Untouched);
  EXPECT_EQ(At(25, 75), Untouched);
  EXPECT_EQ(At(25, 25), Untouched);

  Canvas.Brush.Color = TAlphaColors::Lime;
  Canvas.Pie({0, 0, 100, 100}, 0, -90);  // a negative sweep turns anticlockwise
  EXPECT_EQ(At(75, 25), TAlphaColors::Lime);
  EXPECT_EQ(At(25, 25), Untouched);

  Canvas.Brush.Color = TAlphaColors::Black;
  Canvas.Pie({0, 0, 100, 100}, 450, 90);  // start angles wrap at 360: lower left quadrant
  EXPECT_EQ(At(25, 75), TAlphaColors::Black);
  EXPECT_EQ(At(25, 25), Untouched);
}

TEST_F(CanvasFixture, PathFillRules) {
  Canvas.Pen.Style = psClear;
  TPathData Path;
  for (float Inset : {10.0f, 30.0f}) {  // two squares of the same orientation
    Path.MoveTo({Inset, Inset});
    Path.LineTo({100 - Inset, Inset});
    Path.LineTo({100 - Inset, 100 - Inset});
    Path.LineTo({Inset, 100 - Inset});
    Path.ClosePath();
  }
  EXPECT_EQ(Path.GetBounds(), TRectF(10, 10, 90, 90));
  Canvas.DrawPath(Path);  // even-odd by default: the inner square is a hole
  EXPECT_EQ(At(20, 50), TAlphaColors::Red);
  EXPECT_EQ(At(50, 50), Untouched);
  Canvas.Brush.Color = TAlphaColors::Lime;
  Canvas.DrawPath(Path, frWinding);
  EXPECT_EQ(At(50, 50), TAlphaColors::Lime);
}

TEST_F(CanvasFixture, PolygonAndCurvedPath) {
  Canvas.Pen.Style = psClear;
  Canvas.Polygon({{0, 0}, {100, 0}, {0, 100}});
  EXPECT_EQ(At(20, 20), TAlphaColors::Red);
  EXPECT_EQ(At(80, 80), Untouched);
  TPathData Curve;
  Curve.MoveTo({50, 100});
  Curve.CurveTo({50, 60}, {100, 60}, {100, 100});
  Curve.ClosePath();
  Canvas.Brush.Color = TAlphaColors::Black;
  Canvas.DrawPath(Curve);
  EXPECT_EQ(At(75, 90), TAlphaColors::Black);
}

TEST_F(CanvasFixture, LinearGradientRunsAcrossTheShape) {
  Canvas.Pen.Style = psClear;
  Canvas.Brush.Kind = bkGradient;
  Canvas.Brush.Gradient.Stops = {{0, TAlphaColors::Black}, {1, TAlphaColors::White}};
  Canvas.Rectangle({50, 0, 100, 10});  // relative to the rectangle, not the bitmap
  EXPECT_LT(RedOf(At(50, 5)), 10);
  EXPECT_NEAR(RedOf(At(75, 5)), 128, 6);
  EXPECT_GT(RedOf(At(99, 5)), 245);
  EXPECT_EQ(At(40, 5), Untouched);

  Canvas.Brush.Gradient.StopPosition = {0, 1};  // vertical
  Canvas.Rectangle({0, 20, 10, 60});
  EXPECT_LT(RedOf(At(5, 21)), 20);
  EXPECT_GT(RedOf(At(5, 58)), 235);
}

TEST_F(CanvasFixture, DashedLineHasGaps) {
  Canvas.Pen.Width = 2;
  Canvas.Pen.Style = psDash;  // 6 on, 2 off
  Canvas.Line({0, 50}, {100, 50});
  EXPECT_EQ(At(3, 50), TAlphaColors::Blue);
  EXPECT_EQ(At(7, 50), Untouched);
  EXPECT_EQ(At(11, 50), TAlphaColors::Blue);
  Canvas.Pen.Style = psClear;
  Canvas.Line({0, 80}, {100, 80});
  EXPECT_EQ(At(50, 80), Untouched);
}

TEST_F(CanvasFixture, DegenerateAndNonFiniteShapesDrawNothingAndLeaveTheCanvasUsable) {
  const float NaN = std::numeric_limits<float>::quiet_NaN();
  const float Inf = std::numeric_limits<float>::infinity();
  Canvas.Ellipse({10, 10, 10, 50});
  Canvas.Pie({10, 10, 50, 50}, 0, 0);
  Canvas.Pie({10, 10, 50, 50}, NaN, 90);
  Canvas.Rectangle({NaN, 0, 10, 10});
  Canvas.Polygon({{0, 0}, {Inf, 5}, {5, 5}});
  Canvas.Polygon({{1, 1}});
  Canvas.Pen.Width = NaN;
  Canvas.Line({0, 0}, {100, 100});
  for (int Y = 0; Y < 100; Y += 7)
    for (int X = 0; X < 100; X += 7) ASSERT_EQ(At(X, Y), Untouched) << X << "," << Y;
  Canvas.Pen.Width = 1;
  Canvas.Rectangle({40, 40, 60, 60});
  EXPECT_EQ(At(50, 50), TAlphaColors::Red);
}

TEST_F(CanvasFixture, DrawBitmapScalesWithOpacity) {
  TBitmap Small(2, 2);
  Small.Clear(TAlphaColors::Black);
  Canvas.DrawBitmap(Small, {0, 0, 50, 50});
  EXPECT_EQ(At(25, 25), TAlphaColors::Black);
  EXPECT_EQ(At(49, 49), TAlphaColors::Black);
  EXPECT_EQ(At(51, 51), Untouched);
  Canvas.DrawBitmap(Small, {50, 50, 100, 100}, 0.5f);
  EXPECT_NEAR(RedOf(At(75, 75)), 128, 1);
  Canvas.DrawBitmap(Bitmap, {0, 50, 50, 100});  // onto itself
  EXPECT_EQ(At(10, 60), TAlphaColors::Black);
}

TEST(Bitmap, PngRoundTripKeepsPixels) {
  TBitmap B(3, 2);
  B.Clear(0x80FF0000);
  {
    TCanvas C(B);
    C.Pen.Style = psClear;
    C.Brush.Color = TAlphaColors::Lime;
    C.Rectangle({0, 0, 1, 1});
  }
  TMemoryStream Png;
  B.SaveToPNGStream(Png);
  TQXGraphicFM G;
  Png.SetPosition(0);
  G.LoadFromStream(Png);
  EXPECT_EQ(G.GetKind(), gkPng);
  TBitmap Loaded;
  ASSERT_TRUE(Loaded.LoadFromGraphic(G));
  ASSERT_EQ(Loaded.GetWidth(), 3);
  EXPECT_EQ(Loaded.GetPixel(0, 0), TAlphaColors::Lime);
  EXPECT_EQ(AlphaOf(Loaded.GetPixel(2, 1)), 0x80);
  EXPECT_EQ(RedOf(Loaded.GetPixel(2, 1)), 0xFF);
  EXPECT_EQ(Loaded.GetPixel(3, 0), 0u);  // outside

  TBitmap Copy(Loaded);
  Loaded.Clear(TAlphaColors::Black);
  EXPECT_EQ(Copy.GetPixel(0, 0), TAlphaColors::Lime);
}

TEST(Bitmap, BadSizesAndFailuresRaiseOrReport) {
  EXPECT_THROW(TBitmap(-1, 5), EArgumentOutOfRangeException);
  EXPECT_THROW(TBitmap(40000, 1), EArgumentOutOfRangeException);
  EXPECT_THROW(TBitmap(30000, 30000), EArgumentOutOfRangeException);
  TBitmap Empty;
  TMemoryStream S;
  EXPECT_THROW(Empty.SaveToPNGStream(S), EInvalidOperation);
  EXPECT_THROW(TBitmap(1, 1).SaveToPNGFile("/nonexistent-dir/x.png"), EFCreateError);

  TBitmap B(4, 4);
  B.Clear(TAlphaColors::Red);
  TQXGraphicFM Tiff;
  Tiff.LoadFromBytes({'I', 'I', 42, 0, 8, 0, 0, 0, 2, 0, 0, 1, 3, 0, 1, 0, 0, 0, 5, 0, 0, 0,
                     1, 1, 3, 0, 1, 0, 0, 0, 5, 0, 0, 0});
  String Reason;
  EXPECT_FALSE(B.LoadFromGraphic(Tiff, &Reason));
  EXPECT_FALSE(Reason.empty());
  EXPECT_EQ(B.GetPixel(3, 3), TAlphaColors::Red);
}

}  // namespace
}  // namespace qx
