// Drawing helpers shared by the visualizer sources: the pen-and-brush rule and the gradient
// fill on the canvas, and rounding as the visualizers need it.
#pragma once

#include "Graphics/Canvas.h"
#include "Visualizers/fmxQXReportValueVisualizer.h"

namespace qx::viz {

/// Nearest integer, halves to the even neighbour.
float RoundEven(float V);
/// One device pixel: vertically on the device, or at PixelsPerInch on the screen.
float OneDevicePixel(const TQXVisualizerDevice* Device, float PixelsPerInch);
/// The pen and brush for line colour Line and fill colour Fill: no outline for Line 0 (except
/// in design mode, which outlines in silver), an inside-frame pen one device pixel wide, and
/// no fill in design mode. With LineUsesFillColor the outline takes the fill colour (darkened
/// unless Gradient).
void SetPenAndBrush(TCanvas& Canvas, TAlphaColor Line, TAlphaColor Fill, bool Gradient, bool LineUsesFillColor,
                    TQXReportDrawingMode Mode, const TQXVisualizerDevice* Device, float PixelsPerInch);
/// A solid brush of Fill; 0 fills nothing.
void SetBrush(TCanvas& Canvas, TAlphaColor Fill);
/// Turns the current solid brush into a vertical gradient from its colour brightened (top) to
/// the colour itself (bottom) over the shape's box; no brush stays none.
void SetGradientBrush(TCanvas& Canvas);

}  // namespace qx::viz
