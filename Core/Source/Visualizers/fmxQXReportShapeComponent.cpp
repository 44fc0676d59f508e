// The shape control.
#include "Visualizers/fmxQXReportShapeComponent.h"

#include "Quillon/QXUtils.h"
#include "Rtl/ClassRegistry.h"
#include "Rtl/PropertyStreaming.h"

namespace qx {

// Paints one shape inside a control and publishes its settings for form streaming. Paint works
// from the outside in on a single rectangle: the bounds less the margin, squared when equal sides
// are wanted, filled with the background, reduced by the padding, then handed to DrawShape. The
// setters in the header store a value and ask for a repaint, so Paint reads the fields afresh and
// changes none of them. ClassProperties exposes the same fields to the streaming, and the init
// function registers the class.
TQXShape::TQXShape(TComponent* AOwner) : TControl(AOwner) { SetSize(65, 65); }

std::unique_ptr<TQXGraphicInterface> TQXShape::CreateGraphicInterface() {
  return QXGraphicInterfaceFactory().CreateDrawingGraphicInterface();
}

void TQXShape::Paint() {
  if (!GetCanvas()) return;
  TRectF R = QXCoordRect(0, 0, GetWidth(), GetHeight());
  QXInflateCoordRect(R, TQXCoord(-FMargin), TQXCoord(-FMargin));
  // A margin that uses up the control leaves nothing to draw. The same check after the padding
  // keeps the background already painted.
  if (QXLessOrEqualCoords(R.Right, R.Left) || QXLessOrEqualCoords(R.Bottom, R.Top)) return;
  if (FEqualSides) {
    const float W = R.Width(), H = R.Height();
    // The longer side is cut and the square centred: 100 x 60 gives Left 20 and Right 80.
    if (W > H) {
      R.Left += (W - H) / 2;
      R.Right = R.Left + H;
    } else {
      R.Top += (H - W) / 2;
      R.Bottom = R.Top + W;
    }
  }
  const auto GI = CreateGraphicInterface();
  TQXCanvasScope Scope(*GI, GetCanvas(), true);
  TQXFMXCanvas* C = Scope.Get();
  if (FBackgroundColor != 0 && FBackgroundOpacity > 0) {
    GI->SetPen(C, 0, 0, psClear);
    GI->SetBrush(C, FBackgroundColor, GetPhysicalOpacity(FBackgroundOpacity));
    GI->SetAntialiasing(C, false);
    // The aligned rectangle stays in R, so padding and shape are measured from the background as
    // it was drawn.
    R = GI->AlignRectToPixels(C, R);
    GI->Rectangle(C, R);
    GI->SetAntialiasing(C, true);
  }
  QXInflateCoordRect(R, TQXCoord(-FPadding), TQXCoord(-FPadding));
  if (QXLessOrEqualCoords(R.Right, R.Left) || QXLessOrEqualCoords(R.Bottom, R.Top)) return;
  const bool Gradient = FGradientType == qxgtVertical || FGradientType == qxgtHorizontal;
  TAlphaColor PenColor = FLineColor;
  if (FLineUsesFillColor && FColor != 0) PenColor = Gradient ? FColor : QX_ChangeColorLuminance(FColor, 0.5);
  // A LineColor of 0 hides the outline even when its colour would come from the fill.
  GI->SetPen(C, PenColor, float(FLineWidth), FLineColor != 0 && FLineWidth > 0 ? psSolid : psClear);
  const std::uint8_t Opacity = GetPhysicalOpacity(FOpacity);
  GI->SetBrush(C, FColor, Opacity);
  // Replaces the plain brush just set; the gradient runs from StartColor to Color.
  if (Gradient) GI->SetGradientBrush(C, FStartColor, R, FColor, FGradientType == qxgtVertical, Opacity, Opacity);
  DrawShape(*GI, C, FShapeProperties.GetShape(), R, FShapeProperties.GetMiddlePercent(), FShapeProperties.GetPointCount(),
            FShapeProperties.GetStartAngle());
}

namespace {

// Colours are published as their whole ARGB value.
template <typename G, typename S>
void ColorProperty(TPropertyBuilder<TQXShape>& b, StringView Name, G Get, S Set, TAlphaColor Default) {
  // Int64, because an opaque colour such as 0xFF638EC6 exceeds the signed 32-bit range.
  b.Int64(Name, [Get](const TQXShape& x) { return std::int64_t((x.*Get)()); },
          [Set](TQXShape& x, std::int64_t v) { (x.*Set)(static_cast<TAlphaColor>(v)); }, std::int64_t(Default));
}

}  // namespace

const TPropertyTable& TQXShape::ClassProperties() {
  using S = TQXShape;
  static const auto table = TPropertyTable::Build<S>(&TControl::ClassProperties(), [](TPropertyBuilder<S>& b) {
    b.Persistent(u"ShapeProperties", [](S& x) -> TPersistent* { return &x.FShapeProperties; });
    // The last argument of each entry repeats the field's initial value in the header; change both
    // together.
    ColorProperty(b, u"Color", &S::GetColor, &S::SetColor, 0xFF638EC6);
    ColorProperty(b, u"StartColor", &S::GetStartColor, &S::SetStartColor, 0xFFFFFFFF);
    ColorProperty(b, u"LineColor", &S::GetLineColor, &S::SetLineColor, 0xFF000000);
    b.Integer(u"LineWidth", &S::GetLineWidth, &S::SetLineWidth, 1);
    b.Boolean(u"LineUsesFillColor", &S::GetLineUsesFillColor, &S::SetLineUsesFillColor, false);
    b.Enum(u"GradientType", &S::GetGradientType, &S::SetGradientType, qxgtNone,
           {u"qxgtNone", u"qxgtVertical", u"qxgtHorizontal"});
    b.Boolean(u"EqualSides", &S::GetEqualSides, &S::SetEqualSides, true);
    ColorProperty(b, u"BackgroundColor", &S::GetBackgroundColor, &S::SetBackgroundColor, 0);
    b.Integer(u"BackgroundOpacity", &S::GetBackgroundOpacity, &S::SetBackgroundOpacity, QXOpaque);
    b.Integer(u"Opacity", &S::GetOpacity, &S::SetOpacity, QXOpaque);
    b.Integer(u"Margin", &S::GetMargin, &S::SetMargin, 0);
    b.Integer(u"Padding", &S::GetPadding, &S::SetPadding, 0);
  });
  return *table;
}

void QXInit_fmxQXReportShapeComponent() { RegisterClasses<TQXShape>(); }
void QXFinal_fmxQXReportShapeComponent() { UnRegisterClasses<TQXShape>(); }

}  // namespace qx
