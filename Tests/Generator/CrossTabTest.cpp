// Cross-tabs generated through Execute: the column modes, row groups, empty cells, summary
// columns and rows with aggregates, the limits and the errors; results checked cell by cell
// against values computed here from the same records.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "Generator/fmxQXReportCrossTab.h"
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
