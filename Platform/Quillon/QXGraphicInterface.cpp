// The graphic interface on the cairo canvas.
#include "Quillon/QXGraphicInterface.h"

#include <algorithm>
#include <cmath>

#include "Quillon/QXUtils.h"

namespace qx {

// --- coordinates ------------------------------------------------------------------------

namespace {

// Computes V * To / From, so 48 going from 96 to 300 pixels per inch gives 150. A resolution of
// zero or below in either place means no scale is known. The value is then only converted, which
// also keeps the division away from zero.
TQXCoord Scale(double V, int To, int From) { return From <= 0 || To <= 0 ? FloatToCoord(V) : MulDivCoords(V, To, From); }

// One infinite or NaN edge is enough to fail the whole rectangle.
bool Finite(const TRectF& R) {
  return std::isfinite(R.Left) && std::isfinite(R.Top) && std::isfinite(R.Right) && std::isfinite(R.Bottom);
}

// Halves go up for negative values too: 2.5 becomes 3 and -2.5 becomes -2, where std::round would
// give -3. Infinities and NaN pass through unchanged.
float RoundToPixel(float V) { return std::isfinite(V) ? std::floor(V + 0.5f) : V; }

// The clamp has to come before the cast, since narrowing 256 to eight bits would wrap it to 0.
std::uint8_t Channel(double V) { return static_cast<std::uint8_t>(std::clamp(std::lround(V), 0L, 255L)); }

}  // namespace

// The four converters differ only in axis and in which resolution is the target. A null PSaD means
// no scaling, just the conversion to a coordinate.
TQXCoord QX_YToDevice(double Y, PQXScreenAndDevice PSaD) {
  return PSaD ? Scale(Y, PSaD->DevicePpiY, PSaD->ScreenPpiY) : FloatToCoord(Y);
}
TQXCoord QX_XToDevice(double X, PQXScreenAndDevice PSaD) {
  return PSaD ? Scale(X, PSaD->DevicePpiX, PSaD->ScreenPpiX) : FloatToCoord(X);
}
TQXCoord QX_XToScreen(double X, PQXScreenAndDevice PSaD) {
  return PSaD ? Scale(X, PSaD->ScreenPpiX, PSaD->DevicePpiX) : FloatToCoord(X);
}
TQXCoord QX_YToScreen(double Y, PQXScreenAndDevice PSaD) {
  return PSaD ? Scale(Y, PSaD->ScreenPpiY, PSaD->DevicePpiY) : FloatToCoord(Y);
}

// --- colours ------------------------------------------------------------------------------

TAlphaColor QXGrayScaleColor(TAlphaColor Color) {
  // The weights add up to 1, so a colour that is already grey keeps its value. Pure red gives
  // 0.299 * 255 = 76.2, hence 76 in all three channels.
  const std::uint8_t Y = Channel(0.299 * RedOf(Color) + 0.587 * GreenOf(Color) + 0.114 * BlueOf(Color));
  return (Color & 0xFF000000u) | std::uint32_t(Y) << 16 | std::uint32_t(Y) << 8 | Y;
}

namespace {

// Lightness L becomes 1 - L, hue and saturation kept (HSL).
TAlphaColor InvertLightness(TAlphaColor Color) {
  const double R = RedOf(Color) / 255.0, G = GreenOf(Color) / 255.0, B = BlueOf(Color) / 255.0;
  const double Max = std::max({R, G, B}), Min = std::min({R, G, B});
  // Dark blue (0, 0, 128) has L near 0.251 and NewL near 0.749. Its channels lie 0.251 either side
  // of L and keep that distance around NewL, giving (127, 127, 255).
  const double L = (Max + Min) / 2, NewL = 1 - L;
  // Scaling the distance from the grey of lightness L keeps hue and saturation.
  const double Chroma = Max - Min;
  double Factor = 1;
  if (Chroma > 0) {
    // The smaller of L and 1 - L is half the widest chroma possible at that lightness, so the
    // ratio of the two spans carries the saturation over. NewL mirrors L, so the spans match and
    // the factor is 1 apart from rounding. Greys skip this because their channels have no distance
    // to scale.
    const double OldSpan = std::min(L, 1 - L), NewSpan = std::min(NewL, 1 - NewL);
    Factor = OldSpan > 0 ? NewSpan / OldSpan : 0;
  }
  auto Map = [&](double C) { return Channel((NewL + (C - L) * Factor) * 255); };
  return (Color & 0xFF000000u) | std::uint32_t(Map(R)) << 16 | std::uint32_t(Map(G)) << 8 | Map(B);
}

}  // namespace

TAlphaColor QX_GetColor(const TCustomQuillon*, TAlphaColor Color, TQXColorMode ColorMode, bool DarkMode) {
  // Zero means no colour and must leave before the inversion, which would turn it into 0x00FFFFFF.
  // SetBrush and FillColorRect test for exactly 0 and would then treat it as a colour to fill
  // with.
  if (Color == 0) return 0;
  // The order matters. Pure red turns to grey 76 and then inverts to 179. Inverted first, red at
  // lightness one half would stay red and end as grey 76.
  if (ColorMode == qxcmGrayScale) Color = QXGrayScaleColor(Color);
  if (DarkMode) Color = InvertLightness(Color);
  return Color;
}

TAlphaColor QX_GetBackColor(const TCustomQuillon* Control, TAlphaColor Color, TQXColorMode ColorMode, bool DarkMode) {
  // The 0 returned here makes SetBrush choose no brush and FillColorRect draw nothing.
  if (ColorMode == qxcmNoBackground) return 0;
  return QX_GetColor(Control, Color, ColorMode, DarkMode);
}

// --- the canvas object -------------------------------------------------------------------

TQXFMXCanvas::TQXFMXCanvas(TCanvas& ACanvas, bool AInPaintMethod)
    : FCanvas(&ACanvas),
      FInPaintMethod(AInPaintMethod),
      FSavedPen(ACanvas.Pen),
      FSavedBrush(ACanvas.Brush),
      FSavedAntialias(ACanvas.GetAntialias()),
      FBrushColor(ACanvas.Brush.Kind == bkNone ? 0 : ACanvas.Brush.Color) {}

// --- the graphic interface ---------------------------------------------------------------

TQXGraphicInterface::~TQXGraphicInterface() {
  // Canvas objects left wrapped (a drawing that never released) still give their canvas back.
  while (!FCanvases.empty()) ReleaseCanvas(FCanvases.back().get(), false);
}

// The interface owns the wrapper, and the returned pointer is good until ReleaseCanvas or the
// interface's destructor. The wrapper takes a snapshot of pen, brush and antialiasing as it is
// built, so a canvas wrapped twice must be released in reverse order to get its first state back.
// The canvas itself is not owned and has to outlive the wrapper.
TQXFMXCanvas* TQXGraphicInterface::WrapCanvas(TCanvas* Canvas, bool InPaintMethod) {
  if (!Canvas) return nullptr;
  FCanvases.push_back(std::unique_ptr<TQXFMXCanvas>(new TQXFMXCanvas(*Canvas, InPaintMethod)));
  return FCanvases.back().get();
}

void TQXGraphicInterface::ReleaseCanvas(TQXFMXCanvas* Canvas, bool) {
  if (!Canvas) return;
  // The pointer is only compared until it is found in the list, so releasing a wrapper twice, or
  // one from another interface, does nothing.
  auto It = std::find_if(FCanvases.begin(), FCanvases.end(), [Canvas](const auto& C) { return C.get() == Canvas; });
  if (It == FCanvases.end()) return;
  TCanvas& C = Canvas->Canvas();
  C.Pen = Canvas->FSavedPen;
  C.Brush = Canvas->FSavedBrush;
  C.SetAntialias(Canvas->FSavedAntialias);
  // Erasing destroys the wrapper that holds the saved state, so it comes after the last restore.
  // The caller's pointer is dead from here on.
  FCanvases.erase(It);
}

TCanvas* TQXGraphicInterface::UnwrapCanvas(TQXFMXCanvas* Canvas) const { return Canvas ? &Canvas->Canvas() : nullptr; }

void TQXGraphicInterface::SetPen(TQXFMXCanvas* Canvas, TAlphaColor Color, float Width, TPenStyle Style) {
  if (!Canvas) return;
  TPen& P = Canvas->Canvas().Pen;
  P.Color = Color;
  P.Width = Width;
  P.Style = Style;
}

void TQXGraphicInterface::GetPen(TQXFMXCanvas* Canvas, TAlphaColor& Color, float& Width, TPenStyle& Style) const {
  // Without a canvas the caller still gets defined values: a clear pen of colour 0 and width 0.
  const TPen P = Canvas ? Canvas->Canvas().Pen : TPen{psClear, 0, 0};
  Color = P.Color;
  Width = P.Width;
  Style = P.Style;
}

void TQXGraphicInterface::SetBrush(TQXFMXCanvas* Canvas, TAlphaColor Color, std::uint8_t Opacity) {
  if (!Canvas) return;
  TBrush& B = Canvas->Canvas().Brush;
  // Colour 0 switches filling off, whatever the opacity.
  B.Kind = Color == 0 ? bkNone : bkSolid;
  B.Color = Color;
  B.Opacity = Opacity;
  B.Gradient = {};
  // FBrushColor is kept beside the canvas brush as the answer for GetBrushColor, so code that
  // changes the brush through this interface has to update both.
  Canvas->FBrushColor = Color;
}

TAlphaColor TQXGraphicInterface::GetBrushColor(TQXFMXCanvas* Canvas) const { return Canvas ? Canvas->FBrushColor : 0; }

void TQXGraphicInterface::SetGradientBrush(TQXFMXCanvas* Canvas, TAlphaColor StartColor, const TRectF& Rect,
                                           TAlphaColor EndColor, bool Vertical, std::uint8_t StartOpacity,
                                           std::uint8_t EndOpacity) {
  if (!Canvas) return;
  const TRectF R = Rect.Normalized();
  // Only the extent along the gradient's direction counts: a horizontal gradient works with any
  // height. With no length to blend over, the brush becomes solid in the end colour.
  const bool Flat = !Finite(R) || (Vertical ? !(R.Height() > 0) : !(R.Width() > 0));
  if (Flat) return SetBrush(Canvas, EndColor, EndOpacity);
  // The opacities go into the stops' alpha, so the brush's own opacity stays 255.
  auto WithOpacity = [](TAlphaColor C, std::uint8_t Opacity) {
    // Adding 127 rounds the division to the nearest value: alpha 255 with opacity 128 stays 128,
    // and alpha 128 with opacity 128 gives 64.
    const std::uint32_t A = (AlphaOf(C) * Opacity + 127) / 255;
    return (C & 0x00FFFFFFu) | A << 24;
  };
  TBrush& B = Canvas->Canvas().Brush;
  B.Kind = bkGradient;
  B.Color = EndColor;
  B.Opacity = 255;
  B.Gradient.Absolute = true;
  B.Gradient.StartPosition = R.TopLeft();
  // The two positions differ in one coordinate only, which makes the blend run straight down or
  // straight across.
  B.Gradient.StopPosition = Vertical ? TPointF(R.Left, R.Bottom) : TPointF(R.Right, R.Top);
  B.Gradient.Stops = {{0, WithOpacity(StartColor, StartOpacity)}, {1, WithOpacity(EndColor, EndOpacity)}};
  Canvas->FBrushColor = EndColor;
}

void TQXGraphicInterface::GradientRectangle(TQXFMXCanvas* Canvas, TAlphaColor StartColor, const TRectF& Rect,
                                            TAlphaColor EndColor, bool Vertical) {
  if (!Canvas) return;
  // The pen is left as the caller set it, unlike in FillColorRect. The gradient accepts an
  // inverted Rect, but Rectangle draws nothing for one.
  const TQXBrushHandle Saved = SaveBrush(Canvas);
  SetGradientBrush(Canvas, StartColor, Rect, EndColor, Vertical, 255, 255);
  Rectangle(Canvas, Rect);
  RestoreBrush(Canvas, Saved);
}

TQXBrushHandle TQXGraphicInterface::SaveBrush(TQXFMXCanvas* Canvas) const {
  if (!Canvas) return {};
  // Both the brush and the remembered colour go into the handle. With the brush alone,
  // GetBrushColor would still report the gradient's end colour after a restore.
  return {Canvas->Canvas().Brush, Canvas->FBrushColor};
}

void TQXGraphicInterface::RestoreBrush(TQXFMXCanvas* Canvas, const TQXBrushHandle& Brush) {
  if (!Canvas) return;
  Canvas->Canvas().Brush = Brush.Brush;
  Canvas->FBrushColor = Brush.Color;
}

void TQXGraphicInterface::UsePenColorAsBrush(TQXFMXCanvas* Canvas) {
  // A pen colour of 0 leaves the canvas without a fill, as in SetBrush.
  if (Canvas) SetBrush(Canvas, Canvas->Canvas().Pen.Color, 255);
}

void TQXGraphicInterface::Rectangle(TQXFMXCanvas* Canvas, const TRectF& R) {
  // An inverted rectangle is no rectangle here (the platform canvas would normalise it).
  if (Canvas && R.Right > R.Left && R.Bottom > R.Top) Canvas->Canvas().Rectangle(R);
}

void TQXGraphicInterface::Rectangle(TQXFMXCanvas* Canvas, float Left, float Top, float Right, float Bottom) {
  Rectangle(Canvas, TRectF(Left, Top, Right, Bottom));
}

void TQXGraphicInterface::Ellipse(TQXFMXCanvas* Canvas, const TRectF& R) {
  if (Canvas) Canvas->Canvas().Ellipse(R);
}

void TQXGraphicInterface::Ellipse(TQXFMXCanvas* Canvas, float Left, float Top, float Right, float Bottom) {
  Ellipse(Canvas, TRectF(Left, Top, Right, Bottom));
}

void TQXGraphicInterface::Polygon(TQXFMXCanvas* Canvas, std::span<const TPointF> Points) {
  if (Canvas) Canvas->Canvas().Polygon(Points);
}

void TQXGraphicInterface::Pie(TQXFMXCanvas* Canvas, const TRectF& R, double StartAngle, double SweepAngle) {
  if (Canvas) Canvas->Canvas().Pie(R, float(StartAngle), float(SweepAngle));
}

void TQXGraphicInterface::Pie(TQXFMXCanvas* Canvas, float Left, float Top, float Right, float Bottom,
                              double StartAngle, double SweepAngle) {
  Pie(Canvas, TRectF(Left, Top, Right, Bottom), StartAngle, SweepAngle);
}

void TQXGraphicInterface::AdjustLine(const TQXFMXCanvas& C, float& X1, float& Y1, float& X2, float& Y2) const {
  if (!FLineFlag) return;
  const float W = C.Canvas().Pen.Width;
  // A pen of width 1 on y = 10 would cover 9.5 to 10.5, half of two pixel rows; moved by 0.5 it
  // fills 10 to 11. Even widths already end on pixel edges. The width is rounded first, so 1.4
  // counts as odd and 1.5 as even.
  if (!(W > 0) || !std::isfinite(W) || std::lround(W) % 2 == 0) return;
  // Only the coordinate across an axis-parallel line moves, so its ends stay where they were.
  if (X1 != X2 || Y1 == Y2) {
    Y1 += 0.5f;
    Y2 += 0.5f;
  }
  if (Y1 != Y2 || X1 == X2) {
    X1 += 0.5f;
    X2 += 0.5f;
  }
}

void TQXGraphicInterface::Arc(TQXFMXCanvas* Canvas, const TRectF& R, double StartAngle, double SweepAngle) {
  if (!Canvas) return;
  // A curve crosses pixels both ways, so the pixel rule moves it both ways.
  float X1 = 0, Y1 = 0, X2 = 1, Y2 = 1;
  // The diagonal from (0, 0) to (1, 1) is a probe: afterwards X1 and Y1 hold the shift itself,
  // either 0 or 0.5, which then moves the whole rectangle.
  AdjustLine(*Canvas, X1, Y1, X2, Y2);
  TRectF Moved = R;
  Moved.Offset(X1, Y1);
  Canvas->Canvas().Arc(Moved, float(StartAngle), float(SweepAngle));
}

void TQXGraphicInterface::Arc(TQXFMXCanvas* Canvas, float Left, float Top, float Right, float Bottom,
                              double StartAngle, double SweepAngle) {
  Arc(Canvas, TRectF(Left, Top, Right, Bottom), StartAngle, SweepAngle);
}

void TQXGraphicInterface::Line(TQXFMXCanvas* Canvas, float X1, float Y1, float X2, float Y2) {
  if (!Canvas) return;
  AdjustLine(*Canvas, X1, Y1, X2, Y2);
  Canvas->Canvas().Line({X1, Y1}, {X2, Y2});
}

void TQXGraphicInterface::FillColorRect(TQXFMXCanvas* Canvas, const TRectF& R, TAlphaColor Color,
                                        std::uint8_t Opacity) {
  // The negated comparisons also reject NaN edges, which a plain test for Right <= Left would let
  // through.
  if (!Canvas || Color == 0 || !(R.Right > R.Left) || !(R.Bottom > R.Top)) return;
  TCanvas& C = Canvas->Canvas();
  const TPen Pen = C.Pen;
  // The brush is replaced on the canvas directly and put back below, so FBrushColor stays right
  // without being touched.
  const TBrush Brush = C.Brush;
  C.Pen.Style = psClear;
  C.Brush = TBrush{bkSolid, Color, Opacity, {}};
  C.Rectangle(R);
  C.Pen = Pen;
  C.Brush = Brush;
}

void TQXGraphicInterface::BeginPath(TQXFMXCanvas* Canvas) {
  if (!Canvas) return;
  // Figures left from a path that was never drawn are dropped here.
  Canvas->FPath.Clear();
  Canvas->FInPath = true;
}

void TQXGraphicInterface::PathAddEllipse(TQXFMXCanvas* Canvas, float Left, float Top, float Right, float Bottom) {
  if (Canvas) Canvas->FPath.AddEllipse(TRectF(Left, Top, Right, Bottom));
}

void TQXGraphicInterface::PathAddPolygon(TQXFMXCanvas* Canvas, std::span<const TPointF> Points) {
  if (!Canvas || Points.size() < 2) return;
  // MoveTo starts a new figure, so the polygon is not joined to whatever the path held before.
  Canvas->FPath.MoveTo(Points[0]);
  for (std::size_t I = 1; I < Points.size(); ++I) Canvas->FPath.LineTo(Points[I]);
  Canvas->FPath.ClosePath();
}

void TQXGraphicInterface::PathAddLine(TQXFMXCanvas* Canvas, float X1, float Y1, float X2, float Y2) {
  if (!Canvas) return;
  TPathData& P = Canvas->FPath;
  if (P.HasCurrentPoint()) {
    // Lines that meet form one figure: (0, 0) to (10, 0) followed by (10, 0) to (10, 10) adds a
    // single corner. If the new line starts elsewhere, a connecting line bridges the gap.
    if (!(P.CurrentPoint() == TPointF(X1, Y1))) P.LineTo({X1, Y1});
  } else {
    P.MoveTo({X1, Y1});
  }
  P.LineTo({X2, Y2});
}

void TQXGraphicInterface::PathAddArc(TQXFMXCanvas* Canvas, float Left, float Top, float Right, float Bottom,
                                     double StartAngle, double SweepAngle) {
  if (!Canvas || !std::isfinite(StartAngle) || !std::isfinite(SweepAngle)) return;
  Canvas->FPath.AddArc(TRectF(Left, Top, Right, Bottom), StartAngle, SweepAngle, true);
}

void TQXGraphicInterface::PathCloseFigure(TQXFMXCanvas* Canvas) {
  if (Canvas && Canvas->FPath.HasCurrentPoint()) Canvas->FPath.ClosePath();
}

void TQXGraphicInterface::EndPath(TQXFMXCanvas* Canvas) {
  // The figures stay in FPath for DrawPath; only the flag is dropped.
  if (Canvas) Canvas->FInPath = false;
}

void TQXGraphicInterface::DrawPath(TQXFMXCanvas* Canvas, bool Fill, bool Stroke) {
  if (!Canvas) return;
  // Under the even-odd rule a figure lying inside another cuts a hole, so an ellipse added within
  // a polygon is left unfilled.
  if (!Canvas->FPath.IsEmpty() && (Fill || Stroke)) Canvas->Canvas().DrawPath(Canvas->FPath, frEvenOdd, Fill, Stroke);
  // The path is emptied even when nothing was drawn, so each path can be drawn once.
  Canvas->FPath.Clear();
  Canvas->FInPath = false;
}

void TQXGraphicInterface::SetAntialiasing(TQXFMXCanvas* Canvas, bool Value) {
  if (Canvas) Canvas->Canvas().SetAntialias(Value);
}

TRectF TQXGraphicInterface::AlignRectToPixels(TQXFMXCanvas*, const TRectF& R) const {
  // Each edge is rounded by itself, so rectangles sharing an edge still meet. The size can change:
  // 0.4 to 1.6 becomes 0 to 2, while 0.5 to 1.4 becomes 1 to 1, which Rectangle skips.
  return {RoundToPixel(R.Left), RoundToPixel(R.Top), RoundToPixel(R.Right), RoundToPixel(R.Bottom)};
}

TPointF TQXGraphicInterface::AlignPointToPixels(TQXFMXCanvas*, TPointF P) const {
  return {RoundToPixel(P.X), RoundToPixel(P.Y)};
}

// --- factory and pictures ------------------------------------------------------------------

std::unique_ptr<TQXGraphicInterface> TQXGraphicInterfaceFactory::CreateDrawingGraphicInterface() const {
  return std::make_unique<TQXGraphicInterface>();
}

const TQXGraphicInterfaceFactory& QXGraphicInterfaceFactory() {
  // Built on the first call and shared by all callers afterwards.
  static const TQXGraphicInterfaceFactory Factory;
  return Factory;
}

TQXRasterGraphicFM::TQXRasterGraphicFM(std::unique_ptr<TBitmap> Bitmap) : TQXGraphicFM(gkPng), FBitmap(std::move(Bitmap)) {
  // The null test has to come first, since IsEmpty is called through the pointer. Past this check
  // FBitmap can be dereferenced for the handler.
  if (!FBitmap || FBitmap->IsEmpty()) throw EInvalidOperation(u"A raster picture needs a bitmap with pixels");
  QXGraphicHandler().AssignBitmap(*this, *FBitmap);
}

}  // namespace qx
