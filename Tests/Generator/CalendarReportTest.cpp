// A report from the calendar query processor, through the generator: a month sheet as a
// report table whose rule runs over "calendar:days in month 9 of 2024".
#include <gtest/gtest.h>

#include "Quillon/QXTable.h"
#include "ScriptsTestUtil.h"

using namespace qx;
using namespace qx::test;

TEST(CalendarReport, MonthSheetHasARowPerDay) {
  TCustomQuillon editor;
  LoadText(editor, FixtureText("calendar-month.qxf"));
  SetScript(editor, qxrsOnStart, u"set %month = query(\"calendar:months\", \"{'=if(month = 9, name, \"\"\"\")'}\", \"\")");
  TScriptedGenerator g;
  ASSERT_TRUE(g.Execute(&editor, false));
  for (const auto& e : g.Errors) ADD_FAILURE() << e;
  TCustomQXData& data = editor.GetData();
  EXPECT_EQ(data.GetItemText(0), u"September 2024");
  auto* table = dynamic_cast<TQXTableItemInfo*>(data.GetItem(1));
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->GetRowCount(), 31);  // the header and 30 days
  auto row = [&](int r) {
    std::string s;
    for (int c = 0; c < 3; ++c) s += (c ? "|" : "") + StringToUtf8(table->GetCells(r, c)->GetItemText(0));
    return s;
  };
  EXPECT_EQ(row(0), "Week|Day|Weekday");
  EXPECT_EQ(row(1), "1|1|7");  // the 1st is a Sunday
  EXPECT_EQ(row(2), "2|2|1");
  EXPECT_EQ(row(30), "6|30|1");
}
