// Queries that a template cannot be trusted with: a root query without end that only the
// progress answer can stop, and failing queries whose database message reaches the report.
#include <gtest/gtest.h>

#include <fstream>

#include "Data/fmxQXReportDBDataProvider.h"
#include "Db/SQLiteDataSet.h"
#include "ScriptsTestUtil.h"
#include "Support/ScratchDatabase.h"

using namespace qx;
using namespace qx::test;

namespace {

// A generator whose data provider runs every query text on one SQLite file.
struct SQLiteReport {
  // Members are destroyed in reverse order, so G goes before the provider and the connection it
  // uses, and File goes last.
  TScratchDatabase File{"CREATE TABLE t(v INTEGER); INSERT INTO t VALUES(1), (2);"};
  TSQLiteDatabase Db;
  TQXReportDBDataProvider Sql;
  TCustomQuillon Editor;
  TScriptedGenerator G;
  explicit SQLiteReport(const String& RootQuery) {
    Db.SetFileName(File.FileName());
    Sql.OnCreateDataSet = [this](TQXReportCustomDBDataProvider*, const String& Text, TDataSet*& Out, bool& Destroy,
                                 TQXReportRecordCountMode&) {
      auto* q = new TSQLiteQuery;
      q->SetDatabase(&Db);
      q->SetSQL(Text);
      Out = q;
      // Nothing here deletes the query; this flag leaves that to the receiver.
      Destroy = true;
    };
    G.SetDataProvider(&Sql);
    // One paragraph with the field v, repeated for each record of the root query.
    LoadText(Editor, Paragraphs({"{v}"}));
    QXReportSetRootDataQuery(&Editor, RootQuery, false);
  }
};

TEST(HostileQueries, EndlessRootQueryIsCountedUntilProgressSaysStop) {
  // The recursion has no LIMIT, so counting its records would never end by itself.
  SQLiteReport r(u"WITH RECURSIVE c(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM c) SELECT v FROM c");
  int asked = 0;
  r.G.OnDataQueryProgress = [&](TCustomQXReportGenerator*, TQXRowGenerationCustomRule*, TQXReportTableCellData*,
                                TQXReportProgressStep Step, int, int, bool& Proceed) {
    // Only reports of the executing step are counted; the fifth is refused.
    if (Step == qxrpsExecutingQuery && ++asked == 5) Proceed = false;
  };
  EXPECT_FALSE(r.G.Execute(&r.Editor, false));
  EXPECT_EQ(asked, 5);
  EXPECT_TRUE(r.G.Errors.empty());  // a stop is no execution error
}

TEST(HostileQueries, CountingKeepsNoRows) {
  TScratchDatabase file;
  TSQLiteDatabase db;
  db.SetFileName(file.FileName());
  auto* q = new TSQLiteQuery;
  q->SetDatabase(&db);
  // The LIMIT gives a known total, so the count can be checked exactly.
  q->SetSQL(u"WITH RECURSIVE c(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM c LIMIT 300000) SELECT v FROM c");
  TQXReportDBQueryProcessor p(q, true, qxrrcmUseIfAvailable);
  std::int64_t asked = 0;
  // Counts the calls and always answers true, because asked is at least 1 after the increment.
  p.OnCountProgress = [&](std::int64_t) { return ++asked > 0; };
  ASSERT_TRUE(p.Execute());
  EXPECT_EQ(p.GetRecordCount(), 300000);
  EXPECT_GT(asked, 0);
  EXPECT_EQ(q->GetRecordCount(), -1);  // past its read-ahead the dataset keeps no rows and no count
}

TEST(HostileQueries, FailingQueriesReportTheDatabaseMessage) {
  struct Case {
    const char16_t* Query;
    const char* Message;
  };
  // Message is a fragment to search for. The last two texts are refused although their syntax is
  // valid: one holds two statements, the other writes.
  const Case cases[] = {
      {u"SELECT * FROM nosuch", "no such table: nosuch"},
      {u"SELECT v FROM t WHERE", "incomplete input"},
      {u"SELECT v FROM t WHERE )", "syntax error"},
      {u"SELECT 1; SELECT 2", "one"},
      {u"DELETE FROM t", "not authorized"},
  };
  for (const Case& c : cases) {
    // A new report for each case, so the error list holds the outcome of one query only.
    SQLiteReport r(c.Query);
    r.G.Execute(&r.Editor, false);
    ASSERT_EQ(r.G.Codes(), std::vector<TQXReportGeneratorError>{qxrgeQueryExecution}) << StringToUtf8(c.Query);
    const std::string text = StringToUtf8(r.G.Errors[0].Text);
    // Searching backwards from position 0 can match only at the start, so the text must begin with
    // the query, as in "SELECT * FROM nosuch: no such table: nosuch".
    EXPECT_EQ(text.rfind(StringToUtf8(c.Query) + ": ", 0), 0u) << text;
    EXPECT_NE(text.find(c.Message), std::string::npos) << text;
  }
}

TEST(HostileQueries, FileThatIsNoDatabaseIsReported) {
  SQLiteReport r(u"SELECT v FROM t");
  // The temporary stream is closed at the end of the statement, so the new content is in the file
  // before the query runs.
  std::ofstream(r.File.Path(), std::ios::trunc) << "just some text, long enough to be read as a header......";
  r.G.Execute(&r.Editor, false);
  ASSERT_EQ(r.G.Codes(), std::vector<TQXReportGeneratorError>{qxrgeQueryExecution});
  EXPECT_NE(StringToUtf8(r.G.Errors[0].Text).find("not a database"), std::string::npos)
      << StringToUtf8(r.G.Errors[0].Text);
}

}  // namespace
