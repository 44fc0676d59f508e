#include <gtest/gtest.h>

#include "Generator/fmxQXReportGenerator.h"
#include "Quillon/QXTable.h"
#include "Quillon/QXUtils.h"
#include "Quillon/Quillon.h"

using namespace qx;

namespace {

// Stands in for a report table: an item of the report table's style number with cells.
class FakeReportTable : public TQXTableItemInfo {
 public:
  FakeReportTable() : TQXTableItemInfo(1, 1) { StyleNo = QXReportTableStyleNo; }
};

// Records every step the walk dispatches; ProcessString upper-cases what it gets.
class RecordingGenerator : public TQXReportGenerator {
 public:
  std::vector<String> Steps;
  int StopAtStep = -1;  // the step that answers "stop"
  bool ConsumeTables = true;

 protected:
  bool Record(String step) {
    Steps.push_back(std::move(step));
    return static_cast<int>(Steps.size()) - 1 != StopAtStep;
  }
  bool ProcessItemStringProperties(TCustomQXData* QXData, int ItemNo, TQXReportGenerationSession*) override {
    return Record(u"strings " + Name(QXData, ItemNo));
  }
  bool InsertFieldsInTextItem(TCustomQXData* QXData, int& ItemNo, TQXReportGenerationSession*) override {
    return Record(u"text " + Name(QXData, ItemNo));
  }
  bool ProcessString(String& S, TQXReportGenerationSession*) override {
    S = QXUpperCaseW(S);
    return Record(u"string " + S);
  }
  bool CalculateReportCellValues(TQXTableCellData* Cell, TQXReportGenerationSession*) override {
    return Record(u"cell values " + Cell->GetHint());
  }
  bool ProcessReportTable(TCustomQXData*, int&, TQXReportGenerationSession*, bool& EnterSubDocs, bool&) override {
    if (ConsumeTables) EnterSubDocs = false;
    return Record(u"report table");
  }

 private:
  static String Name(TCustomQXData* QXData, int ItemNo) {
    const int style = QXData->GetItemStyle(ItemNo);
    return style >= 0 ? String(QXData->GetItemText(ItemNo)) : u"#" + AsciiToString(std::to_string(style));
  }
};

std::unique_ptr<TQXTableItemInfo> PlainTable(const String& hint, const String& text) {
  auto table = std::make_unique<TQXTableItemInfo>(1, 1);
  table->GetCells(0, 0)->SetHint(hint);
  table->GetCells(0, 0)->SetItemText(0, text);
  return table;
}
}  // namespace

TEST(DocumentWalk, DispatchesEveryItemInDocumentOrder) {
  TCustomQuillon editor;
  TCustomQXData& data = editor.GetData();
  data.AddText(u"a");
  const int tableNo = data.ItemCount();
  data.AddItem(PlainTable(u"cell {hint}", u"in cell"));
  data.AddItem(std::make_unique<FakeReportTable>());
  data.AddText(u"b");
  RecordingGenerator g;
  ASSERT_TRUE(g.Execute(&editor, false));
  EXPECT_EQ(g.Steps, (std::vector<String>{
                         u"strings a", u"text a",
                         u"strings #" + AsciiToString(std::to_string(data.GetItemStyle(tableNo))),
                         // the first item of a plain cell: the cell's own string, then its values
                         u"string CELL {HINT}", u"cell values CELL {HINT}", u"strings in cell", u"text in cell",
                         u"strings #-61", u"report table",  // its cells are left to the table
                         u"strings b", u"text b"}));
  auto* cell = static_cast<TQXTableItemInfo*>(data.GetItem(tableNo))->GetCells(0, 0);
  EXPECT_EQ(cell->GetHint(), u"CELL {HINT}");  // written back
}

TEST(DocumentWalk, StopAtAnyStepEndsTheGeneration) {
  for (int stopAt : {0, 1, 3, 4}) {
    TCustomQuillon editor;
    editor.GetData().AddText(u"a");
    editor.GetData().AddItem(PlainTable(u"h", u"c"));
    editor.GetData().AddText(u"b");
    RecordingGenerator g;
    g.StopAtStep = stopAt;
    EXPECT_FALSE(g.Execute(&editor, false)) << stopAt;
    EXPECT_EQ(static_cast<int>(g.Steps.size()), stopAt + 1) << stopAt;
  }
}

TEST(DocumentWalk, ReportTableThatKeepsEnterSubDocsHasItsCellsWalked) {
  TCustomQuillon editor;
  editor.GetData().AddItem(std::make_unique<FakeReportTable>());
  RecordingGenerator g;
  g.ConsumeTables = false;
  ASSERT_TRUE(g.Execute(&editor, false));
  EXPECT_EQ(g.Steps, (std::vector<String>{u"strings #-61", u"report table", u"string ", u"cell values ",
                                          u"strings ", u"text "}));
}

TEST(DocumentWalk, WalkCanStartInTheMiddleOfADocument) {
  TCustomQuillon editor;
  for (const char16_t* t : {u"a", u"b", u"c"}) editor.GetData().AddText(t);
  RecordingGenerator g;
  TQXReportGenerationSession session(&g, &editor.GetData());
  EXPECT_TRUE(g.WalkItems(&editor.GetData(), 1, &session));
  EXPECT_EQ(g.Steps, (std::vector<String>{u"strings b", u"text b", u"strings c", u"text c"}));
}

TEST(DocumentWalk, OwnGeneratorFillsCellHintsWithFieldsAndKeepsTheOthers) {
  TCustomQuillon editor;
  TCustomQXData& data = editor.GetData();
  data.AddItem(PlainTable(u"tel {%Phone}", u"a"));
  data.AddItem(PlainTable(u"plain", u"b"));
  data.AddItem(PlainTable(u"", u"c"));
  TQXReportGenerator g;
  g.GetVariables()->Add(u"Phone=555");
  ASSERT_TRUE(g.Execute(&editor, false));
  const auto hint = [&](int i) { return static_cast<TQXTableItemInfo*>(data.GetItem(i))->GetCells(0, 0)->GetHint(); };
  EXPECT_EQ(hint(0), u"tel 555");
  EXPECT_EQ(hint(1), u"plain");
  EXPECT_EQ(hint(2), u"");
}
