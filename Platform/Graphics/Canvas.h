// The drawing canvas: draws shapes on a TBitmap (or any cairo surface, such as a PDF page) through
// cairo with a pen (outline) and a brush (fill: solid with an opacity, or a linear gradient).
// Shapes are rectangles, ellipses, pies, arcs, polygons, lines and paths (even-odd or winding
// fill), in device pixels with y downwards, anti-aliased unless switched off. The document
// package's graphic interface (Quillon/QXGraphicInterface.h) sits on top of this.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "Graphics/Bitmap.h"
#include "Graphics/Colors.h"
#include "Graphics/Types.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace qx {

/// Outline styles. psClear draws no outline; psInsideFrame keeps the whole outline inside the
/// shape's rectangle (for rectangles, ellipses and pies; elsewhere it is solid).
enum TPenStyle {
  psSolid = 0,
  psDash = 1,
  psDot = 2,
  psDashDot = 3,
  psDashDotDot = 4,
  psClear = 5,
  psInsideFrame = 6,
};

struct TPen {
  TPenStyle Style = psSolid;
  TAlphaColor Color = TAlphaColors::Black;
  /// Line width in pixels; 0 or less draws no outline.
  float Width = 1;
};

enum TBrushKind { bkNone = 0, bkSolid = 1, bkGradient = 2 };

struct TGradientStop {
  float Offset = 0;  // 0 to 1 along the gradient
  TAlphaColor Color = 0;
};

/// A linear gradient. Start and stop positions are relative to the bounding rectangle of the
/// shape being filled ((0,0) its top left, (1,1) its bottom right), or device coordinates when
/// Absolute is set (so that several shapes share one gradient).
struct TGradient {
  TPointF StartPosition{0, 0};
  TPointF StopPosition{1, 0};
  std::vector<TGradientStop> Stops;
  bool Absolute = false;
};

struct TBrush {
  TBrushKind Kind = bkSolid;
  TAlphaColor Color = TAlphaColors::White;
  /// Multiplies the alpha of the colour (and of every gradient stop): 0 invisible, 255 as is.
  std::uint8_t Opacity = 255;
  /// Used when Kind is bkGradient; without stops the brush fills with Color.
  TGradient Gradient;
};

enum TFillRule { frWinding = 0, frEvenOdd = 1 };

/// A path of straight and cubic segments; figures are closed by ClosePath.
class TPathData {
 public:
  void MoveTo(TPointF P);
  void LineTo(TPointF P);
  /// A cubic Bezier curve from the current point through controls C1, C2 to P.
  void CurveTo(TPointF C1, TPointF C2, TPointF P);
  void ClosePath();
  /// The arc of the ellipse inscribed in R from StartAngle over SweepAngle degrees (0 pointing
  /// right, positive clockwise on the screen), as cubic curves. With Connect and a current
  /// point the arc is joined to it by a line; otherwise it starts a new figure.
  void AddArc(const TRectF& R, double StartAngle, double SweepAngle, bool Connect);
  /// A closed ellipse inscribed in R as its own figure.
  void AddEllipse(const TRectF& R);
  /// True when the last figure is open (it has points and was not closed).
  bool HasCurrentPoint() const { return !FOps.empty() && FOps.back().Kind != opClose; }
  /// The last point of the path (undefined when HasCurrentPoint is False).
  TPointF CurrentPoint() const;
  void Clear() { FOps.clear(); }
  bool IsEmpty() const { return FOps.empty(); }
  /// The smallest rectangle holding every point (controls included); empty when the path is.
  TRectF GetBounds() const;

 private:
  friend class TCanvas;
  enum TOpKind { opMove, opLine, opCurve, opClose };
  struct TOp {
    TOpKind Kind;
    TPointF P[3];
  };
  std::vector<TOp> FOps;
};

/// Draws on a bitmap or a cairo surface. The bitmap must outlive the canvas and is not resized or
/// assigned meanwhile (TBitmap::GetCanvas keeps that promise for the bitmap's own canvas). Every
/// shape is filled with Brush, then outlined with Pen. Shapes with non-finite coordinates, and
/// ellipses and pies of empty rectangles, draw nothing.
class TCanvas {
 public:
  explicit TCanvas(TBitmap& Target);
  /// A canvas on any cairo surface (a PDF page, for example); the canvas keeps a reference.
  explicit TCanvas(cairo_surface_t* Surface);
  ~TCanvas();
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  TPen Pen;
  TBrush Brush;

  /// Fills the whole bitmap with Color (replacing, not blending).
  void Clear(TAlphaColor Color);
  void Rectangle(const TRectF& R);
  void Ellipse(const TRectF& R);
  /// The sector of the ellipse in R from StartAngle over SweepAngle degrees; 0 points right and
  /// positive angles turn clockwise on the screen. A sweep of 360 or more is the whole ellipse.
  void Pie(const TRectF& R, float StartAngle, float SweepAngle);
  /// A closed polygon through Points (fewer than two points draw nothing).
  void Polygon(std::span<const TPointF> Points, TFillRule Rule = frWinding);
  void Polygon(std::initializer_list<TPointF> Points, TFillRule Rule = frWinding) {
    Polygon(std::span<const TPointF>(Points.begin(), Points.size()), Rule);
  }
  /// A straight line with Pen only.
  void Line(TPointF A, TPointF B);
  /// The outline of the arc of the ellipse in R, angles as for Pie; Pen only.
  void Arc(const TRectF& R, float StartAngle, float SweepAngle);
  /// Fills and/or outlines Path.
  void DrawPath(const TPathData& Path, TFillRule Rule = frEvenOdd, bool Fill = true, bool Stroke = true);
  /// Draws Source scaled into Dest with an opacity 0 to 1.
  void DrawBitmap(const TBitmap& Source, const TRectF& Dest, float Opacity = 1);

  /// Anti-aliasing of shapes (on by default). Off, a pixel is painted when its centre is inside.
  void SetAntialias(bool Value) { FAntialias = Value; }
  bool GetAntialias() const { return FAntialias; }

  /// Saves and restores the clip region and origin (nested; RestoreState without a SaveState
  /// does nothing).
  void SaveState();
  void RestoreState();
  /// Limits later drawing to R (intersected with the current clip).
  void IntersectClipRect(const TRectF& R);
  /// Moves the origin by (DX, DY) until the enclosing RestoreState.
  void Translate(float DX, float DY);

  /// The cairo context, for callers that draw what the canvas does not (text through Pango).
  /// Callers leave its state as they found it (cairo_save / cairo_restore).
  cairo_t* GetContext() const { return FCairo; }
  /// The bitmap drawn on, or null for a canvas on another surface.
  TBitmap* GetBitmap() const { return FBitmap; }

 private:
  // Fills and strokes the current cairo path; Bounds is the shape's rectangle for gradients.
  void FillAndStroke(const TRectF& Bounds, TFillRule Rule, bool Fill = true, bool Stroke = true);
  bool InsideFrame() const;
  void Recover();
  TBitmap* FBitmap = nullptr;
  cairo_surface_t* FSurface;
  cairo_t* FCairo;
  bool FAntialias = true;
  int FSavedStates = 0;
};

}  // namespace qx
