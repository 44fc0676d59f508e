/*
 * Renders a shape control into in-memory bitmaps and reads single pixels or counts colours to
 * check its geometry, colour rules and repaint requests; one test sends it through the form text
 * and back instead. PaintControl supplies the white page that most of the painting tests look at,
 * so a pixel that is not white was drawn by the control. Tests that need exact counts or edges
 * mostly choose a square with line colour 0, which removes the outline.
 */
#include <gtest/gtest.h>

#include "Quillon/QXUtils.h"
#include "Rtl/PropertyStreaming.h"
#include "Support/Render.h"
#include "Visualizers/fmxQXReportShapeComponent.h"

namespace qx {
namespace {

using test::CountPixels;

constexpr TAlphaColor W = TAlphaColors::White, Fill = 0xFF638EC6, Black = 0xFF000000;

// The bitmap may be larger than the control; what lies beyond the control must stay white, as the
// default-circle test checks at x = 66 of a control 65 wide.
TBitmap PaintControl(TQXShape& Shape, int Width, int Height) {
  TBitmap B(Width, Height);
  B.Clear(W);
  Shape.PaintTo(B.GetCanvas());
  return B;
}

TEST(ShapeControl, NewControlPaintsTheDefaultCircle) {
  TQXShape Shape;
  EXPECT_EQ(Shape.GetWidth(), 65);
  EXPECT_EQ(Shape.GetHeight(), 65);
  const TBitmap B = PaintControl(Shape, 70, 70);
  EXPECT_EQ(B.GetPixel(32, 32), Fill);
  EXPECT_EQ(B.GetPixel(2, 2), W);
  EXPECT_LT(RedOf(B.GetPixel(32, 0)), 0x60);  // the black outline on the edge
  EXPECT_EQ(B.GetPixel(32, 1), Fill);
  EXPECT_EQ(B.GetPixel(66, 32), W);
  if (::testing::Test::HasFailure()) ADD_FAILURE() << test::SaveRender(B, "control-default");
}

TEST(ShapeControl, MarginsThatLeaveNoBoxPaintNothing) {
  TQXShape Shape;
  Shape.SetBackgroundColor(0xFFFF0000);
  // Margins of 33 on both sides take 66 of the 65 pixels, so not even the red background may show.
  Shape.SetMargin(33);
  EXPECT_EQ(CountPixels(PaintControl(Shape, 65, 65), W), 65 * 65);
  Shape.SetMargin(32);  // a 1 x 1 box
  Shape.GetShapeProperties().SetShape(qxrshSquare);
  Shape.SetLineColor(0);
  const TBitmap B = PaintControl(Shape, 65, 65);
  EXPECT_EQ(CountPixels(B, W), 65 * 65 - 1);
  EXPECT_EQ(B.GetPixel(32, 32), Fill);
}

TEST(ShapeControl, EqualSidesCentresASquare) {
  TQXShape Shape;
  Shape.SetSize(100, 50);
  Shape.GetShapeProperties().SetShape(qxrshSquare);
  Shape.SetLineColor(0);
  const TBitmap B = PaintControl(Shape, 100, 50);
  // The square's side is the smaller dimension, 50, and it starts at (100 - 50) / 2 = 25, so it
  // covers columns 25 to 74.
  EXPECT_EQ(B.GetPixel(24, 25), W);
  EXPECT_EQ(B.GetPixel(25, 25), Fill);
  EXPECT_EQ(B.GetPixel(74, 25), Fill);
  EXPECT_EQ(B.GetPixel(75, 25), W);
  EXPECT_EQ(CountPixels(B, Fill), 50 * 50);
}

TEST(ShapeControl, BackgroundAndPadding) {
  TQXShape Shape;
  Shape.SetBackgroundColor(0xFFFF0000);
  Shape.SetPadding(10);
  Shape.SetMargin(2);
  const TBitmap B = PaintControl(Shape, 65, 65);
  // The margin of 2 lies outside the background, which starts at column 2; the padding of 10 then
  // moves the shape in to 12.
  EXPECT_EQ(B.GetPixel(1, 30), W);
  EXPECT_EQ(B.GetPixel(2, 2), 0xFFFF0000);
  EXPECT_EQ(B.GetPixel(32, 32), Fill);
  Shape.SetBackgroundOpacity(0);  // no background
  EXPECT_EQ(PaintControl(Shape, 65, 65).GetPixel(2, 2), W);
}

TEST(ShapeControl, OutlineColourRules) {
  TQXShape Shape;
  Shape.GetShapeProperties().SetShape(qxrshSquare);
  Shape.SetLineWidth(4);
  // From here LineColor is only a switch: 0 drops the outline, another value turns it on without
  // being the colour drawn.
  Shape.SetLineUsesFillColor(true);
  Shape.SetLineColor(0);  // no outline at all
  EXPECT_EQ(PaintControl(Shape, 65, 65).GetPixel(1, 30), Fill);
  Shape.SetLineColor(Black);  // the darker shade of the fill
  EXPECT_EQ(PaintControl(Shape, 65, 65).GetPixel(1, 30), QX_ChangeColorLuminance(Fill, 0.5));
  Shape.SetGradientType(qxgtVertical);  // with a gradient: the fill colour itself
  const TBitmap B = PaintControl(Shape, 65, 65);
  EXPECT_EQ(B.GetPixel(1, 30), Fill);
  EXPECT_EQ(B.GetPixel(32, 5), 0xFFF2F5FA);  // near the white start at the top
}

TEST(ShapeControl, ChangesRepaintOnce) {
  TQXShape Shape;
  const int Start = Shape.GetRepaintCount();
  // 5 and Fill are the values a new control already has, so neither setter may ask for a repaint.
  Shape.GetShapeProperties().SetPointCount(5);
  Shape.SetColor(Fill);
  EXPECT_EQ(Shape.GetRepaintCount(), Start);
  Shape.GetShapeProperties().SetPointCount(6);
  EXPECT_EQ(Shape.GetRepaintCount(), Start + 1);
  Shape.SetOpacity(5000);
  EXPECT_EQ(Shape.GetRepaintCount(), Start + 2);
}

TEST(ShapeControl, PropertiesRoundTripThroughTheFormText) {
  TQXShape Shape;
  EXPECT_EQ(PropertiesToText(Shape).find(u"Color"), String::npos);
  Shape.GetShapeProperties().SetShape(qxrshStar);
  Shape.GetShapeProperties().SetStartAngle(22.5);
  Shape.SetColor(0x80FF0000);
  Shape.SetBackgroundColor(0xFF00FF00);
  Shape.SetGradientType(qxgtHorizontal);
  Shape.SetEqualSides(false);
  Shape.SetMargin(3);
  Shape.SetSize(120, 40);
  const String Text = ObjectToText(Shape);
  auto Back = TextToObject<TQXShape>(Text);
  EXPECT_EQ(Back->GetShapeProperties().GetShape(), qxrshStar);
  EXPECT_EQ(Back->GetShapeProperties().GetStartAngle(), 22.5);
  EXPECT_EQ(Back->GetColor(), 0x80FF0000u);
  EXPECT_EQ(Back->GetBackgroundColor(), 0xFF00FF00u);
  EXPECT_EQ(Back->GetGradientType(), qxgtHorizontal);
  EXPECT_FALSE(Back->GetEqualSides());
  EXPECT_EQ(Back->GetMargin(), 3);
  EXPECT_EQ(Back->GetWidth(), 120);
  // Comparing the whole text also covers what is not compared one by one, such as the height.
  EXPECT_EQ(ObjectToText(*Back), Text);
}

TEST(ShapeControl, PaintsAtAnOffsetOfAPage) {
  TQXShape Shape;
  Shape.SetSize(20, 20);
  Shape.GetShapeProperties().SetShape(qxrshSquare);
  Shape.SetLineColor(0);
  TBitmap Page(100, 100);
  Page.Clear(W);
  Shape.PaintTo(Page.GetCanvas(), 50, 30);
  EXPECT_EQ(Page.GetPixel(50, 30), Fill);
  EXPECT_EQ(Page.GetPixel(69, 49), Fill);
  EXPECT_EQ(Page.GetPixel(49, 30), W);
  EXPECT_EQ(CountPixels(Page, Fill), 400);
  Page.GetCanvas().Rectangle({0, 0, 5, 5});  // the origin is back where it was
  // Had the offset remained, the rectangle would have started at (50, 30) and missed this pixel.
  EXPECT_EQ(Page.GetPixel(1, 1), Page.GetCanvas().Brush.Color);
}

}  // namespace
}  // namespace qx
