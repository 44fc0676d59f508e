// Generation feeds the visualizers and colour changers of report tables: each cell's value
// is computed from the item's value text, widens the item's range, and colours the cell.
#include <gtest/gtest.h>

#include "Generator/TableHarness.h"
#include "Visualizers/fmxQXReportValueVisualizer.h"

using namespace qx;
using namespace qx::test;

namespace {

struct LinesRun {
  TTestDataProvider Provider;
  TableGenerator Gen;
  std::unique_ptr<TCustomQuillon> Editor = LoadFixture("visualizers.qxf");
  explicit LinesRun(std::vector<std::vector<Variant>> Rows) {
    Provider.AddTable(u"lines", TTestTable({{u"Item", qxrftText}, {u"Qty", qxrftInteger}}, std::move(Rows)));
    Gen.SetDataProvider(&Provider);
  }
  TQXReportTableItemInfo& Table() { return *FirstReportTable(Editor->GetData()); }
};

}  // namespace

TEST(VisualizerGeneration, CellValuesWidenTheRangesAndColourTheCells) {
  LinesRun R({{u"pen", 4}, {u"ink", 1}, {u"cap", 9}});
  ASSERT_TRUE(R.Gen.Execute(R.Editor.get(), false));
  EXPECT_TRUE(R.Gen.Errors.empty());
  TQXReportTableItemInfo& T = R.Table();
  ASSERT_EQ(T.GetRowCount(), 5);
  EXPECT_TRUE(T.Processed);
  TQXReportCustomValueVisualizer* Area = T.GetBackgroundVisualizers()->GetItem(0);
  EXPECT_EQ(Area->MinValue.ToInt32(), 1);
  EXPECT_EQ(Area->MaxValue.ToInt32(), 9);
  TQXReportColorChangerItem* Heat = T.GetBackgroundColorChangers()->GetItem(0);
  EXPECT_EQ(Heat->MinValue.ToInt32(), 1);
  EXPECT_EQ(Heat->MaxValue.ToInt32(), 9);

  const int Qty[] = {4, 1, 9};
  for (int i = 0; i < 3; ++i) {
    TQXReportTableCellData* Cell = T.GetReportCells(1 + i, 1);
    EXPECT_EQ(Cell->GetVisualizerId(), 11);  // copies of the template row keep their Ids
    EXPECT_EQ(Cell->GetValue().ToInt32(), Qty[i]);
    EXPECT_EQ(Cell->GetColorValue().ToInt32(), Qty[i]);
  }
  EXPECT_EQ(T.GetReportCells(2, 1)->GetColor(), TQXReportColorChangerItem::DefaultColorBegin);
  EXPECT_EQ(T.GetReportCells(3, 1)->GetColor(), TQXReportColorChangerItem::DefaultColorEnd);
  // 4 in 1..9 is 3/4 of the way from the begin to the middle colour.
  EXPECT_EQ(T.GetReportCells(1, 1)->GetColor(), 0xFFD8E082u);
  EXPECT_EQ(T.GetReportCells(1, 0)->GetColor(), 0u);  // no changer
}

TEST(VisualizerGeneration, ChangerWithItsOwnValueTextAndUnusableValues) {
  LinesRun R({{u"pen", 4}, {u"ink", 1}});
  TQXReportTableItemInfo& T = R.Table();
  // The visualizer's value fails (an unknown variable: reported, then Null); the changer
  // reads its own expression.
  T.GetBackgroundVisualizers()->GetItem(0)->ValueString = u"%nosuch";
  T.GetBackgroundColorChangers()->GetItem(0)->ValueString = u"=Qty*10";
  ASSERT_TRUE(R.Gen.Execute(R.Editor.get(), false));
  EXPECT_FALSE(R.Gen.Errors.empty());
  EXPECT_TRUE(T.GetReportCells(1, 1)->GetValue().IsNull());
  EXPECT_EQ(T.GetReportCells(1, 1)->GetColorValue().ToInt32(), 40);
  EXPECT_TRUE(T.GetBackgroundVisualizers()->GetItem(0)->MaxValue.IsNull());
  EXPECT_EQ(T.GetBackgroundColorChangers()->GetItem(0)->MinValue.ToInt32(), 10);
  EXPECT_EQ(T.GetReportCells(2, 1)->GetColor(), TQXReportColorChangerItem::DefaultColorBegin);
}
