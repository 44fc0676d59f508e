// The visualizers that draw figures of their own: area size, bar, gauge, pie and signal
// strength. Each DisplayValue reads the value range, converts its lengths, fits and places
// its box, and draws through a graphic interface made for the call.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "Quillon/QXUtils.h"
#include "Rtl/PropertyStreaming.h"
#include "Visualizers/fmxQXReportValueVisualizer.Private.h"
#include "Visualizers/fmxQXReportValueVisualizer.h"

namespace qx {

namespace {
using viz::Larger1;
using viz::RoundEven;
using viz::TDrawing;
}  // namespace

// --- area size ------------------------------------------------------------------------------

void TQXReportAreaSizeVisualizer::Assign(const TPersistent* Source) {
  // A source of another class skips this block and leaves the copy to the base Assign, which also
  // runs after a match to take over the shared settings.
  if (auto* S = dynamic_cast<const TQXReportAreaSizeVisualizer*>(Source)) {
    MinSize = S->MinSize;
    MaxSize = S->MaxSize;
    Shape = S->Shape;
    Gradient = S->Gradient;
  }
  TQXReportCustomValueVisualizer::Assign(Source);
}

// The settings are plain numbers whose meaning depends on the style's units. A length field added
// to this class must be converted here too, or its old number would be read in the new units.
void TQXReportAreaSizeVisualizer::ConvertToDifferentUnits(const TQXStyle& AQXStyle, TQXStyleUnits OldUnits,
                                                          TQXStyleUnits NewUnits) {
  TQXReportCustomValueVisualizer::ConvertToDifferentUnits(AQXStyle, OldUnits, NewUnits);
  MinSize = TQXStyle::GetAsDifferentUnitsEx(MinSize, OldUnits, NewUnits);
  MaxSize = TQXStyle::GetAsDifferentUnitsEx(MaxSize, OldUnits, NewUnits);
}

// Starts from a square on the shorter side of Size, raises it until the smallest figure fits with
// its margins, then cuts it to the largest figure. The result need not stay square, because the
// horizontal and vertical margins are added separately.
TSizeF TQXReportAreaSizeVisualizer::GetContentSize(const TSizeF& Size, const TQXStyle& AQXStyle,
                                                   int PixelsPerInch) const {
  const float Ppi = static_cast<float>(PixelsPerInch);
  auto Px = [&](TQXStyleLength L) { return LengthToDevicePixels(L, AQXStyle, nullptr, Ppi, true); };
  float W = Larger1(std::min(Size.Width, Size.Height)), H = W;
  const float ms = Px(MinSize), hm = Px(HMargin), vm = Px(VMargin);
  // The upper limit is lifted to the lower one, so a MaxSize below MinSize cannot undo the
  // minimum. With a minimum of 30, a maximum of 10 and margins of 1 pixel, a width of 20 first
  // becomes 32 and the cap is 32 as well.
  const float xs = std::max(Px(MaxSize), ms);
  W = std::max(W, ms + 2 * hm);
  H = std::max(H, ms + 2 * vm);
  // A MaxSize of 0 means no upper limit, here and in DisplayValue.
  if (MaxSize > 0) {
    W = std::min(W, xs + 2 * hm);
    H = std::min(H, xs + 2 * vm);
  }
  return {W, H};
}

// Turns the value into a fraction of the range, blends the areas of the smallest and largest
// figure by it, and solves the blended area for the half sides of the figure. The box is placed
// for the largest figure, so the centre does not depend on the value.
void TQXReportAreaSizeVisualizer::DisplayValue(TCanvas& Canvas, const TRectF& R, const TSizeF& MinCellSize,
                                               const Variant& Value, const TQXStyle& AQXStyle, bool, bool,
                                               PQXScreenAndDevice PSaD, float PixelsPerInch,
                                               TQXReportDrawingMode DrawingMode, bool InPaintMethod) {
  // Outside value mode the fraction stays 1 and the largest figure is drawn.
  long double f = 1;
  if (DrawingMode == qxrdmValue) {
    long double Min = 0, Max = 0, Val = 0;
    if (!GetMMV(Min, Max, Val, Value, true, true)) return;
    f = (Val - Min) / (Max - Min);
  }
  auto Len = [&](TQXStyleLength L, bool Horz) { return LengthToDevicePixels(L, AQXStyle, PSaD, PixelsPerInch, Horz); };
  const float mw = Len(MinSize, true), mh = Len(MinSize, false);
  const float xw = std::max(Len(MaxSize, true), mw), xh = std::max(Len(MaxSize, false), mh);
  const float hm = Len(HMargin, true), vm = Len(VMargin, false);
  const bool Circle = Shape == qxrsshCircle;
  // Area in device pixels of the figure that fills a W by H box: an ellipse for the circle, the
  // full rectangle otherwise.
  auto Area = [Circle](float W, float H) {
    return Circle ? std::numbers::pi_v<long double> * W * H / 4 : static_cast<long double>(W) * H;
  };
  float W0 = 0, H0 = 0, W1 = 0, H1 = 0;
  EmbedSquare(mw, mh, W0, H0, 100, PSaD);
  const long double A0 = Area(W0, H0);
  float aw = Larger1(MinCellSize.Width - 2 * hm), ah = Larger1(MinCellSize.Height - 2 * vm);
  // Caps the room left by the cell; xw and xh were already raised to the minimum size above.
  if (MaxSize > 0) {
    aw = std::min(aw, xw);
    ah = std::min(ah, xh);
  }
  EmbedSquare(aw, ah, W1, H1, 100, PSaD);
  // The smallest shape wins over a cell too small for it.
  if (W1 < W0 || H1 < H0) {
    W1 = W0;
    H1 = H0;
  }
  // The blend runs over areas, not side lengths, so that twice the distance from Min adds twice
  // the area. For squares with sides 10 and 30 and a fraction of 0.5 the area is 100 + 0.5 * 800 =
  // 500, which gives a side of about 22.4 and not 20.
  const long double A = A0 + f * (Area(W1, H1) - A0);

  TRectF Box(R.Left + hm, R.Top + vm, R.Right - hm, R.Bottom - vm);
  // For left and right alignment the box shrinks to the width of the largest figure, so smaller
  // figures are centred within that width instead of touching the margin. Other alignments keep
  // the whole width and centre in it. The vertical alignment below works the same way.
  if (HAlign == qxchaLeft) Box.Right = Box.Left + W1;
  else if (HAlign == qxchaRight) Box.Left = Box.Right - W1;
  if (VAlign == qxcvaTop) Box.Bottom = Box.Top + H1;
  else if (VAlign == qxcvaBottom) Box.Top = Box.Bottom - H1;
  // Margins wider than the cell leave no box. The negated comparison also stops on NaN.
  if (!(Box.Width() > 0) || !(Box.Height() > 0)) return;
  const float cx = Box.Left + Box.Width() / 2, cy = Box.Top + Box.Height() / 2;
  // A device with different resolutions: physically round is wider or taller in pixels.
  const long double k = PSaD && PSaD->DevicePpiY > 0 ? static_cast<long double>(PSaD->DevicePpiX) / PSaD->DevicePpiY
                                                     : 1.0L;

  TDrawing D(Canvas, InPaintMethod);
  viz::SetPenAndBrush(*D.GI, D.C, GetLineAlphaColor(), GetAlphaColor(), false, false, DrawingMode, PSaD,
                      PixelsPerInch);
  D.GI->SetAntialiasing(D.C, Circle);
  // r is the vertical half size and k * r the horizontal one. The ellipse has the area pi * k * r
  // * r and the rectangle 4 * k * r * r, and both are solved for r here. With k = 2 and a square's
  // area of 800, r is 10 and rx is 20, a box of 40 by 20 pixels.
  const float r = static_cast<float>(Circle ? std::sqrt(A / (k * std::numbers::pi_v<long double>)) : std::sqrt(A / k) / 2);
  const float rx = static_cast<float>(k * r);
  // Catches a zero size as well as an infinite or NaN fraction coming from the division by the
  // range above.
  if (!(r > 0) || !(rx > 0) || !std::isfinite(r) || !std::isfinite(rx)) return;
  const TRectF Outline(cx - rx, cy - r, cx + rx, cy + r);
  // Has to follow SetPenAndBrush, since it replaces the plain fill set there. The gradient spans
  // the figure's own outline, so it needs the final size.
  if (Gradient && DrawingMode != qxrdmDesign) viz::SetGradientFill(*D.GI, D.C, Outline);
  if (Circle) D.GI->Ellipse(D.C, Outline);
  else if (Shape == qxrsshSquare) D.GI->Rectangle(D.C, Outline);
}

const TPropertyTable& TQXReportAreaSizeVisualizer::ClassProperties() {
  using V = TQXReportAreaSizeVisualizer;
  // Built on the first call and shared by all instances afterwards. The base class's table is
  // passed in so that the inherited properties are part of this one.
  static const auto table =
      TPropertyTable::Build<V>(&TQXReportCustomValueVisualizer::ClassProperties(), [](TPropertyBuilder<V>& b) {
        b.Integer(u"MinSize", &V::MinSize, [](V& x, int v) { x.MinSize = v; }, 0);
        b.Integer(u"MaxSize", &V::MaxSize, [](V& x, int v) { x.MaxSize = v; }, 0);
        b.Enum(u"Shape", &V::Shape, [](V& x, TQXReportSimpleShape v) { x.Shape = v; }, qxrsshCircle,
               {u"qxrsshCircle", u"qxrsshSquare"});
        b.Boolean(u"Gradient", &V::Gradient, [](V& x, bool v) { x.Gradient = v; }, false);
      });
  return *table;
}

// --- bar --------------------------------------------------------------------------------------

TQXReportBarVisualizer::TQXReportBarVisualizer(TCollection* ACollection) : TQXReportCustomValueVisualizer(ACollection) {}

void TQXReportBarVisualizer::Assign(const TPersistent* Source) {
  // Only another bar visualizer has these fields; the base Assign below runs for any source.
  if (auto* S = dynamic_cast<const TQXReportBarVisualizer*>(Source)) {
    NegativeAlphaColor = S->NegativeAlphaColor;
    NegativeAlphaLineColor = S->NegativeAlphaLineColor;
    AxisAlphaColor = S->AxisAlphaColor;
    BackgroundAlphaColor = S->BackgroundAlphaColor;
    MaxWidth = S->MaxWidth;
    BarDirection = S->BarDirection;
    AxisPosition = S->AxisPosition;
    Gradient = S->Gradient;
    FitWidth = S->FitWidth;
    BackgroundOpacity = S->BackgroundOpacity;
    MaxLength = S->MaxLength;
    LineUsesFillColor = S->LineUsesFillColor;
  }
  TQXReportCustomValueVisualizer::Assign(Source);
}

void TQXReportBarVisualizer::DefineProperties(TFiler& Filer) {
  TQXReportCustomValueVisualizer::DefineProperties(Filer);
  // These four colours are missing from ClassProperties and go through the filer here, under names
  // without the Alpha part of the field names.
  DefineColorProps(Filer, {{u"NegativeColor", &NegativeAlphaColor, 0xFFFF0000},
                           {u"NegativeLineColor", &NegativeAlphaLineColor, 0},
                           {u"AxisColor", &AxisAlphaColor, 0xFF000000},
                           {u"BackgroundColor", &BackgroundAlphaColor, 0}});
}

void TQXReportBarVisualizer::ConvertToDifferentUnits(const TQXStyle& AQXStyle, TQXStyleUnits OldUnits,
                                                     TQXStyleUnits NewUnits) {
  TQXReportCustomValueVisualizer::ConvertToDifferentUnits(AQXStyle, OldUnits, NewUnits);
  // Both limits are lengths and change with the units. BackgroundOpacity is not a length and stays
  // as it is.
  MaxWidth = TQXStyle::GetAsDifferentUnitsEx(MaxWidth, OldUnits, NewUnits);
  MaxLength = TQXStyle::GetAsDifferentUnitsEx(MaxLength, OldUnits, NewUnits);
}

TAlphaColor TQXReportBarVisualizer::FillColor(bool Negative) const {
  // A negative colour of 0 counts as not set, and negative bars then take the normal fill colour.
  // The negative line colour follows the same rule in DisplayValue.
  return Negative && NegativeAlphaColor != 0 ? NegativeAlphaColor : GetAlphaColor();
}

void TQXReportBarVisualizer::GetGradientColors(TAlphaColor& C1, TAlphaColor& C2, bool Negative) const {
  // Beside the axis a negative value is drawn like a positive one, so only its colour differs.
  C1 = FillColor(Negative);
  C2 = QX_ChangeColorLuminance(C1, 2.0);
  // The colours are swapped whenever the bar really grows to the left or upwards, so the fill
  // colour keeps its place relative to the axis. A negative value with direction right grows left
  // and swaps; with direction left it grows right and does not.
  const bool AsNegative = Negative && AxisPosition != qxrbapSide;
  const bool Swap = AsNegative ? (BarDirection == qxrbdRight || BarDirection == qxrbdDown)
                               : (BarDirection == qxrbdLeft || BarDirection == qxrbdUp);
  if (Swap) std::swap(C1, C2);
}

// The limits work as minimum content sizes here: the result grows to hold them and is not cut down
// to them.
TSizeF TQXReportBarVisualizer::GetContentSize(const TSizeF& Size, const TQXStyle& AQXStyle, int PixelsPerInch) const {
  const float Ppi = static_cast<float>(PixelsPerInch);
  auto Px = [&](TQXStyleLength L) { return LengthToDevicePixels(L, AQXStyle, nullptr, Ppi, true); };
  float W = Larger1(Size.Width), H = Larger1(Size.Height);
  const float hm = Px(HMargin), vm = Px(VMargin), mw = Px(MaxWidth), ml = Px(MaxLength);
  // MaxWidth is the thickness across the bar, so it affects the height of horizontal bars and the
  // width of vertical ones. A thickness of 20 with vertical margins of 2 raises the height of a
  // horizontal bar's cell to at least 24.
  if (MaxWidth > 0) {
    if (Horizontal()) H = std::max(H, mw + 2 * vm);
    else W = std::max(W, mw + 2 * hm);
  }
  if (MaxLength > 0) {
    if (Horizontal()) W = std::max(W, ml + 2 * hm);
    else H = std::max(H, ml + 2 * vm);
  }
  return {W, H};
}

// Finds the pixel length available, scales the value range to it, and places the axis at the
// distance a from the end where the bar direction starts. Each bar is first built from the axis in
// that direction and then shifted, so the negative case needs no second set of rectangles.
void TQXReportBarVisualizer::DisplayValue(TCanvas& Canvas, const TRectF& R, const TSizeF& MinCellSize,
                                          const Variant& Value, const TQXStyle& AQXStyle, bool, bool,
                                          PQXScreenAndDevice PSaD, float PixelsPerInch,
                                          TQXReportDrawingMode DrawingMode, bool InPaintMethod) {
  // These values give a full bar over 0 to 100 when no real value is shown.
  long double Min = 0, Max = 100, Val = 100;
  if (DrawingMode == qxrdmValue && !GetMMV(Min, Max, Val, Value, false, true)) return;
  // The axis line appears only if the range reaches below zero; beside the axis, bars share one
  // edge and need no line.
  const bool DrawAxis = AxisAlphaColor != 0 && AxisPosition != qxrbapSide && Min < 0;
  auto Len = [&](TQXStyleLength L, bool Horz) { return LengthToDevicePixels(L, AQXStyle, PSaD, PixelsPerInch, Horz); };
  const float hm = Len(HMargin, true), vm = Len(VMargin, false);
  const float mw = Len(MaxWidth, false), ml = Len(MaxLength, false);
  float W = Larger1(MinCellSize.Width - 2 * hm), H = Larger1(MinCellSize.Height - 2 * vm);
  float L;
  if (Horizontal()) {
    // FitWidth takes the thickness from the whole cell R instead of from MinCellSize. The length L
    // still comes from MinCellSize.
    if (FitWidth) H = R.Height() - 2 * vm;
    L = MinCellSize.Width - 2 * hm;
    if (mw > 0 && H > mw) H = mw;
    if (ml > 0 && W > ml) W = ml;
  } else {
    if (FitWidth) W = R.Width() - 2 * hm;
    L = MinCellSize.Height - 2 * vm;
    if (mw > 0 && W > mw) W = mw;
    if (ml > 0 && H > ml) H = ml;
  }
  if (ml > 0 && L > ml) L = ml;
  // One pixel of the length is set aside, because non-negative bars are moved by one pixel further
  // down to clear the axis line.
  if (AxisPosition != qxrbapSide) L -= 1;  // the axis pixel
  if (!(L > 0)) return;
  const TRectF Box = GetVisualizerRect(R, W, H, hm, vm);

  // Lo and Hi span the stretch between zero and the value: -30 gives -30 to 0, and 30 gives 0 to
  // 30.
  long double Lo = Val < 0 ? Val : 0, Hi = Val < 0 ? 0 : Val, Range = 0;
  const long double M = std::max(std::fabs(Min), std::fabs(Max));
  switch (AxisPosition) {
    // Zero is kept inside the range, so lengths stay proportional to the values. A range of 20 to
    // 80 gives 80, -20 to 80 gives 100, and -50 to -10 gives 50.
    case qxrbapAuto: Range = Min > 0 ? Max : Max > 0 ? Max - Min : -Min; break;
    // Both halves get the same scale, set by the larger magnitude: -20 to 80 gives a range of 160.
    case qxrbapMiddle: Range = 2 * M; break;
    case qxrbapSide:
      // Only magnitudes count here, so -30 and 30 get the same length and differ in colour.
      Range = M;
      Lo = 0;
      Hi = std::fabs(Val);
      break;
  }
  // A range without extent, such as 0 to 0, ends the call before the division below and before the
  // background is drawn.
  if (!(Range > 0)) return;
  const long double s = L / Range;
  long double a = 0;
  // With a range of -20 to 80 and L = 95, s is 0.95 and the axis lies 19 pixels from the start.
  // Without negative values it sits at the start, and with only negative ones at the far end.
  if (AxisPosition == qxrbapAuto) a = Min >= 0 ? 0 : Max >= 0 ? std::fabs(Min) * s : L;
  else if (AxisPosition == qxrbapMiddle) a = L / 2.0L;
  const float af = static_cast<float>(a);

  TDrawing D(Canvas, InPaintMethod);
  TQXGraphicInterface& GI = *D.GI;
  // The background box, in every mode. With margins wider than the cell there is no box.
  GI.SetPen(D.C, 0, 0, psClear);
  GI.SetBrush(D.C, BackgroundAlphaColor, 255);
  GI.SetAntialiasing(D.C, false);
  if (BackgroundAlphaColor != 0 && Box.Width() > 0 && Box.Height() > 0) {
    if (BackgroundOpacity != QXOpaque)
      GI.SetBrush(D.C, WithAlpha(GI.GetBrushColor(D.C), GetPhysicalOpacity(BackgroundOpacity)), 255);
    GI.Rectangle(D.C, Box);
  }

  const bool Negative = Val < 0;
  // Comes after the background box, which left its own brush and a clear pen behind.
  viz::SetPenAndBrush(GI, D.C, Negative && NegativeAlphaLineColor != 0 ? NegativeAlphaLineColor : GetLineAlphaColor(),
                      FillColor(Negative), Gradient, LineUsesFillColor, DrawingMode, PSaD, PixelsPerInch);
  // Whole pixels only, rounded down: a value of 30 at 0.95 pixels per unit is 28.5 and gives 28.
  const float n = static_cast<float>(std::trunc((Hi - Lo) * s));
  TRectF Bar = Box;
  // Lays the bar out from the axis as if the value were positive. With the axis at 19, a bar 28
  // pixels long and direction right covers 19 to 47 from the left edge of the box.
  switch (BarDirection) {
    case qxrbdRight: Bar.Left = Box.Left + af; Bar.Right = Bar.Left + n; break;
    case qxrbdLeft: Bar.Right = Box.Right - af; Bar.Left = Bar.Right - n; break;
    case qxrbdUp: Bar.Bottom = Box.Bottom - af; Bar.Top = Bar.Bottom - n; break;
    case qxrbdDown: Bar.Top = Box.Top + af; Bar.Bottom = Bar.Top + n; break;
  }
  if (AxisPosition != qxrbapSide) {
    // A negative bar goes to the other side of the axis; others step off the axis line.
    const float Shift = Negative ? -n : 1.0f;
    // The shift is mirrored for left and up. With the axis at 19 and direction right, a positive
    // bar of 28 pixels moves to 20 to 48, and a negative one of 9 pixels moves from 19 to 28 back
    // to 10 to 19.
    switch (BarDirection) {
      case qxrbdRight: Bar.Offset(Shift, 0); break;
      case qxrbdLeft: Bar.Offset(-Shift, 0); break;
      case qxrbdUp: Bar.Offset(0, -Shift); break;
      case qxrbdDown: Bar.Offset(0, Shift); break;
    }
  }
  // A value that rounds to zero pixels draws no bar, but the axis below is still drawn.
  if (Bar.Width() > 0 && Bar.Height() > 0) {
    if (Gradient && DrawingMode != qxrdmDesign) {
      TAlphaColor C1 = 0, C2 = 0;
      GetGradientColors(C1, C2, Negative);
      GI.GradientRectangle(D.C, C1, Bar, C2, !Horizontal());
    } else {
      GI.Rectangle(D.C, Bar);
    }
  }
  if (DrawAxis) {
    // Drawn last, so that the bar does not cover it. The line runs on through the margins, beyond
    // the box on both sides.
    GI.SetPen(D.C, AxisAlphaColor, PSaD ? QX_YToDevice(1.0, PSaD) : 1.0f, psDash);
    GI.SetBrush(D.C, 0, 255);
    switch (BarDirection) {
      case qxrbdRight: GI.Line(D.C, Box.Left + af, Box.Top - vm, Box.Left + af, Box.Bottom + vm); break;
      // The extra pixel is the mirrored form of the step off the axis: for left and up, the pixel
      // kept free lies just before Box.Right - af or Box.Bottom - af.
      case qxrbdLeft: GI.Line(D.C, Box.Right - af - 1, Box.Top - vm, Box.Right - af - 1, Box.Bottom + vm); break;
      case qxrbdUp: GI.Line(D.C, Box.Left - hm, Box.Bottom - af - 1, Box.Right + hm, Box.Bottom - af - 1); break;
      case qxrbdDown: GI.Line(D.C, Box.Left - hm, Box.Top + af, Box.Right + hm, Box.Top + af); break;
    }
  }
}

const TPropertyTable& TQXReportBarVisualizer::ClassProperties() {
  using V = TQXReportBarVisualizer;
  static const auto table =
      TPropertyTable::Build<V>(&TQXReportCustomValueVisualizer::ClassProperties(), [](TPropertyBuilder<V>& b) {
        // The opacity is clamped when it is set; the lengths below are stored as given.
        b.Integer(u"BackgroundOpacity", &V::BackgroundOpacity,
                  [](V& x, int v) { x.BackgroundOpacity = std::clamp(v, 0, QXOpaque); }, 50000);
        b.Enum(u"BarDirection", &V::BarDirection, [](V& x, TQXReportBarDirection v) { x.BarDirection = v; },
               qxrbdRight, {u"qxrbdRight", u"qxrbdLeft", u"qxrbdUp", u"qxrbdDown"});
        b.Integer(u"MaxWidth", &V::MaxWidth, [](V& x, int v) { x.MaxWidth = v; }, 0);
        b.Integer(u"MaxLength", &V::MaxLength, [](V& x, int v) { x.MaxLength = v; }, 0);
        b.Enum(u"AxisPosition", &V::AxisPosition, [](V& x, TQXReportBarAxisPosition v) { x.AxisPosition = v; },
               qxrbapAuto, {u"qxrbapAuto", u"qxrbapMiddle", u"qxrbapSide"});
        b.Boolean(u"LineUsesFillColor", &V::LineUsesFillColor, [](V& x, bool v) { x.LineUsesFillColor = v; }, true);
        b.Boolean(u"Gradient", &V::Gradient, [](V& x, bool v) { x.Gradient = v; }, false);
        b.Boolean(u"FitWidth", &V::FitWidth, [](V& x, bool v) { x.FitWidth = v; }, true);
      });
  return *table;
}

// --- gauge ------------------------------------------------------------------------------------

TQXReportGaugeVisualizer::TQXReportGaugeVisualizer(TCollection* ACollection)
    : TQXReportCustomValueVisualizer(ACollection) {
  // The settings here belong to the base class and are changed after its constructor has run. A
  // new gauge starts with an opaque white dial and a fixed range of 0 to 100, so a plain
  // percentage can be shown without further setup.
  SetAlphaColor(0xFFFFFFFF);
  AutoMinValue = false;
  AutoMaxValue = false;
  MinValue = 0;
  MaxValue = 100;
}

void TQXReportGaugeVisualizer::Assign(const TPersistent* Source) {
  // Copies the zone layout and colours; the range and dial colour set in the constructor are not
  // fields handled here and are left to the base Assign.
  if (auto* S = dynamic_cast<const TQXReportGaugeVisualizer*>(Source)) {
    YellowAreaPercent = S->YellowAreaPercent;
    RedAreaPercent = S->RedAreaPercent;
    GreenAreaAlphaColor = S->GreenAreaAlphaColor;
    YellowAreaAlphaColor = S->YellowAreaAlphaColor;
    RedAreaAlphaColor = S->RedAreaAlphaColor;
    MiddleAlphaColor = S->MiddleAlphaColor;
    RedLowValues = S->RedLowValues;
    SingleColorMode = S->SingleColorMode;
    MaxSize = S->MaxSize;
  }
  TQXReportCustomValueVisualizer::Assign(Source);
}

void TQXReportGaugeVisualizer::DefineProperties(TFiler& Filer) {
  TQXReportCustomValueVisualizer::DefineProperties(Filer);
  // The zone colours and the hub colour are streamed here and are not listed in ClassProperties.
  DefineColorProps(Filer, {{u"GreenAreaColor", &GreenAreaAlphaColor, 0xFF89C541},
                           {u"YellowAreaColor", &YellowAreaAlphaColor, 0xFFF8CF39},
                           {u"RedAreaColor", &RedAreaAlphaColor, 0xFFD93033},
                           {u"MiddleColor", &MiddleAlphaColor, 0xFFFFFFFF}});
}

void TQXReportGaugeVisualizer::ConvertToDifferentUnits(const TQXStyle& AQXStyle, TQXStyleUnits OldUnits,
                                                       TQXStyleUnits NewUnits) {
  TQXReportCustomValueVisualizer::ConvertToDifferentUnits(AQXStyle, OldUnits, NewUnits);
  MaxSize = TQXStyle::GetAsDifferentUnitsEx(MaxSize, OldUnits, NewUnits);
}

// Splits the half circle into three zones that add up to 180 degrees, with green taking what red
// and yellow leave. With 33 percent each, red and yellow get 59.4 degrees and green 61.2.
void TQXReportGaugeVisualizer::GetAngles(double& RedAngle, double& YellowAngle, double& GreenAngle) const {
  int r = std::clamp(RedAreaPercent, 0, 100), y = std::clamp(YellowAreaPercent, 0, 100);
  // Shares above 100 percent together are scaled down in proportion. Red 80 and yellow 60 become
  // 57 and 43, which is 102.6 and 77.4 degrees, and nothing remains for green. Taking yellow as
  // the remainder keeps the sum at exactly 100 after rounding.
  if (r + y > 100) {
    r = static_cast<int>(RoundEven(r * 100.0 / (r + y)));
    y = 100 - r;
  }
  RedAngle = r * 1.8;
  YellowAngle = y * 1.8;
  GreenAngle = 180 - RedAngle - YellowAngle;
}

TSizeF TQXReportGaugeVisualizer::GetContentSize(const TSizeF& Size, const TQXStyle& AQXStyle,
                                                int PixelsPerInch) const {
  const float Ppi = static_cast<float>(PixelsPerInch);
  auto Px = [&](TQXStyleLength L) { return LengthToDevicePixels(L, AQXStyle, nullptr, Ppi, true); };
  const float m = Larger1(std::min(Size.Width, Size.Height));
  // The dial is the upper half of a circle, so half the width is enough, plus one pixel.
  float W = m, H = m / 2 + 1;
  if (MaxSize > 0) {
    W = std::min(W, Px(MaxSize) + 2 * Px(HMargin));
    H = std::min(H, Px(MaxSize) + 2 * Px(VMargin));
  }
  return {W, H};
}

// Converts the value to an angle of 0 to 180 degrees measured from the left end, paints the zones
// up to that angle, then covers the centre with the hub and draws the lines on top. The order
// matters, since each step paints over the one before.
void TQXReportGaugeVisualizer::DisplayValue(TCanvas& Canvas, const TRectF& R, const TSizeF& MinCellSize,
                                            const Variant& Value, const TQXStyle& AQXStyle, bool, bool,
                                            PQXScreenAndDevice PSaD, float PixelsPerInch,
                                            TQXReportDrawingMode DrawingMode, bool InPaintMethod) {
  // Sample angle used outside value mode.
  double v = 120;
  if (DrawingMode == qxrdmValue) {
    long double Min = 0, Max = 0, Val = 0;
    if (!GetMMV(Min, Max, Val, Value, false, true)) return;
    // In a range of 0 to 100, a value of 25 becomes 45 degrees.
    v = static_cast<double>((Val - Min) * 180 / (Max - Min));
  }
  auto Len = [&](TQXStyleLength L, bool Horz) { return LengthToDevicePixels(L, AQXStyle, PSaD, PixelsPerInch, Horz); };
  const float hm = Len(HMargin, true), vm = Len(VMargin, false);
  float aw = Larger1(MinCellSize.Width - 2 * hm), ah = Larger1(MinCellSize.Height - 2 * vm);
  if (MaxSize > 0) {
    aw = std::min(aw, Len(MaxSize, true));
    ah = std::min(ah, Len(MaxSize, false));
  }
  float W = 0, H = 0;
  EmbedSquare(aw, ah, W, H, 100, PSaD);
  // Only half of the circle's height is placed in the cell. Dial below restores the full height,
  // because the pie and arc calls need the bounds of the whole circle.
  const TRectF Box = GetVisualizerRect(R, W, H / 2, hm, vm);
  const TRectF Dial(Box.Left, Box.Top, Box.Right, Box.Top + H);  // its lower half is never drawn
  double RedAngle = 0, YellowAngle = 0, GreenAngle = 0;
  GetAngles(RedAngle, YellowAngle, GreenAngle);

  TDrawing D(Canvas, InPaintMethod);
  TQXGraphicInterface& GI = *D.GI;
  GI.SetBrush(D.C, GetAlphaColor(), 255);
  GI.SetPen(D.C, 0, 0, psClear);
  // Angle 180 is the left end, and a sweep of 180 runs over the top to the right end.
  if (GetAlphaColor() != 0) GI.Pie(D.C, Dial, 180, 180);
  if (DrawingMode != qxrdmDesign) {
    // The value's angle runs through the zones from the left end.
    auto Zone = [&](TAlphaColor Color, double Start, double Sweep) {
      // v holds the angle not yet used up and shrinks with each zone, so the zones must be called
      // from left to right with Start equal to the sum of the sweeps before. With v = 100 and
      // zones of 61.2, 59.4 and 59.4 degrees, the first is filled, the second gets 38.8 and the
      // third nothing.
      const double Covered = v < Sweep ? v : Sweep;
      // Skips zones the value does not reach, zones of zero size and tiny leftovers of the
      // floating-point subtraction.
      if (Covered < 1e-8) return;
      if (!SingleColorMode) {
        GI.SetBrush(D.C, Color, 255);
        GI.Pie(D.C, Dial, 180 + Start, Covered);
      } else if (v - Covered <= 1.00000001) {
        GI.SetBrush(D.C, Color, 255);
        GI.Pie(D.C, Dial, 180, Start + Covered);
      }
      v -= Covered;
    };
    if (!RedLowValues) {
      Zone(GreenAreaAlphaColor, 0, GreenAngle);
      Zone(YellowAreaAlphaColor, GreenAngle, YellowAngle);
      Zone(RedAreaAlphaColor, GreenAngle + YellowAngle, RedAngle);
    } else {
      Zone(RedAreaAlphaColor, 0, RedAngle);
      Zone(YellowAreaAlphaColor, RedAngle, YellowAngle);
      Zone(GreenAreaAlphaColor, RedAngle + YellowAngle, GreenAngle);
    }
  }
  // A quarter off every side leaves a hub with half the diameter of the dial: for a width of 100
  // it runs from 25 to 75.
  const float hw = W / 4, hh = H / 4;
  const TRectF Hub(Dial.Left + hw, Dial.Top + hh, Dial.Right - hw, Dial.Bottom - hh);
  // The hub hides the middle of the sectors and turns them into a ring. A colour of 0 leaves full
  // sectors.
  if (MiddleAlphaColor != 0) {
    GI.SetBrush(D.C, MiddleAlphaColor, 255);
    GI.Pie(D.C, Hub, 180, 180);
  }
  // Design mode draws the outline even without a line colour, in grey, because the zones are not
  // painted there.
  if (GetLineAlphaColor() != 0 || DrawingMode == qxrdmDesign) {
    GI.SetPen(D.C, GetLineAlphaColor() != 0 ? GetLineAlphaColor() : 0xFFC0C0C0, PSaD ? QX_YToDevice(1.0, PSaD) : 1.0f,
              psSolid);
    GI.Arc(D.C, Dial, 180, 180);
    // The height of the circle's centre, where the half dial ends. With a hub the base line is
    // drawn in two pieces under the ring, leaving the hub open below.
    const float c = Dial.Top + 2 * hh;
    if (MiddleAlphaColor != 0) {
      GI.Arc(D.C, Hub, 180, 180);
      GI.Line(D.C, Dial.Left, c, Dial.Left + hw, c);
      GI.Line(D.C, Dial.Right - hw, c, Dial.Right, c);
    } else {
      GI.Line(D.C, Dial.Left, c, Dial.Right, c);
    }
  }
}

const TPropertyTable& TQXReportGaugeVisualizer::ClassProperties() {
  using V = TQXReportGaugeVisualizer;
  static const auto table =
      TPropertyTable::Build<V>(&TQXReportCustomValueVisualizer::ClassProperties(), [](TPropertyBuilder<V>& b) {
        // The percentages are stored unchecked; GetAngles clamps them and settles a sum above 100.
        b.Integer(u"RedAreaPercent", &V::RedAreaPercent, [](V& x, int v) { x.RedAreaPercent = v; }, 33);
        b.Integer(u"YellowAreaPercent", &V::YellowAreaPercent, [](V& x, int v) { x.YellowAreaPercent = v; }, 33);
        b.Boolean(u"RedLowValues", &V::RedLowValues, [](V& x, bool v) { x.RedLowValues = v; }, false);
        b.Boolean(u"SingleColorMode", &V::SingleColorMode, [](V& x, bool v) { x.SingleColorMode = v; }, false);
        b.Integer(u"MaxSize", &V::MaxSize, [](V& x, int v) { x.MaxSize = v; }, 0);
      });
  return *table;
}

// --- pie --------------------------------------------------------------------------------------

TQXReportPieVisualizer::TQXReportPieVisualizer(TCollection* ACollection) : TQXReportCustomValueVisualizer(ACollection) {
  // Set after the base constructor, so a new pie has a visible outline.
  SetLineAlphaColor(0xFF638EC6);
}

void TQXReportPieVisualizer::Assign(const TPersistent* Source) {
  // The line colour is not among these fields; it belongs to the base class and is left to its
  // Assign.
  if (auto* S = dynamic_cast<const TQXReportPieVisualizer*>(Source)) {
    LineWidth = S->LineWidth;
    Gap = S->Gap;
    Gradient = S->Gradient;
    MaxSize = S->MaxSize;
    PartsCount = S->PartsCount;
  }
  TQXReportCustomValueVisualizer::Assign(Source);
}

void TQXReportPieVisualizer::ConvertToDifferentUnits(const TQXStyle& AQXStyle, TQXStyleUnits OldUnits,
                                                     TQXStyleUnits NewUnits) {
  TQXReportCustomValueVisualizer::ConvertToDifferentUnits(AQXStyle, OldUnits, NewUnits);
  // Gap and LineWidth are lengths like MaxSize and have to change units with it.
  LineWidth = TQXStyle::GetAsDifferentUnitsEx(LineWidth, OldUnits, NewUnits);
  Gap = TQXStyle::GetAsDifferentUnitsEx(Gap, OldUnits, NewUnits);
  MaxSize = TQXStyle::GetAsDifferentUnitsEx(MaxSize, OldUnits, NewUnits);
}

TSizeF TQXReportPieVisualizer::GetContentSize(const TSizeF& Size, const TQXStyle& AQXStyle, int PixelsPerInch) const {
  const float Ppi = static_cast<float>(PixelsPerInch);
  auto Px = [&](TQXStyleLength L) { return LengthToDevicePixels(L, AQXStyle, nullptr, Ppi, true); };
  // A square on the shorter side; the limit below may cut width and height differently when the
  // margins differ.
  float W = Larger1(std::min(Size.Width, Size.Height)), H = W;
  if (MaxSize > 0) {
    W = std::min(W, Px(MaxSize) + 2 * Px(HMargin));
    H = std::min(H, Px(MaxSize) + 2 * Px(VMargin));
  }
  return {W, H};
}

// Maps the value to a sweep of 0 to 360 degrees, fills a sector inset by the gap, and draws the
// circle line around the full size last. Design mode shows just the outline, as the sector is
// filled with colour 0 there.
void TQXReportPieVisualizer::DisplayValue(TCanvas& Canvas, const TRectF& R, const TSizeF& MinCellSize,
                                          const Variant& Value, const TQXStyle& AQXStyle, bool, bool,
                                          PQXScreenAndDevice PSaD, float PixelsPerInch,
                                          TQXReportDrawingMode DrawingMode, bool InPaintMethod) {
  // Sample sweep used outside value mode.
  double Sweep = 250;
  if (DrawingMode == qxrdmValue) {
    long double Min = 0, Max = 0, Val = 0;
    if (!GetMMV(Min, Max, Val, Value, false, true)) return;
    // In a range of 0 to 100, a value of 25 becomes 90 degrees.
    Sweep = static_cast<double>((Val - Min) * 360 / (Max - Min));
  }
  auto Len = [&](TQXStyleLength L, bool Horz) { return LengthToDevicePixels(L, AQXStyle, PSaD, PixelsPerInch, Horz); };
  const float hm = Len(HMargin, true), vm = Len(VMargin, false);
  const float gx = Len(Gap, true), gy = Len(Gap, false);
  float W = Larger1(MinCellSize.Width - 2 * hm), H = Larger1(MinCellSize.Height - 2 * vm);
  if (MaxSize > 0) {
    W = std::min(W, Len(MaxSize, true));
    H = std::min(H, Len(MaxSize, false));
  }
  EmbedSquare(W, H, W, H, 100, PSaD);
  TRectF Box = GetVisualizerRect(R, W, H, hm, vm);
  // Kept before Box is shrunk by the gap, so the circle line stays at full size and the gap opens
  // between line and sector.
  const TRectF Outline = Box;
  // Rounds the sweep to whole parts. With 8 parts a step is 45 degrees, so 100 degrees is 2.2
  // steps and becomes 90. A count of 0 leaves the sweep continuous.
  if (PartsCount > 0) {
    const double Step = 360.0 / PartsCount;
    Sweep = RoundEven(Sweep / Step) * Step;
  }

  TDrawing D(Canvas, InPaintMethod);
  TQXGraphicInterface& GI = *D.GI;
  GI.SetPen(D.C, 0, 0, psClear);
  // A fill colour of 0 is replaced by opaque black when a value is drawn, so the sector does not
  // vanish.
  GI.SetBrush(D.C, DrawingMode != qxrdmDesign ? (GetAlphaColor() != 0 ? GetAlphaColor() : 0xFF000000) : 0, 255);
  Box.Inflate(-gx, -gy);
  // A gap that eats the whole circle leaves no sector.
  if (Box.Width() > 0 && Box.Height() > 0) {
    if (Gradient && DrawingMode != qxrdmDesign) viz::SetGradientFill(GI, D.C, Box);
    // Angle -90 is the top of the circle, where the sector starts.
    GI.Pie(D.C, Box, -90, Sweep);
  }
  if ((GetLineAlphaColor() != 0 && LineWidth > 0) || DrawingMode == qxrdmDesign) {
    if (GetLineAlphaColor() == 0 && DrawingMode != qxrdmDesign) {
      GI.SetPen(D.C, 0, 0, psClear);
    } else {
      // In design mode a line width of 0 is replaced by one standard pixel, so the placeholder
      // circle can be seen.
      const float Width = DrawingMode == qxrdmDesign && LineWidth == 0
                              ? static_cast<float>(TQXStyle::StandardPixelsToPixels(1, PixelsPerInch))
                              : Len(LineWidth, false);
      // The inside-frame style keeps a thick line within the outline instead of letting it reach
      // beyond the box.
      GI.SetPen(D.C, GetLineAlphaColor() != 0 ? GetLineAlphaColor() : 0xFFC0C0C0, Width, psInsideFrame);
    }
    // The brush is cleared first, otherwise the ellipse would paint over the sector.
    GI.SetBrush(D.C, 0, 255);
    GI.Ellipse(D.C, Outline);
  }
}

const TPropertyTable& TQXReportPieVisualizer::ClassProperties() {
  using V = TQXReportPieVisualizer;
  // The line colour is stored once, as the colour pair of every visualizer.
  static const auto table =
      TPropertyTable::Build<V>(&TQXReportCustomValueVisualizer::ClassProperties(), [](TPropertyBuilder<V>& b) {
        b.Integer(u"LineWidth", &V::LineWidth, [](V& x, int v) { x.LineWidth = v; }, 1);
        b.Integer(u"Gap", &V::Gap, [](V& x, int v) { x.Gap = v; }, 2);
        b.Boolean(u"Gradient", &V::Gradient, [](V& x, bool v) { x.Gradient = v; }, false);
        b.Integer(u"MaxSize", &V::MaxSize, [](V& x, int v) { x.MaxSize = v; }, 0);
        b.Integer(u"PartsCount", &V::PartsCount, [](V& x, int v) { x.PartsCount = v; }, 0);
      });
  return *table;
}

// --- signal strength ----------------------------------------------------------------------------

TQXReportSignalStrengthVisualizer::TQXReportSignalStrengthVisualizer(TCollection* ACollection)
    : TQXReportCustomValueVisualizer(ACollection) {}

void TQXReportSignalStrengthVisualizer::Assign(const TPersistent* Source) {
  // A source of another class keeps these fields unchanged and goes straight to the base Assign.
  if (auto* S = dynamic_cast<const TQXReportSignalStrengthVisualizer*>(Source)) {
    PartsCount = S->PartsCount;
    Gradient = S->Gradient;
    Spacing = S->Spacing;
    MaxSize = S->MaxSize;
    LineAlphaColorEmpty = S->LineAlphaColorEmpty;
    AlphaColorEmpty = S->AlphaColorEmpty;
    LineUsesFillColor = S->LineUsesFillColor;
    DisplayStyle = S->DisplayStyle;
    OpacityEmpty = S->OpacityEmpty;
  }
  TQXReportCustomValueVisualizer::Assign(Source);
}

void TQXReportSignalStrengthVisualizer::DefineProperties(TFiler& Filer) {
  TQXReportCustomValueVisualizer::DefineProperties(Filer);
  // The look of the empty parts has its own fill and line colour, streamed here and not listed in
  // ClassProperties.
  DefineColorProps(Filer,
                   {{u"ColorEmpty", &AlphaColorEmpty, 0}, {u"LineColorEmpty", &LineAlphaColorEmpty, 0xFFC0C0C0}});
}

void TQXReportSignalStrengthVisualizer::ConvertToDifferentUnits(const TQXStyle& AQXStyle, TQXStyleUnits OldUnits,
                                                                TQXStyleUnits NewUnits) {
  TQXReportCustomValueVisualizer::ConvertToDifferentUnits(AQXStyle, OldUnits, NewUnits);
  // PartsCount and OpacityEmpty are not lengths and stay out of the conversion.
  Spacing = TQXStyle::GetAsDifferentUnitsEx(Spacing, OldUnits, NewUnits);
  MaxSize = TQXStyle::GetAsDifferentUnitsEx(MaxSize, OldUnits, NewUnits);
}

TSizeF TQXReportSignalStrengthVisualizer::GetContentSize(const TSizeF& Size, const TQXStyle& AQXStyle,
                                                         int PixelsPerInch) const {
  const float Ppi = static_cast<float>(PixelsPerInch);
  auto Px = [&](TQXStyleLength L) { return LengthToDevicePixels(L, AQXStyle, nullptr, Ppi, true); };
  float W = Larger1(std::min(Size.Width, Size.Height)), H = W;
  if (MaxSize > 0) {
    W = std::min(W, Px(MaxSize) + 2 * Px(HMargin));
    H = std::min(H, Px(MaxSize) + 2 * Px(VMargin));
  }
  return {W, H};
}

// Draws n parts side by side, rising from left to right. The first F of them use the normal
// colours, and at part F the pen and brush switch once to the look for empty parts. X carries the
// right edge of one part over to the next.
void TQXReportSignalStrengthVisualizer::DisplayValue(TCanvas& Canvas, const TRectF& R, const TSizeF& MinCellSize,
                                                     const Variant& Value, const TQXStyle& AQXStyle, bool, bool,
                                                     PQXScreenAndDevice PSaD, float PixelsPerInch,
                                                     TQXReportDrawingMode DrawingMode, bool InPaintMethod) {
  const int n = PartsCount;
  // Also protects the divisions by n below.
  if (n < 1) return;
  long double Min = 0, Max = 0, Val = 0;
  if (DrawingMode == qxrdmValue && !GetMMV(Min, Max, Val, Value, false, true)) return;
  auto Len = [&](TQXStyleLength L, bool Horz) { return LengthToDevicePixels(L, AQXStyle, PSaD, PixelsPerInch, Horz); };
  const float hm = Len(HMargin, true), vm = Len(VMargin, false), sp = Len(Spacing, true);
  float W = Larger1(MinCellSize.Width - 2 * hm), H = Larger1(MinCellSize.Height - 2 * vm);
  if (MaxSize > 0) {
    W = std::min(W, Len(MaxSize, true));
    H = std::min(H, Len(MaxSize, false));
  }
  EmbedSquare(W, H, W, H, 100, PSaD);
  // The spacing between the parts is taken off first and the part width is cut to whole pixels, so
  // the parts come out equal. For W = 48, four parts and a spacing of 2, (48 - 6) / 4 = 10.5
  // becomes 10.
  const float PW = std::trunc((W - (n - 1) * sp) / n);
  if (!(PW >= 1)) return;
  // The width really used, without a spacing after the last part: 12 * 4 - 2 = 46 in the same
  // example. The box is aligned by this width, so the pixels lost to rounding do not move the
  // figure.
  W = (PW + sp) * n - sp;
  TRectF Box = GetVisualizerRect(R, W, H, hm, vm);
  // Number of filled parts. In a range of 0 to 100 with four parts, a value of 60 gives 2.4 and
  // fills 2. Outside value mode half of the parts are filled.
  const int F = DrawingMode == qxrdmValue ? static_cast<int>(RoundEven(static_cast<double>((Val - Min) * n / (Max - Min))))
                                          : n / 2;

  TDrawing D(Canvas, InPaintMethod);
  TQXGraphicInterface& GI = *D.GI;
  Box = GI.AlignRectToPixels(D.C, Box);
  float pw = 0;
  // Sets pen and brush for one of the two looks and leaves the pen width in pw, which the wedges
  // use for their inset.
  auto Look = [&](bool Empty) {
    const TAlphaColor Line = Empty ? LineAlphaColorEmpty : GetLineAlphaColor();
    viz::SetPenAndBrush(GI, D.C, Line, Empty ? AlphaColorEmpty : GetAlphaColor(), Gradient, LineUsesFillColor,
                        DrawingMode, PSaD, PixelsPerInch);
    TAlphaColor PenColor = 0;
    TPenStyle Style = psSolid;
    // The pen is read back from the interface, because the pen in effect depends on more than the
    // line colour passed in. A clear pen takes no room, so its width counts as 0.
    GI.GetPen(D.C, PenColor, pw, Style);
    if (Style == psClear) pw = 0;
  };
  Look(false);
  TAlphaColor b = GI.GetBrushColor(D.C);
  std::uint8_t op = 255;
  if (DisplayStyle == qxrsssBars) GI.SetAntialiasing(D.C, false);
  float X = Box.Left;
  for (int i = 0; i < n; ++i) {
    // With F = 0 the switch comes before the first part, and with F = n it does not come at all.
    if (i == F) {
      Look(true);
      b = GI.GetBrushColor(D.C);
      TAlphaColor PenColor = 0;
      float Width = 0;
      TPenStyle Style = psSolid;
      GI.GetPen(D.C, PenColor, Width, Style);
      if (Style == psClear && b == 0 && DrawingMode != qxrdmDesign) break;  // empty parts would show nothing
      op = GetPhysicalOpacity(OpacityEmpty);
      // A plain brush gets the empty parts' opacity here. With a gradient the brush is replaced
      // for each part, so the opacity is passed on through op instead.
      if (!(Gradient && DrawingMode != qxrdmDesign)) GI.SetBrush(D.C, b, op);
    }
    if (i > 0) X += sp;
    // The parts stand on the same base line and grow in equal steps: with H = 40 and four parts
    // they are 10, 20, 30 and 40 high.
    TRectF P(X, Box.Bottom - (i + 1) * H / n, X + PW, Box.Bottom);
    // Set anew for each part, because the gradient spans the part's own rectangle.
    if (Gradient && b != 0 && DrawingMode != qxrdmDesign) viz::SetGradientFill(GI, D.C, P, op);
    if (DisplayStyle == qxrsssBars) {
      // Both corners are aligned to pixels, since bars are drawn without antialiasing. P keeps the
      // aligned values, so the next bar starts from the edge really drawn.
      const TPointF TL = GI.AlignPointToPixels(D.C, P.TopLeft()), BR = GI.AlignPointToPixels(D.C, P.BottomRight());
      P = TRectF(TL.X, TL.Y, BR.X, BR.Y);
      GI.Rectangle(D.C, P);
    } else {
      // One slice of the right triangle whose hypotenuse runs from the box's bottom left to
      // its top right, both inset by half the pen.
      auto Snap = [&](TRectF Q) {
        const TPointF TL = GI.AlignPointToPixels(D.C, Q.TopLeft()), BR = GI.AlignPointToPixels(D.C, Q.BottomRight());
        Q = TRectF(TL.X, TL.Y, BR.X, BR.Y);
        // A pen is centred on the path, so an inset of half its width keeps the stroke inside the
        // part.
        Q.Inflate(-pw / 2, -pw / 2);
        return Q;
      };
      const TRectF T = Snap(Box), Q = Snap(P);
      const float TW = T.Width(), TH = T.Height();
      // The inset can use up a narrow box, and h below divides by this width.
      if (TW > 0) {
        // Height of the sloping edge above the base line at x. For a triangle 46 wide and 23 high,
        // a point 10 from the left is 5 high.
        auto h = [&](float x) { return TH * (x - T.Left) / TW; };
        std::vector<TPointF> Pts;
        Pts.push_back({Q.Left, Q.Bottom});
        // The first part begins at the tip of the triangle, where the height is 0, so three points
        // are enough. The others are four-cornered slices with a left side.
        if (i > 0) Pts.push_back({Q.Left, Q.Bottom - h(Q.Left)});
        Pts.push_back({Q.Right, Q.Bottom - h(Q.Right)});
        Pts.push_back({Q.Right, Q.Bottom});
        GI.Polygon(D.C, Pts);
      }
    }
    X = P.Right;
  }
}

// The opacity of the empty parts is limited to 0 to QXOpaque when it is set. PartsCount is stored
// as given, and DisplayValue draws nothing for a count below 1.
const TPropertyTable& TQXReportSignalStrengthVisualizer::ClassProperties() {
  using V = TQXReportSignalStrengthVisualizer;
  static const auto table =
      TPropertyTable::Build<V>(&TQXReportCustomValueVisualizer::ClassProperties(), [](TPropertyBuilder<V>& b) {
        b.Integer(u"Spacing", &V::Spacing, [](V& x, int v) { x.Spacing = v; }, 1);
        b.Integer(u"MaxSize", &V::MaxSize, [](V& x, int v) { x.MaxSize = v; }, 0);
        b.Integer(u"PartsCount", &V::PartsCount, [](V& x, int v) { x.PartsCount = v; }, 4);
        b.Boolean(u"Gradient", &V::Gradient, [](V& x, bool v) { x.Gradient = v; }, true);
        b.Boolean(u"LineUsesFillColor", &V::LineUsesFillColor, [](V& x, bool v) { x.LineUsesFillColor = v; }, true);
        b.Enum(u"DisplayStyle", &V::DisplayStyle, [](V& x, TQXReportSignalStrengthStyle v) { x.DisplayStyle = v; },
               qxrsssWedges, {u"qxrsssBars", u"qxrsssWedges"});
        b.Integer(u"OpacityEmpty", &V::OpacityEmpty, [](V& x, int v) { x.OpacityEmpty = std::clamp(v, 0, QXOpaque); },
                  50000);
      });
  return *table;
}

}  // namespace qx
