// The shape control (TQXShape): a headless control that paints one shape with a fill colour or
// gradient, an outline, a background and margins, in control units on the canvas it is given.
// Its properties are published, so a form stores them through the property streaming; every
// change asks for a repaint.
#pragma once

#include "Graphics/Control.h"
#include "Expressions/fmxQXReportTypes.h"
#include "Quillon/QXTypes.h"
#include "Visualizers/fmxQXReportShapes.h"

namespace qx {

/// Shape parameters that repaint their control when they change.
class TQXControlShapeProperties : public TQXReportShapeProperties {
 public:
  /// AOwner (not owned, may be null) is repainted on every change.
  explicit TQXControlShapeProperties(TControl* AOwner = nullptr) : FOwner(AOwner) {}

 protected:
  void PropChanged() override {
    if (FOwner) FOwner->Repaint();
  }

 private:
  TControl* FOwner;
};

class TQXShape : public TControl {
 public:
  /// A 65 x 65 control showing the default circle.
  explicit TQXShape(TComponent* AOwner = nullptr);

  TQXReportShapeProperties& GetShapeProperties() { return FShapeProperties; }
  const TQXReportShapeProperties& GetShapeProperties() const { return FShapeProperties; }
  /// Copies Value into the control's own shape properties.
  void SetShapeProperties(const TQXReportShapeProperties& Value) { FShapeProperties.Assign(&Value); }

  TAlphaColor GetColor() const { return FColor; }
  void SetColor(TAlphaColor Value) { Change(FColor, Value); }
  TAlphaColor GetStartColor() const { return FStartColor; }
  void SetStartColor(TAlphaColor Value) { Change(FStartColor, Value); }
  TAlphaColor GetLineColor() const { return FLineColor; }
  void SetLineColor(TAlphaColor Value) { Change(FLineColor, Value); }
  int GetLineWidth() const { return FLineWidth; }
  void SetLineWidth(int Value) { Change(FLineWidth, Value); }
  bool GetLineUsesFillColor() const { return FLineUsesFillColor; }
  void SetLineUsesFillColor(bool Value) { Change(FLineUsesFillColor, Value); }
  TQXGradientType GetGradientType() const { return FGradientType; }
  void SetGradientType(TQXGradientType Value) { Change(FGradientType, Value); }
  bool GetEqualSides() const { return FEqualSides; }
  void SetEqualSides(bool Value) { Change(FEqualSides, Value); }
  TAlphaColor GetBackgroundColor() const { return FBackgroundColor; }
  void SetBackgroundColor(TAlphaColor Value) { Change(FBackgroundColor, Value); }
  TQXOpacity GetBackgroundOpacity() const { return FBackgroundOpacity; }
  void SetBackgroundOpacity(TQXOpacity Value) { Change(FBackgroundOpacity, Value); }
  TQXOpacity GetOpacity() const { return FOpacity; }
  void SetOpacity(TQXOpacity Value) { Change(FOpacity, Value); }
  /// Distance between the control's bounds and the background, in control units.
  int GetMargin() const { return FMargin; }
  void SetMargin(int Value) { Change(FMargin, Value); }
  /// Distance between the background and the shape.
  int GetPadding() const { return FPadding; }
  void SetPadding(int Value) { Change(FPadding, Value); }

  /// A new drawing graphic interface; the caller owns it.
  static std::unique_ptr<TQXGraphicInterface> CreateGraphicInterface();

  const TPropertyTable& PublishedProperties() const override { return ClassProperties(); }
  static const TPropertyTable& ClassProperties();

 protected:
  void Paint() override;

 private:
  template <typename T>
  void Change(T& Field, T Value) {
    if (Field == Value) return;
    Field = Value;
    Repaint();
  }
  TQXControlShapeProperties FShapeProperties{this};
  TAlphaColor FLineColor = 0xFF000000;
  TAlphaColor FColor = 0xFF638EC6;
  int FLineWidth = 1;
  bool FLineUsesFillColor = false;
  TAlphaColor FStartColor = 0xFFFFFFFF;
  TQXGradientType FGradientType = qxgtNone;
  bool FEqualSides = true;
  int FMargin = 0;
  int FPadding = 0;
  TAlphaColor FBackgroundColor = 0;
  TQXOpacity FBackgroundOpacity = QXOpaque;
  TQXOpacity FOpacity = QXOpaque;
};

/// Registers TQXShape with the class registry (for forms read back from their text).
void QXInit_fmxQXReportShapeComponent();
void QXFinal_fmxQXReportShapeComponent();

}  // namespace qx
