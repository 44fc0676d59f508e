// Results of formatting a document: the device a document is formatted for, the draw items
// (one per laid-out piece of an item on a line), the lines and paragraphs they form, the
// per-table formatting info (column widths and lefts, row heights and tops, per-cell sizes
// and the formatted cell documents) and the page parts of a table split over pages.
// QXFormatter.h makes them, QXPages.h splits them into pages, QXPainter.h paints them.
// All coordinates are device pixels (single precision), y growing downwards, relative to the
// top left of the formatted document's area unless a field says otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Graphics/Types.h"
#include "Rtl/Object.h"

namespace qx {

struct TQXScreenAndDevice;
class TCustomQXData;
class TQXTableItemInfo;
class TQXStyle;

/// The device a document is formatted for: its resolutions and, when it is not the screen,
/// the screen-and-device record handed to the item and table hooks (not owned; null for the
/// screen).
struct TQXFormatDevice {
  float PixelsPerInchX = 96;
  float PixelsPerInchY = 96;
  const TQXScreenAndDevice* ScreenAndDevice = nullptr;
};

/// A length in Style's units as device pixels in one direction (Horizontal: PixelsPerInchX,
/// else PixelsPerInchY). A length that is not 0 is at least one pixel in magnitude.
float QXLengthToDevice(const TQXStyle& Style, std::int32_t Length, const TQXFormatDevice& Device, bool Horizontal);

/// One laid-out piece of an item: a text item's characters on one line, or a whole non-text
/// item (picture, tab, list marker, custom item, table).
struct TQXDrawItem {
  int ItemNo = 0;
  /// Text items: the first character (1-based) and the number of characters of the piece.
  int Offset = 0;
  int Length = 0;
  /// The piece's box (its advance width and the line's height; an object's own size).
  TRectF Rect;
  /// The y of the baseline of its line.
  float Baseline = 0;
  /// The line it is on (index into TQXFormattedDocument::Lines).
  int LineNo = 0;
};

/// One line: a line of a paragraph's text, a horizontal line, or a table (a table is one line
/// whose height is the table's; pages split it between rows).
struct TQXFormattedLine {
  float Left = 0, Top = 0, Width = 0, Height = 0;
  float Baseline = 0;
  /// The paragraph piece it belongs to and its index among that piece's lines.
  int Para = 0;
  int IndexInPara = 0;
  int FirstDrawItem = 0;
  int DrawItemCount = 0;
  /// The line starts a new page (a page break before its paragraph or table).
  bool PageBreakBefore = false;
  /// Index into TQXFormattedDocument::Tables for a table line, -1 otherwise.
  int Table = -1;
};

/// The items of one paragraph laid out together (a paragraph is cut into pieces by the tables
/// and horizontal lines it holds), and how its text was laid out, so that painting can make
/// the same layout again.
struct TQXFormattedPara {
  int FirstItem = 0;
  int LastItem = 0;
  /// x of the text layout's origin and the width given to it (negative: no wrapping).
  float Left = 0;
  float LayoutWidth = -1;
  /// Width available for alignment (the paragraph's box between its indents).
  float BoxWidth = 0;
  int FirstLine = 0;
  int LineCount = 0;
  /// True for a piece that holds text (false for a table or a horizontal line).
  bool IsText = true;
};

class TQXTableItemFormattingInfo;

/// A document formatted at a width: everything painting, hit testing and page splitting read.
/// The result belongs to one (document, width, device) and must be dropped when the document
/// changes.
class TQXFormattedDocument {
 public:
  TQXFormattedDocument();
  ~TQXFormattedDocument();
  TQXFormattedDocument(TQXFormattedDocument&&) noexcept;
  TQXFormattedDocument& operator=(TQXFormattedDocument&&) noexcept;

  /// The document that was formatted (not owned) and the device.
  const TCustomQXData* Data = nullptr;
  TQXFormatDevice Device;
  /// The width formatted at and the height of the content (up to the last line's bottom and
  /// the last paragraph's space after).
  float Width = 0;
  float Height = 0;
  std::vector<TQXDrawItem> DrawItems;
  std::vector<TQXFormattedLine> Lines;
  std::vector<TQXFormattedPara> Paras;
  /// One formatting info per table of the document, in document order (shared with the
  /// table, which keeps its last one).
  std::vector<std::shared_ptr<TQXTableItemFormattingInfo>> Tables;

  /// The index of the first draw item of ItemNo, -1 when the item has none.
  int FindDrawItem(int ItemNo) const;
};

/// The editor's per-table formatting info. Descendant tables make their own kind through
/// TQXTableItemInfo::GetFormattingInfoClass. Columns and rows are indexed from 0; positions
/// are relative to the table's top left (its outer grid line included).
class TQXTableItemFormattingInfo : public TObject {
 public:
  TQXTableItemFormattingInfo();
  ~TQXTableItemFormattingInfo() override;

  /// The table (not owned) and its position in the formatted document that holds it.
  const TQXTableItemInfo* Table = nullptr;
  float Left = 0;
  float Top = 0;
  float Width = 0;
  float Height = 0;
  /// Width of a grid line between and around cells.
  float GridWidth = 0;
  /// Cell padding, horizontal and vertical (each side).
  float PadH = 0;
  float PadV = 0;
  /// Per column: the width of the cell area and its left; per row: height and top.
  std::vector<float> ColWidths;
  std::vector<float> ColLefts;
  std::vector<float> RowHeights;
  std::vector<float> RowTops;
  /// Per cell, at Row * column count + Col: the width and height its content was formatted
  /// at (0 x 0 for positions covered by a merged area).
  std::vector<TSizeF> CellSizes;
  /// Per cell position: the cell's formatted content (null for covered positions).
  std::vector<std::unique_ptr<TQXFormattedDocument>> CellDocs;

  bool HasCellSizes() const { return !CellSizes.empty(); }
  int ColCount() const { return static_cast<int>(ColWidths.size()); }
  int RowCount() const { return static_cast<int>(RowHeights.size()); }
  /// The rectangle of the area of the cell at (Row, Col) with its spans, relative to the
  /// table's top left (without the grid lines around it).
  TRectF CellRect(int Row, int Col, int RowSpan, int ColSpan) const;
};

/// One part of a table split over pages: the rows it shows, their tops within the part (with
/// one more entry: the part's bottom), and optionally one flag per column, 1 where the cell on
/// the part's first row continues from the previous part (a merged area cut by the split).
class TQXMultiDrawItemPart {
 public:
  std::vector<int> Rows;
  std::vector<float> RowTops;
  std::vector<int> ColFlags;
  /// The page that shows the part (0-based) and the part's height.
  int PageNo = 0;
  float Height = 0;
  bool HasColFlags() const { return !ColFlags.empty(); }
};

/// The page parts of one split table, in page order.
class TQXMultiDrawItemPartsList : public TObject {
 public:
  std::vector<TQXMultiDrawItemPart> Parts;
  int Count() const { return static_cast<int>(Parts.size()); }
  TQXMultiDrawItemPart& operator[](int Index) { return Parts.at(static_cast<std::size_t>(Index)); }
  const TQXMultiDrawItemPart& operator[](int Index) const { return Parts.at(static_cast<std::size_t>(Index)); }
};

}  // namespace qx
