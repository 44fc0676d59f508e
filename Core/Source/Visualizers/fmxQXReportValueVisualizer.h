// Value visualizers: pictures drawn behind report cells from the cells' values.
// TQXReportCustomValueVisualizer is the base of all of them (fill and line colours, margins,
// alignment, the drawing entry DisplayValue) and holds the rules they share: the value range
// as numbers (GetMMV), lengths in device pixels, boxes of a given aspect (EmbedSquare), their
// placement (GetVisualizerRect), the pen and brush of a drawing mode, and rendering into a
// bitmap (MakeBitmap). TQXReportValueVisualizers is a report table's collection of them, of
// mixed classes. The concrete kinds follow in this unit; the report table paints them
// (fmxQXReportTable) and the colour changers live in fmxQXReportColorChanger.
#pragma once

#include <cstdint>
#include <memory>

#include "Graphics/Bitmap.h"
#include "Graphics/Types.h"
#include "Quillon/QXGraphicInterface.h"
#include "Quillon/QXStyle.h"
#include "Visualizers/fmxQXReportColorChanger.h"
#include "Visualizers/fmxQXReportShapes.h"

namespace qx {

/// What DisplayValue draws: the value, a design preview in outline (a table not generated
/// yet), or a full-colour preview for icons (never used by the report itself).
enum TQXReportDrawingMode : std::uint8_t { qxrdmValue = 0, qxrdmDesign = 1, qxrdmIcon = 2 };

/// Horizontal and vertical placement of a picture in its cell.
enum TQXCellHAlign : std::uint8_t { qxchaLeft = 0, qxchaCenter = 1, qxchaRight = 2 };
enum TQXCellVAlign2 : std::uint8_t { qxcvaTop = 0, qxcvaCenter = 1, qxcvaBottom = 2 };

/// Largest side of a bitmap made from stored sizes; a larger request is clamped.
inline constexpr int QXMaxVisualizerBitmapSide = 4096;

class TQXReportCustomValueVisualizer : public TQXReportCustomValueVisualizerBase {
 public:
  explicit TQXReportCustomValueVisualizer(TCollection* ACollection);

  TAlphaColor GetAlphaColor() const { return FColor; }
  void SetAlphaColor(TAlphaColor Value) { FColor = Value; }
  TAlphaColor GetLineAlphaColor() const { return FLineColor; }
  void SetLineAlphaColor(TAlphaColor Value) { FLineColor = Value; }
  TQXStyleLength VMargin = 0;
  TQXStyleLength HMargin = 0;
  TQXCellHAlign HAlign = qxchaCenter;
  TQXCellVAlign2 VAlign = qxcvaCenter;

  /// The colours with which "Color" and "LineColor" are not stored.
  virtual TAlphaColor GetDefaultColorValue() const { return 0xFF638EC6; }
  virtual TAlphaColor GetDefaultLineColorValue() const { return 0xFF000000; }
  /// The size of the picture the visualizer wants when given Size (lengths at PixelsPerInch);
  /// Size here.
  virtual TSizeF GetContentSize(const TSizeF& Size, const TQXStyle& AQXStyle, int PixelsPerInch) const;
  /// Draws Value into the cell rectangle R of Canvas. Every cell of the visualizer is drawn
  /// at MinCellSize (the smallest cell that uses it), so all share one scale; R gives only
  /// the position. AQXStyle gives the units of the lengths; PSaD (null: the screen at
  /// PixelsPerInch) the device's resolution. Draws nothing for a value or range it cannot use.
  virtual void DisplayValue(TCanvas& Canvas, const TRectF& R, const TSizeF& MinCellSize, const Variant& Value,
                            const TQXStyle& AQXStyle, bool Printing, bool Preview, PQXScreenAndDevice PSaD,
                            float PixelsPerInch, TQXReportDrawingMode DrawingMode, bool InPaintMethod) = 0;
  /// Converts the lengths from OldUnits to NewUnits; here the margins.
  virtual void ConvertToDifferentUnits(const TQXStyle& AQXStyle, TQXStyleUnits OldUnits, TQXStyleUnits NewUnits);

  /// Value drawn into a new bitmap of GetContentSize(MinCellSize) (each side clamped to
  /// 1..QXMaxVisualizerBitmapSide); the caller owns it.
  std::unique_ptr<TBitmap> MakeBitmap(const TSizeF& MinCellSize, const Variant& Value, const TQXStyle& AQXStyle,
                                      int PixelsPerInch);

  /// From another visualizer: colours, margins and alignment; then the base item's copy.
  void Assign(const TPersistent* Source) override;
  /// "Color", "LineColor", "ColorOpacity", "LineColorOpacity" after "IDProp".
  void DefineProperties(TFiler& Filer) override;
  const TPropertyTable& PublishedProperties() const override { return ClassProperties(); }
  static const TPropertyTable& ClassProperties();

  // --- shared rules of the visualizers (public for the table and for tests) -----------------

  /// The range and V as numbers: False when a bound or V is empty or null, or (CheckRange)
  /// when the range is at most 1e-8 wide. With MinNotNegative a negative Min reads as 0. Val
  /// is clamped into Min..Max.
  bool GetMMV(long double& Min, long double& Max, long double& Val, const Variant& V, bool MinNotNegative,
              bool CheckRange) const;
  /// The largest box of physical width ScaleX per cent of its height within MaxW x MaxH
  /// device pixels (ScaleX <= 0 reads as 1).
  static void EmbedSquare(float MaxW, float MaxH, float& W, float& H, int ScaleX, PQXScreenAndDevice PSaD);
  /// A box W x H placed in R by HAlign / VAlign, with the margins at the aligned edges.
  TRectF GetVisualizerRect(const TRectF& R, float W, float H, float HMarginPx, float VMarginPx) const;
  /// A length L of AQXStyle's units in device pixels, horizontally or vertically: never
  /// below one pixel in magnitude when L is not 0.
  static float LengthToDevicePixels(TQXStyleLength L, const TQXStyle& AQXStyle, PQXScreenAndDevice PSaD,
                                    float PixelsPerInch, bool Horizontal);
  /// A new drawing graphic interface; the caller owns it.
  static std::unique_ptr<TQXGraphicInterface> CreateGraphicInterface();

 protected:
  /// Colour pseudo-properties of a subclass, written after those of its base (all the
  /// colours first, then their opacities).
  struct TColorProp {
    const char16_t* Name;
    TAlphaColor* Color;
    TAlphaColor Default;
  };
  static void DefineColorProps(TFiler& Filer, std::initializer_list<TColorProp> Props);

 private:
  TAlphaColor FColor = 0xFF638EC6;
  TAlphaColor FLineColor = 0xFF000000;
};

/// The background visualizers of a table; items keep their own classes when copied.
class TQXReportValueVisualizers : public TQXReportCustomValueVisualizerCollection {
 public:
  explicit TQXReportValueVisualizers(TPersistent* AOwner);
  TQXReportCustomValueVisualizer* GetItem(int Index) const {
    return static_cast<TQXReportCustomValueVisualizer*>(Items(Index));
  }
  /// Moves Visualizer (from any collection or none) into this one, which then owns it.
  TQXReportCustomValueVisualizer* Add(TQXReportCustomValueVisualizer* Visualizer);
  using TCollection::Add;
  /// From a collection of visualizers: new items of the source items' own classes, each
  /// assigned (Ids are not copied). Any other source, or a collection holding anything but
  /// visualizers, raises EConvertError and leaves the collection as it was.
  void Assign(const TPersistent* Source) override;
};

// --- the concrete visualizers ----------------------------------------------------------------

enum TQXReportSimpleShape : std::uint8_t { qxrsshCircle = 0, qxrsshSquare = 1 };

/// A circle or square whose area grows with the value, from MinSize for the smallest value
/// to the space of the (smallest) cell or MaxSize for the largest.
class TQXReportAreaSizeVisualizer : public TQXReportCustomValueVisualizer {
 public:
  using TQXReportCustomValueVisualizer::TQXReportCustomValueVisualizer;

  TQXStyleLength MinSize = 0;
  TQXStyleLength MaxSize = 0;  // 0: no limit
  TQXReportSimpleShape Shape = qxrsshCircle;
  bool Gradient = false;

  void Assign(const TPersistent* Source) override;
  TSizeF GetContentSize(const TSizeF& Size, const TQXStyle& AQXStyle, int PixelsPerInch) const override;
  void DisplayValue(TCanvas& Canvas, const TRectF& R, const TSizeF& MinCellSize, const Variant& Value,
                    const TQXStyle& AQXStyle, bool Printing, bool Preview, PQXScreenAndDevice PSaD,
                    float PixelsPerInch, TQXReportDrawingMode DrawingMode, bool InPaintMethod) override;
  void ConvertToDifferentUnits(const TQXStyle& AQXStyle, TQXStyleUnits OldUnits, TQXStyleUnits NewUnits) override;
  const TPropertyTable& PublishedProperties() const override { return ClassProperties(); }
  static const TPropertyTable& ClassProperties();
};

enum TQXReportBarDirection : std::uint8_t { qxrbdRight = 0, qxrbdLeft = 1, qxrbdUp = 2, qxrbdDown = 3 };
enum TQXReportBarAxisPosition : std::uint8_t { qxrbapAuto = 0, qxrbapMiddle = 1, qxrbapSide = 2 };

/// A data bar whose length follows the value, growing from an axis in BarDirection; negative
/// values on the other side of the axis in their own colours, an optional background box
/// and an axis line where the range crosses zero.
class TQXReportBarVisualizer : public TQXReportCustomValueVisualizer {
 public:
  explicit TQXReportBarVisualizer(TCollection* ACollection);

  TAlphaColor NegativeAlphaColor = 0xFFFF0000;  // 0: Color
  TAlphaColor NegativeAlphaLineColor = 0;       // 0: LineColor
  TAlphaColor AxisAlphaColor = 0xFF000000;      // 0: no axis
  TAlphaColor BackgroundAlphaColor = 0;         // 0: no background box
  TQXStyleLength MaxWidth = 0;                  // 0: no limit of the thickness
  TQXReportBarDirection BarDirection = qxrbdRight;
  TQXReportBarAxisPosition AxisPosition = qxrbapAuto;
  bool Gradient = false;
  bool FitWidth = true;
  TQXOpacity BackgroundOpacity = 50000;
  TQXStyleLength MaxLength = 0;  // 0: no limit of the length
  bool LineUsesFillColor = true;

  /// C1 (left or top end of the bar) and C2 of the gradient of a bar: the fill colour at the
  /// axis end, its lighter tint at the free end.
  void GetGradientColors(TAlphaColor& C1, TAlphaColor& C2, bool Negative) const;

  void Assign(const TPersistent* Source) override;
  void DefineProperties(TFiler& Filer) override;
  TSizeF GetContentSize(const TSizeF& Size, const TQXStyle& AQXStyle, int PixelsPerInch) const override;
  void DisplayValue(TCanvas& Canvas, const TRectF& R, const TSizeF& MinCellSize, const Variant& Value,
                    const TQXStyle& AQXStyle, bool Printing, bool Preview, PQXScreenAndDevice PSaD,
                    float PixelsPerInch, TQXReportDrawingMode DrawingMode, bool InPaintMethod) override;
  void ConvertToDifferentUnits(const TQXStyle& AQXStyle, TQXStyleUnits OldUnits, TQXStyleUnits NewUnits) override;
  const TPropertyTable& PublishedProperties() const override { return ClassProperties(); }
  static const TPropertyTable& ClassProperties();

 private:
  bool Horizontal() const { return BarDirection == qxrbdRight || BarDirection == qxrbdLeft; }
  TAlphaColor FillColor(bool Negative) const;
};

/// A half-disc dial: green, yellow and red zones (or red first) coloured up to the value's
/// angle, a hub and an outline. Its range is fixed (0..100) unless its Auto flags are set.
class TQXReportGaugeVisualizer : public TQXReportCustomValueVisualizer {
 public:
  explicit TQXReportGaugeVisualizer(TCollection* ACollection);

  int YellowAreaPercent = 33;
  int RedAreaPercent = 33;
  TAlphaColor GreenAreaAlphaColor = 0xFF89C541;
  TAlphaColor YellowAreaAlphaColor = 0xFFF8CF39;
  TAlphaColor RedAreaAlphaColor = 0xFFD93033;
  TAlphaColor MiddleAlphaColor = 0xFFFFFFFF;  // 0: no hub
  bool RedLowValues = false;
  bool SingleColorMode = false;
  TQXStyleLength MaxSize = 0;

  /// The zones' sweeps in degrees (percentages clamped to 0..100 and scaled down to 100 in all).
  void GetAngles(double& RedAngle, double& YellowAngle, double& GreenAngle) const;

  TAlphaColor GetDefaultColorValue() const override { return 0xFFFFFFFF; }
  bool GetDefaultAutoRange() const override { return false; }
  void Assign(const TPersistent* Source) override;
  void DefineProperties(TFiler& Filer) override;
  TSizeF GetContentSize(const TSizeF& Size, const TQXStyle& AQXStyle, int PixelsPerInch) const override;
  void DisplayValue(TCanvas& Canvas, const TRectF& R, const TSizeF& MinCellSize, const Variant& Value,
                    const TQXStyle& AQXStyle, bool Printing, bool Preview, PQXScreenAndDevice PSaD,
                    float PixelsPerInch, TQXReportDrawingMode DrawingMode, bool InPaintMethod) override;
  void ConvertToDifferentUnits(const TQXStyle& AQXStyle, TQXStyleUnits OldUnits, TQXStyleUnits NewUnits) override;
  const TPropertyTable& PublishedProperties() const override { return ClassProperties(); }
  static const TPropertyTable& ClassProperties();
};

/// A sector from the top of a circle whose sweep follows the value (optionally snapped to
/// PartsCount slices), inside an outline circle.
class TQXReportPieVisualizer : public TQXReportCustomValueVisualizer {
 public:
  explicit TQXReportPieVisualizer(TCollection* ACollection);

  TQXStyleLength LineWidth = 1;
  bool Gradient = false;
  TQXStyleLength Gap = 2;
  TQXStyleLength MaxSize = 0;
  int PartsCount = 0;  // 0 or less: no snapping

  TAlphaColor GetDefaultLineColorValue() const override { return 0xFF638EC6; }
  void Assign(const TPersistent* Source) override;
  TSizeF GetContentSize(const TSizeF& Size, const TQXStyle& AQXStyle, int PixelsPerInch) const override;
  void DisplayValue(TCanvas& Canvas, const TRectF& R, const TSizeF& MinCellSize, const Variant& Value,
                    const TQXStyle& AQXStyle, bool Printing, bool Preview, PQXScreenAndDevice PSaD,
                    float PixelsPerInch, TQXReportDrawingMode DrawingMode, bool InPaintMethod) override;
  void ConvertToDifferentUnits(const TQXStyle& AQXStyle, TQXStyleUnits OldUnits, TQXStyleUnits NewUnits) override;
  const TPropertyTable& PublishedProperties() const override { return ClassProperties(); }
  static const TPropertyTable& ClassProperties();
};

enum TQXReportSignalStrengthStyle : std::uint8_t { qxrsssBars = 0, qxrsssWedges = 1 };

/// A row of parts rising from left to right (bars, or slices of one right triangle); the value
/// fills a share of them, the others are drawn in the empty colours.
class TQXReportSignalStrengthVisualizer : public TQXReportCustomValueVisualizer {
 public:
  explicit TQXReportSignalStrengthVisualizer(TCollection* ACollection);

  int PartsCount = 4;
  bool Gradient = true;
  TQXStyleLength Spacing = 1;
  TQXStyleLength MaxSize = 0;
  TAlphaColor LineAlphaColorEmpty = 0xFFC0C0C0;
  TAlphaColor AlphaColorEmpty = 0;  // 0: no fill
  bool LineUsesFillColor = true;
  TQXReportSignalStrengthStyle DisplayStyle = qxrsssWedges;
  TQXOpacity OpacityEmpty = 50000;

  void Assign(const TPersistent* Source) override;
  void DefineProperties(TFiler& Filer) override;
  TSizeF GetContentSize(const TSizeF& Size, const TQXStyle& AQXStyle, int PixelsPerInch) const override;
  void DisplayValue(TCanvas& Canvas, const TRectF& R, const TSizeF& MinCellSize, const Variant& Value,
                    const TQXStyle& AQXStyle, bool Printing, bool Preview, PQXScreenAndDevice PSaD,
                    float PixelsPerInch, TQXReportDrawingMode DrawingMode, bool InPaintMethod) override;
  void ConvertToDifferentUnits(const TQXStyle& AQXStyle, TQXStyleUnits OldUnits, TQXStyleUnits NewUnits) override;
  const TPropertyTable& PublishedProperties() const override { return ClassProperties(); }
  static const TPropertyTable& ClassProperties();
};

// --- shape visualizers ----------------------------------------------------------------------

/// Base of the visualizers that draw shapes of TQXReportShape kinds: the shape's parameters,
/// the gradient and outline options and the width-to-height proportion of a shape's box.
class TQXReportCustomShapeVisualizer : public TQXReportCustomValueVisualizer {
 public:
  explicit TQXReportCustomShapeVisualizer(TCollection* ACollection);
  ~TQXReportCustomShapeVisualizer() override;

  /// Owned; SetShapeProperties assigns into it.
  TQXReportShapeProperties* GetShapeProperties() const { return FShapeProperties.get(); }
  void SetShapeProperties(const TQXReportShapeProperties* Value);
  bool Gradient = true;
  bool LineUsesFillColor = true;
  /// Physical width of a shape's box in per cent of its height (100: square).
  int ShapeScaleX = 100;

  void Assign(const TPersistent* Source) override;
  const TPropertyTable& PublishedProperties() const override { return ClassProperties(); }
  static const TPropertyTable& ClassProperties();

 private:
  std::unique_ptr<TQXReportShapeProperties> FShapeProperties;
};

/// A threshold of the coloured-shape visualizer: values not below Value take AlphaColor and
/// turn the shape by DeltaAngle.
class TQXConditionalShapePropertiesItem : public TCollectionItem {
 public:
  explicit TQXConditionalShapePropertiesItem(TCollection* ACollection);

  TAlphaColor AlphaColor = 0xFFFFFFFF;
  Variant Value;
  double DeltaAngle = 0;

  /// From another item: colour, value and angle. Other sources raise EConvertError.
  void Assign(const TPersistent* Source) override;
  /// "Color" and "ColorOpacity".
  void DefineProperties(TFiler& Filer) override;
  const TPropertyTable& PublishedProperties() const override { return ClassProperties(); }
  static const TPropertyTable& ClassProperties();
};

class TQXConditionalShapePropertiesCollection : public TCollection {
 public:
  /// AOwner (the visualizer) is not kept.
  explicit TQXConditionalShapePropertiesCollection(TPersistent* AOwner);
  TQXConditionalShapePropertiesItem* Add() {
    return static_cast<TQXConditionalShapePropertiesItem*>(TCollection::Add());
  }
  TQXConditionalShapePropertiesItem* GetItem(int Index) const {
    return static_cast<TQXConditionalShapePropertiesItem*>(Items(Index));
  }
  void SetItem(int Index, const TQXConditionalShapePropertiesItem* Value) { Items(Index)->Assign(Value); }
  /// The lowest index whose Value equals V as floats; -1 when none. Values that are no
  /// numbers never match.
  int FindByValue(const Variant& V) const;
  /// Orders the items by Value as floats, ascending; items whose Value is empty, null or no
  /// number go first, in their order.
  void Sort();
};

/// One shape whose colour and rotation come from the threshold item that the value reaches.
class TQXReportColoredShapeVisualizer : public TQXReportCustomShapeVisualizer {
 public:
  explicit TQXReportColoredShapeVisualizer(TCollection* ACollection);
  ~TQXReportColoredShapeVisualizer() override;

  /// Owned; SetConditionalShapeProperties assigns into it.
  TQXConditionalShapePropertiesCollection* GetConditionalShapeProperties() const { return FConditional.get(); }
  void SetConditionalShapeProperties(const TQXConditionalShapePropertiesCollection* Value);
  /// True: thresholds compare with the value; False: with its percentage of the range.
  bool AbsoluteValues = false;
  TQXStyleLength MaxSize = 0;

  /// The colour and angle for the compared number X: the item of highest index whose
  /// numeric Value X reaches; Color and StartAngle when none does.
  void FindConditionalShapeProperties(long double X, TAlphaColor& Color, double& Angle) const;

  void Assign(const TPersistent* Source) override;
  TSizeF GetContentSize(const TSizeF& Size, const TQXStyle& AQXStyle, int PixelsPerInch) const override;
  void DisplayValue(TCanvas& Canvas, const TRectF& R, const TSizeF& MinCellSize, const Variant& Value,
                    const TQXStyle& AQXStyle, bool Printing, bool Preview, PQXScreenAndDevice PSaD,
                    float PixelsPerInch, TQXReportDrawingMode DrawingMode, bool InPaintMethod) override;
  void ConvertToDifferentUnits(const TQXStyle& AQXStyle, TQXStyleUnits OldUnits, TQXStyleUnits NewUnits) override;
  const TPropertyTable& PublishedProperties() const override { return ClassProperties(); }
  static const TPropertyTable& ClassProperties();

 private:
  std::unique_ptr<TQXConditionalShapePropertiesCollection> FConditional;
};

/// A grid of equal shapes of which the value fills a share in Direction order, like rating
/// stars; the rest are drawn in the empty colours.
class TQXReportShapeRepeaterVisualizer : public TQXReportCustomShapeVisualizer {
 public:
  /// Most shapes a grid is drawn with; a larger grid draws nothing.
  static constexpr long long MaxShapeCount = 100000;

  explicit TQXReportShapeRepeaterVisualizer(TCollection* ACollection);

  int RowCount = 1;
  int ColCount = 5;
  TQXReportBarDirection Direction = qxrbdRight;
  TQXStyleLength Spacing = 1;
  TQXStyleLength MaxShapeSize = 0;
  TAlphaColor AlphaColorEmpty = 0xFFC0C0C0;
  TAlphaColor LineAlphaColorEmpty = 0xFF000000;
  TAlphaColor BackgroundAlphaColor = 0;
  TQXStyleLength Padding = 1;
  TQXOpacity OpacityEmpty = 50000;
  TQXOpacity BackgroundOpacity = 100000;

  /// Grid position (from the top left) of the I-th shape in filling order.
  void GetShapeRowCol(long long I, long long& Row, long long& Col) const;

  TAlphaColor GetDefaultColorValue() const override { return 0xFFF8CF39; }
  void Assign(const TPersistent* Source) override;
  void DefineProperties(TFiler& Filer) override;
  TSizeF GetContentSize(const TSizeF& Size, const TQXStyle& AQXStyle, int PixelsPerInch) const override;
  void DisplayValue(TCanvas& Canvas, const TRectF& R, const TSizeF& MinCellSize, const Variant& Value,
                    const TQXStyle& AQXStyle, bool Printing, bool Preview, PQXScreenAndDevice PSaD,
                    float PixelsPerInch, TQXReportDrawingMode DrawingMode, bool InPaintMethod) override;
  void ConvertToDifferentUnits(const TQXStyle& AQXStyle, TQXStyleUnits OldUnits, TQXStyleUnits NewUnits) override;
  const TPropertyTable& PublishedProperties() const override { return ClassProperties(); }
  static const TPropertyTable& ClassProperties();
};

/// Registers the visualizer classes by name (area size, bar, coloured shape, shape repeater,
/// pie, gauge, signal strength); the finalisation unregisters them. Run by the package.
void QXInit_fmxQXReportValueVisualizer();
void QXFinal_fmxQXReportValueVisualizer();

}  // namespace qx
