// Counting the rows of an SQLite query: a small result is read while counting and kept for
// the cursor, a larger one is counted on a statement of its own. Either way the count is
// the number of rows the cursor walks, failures reach the cursor where they would without
// the count, and an endless query stops when the progress answer says so.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Db/SQLiteDataSet.h"
#include "Support/ScratchDatabase.h"

using namespace qx;

namespace {

// The rows 1..?1 of a recursive query (?1 = 0 gives none).
constexpr const char16_t* kNumbers =
    u"WITH RECURSIVE c(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM c WHERE v < ?1) SELECT v FROM c WHERE v <= ?1";

// A query that shows how many rows it holds.
class TCountedQuery : public TSQLiteQuery {
 public:
  std::size_t KeptRows() { return GetActive() ? Store().Records.size() : 0; }
};

struct SQLiteCount : ::testing::Test {
  test::TScratchDatabase file{"CREATE TABLE t(v INTEGER);"};
  TSQLiteDatabase db;
  TCountedQuery q;

  SQLiteCount() {
    db.SetFileName(file.FileName());
    q.SetDatabase(&db);
  }
  void OpenNumbers(std::int64_t Count) {
    q.SetSQL(kNumbers);
    q.SetParamValues({Count});
    q.Open();
  }
  // Every value the cursor walks from where it stands, and the message it stopped with.
  static std::vector<std::int64_t> Walk(TDataSet& Query, std::string* Failure = nullptr) {
    std::vector<std::int64_t> values;
    try {
      for (; !Query.Eof(); Query.Next()) values.push_back(Query.Fields(0)->GetAsLargeInt());
    } catch (const ESQLiteError& e) {
      if (Failure) *Failure = e.what();
    }
    return values;
  }
};

TEST_F(SQLiteCount, CountIsTheRowsWalkedAndReadAheadStaysWithinItsBound) {
  const auto bound = static_cast<std::int64_t>(TSQLiteQuery::ReadAheadRows);
  for (std::int64_t n : {std::int64_t(0), std::int64_t(1), std::int64_t(2), bound - 1, bound, bound + 1, 3 * bound}) {
    OpenNumbers(n);
    const int prepared = db.PreparedStatementCount();
    ASSERT_EQ(q.CountRecords(nullptr), n) << n;
    EXPECT_LE(q.KeptRows(), TSQLiteQuery::ReadAheadRows) << n;
    EXPECT_EQ(q.GetRecNo(), n == 0 ? -1 : 0) << n;  // the cursor did not move
    if (n <= bound) {
      // Counted by reading: known from now on, and the statement was not run again.
      EXPECT_EQ(q.GetRecordCount(), n) << n;
      EXPECT_EQ(db.PreparedStatementCount(), prepared) << n;
    } else {
      EXPECT_EQ(q.GetRecordCount(), -1) << n;
    }
    std::vector<std::int64_t> expected;
    for (std::int64_t v = 1; v <= n; ++v) expected.push_back(v);
    EXPECT_EQ(Walk(q), expected) << n;
    EXPECT_EQ(q.CountRecords(nullptr), n) << n;  // and again once everything is read
    q.Close();
  }
}

TEST_F(SQLiteCount, WideRowsAreKeptOnlyUpToTheByteBound) {
  // 100,000 characters a row: the byte bound ends reading ahead long before the row bound.
  q.SetSQL(u"WITH RECURSIVE c(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM c WHERE v < 50) "
           u"SELECT v, replace(hex(zeroblob(50000)), '0', 'x') AS wide FROM c");
  q.Open();
  EXPECT_EQ(q.CountRecords(nullptr), 50);
  EXPECT_GT(q.KeptRows(), 1u);
  EXPECT_LE(q.KeptRows(), TSQLiteQuery::ReadAheadBytes / (2 * 100000) + 2);
  EXPECT_EQ(q.GetRecordCount(), -1);
  q.Last();
  EXPECT_EQ(q.GetRecordCount(), 50);
  EXPECT_EQ(q.FieldByName(u"wide")->GetAsString().size(), 100000u);
}

TEST_F(SQLiteCount, FailureReachesTheCursorWhereItWouldWithoutTheCount) {
  // abs() of the lowest integer fails in the step after row `failing`: in the first step
  // and a later one of reading ahead, and beyond the bound, which the counting pass meets.
  const std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
  for (std::int64_t failing : {std::int64_t(2), std::int64_t(5), std::int64_t(TSQLiteQuery::ReadAheadRows + 5)}) {
    q.SetSQL(u"WITH RECURSIVE c(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM c WHERE v < ?1 + 10) "
             u"SELECT CASE WHEN v = ?1 + 1 THEN abs(?2) ELSE v END AS a FROM c");
    q.SetParamValues({failing, lowest});
    q.Open();
    std::string plainFailure;
    const std::vector<std::int64_t> plain = Walk(q, &plainFailure);
    q.Close();
    ASSERT_FALSE(plainFailure.empty());

    q.Open();
    try {
      q.CountRecords(nullptr);
      ADD_FAILURE() << "the count did not fail for row " << failing + 1;
    } catch (const ESQLiteError& e) {
      EXPECT_EQ(std::string(e.what()), plainFailure);
    }
    std::string countedFailure;
    EXPECT_EQ(Walk(q, &countedFailure), plain) << failing;
    EXPECT_EQ(countedFailure, plainFailure) << failing;
    // As without the count, the row before the failing step is there after the failure.
    q.Next();
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.Fields(0)->GetAsLargeInt(), failing);
    q.Next();
    EXPECT_TRUE(q.Eof());
    q.Close();
  }
}

TEST_F(SQLiteCount, EndlessQueriesStopWhenProgressSaysSo) {
  struct Case {
    const char16_t* Sql;
    const char* What;
  };
  const Case cases[] = {
      // Two rows (opening reads the second), then nothing ever again: stopped while reading
      // ahead.
      {u"WITH RECURSIVE c(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM c) SELECT v FROM c WHERE v <= 2 OR v < 0",
       "no rows"},
      // Rows without end: stopped in the counting pass.
      {u"WITH RECURSIVE c(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM c) SELECT v FROM c", "rows"},
  };
  for (const Case& c : cases) {
    q.SetSQL(c.Sql);
    q.Open();
    int asked = 0;
    std::int64_t lastCounted = -1;
    EXPECT_EQ(q.CountRecords([&](std::int64_t Counted) {
      lastCounted = Counted;
      return ++asked < 3;
    }),
              -1)
        << c.What;
    EXPECT_EQ(asked, 3) << c.What;
    EXPECT_GE(lastCounted, 0) << c.What;
    EXPECT_EQ(q.GetRecordCount(), -1) << c.What;
    EXPECT_LE(q.KeptRows(), TSQLiteQuery::ReadAheadRows) << c.What;
    q.Close();
  }
  // A stop while reading ahead leaves no interrupted statement for the next run of the text.
  q.SetSQL(cases[0].Sql);
  q.Open();
  EXPECT_EQ(q.CountRecords([](std::int64_t) { return false; }), -1);
  EXPECT_THROW(q.Next(), ESQLiteError);  // the rows after the stop cannot be read
  q.Close();
  q.Open();
  EXPECT_EQ(q.Fields(0)->GetAsLargeInt(), 1);
  q.Close();
  q.SetSQL(u"SELECT 7 AS v");
  q.Open();
  EXPECT_EQ(q.CountRecords([](std::int64_t) { return false; }), 1);
  EXPECT_EQ(Walk(q), std::vector<std::int64_t>{7});
}

TEST_F(SQLiteCount, NestedQueryOfTheSameTextNeverGetsAStatementInUse) {
  // The outer query is counted on a second statement of its text and goes on reading its
  // own while inner queries of the same text take the statement the count gave back.
  const auto n = static_cast<std::int64_t>(TSQLiteQuery::ReadAheadRows) + 100;
  OpenNumbers(n);
  ASSERT_EQ(q.CountRecords(nullptr), n);
  TSQLiteQuery inner;
  inner.SetDatabase(&db);
  std::int64_t expected = 1;
  for (; !q.Eof(); q.Next(), ++expected) {
    ASSERT_EQ(q.Fields(0)->GetAsLargeInt(), expected);
    if (expected % 300 != 1) continue;
    inner.SetSQL(kNumbers);
    inner.SetParamValues({std::int64_t(3)});
    inner.Open();
    EXPECT_EQ(inner.CountRecords(nullptr), 3);
    EXPECT_EQ(Walk(inner), (std::vector<std::int64_t>{1, 2, 3}));
    inner.Close();
  }
  EXPECT_EQ(expected, n + 1);
  EXPECT_LE(db.PreparedStatementCount(), 2);
}

}  // namespace
