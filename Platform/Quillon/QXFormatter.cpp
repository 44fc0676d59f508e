// The formatter (see QXFormatter.h): paragraphs into Pango layouts and lines, tables into their
// formatting info, cells formatted inside their cells.
#include "Quillon/QXFormatter.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "Quillon/QXData.h"
#include "Quillon/QXTable.h"
#include "Quillon/QXTextLayout.Private.h"

namespace qx {

// Turns document data into positioned lines and draw items, and works out how narrow or wide a
// document can be. Format and Measure both walk the data through ForEachPiece, which hands over
// runs of text and single blocks (tables and horizontal lines). Text goes through a Pango layout;
// a table sizes its columns first and then formats each cell by calling Format again, so tables
// nest to any depth. The results are flat vectors of paragraphs, lines, draw items and tables that
// refer to each other by index, so entries have to be appended in document order. One TFormatter
// serves a whole call and shares its font caches and text buffer between the nested levels.
TQXFormattedDocument::TQXFormattedDocument() = default;
TQXFormattedDocument::~TQXFormattedDocument() = default;
TQXFormattedDocument::TQXFormattedDocument(TQXFormattedDocument&&) noexcept = default;
TQXFormattedDocument& TQXFormattedDocument::operator=(TQXFormattedDocument&&) noexcept = default;

// The binary search relies on draw items being in ascending ItemNo order, which Format gives by
// appending pieces in item order. A text item wrapped over several lines has several draw items,
// and the first of them is returned; -1 means the item has none.
int TQXFormattedDocument::FindDrawItem(int ItemNo) const {
  auto It = std::lower_bound(DrawItems.begin(), DrawItems.end(), ItemNo,
                             [](const TQXDrawItem& D, int No) { return D.ItemNo < No; });
  return It != DrawItems.end() && It->ItemNo == ItemNo ? static_cast<int>(It - DrawItems.begin()) : -1;
}

TQXTableItemFormattingInfo::TQXTableItemFormattingInfo() = default;
TQXTableItemFormattingInfo::~TQXTableItemFormattingInfo() = default;

// Spans are cut at the table's edge, and a position outside the table gives an empty rectangle.
// Grid lines between spanned cells are included, the outer ones are not: with a grid of 1 and
// columns 50 and 30 wide, ColLefts is 1 and 52, and a cell spanning both runs from 1 to 82.
// Coordinates are relative to the table's own corner.
TRectF TQXTableItemFormattingInfo::CellRect(int Row, int Col, int RowSpan, int ColSpan) const {
  const int LastCol = std::min(ColCount(), Col + ColSpan) - 1, LastRow = std::min(RowCount(), Row + RowSpan) - 1;
  if (Row < 0 || Col < 0 || LastCol < Col || LastRow < Row) return {};
  const auto C = static_cast<std::size_t>(Col), LC = static_cast<std::size_t>(LastCol);
  const auto R = static_cast<std::size_t>(Row), LR = static_cast<std::size_t>(LastRow);
  return {ColLefts[C], RowTops[R], ColLefts[LC] + ColWidths[LC], RowTops[LR] + RowHeights[LR]};
}

namespace {

using namespace layout;

bool IsBlockItem(const TCustomQXItemInfo* It) {
  // The cast is needed because AsTable is not const; nothing is changed here.
  return const_cast<TCustomQXItemInfo*>(It)->AsTable() != nullptr || It->StyleNo == qxsBreak;
}

// Space above and below a horizontal line, in standard pixels.
constexpr float RuleMargin = 4;

class TFormatter {
 public:
  explicit TFormatter(const TQXFormatDevice& Device) : FDevice(Device), FEngine(TTextEngine::ForThread()) {}

  void Format(TQXFormattedDocument& Doc, const TCustomQXData& Data, float Width);
  void Measure(const TCustomQXData& Data, float& Min, float& Max);
  std::shared_ptr<TQXTableItemFormattingInfo> FormatTableAlone(const TQXTableItemInfo& T, float Avail) {
    return FormatTable(T, Avail);
  }

 private:
  TFontCache& Fonts(const TQXStyle& Style) {
    // Keyed by the style's address, so a style must stay in place while the formatter lives. Cells
    // that share a style share its cache too.
    auto& Slot = FFonts[&Style];
    if (!Slot) Slot = std::make_unique<TFontCache>(FEngine, Style);
    return *Slot;
  }
  float X(const TQXStyle& S, TQXStyleLength L) const { return QXLengthToDevice(S, L, FDevice, true); }
  float Y(const TQXStyle& S, TQXStyleLength L) const { return QXLengthToDevice(S, L, FDevice, false); }
  void FormatText(TQXFormattedDocument& Doc, const TCustomQXData& Data, int First, int Last, float Width, float& Top,
                  bool PageBreak);
  void FormatBlock(TQXFormattedDocument& Doc, const TCustomQXData& Data, int ItemNo, float Width, float& Top,
                   bool PageBreak);
  std::shared_ptr<TQXTableItemFormattingInfo> FormatTable(const TQXTableItemInfo& T, float Avail);
  // A cell formatted without wrapping while the column widths are found: its widest line
  // (MaxWidth) and, when it holds only text, the layout itself, which is kept for a column
  // at least that wide.
  struct TProbe {
    // Stays null for a cell that holds a table or a horizontal line, and is moved out once
    // FormatTable takes the layout over.
    std::unique_ptr<TQXFormattedDocument> Doc;
    float Max = 0;
    bool Reusable = false;
  };
  void ColumnLimits(const TQXTableItemInfo& T, const TQXStyle& Style, float ContentAvail, bool WantMin,
                    std::vector<float>& Mins, std::vector<float>& Maxs, std::vector<char>& Fixed,
                    std::vector<TProbe>* Probes);
  void Probe(const TCustomQXData& Cell, TProbe& P);
  void Realign(TQXFormattedDocument& Doc, float Width);
  void MeasureTable(const TQXTableItemInfo& T, float& Min, float& Max);

  const TQXFormatDevice FDevice;
  TTextEngine& FEngine;
  // Makes FormatText skip both wrapping and alignment. Probe sets it around one Format call and
  // must reset it, or the following text would be laid out on endless lines.
  bool FNoWrap = false;  // laying out a probe
  std::unordered_map<const TQXStyle*, std::unique_ptr<TFontCache>> FFonts;
  // Handed to BuildPieceLayout for each piece, and FormatText reads the segments of its piece from
  // it. No other piece may be built before that reading is finished.
  TPieceText FText;
};

// Calls Piece(First, Last, IsBlock) for every piece of every paragraph, and Para(First, Last,
// Before) around them (Before True ahead of the pieces, False after them).
template <typename TParaFn, typename TPieceFn>
void ForEachPiece(const TCustomQXData& Data, TParaFn&& Para, TPieceFn&& Piece) {
  const int N = Data.ItemCount();
  int i = 0;
  while (i < N) {
    // A paragraph runs up to the next item that starts one. The first item of the data opens a
    // paragraph whatever it says itself.
    int End = i;
    while (End + 1 < N && !Data.GetItem(End + 1)->StartsParagraph()) ++End;
    Para(i, End, true);
    int j = i;
    while (j <= End) {
      // A block stands alone and splits the text around it. Items text, text, table, text in one
      // paragraph give the pieces 0-1, 2 and 3, the middle one as a block.
      if (IsBlockItem(Data.GetItem(j))) {
        Piece(j, j, true);
        ++j;
        continue;
      }
      int k = j;
      while (k + 1 <= End && !IsBlockItem(Data.GetItem(k + 1))) ++k;
      Piece(j, k, false);
      j = k + 1;
    }
    Para(i, End, false);
    i = End + 1;
  }
}

void TFormatter::Format(TQXFormattedDocument& Doc, const TCustomQXData& Data, float Width) {
  const TQXStyle& Style = Data.GetStyle();
  Doc.Data = &Data;
  Doc.Device = FDevice;
  Doc.Width = Width;
  float Top = 0;
  bool PageBreak = false;
  ForEachPiece(
      Data,
      [&](int First, int, bool Before) {
        const TCustomQXItemInfo* It = Data.GetItem(First);
        const TQXParaStyle* P =
            It->ParaNo >= 0 && It->ParaNo < Style.ParaStyles.Count() ? &Style.ParaStyles[It->ParaNo] : nullptr;
        // Space before and after belongs to the whole paragraph and not to its pieces: a paragraph
        // with 10 before, a text of 20, a table of 50 and 5 after adds 85 to Top.
        if (Before) {
          PageBreak = It->GetPageBreakBefore();
          if (P) Top += Y(Style, P->SpaceBefore);
        } else if (P) {
          Top += Y(Style, P->SpaceAfter);
        }
      },
      [&](int First, int Last, bool IsBlock) {
        // The paragraph's break applies to its first piece only, so PageBreak is cleared after
        // each piece. A later piece can still ask for a break through its own first item.
        const bool Break = PageBreak || (First > 0 && Data.GetItem(First)->GetPageBreakBefore());
        if (IsBlock) FormatBlock(Doc, Data, First, Width, Top, Break);
        else FormatText(Doc, Data, First, Last, Width, Top, Break);
        PageBreak = false;
      });
  Doc.Height = Top;
}

void TFormatter::FormatText(TQXFormattedDocument& Doc, const TCustomQXData& Data, int First, int Last, float Width,
                            float& Top, bool PageBreak) {
  const TQXStyle& Style = Data.GetStyle();
  float Left, Box;
  PieceGeometry(Data, First, Width, FDevice, Left, Box);
  // A width of -1 tells Pango not to wrap.
  PangoLayout* Layout = BuildPieceLayout(FEngine, Fonts(Style), Data, First, Last, FNoWrap ? -1 : Box, FDevice, FText);
  const TCustomQXItemInfo* FirstItem = Data.GetItem(First);
  // A probe is laid out in an enormous box, where centring would push the lines far to the right.
  // It stays left-aligned, and Realign moves the lines once the real width is known.
  const TQXAlignment Align = !FNoWrap && FirstItem->ParaNo >= 0 && FirstItem->ParaNo < Style.ParaStyles.Count()
                                 ? Style.ParaStyles[FirstItem->ParaNo].Alignment
                                 : qxaLeft;
  TQXFormattedPara Para;
  Para.FirstItem = First;
  Para.LastItem = Last;
  Para.Left = Left;
  Para.LayoutWidth = FNoWrap ? -1 : Box;
  Para.BoxWidth = Box;
  Para.FirstLine = static_cast<int>(Doc.Lines.size());
  const int ParaIndex = static_cast<int>(Doc.Paras.size());

  const auto& Segs = FText.Segments;
  // The first segment that may still matter for the current line. It moves only past segments that
  // ended before the line, so one that continues on the next line is looked at again there.
  std::size_t Cursor = 0;
  float Bottom = Top;
  PangoLayoutIter* Iter = pango_layout_get_iter(Layout);
  int LineIndex = 0;
  do {
    PangoLayoutLine* Line = pango_layout_iter_get_line_readonly(Iter);
    const bool LastLine = pango_layout_iter_at_last_line(Iter);
    PangoRectangle Logical;
    pango_layout_iter_get_line_extents(Iter, nullptr, &Logical);
    int Y0, Y1;
    // The line's vertical range includes its share of the spacing, so the lines follow one another
    // without gaps. The logical rectangle is used for the horizontal extent only.
    pango_layout_iter_get_line_yrange(Iter, &Y0, &Y1);
    const float LX = FromPango(Logical.x), LW = FromPango(Logical.width);
    // Moves the line inside the box: with LX 0, a line of 80 in a box of 200 shifts by 60 when
    // centred and by 120 when right-aligned.
    float Shift = 0;
    if (Align == qxaCenter) Shift = (Box - LX - LW) / 2;
    else if (Align == qxaRight) Shift = Box - LX - LW;
    TQXFormattedLine L;
    L.Left = Left + LX + Shift;
    L.Top = Top + FromPango(Y0);
    L.Width = LW;
    L.Height = FromPango(Y1 - Y0);
    L.Baseline = Top + FromPango(pango_layout_iter_get_baseline(Iter));
    L.Para = ParaIndex;
    L.IndexInPara = LineIndex;
    L.FirstDrawItem = static_cast<int>(Doc.DrawItems.size());
    L.PageBreakBefore = PageBreak && LineIndex == 0;
    const int LineNo = static_cast<int>(Doc.Lines.size());
    // Pango counts in UTF-8 bytes, and so do the segment positions compared with these. They
    // become UTF-16 counts only when the draw item is filled in.
    const int LS = Line->start_index, LE = Line->start_index + Line->length;
    for (std::size_t s = Cursor; s < Segs.size(); ++s) {
      const TSegment& G = Segs[s];
      const bool Empty = G.ContentStart == G.End;
      // An empty segment has no characters to overlap a line with, so its position decides. One
      // lying exactly at the line's end is taken here only on the last line, which keeps it from
      // being drawn on two lines.
      if (Empty) {
        if (G.ContentStart < LS) { Cursor = s + 1; continue; }
        if (G.ContentStart > LE || (G.ContentStart == LE && !LastLine)) break;
      } else {
        if (G.End <= LS) { Cursor = s + 1; continue; }
        if (G.ContentStart >= LE) break;
      }
      const int CS = std::max(G.ContentStart, LS), CE = std::min(G.End, LE);
      // X1 starts as the full line width and is kept when the segment reaches the line's end;
      // otherwise it is looked up.
      int X0 = 0, X1 = Logical.width;
      pango_layout_line_index_to_x(Line, CS, FALSE, &X0);
      if (CE < LE) pango_layout_line_index_to_x(Line, CE, FALSE, &X1);
      TQXDrawItem D;
      D.ItemNo = G.ItemNo;
      D.LineNo = LineNo;
      D.Baseline = L.Baseline;
      if (G.IsText) {
        // Offsets are 1-based within the item and count UTF-16 units. With plain ASCII, a segment
        // starting at byte 4 that continues on a line starting at byte 10 gets offset 7.
        D.Offset = 1 + Utf16Length(FText.Text, G.ContentStart, CS);
        D.Length = Utf16Length(FText.Text, CS, CE);
        // In right-to-left text the start can lie to the right of the end, so the two edges are
        // put in order.
        D.Rect = {L.Left + FromPango(std::min(X0, X1)), L.Top, L.Left + FromPango(std::max(X0, X1)), L.Top + L.Height};
      } else {
        D.Offset = 0;
        D.Length = 1;
        PangoRectangle Pos;
        // An object takes its height from its own position and not from the line. Pos is relative
        // to the whole layout, hence Top and not L.Top is added, and its width can be negative in
        // right-to-left text.
        pango_layout_index_to_pos(Layout, G.ContentStart, &Pos);
        D.Rect = {L.Left + FromPango(std::min(X0, X1)), Top + FromPango(Pos.y), 0, 0};
        D.Rect.Right = D.Rect.Left + FromPango(std::abs(Pos.width));
        D.Rect.Bottom = D.Rect.Top + FromPango(Pos.height);
      }
      Doc.DrawItems.push_back(D);
    }
    L.DrawItemCount = static_cast<int>(Doc.DrawItems.size()) - L.FirstDrawItem;
    Bottom = L.Top + L.Height;
    Doc.Lines.push_back(L);
    ++LineIndex;
  } while (pango_layout_iter_next_line(Iter));
  pango_layout_iter_free(Iter);
  Para.LineCount = LineIndex;
  Doc.Paras.push_back(Para);
  // The next piece begins at the bottom of the last line; space after the paragraph is added by
  // Format.
  Top = Bottom;
}

void TFormatter::FormatBlock(TQXFormattedDocument& Doc, const TCustomQXData& Data, int ItemNo, float Width, float& Top,
                             bool PageBreak) {
  const TQXStyle& Style = Data.GetStyle();
  const TCustomQXItemInfo* It = Data.GetItem(ItemNo);
  float Left = 0, Box = Width;
  TQXAlignment Align = qxaLeft;
  if (It->ParaNo >= 0 && It->ParaNo < Style.ParaStyles.Count()) {
    const TQXParaStyle& P = Style.ParaStyles[It->ParaNo];
    Left = X(Style, P.LeftIndent);
    // Indents wider than the available width still leave a box of 1, so later layout never gets a
    // zero or negative width.
    Box = std::max(1.0f, Width - Left - X(Style, P.RightIndent));
    Align = P.Alignment;
  }
  TQXFormattedPara Para;
  Para.FirstItem = Para.LastItem = ItemNo;
  Para.Left = Left;
  Para.BoxWidth = Box;
  Para.IsText = false;
  Para.FirstLine = static_cast<int>(Doc.Lines.size());
  Para.LineCount = 1;
  TQXFormattedLine L;
  L.Para = static_cast<int>(Doc.Paras.size());
  L.PageBreakBefore = PageBreak;
  L.FirstDrawItem = static_cast<int>(Doc.DrawItems.size());
  L.DrawItemCount = 1;
  if (auto* T = const_cast<TCustomQXItemInfo*>(It)->AsTable()) {
    auto Info = FormatTable(*T, Box);
    float Shift = 0;
    if (Align == qxaCenter) Shift = (Box - Info->Width) / 2;
    else if (Align == qxaRight) Shift = Box - Info->Width;
    // A table wider than its box begins at the left indent whatever the alignment: 400 in a box of
    // 300, centred, would give -50, which becomes 0.
    Info->Left = Left + std::max(0.0f, Shift);
    Info->Top = Top;
    L.Left = Info->Left;
    L.Width = Info->Width;
    L.Height = Info->Height;
    L.Table = static_cast<int>(Doc.Tables.size());
    Doc.Tables.push_back(std::move(Info));
  } else {
    // The cast holds because ForEachPiece marks only tables and items with the style number
    // qxsBreak as blocks, and tables were dealt with above.
    const auto* B = static_cast<const TQXBreakItemInfo*>(It);
    // The margin is scaled from 96 pixels per inch, so 4 becomes 8 on a device with 192. The line
    // itself is at least one device pixel thick, or a thin one could vanish.
    const float M = RuleMargin * FDevice.PixelsPerInchY / 96;
    L.Left = Left;
    L.Width = Box;
    L.Height = std::max(1.0f, Y(Style, B->LineWidth)) + 2 * M;
  }
  L.Top = Top;
  L.Baseline = Top + L.Height;
  TQXDrawItem D;
  D.ItemNo = ItemNo;
  D.Length = 1;
  D.Rect = {L.Left, L.Top, L.Left + L.Width, L.Top + L.Height};
  D.Baseline = L.Baseline;
  // Index of the line about to be added, so this has to be read before the line is pushed.
  D.LineNo = static_cast<int>(Doc.Lines.size());
  Doc.DrawItems.push_back(D);
  Doc.Lines.push_back(L);
  Doc.Paras.push_back(Para);
  Top += L.Height;
}

void TFormatter::Probe(const TCustomQXData& Cell, TProbe& P) {
  const TQXStyle& Style = Cell.GetStyle();
  P.Doc = std::make_unique<TQXFormattedDocument>();
  P.Reusable = true;
  // One table or horizontal line makes the layout unfit for reuse, since a block's size depends on
  // the box width. Such a cell is only measured, and FormatTable formats it afresh.
  for (int i = 0; i < Cell.ItemCount() && P.Reusable; ++i) P.Reusable = !IsBlockItem(Cell.GetItem(i));
  if (!P.Reusable) {
    float Min;
    Measure(Cell, Min, P.Max);
    P.Doc.reset();
    return;
  }
  FNoWrap = true;
  Format(*P.Doc, Cell, 1e7f);
  FNoWrap = false;
  P.Max = 0;
  for (const TQXFormattedLine& L : P.Doc->Lines) {
    const TQXFormattedPara& Para = P.Doc->Paras[static_cast<std::size_t>(L.Para)];
    const TCustomQXItemInfo* It = Cell.GetItem(Para.FirstItem);
    const float Right = It->ParaNo >= 0 && It->ParaNo < Style.ParaStyles.Count()
                            ? X(Style, Style.ParaStyles[It->ParaNo].RightIndent)
                            : 0;
    // L.Left already holds the left indent, so adding the right one gives the full width the cell
    // needs between its paddings.
    P.Max = std::max(P.Max, L.Left + L.Width + Right);
  }
  // Rounded up to 1/64, never down, so that a column made exactly this wide still holds the line:
  // 10.01 becomes 10.015625.
  P.Max = std::ceil(P.Max * 64) / 64;
}

// Puts the lines of a probe, laid out left-aligned without wrapping, where the paragraphs'
// alignments put them in a box Width wide.
void TFormatter::Realign(TQXFormattedDocument& Doc, float Width) {
  const TCustomQXData& Data = *Doc.Data;
  const TQXStyle& Style = Data.GetStyle();
  for (TQXFormattedPara& Para : Doc.Paras) {
    const TCustomQXItemInfo* It = Data.GetItem(Para.FirstItem);
    const TQXParaStyle* P =
        It->ParaNo >= 0 && It->ParaNo < Style.ParaStyles.Count() ? &Style.ParaStyles[It->ParaNo] : nullptr;
    const float Box = std::max(1.0f, Width - Para.Left - (P ? X(Style, P->RightIndent) : 0));
    Para.BoxWidth = Box;
    // Other alignments keep the lines where the probe put them; only the box width recorded above
    // changes. Heights stay as they are, because the text does not wrap at either width.
    if (!P || (P->Alignment != qxaCenter && P->Alignment != qxaRight)) continue;
    for (int l = Para.FirstLine; l < Para.FirstLine + Para.LineCount; ++l) {
      TQXFormattedLine& L = Doc.Lines[static_cast<std::size_t>(l)];
      const float LX = L.Left - Para.Left;
      const float Shift = P->Alignment == qxaCenter ? (Box - LX - L.Width) / 2 : Box - LX - L.Width;
      // Draw item rectangles are in document coordinates and not relative to the line, so they
      // have to move along with it.
      for (int d = L.FirstDrawItem; d < L.FirstDrawItem + L.DrawItemCount; ++d)
        Doc.DrawItems[static_cast<std::size_t>(d)].Rect.Offset(Shift, 0);
      L.Left += Shift;
    }
  }
  Doc.Width = Width;
}

// The narrowest (with WantMin) and widest widths of each column, cell padding included, and
// which columns have a fixed width (a cell's best width). Cells spanning columns widen the
// columns they span evenly where those are too narrow for them. With Probes, the probes of
// the cells are kept there (by position).
void TFormatter::ColumnLimits(const TQXTableItemInfo& T, const TQXStyle& Style, float ContentAvail, bool WantMin,
                              std::vector<float>& Mins, std::vector<float>& Maxs, std::vector<char>& Fixed,
                              std::vector<TProbe>* Probes) {
  const int C = T.GetColCount(), R = T.GetRowCount();
  const float PadH = X(Style, T.CellHPadding), Grid = X(Style, T.GridWidth);
  Mins.assign(static_cast<std::size_t>(C), 0);
  Maxs.assign(static_cast<std::size_t>(C), 0);
  Fixed.assign(static_cast<std::size_t>(C), 0);
  std::vector<float> FixedWidth(static_cast<std::size_t>(C), 0);
  for (int r = 0; r < R; ++r)
    for (int c = 0; c < C; ++c) {
      const TQXTableCellData* Cell = T.GetCells(r, c);
      // Only cells of a single column can fix a width. Covered positions are null, and a best
      // width of 0 means that the cell asks for nothing.
      if (!Cell || Cell->GetColSpan() != 1 || Cell->GetBestWidth() == 0) continue;
      const auto Col = static_cast<std::size_t>(c);
      // A negative best width is a percentage of the content width, at most 100: -25 of 400 gives
      // 100. When several cells of a column ask, the widest wins.
      const float W = Cell->GetBestWidth() > 0 ? X(Style, Cell->GetBestWidth())
                                          : ContentAvail * std::min(100, -Cell->GetBestWidth()) / 100.0f;
      FixedWidth[Col] = std::max(FixedWidth[Col], W);
      Fixed[Col] = 1;
    }
  struct TSpanned { int Col, Span; float Min, Max; };
  std::vector<TSpanned> Spanned;
  TProbe Scratch;
  for (int r = 0; r < R; ++r)
    for (int c = 0; c < C; ++c) {
      const TQXTableCellData* Cell = T.GetCells(r, c);
      if (!Cell) continue;
      const auto Col = static_cast<std::size_t>(c);
      if (Fixed[Col] && Cell->GetColSpan() == 1) continue;
      float Min = 0, Max;
      // Only Measure finds a real minimum, at the cost of wrapping all the text. A probe gives the
      // maximum alone, and Min is then nothing but the padding.
      if (WantMin) {
        Measure(*Cell, Min, Max);
      } else {
        TProbe& P = Probes ? (*Probes)[static_cast<std::size_t>(r * C + c)] : Scratch;
        Probe(*Cell, P);
        Max = P.Max;
      }
      Min += 2 * PadH;
      Max += 2 * PadH;
      if (Cell->GetColSpan() == 1) {
        Mins[Col] = std::max(Mins[Col], Min);
        Maxs[Col] = std::max(Maxs[Col], Max);
      } else {
        // Cells spanning columns wait until all single-column widths are known, as only then is it
        // clear what is lacking.
        Spanned.push_back({c, std::min(Cell->GetColSpan(), C - c), Min, Max});
      }
    }
  for (int c = 0; c < C; ++c)
    if (Fixed[static_cast<std::size_t>(c)])
      Mins[static_cast<std::size_t>(c)] = Maxs[static_cast<std::size_t>(c)] = FixedWidth[static_cast<std::size_t>(c)];
  // The shortage is split evenly over the free columns. Two free columns of 30 and 40 with a grid
  // of 1 offer 71; a cell that needs 91 adds 10 to each. Fixed columns keep their width, and if
  // all spanned columns are fixed the cell has to make do.
  for (const TSpanned& S : Spanned) {
    float HaveMin = Grid * static_cast<float>(S.Span - 1), HaveMax = HaveMin;
    int Free = 0;
    for (int c = S.Col; c < S.Col + S.Span; ++c) {
      HaveMin += Mins[static_cast<std::size_t>(c)];
      HaveMax += Maxs[static_cast<std::size_t>(c)];
      Free += Fixed[static_cast<std::size_t>(c)] ? 0 : 1;
    }
    if (Free == 0) continue;
    for (int c = S.Col; c < S.Col + S.Span; ++c) {
      if (Fixed[static_cast<std::size_t>(c)]) continue;
      if (S.Min > HaveMin) Mins[static_cast<std::size_t>(c)] += (S.Min - HaveMin) / static_cast<float>(Free);
      if (S.Max > HaveMax) Maxs[static_cast<std::size_t>(c)] += (S.Max - HaveMax) / static_cast<float>(Free);
    }
  }
  // Keeps each maximum at or above its minimum, which the interpolation in FormatTable counts on.
  for (int c = 0; c < C; ++c)
    Maxs[static_cast<std::size_t>(c)] = std::max(Maxs[static_cast<std::size_t>(c)], Mins[static_cast<std::size_t>(c)]);
}

std::shared_ptr<TQXTableItemFormattingInfo> TFormatter::FormatTable(const TQXTableItemInfo& CT, float Avail) {
  // The table is not const here because it receives the result through FormattedFor at the end.
  auto& T = const_cast<TQXTableItemInfo&>(CT);
  std::shared_ptr<TQXTableItemFormattingInfo> Info(T.GetFormattingInfoClass()());
  if (!Info) Info = std::make_shared<TQXTableItemFormattingInfo>();
  Info->Table = &T;
  const int C = T.GetColCount(), R = T.GetRowCount();
  const TCustomQXData* Owner = T.GetOwnerData();
  // With no cells or no owner to take a style from, the table still receives an info object, whose
  // vectors are left as they were created.
  if (C == 0 || R == 0 || !Owner) {
    T.FormattedFor(FDevice, Info);
    T.AfterFormatting(*Info);
    return Info;
  }
  const TQXStyle& Style = Owner->GetStyle();
  const float GridX = X(Style, T.GridWidth), GridY = Y(Style, T.GridWidth);
  const float PadH = X(Style, T.CellHPadding), PadV = Y(Style, T.CellVPadding);
  Info->GridWidth = GridX;
  Info->PadH = PadH;
  Info->PadV = PadV;
  float Target = Avail;
  if (T.BestWidth > 0) Target = X(Style, T.BestWidth);
  else if (T.BestWidth < 0) Target = Avail * std::min(100, -T.BestWidth) / 100.0f;
  // There is one more grid line than there are columns: 3 columns in a target of 304 with a grid
  // of 1 leave 300.
  const float ContentAvail = std::max(0.0f, Target - GridX * static_cast<float>(C + 1));

  // Widest widths first; the narrowest are needed only when the widest do not fit.
  std::vector<float> Mins, Maxs;
  std::vector<char> Fixed;
  std::vector<TProbe> Probes(static_cast<std::size_t>(R * C));
  ColumnLimits(T, Style, ContentAvail, false, Mins, Maxs, Fixed, &Probes);
  auto Sums = [&](float& SumMin, float& SumMax, float& FixedSum) {
    SumMin = SumMax = FixedSum = 0;
    for (int c = 0; c < C; ++c) {
      const auto i = static_cast<std::size_t>(c);
      if (Fixed[i]) FixedSum += Mins[i];
      else { SumMin += Mins[i]; SumMax += Maxs[i]; }
    }
  };
  float SumMin, SumMax, FixedSum;
  Sums(SumMin, SumMax, FixedSum);
  if (SumMax > std::max(0.0f, ContentAvail - FixedSum)) {
    // The second pass overwrites Maxs as well. The widths found by the probes are put back so that
    // a column at its maximum still fits the probes kept for it, and are then raised to the
    // minimums where those are larger.
    std::vector<float> ProbeMaxs = Maxs;
    ColumnLimits(T, Style, ContentAvail, true, Mins, Maxs, Fixed, nullptr);
    Maxs = std::move(ProbeMaxs);
    for (int c = 0; c < C; ++c)
      Maxs[static_cast<std::size_t>(c)] = std::max(Maxs[static_cast<std::size_t>(c)], Mins[static_cast<std::size_t>(c)]);
    Sums(SumMin, SumMax, FixedSum);
  }
  const float FreeAvail = std::max(0.0f, ContentAvail - FixedSum);
  int Free = 0;
  for (char F : Fixed) Free += F ? 0 : 1;
  std::vector<float>& W = Info->ColWidths;
  W.assign(static_cast<std::size_t>(C), 0);
  // When the maximums do not fit but the minimums do, each free column gets the same fraction of
  // its range. With 300 free, minimums 50 and 50 and maximums 100 and 400, the fraction is
  // 200/400, giving 75 and 225. When even the minimums do not fit they are used anyway, and the
  // table grows wider than its target.
  for (int c = 0; c < C; ++c) {
    const auto i = static_cast<std::size_t>(c);
    if (Fixed[i]) W[i] = Mins[i];
    else if (SumMax <= FreeAvail) {
      // With a set table width, maximums of 100 and 50 and 300 available, the 150 left over is
      // shared as 100 and 50. If all maximums are 0 it is shared equally.
      W[i] = Maxs[i];
      // A table of a set width spreads what is left over its columns by their widths.
      if (T.BestWidth != 0)
        W[i] += SumMax > 0 ? (FreeAvail - SumMax) * Maxs[i] / SumMax : (FreeAvail - SumMax) / static_cast<float>(Free);
    } else if (SumMin >= FreeAvail) W[i] = Mins[i];
    else W[i] = Mins[i] + (Maxs[i] - Mins[i]) * (FreeAvail - SumMin) / (SumMax - SumMin);
  }
  Info->ColLefts.resize(static_cast<std::size_t>(C));
  // The first column begins after the left grid line and each later one after another, so columns
  // of 50 and 30 with a grid of 1 begin at 1 and 52, and the table is 83 wide.
  float XPos = GridX;
  for (int c = 0; c < C; ++c) {
    Info->ColLefts[static_cast<std::size_t>(c)] = XPos;
    XPos += W[static_cast<std::size_t>(c)] + GridX;
  }
  Info->Width = XPos;

  // Cells formatted at their widths (a probe is kept where the column is wide enough for it);
  // rows as tall as their tallest cell.
  Info->CellSizes.assign(static_cast<std::size_t>(R * C), TSizeF{});
  Info->CellDocs.resize(static_cast<std::size_t>(R * C));
  std::vector<float>& H = Info->RowHeights;
  H.assign(static_cast<std::size_t>(R), 0);
  struct TSpan { int Row, Span; float Need; };
  std::vector<TSpan> Spans;
  for (int r = 0; r < R; ++r)
    for (int c = 0; c < C; ++c) {
      const TQXTableCellData* Cell = T.GetCells(r, c);
      if (!Cell) continue;
      const int CS = std::min(Cell->GetColSpan(), C - c), RS = std::min(Cell->GetRowSpan(), R - r);
      // A spanning cell also gets the grid lines it covers. Columns of 50 and 30, a grid of 1 and
      // padding of 5 leave 1 - 10 + 80 = 71 for the content.
      float CW = GridX * static_cast<float>(CS - 1) - 2 * PadH;
      for (int k = c; k < c + CS; ++k) CW += W[static_cast<std::size_t>(k)];
      CW = std::max(1.0f, CW);
      const std::size_t Index = static_cast<std::size_t>(r * C + c);
      TProbe& P = Probes[Index];
      std::unique_ptr<TQXFormattedDocument> Doc;
      // The small tolerance absorbs rounding in the sums, so a column set to the probe's own width
      // does not cause the text to be laid out a second time.
      if (P.Doc && P.Reusable && P.Max <= CW + 0.01f) {
        Doc = std::move(P.Doc);
        Realign(*Doc, CW);
      } else {
        P.Doc.reset();
        Doc = std::make_unique<TQXFormattedDocument>();
        Format(*Doc, *Cell, CW);
      }
      Info->CellSizes[Index] = {CW, Doc->Height};
      float Need = Doc->Height + 2 * PadV;
      // The best height is a lower limit and cuts nothing off: taller content still makes the row
      // taller.
      if (Cell->GetBestHeight() > 0) Need = std::max(Need, Y(Style, Cell->GetBestHeight()));
      Info->CellDocs[Index] = std::move(Doc);
      if (RS == 1) H[static_cast<std::size_t>(r)] = std::max(H[static_cast<std::size_t>(r)], Need);
      else Spans.push_back({r, RS, Need});
    }
  // A cell spanning rows that are too short for it makes the last of them taller.
  std::stable_sort(Spans.begin(), Spans.end(), [](const TSpan& A, const TSpan& B) { return A.Span < B.Span; });
  // Shorter spans come first, so longer ones already count the height those added. Rows of 20 and
  // 20 with a grid of 1 offer 41; a cell that needs 60 makes the last row 39.
  for (const TSpan& S : Spans) {
    float Have = GridY * static_cast<float>(S.Span - 1);
    for (int k = S.Row; k < S.Row + S.Span; ++k) Have += H[static_cast<std::size_t>(k)];
    if (S.Need > Have) H[static_cast<std::size_t>(S.Row + S.Span - 1)] += S.Need - Have;
  }
  Info->RowTops.resize(static_cast<std::size_t>(R));
  float YPos = GridY;
  for (int r = 0; r < R; ++r) {
    Info->RowTops[static_cast<std::size_t>(r)] = YPos;
    YPos += H[static_cast<std::size_t>(r)] + GridY;
  }
  Info->Height = YPos;
  // Handed over once sizes and cell layouts are complete. AfterFormatting has to come last, as it
  // gets the finished info.
  T.FormattedFor(FDevice, Info);
  T.AfterFormatting(*Info);
  return Info;
}

void TFormatter::MeasureTable(const TQXTableItemInfo& T, float& Min, float& Max) {
  Min = Max = 0;
  const int C = T.GetColCount();
  const TCustomQXData* Owner = T.GetOwnerData();
  if (C == 0 || T.GetRowCount() == 0 || !Owner) return;
  const TQXStyle& Style = Owner->GetStyle();
  // A table with a width of its own cannot shrink or grow, so both limits are that width and the
  // cells need no measuring. A percentage falls through and is measured by its content.
  if (T.BestWidth > 0) {
    Min = Max = X(Style, T.BestWidth);
    return;
  }
  std::vector<float> Mins, Maxs;
  std::vector<char> Fixed;
  // The available width is not known while measuring, so 0 is passed and a column fixed by a
  // percentage adds nothing to either limit.
  ColumnLimits(T, Style, 0, true, Mins, Maxs, Fixed, nullptr);
  const float Grids = X(Style, T.GridWidth) * static_cast<float>(C + 1);
  Min = Max = Grids;
  for (int c = 0; c < C; ++c) {
    Min += Mins[static_cast<std::size_t>(c)];
    Max += Maxs[static_cast<std::size_t>(c)];
  }
}

void TFormatter::Measure(const TCustomQXData& Data, float& Min, float& Max) {
  const TQXStyle& Style = Data.GetStyle();
  Min = Max = 0;
  ForEachPiece(
      Data, [](int, int, bool) {},
      [&](int First, int Last, bool IsBlock) {
        const TCustomQXItemInfo* It = Data.GetItem(First);
        float Indents = 0;
        if (It->ParaNo >= 0 && It->ParaNo < Style.ParaStyles.Count()) {
          const TQXParaStyle& P = Style.ParaStyles[It->ParaNo];
          Indents = X(Style, P.LeftIndent) + X(Style, P.RightIndent);
        }
        // Stays 0 for a horizontal line, which adapts to its box and so asks for no more than its
        // indents.
        float PMin = 0, PMax = 0;
        if (IsBlock) {
          if (auto* T = const_cast<TCustomQXItemInfo*>(It)->AsTable()) MeasureTable(*T, PMin, PMax);
        } else {
          float Left, Box;
          PieceGeometry(Data, First, 1e6f, FDevice, Left, Box);
          // PieceGeometry may begin the text further right than the left indent, which is already
          // counted. Only the difference is added: an indent of 20 and a Left of 45 add 25.
          Indents += Left - (It->ParaNo >= 0 && It->ParaNo < Style.ParaStyles.Count()
                                 ? X(Style, Style.ParaStyles[It->ParaNo].LeftIndent)
                                 : 0);
          PangoLayout* Layout = BuildPieceLayout(FEngine, Fonts(Style), Data, First, Last, -1, FDevice, FText);
          PangoRectangle Logical;
          pango_layout_get_extents(Layout, nullptr, &Logical);
          PMax = FromPango(Logical.x + Logical.width);
          // Wrapping at a width of one Pango unit puts a break at each place where a word may end,
          // so the widest line left is the longest unbreakable run. The unwrapped width has to be
          // read before this, as the same layout is changed.
          pango_layout_set_wrap(Layout, PANGO_WRAP_WORD);
          pango_layout_set_width(Layout, 1);
          pango_layout_get_extents(Layout, nullptr, &Logical);
          PMin = FromPango(Logical.x + Logical.width);
        }
        // Pieces stand below one another, so the widest of them decides and nothing is summed.
        Min = std::max(Min, PMin + Indents);
        Max = std::max(Max, PMax + Indents);
      });
  Max = std::ceil(Max * 64) / 64;
  Min = std::ceil(Min * 64) / 64;
}

}  // namespace

// The result keeps a pointer to Data, so the data has to outlive it. A width below 1 is treated as
// 1.
std::unique_ptr<TQXFormattedDocument> QXFormatDocument(const TCustomQXData& Data, float Width,
                                                       const TQXFormatDevice& Device) {
  auto Doc = std::make_unique<TQXFormattedDocument>();
  TFormatter F(Device);
  F.Format(*Doc, Data, std::max(1.0f, Width));
  return Doc;
}

void QXMeasureDocument(const TCustomQXData& Data, const TQXFormatDevice& Device, float& MinWidth, float& MaxWidth) {
  TFormatter F(Device);
  F.Measure(Data, MinWidth, MaxWidth);
}

TQXTableItemFormattingInfo& TQXTableItemInfo::GetFormattingInfo() {
  // Compares only the row and column counts, so a change inside a cell does not lead to new
  // formatting here.
  const auto Current = [this] {
    const TQXTableItemFormattingInfo* I = FFormatted ? FFormatted->Info.get() : nullptr;
    return I && I->RowCount() == GetRowCount() && I->ColCount() == GetColCount();
  };
  if (!Current()) {
    // For the screen, at the width of a page of text (6.5 inches).
    TFormatter F(TQXFormatDevice{});
    // The returned pointer can be dropped because FormatTable also hands the info to this table
    // through FormattedFor, and the return below reads it from there.
    F.FormatTableAlone(*this, 624);
  }
  return *FFormatted->Info;
}

}  // namespace qx
