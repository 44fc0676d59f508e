// A headless control: a component with a size that paints itself on a canvas it is given (a
// bitmap's, or a printed page's). There is no window system: Repaint only records that the
// control wants painting and tells OnRepaint, so a host can paint it again.
#pragma once

#include <functional>

#include "Graphics/Canvas.h"
#include "Rtl/Classes.h"

namespace qx {

class TControl : public TComponent {
 public:
  explicit TControl(TComponent* AOwner = nullptr) : TComponent(AOwner) {}

  /// Size in control units (device pixels of the canvas painted on); negative sizes become 0.
  float GetWidth() const { return FWidth; }
  float GetHeight() const { return FHeight; }
  void SetWidth(float Value) { SetSize(Value, FHeight); }
  void SetHeight(float Value) { SetSize(FWidth, Value); }
  void SetSize(float AWidth, float AHeight);

  /// Asks for the control to be painted again: counts the request and calls OnRepaint.
  void Repaint();
  int GetRepaintCount() const { return FRepaintCount; }
  std::function<void(TControl* Sender)> OnRepaint;

  /// Paints the control on Canvas with its top left at (X, Y); the canvas's clip and origin are
  /// as they were afterwards, also when painting raises.
  void PaintTo(TCanvas& Canvas, float X = 0, float Y = 0);
  /// The canvas being painted on, inside Paint only (null otherwise).
  TCanvas* GetCanvas() const { return FCanvas; }

  const TPropertyTable& PublishedProperties() const override { return ClassProperties(); }
  static const TPropertyTable& ClassProperties();

 protected:
  /// Draws the control on GetCanvas(), in its own coordinates (0, 0, Width, Height).
  virtual void Paint() {}

 private:
  float FWidth = 0;
  float FHeight = 0;
  int FRepaintCount = 0;
  TCanvas* FCanvas = nullptr;
};

}  // namespace qx
