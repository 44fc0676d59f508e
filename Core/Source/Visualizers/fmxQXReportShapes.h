// Shapes: the 26 shape kinds (geometric figures and symbols), the four parameters that choose
// and shape a figure (TQXReportShapeProperties), and DrawShape, which draws one shape through
// the graphic interface with the caller's pen and brush. Shapes with holes are one path of
// several figures, filled even-odd. Used by the shape item and control, the coloured-shape and
// shape-repeater visualizers and the star field object.
#pragma once

#include <cstdint>

#include "Graphics/Types.h"
#include "Quillon/QXGraphicInterface.h"
#include "Rtl/Classes.h"

namespace qx {

enum TQXReportShape : std::uint8_t {
  qxrshCircle = 0,
  qxrshPolygon = 1,
  qxrshStar = 2,
  qxrshRoughGear = 3,
  qxrshBluntPointStar = 4,
  qxrshArrow1 = 5,
  qxrshArrow2 = 6,
  qxrshRing = 7,
  qxrshPolygonInCircle = 8,
  qxrshStarInCircle = 9,
  qxrshStarInPolygon = 10,
  qxrshSquare = 11,
  qxrshStopRect = 12,
  qxrshNo = 13,
  qxrshCheck = 14,
  qxrshEmoticonSmile = 15,
  qxrshEmoticonLaugh = 16,
  qxrshEmoticonStraight = 17,
  qxrshEmoticonSad = 18,
  qxrshEmoticonShout = 19,
  qxrshEmoticonWink = 20,
  qxrshFlag = 21,
  qxrshMan1 = 22,
  qxrshWoman1 = 23,
  qxrshMan2 = 24,
  qxrshWoman2 = 25,
};
inline constexpr int QXReportShapeCount = 26;

/// True for the ordinals of TQXReportShape (stored values outside them draw nothing).
inline bool IsValidReportShape(int Value) { return Value >= 0 && Value < QXReportShapeCount; }

/// Most corners or points a shape is drawn with, whatever its point count says.
inline constexpr int QXMaxShapePoints = 1000;

/// The parameters of a shape. The setters check no range (DrawShape clamps); a change calls
/// PropChanged, which the shape control overrides to repaint.
class TQXReportShapeProperties : public TPersistent {
 public:
  TQXReportShapeProperties() = default;

  TQXReportShape GetShape() const { return FShape; }
  void SetShape(TQXReportShape Value);
  int GetPointCount() const { return FPointCount; }
  void SetPointCount(int Value);
  /// Size of the inner figure in percent of the outer one.
  int GetMiddlePercent() const { return FMiddlePercent; }
  void SetMiddlePercent(int Value);
  /// Rotation in degrees, clockwise, 0 pointing up.
  double GetStartAngle() const { return FStartAngle; }
  void SetStartAngle(double Value);

  /// From shape properties: PointCount, MiddlePercent, StartAngle, Shape through the setters;
  /// other sources raise EConvertError.
  void Assign(const TPersistent* Source) override;
  const TPropertyTable& PublishedProperties() const override { return ClassProperties(); }
  static const TPropertyTable& ClassProperties();

 protected:
  /// Called after a setter changed a value; nothing here.
  virtual void PropChanged() {}

 private:
  int FMiddlePercent = 50;
  int FPointCount = 5;
  double FStartAngle = 0;
  TQXReportShape FShape = qxrshCircle;
};

/// Draws Shape into Rect (device units of the wrapped canvas) with the current pen and brush.
/// MiddlePercent is clamped to 0..100; kinds that need corners draw nothing below 3 points and
/// at most QXMaxShapePoints (fewer when the figure's perimeter has fewer pixels). The
/// interface's line flag is off while the shape draws and set back on every way out. Raises
/// nothing of its own; an unknown kind draws nothing.
void DrawShape(TQXGraphicInterface& GraphicInterface, TQXFMXCanvas* Canvas, TQXReportShape Shape,
               const TRectF& Rect, int MiddlePercent, int PointCount, double StartAngle);

}  // namespace qx
