// The report table's hooks into formatting, page splitting, painting and HTML export: the
// common size of each background visualizer, the visualizers behind the cells, the template
// highlighting of rules, cross-tab and query cells, and the visualizers as second cell
// backgrounds in HTML.
#include <algorithm>
#include <string>

#include "Generator/fmxQXReportDocObject.h"
#include "Generator/fmxQXReportTable.h"
#include "Quillon/QXGraphicInterface.h"
#include "Quillon/QXHtmlExport.h"
#include "Quillon/QXUtils.h"
#include "Quillon/Quillon.h"

namespace qx {

namespace {

// Larger than any cell: the size of a visualizer no cell uses.
constexpr float NoCellSize = 2147483648.0f;
// A fifth of full opacity where 100000 is opaque, the same strength as the info table's swatches.
constexpr TQXOpacity HighlightOpacity = 20000;

// Gives null for formatting info of another class. VisualizerSize then falls back to the cell's
// own size, and the layout hooks return without doing anything.
TQXReportTableItemFormattingInfo* AsReportInfo(TQXTableItemFormattingInfo& Fmt) {
  return dynamic_cast<TQXReportTableItemFormattingInfo*>(&Fmt);
}

// The size a visualizer draws its cells at; the cell's own size when the info has none for
// it (a visualizer added after the last formatting).
TSizeF VisualizerSize(TQXTableItemFormattingInfo& Fmt, int Index, const TRectF& R) {
  TQXReportTableItemFormattingInfo* Info = AsReportInfo(Fmt);
  if (Info && Index >= 0 && Index < static_cast<int>(Info->VizualizerSizes.size()))
    return Info->VizualizerSizes[static_cast<std::size_t>(Index)];
  return R.Size();
}

float DevicePixels(const TQXStyle& Style, TQXStyleLength L, const TQXScreenAndDevice* PSaD, float Ppi, bool Horz) {
  return TQXReportCustomValueVisualizer::LengthToDevicePixels(L, Style, PSaD, Ppi, Horz);
}

}  // namespace

// --- cells ------------------------------------------------------------------------------------

bool TQXReportTableCellData::HasExtraBackground() const { return GetVisualizerIndex() >= 0; }

// Paints the cell's visualizer inside R, but at the size shared by the cells that use it. Nothing
// is drawn without a visualizer, a report table or a canvas, or when LocalPageNo is above 1.
void TQXReportTableCellData::DrawExtraBackground(TQXFMXCanvas* Canvas, const TRectF& R, bool Printing, bool Preview,
                                                 const TQXScreenAndDevice* PSaD, float,
                                                 TQXTableItemFormattingInfo& Fmt, bool ConvertSizeToScreen,
                                                 int LocalPageNo) {
  const int Index = GetVisualizerIndex();
  TQXReportTableItemInfo* T = GetReportTable();
  if (Index < 0 || !T || LocalPageNo > 1 || !Canvas) return;
  TSizeF Size = VisualizerSize(Fmt, Index, R);
  if (ConvertSizeToScreen) {
    // Once the size is converted, PSaD is dropped so that DisplayValue does not scale for the
    // device a second time.
    Size = TSizeF(QX_XToScreen(Size.Width, PSaD), QX_YToScreen(Size.Height, PSaD));
    PSaD = nullptr;
  }
  TQXStyle& Style = GetStyle();
  TCanvas* C = Style.GetGraphicInterface().UnwrapCanvas(Canvas);
  if (!C) return;
  const float Ppi = static_cast<float>(GetRootProperties().GetRealDocumentPixelsPerInch());
  T->GetBackgroundVisualizers()->GetItem(Index)->DisplayValue(*C, R, Size, GetValue(), Style, Printing, Preview,
                                                              PSaD, Ppi, T->Processed ? qxrdmValue : qxrdmDesign, true);
}

// --- formatting -------------------------------------------------------------------------------

TQXTableFormattingInfoClass TQXReportTableItemInfo::GetFormattingInfoClass() const {
  // Makes the formatter keep its results in the report's own info class. The casts made through
  // AsReportInfo depend on this, since VizualizerSizes is stored there.
  return [] { return std::unique_ptr<TQXTableItemFormattingInfo>(std::make_unique<TQXReportTableItemFormattingInfo>()); };
}

// Gives each visualizer one size that fits every cell using it: the smallest width and the
// smallest height, taken separately. Cells of 100 x 20 and 60 x 40 give 60 x 20, a size neither of
// them has. The sizes are indexed like the visualizer list, so they must be redone when that list
// changes.
void TQXReportTableItemInfo::AfterFormatting(TQXTableItemFormattingInfo& Fmt) {
  TQXReportTableItemFormattingInfo* Info = AsReportInfo(Fmt);
  TQXReportValueVisualizers* Visualizers = BackgroundVisualizersNoCreate();
  if (!Visualizers || Visualizers->Count() == 0 || !Info) return;
  TQXReportValueVisualizers& Vis = *Visualizers;
  // Each size starts above any cell, so the first cell found replaces it. Starting over also drops
  // earlier results, including heights lowered by AfterPageSplitting.
  Info->VizualizerSizes.assign(static_cast<std::size_t>(Vis.Count()), TSizeF(NoCellSize, NoCellSize));
  // A cell's area is its rectangle in the layout: its columns and rows with their padding
  // (the content sizes the formatter keeps per cell are only the text's).
  for (int r = 0; r < GetRowCount(); ++r)
    for (int c = 0; c < GetColCount(); ++c) {
      TQXReportTableCellData* Cell = GetReportCells(r, c);
      if (!Cell || Cell->GetVisualizerId() < 0) continue;
      const int Index = Vis.FindById(Cell->GetVisualizerId());
      if (Index < 0) continue;
      const TSizeF Size = Fmt.CellRect(r, c, Cell->GetRowSpan(), Cell->GetColSpan()).Size();
      TSizeF& Min = Info->VizualizerSizes[static_cast<std::size_t>(Index)];
      Min.Width = std::min(Min.Width, Size.Width);
      Min.Height = std::min(Min.Height, Size.Height);
    }
}

// Redoes the shared sizes from the table's formatting info, for changes to the visualizers or to
// the cells using them.
void TQXReportTableItemInfo::RecalcBackgroundVisualizersPositions() { AfterFormatting(GetFormattingInfo()); }

// Lowers the heights found by AfterFormatting where a page break cuts a cell, so that the
// visualizer fits the shorter slice too. It looks at cells continued at the top of a part and at
// cells beginning on its last row; widths stay as they are. AfterFormatting must have filled the
// sizes first, or there is nothing to lower.
void TQXReportTableItemInfo::AfterPageSplitting(TQXTableItemFormattingInfo& Fmt, TQXMultiDrawItemPartsList& Parts,
                                                const TQXScreenAndDevice* PSaD) {
  TQXReportTableItemFormattingInfo* Info = AsReportInfo(Fmt);
  if (!Info || Info->VizualizerSizes.empty() || !GetOwnerData()) return;
  TQXStyleLength S = 0, B = 0;
  GetRowSeparationLengths(S, B);
  const TQXStyle& Style = GetOwnerData()->GetStyle();
  const float Ppi = GetPixelsPerInch();
  // Distances between row tops include the row separation, which is taken off again. With tops at
  // 0 and 50, S at 2 pixels and B at 1, the height left is 50 - (2 + 2 * 1) = 46.
  const float Allowance = DevicePixels(Style, S, PSaD, Ppi, false) + 2 * DevicePixels(Style, B, PSaD, Ppi, false);
  const int VisCount = static_cast<int>(Info->VizualizerSizes.size());

  for (const TQXMultiDrawItemPart& Part : Parts.Parts) {
    const std::vector<int>& L = Part.Rows;
    const std::vector<float>& Y = Part.RowTops;
    // Narrow indexes both lists, and Y.size() - 1 would wrap around for an empty one.
    if (L.empty() || Y.empty()) continue;
    // The height on this part of the cell whose area covers (Row, Col), Row being the part's
    // row at Offset.
    auto Narrow = [&](int Offset, int Col, bool Continued) {
      const int Row = L[static_cast<std::size_t>(Offset)];
      int MainRow = Row, MainCol = Col;
      auto* Cell = static_cast<TQXReportTableCellData*>(GetMainCell(Row, Col, MainRow, MainCol));
      // A merged cell is counted at its leftmost column only. On the last row it must also begin
      // there, whereas a continued cell may have begun on an earlier row.
      if (!Cell || MainCol != Col || (!Continued && MainRow != Row)) return;
      const int Index = Cell->GetVisualizerIndex();
      if (Index < 0 || Index >= VisCount) return;
      // Rows of the cell from Row on (a cell continued from the previous part has fewer left).
      const int Span = Cell->GetRowSpan() - (Row - MainRow);
      // A cell that begins on row 2 and spans 5 rows has 5 - (4 - 2) = 3 rows left on a part
      // starting at row 4. If the part holds fewer, the index stops at its last recorded top.
      const std::size_t I = std::min(static_cast<std::size_t>(Offset + Span), Y.size() - 1);
      const float H = Y[I] - Y[static_cast<std::size_t>(Offset)] - Allowance;
      float& Min = Info->VizualizerSizes[static_cast<std::size_t>(Index)].Height;
      Min = std::min(Min, H);
    };
    // A flag of 1 marks a column whose cell continues from the part before, so it is measured from
    // the part's first row.
    if (Part.HasColFlags())
      for (int c = 0; c < static_cast<int>(Part.ColFlags.size()) && c < GetColCount(); ++c)
        if (Part.ColFlags[static_cast<std::size_t>(c)] == 1) Narrow(0, c, true);
    // Cells on the part's last row may run past its bottom.
    if (L.size() > 1)
      for (int c = 0; c < GetColCount(); ++c) Narrow(static_cast<int>(L.size()) - 1, c, false);
  }
}

// --- painting ---------------------------------------------------------------------------------

void TQXReportTableItemInfo::AfterDrawCellBackground(TQXFMXCanvas* Canvas, const TRectF& R, int Row, int Col,
                                                     bool Printing, bool Preview, const TQXScreenAndDevice* PSaD,
                                                     TQXTableItemFormattingInfo& Fmt) {
  // Does the work of DrawExtraBackground for a cell given by its position, without the page test
  // and without converting the size to the screen.
  TQXReportTableCellData* Cell = GetReportCells(Row, Col);
  const int Index = Cell ? Cell->GetVisualizerIndex() : -1;
  if (Index < 0 || !Canvas || !GetOwnerData()) return;
  TQXStyle& Style = GetOwnerData()->GetStyle();
  TCanvas* C = Style.GetGraphicInterface().UnwrapCanvas(Canvas);
  if (!C) return;
  BackgroundVisualizersNoCreate()->GetItem(Index)->DisplayValue(*C, R, VisualizerSize(Fmt, Index, R), Cell->GetValue(),
                                                                Style, Printing, Preview, PSaD, GetPixelsPerInch(),
                                                                Processed ? qxrdmValue : qxrdmDesign, true);
}

// Decides for each drawing pass whether highlights are shown. DrawExtra and DrawExtraInCell read
// the flag, so this must run before them. Clearing it first keeps a printout from inheriting the
// flag of an earlier screen pass.
void TQXReportTableItemInfo::BeginDraw(bool Printing) {
  FHighlightRules = false;
  if (Printing) return;
  // Printing or exporting bare document data has no editor: no highlighting then.
  TCustomQXData* Data = GetOwnerData();
  TCustomQXData* Root = Data ? Data->GetAbsoluteRootData() : nullptr;
  if (TCustomQuillon* Editor = Root ? Root->GetParentControl() : nullptr) FHighlightRules = QXReportGetHighlightRules(Editor);
}

namespace {

// What DrawExtra works with: the table's lists, the canvas and the block distances.
struct THighlighter {
  TQXReportTableItemInfo& T;
  TQXTableItemFormattingInfo& Fmt;
  TQXGraphicInterface& GI;
  TQXFMXCanvas* C;
  float X, Y;
  int FirstRow, LastRow;
  float RowDistance, ColDistance, VFrame, HFrame;

  // True when the rows exist in the table and in the layout and at least one of them is being
  // drawn. Rows 3 to 5 pass while rows 5 to 9 are drawn, since 3 <= 9 and 3 + 3 - 1 >= 5.
  // CellsRect indexes the layout arrays and relies on this and ColsValid having passed.
  bool RowsVisible(int Row, int Count) const {
    return Row >= 0 && Row + Count <= T.GetRowCount() && Row <= LastRow && Row + Count - 1 >= FirstRow &&
           Row + Count <= Fmt.RowCount();
  }
  bool ColsValid(int Col, int Count) const {
    return Col >= 0 && Count >= 1 && Col + Count <= T.GetColCount() && Col + Count <= Fmt.ColCount();
  }
  // Columns of 50 and 70 with an HFrame of 3 and a ColDistance of 6 give 50 + 2 * 3 + 70 + 6 =
  // 132, and the inset of 2 on each side leaves 128. Heights work the same way with VFrame and
  // RowDistance.
  TRectF CellsRect(int Row, int Col, int RowCount, int ColCount) const {
    const float Left = X + Fmt.ColLefts[static_cast<std::size_t>(Col)];
    const float Top = Y + Fmt.RowTops[static_cast<std::size_t>(Row)];
    float W = Fmt.ColWidths[static_cast<std::size_t>(Col)] + 2 * HFrame;
    for (int c = Col + 1; c < Col + ColCount; ++c) W += Fmt.ColWidths[static_cast<std::size_t>(c)] + ColDistance;
    float H = Fmt.RowHeights[static_cast<std::size_t>(Row)] + 2 * VFrame;
    for (int r = Row + 1; r < Row + RowCount; ++r) H += Fmt.RowHeights[static_cast<std::size_t>(r)] + RowDistance;
    TRectF R(Left, Top, Left + W, Top + H);
    R.Inflate(-2, -2);
    return R;
  }
  void Frame(TAlphaColor Color, float Width, const TRectF& R) {
    GI.SetPen(C, Color, Width, psInsideFrame);
    GI.SetBrush(C, 0, 255);
    GI.Rectangle(C, R);
  }

  // Tints a rule's rows, then descends to its sub-rules, which are painted over it. A nested
  // rule's first row counts from its parent's: first row 1 inside a rule at row 2 is table row 3.
  void Rule(TQXRowGenerationCustomRule& Rule, int RowOffset, int FirstCol, int LastCol) {
    const int Row = RowOffset + Rule.GetFirstRow();
    auto* Nested = dynamic_cast<TQXRowGenerationNestedRule*>(&Rule);
    if (Nested) {
      // Skipped columns come off the parent's range: 0 to 5 with one skipped on the left and two
      // on the right leaves 1 to 3. When no column is left, the sub-rules are dropped as well.
      FirstCol += Nested->GetSkipLeftColCount();
      LastCol -= Nested->GetSkipRightColCount();
      if (FirstCol > LastCol || !ColsValid(FirstCol, LastCol - FirstCol + 1)) return;
    }
    if (RowsVisible(Row, Rule.GetRowCount()) && ColsValid(FirstCol, LastCol - FirstCol + 1)) {
      const TRectF R = GI.AlignRectToPixels(C, CellsRect(Row, FirstCol, Rule.GetRowCount(), LastCol - FirstCol + 1));
      GI.FillColorRect(C, R, Rule.GetHighlightColor(), GetPhysicalOpacity(HighlightOpacity));
      if (&Rule == T.SelectedRule) {
        if (auto* Top = dynamic_cast<TQXRowGenerationRule*>(&Rule)) {
          Frame(Rule.GetHighlightColor(), 2.0f, GI.AlignRectToPixels(C, R));
          if (Top->GetCopyColCount() > 0 && ColsValid(Top->GetCopyFirstCol(), Top->GetCopyColCount())) {
            // The copied columns get a thinner frame, 3 further in, to keep it apart from the
            // rule's own frame.
            TRectF Copy = CellsRect(Row, Top->GetCopyFirstCol(), Rule.GetRowCount(), Top->GetCopyColCount());
            Copy.Inflate(-3, -3);
            Frame(Rule.GetHighlightColor(), 1.0f, GI.AlignRectToPixels(C, Copy));
          }
        } else if (Nested) {
          // Puts the skipped columns back, so the frame spans the parent's range while the tint
          // covers the narrowed one. Columns 1 to 3 with skips of 1 and 2 give Left 0 and Width 3
          // + 1 + 2 = 6.
          const int Left = FirstCol - Nested->GetSkipLeftColCount();
          const int Width = LastCol - FirstCol + 1 + Nested->GetSkipLeftColCount() + Nested->GetSkipRightColCount();
          if (ColsValid(Left, Width)) Frame(Rule.GetHighlightColor(), 2.0f, CellsRect(Row, Left, Rule.GetRowCount(), Width));
        }
      }
    }
    // Sub-rules start from this rule's narrowed columns, visible or not.
    TQXRowGenerationNestedRules* Sub = Rule.SubRulesNoCreate();
    // The parameter Rule hides the method of the same name, hence this->.
    for (int i = 0; Sub && i < Sub->Count(); ++i) this->Rule(*Sub->GetItem(i), Row, FirstCol, LastCol);
  }
};

}  // namespace

// Highlights the cross-tab first and then the rules over it, for a template only: a processed
// table shows neither.
void TQXReportTableItemInfo::DrawExtra(float X, float Y, TQXFMXCanvas* Canvas, int FirstRow, int LastRow,
                                       float RowDistance, float ColDistance, float VFrame, float HFrame) {
  if (Processed || !FHighlightRules || !Canvas || !GetOwnerData()) return;
  THighlighter H{*this, GetFormattingInfo(), GetOwnerData()->GetStyle().GetGraphicInterface(), Canvas, X, Y,
                 FirstRow, LastRow, RowDistance, ColDistance, VFrame, HFrame};
  if (TQXCrossTab* X2 = CrossTabulationNoCreate()) {
    const int Levels = X2->GetLevels()->Count();
    // The cross-tab area has one row per level and as many columns as its head cell spans: 2
    // levels over a head cell spanning 3 columns give a block of 2 by 3.
    if (Levels > 0 && X2->Column >= 0 && X2->Column < GetColCount() && H.RowsVisible(X2->FirstRow, Levels) &&
        X2->FirstRow < GetRowCount()) {
      if (TQXTableCellData* Head = GetCells(X2->FirstRow, X2->Column); Head && H.ColsValid(X2->Column, Head->GetColSpan())) {
        const TRectF R = H.GI.AlignRectToPixels(Canvas, H.CellsRect(X2->FirstRow, X2->Column, Levels, Head->GetColSpan()));
        H.GI.FillColorRect(Canvas, R, X2->HighlightColor, GetPhysicalOpacity(HighlightOpacity));
        if (CrossTabSelected) H.Frame(X2->HighlightColor, 2.0f, R);
      }
    }
  }
  TQXRowGenerationRules& Rules = *GetRowGenerationRules();
  // Top-level rules start at row offset 0 with the full width of the table.
  for (int i = 0; i < Rules.Count(); ++i) H.Rule(*Rules.GetItem(i), 0, 0, GetColCount() - 1);
}

// Tests the same conditions as DrawExtra, so both kinds of highlight appear and vanish together.
void TQXReportTableItemInfo::DrawExtraInCell(int Row, int Col, float Left, float Top, float Width, float Height,
                                             TQXFMXCanvas* Canvas) {
  if (Processed || !FHighlightRules || !Canvas || !GetOwnerData()) return;
  TQXReportTableCellData* Cell = GetReportCells(Row, Col);
  if (!Cell || Cell->GetDataQuery().empty()) return;
  TQXGraphicInterface& GI = GetOwnerData()->GetStyle().GetGraphicInterface();
  GI.FillColorRect(Canvas, GI.AlignRectToPixels(Canvas, TRectF(Left, Top, Left + Width, Top + Height)),
                   Cell->GetHighlightColor(), GetPhysicalOpacity(HighlightOpacity));
}

// --- HTML export ------------------------------------------------------------------------------

void TQXReportTableItemInfo::GetSecondCellBackgroundImage(int Row, int Col, TQXHTMLSavingData&,
                                                          std::string& ImageStr, std::string& PositionStr) {
  GetVisualizerBackgroundImage(Row, Col, ImageStr, PositionStr);
}

// Leaves both strings empty when the cell has no visualizer to show; SaveToHTML tests ImageStr for
// that. Otherwise the bitmap has the shared size, not the cell's, and PositionStr places it within
// the cell.
void TQXReportTableItemInfo::GetVisualizerBackgroundImage(int Row, int Col, std::string& ImageStr,
                                                          std::string& PositionStr) {
  ImageStr.clear();
  PositionStr.clear();
  // Without visualizers no cell shows one: most tables, asked once per cell by the HTML writer.
  TQXReportValueVisualizers* Visualizers = BackgroundVisualizersNoCreate();
  if (!Visualizers || Visualizers->Count() == 0) return;
  TQXReportTableCellData* Cell = GetReportCells(Row, Col);
  const int Index = Cell ? Cell->GetVisualizerIndex() : -1;
  if (Index < 0 || !GetOwnerData()) return;
  auto* Info = dynamic_cast<TQXReportTableItemFormattingInfo*>(&GetFormattingInfo());
  if (!Info) return;
  // Visualizers added since the table was last laid out get their sizes now.
  if (Info->VizualizerSizes.size() != static_cast<std::size_t>(Visualizers->Count())) AfterFormatting(*Info);
  if (Index >= static_cast<int>(Info->VizualizerSizes.size())) return;
  TSizeF Size = Info->VizualizerSizes[static_cast<std::size_t>(Index)];
  // CSS counts 96 pixels to the inch, so at a density of 192 a width of 200 becomes 100. A density
  // of 0 or less is taken as 96, which also avoids dividing by zero.
  const float Ppi = GetPixelsPerInch() > 0 ? GetPixelsPerInch() : 96.0f;
  Size = TSizeF(Size.Width * 96 / Ppi, Size.Height * 96 / Ppi);
  TQXReportCustomValueVisualizer& V = *Visualizers->GetItem(Index);
  std::unique_ptr<TBitmap> Bitmap = V.MakeBitmap(Size, Cell->GetValue(), GetOwnerData()->GetStyle(), 96);
  // The page embeds its pictures, so the image is a data URI rather than a file.
  const TQXRasterGraphicFM Picture(std::move(Bitmap));
  ImageStr = "url('" + QXGraphicToDataURI(Picture) + "')";
  static const char* const H[] = {"left", "center", "right"};
  static const char* const Vt[] = {" top", " center", " bottom"};
  // The alignments serve as indices, capped at 2. HAlign 1 and VAlign 2 give "center bottom"; the
  // blank comes from the second list.
  PositionStr = std::string(H[std::min<int>(V.HAlign, 2)]) + Vt[std::min<int>(V.VAlign, 2)];
}

// Returns false with nothing written when the table has no visualizers. Otherwise it writes the
// table itself, and the callback supplies the inline CSS of each cell.
bool TQXReportTableItemInfo::SaveToHTML(TQXHTMLWriter& Writer, const TCustomQXData&, int) const {
  if (const TQXReportValueVisualizers* V = BackgroundVisualizersNoCreate(); !V || V->Count() == 0) return false;
  auto& Self = const_cast<TQXReportTableItemInfo&>(*this);
  Self.GetFormattingInfo();  // sizes the visualizers
  Writer.WriteTable(*this, [&Self](const TQXTableItemInfo&, int Row, int Col) {
    std::string Image, Position;
    Self.GetVisualizerBackgroundImage(Row, Col, Image, Position);
    if (Image.empty()) return std::string();
    // CSS tiles a background image by default, so no-repeat is needed to show the visualizer once.
    return "background-image:" + Image + ";background-position:" + Position + ";background-repeat:no-repeat;";
  });
  return true;
}

// --- units ------------------------------------------------------------------------------------

void TQXReportTableItemInfo::ConvertToDifferentUnits(TQXStyle& Style, TQXStyleUnits OldUnits, TQXStyleUnits NewUnits,
                                                     bool Recursive) {
  // The visualizers are converted with the same pair of units as the table. Left out, lengths they
  // hold in the old units would be read in the new ones.
  TQXTableItemInfo::ConvertToDifferentUnits(Style, OldUnits, NewUnits, Recursive);
  if (TQXReportValueVisualizers* V = BackgroundVisualizersNoCreate())
    for (int i = 0; i < V->Count(); ++i) V->GetItem(i)->ConvertToDifferentUnits(Style, OldUnits, NewUnits);
}

}  // namespace qx
