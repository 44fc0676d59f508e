// Generation feeds the visualizers and colour changers of report tables: each cell's value
// is computed from the item's value text, widens the item's range, and colours the cell.
#include <gtest/gtest.h>

#include "Generator/TableHarness.h"
#include "Quillon/QXHtmlExport.h"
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
  // Cells without either keep no value, so the saved report carries none for them.
  EXPECT_TRUE(T.GetReportCells(1, 0)->GetValue().IsEmpty());
  TMemoryStream S;
  R.Editor->SaveQXFToStream(S, true);
  const std::string Text(reinterpret_cast<const char*>(S.Memory()), static_cast<std::size_t>(S.GetSize()));
  std::size_t Values = 0;
  for (std::size_t At = Text.find("prop Value"); At != std::string::npos; At = Text.find("prop Value", At + 1)) ++Values;
  EXPECT_EQ(Values, 3u);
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

TEST(VisualizerGeneration, HtmlShowsTheVisualizersAsSecondBackgrounds) {
  LinesRun R({{u"pen", 4}, {u"ink", 1}, {u"cap", 9}});
  ASSERT_TRUE(R.Gen.Execute(R.Editor.get(), false));
  TMemoryStream S;
  SaveHTML(R.Editor->GetData(), S);
  const std::string Html(reinterpret_cast<const char*>(S.Memory()), static_cast<std::size_t>(S.GetSize()));
  std::size_t Count = 0;
  for (std::size_t At = Html.find("background-image:url('data:image/png;base64,"); At != std::string::npos;
       At = Html.find("background-image:url('data:image/png;base64,", At + 1))
    ++Count;
  EXPECT_EQ(Count, 3u);  // one per generated Qty cell
  EXPECT_NE(Html.find("background-position:center center;background-repeat:no-repeat"), std::string::npos);

  // The image and position of one cell; a cell without visualizer gives none.
  TQXReportTableItemInfo& T = R.Table();
  T.GetBackgroundVisualizers()->GetItem(0)->HAlign = qxchaRight;
  T.GetBackgroundVisualizers()->GetItem(0)->VAlign = qxcvaTop;
  std::string Image, Position;
  T.GetVisualizerBackgroundImage(1, 1, Image, Position);
  EXPECT_EQ(Position, "right top");
  EXPECT_EQ(Image.rfind("url('data:image/png;base64,", 0), 0u);
  T.GetVisualizerBackgroundImage(1, 0, Image, Position);
  EXPECT_TRUE(Image.empty());
  EXPECT_TRUE(Position.empty());
  // A visualizer added after the table was laid out is sized when it is first exported.
  auto* Pie = T.GetBackgroundVisualizers()->Add<TQXReportPieVisualizer>();
  Pie->MinValue = 0;
  Pie->MaxValue = 10;
  T.GetReportCells(1, 0)->SetVisualizerId(Pie->GetId());
  T.GetReportCells(1, 0)->SetValue(5);
  T.GetVisualizerBackgroundImage(1, 0, Image, Position);
  EXPECT_FALSE(Image.empty());
}

TEST(VisualizerGeneration, VisualizersTravelWithTheDocumentInBothEncodings) {
  LinesRun R({{u"pen", 4}, {u"cap", 9}});
  ASSERT_TRUE(R.Gen.Execute(R.Editor.get(), false));
  for (bool AsText : {true, false}) {
    TMemoryStream S;
    R.Editor->SaveQXFToStream(S, AsText);
    S.SetPosition(0);
    TCustomQuillon Back;
    Back.LoadQXFFromStream(S);
    TQXReportTableItemInfo& T = *FirstReportTable(Back.GetData());
    EXPECT_TRUE(T.Processed) << AsText;
    ASSERT_EQ(T.GetBackgroundVisualizers()->Count(), 1) << AsText;
    auto* Area = dynamic_cast<TQXReportAreaSizeVisualizer*>(T.GetBackgroundVisualizers()->GetItem(0));
    ASSERT_NE(Area, nullptr);
    EXPECT_EQ(Area->GetId(), 11);
    EXPECT_EQ(Area->MaxValue.ToInt32(), 9);
    EXPECT_EQ(T.GetBackgroundColorChangers()->GetItem(0)->GetId(), 22);
    EXPECT_EQ(T.GetReportCells(2, 1)->GetValue().ToInt32(), 9);
    EXPECT_EQ(T.GetReportCells(2, 1)->GetVisualizer(), Area);
    EXPECT_EQ(T.GetReportCells(2, 1)->GetColor(), TQXReportColorChangerItem::DefaultColorEnd);
  }
}

TEST(VisualizerGeneration, TableCopiesKeepWhatTheirCellsPointAt) {
  LinesRun R({{u"pen", 4}});
  TQXReportTableItemInfo& T = R.Table();
  TQXReportTableItemInfo Copy(1, 1);
  Copy.AssignProperties(T);
  EXPECT_EQ(Copy.GetBackgroundVisualizers()->FindById(11), 0);
  EXPECT_EQ(Copy.GetBackgroundColorChangers()->FindById(22), 0);
  EXPECT_EQ(T.CrossTabulationNoCreate(), nullptr);  // copying creates nothing on the source
  EXPECT_EQ(Copy.CrossTabulationNoCreate(), nullptr);
}
