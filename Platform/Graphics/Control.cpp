// The headless control.
#include "Graphics/Control.h"

#include <cmath>

#include "Rtl/PropertyStreaming.h"

namespace qx {

void TControl::SetSize(float AWidth, float AHeight) {
  const float W = std::isfinite(AWidth) ? std::max(AWidth, 0.0f) : 0, H = std::isfinite(AHeight) ? std::max(AHeight, 0.0f) : 0;
  if (W == FWidth && H == FHeight) return;
  FWidth = W;
  FHeight = H;
  Repaint();
}

void TControl::Repaint() {
  ++FRepaintCount;
  if (OnRepaint) OnRepaint(this);
}

void TControl::PaintTo(TCanvas& Canvas, float X, float Y) {
  struct TRestore {
    TControl& C;
    TCanvas& Canvas;
    TCanvas* Was;
    ~TRestore() {
      C.FCanvas = Was;
      Canvas.RestoreState();
    }
  } Restore{*this, Canvas, FCanvas};
  Canvas.SaveState();
  Canvas.Translate(X, Y);
  FCanvas = &Canvas;
  Paint();
}

const TPropertyTable& TControl::ClassProperties() {
  static const auto table = TPropertyTable::Build<TControl>(&TComponent::ClassProperties(), [](TPropertyBuilder<TControl>& b) {
    b.Float(u"Width", &TControl::GetWidth, [](TControl& c, double v) { c.SetWidth(float(v)); }, 0.0);
    b.Float(u"Height", &TControl::GetHeight, [](TControl& c, double v) { c.SetHeight(float(v)); }, 0.0);
  });
  return *table;
}

}  // namespace qx
