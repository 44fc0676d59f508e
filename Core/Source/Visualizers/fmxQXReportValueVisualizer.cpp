// The visualizer base, its shared rules, the collection, and the concrete visualizers.
#include "Visualizers/fmxQXReportValueVisualizer.h"

#include <algorithm>
#include <cmath>

#include "Expressions/fmxQXReportTypes.h"
#include "Quillon/QXUtils.h"
#include "Rtl/ClassRegistry.h"
#include "Rtl/PropertyStreaming.h"
#include "Visualizers/fmxQXReportValueVisualizer.Private.h"

namespace qx {

// --- drawing helpers shared by the visualizers ---------------------------------------------

namespace viz {

// Gives the outline width: with a device, 1.0 converted along its vertical axis; with PSaD null,
// one standard pixel scaled to PixelsPerInch.
float OneDevicePixel(PQXScreenAndDevice PSaD, float PixelsPerInch) {
  return PSaD ? QX_YToDevice(1.0, PSaD) : static_cast<float>(TQXStyle::StandardPixelsToPixels(1, PixelsPerInch));
}

void SetPenAndBrush(TQXGraphicInterface& GI, TQXFMXCanvas* C, TAlphaColor Line, TAlphaColor Fill, bool Gradient,
                    bool LineUsesFillColor, TQXReportDrawingMode Mode, PQXScreenAndDevice PSaD, float PixelsPerInch) {
  // A Line of 0 removes the outline before LineUsesFillColor is looked at, so a fill colour alone
  // never brings one back. Design mode skips this branch because its preview consists of outlines.
  if (Line == 0 && Mode != qxrdmDesign) {
    GI.SetPen(C, 0, 0, psClear);
  } else {
    TAlphaColor Pen;
    // The outline equals the fill under a gradient and is the fill at luminance factor 0.5
    // otherwise. Without a usable fill it takes Line; the grey is reached only in design mode,
    // where Line can still be 0 here.
    if (Gradient && LineUsesFillColor && Fill != 0)
      Pen = Fill;
    else if (LineUsesFillColor && Fill != 0)
      Pen = QX_ChangeColorLuminance(Fill, 0.5);
    else
      Pen = Line != 0 ? Line : 0xFFC0C0C0;
    GI.SetPen(C, Pen, OneDevicePixel(PSaD, PixelsPerInch), psInsideFrame);
  }
  GI.SetBrush(C, Fill != 0 && Mode != qxrdmDesign ? Fill : 0, 255);
}

void SetGradientFill(TQXGraphicInterface& GI, TQXFMXCanvas* C, const TRectF& Rect, std::uint8_t Opacity) {
  // Reads the brush colour back from GI, so the solid brush must be set first, as SetPenAndBrush
  // does. A colour of 0 (no fill, or design mode) leaves the brush as it is.
  const TAlphaColor B = GI.GetBrushColor(C);
  if (B != 0) GI.SetGradientBrush(C, QX_ChangeColorLuminance(B, 2.0), Rect, B, true, Opacity, Opacity);
}

}  // namespace viz

// --- the base -------------------------------------------------------------------------------

TQXReportCustomValueVisualizer::TQXReportCustomValueVisualizer(TCollection* ACollection)
    : TQXReportCustomValueVisualizerBase(ACollection) {}

TSizeF TQXReportCustomValueVisualizer::GetContentSize(const TSizeF& Size, const TQXStyle&, int) const { return Size; }

void TQXReportCustomValueVisualizer::ConvertToDifferentUnits(const TQXStyle&, TQXStyleUnits OldUnits,
                                                             TQXStyleUnits NewUnits) {
  // The margins are rewritten in place, so converting twice between the same two differing units
  // would scale them twice.
  VMargin = TQXStyle::GetAsDifferentUnitsEx(VMargin, OldUnits, NewUnits);
  HMargin = TQXStyle::GetAsDifferentUnitsEx(HMargin, OldUnits, NewUnits);
}

std::unique_ptr<TBitmap> TQXReportCustomValueVisualizer::MakeBitmap(const TSizeF& MinCellSize, const Variant& Value,
                                                                    const TQXStyle& AQXStyle, int PixelsPerInch) {
  const TSizeF Size = GetContentSize(MinCellSize, AQXStyle, PixelsPerInch);
  // A stored size may be anything: the bitmap stays within a sane size whatever it says.
  auto Side = [](float V) {
    // The finite test must come before the clamp: NaN passes through std::clamp, and casting it to
    // int is undefined. NaN and infinity give 1, 0.2 rounds to 0 and gives 1, and 5000 gives 4096.
    const float R = std::isfinite(V) ? viz::RoundEven(V) : 1.0f;
    return static_cast<int>(std::clamp(R, 1.0f, static_cast<float>(QXMaxVisualizerBitmapSide)));
  };
  auto Bmp = std::make_unique<TBitmap>(Side(Size.Width), Side(Size.Height));
  TCanvas Canvas(*Bmp);
  // Both the rectangle and the cell size are read back from the bitmap, so a clamped picture is
  // drawn to the clamped size and not to the requested one. The null device makes PixelsPerInch
  // the resolution.
  DisplayValue(Canvas, TRectF(0, 0, static_cast<float>(Bmp->GetWidth()), static_cast<float>(Bmp->GetHeight())),
               TSizeF(static_cast<float>(Bmp->GetWidth()), static_cast<float>(Bmp->GetHeight())), Value, AQXStyle,
               false, false, nullptr, static_cast<float>(PixelsPerInch), qxrdmValue, false);
  return Bmp;
}

void TQXReportCustomValueVisualizer::Assign(const TPersistent* Source) {
  // A source that is no visualizer copies nothing here and is left to the base call below.
  if (auto* S = dynamic_cast<const TQXReportCustomValueVisualizer*>(Source)) {
    FColor = S->FColor;
    FLineColor = S->FLineColor;
    VMargin = S->VMargin;
    HMargin = S->HMargin;
    VAlign = S->VAlign;
    HAlign = S->HAlign;
  }
  TQXReportCustomValueVisualizerBase::Assign(Source);
}

void TQXReportCustomValueVisualizer::DefineColorProps(TFiler& Filer, std::initializer_list<TColorProp> Props) {
  for (const TColorProp& P : Props) {
    // The lambdas capture the pointer to the colour field, not P, since P refers to a list element
    // that may be gone when a property is read or written.
    TAlphaColor* C = P.Color;
    Filer.DefineProperty(
        P.Name, [C](TReader& R) { *C = ReadQXColorAsColor(R); }, [C](TWriter& W) { WriteQXColorAsColor(W, *C); },
        *C != P.Default);
  }
  // A second pass, because the colour reader overwrites the whole variable that the opacity reader
  // adjusts; an opacity read before its colour would be lost.
  for (const TColorProp& P : Props) {
    TAlphaColor* C = P.Color;
    Filer.DefineProperty(
        String(P.Name) + u"Opacity", [C](TReader& R) { ReadQXColorOpacity(R, *C); },
        [C](TWriter& W) { WriteQXColorOpacity(W, *C); }, ColorHasOpacity(*C));
  }
}

void TQXReportCustomValueVisualizer::DefineProperties(TFiler& Filer) {
  TQXReportCustomValueVisualizerBase::DefineProperties(Filer);
  // The defaults come from virtual getters, while FColor and FLineColor start with this class's
  // values. A subclass that overrides a getter must also set that colour in its constructor, or an
  // unstored default would load as the base colour.
  DefineColorProps(Filer, {{u"Color", &FColor, GetDefaultColorValue()},
                           {u"LineColor", &FLineColor, GetDefaultLineColorValue()}});
}

const TPropertyTable& TQXReportCustomValueVisualizer::ClassProperties() {
  using V = TQXReportCustomValueVisualizer;
  // Built on the first call and chained to the base's table. The defaults given here must equal
  // the field initialisers, and the names must stay in enumerator order.
  static const auto table =
      TPropertyTable::Build<V>(&TQXReportCustomValueVisualizerBase::ClassProperties(), [](TPropertyBuilder<V>& b) {
        b.Integer(u"VMargin", &V::VMargin, [](V& x, int v) { x.VMargin = v; }, 0);
        b.Integer(u"HMargin", &V::HMargin, [](V& x, int v) { x.HMargin = v; }, 0);
        b.Enum(u"VAlign", &V::VAlign, [](V& x, TQXCellVAlign2 v) { x.VAlign = v; }, qxcvaCenter,
               {u"qxcvaTop", u"qxcvaCenter", u"qxcvaBottom"});
        b.Enum(u"HAlign", &V::HAlign, [](V& x, TQXCellHAlign v) { x.HAlign = v; }, qxchaCenter,
               {u"qxchaLeft", u"qxchaCenter", u"qxchaRight"});
      });
  return *table;
}

bool TQXReportCustomValueVisualizer::GetMMV(long double& Min, long double& Max, long double& Val, const Variant& V,
                                            bool MinNotNegative, bool CheckRange) const {
  if (VarIsClearOrNull(MinValue) || VarIsClearOrNull(MaxValue) || VarIsClearOrNull(V)) return false;
  Min = GetFloat(MinValue);
  Max = GetFloat(MaxValue);
  // Raising Min precedes the width check, so a range of -20..-5 becomes 0..-5 and is rejected
  // under CheckRange. On that failure Min and Max are already written, but Val is not.
  if (MinNotNegative && Min < 0) Min = 0;
  if (CheckRange && Max - Min <= 1e-8L) return false;
  Val = GetFloat(V);
  // With -20..80, MinNotNegative and V = -5, Min and Val both become 0. Max is applied last, so it
  // wins if an unchecked range is inverted.
  if (Val < Min) Val = Min;
  if (Val > Max) Val = Max;
  return true;
}

void TQXReportCustomValueVisualizer::EmbedSquare(float MaxW, float MaxH, float& W, float& H, int ScaleX,
                                                 PQXScreenAndDevice PSaD) {
  const int s = ScaleX <= 0 ? 1 : ScaleX;
  const float k = s / 100.0f;
  // Without a device both resolutions are 1, which treats pixels as square.
  const float ppx = PSaD ? static_cast<float>(PSaD->DevicePpiX) : 1.0f;
  const float ppy = PSaD ? static_cast<float>(PSaD->DevicePpiY) : 1.0f;
  // The plain square needs no scaling and so keeps its exact, unrounded side.
  if (s == 100 && ppx == ppy) {
    W = H = std::min(MaxW, MaxH);
    return;
  }
  const float rx = MaxW / ppx, ry = MaxH / ppy;
  // Compares sizes in inches to find the limiting side. For 600 x 600 pixels at 600 x 300 ppi and
  // ScaleX 100, rx = 1 and ry = 2, so width limits: W = 600 and H = 300, one inch each way.
  if (s * ry > 100 * rx) {
    W = MaxW;
    H = ppy * rx / k;
    if (H > MaxH) {
      H = MaxH;
      W = viz::RoundEven(ppx * ry * k);
    }
  } else {
    H = MaxH;
    W = viz::RoundEven(ppx * ry * k);
    // Rounding can push W past a fractional limit: 10.7 becomes 11 against a MaxW of 10.8.
    if (W > MaxW) {
      W = MaxW;
      H = viz::RoundEven(ppy * rx / k);
    }
  }
}

TRectF TQXReportCustomValueVisualizer::GetVisualizerRect(const TRectF& R, float W, float H, float HMarginPx,
                                                         float VMarginPx) const {
  TRectF Res = R;
  switch (HAlign) {
    case qxchaLeft: Res.Left = R.Left + HMarginPx; Res.Right = Res.Left + W; break;
    case qxchaCenter: Res.Left = R.Left + std::trunc((R.Right - R.Left - W) / 2); Res.Right = Res.Left + W; break;
    case qxchaRight: Res.Right = R.Right - HMarginPx; Res.Left = Res.Right - W; break;
  }
  switch (VAlign) {
    case qxcvaTop: Res.Top = R.Top + VMarginPx; Res.Bottom = Res.Top + H; break;
    case qxcvaCenter: Res.Top = R.Top + std::trunc((R.Bottom - R.Top - H) / 2); Res.Bottom = Res.Top + H; break;
    case qxcvaBottom: Res.Bottom = R.Bottom - VMarginPx; Res.Top = Res.Bottom - H; break;
  }
  return Res;
}

float TQXReportCustomValueVisualizer::LengthToDevicePixels(TQXStyleLength L, const TQXStyle& AQXStyle,
                                                           PQXScreenAndDevice PSaD, float PixelsPerInch,
                                                           bool Horizontal) {
  // Zero leaves early so that the one-pixel minimum below doesn't turn an absent margin into a
  // visible one.
  if (L == 0) return 0;
  const float PerInch = static_cast<float>(QXUnitsPerInch(AQXStyle.GetUnits()));
  float D = PixelsPerInch;
  if (PSaD) D = static_cast<float>(Horizontal ? PSaD->DevicePpiX : PSaD->DevicePpiY);
  // A length of 720 at 1440 units per inch and 96 ppi gives 48 pixels; a length of 1 gives about
  // 0.07 and is raised to 1.
  float Res = D * (static_cast<float>(L) / PerInch);
  if (std::fabs(Res) < 1) Res = L > 0 ? 1.0f : -1.0f;
  return Res;
}

std::unique_ptr<TQXGraphicInterface> TQXReportCustomValueVisualizer::CreateGraphicInterface() {
  return QXGraphicInterfaceFactory().CreateDrawingGraphicInterface();
}

// --- the collection -------------------------------------------------------------------------

TQXReportValueVisualizers::TQXReportValueVisualizers(TPersistent* AOwner)
    : TQXReportCustomValueVisualizerCollection(AOwner, TCollectionItemClass::Of<TQXReportCustomValueVisualizer>()) {}

TQXReportCustomValueVisualizer* TQXReportValueVisualizers::Add(TQXReportCustomValueVisualizer* Visualizer) {
  // The object itself changes collection and no copy is made, so the caller's pointer is the one
  // returned. Null passes straight through.
  if (Visualizer) Visualizer->SetCollection(this);
  return Visualizer;
}

void TQXReportValueVisualizers::Assign(const TPersistent* Source) {
  auto* S = dynamic_cast<const TCollection*>(Source);
  if (!S) return TPersistent::Assign(Source);
  if (S == this) return;
  // The whole source is checked before anything is copied; checking item by item during the copy
  // could leave a half-replaced collection.
  for (int i = 0; i < S->Count(); ++i) {
    const TClassInfo* Cls = ClassInfoOf(*S->Items(i));
    // Only visualizers of registered, creatable classes: nothing foreign joins the table.
    if (!dynamic_cast<const TQXReportCustomValueVisualizer*>(S->Items(i)) || !Cls ||
        !Cls->CanCreate<TCollection*>())
      AssignError(Source);
  }
  TCollection::Assign(Source);
}

// --- registration -----------------------------------------------------------------------------

// The order is the one designers list the kinds in.
void QXInit_fmxQXReportValueVisualizer() {
  RegisterClasses<TQXReportAreaSizeVisualizer, TQXReportBarVisualizer, TQXReportColoredShapeVisualizer,
                  TQXReportShapeRepeaterVisualizer, TQXReportPieVisualizer, TQXReportGaugeVisualizer,
                  TQXReportSignalStrengthVisualizer>();
}

// This list must match the registered one, or a class left out would stay registered after
// finalisation.
void QXFinal_fmxQXReportValueVisualizer() {
  UnRegisterClasses<TQXReportAreaSizeVisualizer, TQXReportBarVisualizer, TQXReportColoredShapeVisualizer,
                    TQXReportShapeRepeaterVisualizer, TQXReportPieVisualizer, TQXReportGaugeVisualizer,
                    TQXReportSignalStrengthVisualizer>();
}

}  // namespace qx
