// Tables: TQXTableItemInfo, a document item holding a grid of cells, and TQXTableCellData, a
// cell that is itself a document data with its own items. A merged area has one main cell
// (its top-left position) with a row span and a column span; the other positions of the area
// hold no cell (GetCells returns null there). Rows and columns are inserted, deleted, merged
// and copied through native-format streams or cell blocks (TQXTableCellBlock: a block read
// or copied once and placed many times); the rules for merged areas are in
// docs/qxf-format.md ("Tables and merged areas"). Descendants (the report table) override
// GetCellClass to get their own cells and the virtual hooks to add their behaviour.
#pragma once

#include <functional>
#include <string>
#include <type_traits>
#include <memory>
#include <vector>

#include "Quillon/QXData.h"
#include "Quillon/QXDrawItems.h"
#include "Quillon/QXItems.h"
#include "Quillon/QXUndo.h"
#include "Rtl/Set.h"

namespace qx {

/// The load format of AfterLoadingEx for rows generated from a template row block.
inline constexpr int QXLoadFormatGeneratedRows = 3;

class TQXTableItemInfo;
class TStream;
class TQXFMXCanvas;
struct TQXHTMLSavingData;
struct TQXFContent;
class TQXTableCellBlock;

/// Sides of a cell's border, as bits of TQXTableCellData::VisibleBorders.
inline constexpr std::uint8_t QXCellBorderLeft = 1, QXCellBorderTop = 2, QXCellBorderRight = 4,
                              QXCellBorderBottom = 8, QXCellBordersAll = 15;

/// A text that the copies of a cell or a report table's rule share: a generated report copies
/// its template's tables by the thousand, and their queries are long. Setting a text makes a new one; the
/// copies keep the old.
class TQXSharedText {
 public:
  const String& Get() const noexcept { return FText ? *FText : Empty(); }
  void Set(const String& Value) {
    if (Value.empty()) FText.reset();
    else if (!FText || *FText != Value) FText = std::make_shared<const String>(Value);
  }
  /// Copies mostly share the text itself, so the pointers usually decide.
  friend bool operator==(const TQXSharedText& A, const TQXSharedText& B) noexcept {
    return A.FText == B.FText || A.Get() == B.Get();
  }

 private:
  static const String& Empty() noexcept {
    static const String Text;
    return Text;
  }
  std::shared_ptr<const String> FText;
};

class TQXTableCellData : public TCustomQXData {
 public:
  /// A cell of ATable with one empty paragraph.
  explicit TQXTableCellData(TQXTableItemInfo* ATable);
  ~TQXTableCellData() override;

  TQXTableItemInfo* GetTable() const { return reinterpret_cast<TQXTableItemInfo*>(GetKeptWord()); }
  TCustomQXData* GetParentData() const override;
  TObject* GetSourceData() override { return this; }
  TQXTableCellData* AsCell() noexcept override { return this; }

  int GetRowSpan() const { return FRowSpan ? FRowSpan : GetExtras()->RowSpan; }
  int GetColSpan() const { return FColSpan ? FColSpan : GetExtras()->ColSpan; }

  /// The cell's own string attribute, kept beside its content (empty unless set).
  const String& GetHint() const {
    const TExtras* E = GetExtras();
    return E ? E->Hint.Get() : EmptyText();
  }
  void SetHint(const String& Value);
  /// Background colour (0: none) and its opacity.
  TAlphaColor GetColor() const { return FColor; }
  void SetColor(TAlphaColor Value) { FColor = Value; }
  TQXOpacity GetOpacity() const {
    const TExtras* E = GetExtras();
    return E ? E->Opacity : QXOpaque;
  }
  void SetOpacity(TQXOpacity Value) {
    if (GetExtras() || Value != QXOpaque) Extras().Opacity = Value;
  }
  /// The cell's width and height (0: fitting the content; a negative width is a percentage
  /// of the table's width).
  TQXStyleLength GetBestWidth() const { return FBestWidth != WideLength ? FBestWidth : GetExtras()->BestWidth; }
  void SetBestWidth(TQXStyleLength Value) { SetLength(FBestWidth, &TExtras::BestWidth, Value); }
  TQXStyleLength GetBestHeight() const { return FBestHeight != WideLength ? FBestHeight : GetExtras()->BestHeight; }
  void SetBestHeight(TQXStyleLength Value) { SetLength(FBestHeight, &TExtras::BestHeight, Value); }

  /// Properties by name, for undoable changes ("Color", "Opacity", "BestWidth",
  /// "BestHeight", "VAlign", "VisibleBorders", "Hint"; descendants add theirs). Set returns False for an unknown name;
  /// Get returns False and leaves Value for an unknown name.
  virtual bool SetStrProperty(const String& Name, const String& Value);
  virtual bool GetStrProperty(const String& Name, String& Value) const;
  virtual bool SetIntProperty(const String& Name, std::int64_t Value);
  virtual bool GetIntProperty(const String& Name, std::int64_t& Value) const;

  /// Copies the attributes (not the content) of Source; with IncludeSize also the best size,
  /// divided by the span divisors.
  virtual void AssignAttributesFrom(const TQXTableCellData& Source, bool IncludeSize,
                                    int DivColSpan, int DivRowSpan);
  /// Resets the attributes to their defaults.
  virtual void ResetProperties();
  /// Replaces the content by one empty paragraph in text style 0 and paragraph style 0.
  void Clear();

  /// Named properties stored in the native format beside the fixed attributes.
  virtual void WriteQXFProperties(TQXFProperties& Props) const;
  virtual bool ReadQXFProperty(const String& Name, const TQXFValue& Value);
  /// What a copy takes after AssignAttributesFrom(Source): Source's named properties, read as
  /// written. A descendant may take a shorter way to the same result.
  virtual void CopyQXFPropertiesFrom(const TQXTableCellData& Source);
  /// False when PropertiesToText of the cell is empty in every state (its class publishes
  /// nothing), which spares cell blocks a streaming round per cell. This class and each that
  /// overrides it answer False for their own exact class only, so that a descendant adding
  /// published properties is streamed without further ado.
  virtual bool MayPublishProperties() const;

  // --- drawing hooks ---------------------------------------------------------------------
  /// True when the cell draws a background of its own (DrawExtraBackground); False here.
  virtual bool HasExtraBackground() const { return false; }
  /// Draws the cell's own background into its rectangle R (device pixels) on a printed page,
  /// after its colour and before its content. PixelsPerInch is the device's; with
  /// ConvertSizeToScreen sizes are converted to screen pixels by PSaD first. LocalPageNo is
  /// the page part of the cell (1: its first, 2 and more: a continuation). Nothing here.
  virtual void DrawExtraBackground(TQXFMXCanvas* Canvas, const TRectF& R, bool Printing, bool Preview,
                                   const TQXScreenAndDevice* PSaD, float PixelsPerInch,
                                   TQXTableItemFormattingInfo& Fmt, bool ConvertSizeToScreen, int LocalPageNo);

  // A generated report holds a great many cells: those of this size come from slabs of
  // their own (Quillon/QXSlabs.h), without malloc's header and its general-purpose path.
  static void* operator new(std::size_t Size);
  static void operator delete(void* P, std::size_t Size) noexcept;

  /// Sets the spans of a cell that is not yet in a grid (for the format reader); a table
  /// checks the spans when it takes the cell.
  void SetSpansForStreaming(int RowSpan, int ColSpan) {
    SetRowSpan(RowSpan);
    SetColSpan(ColSpan);
  }

 protected:
  // Attributes that few cells set live out of line, made on the first write, which keeps the
  // many cells of a generated report small. A descendant adds its own rare attributes to the
  // block: its NewExtras makes the derived kind, so that Extras() always is one.
  struct TExtras : TDataExtras {
    TQXSharedText Hint;  // copies share it
    // A span or a length outside the cell's own narrow fields (those then hold 0 or
    // WideLength).
    int RowSpan = 1, ColSpan = 1;
    TQXStyleLength BestWidth = 0, BestHeight = 0;
    TQXOpacity Opacity = QXOpaque;
  };
  std::unique_ptr<TDataExtras> NewExtras() const override;
  TExtras& Extras() { return static_cast<TExtras&>(DataExtras()); }
  const TExtras* GetExtras() const noexcept { return static_cast<const TExtras*>(GetDataExtras()); }
  static const String& EmptyText() noexcept {
    static const String Empty;
    return Empty;
  }

 private:
  friend class TQXTableItemInfo;
  // Spans of 1 to 65535 sit in the cell and any other (beyond it, or one not yet checked
  // from a stream) in the out-of-line block, which keeps a cell small.
  static constexpr int MaxNarrowSpan = 0xFFFF;
  void SetSpan(std::uint16_t& Narrow, int TExtras::*Wide, int Value) {
    if (Value > 0 && Value <= MaxNarrowSpan) {
      Narrow = static_cast<std::uint16_t>(Value);
    } else {
      Extras().*Wide = Value;
      Narrow = 0;
    }
  }
  void SetRowSpan(int Value) { SetSpan(FRowSpan, &TExtras::RowSpan, Value); }
  void SetColSpan(int Value) { SetSpan(FColSpan, &TExtras::ColSpan, Value); }
  // Lengths of -32767 to 32767 sit in the cell, any other in the out-of-line block.
  static constexpr std::int16_t WideLength = INT16_MIN;
  void SetLength(std::int16_t& Narrow, TQXStyleLength TExtras::*Wide, TQXStyleLength Value) {
    if (Value > WideLength && Value <= INT16_MAX) {
      Narrow = static_cast<std::int16_t>(Value);
    } else {
      Extras().*Wide = Value;
      Narrow = WideLength;
    }
  }

  // The narrow fields first: they fill the document data's last word, which keeps a cell at
  // 40 bytes (its table is the document data's kept word).
  void SetTable(TQXTableItemInfo* Value) noexcept { SetKeptWord(reinterpret_cast<std::uintptr_t>(Value)); }
 public:
  TQXVAlign VAlign = qxvaAbsTop;
  /// Which sides of the cell's border are drawn (bits QXCellBorderLeft ..); all by default.
  std::uint8_t VisibleBorders = QXCellBordersAll;

 private:
  std::uint16_t FRowSpan = 1, FColSpan = 1;  // 0: in the out-of-line block
  TAlphaColor FColor = 0;
  std::int16_t FBestWidth = 0, FBestHeight = 0;  // WideLength: in the out-of-line block
};

/// The memory the cells' slabs take, in use or free (mapped from the system, so that
/// malloc's figures leave them out); 0 in builds that take the cells from malloc.
std::size_t QXTableCellSlabBytes();

/// Makes a cell of a table's cell class: any callable that takes the table and answers the
/// new cell. A plain function (a lambda without captures that answers a
/// std::unique_ptr<TQXTableCellData>, as the library's own tables return) is called
/// directly, since a copy makes a cell per position; any other callable through a
/// std::function.
class TQXTableCellClass {
 public:
  using TMake = std::unique_ptr<TQXTableCellData> (*)(TQXTableItemInfo&);
  TQXTableCellClass() = default;
  template <class F, std::enable_if_t<!std::is_same_v<std::decay_t<F>, TQXTableCellClass>, int> = 0>
  TQXTableCellClass(F&& Make) {  // NOLINT(google-explicit-constructor): stands in for the callable
    if constexpr (std::is_convertible_v<F, TMake>) FMake = Make;
    else FOther = std::forward<F>(Make);
  }
  std::unique_ptr<TQXTableCellData> operator()(TQXTableItemInfo& Table) const {
    return FMake ? FMake(Table) : FOther(Table);
  }
  explicit operator bool() const noexcept { return FMake || FOther; }

 private:
  TMake FMake = nullptr;
  std::function<std::unique_ptr<TQXTableCellData>(TQXTableItemInfo&)> FOther;
};
/// Makes a formatting info of a table's formatting info class.
using TQXTableFormattingInfoClass = std::function<std::unique_ptr<TQXTableItemFormattingInfo>()>;

/// Table state flags: qxtsInserted marks a table that lives in an editor's document (undo
/// records are made for it); qxtsSkipStoring tells descendants to leave their own properties
/// out of the stream.
enum TQXTableStateFlag { qxtsInserted = 0, qxtsSkipStoring = 1 };
using TQXTableState = TSet<TQXTableStateFlag>;

class TQXTableItemInfo : public TCustomQXItemInfo {
 public:
  /// An empty table (no rows); style number qxsTable.
  TQXTableItemInfo();
  /// A table of Rows x Cols cells, each with one empty paragraph. Call from descendants'
  /// constructors only through InitCells, since GetCellClass is virtual.
  TQXTableItemInfo(int Rows, int Cols);
  ~TQXTableItemInfo() override;

  /// (Re)creates Rows x Cols fresh cells of GetCellClass.
  void InitCells(int Rows, int Cols);
  /// A new cell of GetCellClass without items, for a copy that puts its content in at once
  /// (the empty paragraph of a new cell is then never made); null when the class made none.
  std::unique_ptr<TQXTableCellData> NewCellWithoutContent();
  /// As NewCellWithoutContent with Maker, what GetCellClass answered, fetched once for the
  /// many cells of one copy.
  std::unique_ptr<TQXTableCellData> NewCellWithoutContent(const TQXTableCellClass& Maker);

  int GetRowCount() const { return FRowCount; }
  int GetColCount() const { return FColCount; }
  /// The cell at (Row, Col), null for a position covered by a merged area. Raises
  /// EQuillonError outside the table.
  TQXTableCellData* GetCells(int Row, int Col) const {
    CheckPos(Row, Col);
    return Slot(Row, Col).get();
  }
  /// The main cell whose area covers (Row, Col), with its position.
  TQXTableCellData* GetMainCell(int Row, int Col, int& MainRow, int& MainCol) const {
    // Most positions hold their own cell: no search, no call.
    if (Row >= 0 && Row < FRowCount && Col >= 0 && Col < FColCount)
      if (TQXTableCellData* Cell = FCells[SlotIndex(Row, Col)].get()) {
        MainRow = Row;
        MainCol = Col;
        return Cell;
      }
    return FindMainCell(Row, Col, MainRow, MainCol);
  }
  /// Position of a cell of this table; False when it is not one.
  bool GetCellPosition(const TQXTableCellData* Cell, int& Row, int& Col) const;

  TQXTableState State;

  // --- layout settings (lengths in the units of the document's style) ---------------------
  /// Space inside every cell between its grid lines and its content: left and right, top and
  /// bottom.
  static constexpr TQXStyleLength DefaultCellHPadding = 4, DefaultCellVPadding = 2, DefaultGridWidth = 1;
  static constexpr TAlphaColor DefaultGridColor = 0xFFC0C0C0;
  TQXStyleLength CellHPadding = DefaultCellHPadding, CellVPadding = DefaultCellVPadding;
  /// Width of the grid lines between and around the cells (0: none) and their colour.
  TQXStyleLength GridWidth = DefaultGridWidth;
  TAlphaColor GridColor = DefaultGridColor;
  /// The table's width: 0 fits the content (up to the width available), above 0 a fixed width,
  /// below 0 a percentage of the width available (-100: all of it).
  TQXStyleLength BestWidth = 0;
  /// The first rows, repeated at the top of every page part after the first.
  int HeadingRowCount = 0;
  /// The two vertical lengths of the distance between two row tops that belong to no cell:
  /// S once and B twice (the grid line and no cell border of its own).
  void GetRowSeparationLengths(TQXStyleLength& S, TQXStyleLength& B) const {
    S = GridWidth;
    B = 0;
  }

  // --- formatting --------------------------------------------------------------------------
  /// The screen-and-device record the table was last formatted for (null: the screen) and
  /// the horizontal resolution it was formatted at.
  const TQXScreenAndDevice* GetScreenAndDevice() const { return FFormatted ? FFormatted->ScreenAndDevice : nullptr; }
  float GetPixelsPerInch() const { return FFormatted ? FFormatted->PixelsPerInch : TQXStyle::PixelsPerInch; }
  /// The table's own formatting info: the last one made for it, or one made now for the
  /// screen (96 pixels per inch, at most 624 pixels wide) when there is none or the table's
  /// rows or columns changed since. Shared with the formatted document that made it.
  TQXTableItemFormattingInfo& GetFormattingInfo();
  /// Called by the formatter: the device and the info just made (kept as the table's own).
  void FormattedFor(const TQXFormatDevice& Device, std::shared_ptr<TQXTableItemFormattingInfo> Info);

  /// True when the table is in the main document of an editor (or a cell of one).
  bool IsInEditor() const;
  /// Index of the table in its document data, -1 when in none.
  int GetMyItemNo() const;

  // --- structure -------------------------------------------------------------------------
  /// Inserts Count rows before row Index (0..RowCount). A merged area that the new rows cut
  /// (Index strictly inside its rows) grows over them; elsewhere new cells are made. With
  /// CopyIndex >= 0 new cells take the attributes of the cell above them in row CopyIndex
  /// (of the row as it was before the insertion). AllowMerges False never grows an area:
  /// new rows then get their own cells and such areas are split at Index instead.
  void InsertRows(int Index, int Count, int CopyIndex = -1, bool AllowMerges = true);
  /// Deletes Count rows from Index. A merged area losing rows shrinks; when its main row is
  /// deleted, the main cell (with its content) moves to the first remaining row of the area.
  void DeleteRows(int Index, int Count);
  /// As InsertRows and DeleteRows, for columns.
  void InsertCols(int Index, int Count, int CopyIndex = -1, bool AllowMerges = true);
  void DeleteCols(int Index, int Count);
  /// Merges the rectangle of ColSpan x RowSpan positions at (TopRow, LeftCol) into one area.
  /// Every merged area inside must lie wholly inside the rectangle; otherwise (or when the
  /// rectangle leaves the table) nothing changes and the result is False. The main cell keeps
  /// its content and gets the content of the other cells that are not empty appended.
  /// KeepSpans is accepted for callers that pass it and has no further effect.
  bool MergeCells(int TopRow, int LeftCol, int ColSpan, int RowSpan, bool KeepSpans = true);
  /// Splits the merged area of the main cell at (Row, Col) into single cells (new cells
  /// are empty and take the main cell's attributes).
  void UnmergeCell(int Row, int Col);
  /// Replaces the content of the cell at (Row, Col) (if any) by one empty paragraph.
  void ClearCell(int Row, int Col);

  /// True when the table can be cut between rows Row - 1 and Row (no merged area crosses
  /// that line), and the like for the other three.
  bool CanSplitAboveRow(int Row) const;
  bool CanSplitBelowRow(int Row) const;
  bool CanSplitToTheLeftFromCol(int Col) const;
  bool CanSplitToTheRightFromCol(int Col) const;

  // --- cell properties (undoable) ---------------------------------------------------------
  /// Sets a property of the cell at (Row, Col) by name, recording an undo record in the
  /// document's undo list when there is one. ItemNo is the table's index in its document
  /// data (-1: found with GetMyItemNo). Raises EQuillonError for an unknown name or position.
  void SetCellStrProperty(int ItemNo, const String& PropName, const String& Value, int Row, int Col);
  void SetCellIntProperty(int ItemNo, const String& PropName, std::int64_t Value, int Row, int Col,
                          bool Reformat = false, bool Redraw = false);

  /// Creates an undo record of class T for the table at ItemNo of Data, opening no
  /// sequence itself, adds it to Data's undo list and returns it; null when there is no
  /// undo list. The two flags are kept for callers that pass them.
  template <typename T>
  T* AddTableUndoInfo(TCustomQXData& Data, int ItemNo, bool Reformat = false, bool Redraw = false) {
    auto Info = std::make_unique<T>();
    T* Raw = Info.get();
    return AddTableUndoInfoEx(Data, ItemNo, std::move(Info), Reformat, Redraw) ? Raw : nullptr;
  }
  bool AddTableUndoInfoEx(TCustomQXData& Data, int ItemNo, std::unique_ptr<TQXUndoModifyItemProps> Info,
                          bool Reformat, bool Redraw);

  /// Tells the editor that the table changed (fires its Change notification when editable).
  void Changed();

  // --- streams ------------------------------------------------------------------------------
  /// Saves RowCount rows from FirstRow (all columns) as a native-format stream: binary for
  /// in-memory copies, text with AsText. Spans are cut at the saved block.
  void SaveRowsToStream(TStream& Stream, int FirstRow, int RowCount, bool AsText = false) const;
  /// Saves the block of cells from (TopRow, LeftCol) to (BottomRow, RightCol), inclusive.
  void SaveRectangleToStream(TStream& Stream, int TopRow, int LeftCol, int BottomRow, int RightCol,
                             bool AsText = false, bool WithSpans = true) const;
  /// Loads a block saved by the two routines above with its top-left at (Row, Col): each
  /// position of the block takes the saved cell (content, attributes, properties, spans;
  /// positions covered in the block become covered). Merged areas of the table that cross the
  /// block's border are unmerged first. The block must fit in the table. Raises EQuillonError
  /// for a malformed stream or a block that does not fit; the table is then unchanged.
  /// WithSpans False loads every saved cell unmerged.
  bool LoadFromStreamEx(TStream& Stream, int Row, int Col, bool WithSpans = true);
  /// As LoadFromStreamEx with the stream Block was read from; Block stays as it is, so that
  /// one block can be placed many times.
  bool LoadFromCellBlock(const TQXTableCellBlock& Block, int Row, int Col, bool WithSpans = true);
  /// The result of InsertRows(Row, block rows, -1, False) and then LoadFromCellBlock(Block,
  /// Row, Col, True), made without first giving the block's positions cells of their own.
  /// Raises EQuillonError as those two would, before changing the table.
  void InsertRowsFromCellBlock(const TQXTableCellBlock& Block, int Row, int Col);
  /// As the two above for the last copy of a block: the block's own cells are placed instead
  /// of copies of them, and Block is left empty (it places nothing more). A block made for
  /// another table is copied and stays as it is.
  bool LoadFromCellBlock(TQXTableCellBlock&& Block, int Row, int Col, bool WithSpans = true);
  void InsertRowsFromCellBlock(TQXTableCellBlock&& Block, int Row, int Col);
  /// Fix-up after rows were loaded from streams (LoadFormat QXLoadFormatGeneratedRows: rows
  /// generated from a template row block): recalculates list markers of the cells.
  /// Descendants may extend it.
  virtual void AfterLoadingEx(int LoadFormat, int FirstRow, int RowCount);

  // --- hooks ----------------------------------------------------------------------------------
  /// The class of new cells; descendants return theirs.
  virtual TQXTableCellClass GetCellClass() const;
  /// The class of the table's formatting infos; descendants return theirs.
  virtual TQXTableFormattingInfoClass GetFormattingInfoClass() const;
  /// Called after the formatter filled Fmt (column widths, row heights, cell sizes).
  virtual void AfterFormatting(TQXTableItemFormattingInfo& Fmt);
  /// Called after the table was split into the page parts Parts for the device PSaD (null:
  /// the screen).
  virtual void AfterPageSplitting(TQXTableItemFormattingInfo& Fmt, TQXMultiDrawItemPartsList& Parts,
                                  const TQXScreenAndDevice* PSaD);
  /// Called before the table is painted; Printing is True when it is printed or exported
  /// rather than shown to a user. Nothing here.
  virtual void BeginDraw(bool Printing);
  /// Called after a cell's colour is painted and before its content, with the cell's
  /// rectangle R (device pixels, its spans included) and its position. Nothing here.
  virtual void AfterDrawCellBackground(TQXFMXCanvas* Canvas, const TRectF& R, int Row, int Col, bool Printing,
                                       bool Preview, const TQXScreenAndDevice* PSaD, TQXTableItemFormattingInfo& Fmt);
  /// Called after the content of a cell at (Row, Col) is painted, with its area. Nothing here.
  virtual void DrawExtraInCell(int Row, int Col, float Left, float Top, float Width, float Height,
                               TQXFMXCanvas* Canvas);
  /// Called after the rows FirstRow..LastRow are painted. X and Y put the formatting info's
  /// origin on the canvas; RowDistance and ColDistance are what lies between two rows or
  /// columns of a block of cells, VFrame and HFrame what a block adds above and below, left
  /// and right. Nothing here.
  virtual void DrawExtra(float X, float Y, TQXFMXCanvas* Canvas, int FirstRow, int LastRow, float RowDistance,
                         float ColDistance, float VFrame, float HFrame);
  /// A second background image of the cell at (Row, Col) for HTML: ImageStr the CSS image
  /// (for example "url('name.png')"), PositionStr its position ("center bottom"). Both are
  /// cleared first; the base leaves them empty.
  virtual void GetSecondCellBackgroundImage(int Row, int Col, TQXHTMLSavingData& SavingData, std::string& ImageStr,
                                            std::string& PositionStr);
  /// Copies table-level properties from Source (a table); the base copies nothing.
  virtual void AssignProperties(const TQXTableItemInfo& Source);
  /// Copies the attributes of SourceCell to the cell at (Row, Col), recording undo when
  /// possible (ItemNo as in SetCellStrProperty).
  virtual void DoAssignCellAttributes(int ItemNo, int Row, int Col, const TQXTableCellData& SourceCell,
                                      bool IncludeSize, int DivColSpan, int DivRowSpan);
  void ConvertToDifferentUnits(TQXStyle& Style, TQXStyleUnits OldUnits, TQXStyleUnits NewUnits,
                               bool Recursive) override;

  TQXTableItemInfo* AsTable() noexcept override { return this; }
  int SubDocumentCount() const override;
  TCustomQXData* GetSubDocument(int Index) const override;
  void Assign(const TPersistent* Source) override;

  /// Checks the grid invariants (rows of equal width, every position covered exactly once,
  /// spans inside the table, cells know their table); raises EQuillonError.
  void CheckTableInvariants() const;

  /// Table properties stored in the native format (descendants add theirs).
  void WriteQXFProperties(TQXFProperties& Props) const override;
  bool ReadQXFProperty(const String& Name, const TQXFValue& Value) override;

  /// A row of positions: Row[c] (null under merged areas), as the format reader hands it over.
  using TRow = std::vector<std::unique_ptr<TQXTableCellData>>;
  /// Replaces all rows (the format reader); checks the invariants and raises EQuillonError.
  void SetRowsFromStreaming(std::vector<std::unique_ptr<TRow>> Rows, int ColCount);

 protected:
  std::unique_ptr<TCustomQXItemInfo> CloneItem() const override;
  /// New cell of GetCellClass with one empty paragraph; Maker: what GetCellClass answered.
  std::unique_ptr<TQXTableCellData> NewCell();
  std::unique_ptr<TQXTableCellData> NewCell(const TQXTableCellClass& Maker);

 private:
  using TSlot = std::unique_ptr<TQXTableCellData>;
  TSlot& Slot(int Row, int Col) { return FCells[SlotIndex(Row, Col)]; }
  const TSlot& Slot(int Row, int Col) const { return FCells[SlotIndex(Row, Col)]; }
  std::size_t SlotIndex(int Row, int Col) const {
    return static_cast<std::size_t>(Row) * static_cast<std::size_t>(FColCount) + static_cast<std::size_t>(Col);
  }
  void CheckPos(int Row, int Col) const {
    if (Row < 0 || Row >= GetRowCount() || Col < 0 || Col >= FColCount) PositionError(Row, Col);
  }
  [[noreturn]] void PositionError(int Row, int Col) const;
  TQXTableCellData* FindMainCell(int Row, int Col, int& MainRow, int& MainCol) const;
  // A cell holding the attributes of Src (as InsertRows and InsertCols copy them) for new cells.
  std::unique_ptr<TQXTableCellData> NewAttributeTemplate(const TQXTableCellData& Src, const TQXTableCellClass& Maker);
  bool PlaceBlock(std::vector<std::unique_ptr<TQXTableCellData>>& Cells, int BlockRows, int BlockCols, int Row,
                  int Col, bool WithSpans);
  void PutBlockCells(std::vector<std::unique_ptr<TQXTableCellData>>& Cells, int BlockRows, int BlockCols, int Row,
                     int Col, bool WithSpans);
  std::vector<std::unique_ptr<TQXTableCellData>> CopyBlockCells(const TQXTableCellBlock& Block);
  std::vector<std::unique_ptr<TQXTableCellData>> TakeBlockCells(TQXTableCellBlock& Block);
  void InsertRowsWithBlockCells(std::vector<std::unique_ptr<TQXTableCellData>> Cells, int BlockRows, int BlockCols,
                                int Row, int Col);
  void CheckRowsForBlock(const TQXTableCellBlock& Block, int Row, int Col) const;
  // InsertRows, leaving the new rows' positions in columns [SkipFirst, SkipEnd) empty for
  // the caller to fill.
  void InsertRowsSkipping(int Index, int Count, int CopyIndex, bool AllowMerges, int SkipFirst, int SkipEnd);
  friend class TQXTableCellData;
  // The positions row by row, FColCount to a row: one block for the whole grid.
  std::vector<TSlot> FCells;
  int FRowCount = 0, FColCount = 0;
  // What formatting leaves, out of line: few of a generated report's tables are formatted.
  struct TFormatted {
    const TQXScreenAndDevice* ScreenAndDevice = nullptr;  // non-owning
    float PixelsPerInch = TQXStyle::PixelsPerInch;
    std::shared_ptr<TQXTableItemFormattingInfo> Info;
  };
  std::unique_ptr<TFormatted> FFormatted;
  // Last, so that a descendant's flags take the padding after it.
  bool FMakingCellWithoutContent = false;  // read by the cell constructor
};

// Inline, with the table's flag known here: copies make cells by the thousand.
inline TQXTableCellData::TQXTableCellData(TQXTableItemInfo* ATable) {
  SetTable(ATable);  // non-owning: the table owns the cell
  if (!ATable || !ATable->FMakingCellWithoutContent) AddText(u"");
}

/// A block of cells read once from a stream made by SaveRowsToStream or SaveRectangleToStream,
/// for placing many copies with TQXTableItemInfo::LoadFromCellBlock. The constructor reads the
/// stream from its position, making the cells with Owner's cell class, and raises
/// EQuillonError for a malformed stream or one holding no block of cells.
class TQXTableCellBlock {
 public:
  TQXTableCellBlock(TStream& Stream, TQXTableItemInfo& Owner);
  /// The block that SaveRectangleToStream(TopRow, LeftCol, BottomRow, RightCol, WithSpans) of
  /// Source and the stream constructor would make, copied without the stream where the cells
  /// hold nothing that a copy could render differently. Raises EQuillonError for a block
  /// outside Source.
  TQXTableCellBlock(const TQXTableItemInfo& Source, int TopRow, int LeftCol, int BottomRow, int RightCol,
                    bool WithSpans, TQXTableItemInfo& Owner);
  ~TQXTableCellBlock();
  TQXTableCellBlock(const TQXTableCellBlock&) = delete;
  TQXTableCellBlock& operator=(const TQXTableCellBlock&) = delete;

 private:
  friend class TQXTableItemInfo;
  struct TCellProps;
  void PrepareCopies();
  const TCellProps& PropsAt(std::size_t Index) const;
  TQXTableItemInfo* FOwner;  // non-owning: the table whose cell class made the cells
  std::unique_ptr<TQXFContent> FContent;
  // Per position of the block: what every placed copy of its cell takes besides the content;
  // empty when no cell of the block has any.
  std::vector<TCellProps> FProps;
};

}  // namespace qx
