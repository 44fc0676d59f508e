// The editor's drawing layer: a canvas object (TQXFMXCanvas) wraps a platform canvas for one
// drawing, and the graphic interface (TQXGraphicInterface) draws on it with a pen, a brush (solid
// with an opacity, or a gradient over a given rectangle), figures, paths and pixel alignment.
// Report tables, visualizers and shapes draw only through this layer. Beside it: the colour
// modes and draw states of painting, the screen-and-device record of printing, coordinate
// helpers, the editor's raster picture and the factory of drawing interfaces.
// docs/graphics.md states the pixel rules.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

#include "Graphics/Bitmap.h"
#include "Graphics/Canvas.h"
#include "Graphics/Picture.h"
#include "Quillon/QXTypes.h"
#include "Rtl/Set.h"

namespace qx {

class TCustomQuillon;

// --- coordinates ------------------------------------------------------------------------

/// A device coordinate or length in pixels.
using TQXCoord = float;

/// V as a coordinate.
inline TQXCoord FloatToCoord(double V) { return static_cast<TQXCoord>(V); }
/// A * B / C computed in double precision; 0 when C is 0.
inline TQXCoord MulDivCoords(double A, double B, double C) { return C == 0 ? 0 : FloatToCoord(A * B / C); }
inline TRectF QXCoordRect(TQXCoord Left, TQXCoord Top, TQXCoord Right, TQXCoord Bottom) {
  return {Left, Top, Right, Bottom};
}
/// Grows R by DX on the left and right and DY on the top and bottom (shrinks when negative).
inline void QXInflateCoordRect(TRectF& R, TQXCoord DX, TQXCoord DY) { R.Inflate(DX, DY); }
inline bool QXLessOrEqualCoords(TQXCoord A, TQXCoord B) { return A <= B; }

/// Resolutions of a print: the screen's (that lengths in screen pixels refer to) and the
/// device's, in pixels per inch, horizontal and vertical.
struct TQXScreenAndDevice {
  int ScreenPpiX = 96;
  int ScreenPpiY = 96;
  int DevicePpiX = 96;
  int DevicePpiY = 96;
};
/// Non-owning; null means drawing on the screen.
using PQXScreenAndDevice = const TQXScreenAndDevice*;

/// Screen pixels as device pixels, vertically (for pen widths and heights) or horizontally;
/// unchanged without a record.
TQXCoord QX_YToDevice(double Y, PQXScreenAndDevice PSaD);
TQXCoord QX_XToDevice(double X, PQXScreenAndDevice PSaD);
/// Device pixels as screen pixels; unchanged without a record.
TQXCoord QX_XToScreen(double X, PQXScreenAndDevice PSaD);
TQXCoord QX_YToScreen(double Y, PQXScreenAndDevice PSaD);

// --- colours of painting -----------------------------------------------------------------

/// How colours are painted. qxcmColor: as they are. qxcmGrayScale: every colour becomes its
/// grey of equal luminance. qxcmNoBackground: backgrounds and fills are left out (prints
/// without backgrounds; QX_GetBackColor answers 0, text and line colours stay).
enum TQXColorMode { qxcmColor = 0, qxcmGrayScale = 1, qxcmNoBackground = 2 };

/// A text or line colour as painted in the colour mode; dark mode (screen only) inverts its
/// lightness, so black text shows white. 0 stays 0; alpha is kept. Control may be null.
TAlphaColor QX_GetColor(const TCustomQuillon* Control, TAlphaColor Color, TQXColorMode ColorMode, bool DarkMode);
/// (QX_GetColorHex, the hex text of a colour, is in Quillon/QXWriterContext.h.)
/// A background or fill colour as painted: 0 in qxcmNoBackground, otherwise as QX_GetColor.
TAlphaColor QX_GetBackColor(const TCustomQuillon* Control, TAlphaColor Color, TQXColorMode ColorMode, bool DarkMode);
/// The grey of equal luminance (0.299 R + 0.587 G + 0.114 B), alpha kept.
TAlphaColor QXGrayScaleColor(TAlphaColor Color);

/// States an item is painted in. qxidsSelected: the item is in the selection;
/// qxidsControlFocused: the editor has the focus (selections show in the active colour).
enum TQXItemDrawState {
  qxidsSelected = 0,
  qxidsCurrent = 1,
  qxidsHover = 2,
  qxidsPrinting = 3,
  qxidsPreview = 4,
  qxidsPreviewCorrection = 5,
  qxidsRTL = 6,
  qxidsControlFocused = 7,
};
using TQXItemDrawStates = TSet<TQXItemDrawState>;

// --- the canvas object -------------------------------------------------------------------

/// A brush as saved by SaveBrush; RestoreBrush puts it back.
struct TQXBrushHandle {
  TBrush Brush;
  TAlphaColor Color = 0;
};

class TQXGraphicInterface;

/// A platform canvas wrapped for one drawing: the state the interface needs between its calls
/// (the path being built, the brush's colour) and what the platform canvas had before
/// (restored on release). Made by WrapCanvas and freed by ReleaseCanvas; not copyable.
class TQXFMXCanvas {
 public:
  TQXFMXCanvas(const TQXFMXCanvas&) = delete;
  TQXFMXCanvas& operator=(const TQXFMXCanvas&) = delete;

  TCanvas& Canvas() const { return *FCanvas; }
  bool InPaintMethod() const { return FInPaintMethod; }

 private:
  friend class TQXGraphicInterface;
  TQXFMXCanvas(TCanvas& ACanvas, bool AInPaintMethod);
  TCanvas* FCanvas;
  bool FInPaintMethod;
  // What the platform canvas had at wrapping.
  TPen FSavedPen;
  TBrush FSavedBrush;
  bool FSavedAntialias;
  // The colour SetBrush was given (GetBrushColor answers it; a gradient answers its end colour).
  TAlphaColor FBrushColor = 0;
  TPathData FPath;
  bool FInPath = false;
};

// --- the graphic interface ---------------------------------------------------------------

/// Draws on wrapped canvases. Every drawing call takes the canvas object first; a null canvas
/// object makes the call do nothing (getters answer defaults). Figures are filled with the brush
/// and outlined with the pen; pen widths are in device pixels.
///
/// Pixel rules: with the line flag on (the default; SetGraphicInterfaceFlag), a line or arc of
/// an odd whole width at whole coordinates is centred on the pixel, so a 1-pixel vertical line
/// at x covers column x. Rectangle(l, t, r, b) fills columns l to r - 1 and rows t to b - 1
/// (exactly so with antialiasing off); a rectangle with r <= l or b <= t draws nothing.
class TQXGraphicInterface : public TObject {
 public:
  TQXGraphicInterface() = default;
  ~TQXGraphicInterface() override;
  TQXGraphicInterface(const TQXGraphicInterface&) = delete;
  TQXGraphicInterface& operator=(const TQXGraphicInterface&) = delete;

  // wrapping
  /// Wraps Canvas for one drawing; the result belongs to this interface until ReleaseCanvas.
  /// A null Canvas gives null.
  TQXFMXCanvas* WrapCanvas(TCanvas* Canvas, bool InPaintMethod);
  /// Restores the platform canvas's pen, brush and antialiasing and frees the canvas object.
  /// Null does nothing. Canvas objects never released are freed with the interface.
  void ReleaseCanvas(TQXFMXCanvas* Canvas, bool InPaintMethod);
  /// The platform canvas behind a canvas object (null for null).
  TCanvas* UnwrapCanvas(TQXFMXCanvas* Canvas) const;

  // pen and brush
  /// Pen styles: psSolid 0, psDash 1 (dashes three widths long with gaps of one width),
  /// psClear 5, psInsideFrame 6 (rectangles, ellipses and pies keep their outline inside;
  /// solid elsewhere). A width of 0 or less draws no outline.
  void SetPen(TQXFMXCanvas* Canvas, TAlphaColor Color, float Width, TPenStyle Style);
  void GetPen(TQXFMXCanvas* Canvas, TAlphaColor& Color, float& Width, TPenStyle& Style) const;
  /// A solid brush of Color at Opacity (0 to 255, multiplied by the colour's own alpha);
  /// Color 0 means no fill.
  void SetBrush(TQXFMXCanvas* Canvas, TAlphaColor Color, std::uint8_t Opacity);
  /// The colour of the last SetBrush (the end colour after SetGradientBrush).
  TAlphaColor GetBrushColor(TQXFMXCanvas* Canvas) const;
  /// A linear gradient from StartColor at the top (Vertical) or left edge of Rect to EndColor at
  /// the opposite edge, each with its opacity; it fills every figure until the next SetBrush
  /// (shapes outside Rect take the end colours). An empty Rect gives a solid EndColor brush.
  void SetGradientBrush(TQXFMXCanvas* Canvas, TAlphaColor StartColor, const TRectF& Rect, TAlphaColor EndColor,
                        bool Vertical, std::uint8_t StartOpacity, std::uint8_t EndOpacity);
  /// Fills Rect with a gradient as SetGradientBrush (both ends opaque) and outlines it with the
  /// pen; the brush is unchanged afterwards.
  void GradientRectangle(TQXFMXCanvas* Canvas, TAlphaColor StartColor, const TRectF& Rect, TAlphaColor EndColor,
                         bool Vertical);
  /// The current brush, to give back to RestoreBrush.
  TQXBrushHandle SaveBrush(TQXFMXCanvas* Canvas) const;
  void RestoreBrush(TQXFMXCanvas* Canvas, const TQXBrushHandle& Brush);
  /// Fills in the pen's colour (opaque) until the next brush change.
  void UsePenColorAsBrush(TQXFMXCanvas* Canvas);

  // figures
  void Rectangle(TQXFMXCanvas* Canvas, const TRectF& R);
  void Rectangle(TQXFMXCanvas* Canvas, float Left, float Top, float Right, float Bottom);
  void Ellipse(TQXFMXCanvas* Canvas, const TRectF& R);
  void Ellipse(TQXFMXCanvas* Canvas, float Left, float Top, float Right, float Bottom);
  /// A closed polygon (fewer than two points draw nothing).
  void Polygon(TQXFMXCanvas* Canvas, std::span<const TPointF> Points);
  void Polygon(TQXFMXCanvas* Canvas, std::initializer_list<TPointF> Points) {
    Polygon(Canvas, std::span<const TPointF>(Points.begin(), Points.size()));
  }
  /// The sector of the ellipse in R from StartAngle over SweepAngle degrees, 0 pointing right,
  /// clockwise on the screen; a sweep of 360 or more is the whole ellipse, 0 draws nothing.
  void Pie(TQXFMXCanvas* Canvas, const TRectF& R, double StartAngle, double SweepAngle);
  void Pie(TQXFMXCanvas* Canvas, float Left, float Top, float Right, float Bottom, double StartAngle,
           double SweepAngle);
  /// The arc of the ellipse in R, angles as for Pie, with the pen only.
  void Arc(TQXFMXCanvas* Canvas, const TRectF& R, double StartAngle, double SweepAngle);
  void Arc(TQXFMXCanvas* Canvas, float Left, float Top, float Right, float Bottom, double StartAngle,
           double SweepAngle);
  /// A straight line with the pen only.
  void Line(TQXFMXCanvas* Canvas, float X1, float Y1, float X2, float Y2);
  /// Fills R with Color at Opacity (0 to 255), without outline; pen and brush are unchanged.
  void FillColorRect(TQXFMXCanvas* Canvas, const TRectF& R, TAlphaColor Color, std::uint8_t Opacity);

  // paths
  /// Starts a new path (dropping one not drawn).
  void BeginPath(TQXFMXCanvas* Canvas);
  /// A closed ellipse as a figure of its own.
  void PathAddEllipse(TQXFMXCanvas* Canvas, float Left, float Top, float Right, float Bottom);
  /// A closed polygon as a figure of its own.
  void PathAddPolygon(TQXFMXCanvas* Canvas, std::span<const TPointF> Points);
  void PathAddPolygon(TQXFMXCanvas* Canvas, std::initializer_list<TPointF> Points) {
    PathAddPolygon(Canvas, std::span<const TPointF>(Points.begin(), Points.size()));
  }
  /// A line that continues the open figure (joined to its last point) or starts a new one.
  void PathAddLine(TQXFMXCanvas* Canvas, float X1, float Y1, float X2, float Y2);
  /// An arc (angles as for Pie) joined to the open figure's last point by a line, or starting a
  /// new figure.
  void PathAddArc(TQXFMXCanvas* Canvas, float Left, float Top, float Right, float Bottom, double StartAngle,
                  double SweepAngle);
  void PathCloseFigure(TQXFMXCanvas* Canvas);
  /// Ends the path; it is kept for DrawPath.
  void EndPath(TQXFMXCanvas* Canvas);
  /// Fills (even-odd, so nested figures make holes) and/or outlines the path, then forgets it.
  void DrawPath(TQXFMXCanvas* Canvas, bool Fill, bool Stroke);

  // pixels
  void SetAntialiasing(TQXFMXCanvas* Canvas, bool Value);
  /// R with each edge at the nearest whole pixel.
  TRectF AlignRectToPixels(TQXFMXCanvas* Canvas, const TRectF& R) const;
  /// P at the nearest whole pixel.
  TPointF AlignPointToPixels(TQXFMXCanvas* Canvas, TPointF P) const;
  /// The line flag of the pixel rules (on by default). Off, lines and arcs are drawn exactly at
  /// their coordinates; shapes switch it off while they draw their geometry.
  void SetGraphicInterfaceFlag(bool Value) { FLineFlag = Value; }
  bool GetGraphicInterfaceFlag() const { return FLineFlag; }

 private:
  // Shifts a line's ends half a pixel when the pen's width is odd and the flag is on.
  void AdjustLine(const TQXFMXCanvas& C, float& X1, float& Y1, float& X2, float& Y2) const;
  std::vector<std::unique_ptr<TQXFMXCanvas>> FCanvases;
  bool FLineFlag = true;
};

/// Wraps a canvas for a scope and releases it on every way out, exceptions included.
class TQXCanvasScope {
 public:
  TQXCanvasScope(TQXGraphicInterface& GI, TCanvas* Canvas, bool InPaintMethod)
      : FGI(GI), FCanvas(GI.WrapCanvas(Canvas, InPaintMethod)), FInPaintMethod(InPaintMethod) {}
  ~TQXCanvasScope() { FGI.ReleaseCanvas(FCanvas, FInPaintMethod); }
  TQXCanvasScope(const TQXCanvasScope&) = delete;
  TQXCanvasScope& operator=(const TQXCanvasScope&) = delete;
  TQXFMXCanvas* Get() const { return FCanvas; }

 private:
  TQXGraphicInterface& FGI;
  TQXFMXCanvas* FCanvas;
  bool FInPaintMethod;
};

/// Makes drawing graphic interfaces.
class TQXGraphicInterfaceFactory {
 public:
  /// A new interface for drawing; the caller owns it.
  std::unique_ptr<TQXGraphicInterface> CreateDrawingGraphicInterface() const;
};

/// The one factory.
const TQXGraphicInterfaceFactory& QXGraphicInterfaceFactory();

// --- pictures ----------------------------------------------------------------------------

/// The editor's raster picture: a PNG picture made from a bitmap, which it keeps (and owns) for
/// drawing. The PNG bytes are encoded when it is made.
class TQXRasterGraphicFM : public TQXGraphicFM {
 public:
  /// Takes ownership of Bitmap; raises EInvalidOperation for a null or empty bitmap.
  explicit TQXRasterGraphicFM(std::unique_ptr<TBitmap> Bitmap);
  const TBitmap& GetBitmap() const { return *FBitmap; }

 private:
  std::unique_ptr<TBitmap> FBitmap;
};

}  // namespace qx
