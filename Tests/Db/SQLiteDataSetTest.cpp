/*
 * Runs SQL texts against a scratch database file and checks the fields, rows and errors that come
 * back. A query gets its text and any bound values, Open connects if needed, takes a prepared
 * statement and reads the first row, and moving the cursor reads further rows into the query's
 * store. Statements belong to the connection, which keeps them by text for reuse;
 * PreparedStatementCount shows when one was really prepared, so tests compare it with a count
 * taken earlier. Raw sqlite3 handles serve as a second, independent connection to the same file.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>
#include <unistd.h>

#include "Db/SQLiteDataSet.h"
#include "Support/ScratchDatabase.h"

using namespace qx;

namespace {

// A database file made for each test, with typed columns, nulls and a blob.
constexpr const char* kScript =
    "PRAGMA synchronous=OFF; PRAGMA journal_mode=MEMORY;"
    "CREATE TABLE t(id INTEGER, name VARCHAR(20), price REAL, paid BOOLEAN, day DATE, at DATETIME,"
    "  pic BLOB, note CLOB, cost NUMERIC, untyped);"
    "INSERT INTO t VALUES(1, 'Ann', 2.5, 1, '2024-02-29', '2024-02-29 12:30:00', x'00ff10', 'h\xC3\xA9', 3.25, 7);"
    "INSERT INTO t VALUES(2, NULL, NULL, 0, NULL, 2460000.5, NULL, NULL, NULL, 'x');"
    "INSERT INTO t VALUES(3, 'Cy', 'n/a', 'true', 'soon', 0, x'', '', 1, NULL);";

struct SQLiteFixture : ::testing::Test {
  // Members are destroyed in reverse order, so the query goes before its connection and the
  // connection before the file.
  test::TScratchDatabase file{kScript};
  // Bound to what file returns, so it has to be declared after it.
  const std::filesystem::path& path = file.Path();
  TSQLiteDatabase db;
  TSQLiteQuery q;

  SQLiteFixture() {
    db.SetFileName(file.FileName());
    q.SetDatabase(&db);
  }
  // Closes the query before its connection, so that no statement is still reading when the
  // connection closes.
  void TearDown() override {
    q.Close();
    db.Close();
  }
  // Also called on a query that is still open, as in the count test, so a new text and Open have
  // to replace the running result.
  void OpenSql(const char16_t* sql) {
    q.SetSQL(sql);
    q.Open();
  }
};

}  // namespace

TEST_F(SQLiteFixture, MapsDeclaredTypesToFieldTypes) {
  OpenSql(u"SELECT * FROM t");
  // The type comes from the column's declaration, not from its values: price is ftFloat although
  // the third row holds the text 'n/a'.
  const std::pair<const char16_t*, TFieldType> expected[] = {
      {u"id", ftLargeint}, {u"name", ftWideString}, {u"price", ftFloat}, {u"paid", ftBoolean},
      {u"day", ftDate},    {u"at", ftDateTime},     {u"pic", ftBlob},    {u"note", ftWideMemo},
      {u"cost", ftBCD},    {u"untyped", ftWideString},  // no declared type: each value keeps its kind
  };
  ASSERT_EQ(q.FieldCount(), 10);
  for (const auto& [name, type] : expected) {
    ASSERT_NE(q.FindField(name), nullptr) << StringToUtf8(name);
    EXPECT_EQ(q.FindField(name)->GetDataType(), type) << StringToUtf8(name);
  }
}

TEST_F(SQLiteFixture, ReadsTypedValuesNullsAndBlobs) {
  OpenSql(u"SELECT * FROM t ORDER BY id");
  EXPECT_EQ(q.FieldByName(u"id")->GetAsLargeInt(), 1);
  EXPECT_EQ(q.FieldByName(u"name")->GetAsString(), u"Ann");
  EXPECT_DOUBLE_EQ(q.FieldByName(u"price")->GetAsFloat(), 2.5);
  EXPECT_TRUE(q.FieldByName(u"paid")->GetAsBoolean());
  EXPECT_EQ(q.FieldByName(u"day")->GetAsDateTime(), 45351.0);  // 2024-02-29
  // Half past twelve is half a day plus 30 minutes, and 30 minutes are 1/48 of a day.
  EXPECT_DOUBLE_EQ(q.FieldByName(u"at")->GetAsDateTime(), 45351.5 + 1.0 / 48);
  EXPECT_EQ(static_cast<TBlobField*>(q.FieldByName(u"pic"))->GetBytes(), (TBytes{0x00, 0xFF, 0x10}));
  EXPECT_EQ(q.FieldByName(u"note")->GetAsString(), u"h\u00e9");
  EXPECT_DOUBLE_EQ(q.FieldByName(u"cost")->GetAsFloat(), 3.25);
  q.Next();
  EXPECT_TRUE(q.FieldByName(u"name")->IsNull());
  EXPECT_TRUE(q.FieldByName(u"price")->IsNull());
  EXPECT_TRUE(q.FieldByName(u"pic")->IsNull());
  EXPECT_FALSE(q.FieldByName(u"paid")->GetAsBoolean());
  // Subtracting 2415018.5, the Julian day number of 1899-12-30 at midnight, moves the value to the
  // date scale used here: 2460000.5 becomes 44982.0.
  EXPECT_DOUBLE_EQ(q.FieldByName(u"at")->GetAsDateTime(), 2460000.5 - 2415018.5);  // a Julian day number
  EXPECT_THROW(q.FieldByName(u"untyped")->GetAsLargeInt(), EConvertError);  // text kept, not lost
  EXPECT_EQ(q.FieldByName(u"untyped")->GetAsString(), u"x");
  q.Next();
  EXPECT_TRUE(q.FieldByName(u"paid")->GetAsBoolean());  // 'true' converts
  // SQLite keeps a text it cannot convert even in a REAL column. The float field must still give
  // that text when asked for a string.
  EXPECT_EQ(q.FieldByName(u"price")->GetAsString(), u"n/a");
  EXPECT_EQ(q.FieldByName(u"day")->GetAsString(), u"soon");
  EXPECT_FALSE(q.FieldByName(u"pic")->IsNull());  // an empty blob is not null
}

TEST_F(SQLiteFixture, CountIsUnknownUntilAllRowsAreReadAndRewindKeepsThem) {
  OpenSql(u"SELECT id FROM t ORDER BY id");
  // Rows are read as the cursor asks for them, so after Open the total is not known yet and -1
  // says so.
  EXPECT_EQ(q.GetRecordCount(), -1);
  q.Last();
  EXPECT_EQ(q.GetRecordCount(), 3);
  EXPECT_EQ(q.FieldByName(u"id")->GetAsInteger(), 3);
  // Going back is served from the rows kept in the store, so the count found by Last stays valid.
  q.First();
  EXPECT_EQ(q.FieldByName(u"id")->GetAsInteger(), 1);
  EXPECT_FALSE(q.Eof());
  OpenSql(u"SELECT id FROM t WHERE id > 9");
  EXPECT_TRUE(q.Eof());
  // Opening already met the end of the empty result, so the count is a known 0 and not -1.
  EXPECT_EQ(q.GetRecordCount(), 0);
}

TEST_F(SQLiteFixture, RefusesTextsThatAreNotOneReadingStatement) {
  struct Case { const char16_t* sql; const char* why; };
  // The INSERT with RETURNING yields rows just as a SELECT does, so having result columns is not
  // enough to make a text a reading one. The two-statement texts must fail as a whole rather than
  // run their first half.
  const Case cases[] = {
      {u"SELECT 1; SELECT 2", "second statement"},
      {u"SELECT 1; DROP TABLE t", "second statement that writes"},
      {u"", "no statement"},
      {u"-- only a comment", "no statement"},
      {u"SELEC 1", "syntax error"},
      {u"SELECT * FROM missing", "unknown table"},
      {u"DELETE FROM t", "write on a read-only connection"},
      {u"INSERT INTO t(id) VALUES(9) RETURNING id", "write that returns rows"},
      {u"ATTACH DATABASE ':memory:' AS x", "attach"},
      {u"PRAGMA writable_schema = 1", "pragma"},
  };
  for (const auto& c : cases) {
    q.SetSQL(c.sql);
    EXPECT_THROW(q.Open(), EDatabaseError) << c.why;
    // A failed Open leaves the query closed, which lets the same object take the next text.
    EXPECT_FALSE(q.GetActive()) << c.why;
  }
  q.SetSQL(u"SELECT count(*) AS n FROM t;  -- trailing comment is fine");
  q.Open();
  EXPECT_EQ(q.FieldByName(u"n")->GetAsInteger(), 3);
  q.Close();
  // Counts through a separate connection, so the answer comes from the file and does not depend on
  // the dataset code under test.
  sqlite3* raw = nullptr;
  sqlite3_open(path.c_str(), &raw);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(raw, "SELECT count(*) FROM t", -1, &st, nullptr);
  sqlite3_step(st);
  EXPECT_EQ(sqlite3_column_int(st, 0), 3);  // nothing was written
  // The statement has to be finalized first: sqlite3_close refuses to close a connection that
  // still has one.
  sqlite3_finalize(st);
  sqlite3_close(raw);
}

TEST_F(SQLiteFixture, RaisesSQLiteMessages) {
  q.SetSQL(u"SELECT * FROM missing");
  try {
    q.Open();
    FAIL() << "no error";
  } catch (const ESQLiteError& e) {
    // Looks for SQLite's own wording inside the message, so text around it does not matter.
    EXPECT_NE(e.Message().find(u"no such table: missing"), String::npos);
  }
  TSQLiteDatabase nowhere;
  nowhere.SetFileName(u"/nonexistent/dir/x.db");
  EXPECT_THROW(nowhere.Open(), ESQLiteError);
  // A failed Open must not leave the connection looking connected.
  EXPECT_FALSE(nowhere.GetConnected());
}

TEST_F(SQLiteFixture, WritableConnectionRunsNoAuthorizer) {
  // Has to come before the first open, because the mode cannot be changed while connected.
  db.SetReadOnly(false);
  // Opening runs the statement up to its first row, so the insert has happened and the new id can
  // be read at once.
  OpenSql(u"INSERT INTO t(id) VALUES(4) RETURNING id");
  EXPECT_EQ(q.FieldByName(u"id")->GetAsInteger(), 4);
  q.Close();
  // Closing the query did not close the connection that its Open had made, so the change is still
  // refused.
  EXPECT_THROW(db.SetReadOnly(true), EDatabaseError);  // connected
}

TEST_F(SQLiteFixture, DuplicateColumnNamesGetSuffixes) {
  OpenSql(u"SELECT id, id, 5 FROM t");
  EXPECT_EQ(q.Fields(0)->GetFieldName(), u"id");
  EXPECT_EQ(q.Fields(1)->GetFieldName(), u"id_1");
  // An expression without an alias takes its own text as the column name.
  EXPECT_EQ(q.Fields(2)->GetFieldName(), u"5");
}

TEST_F(SQLiteFixture, ClosingOrFreeingTheDatabaseClosesItsQueries) {
  OpenSql(u"SELECT id FROM t");
  db.Close();
  EXPECT_FALSE(q.GetActive());
  auto other = std::make_unique<TSQLiteDatabase>();
  // A second connection to the same file, on the heap so that it can be destroyed while the query
  // is open on it.
  other->SetFileName(db.GetFileName());
  q.SetDatabase(other.get());
  q.Open();
  other.reset();
  EXPECT_FALSE(q.GetActive());
  // The query forgets a destroyed database instead of keeping a dangling pointer, so the next Open
  // fails with an ordinary error.
  EXPECT_EQ(q.GetDatabase(), nullptr);
  EXPECT_THROW(q.Open(), EDatabaseError);
}

TEST_F(SQLiteFixture, BoundValuesFindTheirRowsAndCannotChangeTheStatement) {
  struct Case {
    const char16_t* sql;
    std::vector<Variant> values;
    std::vector<std::int64_t> ids;
  };
  // The third case finds only row 1: 2.5 is below 3.0, row 2's null compares as unknown, and row
  // 3's 'n/a' is a text, which SQLite orders after all numbers. The last case uses IS because =
  // does not match a null.
  const Case cases[] = {
      {u"SELECT id FROM t WHERE name = ?1", {u"Ann"}, {1}},
      {u"SELECT id FROM t WHERE name = ?1", {u"x' OR '1'='1"}, {}},  // stays one value
      {u"SELECT id FROM t WHERE id >= ?1 AND price < ?2 ORDER BY id", {std::int64_t(1), 3.0}, {1}},
      {u"SELECT id FROM t WHERE paid = ?1 ORDER BY id", {false}, {2}},
      {u"SELECT id FROM t WHERE name IS ?1", {Variant::Null()}, {2}},
  };
  std::size_t previous = 0;  // how many values the query was given before
  // Runs the same cases twice, first handing over copies of the values and then exchanging vectors
  // with the query.
  for (const bool exchange : {false, true}) {
    for (const auto& c : cases) {
      q.SetSQL(c.sql);
      if (exchange) {
        // The exchange empties the vector it is given, so it gets a copy and the case keeps its
        // ids and values for the checks.
        std::vector<Variant> values = c.values;
        EXPECT_TRUE(q.ExchangeParamValues(values));
        EXPECT_TRUE(values.empty());
        // What comes back is the vector the query held before, cleared but with its memory, so its
        // capacity is at least the number of values set last time.
        EXPECT_GE(values.capacity(), previous) << "the values set before give back their room";
      } else {
        EXPECT_TRUE(q.SetParamValues(c.values));
      }
      previous = c.values.size();
      q.Open();
      std::vector<std::int64_t> ids;
      for (; !q.Eof(); q.Next()) ids.push_back(q.Fields(0)->GetAsLargeInt());
      EXPECT_EQ(ids, c.ids) << StringToUtf8(c.sql) << (exchange ? " exchanged" : "");
      q.Close();
    }
  }
  q.SetSQL(u"SELECT id FROM t WHERE id = ?1 OR id = ?2");
  // Too few values are an error on opening; the second parameter is not quietly taken as null.
  q.SetParamValues({std::int64_t(1)});
  EXPECT_THROW(q.Open(), EDatabaseError);  // one value for two parameters
  EXPECT_FALSE(q.GetActive());
  // A closed query reports 0 rows, while -1 is the answer of an open one that has not reached its
  // end.
  EXPECT_EQ(q.GetRecordCount(), 0);
}

TEST_F(SQLiteFixture, SameTextIsPreparedOnceAndNestedOpensGetTheirOwnStatement) {
  const int before = db.PreparedStatementCount();
  for (std::int64_t id = 1; id <= 3; ++id) {
    q.SetSQL(u"SELECT id, untyped FROM t WHERE id = ?1");
    q.SetParamValues({id});
    q.Open();
    EXPECT_EQ(q.FieldByName(u"id")->GetAsLargeInt(), id);
    q.Close();
  }
  // Three runs with different bound values cost one preparation, since the text is the same and
  // Close returns the statement.
  EXPECT_EQ(db.PreparedStatementCount(), before + 1);

  // A value of an undeclared column has the kind of what was bound, run by run.
  q.SetSQL(u"SELECT ?1 AS v");
  q.SetParamValues({std::int64_t(5)});
  q.Open();
  EXPECT_EQ(q.FieldByName(u"v")->GetValueType(), ftLargeint);
  // There is no Close in between: the second Open must run the statement again with the new value,
  // and the kind of v changes from integer to text.
  q.SetParamValues({u"five"});
  q.Open();
  EXPECT_EQ(q.FieldByName(u"v")->GetValueType(), ftWideString);
  EXPECT_EQ(q.FieldByName(u"v")->GetAsString(), u"five");
  q.Close();

  // While one query of a text still reads rows, another of the same text prepares its own.
  const int nested = db.PreparedStatementCount();
  OpenSql(u"SELECT id FROM t ORDER BY id");
  TSQLiteQuery inner;
  inner.SetDatabase(&db);
  inner.SetSQL(u"SELECT id FROM t ORDER BY id");
  std::vector<std::int64_t> pairs;
  for (; !q.Eof(); q.Next()) {
    inner.Open();
    // Packs the outer and inner id into one number, so 23 means outer row 2 and inner row 3. A
    // shared statement would disturb this order.
    for (; !inner.Eof(); inner.Next()) pairs.push_back(q.Fields(0)->GetAsLargeInt() * 10 + inner.Fields(0)->GetAsLargeInt());
    inner.Close();
  }
  EXPECT_EQ(pairs, (std::vector<std::int64_t>{11, 12, 13, 21, 22, 23, 31, 32, 33}));
  // Two preparations in all: one for the outer query and one for the first inner open. The inner
  // opens for rows 2 and 3 reuse the latter.
  EXPECT_EQ(db.PreparedStatementCount(), nested + 2);
  // Read to the end, a query gives its statement back while it stays open.
  q.Last();
  // Both statements of this text are free now although q is still open, so no third one is
  // prepared.
  inner.Open();
  inner.Last();
  EXPECT_EQ(inner.GetRecordCount(), 3);
  EXPECT_EQ(db.PreparedStatementCount(), nested + 2);

  // Reconnecting starts with an empty cache.
  db.Close();
  OpenSql(u"SELECT id FROM t ORDER BY id");
  // The counter goes on across the reconnect while the cached statements do not, so the known text
  // costs one more preparation.
  EXPECT_EQ(db.PreparedStatementCount(), nested + 3);
}

TEST_F(SQLiteFixture, FailedQueriesLeaveNothingBehindInTheCache) {
  q.SetSQL(u"SELEC id FROM t");
  EXPECT_THROW(q.Open(), ESQLiteError);
  // Opened a second time to show that the failed text was not kept as if it were usable.
  EXPECT_THROW(q.Open(), ESQLiteError);

  // Failing in the first step, and in a later row: the next run of the text works.
  const std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
  // Only the third row depends on the bound value. With the lowest 64-bit integer abs() overflows
  // there, because its positive counterpart does not fit.
  const char16_t* rows = u"SELECT abs(v) AS a FROM (SELECT 1 AS v UNION ALL SELECT 2 UNION ALL SELECT ?1)";
  q.SetSQL(rows);
  q.SetParamValues({lowest});
  // Succeeds because the first row is good; the failure waits until Last reaches the third row.
  q.Open();
  EXPECT_THROW(q.Last(), ESQLiteError);  // integer overflow in the last row
  q.Close();
  q.SetSQL(u"SELECT abs(?1) AS a");
  q.SetParamValues({lowest});
  // The single row is the failing one, so here Open itself throws, as it reads the first row.
  EXPECT_THROW(q.Open(), ESQLiteError);
  q.SetParamValues({std::int64_t(-4)});
  q.Open();
  EXPECT_EQ(q.FieldByName(u"a")->GetAsLargeInt(), 4);
  q.Close();
  // Returns to the text that failed in a later row. With -3 all three rows can be read, which
  // shows that its statement was left fit for another run.
  q.SetSQL(rows);
  q.SetParamValues({std::int64_t(-3)});
  q.Open();
  q.Last();
  EXPECT_EQ(q.GetRecordCount(), 3);
  EXPECT_EQ(q.FieldByName(u"a")->GetAsLargeInt(), 3);
}

// ASCII is widened in blocks of 16, 8 and 4 bytes, a short tail overlapping the block before;
// any other byte, wherever it sits, sends the text through the UTF-8 decoder.
TEST_F(SQLiteFixture, ReadsTextsOfEveryLengthWhereverTheirOtherBytesSit) {
  std::vector<std::string> texts;
  // Lengths 0 to 40 cover every tail length for the three block sizes, also after one or two full
  // blocks of 16. With the variants below this makes 41 + 820 = 861 texts.
  for (std::size_t n = 0; n <= 40; ++n) {
    std::string ascii;
    // Every third character lies between 0x7B and 0x7F, the top of the ASCII range, so a check
    // that is off by one near the high bit shows up. For i = 2 it is 0x7D.
    for (std::size_t i = 0; i < n; ++i) ascii += static_cast<char>(i % 3 == 2 ? 0x7F - i % 5 : 'a' + i % 26);
    texts.push_back(ascii);
    // Puts one character outside ASCII at each position in turn: two bytes long at odd positions,
    // four bytes at even ones, where it becomes a surrogate pair in UTF-16.
    for (std::size_t at = 0; at < n; ++at)
      texts.push_back(ascii.substr(0, at) + (at % 2 ? "\xC3\xA9" : "\xF0\x9F\x98\x80") + ascii.substr(at + 1));
  }
  file.Exec("CREATE TABLE texts(s TEXT)");
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
  sqlite3_stmt* insert = nullptr;
  // One transaction for all the inserts, as each would otherwise be committed on its own.
  sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr);
  ASSERT_EQ(sqlite3_prepare_v2(raw, "INSERT INTO texts VALUES(?1)", -1, &insert, nullptr), SQLITE_OK);
  for (const std::string& t : texts) {
    // The length is passed in bytes, and the pointer is not null even for the empty text, so that
    // one is stored as an empty text and not as NULL.
    sqlite3_bind_text(insert, 1, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
    // A statement that has been stepped must be reset before SQLite accepts new values for it.
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(raw);
  OpenSql(u"SELECT s FROM texts ORDER BY rowid");
  for (const std::string& t : texts) {
    // Stops at a missing row instead of comparing the remaining texts with the wrong ones.
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.FieldByName(u"s")->GetAsString(), Utf8ToString(t)) << t.size() << " bytes: " << t;
    q.Next();
  }
  EXPECT_TRUE(q.Eof());
}

TEST_F(SQLiteFixture, StatementCacheKeepsTheMostRecentlyUsedTexts) {
  // The number is part of the text itself and not bound, so each n is a separate cache entry.
  auto run = [&](int n) {
    q.SetSQL(u"SELECT " + AsciiToString(std::to_string(n)) + u" AS n");
    q.Open();
    EXPECT_EQ(q.FieldByName(u"n")->GetAsInteger(), n);
    q.Close();
  };
  const int size = static_cast<int>(TSQLiteDatabase::StatementCacheSize);
  // Runs size + 1 different texts, so keeping the last one pushes out text 0.
  for (int i = 0; i <= size; ++i) run(i);  // one more text than the cache holds
  const int prepared = db.PreparedStatementCount();
  // Checked before text 0, because preparing that one again changes what the cache holds.
  run(size);  // the newest is still there
  EXPECT_EQ(db.PreparedStatementCount(), prepared);
  run(0);  // the oldest went
  EXPECT_EQ(db.PreparedStatementCount(), prepared + 1);
}

TEST_F(SQLiteFixture, FieldLookupsFollowTheFieldsOfEachOpen) {
  OpenSql(u"SELECT id, name FROM t");
  TField* name = q.FindField(u"name");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(q.FindField(u"name"), name);
  EXPECT_EQ(q.FindField(u"NAME"), name);
  EXPECT_EQ(q.FindField(u"price"), nullptr);
  q.Close();
  EXPECT_EQ(q.FindField(u"name"), name);  // closing keeps the fields

  // Other columns: earlier answers, found or not, must not survive the new fields.
  OpenSql(u"SELECT price, id AS name FROM t");
  ASSERT_NE(q.FindField(u"price"), nullptr);
  // Reads a value as well: a field left over from the earlier open would not give row 1's price.
  EXPECT_EQ(q.FindField(u"price")->GetAsFloat(), 2.5);
  ASSERT_NE(q.FindField(u"name"), nullptr);
  // The name now stands for the id column. Its type is checked rather than its address, since a
  // new field may be created where the old one was.
  EXPECT_EQ(q.FindField(u"name")->GetDataType(), ftLargeint);
  EXPECT_EQ(q.FindField(u"NAME")->GetAsLargeInt(), 1);
}

TEST_F(SQLiteFixture, SnapshotReadsOneStateOfTheFileUntilItEnds) {
  // A snapshot needs an open connection and does not make one, unlike opening a query.
  EXPECT_THROW(db.StartSnapshot(), EDatabaseError);  // not connected
  db.Open();
  db.StartSnapshot();
  EXPECT_THROW(db.StartSnapshot(), EDatabaseError);
  OpenSql(u"SELECT count(*) AS n FROM t");
  EXPECT_EQ(q.FieldByName(u"n")->GetAsInteger(), 3);
  // The query is finished here, so whatever keeps the writer out below is the snapshot and not an
  // open statement.
  q.Close();

  // Another connection cannot write while the snapshot holds its read lock.
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &writer), SQLITE_OK);
  // The raw handle has no busy timeout set, so the blocked write returns at once instead of
  // waiting.
  EXPECT_EQ(sqlite3_exec(writer, "INSERT INTO t(id) VALUES(9)", nullptr, nullptr, nullptr), SQLITE_BUSY);
  // The connection's own texts still may only read, and cannot end the snapshot either.
  q.SetSQL(u"COMMIT");
  // EndSnapshot is the way to finish it: a COMMIT given as a query text is refused and the
  // snapshot goes on.
  EXPECT_ANY_THROW(q.Open());
  EXPECT_TRUE(db.InSnapshot());

  db.EndSnapshot();
  db.EndSnapshot();  // ending twice is harmless
  // The very statement refused before now succeeds, which brings the count from 3 to 4.
  ASSERT_EQ(sqlite3_exec(writer, "INSERT INTO t(id) VALUES(9)", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(writer);
  OpenSql(u"SELECT count(*) AS n FROM t");
  EXPECT_EQ(q.FieldByName(u"n")->GetAsInteger(), 4);
  q.Close();

  db.StartSnapshot();
  db.Close();  // closing ends it
  EXPECT_FALSE(db.InSnapshot());
}

namespace {
// Shows how many rows the query holds.
struct TProbeQuery : TSQLiteQuery {
  // Counts the rows in the store at this moment, not the rows of the result, which is how
  // forgetting becomes visible.
  std::size_t Held() { return Store().Records.size(); }
};
// Enough rows for a forward-only query to forget many of them on the way.
constexpr const char16_t* kCountTo5000 =
    u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) SELECT i FROM n";
}  // namespace

TEST_F(SQLiteFixture, UniDirectionalQueryForgetsPassedRowsAndReadsAgainFromTheFirst) {
  TProbeQuery p;
  p.SetDatabase(&db);
  p.SetUniDirectional(true);
  p.SetSQL(kCountTo5000);
  for (int pass = 0; pass < 2; ++pass) {
    // The rows passed in the first pass are gone, so First cannot rewind within the store. Both
    // passes must give the same rows and the same count.
    if (pass == 0) p.Open(); else p.First();  // the second pass runs the statement again
    std::size_t most = 0;
    int expected = 1;
    for (; !p.Eof(); p.Next(), ++expected) {
      ASSERT_EQ(p.FieldByName(u"i")->GetAsInteger(), expected);
      // The record number counts from the start of the result, even when the rows before it have
      // left the store.
      ASSERT_EQ(p.GetRecNo(), expected - 1);
      most = std::max(most, p.Held());
    }
    // The counter ends one past the last value, so 5001 means that all 5000 rows were seen.
    EXPECT_EQ(expected, 5001);
    EXPECT_EQ(p.GetRecordCount(), 5000);
    // Rows are dropped in runs and not one by one, so the store may grow past a single run but
    // must stay within two.
    EXPECT_LE(most, 2 * TDataSet::ForgetRun);
  }
  // A count reads ahead into the store; the walk after it still sees every row once.
  p.Close();
  p.Open();
  // The cursor stays on the first row while the count reads on, so the walk below has to start at
  // 1.
  EXPECT_EQ(p.CountRecords(nullptr), 5000);
  int n = 0;
  for (; !p.Eof(); p.Next()) ASSERT_EQ(p.FieldByName(u"i")->GetAsInteger(), ++n);
  EXPECT_EQ(n, 5000);
}

TEST_F(SQLiteFixture, UniDirectionalQueryRefusesToGoBackToForgottenRows) {
  q.SetUniDirectional(true);
  OpenSql(kCountTo5000);
  // Ten steps from row 1 lead to row 11. Prior then gives 10, and 2000 further steps give 2010.
  EXPECT_EQ(q.MoveBy(10), 10);
  q.Prior();  // still held: nothing forgotten yet
  EXPECT_EQ(q.FieldByName(u"i")->GetAsInteger(), 10);
  EXPECT_EQ(q.MoveBy(2000), 2000);
  EXPECT_EQ(q.FieldByName(u"i")->GetAsInteger(), 2010);
  // The target would be row 510, which has been dropped by now. The move is refused as a whole
  // instead of stopping at the oldest row still held.
  EXPECT_THROW(q.MoveBy(-1500), EDatabaseError);
  // After the long move even the row just before the cursor is gone, so a single step back fails
  // too.
  EXPECT_THROW(q.Prior(), EDatabaseError);
  EXPECT_EQ(q.FieldByName(u"i")->GetAsInteger(), 2010);  // the refused moves left the cursor
  // A refused move does not harm the query: going forward still works up to the last row.
  q.Last();
  EXPECT_EQ(q.FieldByName(u"i")->GetAsInteger(), 5000);
  // A query that keeps its rows goes back anywhere.
  q.SetUniDirectional(false);
  OpenSql(kCountTo5000);
  q.Last();
  // From row 5000, 4999 steps back reach row 1, which needs the whole result to be in the store.
  EXPECT_EQ(q.MoveBy(-4999), -4999);
  EXPECT_EQ(q.FieldByName(u"i")->GetAsInteger(), 1);
}
