// The visualizer base, its shared rules, the collection, and the concrete visualizers.
#include "Visualizers/fmxQXReportValueVisualizer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Expressions/fmxQXReportTypes.h"
#include "Graphics/Canvas.h"
#include "Quillon/QXUtils.h"
#include "Rtl/ClassRegistry.h"
#include "Rtl/PropertyStreaming.h"
#include "Visualizers/fmxQXReportValueVisualizer.Private.h"

namespace qx {

// --- drawing helpers shared by the visualizers ---------------------------------------------

namespace viz {

float RoundEven(float V) { return std::nearbyint(V); }

float OneDevicePixel(const TQXVisualizerDevice* Device, float PixelsPerInch) {
  return Device ? Device->PixelsPerInchY / 96.0f : PixelsPerInch / 96.0f;
}

void SetPenAndBrush(TCanvas& Canvas, TAlphaColor Line, TAlphaColor Fill, bool Gradient, bool LineUsesFillColor,
                    TQXReportDrawingMode Mode, const TQXVisualizerDevice* Device, float PixelsPerInch) {
  if (Line == 0 && Mode != qxrdmDesign) {
    Canvas.Pen.Color = 0;
    Canvas.Pen.Width = 0;
    Canvas.Pen.Style = psClear;
  } else {
    TAlphaColor C;
    if (Gradient && LineUsesFillColor && Fill != 0)
      C = Fill;
    else if (LineUsesFillColor && Fill != 0)
      C = QX_ChangeColorLuminance(Fill, 0.5);
    else
      C = Line != 0 ? Line : 0xFFC0C0C0;
    Canvas.Pen.Color = C;
    Canvas.Pen.Width = OneDevicePixel(Device, PixelsPerInch);
    Canvas.Pen.Style = psInsideFrame;
  }
  SetBrush(Canvas, Fill != 0 && Mode != qxrdmDesign ? Fill : 0);
}

void SetBrush(TCanvas& Canvas, TAlphaColor Fill) {
  Canvas.Brush.Kind = Fill != 0 ? bkSolid : bkNone;
  Canvas.Brush.Color = Fill;
  Canvas.Brush.Opacity = 255;
  Canvas.Brush.Gradient.Stops.clear();
}

void SetGradientBrush(TCanvas& Canvas) {
  const TAlphaColor B = Canvas.Brush.Color;
  if (Canvas.Brush.Kind == bkNone || B == 0) return;
  Canvas.Brush.Kind = bkGradient;
  Canvas.Brush.Gradient.StartPosition = {0, 0};
  Canvas.Brush.Gradient.StopPosition = {0, 1};
  Canvas.Brush.Gradient.Stops = {{0.0f, QX_ChangeColorLuminance(B, 2.0)}, {1.0f, B}};
}

}  // namespace viz

// --- the base -------------------------------------------------------------------------------

TQXReportCustomValueVisualizer::TQXReportCustomValueVisualizer(TCollection* ACollection)
    : TQXReportCustomValueVisualizerBase(ACollection) {}

TSizeF TQXReportCustomValueVisualizer::GetContentSize(const TSizeF& Size, const TQXStyle&, int) const { return Size; }

void TQXReportCustomValueVisualizer::ConvertToDifferentUnits(const TQXStyle&, TQXStyleUnits OldUnits,
                                                             TQXStyleUnits NewUnits) {
  VMargin = TQXStyle::GetAsDifferentUnitsEx(VMargin, OldUnits, NewUnits);
  HMargin = TQXStyle::GetAsDifferentUnitsEx(HMargin, OldUnits, NewUnits);
}

std::unique_ptr<TBitmap> TQXReportCustomValueVisualizer::MakeBitmap(const TSizeF& MinCellSize, const Variant& Value,
                                                                    const TQXStyle& AQXStyle, int PixelsPerInch) {
  const TSizeF Size = GetContentSize(MinCellSize, AQXStyle, PixelsPerInch);
  // A stored size may be anything: the bitmap stays within a sane size whatever it says.
  auto Side = [](float V) {
    const float R = std::isfinite(V) ? viz::RoundEven(V) : 1.0f;
    return static_cast<int>(std::clamp(R, 1.0f, static_cast<float>(QXMaxVisualizerBitmapSide)));
  };
  auto Bmp = std::make_unique<TBitmap>(Side(Size.Width), Side(Size.Height));
  TCanvas Canvas(*Bmp);
  DisplayValue(Canvas, TRectF(0, 0, static_cast<float>(Bmp->GetWidth()), static_cast<float>(Bmp->GetHeight())),
               TSizeF(static_cast<float>(Bmp->GetWidth()), static_cast<float>(Bmp->GetHeight())), Value, AQXStyle,
               false, false, nullptr, static_cast<float>(PixelsPerInch), qxrdmValue, false);
  return Bmp;
}

void TQXReportCustomValueVisualizer::Assign(const TPersistent* Source) {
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
    TAlphaColor* C = P.Color;
    Filer.DefineProperty(
        P.Name, [C](TReader& R) { *C = ReadQXColorAsColor(R); }, [C](TWriter& W) { WriteQXColorAsColor(W, *C); },
        *C != P.Default);
  }
  for (const TColorProp& P : Props) {
    TAlphaColor* C = P.Color;
    Filer.DefineProperty(
        String(P.Name) + u"Opacity", [C](TReader& R) { ReadQXColorOpacity(R, *C); },
        [C](TWriter& W) { WriteQXColorOpacity(W, *C); }, ColorHasOpacity(*C));
  }
}

void TQXReportCustomValueVisualizer::DefineProperties(TFiler& Filer) {
  TQXReportCustomValueVisualizerBase::DefineProperties(Filer);
  DefineColorProps(Filer, {{u"Color", &FColor, GetDefaultColorValue()},
                           {u"LineColor", &FLineColor, GetDefaultLineColorValue()}});
}

const TPropertyTable& TQXReportCustomValueVisualizer::ClassProperties() {
  using V = TQXReportCustomValueVisualizer;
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
  if (MinNotNegative && Min < 0) Min = 0;
  if (CheckRange && Max - Min <= 1e-8L) return false;
  Val = GetFloat(V);
  if (Val < Min) Val = Min;
  if (Val > Max) Val = Max;
  return true;
}

void TQXReportCustomValueVisualizer::EmbedSquare(float MaxW, float MaxH, float& W, float& H, int ScaleX,
                                                 const TQXVisualizerDevice* Device) {
  const int s = ScaleX <= 0 ? 1 : ScaleX;
  const float k = s / 100.0f;
  const float ppx = Device ? static_cast<float>(Device->PixelsPerInchX) : 1.0f;
  const float ppy = Device ? static_cast<float>(Device->PixelsPerInchY) : 1.0f;
  if (s == 100 && ppx == ppy) {
    W = H = std::min(MaxW, MaxH);
    return;
  }
  const float rx = MaxW / ppx, ry = MaxH / ppy;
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
                                                           const TQXVisualizerDevice* Device, float PixelsPerInch,
                                                           bool Horizontal) {
  if (L == 0) return 0;
  const float PerInch = static_cast<float>(QXUnitsPerInch(AQXStyle.GetUnits()));
  float D = PixelsPerInch;
  if (Device) D = static_cast<float>(Horizontal ? Device->PixelsPerInchX : Device->PixelsPerInchY);
  float Res = D * (static_cast<float>(L) / PerInch);
  if (std::fabs(Res) < 1) Res = L > 0 ? 1.0f : -1.0f;
  return Res;
}

// --- the collection -------------------------------------------------------------------------

TQXReportValueVisualizers::TQXReportValueVisualizers(TPersistent* AOwner)
    : TQXReportCustomValueVisualizerCollection(AOwner, TCollectionItemClass::Of<TQXReportCustomValueVisualizer>()) {}

TQXReportCustomValueVisualizer* TQXReportValueVisualizers::Add(TQXReportCustomValueVisualizer* Visualizer) {
  if (Visualizer) Visualizer->SetCollection(this);
  return Visualizer;
}

void TQXReportValueVisualizers::Assign(const TPersistent* Source) {
  auto* S = dynamic_cast<const TCollection*>(Source);
  if (!S) return TPersistent::Assign(Source);
  if (S == this) return;
  for (int i = 0; i < S->Count(); ++i) {
    const TClassInfo* Cls = ClassInfoOf(*S->Items(i));
    // Only visualizers of registered, creatable classes: nothing foreign joins the table.
    if (!dynamic_cast<const TQXReportCustomValueVisualizer*>(S->Items(i)) || !Cls ||
        !Cls->CanCreate<TCollection*>())
      AssignError(Source);
  }
  TCollection::Assign(Source);
}

// --- area size ------------------------------------------------------------------------------

void TQXReportAreaSizeVisualizer::Assign(const TPersistent* Source) {
  if (auto* S = dynamic_cast<const TQXReportAreaSizeVisualizer*>(Source)) {
    MinSize = S->MinSize;
    MaxSize = S->MaxSize;
    Shape = S->Shape;
    Gradient = S->Gradient;
  }
  TQXReportCustomValueVisualizer::Assign(Source);
}

void TQXReportAreaSizeVisualizer::ConvertToDifferentUnits(const TQXStyle& AQXStyle, TQXStyleUnits OldUnits,
                                                          TQXStyleUnits NewUnits) {
  TQXReportCustomValueVisualizer::ConvertToDifferentUnits(AQXStyle, OldUnits, NewUnits);
  MinSize = TQXStyle::GetAsDifferentUnitsEx(MinSize, OldUnits, NewUnits);
  MaxSize = TQXStyle::GetAsDifferentUnitsEx(MaxSize, OldUnits, NewUnits);
}

TSizeF TQXReportAreaSizeVisualizer::GetContentSize(const TSizeF& Size, const TQXStyle& AQXStyle,
                                                   int PixelsPerInch) const {
  const float Ppi = static_cast<float>(PixelsPerInch);
  float W = std::max(std::min(Size.Width, Size.Height), 1.0f), H = W;
  const float ms = LengthToDevicePixels(MinSize, AQXStyle, nullptr, Ppi, true);
  float xs = LengthToDevicePixels(MaxSize, AQXStyle, nullptr, Ppi, true);
  const float hm = LengthToDevicePixels(HMargin, AQXStyle, nullptr, Ppi, true);
  const float vm = LengthToDevicePixels(VMargin, AQXStyle, nullptr, Ppi, true);
  if (xs < ms) xs = ms;
  W = std::max(W, ms + 2 * hm);
  H = std::max(H, ms + 2 * vm);
  if (MaxSize > 0) {
    W = std::min(W, xs + 2 * hm);
    H = std::min(H, xs + 2 * vm);
  }
  return {W, H};
}

void TQXReportAreaSizeVisualizer::DisplayValue(TCanvas& Canvas, const TRectF& R, const TSizeF& MinCellSize,
                                               const Variant& Value, const TQXStyle& AQXStyle, bool, bool,
                                               const TQXVisualizerDevice* Device, float PixelsPerInch,
                                               TQXReportDrawingMode DrawingMode, bool) {
  long double f = 1;
  if (DrawingMode == qxrdmValue) {
    long double Min = 0, Max = 0, Val = 0;
    if (!GetMMV(Min, Max, Val, Value, true, true)) return;
    f = (Val - Min) / (Max - Min);
  }
  auto Len = [&](TQXStyleLength L, bool Horz) { return LengthToDevicePixels(L, AQXStyle, Device, PixelsPerInch, Horz); };
  const float mw = Len(MinSize, true), mh = Len(MinSize, false);
  float xw = Len(MaxSize, true), xh = Len(MaxSize, false);
  const float hm = Len(HMargin, true), vm = Len(VMargin, false);
  if (xw < mw) xw = mw;
  if (xh < mh) xh = mh;
  const bool Circle = Shape == qxrsshCircle;
  auto Area = [Circle](float W, float H) {
    return Circle ? std::numbers::pi_v<long double> * W * H / 4 : static_cast<long double>(W) * H;
  };
  float W0 = 0, H0 = 0, W1 = 0, H1 = 0;
  EmbedSquare(mw, mh, W0, H0, 100, Device);
  const long double A0 = Area(W0, H0);
  float aw = std::max(MinCellSize.Width - 2 * hm, 1.0f), ah = std::max(MinCellSize.Height - 2 * vm, 1.0f);
  if (MaxSize > 0) {
    aw = std::min(aw, xw);
    ah = std::min(ah, xh);
  }
  EmbedSquare(aw, ah, W1, H1, 100, Device);
  if (W1 < W0 || H1 < H0) {
    W1 = W0;
    H1 = H0;
  }
  const long double A = A0 + f * (Area(W1, H1) - A0);

  TRectF Box(R.Left + hm, R.Top + vm, R.Right - hm, R.Bottom - vm);
  if (HAlign == qxchaLeft) Box.Right = Box.Left + W1;
  else if (HAlign == qxchaRight) Box.Left = Box.Right - W1;
  if (VAlign == qxcvaTop) Box.Bottom = Box.Top + H1;
  else if (VAlign == qxcvaBottom) Box.Top = Box.Bottom - H1;
  if (!(Box.Width() > 0) || !(Box.Height() > 0)) return;
  const float cx = Box.Left + Box.Width() / 2, cy = Box.Top + Box.Height() / 2;
  const long double k = Device ? static_cast<long double>(Device->PixelsPerInchX) / Device->PixelsPerInchY : 1.0L;

  viz::SetPenAndBrush(Canvas, GetLineAlphaColor(), GetAlphaColor(), false, false, DrawingMode, Device, PixelsPerInch);
  float r, rx;
  if (Circle) {
    r = static_cast<float>(std::sqrt(A / (k * std::numbers::pi_v<long double>)));
  } else {
    r = static_cast<float>(std::sqrt(A / k) / 2);
  }
  rx = static_cast<float>(k * r);
  if (r == 0 || rx == 0 || !std::isfinite(r) || !std::isfinite(rx)) return;
  if (Gradient && DrawingMode != qxrdmDesign) viz::SetGradientBrush(Canvas);
  const TRectF Outline(cx - rx, cy - r, cx + rx, cy + r);
  if (Circle) Canvas.Ellipse(Outline);
  else if (Shape == qxrsshSquare) Canvas.Rectangle(Outline);
}

const TPropertyTable& TQXReportAreaSizeVisualizer::ClassProperties() {
  using V = TQXReportAreaSizeVisualizer;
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

// --- registration -----------------------------------------------------------------------------

void QXInit_fmxQXReportValueVisualizer() { RegisterClasses<TQXReportAreaSizeVisualizer>(); }

void QXFinal_fmxQXReportValueVisualizer() { UnRegisterClasses<TQXReportAreaSizeVisualizer>(); }

}  // namespace qx
