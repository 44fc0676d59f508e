// Shared by the sources of the visualizer unit: rounding, one device pixel, the pen-and-brush
// rule and the gradient fill, all through the graphic interface.
#pragma once

#include <cmath>
#include <memory>

#include "Quillon/QXGraphicInterface.h"
#include "Visualizers/fmxQXReportValueVisualizer.h"

namespace qx::viz {

/// A new graphic interface with a canvas wrapped for one drawing; both go at the end of the
/// scope, also when drawing raises.
struct TDrawing {
  std::unique_ptr<TQXGraphicInterface> GI = TQXReportCustomValueVisualizer::CreateGraphicInterface();
  TQXCanvasScope Scope;
  TQXFMXCanvas* C;
  TDrawing(TCanvas& Canvas, bool InPaintMethod) : Scope(*GI, &Canvas, InPaintMethod), C(Scope.Get()) {}
};

/// V, raised to 1 when smaller.
inline float Larger1(float V) { return V < 1 ? 1.0f : V; }

/// Nearest integer, halves to the even neighbour.
inline double RoundEven(double V) { return std::nearbyint(V); }
/// One device pixel, vertically: on the device with PSaD, else at PixelsPerInch.
float OneDevicePixel(PQXScreenAndDevice PSaD, float PixelsPerInch);
/// The pen and brush for line colour Line and fill colour Fill: no outline for Line 0 (except
/// in design mode, which outlines in silver), otherwise an inside-frame pen one device pixel
/// wide, in the fill colour with LineUsesFillColor (darkened unless Gradient); the fill
/// brush except in design mode, which fills nothing.
void SetPenAndBrush(TQXGraphicInterface& GI, TQXFMXCanvas* C, TAlphaColor Line, TAlphaColor Fill, bool Gradient,
                    bool LineUsesFillColor, TQXReportDrawingMode Mode, PQXScreenAndDevice PSaD, float PixelsPerInch);
/// A vertical gradient over Rect from the current brush colour brightened (top) to the colour
/// itself (bottom), at Opacity; nothing when there is no brush colour.
void SetGradientFill(TQXGraphicInterface& GI, TQXFMXCanvas* C, const TRectF& Rect, std::uint8_t Opacity = 255);

}  // namespace qx::viz
