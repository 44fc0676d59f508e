// Document items: the base TCustomQXItemInfo with its style number, paragraph style,
// paragraph and line marks, page break, tag, hint and checkpoint, and the built-in
// kinds (text, tabulator, list marker, horizontal line, picture). Tables are in QXTable.h.
// Custom item classes register a factory under their style number so that the native-format
// reader can rebuild them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Quillon/QXCompactText.h"
#include "Quillon/QXDrawItems.h"
#include "Quillon/QXGraphicInterface.h"
#include "Quillon/QXProperties.h"
#include "Quillon/QXStyle.h"
#include "Quillon/QXTypes.h"

namespace qx {

class TCustomQXData;
class TCustomQuillon;
class TQXDocXSavingData;
class TQXGraphicFM;
class TQXHTMLWriter;
class TQXMarkerItemInfo;
class TQXTextItemInfo;
class TQXRTFSavingData;
class TQXRTFTables;
class TQXTableItemInfo;
class TStream;
struct TQXObjectExportProperties;
enum TQXRTFDocType : int;
enum TQXSaveFormat : int;
using TQXRTFListOverrideCounts = std::vector<int>;

/// How an item begins: it continues the line of the previous item, starts a new line within
/// the paragraph, or starts a new paragraph. The first item of a document always starts one.
enum TQXItemStart { qxisContinue = 0, qxisLine = 1, qxisParagraph = 2 };

/// A checkpoint that an item may carry: a name and a second string.
struct TQXCheckpointData {
  String Name;
  String Tag;
};

class TCustomQXItemInfo : public TPersistent {
 public:
  explicit TCustomQXItemInfo(int AStyleNo) : StyleNo(AStyleNo) {}
  ~TCustomQXItemInfo() override {
    if (HasExtras()) delete ExtrasPtr();
  }
  TCustomQXItemInfo(const TCustomQXItemInfo&) = delete;
  TCustomQXItemInfo& operator=(const TCustomQXItemInfo&) = delete;

  /// 0 or more: text item (index of its text style); negative: the item kind.
  int StyleNo;
  /// Index of the paragraph style.
  int ParaNo = 0;

  /// How the item begins (see TQXItemStart).
  TQXItemStart GetStart() const noexcept {
    const std::uintptr_t Code = StartCode();
    return static_cast<TQXItemStart>(Code == PageBreakCode ? std::uintptr_t{qxisParagraph} : Code);
  }
  /// Sets how the item begins; a page break before the item stays.
  void SetStart(TQXItemStart Value) {
    const std::uintptr_t Code = StartCode();
    if (Value == qxisParagraph) return SetStartCode(Code == PageBreakCode ? PageBreakCode : std::uintptr_t{qxisParagraph});
    if (Code == PageBreakCode) return MovePageBreakOut(Value);
    SetStartCode(Value == qxisLine ? std::uintptr_t{qxisLine} : std::uintptr_t{qxisContinue});
  }
  /// True when a page break comes before the item.
  bool GetPageBreakBefore() const noexcept {
    return StartCode() == PageBreakCode || (HasExtras() && ExtrasPtr()->PageBreakBefore);
  }
  void SetPageBreakBefore(bool Value);

  /// The item's tag and hint: free texts, empty unless set.
  const String& GetTag() const { return HasExtras() ? ExtrasPtr()->Tag : EmptyText(); }
  void SetTag(String Value);
  const String& GetHint() const { return HasExtras() ? ExtrasPtr()->Hint : EmptyText(); }
  void SetHint(String Value);

  bool StartsParagraph() const { return GetStart() == qxisParagraph; }
  /// True for the first item of a line (and so of a paragraph).
  bool StartsLine() const { return GetStart() != qxisContinue; }
  /// Sets or clears the line-break mark; an item that starts a paragraph keeps that mark.
  void SetBR(bool Value);
  bool GetBR() const { return GetStart() == qxisLine; }

  /// The item's checkpoint, or null when it has none (owned by the item).
  TQXCheckpointData* GetCheckpoint() const {
    return HasExtras() && ExtrasPtr()->Checkpoint ? &*ExtrasPtr()->Checkpoint : nullptr;
  }
  TQXCheckpointData& AddCheckpoint();
  void RemoveCheckpoint() {
    if (HasExtras()) ExtrasPtr()->Checkpoint.reset();
  }

  /// True for text items (StyleNo >= 0).
  bool IsText() const { return StyleNo >= 0; }
  /// The item as a table (any table class), or null: a cheap test for hot paths.
  virtual TQXTableItemInfo* AsTable() noexcept { return nullptr; }
  /// The item as a list marker, or null: as AsTable.
  virtual TQXMarkerItemInfo* AsMarker() noexcept { return nullptr; }
  /// The item as a plain text run, or null: as AsTable.
  virtual TQXTextItemInfo* AsText() noexcept { return nullptr; }
  /// The item's text; empty for items that hold none.
  virtual StringView GetText() const;
  /// Replaces the text; raises EQuillonError for items that hold none.
  virtual void SetText(String Value);

  /// A deep copy (sub-documents included). Derived classes override CloneItem.
  std::unique_ptr<TCustomQXItemInfo> Clone() const;
  /// Copies the common attributes (and those of the same class) from Source.
  void Assign(const TPersistent* Source) override;

  /// Boolean item property by number; 1 means "the item belongs to a list paragraph".
  virtual bool GetBoolValue(int Prop) const;

  /// Sub-documents of the item (table cells, row by row); none by default.
  virtual int SubDocumentCount() const { return 0; }
  virtual TCustomQXData* GetSubDocument(int Index) const;

  /// Called before the item is put into Data at Index (Inserting) and after (Inserted).
  virtual void Inserting(TCustomQXData* Data, StringView Text, bool Safe);
  virtual void Inserted(TCustomQXData* Data, int Index);

  /// Converts stored lengths between units (Recursive: sub-documents too).
  virtual void ConvertToDifferentUnits(TQXStyle& Style, TQXStyleUnits OldUnits,
                                       TQXStyleUnits NewUnits, bool Recursive);

  /// Named properties stored in the native format beside the common attributes.
  virtual void WriteQXFProperties(TQXFProperties& Props) const;
  /// Takes one property back; False for a name the class does not know.
  virtual bool ReadQXFProperty(const String& Name, const TQXFValue& Value);

  // --- exports (QXWriterContext.h) ---------------------------------------------------------
  // Item classes that the writers do not know (registered custom items) write themselves
  // through these; the defaults write nothing and answer False, so that the writer falls
  // back to what it does for the kind (the item's text, if any).

  /// Adds the colours and fonts the item's RTF uses to Tables (may be null) and its list
  /// overrides to ListOverrideCounts (may be null). The default adds nothing.
  virtual void FillRTFTables(TQXRTFTables* Tables, TQXRTFListOverrideCounts* ListOverrideCounts,
                             const TCustomQXData& Data) const;
  /// Writes the item (at ItemNo of Data) as RTF, inside the paragraph the writer opened; Level
  /// is the table nesting depth (0 outside tables) and HiddenParent says that the item's
  /// container is hidden. True when the item wrote itself.
  virtual bool SaveRTF(TStream& Stream, const TCustomQXData& Data, int ItemNo, int Level,
                       TQXRTFSavingData& SavingData, TQXRTFDocType DocType, bool HiddenParent) const;
  /// Writes the item as a WordprocessingML run content (inside <w:r>, after its properties).
  /// True when the item wrote itself.
  virtual bool SaveOOXML(TStream& Stream, const TCustomQXData& Data, int ItemNo,
                         TQXDocXSavingData& SavingData, bool HiddenParent) const;
  /// Extra run properties (WordprocessingML, UTF-8) of the run that holds the item; empty by
  /// default.
  virtual std::string GetAdditionalOOXMLRunProperties(const TCustomQXData& Data, int ItemNo,
                                                      TQXDocXSavingData& SavingData) const;
  /// Writes the item into an HTML export at the writer's place. True when it wrote itself.
  virtual bool SaveToHTML(TQXHTMLWriter& Writer, const TCustomQXData& Data, int ItemNo) const;
  /// The object id and description an export gives the item's picture: DrawingId as text and
  /// the item's hint by default.
  virtual TQXObjectExportProperties GetObjectPropertiesForSaving(const TCustomQXData& Data,
                                                                 TQXSaveFormat Format, int DrawingId) const;

  /// The document data that holds the item (null while it is in none).
  TCustomQXData* GetOwnerData() const noexcept {
    return HasExtras() ? ExtrasPtr()->OwnerData : reinterpret_cast<TCustomQXData*>(FLink & PointerMask);
  }

  // --- sizing, for the formatter (inline objects: pictures, shapes and other custom items) ---
  /// The object's own picture size in whole pixels at PixelsPerInch (no spacing or border);
  /// 0 by default.
  virtual int GetImageWidth(const TQXStyle& Style, int PixelsPerInch) const;
  virtual int GetImageHeight(const TQXStyle& Style, int PixelsPerInch) const;
  /// As above at the device resolutions of PSaD when it is given (horizontal for widths,
  /// vertical for heights), else at PixelsPerInch.
  virtual int GetImageWidthEx(const TQXStyle& Style, const TQXScreenAndDevice* PSaD, int PixelsPerInch) const;
  virtual int GetImageHeightEx(const TQXStyle& Style, const TQXScreenAndDevice* PSaD, int PixelsPerInch) const;
  /// The size the object takes in a line (spacing and border included), in pixels at
  /// PixelsPerInch; MinLineWidth is the thinnest line the device draws. The Ex forms take
  /// PSaD's resolutions when it is given. By default the picture size.
  virtual float GetWidth(const TQXStyle& Style, int PixelsPerInch, int MinLineWidth) const;
  virtual float GetHeight(const TQXStyle& Style, int PixelsPerInch, int MinLineWidth) const;
  virtual float GetWidthEx(const TQXStyle& Style, const TQXScreenAndDevice* PSaD, int PixelsPerInch,
                           int MinLineWidth) const;
  virtual float GetHeightEx(const TQXStyle& Style, const TQXScreenAndDevice* PSaD, int PixelsPerInch,
                            int MinLineWidth) const;

  // --- painting (see docs/formatting-and-printing.md for who calls which) --------------------
  /// Paints the object for the screen with its top left at (X, Y) of Canvas; DrawItem is the
  /// piece the formatter made for it, Data the document holding it. Nothing by default.
  virtual void Paint(float X, float Y, TQXFMXCanvas* Canvas, TQXItemDrawStates State, const TQXDrawItem& DrawItem,
                     TCustomQXData& Data, bool ForMetafile, bool NoMetafiles);
  /// Paints the object into the rectangle R (its box), in ColorMode and DarkMode, with
  /// lengths at PixelsPerInch. Nothing by default.
  virtual void PaintAt(TQXFMXCanvas* Canvas, const TRectF& R, TQXColorMode ColorMode, bool DarkMode,
                       const TQXStyle& Style, int PixelsPerInch, TCustomQuillon* Control, bool InPaintMethod);
  /// Paints the object on a page being printed: its draw item's rectangle has its top left at
  /// (X, Y); X2 is the right end of the line; PSaD the device. Part is the page part (null for
  /// an item that is not split), PageNo the page (0-based). Nothing by default.
  virtual void Print(TQXFMXCanvas* Canvas, float X, float Y, float X2, bool Printing, bool Preview, bool Correction,
                     const TQXScreenAndDevice* PSaD, const TQXMultiDrawItemPart* Part, TQXColorMode ColorMode,
                     TCustomQXData& Data, const TQXDrawItem& DrawItem, int PageNo, bool ForMetafile);
  /// Paints the object onto the whole of Bitmap; False when the item cannot (the default).
  virtual bool PrintToBitmap(TBitmap& Bitmap, bool Preview, TCustomQXData& Data, const TQXDrawItem& DrawItem,
                             const TQXMultiDrawItemPart* Part, TQXColorMode ColorMode, bool DarkMode);

 protected:
  /// A new item of the same class with everything but the common attributes copied.
  virtual std::unique_ptr<TCustomQXItemInfo> CloneItem() const = 0;

 private:
  friend class TCustomQXData;
  // Tag, hint and checkpoint are rare: they live out of line, made on the first write, which
  // keeps the many plain text items of a generated document small. While the block exists it
  // holds the owner pointer too. A page break before an item that starts a paragraph (every
  // page of a generated letter has one) is a start code of its own; only one before an item
  // that does not start a paragraph goes into the block.
  struct TExtras {
    TCustomQXData* OwnerData = nullptr;  // non-owning
    bool PageBreakBefore = false;
    String Tag;
    String Hint;
    std::optional<TQXCheckpointData> Checkpoint;
  };
  // Inline, so that the accessors test the guard in place instead of calling out.
  static const String& EmptyText() noexcept {
    static const String Empty;
    return Empty;
  }
  // FLink: a pointer to the owner data, or (ExtrasBit set) to the extras block, with the
  // item's start in the low bits that the pointers' alignment leaves free.
  static constexpr std::uintptr_t ExtrasBit = 1, StartShift = 1, StartMask = 3, PointerMask = ~std::uintptr_t(7);
  // The start code beyond the TQXItemStart values: a paragraph start with a page break.
  static constexpr std::uintptr_t PageBreakCode = 3;
  static_assert(alignof(TExtras) >= 8);
  std::uintptr_t StartCode() const noexcept { return (FLink >> StartShift) & StartMask; }
  void SetStartCode(std::uintptr_t Code) noexcept {
    FLink = (FLink & ~(StartMask << StartShift)) | Code << StartShift;
  }
  // The item stops starting a paragraph: its page break goes into the block.
  void MovePageBreakOut(TQXItemStart Value);
  bool HasExtras() const noexcept { return (FLink & ExtrasBit) != 0; }
  TExtras* ExtrasPtr() const noexcept { return reinterpret_cast<TExtras*>(FLink & PointerMask); }
  void SetOwnerData(TCustomQXData* Data) noexcept {
    if (HasExtras())
      ExtrasPtr()->OwnerData = Data;
    else
      FLink = (FLink & ~PointerMask) | reinterpret_cast<std::uintptr_t>(Data);
  }
  TExtras& Extras();
  void DropExtras() noexcept;
  void CopyExtras(const TCustomQXItemInfo& Source);

  std::uintptr_t FLink = static_cast<std::uintptr_t>(qxisParagraph) << StartShift;
};

/// A run of text in one text style (StyleNo).
class TQXTextItemInfo : public TCustomQXItemInfo {
 public:
  explicit TQXTextItemInfo(int AStyleNo = 0) : TCustomQXItemInfo(AStyleNo) {}
  TQXTextItemInfo(int AStyleNo, StringView AText) : TCustomQXItemInfo(AStyleNo), FText(AText) {}
  TQXTextItemInfo* AsText() noexcept override { return this; }
  StringView GetText() const override { return FText.View(); }
  /// Replaces the text; it is kept in room sized to it (copies of the item share it).
  void SetText(String Value) override;
  /// Inserts Text before the 1-based Offset (clipped to the text), in place; the text keeps
  /// little room beyond what it holds.
  void InsertText(std::ptrdiff_t Offset, StringView Text);
  /// The units the text has room for in place.
  std::size_t TextCapacity() const noexcept { return FText.Capacity(); }
  /// True while the text is shared with a copy of the item (a clone shares it until one of
  /// them changes it).
  bool SharesText() const noexcept { return FText.IsShared(); }

  // A generated document holds a great many text items: they come from slabs of their own,
  // without malloc's header and its general-purpose path (see QXItems.cpp).
  static void* operator new(std::size_t Size);
  static void operator delete(void* P, std::size_t Size) noexcept;

 protected:
  std::unique_ptr<TCustomQXItemInfo> CloneItem() const override;

 private:
  TQXCompactText FText;
};

/// A tabulator; TextStyleNo is the text style it is drawn in.
class TQXTabItemInfo : public TCustomQXItemInfo {
 public:
  explicit TQXTabItemInfo(int ATextStyleNo = 0) : TCustomQXItemInfo(qxsTab), TextStyleNo(ATextStyleNo) {}
  int TextStyleNo;
  void ConvertToDifferentUnits(TQXStyle&, TQXStyleUnits, TQXStyleUnits, bool) override {}

 protected:
  std::unique_ptr<TCustomQXItemInfo> CloneItem() const override;
};

/// A list marker: the first item of a list paragraph. ListNo indexes the list styles, Level
/// the list level; with Reset the counter restarts at StartFrom. Counter and text are
/// computed by the document data (RecalcMarkers).
class TQXMarkerItemInfo : public TCustomQXItemInfo {
 public:
  TQXMarkerItemInfo(int AListNo = 0, int ALevel = 0, int AStartFrom = 1, bool AReset = false)
      : TCustomQXItemInfo(qxsListMarker), ListNo(AListNo), Level(ALevel), StartFrom(AStartFrom), Reset(AReset) {}
  int ListNo;
  int Level;
  int StartFrom;
  bool Reset;
  /// Counter value and marker text of the last recalculation.
  int Counter = 0;
  String MarkerText;
  bool GetBoolValue(int Prop) const override { return Prop == 1 || TCustomQXItemInfo::GetBoolValue(Prop); }
  TQXMarkerItemInfo* AsMarker() noexcept override { return this; }

 protected:
  std::unique_ptr<TCustomQXItemInfo> CloneItem() const override;
};

/// A horizontal line.
class TQXBreakItemInfo : public TCustomQXItemInfo {
 public:
  TQXBreakItemInfo() : TCustomQXItemInfo(qxsBreak) {}
  TAlphaColor Color = 0;  // 0: the text colour
  TQXStyleLength LineWidth = 1;
  void ConvertToDifferentUnits(TQXStyle& Style, TQXStyleUnits OldUnits, TQXStyleUnits NewUnits,
                               bool Recursive) override;

 protected:
  std::unique_ptr<TCustomQXItemInfo> CloneItem() const override;
};

enum TQXVAlign : std::uint8_t { qxvaBaseline = 0, qxvaMiddle = 1, qxvaAbsTop = 2, qxvaAbsBottom = 3, qxvaAbsMiddle = 4 };

/// An inline object drawn in a box: the base of pictures and of shapes and other rectangular
/// custom items. Around the object's own size (GetImageWidth / GetImageHeight) lie, from the
/// inside out, the spacing (Padding), the border and the outer spacing (HSpacing, VSpacing);
/// the background fills the box inside the border. Lengths are in the style's units.
class TQXRectItemInfo : public TCustomQXItemInfo {
 public:
  explicit TQXRectItemInfo(int AStyleNo) : TCustomQXItemInfo(AStyleNo) {}

  TQXVAlign VAlign = qxvaBaseline;
  TQXStyleLength Padding = 0, BorderWidth = 0, HSpacing = 0, VSpacing = 0;
  TAlphaColor BorderColor = 0;  // 0: the text colour
  TAlphaColor BackgroundColor = 0;
  bool Hidden = false;

  /// What the frame adds on each side, horizontally and vertically: spacing, border and outer
  /// spacing, in the style's units.
  virtual TQXStyleLength GetBorderWidth() const { return Padding + BorderWidth + HSpacing; }
  virtual TQXStyleLength GetBorderHeight() const { return Padding + BorderWidth + VSpacing; }

  /// The picture size plus twice the frame, at PixelsPerInch (or PSaD's resolutions).
  float GetWidth(const TQXStyle& Style, int PixelsPerInch, int MinLineWidth) const override;
  float GetHeight(const TQXStyle& Style, int PixelsPerInch, int MinLineWidth) const override;
  float GetWidthEx(const TQXStyle& Style, const TQXScreenAndDevice* PSaD, int PixelsPerInch,
                   int MinLineWidth) const override;
  float GetHeightEx(const TQXStyle& Style, const TQXScreenAndDevice* PSaD, int PixelsPerInch,
                    int MinLineWidth) const override;

  /// The default painting of the frame: background inside the border, then the border, for an
  /// item whose draw item's top left is at (X, Y). Printing selects the device resolutions of
  /// PSaD; ColorMode and DarkMode adjust the colours.
  void PaintDef(float X, float Y, TQXFMXCanvas* Canvas, TQXItemDrawStates State, const TQXDrawItem& DrawItem,
                TCustomQXData& Data, bool Printing, const TQXScreenAndDevice* PSaD = nullptr,
                TQXColorMode ColorMode = qxcmColor, bool DarkMode = false);
  void Paint(float X, float Y, TQXFMXCanvas* Canvas, TQXItemDrawStates State, const TQXDrawItem& DrawItem,
             TCustomQXData& Data, bool ForMetafile, bool NoMetafiles) override;
  void Print(TQXFMXCanvas* Canvas, float X, float Y, float X2, bool Printing, bool Preview, bool Correction,
             const TQXScreenAndDevice* PSaD, const TQXMultiDrawItemPart* Part, TQXColorMode ColorMode,
             TCustomQXData& Data, const TQXDrawItem& DrawItem, int PageNo, bool ForMetafile) override;

  void ConvertToDifferentUnits(TQXStyle& Style, TQXStyleUnits OldUnits, TQXStyleUnits NewUnits,
                               bool Recursive) override;

 protected:
  /// Copies the frame settings into Target.
  void CopyRectTo(TQXRectItemInfo& Target) const;
};

/// A picture. The item owns its graphic; ImageWidth and ImageHeight (style units, 0 = the
/// picture's own size, or the size that keeps its aspect when only one is set) give an
/// explicit size.
class TQXGraphicItemInfo : public TQXRectItemInfo {
 public:
  /// Takes ownership of AGraphic (may be null for an empty picture).
  explicit TQXGraphicItemInfo(std::unique_ptr<TQXGraphicFM> AGraphic = nullptr);
  ~TQXGraphicItemInfo() override;

  TQXGraphicFM* GetGraphic() const { return FGraphic.get(); }
  void SetGraphic(std::unique_ptr<TQXGraphicFM> AGraphic);

  TQXStyleLength ImageWidth = 0, ImageHeight = 0;

  int GetImageWidth(const TQXStyle& Style, int PixelsPerInch) const override;
  int GetImageHeight(const TQXStyle& Style, int PixelsPerInch) const override;
  /// The picture's own size (explicit or its pixels) in fractional pixels at the resolutions.
  TSizeF GetImageSize(const TQXStyle& Style, float PpiX, float PpiY) const;

  void ConvertToDifferentUnits(TQXStyle& Style, TQXStyleUnits OldUnits, TQXStyleUnits NewUnits,
                               bool Recursive) override;

 protected:
  std::unique_ptr<TCustomQXItemInfo> CloneItem() const override;

 private:
  std::unique_ptr<TQXGraphicFM> FGraphic;
  // The decoded picture, made on the first painting (painting runs in one thread at a time).
  mutable std::shared_ptr<TBitmap> FDecoded;
  mutable bool FDecodeFailed = false;

 public:
  /// The picture decoded into a bitmap (null when it cannot be decoded); kept for repainting.
  std::shared_ptr<TBitmap> GetDecodedBitmap() const;
  void Paint(float X, float Y, TQXFMXCanvas* Canvas, TQXItemDrawStates State, const TQXDrawItem& DrawItem,
             TCustomQXData& Data, bool ForMetafile, bool NoMetafiles) override;
  void Print(TQXFMXCanvas* Canvas, float X, float Y, float X2, bool Printing, bool Preview, bool Correction,
             const TQXScreenAndDevice* PSaD, const TQXMultiDrawItemPart* Part, TQXColorMode ColorMode,
             TCustomQXData& Data, const TQXDrawItem& DrawItem, int PageNo, bool ForMetafile) override;
};

// --- item class registry ------------------------------------------------------------------

/// Makes a new, empty item of a registered class.
using TQXItemFactory = std::function<std::unique_ptr<TCustomQXItemInfo>()>;

/// Registers an item class under its style number (negative, not one of the built-in kinds)
/// and its class name; a later registration under the same number replaces the earlier one.
/// Raises EQuillonError for a built-in style number or an empty name.
void RegisterQuillonItemClass(int StyleNo, const String& ClassName, TQXItemFactory Factory);
template <typename T>
void RegisterQuillonItemClass(int StyleNo) {
  RegisterQuillonItemClass(StyleNo, ClassNameOf(typeid(T)), [] { return std::make_unique<T>(); });
}
/// Removes the class registered under StyleNo (nothing when none).
void UnRegisterQuillonItemClass(int StyleNo);
/// A new item of the class registered under StyleNo, or null when none is.
std::unique_ptr<TCustomQXItemInfo> CreateQuillonItem(int StyleNo);
/// A new item of the class registered with ClassName, or null when none is.
std::unique_ptr<TCustomQXItemInfo> CreateQuillonItemByClassName(const String& ClassName);
/// True when a class is registered under StyleNo.
bool IsQuillonItemClassRegistered(int StyleNo);

/// The memory the text items' slabs take, in use or free (they are mapped from the system, so
/// that malloc's figures leave them out); 0 in builds that take the items from malloc.
std::size_t QXTextItemSlabBytes();

/// A new text item of the package's text item class.
std::unique_ptr<TCustomQXItemInfo> QuillonTextItemClass(int StyleNo, String Text);

}  // namespace qx
