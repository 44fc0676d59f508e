/*
 * Draws through the graphic interface and compares exact pixels, then checks the interface and its
 * helpers directly. A table of cases pairs a drawing with probes and an optional pixel count, and
 * one parameterised test renders each on a white bitmap. The plain tests below it follow a canvas
 * from wrapping to release, which puts its former state back, also when a drawing raises. The rest
 * covers pixel rounding, colour modes, conversion between screen and device units, and the handler
 * that creates bitmaps and pictures.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "Quillon/QXGraphicInterface.h"
#include "Quillon/QXStyle.h"
#include "Support/Render.h"

namespace qx {
namespace {

using test::CountPixels;
using test::Render;

constexpr TAlphaColor W = TAlphaColors::White;
// Colours are written as 0xAARRGGBB, so the leading FF makes them opaque.
constexpr TAlphaColor Red = 0xFFFF0000, Blue = 0xFF0000FF, Green = 0xFF008000;

struct TProbe {
  int X, Y;
  TAlphaColor Color;
};

// One drawing on a white 40 x 40 bitmap and the pixels it must give; Count (when not negative)
// is the number of pixels of CountColor.
struct TPixelCase {
  // The name also becomes the suffix of the test's name and names the saved picture, so it must be
  // unique and hold just letters, digits or underscores.
  const char* Name;
  test::TDrawProc Draw;
  std::vector<TProbe> Probes;
  TAlphaColor CountColor = 0;
  // The default of -1 skips the count. A count of 0 is still checked, as StrokeOnlyArc does to
  // show that no red appears.
  int Count = -1;
};

// Without a pen a shape is just its fill, so no outline adds to the counted pixels.
void NoPen(TQXGraphicInterface& GI, TQXFMXCanvas* C) { GI.SetPen(C, 0, 0, psClear); }

// The static inside the function is built on the first call, so the table is ready whenever it is
// asked for.
const std::vector<TPixelCase>& PixelCases() {
  static const std::vector<TPixelCase> Cases = {
      {"OnePixelVerticalLineCoversItsColumn",
       [](auto& GI, auto* C) {
         GI.SetPen(C, Blue, 1, psSolid);
         // The end point is not painted: rows 5 to 24 of column 10 are 20 pixels, with no blending
         // into columns 9 and 11.
         GI.Line(C, 10, 5, 10, 25);
       },
       {{10, 5, Blue}, {10, 24, Blue}, {9, 15, W}, {11, 15, W}, {10, 25, W}},
       Blue,
       20},
      {"OnePixelHorizontalLineCoversItsRow",
       [](auto& GI, auto* C) {
         GI.SetPen(C, Blue, 1, psSolid);
         GI.Line(C, 3, 7, 13, 7);
       },
       {{3, 7, Blue}, {12, 7, Blue}, {5, 6, W}, {5, 8, W}},
       Blue,
       10},
      {"LineFlagOffDrawsAtTheExactCoordinates",
       [](auto& GI, auto* C) {
         // With the flag off the line is centred on x = 10, so a width of 2 covers columns 9 and
         // 10, or 2 * 40 = 80 pixels. The flag is set back for whatever the interface draws next.
         GI.SetGraphicInterfaceFlag(false);
         GI.SetPen(C, Blue, 2, psSolid);
         GI.Line(C, 10, 0, 10, 40);
         GI.SetGraphicInterfaceFlag(true);
       },
       {{9, 20, Blue}, {10, 20, Blue}, {8, 20, W}, {11, 20, W}},
       Blue,
       80},
      {"RectangleWithoutAntialiasingFillsLeftToRightMinusOne",
       [](auto& GI, auto* C) {
         NoPen(GI, C);
         GI.SetBrush(C, Red, 255);
         GI.SetAntialiasing(C, false);
         // The right and bottom edges are exclusive: columns 5 to 14 and rows 5 to 9 give 10 * 5 =
         // 50 pixels.
         GI.Rectangle(C, 5, 5, 15, 10);
       },
       {{5, 5, Red}, {14, 9, Red}, {15, 5, W}, {5, 10, W}, {4, 5, W}},
       Red,
       50},
      {"InvertedAndEmptyRectanglesDrawNothing",
       [](auto& GI, auto* C) {
         GI.SetPen(C, Blue, 1, psSolid);
         GI.SetBrush(C, Red, 255);
         // In turn the rectangles are inverted across, inverted down, of zero width, and inverted
         // both ways. All 40 * 40 = 1600 pixels must stay white, so the pen may not leave a trace
         // either.
         GI.Rectangle(C, 30, 5, 10, 20);
         GI.Rectangle(C, 5, 30, 20, 10);
         GI.Rectangle(C, 5, 5, 5, 20);
         GI.FillColorRect(C, TRectF(30, 30, 10, 10), Red, 255);
       },
       {},
       W,
       1600},
      {"InsideFrameOutlineStaysInTheRectangle",
       [](auto& GI, auto* C) {
         // The pen lies wholly inside the bounds: of the 20 by 20 square an inner 16 by 16 stays
         // red, which leaves 144 blue pixels.
         GI.SetPen(C, Blue, 2, psInsideFrame);
         GI.SetBrush(C, Red, 255);
         GI.Rectangle(C, 10, 10, 30, 30);
       },
       {{9, 20, W}, {10, 20, Blue}, {11, 20, Blue}, {12, 20, Red}, {29, 20, Blue}, {30, 20, W}, {20, 30, W}},
       Blue,
       20 * 20 - 16 * 16},
      {"InsideFrameOutlineStaysInTheEllipse",
       [](auto& GI, auto* C) {
         // There is no count here, because the curved edge blends colours; the probes sit well
         // inside or outside the outline.
         GI.SetPen(C, Blue, 3, psInsideFrame);
         GI.SetBrush(C, Red, 255);
         GI.Ellipse(C, 10, 10, 30, 30);
       },
       {{9, 20, W}, {11, 20, Blue}, {20, 20, Red}, {20, 30, W}, {30, 20, W}}},
      {"NoFillForBrushColourZero",
       [](auto& GI, auto* C) {
         GI.SetPen(C, Blue, 1, psInsideFrame);
         // Colour 0 means no fill, even at full opacity. The one-pixel frame alone gives 20 * 20 -
         // 18 * 18 = 76 pixels.
         GI.SetBrush(C, 0, 255);
         GI.Rectangle(C, 10, 10, 30, 30);
       },
       {{10, 20, Blue}, {20, 20, W}},
       Blue,
       76},
      {"OpacityAndTheColoursAlphaMultiply",
       [](auto& GI, auto* C) {
         NoPen(GI, C);
         // An alpha of 0x80 is 128 of 255, so white keeps 255 - 128 = 127, or 0x7F. Opaque black
         // at opacity 128, drawn last, must give the same grey.
         GI.SetBrush(C, 0x80000000, 255);  // half-transparent black: a mid grey
         GI.Rectangle(C, 0, 0, 20, 20);
         GI.SetBrush(C, 0xFF000000, 0);  // opacity 0: nothing
         GI.Rectangle(C, 20, 0, 40, 20);
         GI.FillColorRect(C, TRectF(0, 20, 20, 40), 0xFF000000, 128);
       },
       {{5, 5, 0xFF7F7F7F}, {25, 5, W}, {5, 25, 0xFF7F7F7F}}},
      {"VerticalGradientRunsFromTopToBottomOfItsRectangle",
       [](auto& GI, auto* C) {
         NoPen(GI, C);
         // The gradient is fixed to its own rectangle, not to the shape filled. Row 0 is sampled
         // at its middle, 0.5 / 40 of the way, which gives 3 of 255 blue and 252 red; row 20 lies
         // just past the half.
         GI.SetGradientBrush(C, Red, TRectF(0, 0, 40, 40), Blue, true, 255, 255);
         GI.Rectangle(C, 0, 0, 40, 20);  // the upper half only: red fading to the middle colour
         GI.Rectangle(C, 0, 20, 40, 40);
       },
       {{20, 0, 0xFFFC0003}, {20, 39, 0xFF0300FC}, {0, 20, 0xFF7C0083}}},
      {"GradientEndsTakeTheirOwnOpacity",
       [](auto& GI, auto* C) {
         NoPen(GI, C);
         // Both ends are black but the opacity falls from 255 to 0 from left to right, so the last
         // column keeps only about 3 of 255 black and shows 0xFC.
         GI.SetGradientBrush(C, 0xFF000000, TRectF(0, 0, 40, 40), 0xFF000000, false, 255, 0);
         GI.Rectangle(C, 0, 0, 40, 40);
       },
       {{0, 5, 0xFF030303}, {39, 5, 0xFFFCFCFC}}},
      {"GradientRectangleLeavesTheBrushAsItWas",
       [](auto& GI, auto* C) {
         NoPen(GI, C);
         GI.SetBrush(C, Green, 255);
         // The gradient is 20 wide, so the first column is 0.5 / 20 of the way along, which gives
         // 6 of 255 blue. The green brush set before must still be in force for the next
         // rectangle.
         GI.GradientRectangle(C, Red, TRectF(0, 0, 20, 20), Blue, false);
         GI.Rectangle(C, 20, 20, 40, 40);
       },
       {{0, 10, 0xFFF90006}, {19, 10, 0xFF0600F9}, {30, 30, Green}}},
      {"EvenOddPathWithArcsMakesHoles",
       [](auto& GI, auto* C) {
         NoPen(GI, C);
         GI.SetBrush(C, Red, 255);
         GI.BeginPath(C);
         GI.PathAddEllipse(C, 0, 0, 40, 40);
         GI.PathAddLine(C, 20, 20, 35, 20);  // a quarter sector cut out of the disc
         // Angles start at 3 o'clock and run clockwise, so 0 to 90 is the lower right quarter,
         // with radius 15. The point (28, 26) is 10 from the centre and lies in both figures, so
         // it counts twice and stays unpainted.
         GI.PathAddArc(C, 5, 5, 35, 35, 0, 90);
         GI.PathCloseFigure(C);
         GI.EndPath(C);
         GI.DrawPath(C, true, false);
       },
       {{10, 10, Red}, {28, 26, W}, {37, 20, Red}, {20, 37, Red}, {12, 28, Red}}},
      {"RingOfTwoEllipses",
       [](auto& GI, auto* C) {
         NoPen(GI, C);
         GI.SetBrush(C, Red, 255);
         GI.BeginPath(C);
         GI.PathAddEllipse(C, 0, 0, 40, 40);
         // The inner ellipse lies inside the outer one, so its area is enclosed twice and becomes
         // the hole.
         GI.PathAddEllipse(C, 10, 10, 30, 30);
         GI.EndPath(C);
         GI.DrawPath(C, true, true);
       },
       {{20, 20, W}, {20, 4, Red}, {4, 20, Red}}},
      {"PiesOfZeroNinetyAndThreeSixtyDegrees",
       [](auto& GI, auto* C) {
         NoPen(GI, C);
         GI.SetBrush(C, Red, 255);
         GI.Pie(C, TRectF(0, 0, 20, 20), 0, 0);       // nothing
         GI.Pie(C, TRectF(20, 0, 40, 20), 0, 90);     // from 3 to 6 o'clock: the lower right quarter
         // A sweep of 360 fills the disc wherever it starts. The white probe at (1, 21) is the
         // corner of its box, outside the curve.
         GI.Pie(C, TRectF(0, 20, 20, 40), 45, 360);   // a whole disc
       },
       {{10, 10, W}, {34, 14, Red}, {26, 14, W}, {34, 6, W}, {10, 30, Red}, {1, 21, W}}},
      {"DashedLineHasGaps",
       [](auto& GI, auto* C) {
         GI.SetPen(C, Blue, 1, psDash);
         // The probes show three pixels painted and one left out, so 40 pixels hold ten such
         // groups, or 30 blue pixels.
         GI.Line(C, 0, 10, 40, 10);
       },
       {{0, 10, Blue}, {2, 10, Blue}, {3, 10, W}, {4, 10, Blue}, {7, 10, W}},
       Blue,
       30},
      {"BrushSaveUsePenColourRestore",
       [](auto& GI, auto* C) {
         GI.SetPen(C, Blue, 0, psSolid);
         GI.SetBrush(C, Red, 255);
         const TQXBrushHandle Saved = GI.SaveBrush(C);
         // A pen of width 0 still has a colour to lend to the brush. The handle saved before
         // brings the red back for the second rectangle.
         GI.UsePenColorAsBrush(C);
         GI.Rectangle(C, 0, 0, 20, 20);
         GI.RestoreBrush(C, Saved);
         GI.Rectangle(C, 20, 0, 40, 20);
       },
       {{10, 10, Blue}, {30, 10, Red}}},
      {"StrokeOnlyArc",
       [](auto& GI, auto* C) {
         GI.SetPen(C, Blue, 1, psSolid);
         GI.SetBrush(C, Red, 255);
         // A start of 180 and a sweep of 180 run from 9 o'clock over the top to 3 o'clock. The
         // brush is set to red to show that an arc does not fill.
         GI.Arc(C, 0, 0, 40, 40, 180, 180);  // the upper half, left to right
       },
       {{20, 20, W}, {20, 0, Blue}, {20, 39, W}},
       Red,
       0},
  };
  return Cases;
}

class GraphicInterfacePixels : public ::testing::TestWithParam<TPixelCase> {};

TEST_P(GraphicInterfacePixels, Probes) {
  const TPixelCase& Case = GetParam();
  const TBitmap B = Render(40, 40, Case.Draw);
  // The probes do not stop at the first difference, so one run reports every wrong pixel.
  for (const TProbe& P : Case.Probes)
    EXPECT_EQ(B.GetPixel(P.X, P.Y), P.Color) << "pixel (" << P.X << ", " << P.Y << ")";
  if (Case.Count >= 0) {
    EXPECT_EQ(CountPixels(B, Case.CountColor), Case.Count);
  }
  // The drawing is saved when a check failed, and the extra failure puts its place into the test
  // output.
  if (::testing::Test::HasFailure()) ADD_FAILURE() << "see " << test::SaveRender(B, Case.Name);
  // Setting this variable to any value, even an empty one, also saves the drawings that pass.
  if (std::getenv("QX_RENDER_ALL")) test::SaveRender(B, Case.Name);
}

INSTANTIATE_TEST_SUITE_P(Cases, GraphicInterfacePixels, ::testing::ValuesIn(PixelCases()),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(GraphicInterface, ReleaseGivesTheCanvasBackAsItWas) {
  TBitmap B(10, 10);
  TCanvas& Canvas = B.GetCanvas();
  // An unusual pen is set before wrapping, so that the checks after the release can tell the
  // canvas's own state from a default one.
  Canvas.Pen = TPen{psDash, Green, 3};
  auto GI = QXGraphicInterfaceFactory().CreateDrawingGraphicInterface();
  TQXFMXCanvas* C = GI->WrapCanvas(&Canvas, true);
  ASSERT_NE(C, nullptr);
  EXPECT_TRUE(C->InPaintMethod());
  EXPECT_EQ(GI->UnwrapCanvas(C), &Canvas);
  GI->SetPen(C, Blue, 1, psSolid);
  GI->SetBrush(C, Red, 10);
  GI->SetAntialiasing(C, false);
  TAlphaColor Color;
  float Width;
  TPenStyle Style;
  GI->GetPen(C, Color, Width, Style);
  EXPECT_EQ(Color, Blue);
  EXPECT_EQ(Width, 1);
  EXPECT_EQ(Style, psSolid);
  // The brush colour comes back with its own alpha; the opacity of 10 is not mixed into it.
  EXPECT_EQ(GI->GetBrushColor(C), Red);
  GI->ReleaseCanvas(C, true);
  EXPECT_EQ(Canvas.Pen.Style, psDash);
  EXPECT_EQ(Canvas.Pen.Color, Green);
  EXPECT_TRUE(Canvas.GetAntialias());
  // A null canvas wraps to null, and drawing calls accept that null, so callers need no check of
  // their own.
  EXPECT_EQ(GI->WrapCanvas(nullptr, false), nullptr);
  GI->Rectangle(nullptr, 0, 0, 5, 5);  // a null canvas object draws nothing and does not crash
}

// What ASan checks: a drawing that raises between wrap and release leaks nothing, whether the
// caller releases in a scope guard or leaves the canvas object to the interface.
TEST(GraphicInterface, DrawingThatRaisesLeaksNothing) {
  TBitmap B(10, 10);
  auto GI = QXGraphicInterfaceFactory().CreateDrawingGraphicInterface();
  // The throw comes while a path is still open, so unwinding releases the canvas in the middle of
  // a figure.
  EXPECT_THROW(
      {
        TQXCanvasScope Scope(*GI, &B.GetCanvas(), true);
        GI->BeginPath(Scope.Get());
        GI->PathAddEllipse(Scope.Get(), 0, 0, 10, 10);
        throw std::runtime_error("drawing failed");
      },
      std::runtime_error);
  // This is the colour the next interface has to put back in its destructor. The bitmap is
  // declared first and so outlives both interfaces.
  B.GetCanvas().Pen.Color = Red;
  {
    auto Other = QXGraphicInterfaceFactory().CreateDrawingGraphicInterface();
    TQXFMXCanvas* C = Other->WrapCanvas(&B.GetCanvas(), false);
    Other->SetPen(C, Blue, 1, psSolid);
  }  // never released: the interface gives the canvas back as it goes
  EXPECT_EQ(B.GetCanvas().Pen.Color, Red);
}

TEST(GraphicInterface, AlignmentRoundsToTheNearestPixel) {
  TQXGraphicInterface GI;
  // Here 1.5 becomes 2 and -0.5 becomes 0, where rounding away from zero would give -1.
  EXPECT_EQ(GI.AlignRectToPixels(nullptr, TRectF(1.4f, 1.5f, 9.6f, -0.5f)), TRectF(1, 2, 10, 0));
  EXPECT_EQ(GI.AlignPointToPixels(nullptr, TPointF(2.49f, 7.5f)), TPointF(2, 8));
}

TEST(GraphicInterface, StyleSharesOneInterface) {
  TQXStyle Style;
  EXPECT_EQ(&Style.GetGraphicInterface(), &Style.GetGraphicInterface());
  // Opacity is in thousandths of a percent, so 50000 is half and gives an alpha of 0x80. The
  // second argument decides between the opaque colour and the one with this opacity; when the
  // first is false, the inactive colour is used.
  Style.SelOpacity = 50000;
  EXPECT_EQ(Style.GetSelectionColor(true, true), 0xFF3399FF);
  EXPECT_EQ(Style.GetSelectionColor(true, false), 0x803399FFu);
  EXPECT_EQ(Style.GetSelectionColor(false, true), Style.InactiveSelColor);
}

TEST(GraphicHelpers, ColourModes) {
  const TAlphaColor C = 0x80FF0000;
  EXPECT_EQ(QX_GetColor(nullptr, C, qxcmColor, false), C);
  EXPECT_EQ(QX_GetColor(nullptr, C, qxcmNoBackground, false), C);
  // The no-background mode keeps text colours and turns a background into 0, which means no
  // colour.
  EXPECT_EQ(QX_GetBackColor(nullptr, C, qxcmNoBackground, false), 0u);
  // Grey is weighted by how bright each channel looks: full red gives 0.299 * 255, about 76 or
  // 0x4C. The alpha stays as it was.
  EXPECT_EQ(QX_GetColor(nullptr, C, qxcmGrayScale, false), 0x804C4C4Cu);
  EXPECT_EQ(QX_GetBackColor(nullptr, C, qxcmGrayScale, false), 0x804C4C4Cu);
  EXPECT_EQ(QX_GetColor(nullptr, 0xFF000000, qxcmColor, true), 0xFFFFFFFFu);
  EXPECT_EQ(QX_GetBackColor(nullptr, 0xFFFFFFFF, qxcmColor, true), 0xFF000000u);
  EXPECT_EQ(QX_GetColor(nullptr, 0xFFFF0000, qxcmColor, true), 0xFFFF0000u);  // lightness 0.5 stays
  // Colour 0 stays 0 even with both changes, so "no colour" does not turn into a visible one.
  EXPECT_EQ(QX_GetColor(nullptr, 0, qxcmGrayScale, true), 0u);
}

TEST(GraphicHelpers, ScreenAndDeviceConversions) {
  // The fields are the screen's and then the device's resolution, each x before y. One pixel down
  // is therefore 300 / 96 = 3.125 device units, while x uses 600.
  const TQXScreenAndDevice SaD{96, 96, 600, 300};
  EXPECT_FLOAT_EQ(QX_YToDevice(1, &SaD), 3.125f);
  EXPECT_FLOAT_EQ(QX_XToDevice(96, &SaD), 600);
  EXPECT_FLOAT_EQ(QX_XToScreen(600, &SaD), 96);
  EXPECT_FLOAT_EQ(QX_YToScreen(300, &SaD), 96);
  EXPECT_FLOAT_EQ(QX_YToDevice(2.5, nullptr), 2.5f);
  const TQXScreenAndDevice Broken{0, 0, 0, 0};  // a record without resolutions changes nothing
  EXPECT_FLOAT_EQ(QX_YToDevice(2, &Broken), 2);
  EXPECT_FLOAT_EQ(MulDivCoords(10, 3, 4), 7.5f);
  // A zero divisor gives 0 instead of an infinite coordinate.
  EXPECT_FLOAT_EQ(MulDivCoords(10, 3, 0), 0);
  TRectF R = QXCoordRect(0, 0, 10, 6);
  // A negative amount shrinks each side: 0 to 10 becomes 3 to 7, and 0 to 6 becomes 3 to 3, which
  // counts as empty.
  QXInflateCoordRect(R, -3, -3);
  EXPECT_EQ(R, TRectF(3, 3, 7, 3));
  EXPECT_TRUE(QXLessOrEqualCoords(R.Bottom, R.Top));
}

TEST(GraphicHandler, BitmapsAndPictureTypes) {
  const TQXGraphicHandler& H = QXGraphicHandler();
  auto Opaque = H.CreateBitmap(4, 3, false);
  // The last argument of CreateBitmap decides the start: false gives opaque white, true gives
  // fully transparent pixels.
  EXPECT_EQ(Opaque->GetPixel(0, 0), W);
  auto Clear = H.CreateBitmap(4, 3, true);
  EXPECT_EQ(Clear->GetPixel(3, 2), 0u);
  H.FillBitmapGraphic(*Clear, Red);
  EXPECT_EQ(&H.GetBitmapCanvas(*Clear), &Clear->GetCanvas());
  for (TQXGraphicKind Kind : {gkPng, gkBitmap}) {
    auto G = H.CreateGraphicByType(Kind);
    ASSERT_TRUE(H.AssignBitmap(*G, *Clear));
    EXPECT_EQ(G->GetKind(), Kind);
    TBitmap Back;
    ASSERT_TRUE(Back.LoadFromGraphic(*G));
    EXPECT_EQ(Back.GetWidth(), 4);
    EXPECT_EQ(Back.GetPixel(3, 2), Red);
  }
  // A bitmap can be put into PNG and BMP pictures; for a JPEG the call reports false.
  EXPECT_FALSE(H.AssignBitmap(*H.CreateGraphicByType(gkJpeg), *Clear));
  // The numeric values are pinned, so adding a kind before these two fails here.
  EXPECT_EQ(int(gkBitmap), 3);
  EXPECT_EQ(int(gkPng), 4);
  EXPECT_STREQ(GraphicKindFileExtension(gkPng), "png");
  EXPECT_STREQ(GraphicKindFileExtension(gkBitmap), "bmp");
  EXPECT_THROW(H.CreateBitmap(-1, 5, true), EArgumentOutOfRangeException);

  // The move leaves Clear empty, so this block has to stay behind the last use of it.
  TQXRasterGraphicFM Raster(std::move(Clear));
  EXPECT_EQ(Raster.GetKind(), gkPng);
  EXPECT_EQ(Raster.GetWidth(), 4);
  EXPECT_EQ(Raster.GetBitmap().GetPixel(0, 0), Red);
  EXPECT_THROW(TQXRasterGraphicFM(nullptr), EInvalidOperation);
}

}  // namespace
}  // namespace qx
