// Generated reports with visualizers, printed and exported: the fixtures fill report tables
// whose cells carry visualizers and a colour changer, and the printed page and the HTML page
// show them.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Generator/TableHarness.h"
#include "Quillon/QXHtmlExport.h"
#include "Quillon/QXPages.h"
#include "Quillon/QXPrinter.h"
#include "VisualizerTestUtil.h"

using namespace qx;
using namespace qx::test;

namespace {

// Loads a fixture document and runs the generator over it in the constructor, so a constructed
// Report already holds its filled table. The generator is given a pointer to Provider, which is
// why both live side by side in this struct.
struct Report {
  TTestDataProvider Provider;
  TableGenerator Gen;
  std::unique_ptr<TCustomQuillon> Editor;
  Report(const char* Fixture, std::vector<std::vector<Variant>> Rows) : Editor(LoadFixture(Fixture)) {
    Provider.AddTable(u"lines", TTestTable({{u"Item", qxrftText}, {u"Qty", qxrftInteger}}, std::move(Rows)));
    Gen.SetDataProvider(&Provider);
    // EXPECT is used because the fatal ASSERT macros return from the function and can't be used in
    // a constructor; a failed generation is recorded and the test goes on.
    EXPECT_TRUE(Gen.Execute(Editor.get(), false));
    EXPECT_TRUE(Gen.Errors.empty());
  }
  TQXReportTableItemInfo& Table() { return *FirstReportTable(Editor->GetData()); }
};

// The first page printed at 96 pixels per inch, and where a cell of the first table is on it.
struct Printed {
  // Must stay declared before Page: members are initialised in declaration order, and Page is
  // rendered by Printer.
  TQXDocumentPrinter Printer;
  std::unique_ptr<TBitmap> Page;
  explicit Printed(TCustomQuillon& Editor) : Printer(Editor, 96), Page(Printer.RenderPage(0, 96)) {}
  // Adds up three origins: the cell within its table, the table within the content area, and the
  // content area on the page. Layout and rendering both use 96 pixels per inch, so the result
  // serves directly as pixel coordinates in Page.
  TRectF CellOnPage(int Row, int Col) {
    const TQXPagedDocument& P = Printer.GetPages();
    const TQXTableItemFormattingInfo& T = *P.Formatted->Tables.at(0);
    const TQXTableCellData* Cell = T.Table->GetCells(Row, Col);
    TRectF R = T.CellRect(Row, Col, Cell->GetRowSpan(), Cell->GetColSpan());
    R.Offset(P.ContentRect.Left + T.Left, P.ContentRect.Top + T.Top);
    return R;
  }
  int Count(TAlphaColor Color, const TRectF& R) const {
    return CountPixels(*Page, Color, static_cast<int>(R.Left), static_cast<int>(R.Top), static_cast<int>(R.Right),
                       static_cast<int>(R.Bottom));
  }
};

std::string HtmlOf(TCustomQuillon& Editor) {
  TMemoryStream S;
  SaveHTML(Editor.GetData(), S);
  return std::string(reinterpret_cast<const char*>(S.Memory()), static_cast<std::size_t>(S.GetSize()));
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
std::size_t Occurrences(const std::string& Text, const std::string& What) {
  std::size_t N = 0;
  for (std::size_t At = Text.find(What); At != std::string::npos; At = Text.find(What, At + 1)) ++N;
  return N;
}

}  // namespace

TEST(VisualizerReport, PrintedAreaGrowsWithTheValueAndTheChangerColoursTheCells) {
  // Row 0 of the table is the heading, so pen (9) lands in row 1, ink (1) in row 2 and cap (4) in
  // row 3, with the quantity in column 1.
  Report R("visualizers.qxf", {{u"pen", 9}, {u"ink", 1}, {u"cap", 4}});
  Printed P(*R.Editor);
  SaveRender(*P.Page, "visualizers-page");
  const TAlphaColor Fill = R.Table().GetBackgroundVisualizers()->GetItem(0)->GetAlphaColor();
  const int Largest = P.Count(Fill, P.CellOnPage(1, 1)), Middle = P.Count(Fill, P.CellOnPage(3, 1));
  EXPECT_GT(Largest, 200);
  EXPECT_GT(Largest, Middle);
  EXPECT_GT(Middle, 0);
  EXPECT_EQ(P.Count(Fill, P.CellOnPage(2, 1)), 0);  // the smallest value: a circle of no area
  // The smallest value's cell shows the changer's begin colour, the largest its end colour.
  const TRectF Small = P.CellOnPage(2, 1);
  // Two pixels in from the corner, the sample lies outside the circle and shows the cell's
  // background.
  EXPECT_EQ(P.Page->GetPixel(static_cast<int>(Small.Left) + 2, static_cast<int>(Small.Top) + 2),
            TQXReportColorChangerItem::DefaultColorBegin);
  const TRectF Large = P.CellOnPage(1, 1);
  EXPECT_EQ(P.Page->GetPixel(static_cast<int>(Large.Left) + 2, static_cast<int>(Large.Top) + 2),
            TQXReportColorChangerItem::DefaultColorEnd);
}

TEST(VisualizerReport, EveryKindShowsInPrintAndInHtml) {
  Report R("visualizers-all.qxf", {{u"pen", 100}, {u"ink", 0}, {u"cap", 60}});
  TQXReportTableItemInfo& T = R.Table();
  ASSERT_EQ(T.GetRowCount(), 4);
  ASSERT_EQ(T.GetBackgroundVisualizers()->Count(), 7);

  const std::string Html = HtmlOf(*R.Editor);
  if (const char* Dir = std::getenv("QX_RENDER_DIR")) {
    TFileStream F(Utf8ToString(std::string(Dir) + "/visualizers-all.html"), fmCreate);
    F.WriteBuffer(Html.data(), static_cast<std::int64_t>(Html.size()));
  }
  // Seven visualizers in each of three data rows make 21 images, the row with value 0 included.
  EXPECT_EQ(Occurrences(Html, "background-image:url('data:image/png;base64,"), 21u);

  // Each kind draws in its column: the printed page changes there when its cells lose it.
  Printed All(*R.Editor);
  SaveRender(*All.Page, "visualizers-all-page");
  for (int Col = 1; Col <= 7; ++Col) {
    std::vector<TQXValueVisualizerId> Ids;
    for (int Row = 1; Row <= 3; ++Row) {
      Ids.push_back(T.GetReportCells(Row, Col)->GetVisualizerId());
      // An id of -1 leaves the cell without a visualizer; the old ids are kept in Ids for
      // restoring.
      T.GetReportCells(Row, Col)->SetVisualizerId(-1);
    }
    // Prints the document again with this one column stripped, while All still holds the page made
    // before the loop as the baseline.
    Printed Without(*R.Editor);
    int Changed = 0;
    for (int Row = 1; Row <= 3; ++Row) {
      const TRectF Cell = All.CellOnPage(Row, Col);
      for (int y = static_cast<int>(Cell.Top); y < static_cast<int>(Cell.Bottom); ++y)
        for (int x = static_cast<int>(Cell.Left); x < static_cast<int>(Cell.Right); ++x)
          Changed += All.Page->GetPixel(x, y) != Without.Page->GetPixel(x, y);
    }
    // The count is summed over the three rows, so a value that draws little or nothing, such as 0,
    // doesn't fail the column by itself.
    EXPECT_GT(Changed, 100) << "column " << Col;
    // Puts the ids back, row 1 from Ids[0], so that the next pass differs from the baseline in its
    // own column only.
    for (int Row = 1; Row <= 3; ++Row) T.GetReportCells(Row, Col)->SetVisualizerId(Ids[static_cast<std::size_t>(Row - 1)]);
  }
}
