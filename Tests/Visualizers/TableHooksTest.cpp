// The report table's formatting, page-splitting, painting and export hooks: the common size of
// each visualizer, its narrowing on page parts, the visualizers behind cells, the template
// highlighting, the HTML background images, and storage of visualizers with the document.
#include <gtest/gtest.h>

#include "Generator/TableHarness.h"
#include "Generator/fmxQXReportDocObject.h"
#include "Quillon/QXFormat.h"
#include "Quillon/QXHtmlExport.h"
#include "Support/Render.h"
#include "VisualizerTestUtil.h"

using namespace qx;
using namespace qx::test;

namespace {

// A report table of 2 x 2 cells in an editor, a visualizer and a formatting info whose columns
// are 80 and 60 wide and whose rows are 20 and 30 high.
struct HookTable {
  TCustomQuillon Editor;
  TQXReportTableItemInfo* T;
  TQXReportAreaSizeVisualizer* V;
  TQXReportTableItemFormattingInfo Fmt;
  HookTable() {
    Editor.GetData().AddText(u"x");
    T = static_cast<TQXReportTableItemInfo*>(Editor.GetData().AddItem(std::make_unique<TQXReportTableItemInfo>(2, 2)));
    V = T->GetBackgroundVisualizers()->Add<TQXReportAreaSizeVisualizer>();
    V->MinValue = 0;
    V->MaxValue = 100;
    Fmt.ColWidths = {80, 60};
    Fmt.ColLefts = {0, 80};
    Fmt.RowHeights = {20, 30};
    Fmt.RowTops = {0, 20};
  }
  TQXReportTableCellData& Cell(int R, int C) { return *T->GetReportCells(R, C); }
};

TDrawn Paint(int W, int H, const std::function<void(TQXFMXCanvas*)>& Draw) {
  TDrawn D{Render(W, H, [&](TQXGraphicInterface&, TQXFMXCanvas* C) { Draw(C); })};
  return D;
}

}  // namespace

TEST(TableVisualizerSizes, EachVisualizerTakesTheSmallestCellThatUsesIt) {
  HookTable H;
  auto* Unused = H.T->GetBackgroundVisualizers()->Add<TQXReportBarVisualizer>();
  (void)Unused;
  H.Cell(0, 0).SetVisualizerId(H.V->GetId());
  H.Cell(1, 1).SetVisualizerId(H.V->GetId());
  H.T->AfterFormatting(H.Fmt);
  ASSERT_EQ(H.Fmt.VizualizerSizes.size(), 2u);
  EXPECT_EQ(H.Fmt.VizualizerSizes[0], TSizeF(60, 20));
  EXPECT_EQ(H.Fmt.VizualizerSizes[1], TSizeF(2147483648.0f, 2147483648.0f));
  // A merged cell counts with its whole area.
  H.T->MergeCells(0, 0, 2, 1);
  H.Cell(0, 0).SetVisualizerId(H.V->GetId());
  H.Cell(1, 1).SetVisualizerId(-1);
  H.T->AfterFormatting(H.Fmt);
  EXPECT_EQ(H.Fmt.VizualizerSizes[0], TSizeF(140, 20));
  // A table without visualizers leaves the array as it was.
  TQXReportTableItemInfo Plain(1, 1);
  Plain.AfterFormatting(H.Fmt);
  EXPECT_EQ(H.Fmt.VizualizerSizes.size(), 2u);
}

TEST(TableVisualizerSizes, PageSplittingNarrowsOnlyHeights) {
  TCustomQuillon Editor;
  Editor.GetData().AddText(u"x");
  auto* T = static_cast<TQXReportTableItemInfo*>(Editor.GetData().AddItem(std::make_unique<TQXReportTableItemInfo>(3, 2)));
  auto* V = T->GetBackgroundVisualizers()->Add<TQXReportBarVisualizer>();
  T->MergeCells(0, 0, 1, 3);
  T->GetReportCells(0, 0)->SetVisualizerId(V->GetId());
  TQXReportTableItemFormattingInfo Fmt;
  Fmt.VizualizerSizes = {TSizeF(50, 90)};
  // The merged cell continues on the second part: 13 pixels of rows, less the grid line.
  TQXMultiDrawItemPartsList Parts;
  TQXMultiDrawItemPart P;
  P.Rows = {1, 2};
  P.RowTops = {0, 6, 13};
  P.ColFlags = {1, 0};
  Parts.Parts.push_back(P);
  T->GridWidth = 1;
  T->AfterPageSplitting(Fmt, Parts, nullptr);
  EXPECT_EQ(Fmt.VizualizerSizes[0], TSizeF(50, 12));
}

TEST(TableVisualizerPainting, ValuesOnceProcessedDesignBefore) {
  HookTable H;
  H.V->SetLineAlphaColor(0);
  H.Cell(0, 0).SetVisualizerId(H.V->GetId());
  H.Cell(0, 0).SetValue(100);
  H.T->AfterFormatting(H.Fmt);
  auto Draw = [&](TQXFMXCanvas* C) {
    H.T->AfterDrawCellBackground(C, TRectF(0, 0, 80, 20), 0, 0, false, false, nullptr, H.Fmt);
  };
  const TDrawn Design = Paint(80, 20, Draw);
  EXPECT_NEAR(RedOf(Design.At(40, 0)), 0xC0, 4);  // the largest circle's silver outline
  EXPECT_TRUE(Design.White(40, 10));
  H.T->Processed = true;
  const TDrawn Value = Paint(80, 20, Draw);
  EXPECT_EQ(Value.At(40, 10), H.V->GetAlphaColor());
  // A cell without visualizer draws nothing; the cell hook draws on the first page only.
  EXPECT_EQ(CountPixels(Paint(80, 20, [&](TQXFMXCanvas* C) {
              H.T->AfterDrawCellBackground(C, TRectF(0, 0, 80, 20), 1, 0, false, false, nullptr, H.Fmt);
            }).Bitmap, TAlphaColors::White), 1600);
  EXPECT_TRUE(H.Cell(0, 0).HasExtraBackground());
  EXPECT_FALSE(H.Cell(1, 0).HasExtraBackground());
  EXPECT_EQ(CountPixels(Paint(80, 20, [&](TQXFMXCanvas* C) {
              H.Cell(0, 0).DrawExtraBackground(C, TRectF(0, 0, 80, 20), true, false, nullptr, 96, H.Fmt, false, 2);
            }).Bitmap, TAlphaColors::White), 1600);
  EXPECT_EQ(Paint(80, 20, [&](TQXFMXCanvas* C) {
              H.Cell(0, 0).DrawExtraBackground(C, TRectF(0, 0, 80, 20), true, false, nullptr, 96, H.Fmt, false, 1);
            }).At(40, 10), H.V->GetAlphaColor());
}

TEST(TableHighlighting, RulesAreMarkedOnlyInEditorsThatAskForIt) {
  HookTable H;
  TQXRowGenerationRule* R = H.T->GetRowGenerationRules()->Add();
  R->SetFirstRow(1);
  R->SetDataQuery(u"q");
  H.Cell(0, 0).SetDataQuery(u"cells");
  auto Extra = [&](TQXFMXCanvas* C) {
    H.T->DrawExtra(0, 0, C, 0, 1, 0, 0, 0, 0);
    H.T->DrawExtraInCell(0, 0, 0, 0, 80, 20, C);
  };
  // Bare document data without highlighting switched on, and printing: nothing.
  H.T->BeginDraw(false);
  EXPECT_FALSE(H.T->GetHighlightRules());
  QXReportSetHighlightRules(&H.Editor, true);
  H.T->BeginDraw(true);
  EXPECT_FALSE(H.T->GetHighlightRules());
  TQXReportTableItemInfo Loose(1, 1);
  EXPECT_NO_THROW(Loose.BeginDraw(false));
  EXPECT_FALSE(Loose.GetHighlightRules());

  H.T->BeginDraw(false);
  ASSERT_TRUE(H.T->GetHighlightRules());
  // The blocks come from the table's own layout.
  const TQXTableItemFormattingInfo& F = H.T->GetFormattingInfo();
  const int RuleTop = static_cast<int>(F.RowTops[1]), RuleMid = static_cast<int>(F.RowTops[1] + F.RowHeights[1] / 2);
  const int Mid = static_cast<int>(F.ColWidths[0] / 2);
  const TDrawn D = Paint(200, 100, Extra);
  EXPECT_FALSE(D.White(Mid, RuleMid));  // the rule's row, at 20 % of its colour
  EXPECT_GT(RedOf(D.At(Mid, RuleMid)), 200);
  EXPECT_FALSE(D.White(Mid, static_cast<int>(F.RowHeights[0] / 2)));  // the query cell
  EXPECT_TRUE(D.White(static_cast<int>(F.ColLefts[0]), RuleMid));      // 2 pixels inside the block
  H.T->SelectedRule = R;
  const TDrawn S = Paint(200, 100, Extra);
  const int Across = static_cast<int>((F.ColLefts[0] + F.ColLefts[1] + F.ColWidths[1]) / 2);
  EXPECT_EQ(S.At(Across, RuleTop + 3), R->GetHighlightColor());  // a 2-pixel frame 2 pixels inside
  H.T->Processed = true;
  EXPECT_EQ(CountPixels(Paint(200, 100, Extra).Bitmap, TAlphaColors::White), 200 * 100);
}
