// Cross-tabs generated through Execute: the column modes, row groups, empty cells, summary
// columns and rows with aggregates, the limits and the errors; results checked cell by cell
// against values computed here from the same records.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "Data/fmxQXReportDBDataProvider.h"
#include "Db/MemDataSet.h"
#include "Db/SQLiteDataSet.h"
#include "Generator/fmxQXReportCrossTab.h"
#include "Rtl/SysUtils.h"
#include "Support/ScratchDatabase.h"
#include "TableHarness.h"

using namespace qx;
using namespace qx::test;

namespace {

struct Sale {
  const char16_t* Product;
  int Month;
  int Amount;
};

const std::vector<Sale> kSales = {{u"pen", 1, 10}, {u"ink", 2, 5}, {u"pen", 2, 7}, {u"cap", 3, 4}};

TTestTable SalesTable(const std::vector<Sale>& Sales) {
  std::vector<TTestRow> Rows;
  for (const Sale& s : Sales) Rows.push_back({Variant(s.Product), Variant(s.Month), Variant(s.Amount)});
  return TTestTable({{u"Product", qxrftText}, {u"Month", qxrftInteger}, {u"Amount", qxrftInteger}}, Rows);
}

// A generator with the real field syntax that records its error reports as "code:text".
struct XRun {
  TTestDataProvider Provider;
  TQXReportGenerator Gen;
  std::unique_ptr<TCustomQuillon> Editor;
  std::vector<String> Errors;
  int StopAtError = -1;
  explicit XRun(const std::string& Qxf) : Editor(LoadText(Qxf)) {
    Gen.SetDataProvider(&Provider);
    Gen.OnError = [this](TCustomQXReportGenerator*, TQXReportGeneratorError Code, const String& Text, TObject*,
                         bool& Proceed) {
      Errors.push_back(AsciiToString(std::to_string(Code)) + u":" + Text);
      if (static_cast<int>(Errors.size()) - 1 == StopAtError) Proceed = false;
    };
  }
  bool Execute() { return Gen.Execute(Editor.get(), false); }
  TQXReportTableItemInfo& Table() { return *FirstReportTable(Editor->GetData()); }
  TQXCrossTab& CrossTab() { return *Table().GetCrossTabulation(); }
  TQXRowGenerationRule& AddRule(int FirstRow, int RowCount, const String& Query, const String& Keys) {
    TQXRowGenerationRule* R = Table().GetRowGenerationRules()->Add();
    R->SetFirstRow(FirstRow);
    R->SetRowCount(RowCount);
    R->SetDataQuery(Query);
    R->SetName(Query);
    R->SetKeyFieldNames(Keys);
    return *R;
  }
  TQXCrossTabLevel& AddLevel(const String& Field) {
    TQXCrossTabLevel* L = CrossTab().GetLevels()->Add();
    L->FieldName = Field;
    return *L;
  }
};

std::string Qxf(const std::vector<std::vector<std::string>>& Texts) {
  std::string s = "qxf 1\nunits pixels\ntextstyle \"Normal\" font=\"Arial\" size=10\nparastyle \"Normal\"\n";
  s += "table style=-61 rows=" + std::to_string(Texts.size()) + " cols=" + std::to_string(Texts[0].size()) + "\n";
  for (const auto& row : Texts) {
    s += "  row\n";
    for (const auto& cell : row) s += "    cell\n      text \"" + cell + "\"\n    end\n";
  }
  return s + "end\n";
}

// The template of most tests: products down, months across, row totals right, a total row.
std::unique_ptr<XRun> SalesRun(const std::vector<Sale>& Sales = kSales) {
  auto p = std::make_unique<XRun>(Qxf({{"Product", "{#Month}", "Total"},
             {"{Product}", "{Amount}", "{sum(Amount)}"},
             {"All", "{sum(Amount)}", "{sum(Amount)}"}}));
  XRun& r = *p;
  r.Provider.AddTable(u"sales", SalesTable(Sales));
  r.AddRule(1, 1, u"sales", u"Product");
  r.CrossTab().Column = 1;
  r.CrossTab().TextForEmptyCells = u"-";
  r.AddLevel(u"Month");
  return p;
}

// The grid the sales template must give, computed from the records: rows in the order of
// first occurrence, months ascending, "-" for an empty cell.
std::vector<std::string> ExpectedSalesGrid(const std::vector<Sale>& Sales) {
  std::vector<std::string> Products;
  std::set<int> Months;
  std::map<std::pair<std::string, int>, int> Cells;
  for (const Sale& s : Sales) {
    const std::string p = StringToUtf8(s.Product);
    if (std::find(Products.begin(), Products.end(), p) == Products.end()) Products.push_back(p);
    Months.insert(s.Month);
    Cells[{p, s.Month}] = s.Amount;
  }
  std::vector<std::string> Grid;
  std::string Head = "Product";
  for (int m : Months) Head += "|" + std::to_string(m);
  Grid.push_back(Head + "|Total");
  int All = 0;
  std::map<int, int> MonthTotals;
  for (const std::string& p : Products) {
    std::string Row = p;
    int Sum = 0;
    for (int m : Months) {
      auto it = Cells.find({p, m});
      Row += "|" + (it == Cells.end() ? std::string("-") : std::to_string(it->second));
      if (it != Cells.end()) {
        Sum += it->second;
        MonthTotals[m] += it->second;
      }
    }
    All += Sum;
    Grid.push_back(Row + "|" + std::to_string(Sum));
  }
  std::string Total = "All";
  for (int m : Months) Total += "|" + std::to_string(MonthTotals[m]);
  Grid.push_back(Total + "|" + std::to_string(All));
  return Grid;
}

}  // namespace

TEST(CrossTab, OneLevelFromRecordsGivesColumnsValuesEmptyCellsAndTotals) {
  auto p = SalesRun();
  XRun& r = *p;
  ASSERT_TRUE(r.Execute());
  EXPECT_TRUE(r.Errors.empty()) << StringToUtf8(r.Errors.empty() ? String() : r.Errors[0]);
  EXPECT_EQ(Grid(r.Table()), ExpectedSalesGrid(kSales));
  EXPECT_TRUE(r.Table().Processed);
  r.Table().CheckTableInvariants();
}

// --- one level: the modes that give month columns --------------------------------------------

namespace {
// The sales grid for the given month columns (in that order).
std::vector<std::string> ExpectedSalesGrid(const std::vector<Sale>& Sales, const std::vector<int>& Months) {
  std::vector<std::string> Products;
  std::map<std::pair<std::string, int>, int> Cells;
  for (const Sale& s : Sales) {
    const std::string p = StringToUtf8(s.Product);
    if (std::find(Products.begin(), Products.end(), p) == Products.end()) Products.push_back(p);
    Cells[{p, s.Month}] = s.Amount;
  }
  std::vector<std::string> Grid{"Product"};
  for (int m : Months) Grid[0] += "|" + std::to_string(m);
  Grid[0] += "|Total";
  std::map<int, int> MonthTotals;
  int All = 0;
  for (const std::string& p : Products) {
    std::string Row = p;
    int Sum = 0;
    for (int m : Months) {
      auto it = Cells.find({p, m});
      Row += "|" + (it == Cells.end() ? std::string("-") : std::to_string(it->second));
      if (it == Cells.end()) continue;
      Sum += it->second;
      MonthTotals[m] += it->second;
    }
    All += Sum;
    Grid.push_back(Row + "|" + std::to_string(Sum));
  }
  std::string Total = "All";
  for (int m : Months) Total += "|" + std::to_string(MonthTotals[m]);
  Grid.push_back(Total + "|" + std::to_string(All));
  return Grid;
}

TTestTable Months(std::vector<int> Values) {
  std::vector<TTestRow> Rows;
  for (int v : Values) Rows.push_back({Variant(v), Variant(u"M" + AsciiToString(std::to_string(v)))});
  return TTestTable({{u"Month", qxrftInteger}, {u"Caption", qxrftText}}, Rows);
}
}  // namespace

TEST(CrossTab, ColumnModesAndSortOrdersGiveTheirMonthColumns) {
  struct Case {
    const char* Name;
    TQXColGenerationType Mode;
    TQXReportSortType Sort;
    std::vector<int> Expected;
    std::function<void(XRun&, TQXCrossTabLevel&)> Setup;
  };
  const std::vector<Case> Cases = {
      {"records ascending", qxcgtAutoSeparate, qxrstAscending, {1, 2, 3}, nullptr},
      {"records descending", qxcgtAutoSeparate, qxrstDescending, {3, 2, 1}, nullptr},
      {"records in first-occurrence order", qxcgtAutoSeparate, qxrstNoSort, {1, 2, 3}, nullptr},
      {"grouped descending", qxcgtAutoGroup, qxrstDescending, {3, 2, 1}, nullptr},
      {"range with an empty column", qxcgtRange, qxrstAscending, {1, 2, 3, 4},
       [](XRun&, TQXCrossTabLevel& L) {
         L.MinValue = Variant(1);
         L.MaxValue = Variant(4);
         L.Step = Variant(1);
       }},
      {"descending range", qxcgtRange, qxrstAscending, {4, 3, 2, 1},
       [](XRun&, TQXCrossTabLevel& L) {
         L.MinValue = Variant(4);
         L.MaxValue = Variant(1);
         L.Step = Variant(-1);
       }},
      {"data query in query order, duplicates skipped", qxcgtDataQuerySeparate, qxrstAscending, {3, 1, 2},
       [](XRun& r, TQXCrossTabLevel& L) {
         r.Provider.AddTable(u"months", Months({3, 1, 3, 2}));
         L.DataQuery = u"months";
       }},
      {"cascade of one level", qxcgtDataQueryCascade, qxrstAscending, {2, 3, 1},
       [](XRun& r, TQXCrossTabLevel& L) {
         r.Provider.AddTable(u"months", Months({2, 3, 1}));
         L.DataQuery = u"months";
       }},
  };
  for (const Case& c : Cases) {
    auto p = SalesRun();
    XRun& r = *p;
    r.CrossTab().ColumnGenerationType = c.Mode;
    TQXCrossTabLevel& L = *r.CrossTab().GetLevels()->GetItem(0);
    L.SortType = c.Sort;
    if (c.Setup) c.Setup(r, L);
    ASSERT_TRUE(r.Execute()) << c.Name;
    EXPECT_TRUE(r.Errors.empty()) << c.Name << ": " << StringToUtf8(r.Errors.empty() ? String() : r.Errors[0]);
    EXPECT_EQ(Grid(r.Table()), ExpectedSalesGrid(kSales, c.Expected)) << c.Name;
    r.Table().CheckTableInvariants();
  }
}

// Records with an empty level field share the column of the empty value (sorted first);
// the others are matched by their number.
TEST(CrossTab, EmptyLevelValuesHaveAColumnOfTheirOwn) {
  auto p = SalesRun();
  XRun& r = *p;
  r.Provider.AddTable(u"sales", TTestTable({{u"Product", qxrftText}, {u"Month", qxrftInteger}, {u"Amount", qxrftInteger}},
                                           {{Variant(u"pen"), Variant(), Variant(10)},
                                            {Variant(u"ink"), Variant(), Variant(5)},
                                            {Variant(u"pen"), Variant(2), Variant(7)}}));
  ASSERT_TRUE(r.Execute());
  EXPECT_TRUE(r.Errors.empty()) << StringToUtf8(r.Errors.empty() ? String() : r.Errors[0]);
  EXPECT_EQ(Grid(r.Table()), (std::vector<std::string>{"Product||2|Total", "pen|10|7|17", "ink|5|-|5", "All|15|7|22"}));
}

TEST(CrossTab, CaptionsHeadTheColumnsAndSortThem) {
  auto p = SalesRun();
  XRun& r = *p;
  r.CrossTab().ColumnGenerationType = qxcgtDataQuerySeparate;
  TQXCrossTabLevel& L = *r.CrossTab().GetLevels()->GetItem(0);
  // Captions that sort otherwise than the values: 3 "a", 1 "b", 2 "c".
  r.Provider.AddTable(u"months", TTestTable({{u"Month", qxrftInteger}, {u"Name", qxrftText}},
                                            {{Variant(1), Variant(u"b")}, {Variant(3), Variant(u"a")},
                                             {Variant(2), Variant(u"c")}}));
  L.DataQuery = u"months";
  L.CaptionFieldName = u"Name";
  r.Table().GetReportCells(0, 1)->SetItemText(0, u"{#Name}:{#}");
  ASSERT_TRUE(r.Execute());
  EXPECT_TRUE(r.Errors.empty());
  // The data-query modes keep the query's order; captions are read per value.
  EXPECT_EQ(Grid(r.Table())[0], "Product|b:1|a:3|c:2|Total");

  auto q = SalesRun();
  XRun& s = *q;
  TQXCrossTabLevel& M = *s.CrossTab().GetLevels()->GetItem(0);
  s.Provider.AddTable(u"sales", TTestTable({{u"Product", qxrftText}, {u"Month", qxrftInteger}, {u"Name", qxrftText},
                                            {u"Amount", qxrftInteger}},
                                           {{Variant(u"pen"), Variant(1), Variant(u"b"), Variant(10)},
                                            {Variant(u"pen"), Variant(3), Variant(u"a"), Variant(7)},
                                            {Variant(u"ink"), Variant(2), Variant(u"C"), Variant(5)}}));
  M.CaptionFieldName = u"Name";
  M.SortType = qxrstCaptionsDescending;
  s.Table().GetReportCells(0, 1)->SetItemText(0, u"{#Name}");
  ASSERT_TRUE(s.Execute());
  EXPECT_TRUE(s.Errors.empty());
  EXPECT_EQ(Grid(s.Table()),
            (std::vector<std::string>{"Product|C|b|a|Total", "pen|-|10|7|17", "ink|5|-|-|5", "All|5|10|7|22"}));
}

// --- two levels ----------------------------------------------------------------------------------

namespace {
struct QSale {
  const char16_t* Product;
  int Year, Q, Amount;
};

// Products down; years across with quarters inside, a sum column per year and a total.
std::unique_ptr<XRun> YearsRun(const std::vector<QSale>& Sales) {
  auto p = std::make_unique<XRun>(Qxf({{"", "{#Year}", "", "Total"},
                                       {"", "{#Q}", "Sum", ""},
                                       {"{Product}", "{Amount}", "{sum(Amount)}", "{sum(Amount)}"},
                                       {"All", "{sum(Amount)}", "{sum(Amount)}", "{sum(Amount)}"}}));
  XRun& r = *p;
  EXPECT_TRUE(r.Table().MergeCells(0, 1, 2, 1));
  std::vector<TTestRow> Rows;
  for (const QSale& s : Sales) Rows.push_back({Variant(s.Product), Variant(s.Year), Variant(s.Q), Variant(s.Amount)});
  r.Provider.AddTable(u"sales", TTestTable({{u"Product", qxrftText}, {u"Year", qxrftInteger}, {u"Q", qxrftInteger},
                                            {u"Amount", qxrftInteger}},
                                           Rows));
  r.AddRule(2, 1, u"sales", u"Product");
  r.CrossTab().Column = 1;
  r.CrossTab().TextForEmptyCells = u"-";
  r.AddLevel(u"Year");
  r.AddLevel(u"Q");
  return p;
}

// The grid for the given (year, quarters) groups, computed from the records.
std::vector<std::string> ExpectedYearsGrid(const std::vector<QSale>& Sales,
                                           const std::vector<std::pair<int, std::vector<int>>>& Groups) {
  std::vector<std::string> Products;
  std::map<std::tuple<std::string, int, int>, int> Cells;
  for (const QSale& s : Sales) {
    const std::string p = StringToUtf8(s.Product);
    if (std::find(Products.begin(), Products.end(), p) == Products.end()) Products.push_back(p);
    Cells[{p, s.Year, s.Q}] = s.Amount;
  }
  std::string Years = "", Qs = "";
  for (const auto& [y, qs] : Groups) {
    Years += "|" + std::to_string(y);
    for (std::size_t i = 0; i < qs.size(); ++i) Years += "|<";  // the year's cell covers its group
    for (int q : qs) Qs += "|" + std::to_string(q);
    Qs += "|Sum";
  }
  std::vector<std::string> Grid{Years + "|Total", Qs + "|"};
  std::map<std::pair<int, int>, int> ColTotals;
  std::map<int, int> YearTotals;
  int All = 0;
  for (const std::string& p : Products) {
    std::string Row = p;
    int RowSum = 0;
    for (const auto& [y, qs] : Groups) {
      int GroupSum = 0;
      for (int q : qs) {
        auto it = Cells.find({p, y, q});
        Row += "|" + (it == Cells.end() ? std::string("-") : std::to_string(it->second));
        if (it == Cells.end()) continue;
        GroupSum += it->second;
        ColTotals[{y, q}] += it->second;
      }
      Row += "|" + std::to_string(GroupSum);
      RowSum += GroupSum;
      YearTotals[y] += GroupSum;
    }
    All += RowSum;
    Grid.push_back(Row + "|" + std::to_string(RowSum));
  }
  std::string Total = "All";
  for (const auto& [y, qs] : Groups) {
    for (int q : qs) Total += "|" + std::to_string(ColTotals[{y, q}]);
    Total += "|" + std::to_string(YearTotals[y]);
  }
  Grid.push_back(Total + "|" + std::to_string(All));
  return Grid;
}

const std::vector<QSale> kQSales = {
    {u"pen", 2020, 1, 1}, {u"pen", 2021, 2, 2}, {u"ink", 2020, 2, 3}, {u"pen", 2020, 2, 5}, {u"cap", 2022, 2, 6}};
}  // namespace

TEST(CrossTab, TwoLevelsFromRecordsSeparateOrGrouped) {
  {
    auto p = YearsRun(kQSales);
    ASSERT_TRUE(p->Execute());
    EXPECT_TRUE(p->Errors.empty());
    // Every year gets every quarter that occurs anywhere.
    EXPECT_EQ(Grid(p->Table()), ExpectedYearsGrid(kQSales, {{2020, {1, 2}}, {2021, {1, 2}}, {2022, {1, 2}}}));
    p->Table().CheckTableInvariants();
  }
  {
    auto p = YearsRun(kQSales);
    p->CrossTab().ColumnGenerationType = qxcgtAutoGroup;
    ASSERT_TRUE(p->Execute());
    EXPECT_TRUE(p->Errors.empty());
    // Only the combinations that occur.
    EXPECT_EQ(Grid(p->Table()), ExpectedYearsGrid(kQSales, {{2020, {1, 2}}, {2021, {2}}, {2022, {2}}}));
    p->Table().CheckTableInvariants();
  }
}

TEST(CrossTab, CascadeQueriesSeeTheUpperValueAndDropUpperValuesWithoutColumns) {
  auto p = YearsRun(kQSales);
  XRun& r = *p;
  r.CrossTab().ColumnGenerationType = qxcgtDataQueryCascade;
  auto Ints = [](const char16_t* Name, std::vector<int> Values) {
    std::vector<TTestRow> Rows;
    for (int v : Values) Rows.push_back({Variant(v)});
    return TTestTable({{Name, qxrftInteger}}, Rows);
  };
  r.Provider.AddTable(u"years", Ints(u"Year", {2021, 2020, 2023}));
  r.Provider.AddTable(u"q2021", Ints(u"Q", {2}));
  r.Provider.AddTable(u"q2020", Ints(u"Q", {2, 1}));
  r.Provider.AddTable(u"q2023", Ints(u"Q", {}));
  r.CrossTab().GetLevels()->GetItem(0)->DataQuery = u"years";
  r.CrossTab().GetLevels()->GetItem(1)->DataQuery = u"q{#Year}";
  ASSERT_TRUE(r.Execute());
  // The 2022 record has no column.
  EXPECT_EQ(r.Errors, (std::vector<String>{AsciiToString(std::to_string(qxrgeCrossTabRecordDoesNotMatch)) + u":"}));
  std::vector<QSale> Placed(kQSales.begin(), kQSales.end() - 1);
  EXPECT_EQ(Grid(r.Table()), ExpectedYearsGrid(Placed, {{2021, {2}}, {2020, {2, 1}}}));
  r.Table().CheckTableInvariants();
}

TEST(CrossTab, ThreeSeparateLevelsShowTheirOwnValuesInEveryGroup) {
  auto p = std::make_unique<XRun>(Qxf({{"{#A}", ""}, {"{#B}", ""}, {"{#A}{#B}{#C}", ""}, {"{V}", "{sum(V)}"}}));
  XRun& r = *p;
  r.Provider.AddTable(u"t", TTestTable({{u"A", qxrftText}, {u"B", qxrftText}, {u"C", qxrftText}, {u"V", qxrftInteger}},
                                       {{Variant(u"a"), Variant(u"x"), Variant(u"1"), Variant(1)},
                                        {Variant(u"b"), Variant(u"y"), Variant(u"2"), Variant(2)}}));
  r.AddRule(3, 1, u"t", u"");
  r.AddLevel(u"A");
  r.AddLevel(u"B");
  r.AddLevel(u"C");
  ASSERT_TRUE(r.Execute());
  EXPECT_TRUE(r.Errors.empty());
  const auto G = Grid(r.Table());
  EXPECT_EQ(G[0], "a|<|<|<|b|<|<|<|");
  EXPECT_EQ(G[1], "x|<|y|<|x|<|y|<|");
  // The lowest level's cells read the values of both upper levels of their own group.
  EXPECT_EQ(G[2], "ax1|ax2|ay1|ay2|bx1|bx2|by1|by2|");
  EXPECT_EQ(G[3], "1|||||||2|3");
}

// --- summaries, empty cells, errors ------------------------------------------------------------

TEST(CrossTab, SummaryCellsComputeSeveralAggregatesOverTheirCells) {
  auto p = std::make_unique<XRun>(
      Qxf({{"Product", "{#Month}", "n", "avg", "max"},
           {"{Product}", "{Amount}", "{count(Amount)}", "{average(Amount)}", "{max(Amount)}"},
           {"min", "{min(Amount)}", "{count(Amount)}", "{average(Amount)}", "{max(Amount)}"}}));
  XRun& r = *p;
  r.Provider.AddTable(u"sales", SalesTable(kSales));
  r.AddRule(1, 1, u"sales", u"Product");
  r.CrossTab().Column = 1;
  r.CrossTab().TextForEmptyCells = u"";
  r.AddLevel(u"Month");
  ASSERT_TRUE(r.Execute());
  EXPECT_TRUE(r.Errors.empty());
  EXPECT_EQ(Grid(r.Table()), (std::vector<std::string>{"Product|1|2|3|n|avg|max", "pen|10|7||2|8.5|10",
                                                       "ink||5||1|5|5", "cap|||4|1|4|4", "min|10|5|4|4|6.5|10"}));
}

TEST(CrossTab, ClearedEmptySummaryColumnsAndEmptyCellValues) {
  auto p = YearsRun(kQSales);
  XRun& r = *p;
  r.CrossTab().GetLevels()->GetItem(1)->ClearEmptySummaryCols = true;
  ASSERT_TRUE(r.Execute());
  const auto G = Grid(r.Table());
  // ink has nothing in 2021 and 2022: those year sums show the empty text.
  EXPECT_EQ(G[3], "ink|-|3|3|-|-|-|-|-|-|3");
  // Without the switch the sum over no cells is 0.
  auto q = YearsRun(kQSales);
  ASSERT_TRUE(q->Execute());
  EXPECT_EQ(Grid(q->Table())[3], "ink|-|3|3|-|-|0|-|-|0|3");
}

TEST(CrossTab, RecordsThatMatchNoColumnOrACellTakenAreReportedAndSkipped) {
  std::vector<Sale> Sales = kSales;
  Sales.push_back({u"pen", 1, 99});  // the cell pen/1 is taken
  Sales.push_back({u"ink", 9, 1});   // no column 9
  auto p = SalesRun(Sales);
  XRun& r = *p;
  r.CrossTab().ColumnGenerationType = qxcgtRange;
  TQXCrossTabLevel& L = *r.CrossTab().GetLevels()->GetItem(0);
  L.MinValue = Variant(1);
  L.MaxValue = Variant(3);
  L.Step = Variant(1);
  ASSERT_TRUE(r.Execute());
  EXPECT_EQ(r.Errors, (std::vector<String>{AsciiToString(std::to_string(qxrgeCrossTabDuplicateRecords)) + u":",
                                           AsciiToString(std::to_string(qxrgeCrossTabRecordDoesNotMatch)) + u":"}));
  EXPECT_EQ(Grid(r.Table()), ExpectedSalesGrid(kSales, {1, 2, 3}));

  auto q = SalesRun(Sales);
  q->CrossTab().ColumnGenerationType = qxcgtRange;
  TQXCrossTabLevel& M = *q->CrossTab().GetLevels()->GetItem(0);
  M.MinValue = Variant(1);
  M.MaxValue = Variant(3);
  M.Step = Variant(1);
  q->StopAtError = 0;
  EXPECT_FALSE(q->Execute());
}

TEST(CrossTab, LimitsAndFailedLevelQueriesMarkTheCrossTabFailed) {
  const String TooManyTotal = AsciiToString(std::to_string(qxrgeCrossTabTooManyTotalColumns)) + u":";
  {
    // Data that would need more columns than allowed: the header block goes, the rule's
    // rows are filled as an ordinary rule.
    auto p = SalesRun();
    p->CrossTab().MaxColCount = 2;
    ASSERT_TRUE(p->Execute());
    ASSERT_FALSE(p->Errors.empty());
    EXPECT_EQ(p->Errors[0], TooManyTotal);
    EXPECT_EQ(p->Table().GetColCount(), 2);
  }
  {
    // Two separate levels of 3 values each make 9 columns: over a limit of 8.
    auto p = YearsRun({{u"a", 1, 1, 1}, {u"a", 2, 2, 1}, {u"a", 3, 3, 1}});
    p->CrossTab().MaxColCount = 8;
    ASSERT_TRUE(p->Execute());
    ASSERT_FALSE(p->Errors.empty());
    EXPECT_EQ(p->Errors[0], TooManyTotal);
  }
  {
    // A level's own limit: a range of 5 values with a limit of 3 keeps 3 when the handler
    // proceeds.
    auto p = SalesRun();
    p->CrossTab().ColumnGenerationType = qxcgtRange;
    TQXCrossTabLevel& L = *p->CrossTab().GetLevels()->GetItem(0);
    L.MinValue = Variant(1);
    L.MaxValue = Variant(5);
    L.Step = Variant(1);
    L.MaxColCount = 3;
    ASSERT_TRUE(p->Execute());
    ASSERT_FALSE(p->Errors.empty());
    EXPECT_EQ(p->Errors[0], AsciiToString(std::to_string(qxrgeCrossTabTooManyColumns)) + u":");
    EXPECT_EQ(Grid(p->Table())[0], "Product|1|2|3|Total");
  }
  {
    // A level query without a processor: reported, then no columns, and the rule's rows go.
    auto p = SalesRun();
    p->CrossTab().ColumnGenerationType = qxcgtDataQuerySeparate;
    p->CrossTab().GetLevels()->GetItem(0)->DataQuery = u"nowhere";
    ASSERT_TRUE(p->Execute());
    ASSERT_GE(p->Errors.size(), 2u);
    EXPECT_EQ(p->Errors[0], AsciiToString(std::to_string(qxrgeNoQueryProcessor)) + u":nowhere");
    EXPECT_EQ(p->Errors[1], AsciiToString(std::to_string(qxrgeCrossTabNoCrossTabColumns)) + u":");
    EXPECT_EQ(p->Table().GetRowCount(), 2);
  }
  {
    // A level value field that the level query does not have names the field looked up.
    auto p = SalesRun();
    p->CrossTab().ColumnGenerationType = qxcgtDataQuerySeparate;
    TQXCrossTabLevel& L = *p->CrossTab().GetLevels()->GetItem(0);
    p->Provider.AddTable(u"months", Months({1, 2}));
    L.DataQuery = u"months";
    L.DataQueryFieldName = u"Mon";
    ASSERT_TRUE(p->Execute());
    ASSERT_FALSE(p->Errors.empty());
    EXPECT_EQ(p->Errors[0], AsciiToString(std::to_string(qxrgeCrossTabUnknownField)) + u":Mon");
  }
}

TEST(CrossTab, MergedCellCrossingTheBlockBelowTheHeaderIsAnInvalidPosition) {
  TQXReportTableItemInfo T(3, 3);
  TQXCrossTab* X = T.GetCrossTabulation();
  X->Column = 1;
  X->GetLevels()->Add()->FieldName = u"a";
  TQXRowGenerationRule* R = T.GetRowGenerationRules()->Add();
  R->SetFirstRow(1);
  R->SetDataQuery(u"q");
  EXPECT_TRUE(X->IsValidPosition());
  ASSERT_TRUE(T.MergeCells(1, 0, 2, 1));  // the row right below the header
  EXPECT_FALSE(X->IsValidPosition());
}

// --- over the dataset providers ----------------------------------------------------------------

TEST(CrossTab, MemoryDatasetGivesTheSameGridCellByCell) {
  std::vector<Sale> Sales = kSales;
  Sales.push_back({u"ink", 3, 11});
  TMemDataSet Data;
  Data.FieldDefs().Add(u"Product", ftWideString);
  Data.FieldDefs().Add(u"Month", ftInteger);
  Data.FieldDefs().Add(u"Amount", ftInteger);
  Data.CreateDataSet();
  for (const Sale& s : Sales) Data.AppendRecord({Variant(s.Product), Variant(s.Month), Variant(s.Amount)});
  TQXReportDBDataProvider Provider;
  TQXDataSetItem* Item = Provider.DataSets().Add();
  Item->SetName(u"sales");
  Item->SetDataSet(&Data);
  auto p = SalesRun();
  p->Gen.SetDataProvider(&Provider);
  ASSERT_TRUE(p->Execute());
  EXPECT_TRUE(p->Errors.empty());
  EXPECT_EQ(Grid(p->Table()), ExpectedSalesGrid(Sales, {1, 2, 3}));
}

TEST(CrossTab, SQLiteQueriesGiveRowsColumnsAndLevelValues) {
  TScratchDatabase File(
      "CREATE TABLE sales(Product TEXT, Year INTEGER, Q INTEGER, Amount INTEGER);"
      "INSERT INTO sales VALUES('pen',2020,1,1),('pen',2021,2,2),('ink',2020,2,3),('pen',2020,2,5),('cap',2022,2,6);"
      "CREATE TABLE years(Year INTEGER); INSERT INTO years VALUES(2020),(2021),(2022);");
  TSQLiteDatabase Db;
  Db.SetFileName(File.FileName());
  TQXReportDBDataProvider Sql;
  Sql.OnCreateDataSet = [&](TQXReportCustomDBDataProvider*, const String& Text, TDataSet*& Out, bool& Destroy,
                            TQXReportRecordCountMode&) {
    auto* Q = new TSQLiteQuery;
    Q->SetDatabase(&Db);
    Q->SetSQL(Text);
    Out = Q;
    Destroy = true;
  };
  auto p = YearsRun(kQSales);
  XRun& r = *p;
  r.Gen.SetDataProvider(&Sql);
  r.Table().GetRowGenerationRules()->GetItem(0)->SetDataQuery(u"SELECT * FROM sales");
  r.CrossTab().ColumnGenerationType = qxcgtDataQueryCascade;
  r.CrossTab().GetLevels()->GetItem(0)->DataQuery = u"SELECT Year FROM years";
  r.CrossTab().GetLevels()->GetItem(1)->DataQuery = u"SELECT DISTINCT Q FROM sales WHERE Year = {#Year} ORDER BY Q";
  ASSERT_TRUE(r.Execute());
  EXPECT_TRUE(r.Errors.empty()) << StringToUtf8(r.Errors.empty() ? String() : r.Errors[0]);
  EXPECT_EQ(Grid(r.Table()), ExpectedYearsGrid(kQSales, {{2020, {1, 2}}, {2021, {2}}, {2022, {2}}}));
  Db.Close();
}

// --- the structures on their own ---------------------------------------------------------------

TEST(CrossTabStructures, InsertionIndexKeepsSortOrderAndFindsExistingValues) {
  TQXCrossTabLevels Levels(nullptr);
  TQXCrossTabLevel* L = Levels.Add();
  for (TQXReportSortType Sort : {qxrstAscending, qxrstDescending}) {
    TQXCrossTabColumn Node(L, nullptr);
    bool Ins = false;
    for (int v : {3, 1, 2}) {
      const int At = Node.GetValueInsertionIndex(qxrftInteger, Variant(v), Sort, false, true, Ins);
      ASSERT_GE(At, 0);
      Node.InsertValue(At, Variant(v), false);
    }
    const std::vector<int> Want = Sort == qxrstAscending ? std::vector<int>{1, 2, 3} : std::vector<int>{3, 2, 1};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Node.FieldValues[i].OrdinalValue(), Want[i]);
    EXPECT_EQ(Node.GetValueInsertionIndex(qxrftInteger, Variant(2), Sort, false, true, Ins), -1);
    EXPECT_EQ(Node.GetValueInsertionIndex(qxrftInteger, Variant(2), Sort, false, false, Ins), 1);
    EXPECT_FALSE(Ins);
    // A null value sorts before the present ones ascending, after them descending.
    EXPECT_EQ(Node.GetValueInsertionIndex(qxrftInteger, Variant::Null(), Sort, false, false, Ins),
              Sort == qxrstAscending ? 0 : 3);
  }
}

TEST(CrossTabStructures, CaptionSortMovesValuesAndOnlyMatchingChildren) {
  TQXCrossTabLevels Levels(nullptr);
  TQXCrossTabLevel* L = Levels.Add();
  L->SortType = qxrstCaptionsAscending;
  TQXCrossTabColumn Node(L, nullptr);
  const char16_t* Captions[] = {u"b", u"A", u"c"};
  for (int i = 0; i < 3; ++i) {
    Node.InsertValue(i, Variant(i), true);
    Node.FieldCaptions[i] = Captions[i];
    Node.GetChildren().Add(std::make_unique<TQXCrossTabColumn>(L, &Node))->TotalDataCount = i;
  }
  Node.SortByCaptions(true);
  EXPECT_EQ(Node.FieldCaptions, (TQXReportStringArray{u"A", u"b", u"c"}));
  EXPECT_EQ(Node.FieldValues[0].OrdinalValue(), 1);
  EXPECT_EQ(Node.GetChildren().GetItem(0)->TotalDataCount, 1);
  // A last-level node has no entry per value in a children list: only values move.
  TQXCrossTabColumn Leaf(L, nullptr);
  for (int i = 0; i < 2; ++i) {
    Leaf.InsertValue(i, Variant(i), true);
    Leaf.FieldCaptions[i] = i == 0 ? u"z" : u"y";
  }
  Leaf.GetChildren();  // an empty list, as a level without children has
  Leaf.SortByCaptions(true);
  EXPECT_EQ(Leaf.FieldValues[0].OrdinalValue(), 1);
  EXPECT_EQ(Leaf.GetChildren().Count(), 0);
}

TEST(CrossTabStructures, ColumnFieldsNeedAValueAtTheCurrentIndex) {
  TQXCrossTabLevels Levels(nullptr);
  TQXCrossTabLevel* L = Levels.Add();
  L->FieldName = u"Month";
  L->CaptionFieldName = u"Name";
  TQXCrossTabColumn Node(L, nullptr);
  Variant V;
  Node.SetCurrentValueIndex(0);
  EXPECT_FALSE(QXReportGetCrossTabColumnField(&Node, u"month", V));  // no values yet
  Node.InsertValue(0, Variant(7), false);
  EXPECT_TRUE(QXReportGetCrossTabColumnField(&Node, u"MONTH", V));
  EXPECT_EQ(V.OrdinalValue(), 7);
  EXPECT_FALSE(QXReportGetCrossTabColumnField(&Node, u"Name", V));  // no captions
  EXPECT_FALSE(QXReportGetCrossTabColumnField(&Node, u"Other", V));
}

TEST(CrossTabStructures, MatrixRangesAndValueNames) {
  TQXCrossTabValues M;
  M.FieldNames = {u"Sales"};
  M.FieldIndexes = {0};
  M.FieldTypes = {qxrftInteger};
  int R1, R2, C1, C2;
  M.GetRange(R1, R2, C1, C2);
  EXPECT_EQ(R1, 0);
  EXPECT_EQ(R2, -1);
  EXPECT_FALSE(M.IsReady());
  EXPECT_EQ(M.GetValueID(u"SALES"), 0);
  EXPECT_EQ(M.GetValueID(u"x"), -1);
  EXPECT_TRUE(M.GetValues(5).empty());
  EXPECT_EQ(M.GetFieldType(5), qxrftUnknown);
}

TEST(CrossTab, StoredTemplateFixtureGeneratesItsGrid) {
  XRun r(Qxf({{"x"}}));
  r.Editor = LoadFixture("crosstab-sales.qxf");
  std::vector<TTestRow> Rows;
  for (const QSale& s : kQSales) Rows.push_back({Variant(s.Product), Variant(s.Year), Variant(s.Q), Variant(s.Amount)});
  r.Provider.AddTable(u"sales", TTestTable({{u"Product", qxrftText}, {u"Year", qxrftInteger}, {u"Q", qxrftInteger},
                                            {u"Amount", qxrftInteger}},
                                           Rows));
  ASSERT_TRUE(r.Execute());
  EXPECT_TRUE(r.Errors.empty());
  EXPECT_EQ(Grid(r.Table()), ExpectedYearsGrid(kQSales, {{2020, {1, 2}}, {2021, {1, 2}}, {2022, {1, 2}}}));
  r.Table().CheckTableInvariants();
}

// In an expression the aggregate's argument is a value: the name of the value field as text.
TEST(CrossTab, ExpressionsReadColumnValuesAndAggregates) {
  auto p = std::make_unique<XRun>(Qxf({{"Product", "{'=#Month * 10'}", "Total"},
                                       {"{Product}", "{Amount}", "{'=sum(\\\"Amount\\\") + 1'}"},
                                       {"All", "{'=count(\\\"Amount\\\")'}", "{'=max(\\\"Amount\\\")'}"}}));
  XRun& r = *p;
  r.Provider.AddTable(u"sales", SalesTable(kSales));
  r.AddRule(1, 1, u"sales", u"Product");
  r.CrossTab().Column = 1;
  r.AddLevel(u"Month");
  ASSERT_TRUE(r.Execute());
  EXPECT_TRUE(r.Errors.empty()) << StringToUtf8(r.Errors.empty() ? String() : r.Errors[0]);
  EXPECT_EQ(Grid(r.Table()), (std::vector<std::string>{"Product|10|20|30|Total", "pen|10|7||18", "ink||5||6",
                                                       "cap|||4|5", "All|1|2|1|10"}));
}

// Rows are found by their folded keys whatever way the hash took: ASCII and other texts, an
// empty key (searched linearly), integers; a record that GetIndexOfRecord did not find is
// filed under the key it computed.
TEST(CrossTabStructures, RowListFindsRowsByKeyValues) {
  const TTestTable Stored({{u"Name", qxrftText}, {u"No", qxrftInteger}},
                          {{Variant(u"Pen"), Variant(1)},
                           {Variant(u"Ärger"), Variant(2)},
                           {Variant(), Variant(3)},
                           {Variant(u"pen"), Variant(4)}});
  TTestQueryProcessor QP(Stored);
  ASSERT_TRUE(QP.Execute());
  const TQXReportIntegerArray Keys = {0, 1};
  TQXCrossTabRowList Rows;
  for (int r = 0; r < 4; ++r, QP.MoveToNextRecord()) {
    TQXCrossTabRowList::TRecordKey Key;
    ASSERT_EQ(Rows.GetIndexOfRecord(Keys, QP, false, &Key), -1);
    Rows.AddItem(Keys, QP, 1, r, r % 2 ? &Key : nullptr);
  }
  struct Case {
    Variant Name;
    int No;
    bool CaseSensitive;
    int Row;
  };
  const std::vector<Case> Cases = {
      {Variant(u"PEN"), 1, false, 0}, {Variant(u"PEN"), 1, true, -1}, {Variant(u"pen"), 4, true, 3},
      {Variant(u"ärger"), 2, false, 1}, {Variant(u"ÄRGER"), 2, false, 1}, {Variant(u"Ärger"), 3, false, -1},
      {Variant(), 3, false, 2},        {Variant(u"Pen"), 2, false, -1},
  };
  for (const Case& c : Cases) {
    TTestQueryProcessor Probe(TTestTable({{u"Name", qxrftText}, {u"No", qxrftInteger}}, {{c.Name, Variant(c.No)}}));
    ASSERT_TRUE(Probe.Execute());
    EXPECT_EQ(Rows.GetIndexOfRecord(Keys, Probe, c.CaseSensitive), c.Row)
        << "case " << (&c - Cases.data());
  }
}

// Beyond the buckets kept in place the index grows; rows found are still the first of their
// keys in row order (equal folded texts filed case-sensitively share a bucket), rows take the
// values read for the lookup, and a replaced row keeps its place in the index.
TEST(CrossTabStructures, RowListGrowsAndFindsTheFirstRowOfAKey) {
  std::vector<TTestRow> Stored;
  for (int i = 0; i < 40; ++i) Stored.push_back({Variant(u"key" + IntToStr(i % 20)), Variant(i % 20)});
  for (int i = 0; i < 20; ++i) Stored.push_back({Variant(u"KEY" + IntToStr(i)), Variant(i)});
  TTestQueryProcessor QP(TTestTable({{u"Name", qxrftText}, {u"No", qxrftInteger}}, Stored));
  ASSERT_TRUE(QP.Execute());
  const TQXReportIntegerArray Keys = {0, 1};
  TQXCrossTabRowList Rows;
  TQXCrossTabRowList::TRecordKey Key;
  for (int r = 0; r < 60; ++r, QP.MoveToNextRecord()) {
    const int Found = Rows.GetIndexOfRecord(Keys, QP, true, &Key);
    if (r < 20 || r >= 40) {
      ASSERT_EQ(Found, -1) << r;
      Rows.AddItem(Keys, QP, 2, r, &Key);
    } else {
      ASSERT_EQ(Found, r - 20) << r;
    }
  }
  ASSERT_EQ(Rows.Count(), 40);
  EXPECT_EQ(Rows.GetItem(25)->KeyFieldValues[0].StringValue(), u"KEY5");
  EXPECT_EQ(Rows.GetItem(25)->KeyFieldValues[1].ToInt64(), 5);
  EXPECT_EQ(Rows.GetItem(25)->FirstRecord, 45);
  auto Replaced = std::make_unique<TQXCrossTabRowInfo>(2, 2);
  Replaced->KeyFieldValues = {Variant(u"KEY5"), Variant(5)};
  Replaced->FirstRecord = 7;
  Rows.SetItem(25, std::move(Replaced));
  struct Case {
    const char16_t* Name;
    int No;
    bool CaseSensitive;
    int Row;
  };
  for (const Case& c : std::vector<Case>{{u"key5", 5, true, 5},
                                         {u"KEY5", 5, true, 25},
                                         {u"Key5", 5, false, 5},
                                         {u"KEY19", 19, false, 19},
                                         {u"key19", 18, false, -1},
                                         {u"key20", 0, false, -1}}) {
    TTestQueryProcessor Probe(TTestTable({{u"Name", qxrftText}, {u"No", qxrftInteger}}, {{Variant(c.Name), Variant(c.No)}}));
    ASSERT_TRUE(Probe.Execute());
    EXPECT_EQ(Rows.GetIndexOfRecord(Keys, Probe, c.CaseSensitive), c.Row) << StringToUtf8(c.Name);
  }
  EXPECT_EQ(Rows.GetItem(25)->FirstRecord, 7);
}
