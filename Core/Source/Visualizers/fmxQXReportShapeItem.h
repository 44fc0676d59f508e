// The shape item (style number -211): an inline object of a document that shows one shape with
// its own fill colour or gradient, outline, opacities, size and shape parameters, inside the
// frame of a rectangle item (spacing, border, outer spacing, background). The editor reaches its
// settings through named integer and text properties (the extra properties below) and stores
// them as the item's lines of the native format. It sizes itself for the formatter, paints
// through one drawing path (DoPaint) for the screen, printing and bitmaps, and exports itself to
// HTML, RTF and DocX as a picture of itself.
#pragma once

#include <cstdint>
#include <memory>

#include "Expressions/fmxQXReportTypes.h"
#include "Graphics/Bitmap.h"
#include "Quillon/QXGraphicInterface.h"
#include "Quillon/QXDrawItems.h"
#include "Quillon/QXItems.h"
#include "Visualizers/fmxQXReportShapes.h"

namespace qx {

class TCustomQuillon;

/// Style number of the shape item.
inline constexpr int qxsShapeItem = -211;

/// The editor's named integer properties of items that a class may answer (others go on to
/// the base): the picture size of an inline object.
enum TQXItemIntProperty : int { qxipUnknown = 0, qxipImageWidth = 3, qxipImageHeight = 4 };
/// The editor's named text properties: the item's hint and an object's alternative text.
enum TQXItemStrProperty : int { qxspUnknown = 0, qxspHint = 1, qxspAltText = 2 };
/// What the editor redoes after an extra property changed.
enum TQXReformatKind : int { qxrkNone = 0, qxrkRepaint = 1, qxrkReformatParagraph = 2, qxrkReformat = 3 };
/// Boolean questions the editor asks an item (GetBoolValue): whether the user may resize it, and
/// whether it has an alternative text.
inline constexpr int qxbvResizable = 8;
inline constexpr int qxbvHasAltText = 21;
/// Extended questions (GetBoolValueEx): kept as text in plain-text exports, printed through a
/// bitmap, drawn as a metafile.
inline constexpr int qxbvxAsText = 1;
inline constexpr int qxbvxPrintsToBitmap = 2;
inline constexpr int qxbvxAsMetafile = 3;

/// Ids of the shape item's extra properties (200 + index of ShapeItemPropNames).
enum TQXShapeItemPropId : int {
  qxsipShapeColor = 200,
  qxsipStartShapeColor,
  qxsipLineColor,
  qxsipLineWidth,
  qxsipLineUsesFillColor,
  qxsipEqualSides,
  qxsipGradientType,
  qxsipBackgroundOpacity,
  qxsipShapeOpacity,
  qxsipShape,
  qxsipPointCount,
  qxsipMiddlePercent,
  qxsipStartAngle,
  qxsipShapeColorOpacity,
  qxsipStartShapeColorOpacity,
  qxsipLineColorOpacity,
};
/// The id of an extra property name (exact, lower case), -1 for any other.
int GetShapeItemPropId(StringView Name);

/// Largest side of a shape item's picture (GetBitmap); larger pictures are not made.
inline constexpr int QXMaxShapeBitmapSide = 4096;

/// The frame (spacing Padding, border, outer spacing, background, vertical alignment, hidden)
/// is the rectangle item's.
class TQXShapeItemInfo : public TQXRectItemInfo {
 public:
  TQXShapeItemInfo();
  ~TQXShapeItemInfo() override;

  // --- the shape ----------------------------------------------------------------------------
  TQXReportShapeProperties& GetShapeProperties() { return *FShapeProperties; }
  const TQXReportShapeProperties& GetShapeProperties() const { return *FShapeProperties; }
  void SetShapeProperties(const TQXReportShapeProperties& Value) { FShapeProperties->Assign(&Value); }

  String Alt;
  TAlphaColor Color = 0xFF638EC6;
  TAlphaColor StartColor = 0xFFFFFFFF;
  /// 0: no outline.
  TAlphaColor LineColor = 0xFF000000;
  TQXStyleLength LineWidth = 1;
  /// The shape's box without spacing and border.
  TQXStyleLength Width = 48;
  TQXStyleLength Height = 48;
  bool LineUsesFillColor = false;
  bool EqualSides = true;
  /// A stored value outside the enumeration is kept and draws no gradient.
  TQXGradientType GradientType = qxgtNone;
  TQXOpacity BackgroundOpacity = QXOpaque;
  TQXOpacity Opacity = QXOpaque;

  /// Sets every field above but the shape properties and Alt to its initial value.
  void Init();

  /// From a shape item: its own fields and shape properties; then, from any item, the common
  /// attributes.
  void Assign(const TPersistent* Source) override;
  void ConvertToDifferentUnits(TQXStyle& Style, TQXStyleUnits OldUnits, TQXStyleUnits NewUnits,
                               bool Recursive) override;

  // --- extra properties ---------------------------------------------------------------------
  /// The properties of TQXShapeItemPropId; False for other ids.
  bool GetExtraIntPropertyEx(int Id, std::int32_t& Value) const;
  bool SetExtraIntPropertyEx(int Id, std::int32_t Value);
  /// The picture width and height (qxipImageWidth, qxipImageHeight); False for others.
  bool GetExtraIntProperty(TQXItemIntProperty Prop, std::int32_t& Value) const;
  bool SetExtraIntProperty(TQXItemIntProperty Prop, std::int32_t Value);
  /// The alternative text (qxspAltText); False for others (Value is cleared first).
  bool GetExtraStrProperty(TQXItemStrProperty Prop, String& Value) const;
  bool SetExtraStrProperty(TQXItemStrProperty Prop, const String& Value);
  /// qxrkReformat for ids 200 to 212, qxrkNone otherwise.
  TQXReformatKind GetExtraIntPropertyReformat(int Id) const;
  /// A property by name with its value as text (decimal; colours in their stored encoding).
  /// False for an unknown name; raises EConvertError for text that is no integer.
  bool SetExtraCustomProperty(StringView Name, StringView Value);

  bool GetBoolValue(int Prop) const override;
  bool GetBoolValueEx(int Prop, const TQXStyle& Style) const;

  // --- native format ------------------------------------------------------------------------
  /// The number of lines WriteQXFProperties writes.
  int GetQXFExtraPropertyCount() const;
  void WriteQXFProperties(TQXFProperties& Props) const override;
  bool ReadQXFProperty(const String& Name, const TQXFValue& Value) override;

  // --- sizing -------------------------------------------------------------------------------
  /// The shape's box in whole pixels at PixelsPerInch (PSaD's resolutions when given).
  int GetImageWidth(const TQXStyle& Style, int PixelsPerInch) const override;
  int GetImageHeight(const TQXStyle& Style, int PixelsPerInch) const override;
  int GetImageWidthEx(const TQXStyle& Style, PQXScreenAndDevice PSaD, int PixelsPerInch) const override;
  int GetImageHeightEx(const TQXStyle& Style, PQXScreenAndDevice PSaD, int PixelsPerInch) const override;
  /// The box plus twice the frame (not rounded).
  float GetWidth(const TQXStyle& Style, int PixelsPerInch, int MinLineWidth) const override;
  float GetHeight(const TQXStyle& Style, int PixelsPerInch, int MinLineWidth) const override;
  float GetWidthEx(const TQXStyle& Style, PQXScreenAndDevice PSaD, int PixelsPerInch,
                   int MinLineWidth) const override;
  float GetHeightEx(const TQXStyle& Style, PQXScreenAndDevice PSaD, int PixelsPerInch,
                    int MinLineWidth) const override;

  // --- painting -----------------------------------------------------------------------------
  /// The largest square centred in R; with a record of unequal resolutions, a physically
  /// square box.
  static void EmbedSquare(const TRectF& R, TRectF& Box, PQXScreenAndDevice PSaD);
  /// Paints the item for the screen with its frame's top left at (X, Y) of Canvas (at Data's
  /// resolution, on the style's shared graphic interface): the frame's border, then the shape.
  void Paint(float X, float Y, TQXFMXCanvas* Canvas, TQXItemDrawStates State, const TQXDrawItem& DrawItem,
             TCustomQXData& Data, bool ForMetafile, bool NoMetafiles) override;
  /// Paints the item with R as its box (spacing inside it).
  void PaintAt(TQXFMXCanvas* Canvas, const TRectF& R, TQXColorMode ColorMode, bool DarkMode, const TQXStyle& Style,
               int PixelsPerInch, TCustomQuillon* Control, bool InPaintMethod) override;
  /// Paints the item on a page: its draw item's rectangle (frame included) has its top left at
  /// (X, Y); PSaD is the device.
  void Print(TQXFMXCanvas* Canvas, float X, float Y, float X2, bool Printing, bool Preview, bool Correction,
             PQXScreenAndDevice PSaD, const TQXMultiDrawItemPart* Part, TQXColorMode ColorMode, TCustomQXData& Data,
             const TQXDrawItem& DrawItem, int PageNo, bool ForMetafile) override;
  /// Paints the item over the whole of Bitmap; True.
  bool PrintToBitmap(TBitmap& Bitmap, bool Preview, TCustomQXData& Data, const TQXDrawItem& DrawItem,
                     const TQXMultiDrawItemPart* Part, TQXColorMode ColorMode, bool DarkMode) override;
  /// A picture of the item (its box and spacing) on BackColor (0: none) at PixelsPerInch; null
  /// when a side would exceed QXMaxShapeBitmapSide. The caller owns it.
  std::unique_ptr<TBitmap> GetBitmap(const TQXStyle& Style, TAlphaColor BackColor, bool Transparent,
                                     double PixelsPerInch, const TCustomQuillon* Control) const;

  /// A new drawing graphic interface; the caller owns it.
  static std::unique_ptr<TQXGraphicInterface> CreateGraphicInterface();

  // --- exports ------------------------------------------------------------------------------
  bool SaveToHTML(TQXHTMLWriter& Writer, const TCustomQXData& Data, int ItemNo) const override;
  void FillRTFTables(TQXRTFTables* Tables, TQXRTFListOverrideCounts* ListOverrideCounts,
                     const TCustomQXData& Data) const override;
  bool SaveRTF(TStream& Stream, const TCustomQXData& Data, int ItemNo, int Level, TQXRTFSavingData& SavingData,
               TQXRTFDocType DocType, bool HiddenParent) const override;
  bool SaveOOXML(TStream& Stream, const TCustomQXData& Data, int ItemNo, TQXDocXSavingData& SavingData,
                 bool HiddenParent) const override;
  std::string GetAdditionalOOXMLRunProperties(const TCustomQXData& Data, int ItemNo,
                                              TQXDocXSavingData& SavingData) const override;

 protected:
  std::unique_ptr<TCustomQXItemInfo> CloneItem() const override;

 private:
  // The one drawing path. Canvas and GI may be null (the platform canvas is then wrapped and a
  // graphic interface made for the call).
  void DoPaint(const TRectF& R, TCanvas* PlatformCanvas, TQXFMXCanvas* Canvas, TQXGraphicInterface* GI,
               TQXItemDrawStates State, TQXColorMode ColorMode, bool DarkMode, float SpacingX, float SpacingY,
               float LineWidthPix, const TQXStyle& Style, const TCustomQuillon* Control, bool InPaintMethod) const;
  // The border of the frame (its background is the shape's, drawn at its opacity).
  void PaintBorder(float X, float Y, TQXFMXCanvas* Canvas, TQXItemDrawStates State, const TQXDrawItem& DrawItem,
                   TCustomQXData& Data, bool Printing, PQXScreenAndDevice PSaD, TQXColorMode ColorMode);
  // The picture the RTF and DocX exports embed (PNG, else a bitmap file), or null.
  std::unique_ptr<TQXGraphicFM> ExportPicture(const TQXStyle& Style, TAlphaColor Background) const;

  std::unique_ptr<TQXReportShapeProperties> FShapeProperties;
};

/// Registers the shape item under -211.
void QXInit_fmxQXReportShapeItem();
void QXFinal_fmxQXReportShapeItem();

/// A colour in the stored encoding of the shape item's lines ($00BBGGRR; $1FFFFFFF for 0).
std::int32_t QX_QXColorToTColor(TAlphaColor Color, bool UseSystemColors);
/// The stored encoding back as a colour: system-colour codes ($FF000000 + k) become fixed
/// colours, $1FFFFFFF becomes 0, everything else $FFRRGGBB.
TAlphaColor QXShapeItemColorFromStored(std::uint32_t Value);

}  // namespace qx
