#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Db/SQLiteDataSet.h"
#include "Db/SQLiteMemory.h"
#include "Support/ScratchDatabase.h"

using namespace qx;

namespace {

// SQLite takes an allocator only before it starts; an earlier test of this process may have
// started it (with every connection closed again, so it can be shut down).
void UseBlockCache() {
  if (SQLiteUseBlockCache()) return;
  ASSERT_EQ(sqlite3_shutdown(), SQLITE_OK);
  ASSERT_TRUE(SQLiteUseBlockCache());
}

// Rows whose texts run from a few bytes past one and four kibibytes, grouped and sorted.
constexpr const char* kScript =
    "CREATE TABLE w AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400)"
    "  SELECT i, i % 7 AS g, substr(hex(zeroblob(3000)), 1, i * 13) || i AS s FROM n;";

}  // namespace

TEST(SQLiteBlockCache, BlocksHoldWhatWasAskedAndKeepTheirContent) {
  UseBlockCache();
  EXPECT_TRUE(SQLiteUseBlockCache());  // asked again once SQLite has started: still in use
  ASSERT_EQ(sqlite3_initialize(), SQLITE_OK);
  for (const int n : {1, 8, 15, 16, 17, 1000, 1024, 1025, 1300, 4095, 4096, 4097, 70000}) {
    auto* p = static_cast<unsigned char*>(sqlite3_malloc(n));
    ASSERT_NE(p, nullptr) << n;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 8, 0u) << n;
    ASSERT_GE(sqlite3_msize(p), static_cast<sqlite3_uint64>(n));
    std::memset(p, 0x5A, sqlite3_msize(p));  // the whole reported size is usable
    // Grown across the class bounds and shrunk back, what the smaller size held stays.
    int last = n;
    for (const int m : {n + 1, 2 * n + 900, 5000, n}) {
      p = static_cast<unsigned char*>(sqlite3_realloc(p, m));
      ASSERT_NE(p, nullptr) << n << " -> " << m;
      ASSERT_GE(sqlite3_msize(p), static_cast<sqlite3_uint64>(m));
      for (int i = 0; i < std::min(last, m); ++i) ASSERT_EQ(p[i], 0x5A) << n << " -> " << m << " at " << i;
      std::memset(p, 0x5A, static_cast<std::size_t>(m));
      last = m;
    }
    sqlite3_free(p);
  }
  // A freed small block serves the next request of its size class.
  void* a = sqlite3_malloc(200);
  sqlite3_free(a);
  void* b = sqlite3_malloc(193);
  EXPECT_EQ(a, b);
  sqlite3_free(b);
}

TEST(SQLiteBlockCache, QueriesReadTheSameRows) {
  UseBlockCache();
  test::TScratchDatabase file(kScript);
  TSQLiteDatabase db;
  db.SetFileName(file.FileName());
  TSQLiteQuery q;
  q.SetDatabase(&db);
  // Sorted texts cross every size class; run twice, so the second run gets kept blocks.
  for (int run = 0; run < 2; ++run) {
    q.SetSQL(u"SELECT i, s FROM w ORDER BY length(s) DESC, i");
    q.Open();
    for (int i = 400; i >= 1; --i, q.Next()) {
      ASSERT_FALSE(q.Eof());
      ASSERT_EQ(q.FieldByName(u"i")->GetAsLargeInt(), i);
      const String s = q.FieldByName(u"s")->GetAsString();
      ASSERT_EQ(s, String(static_cast<std::size_t>(i) * 13, u'0') + Utf8ToString(std::to_string(i)));
    }
    EXPECT_TRUE(q.Eof());
    q.SetSQL(u"SELECT g, count(*) AS n, sum(length(s)) AS total FROM w GROUP BY g ORDER BY g DESC");
    q.Open();
    for (int g = 6; g >= 0; --g, q.Next()) {
      std::int64_t count = 0, total = 0;
      for (int i = 1; i <= 400; ++i)
        if (i % 7 == g) ++count, total += i * 13 + static_cast<int>(std::to_string(i).size());
      ASSERT_EQ(q.FieldByName(u"g")->GetAsLargeInt(), g);
      EXPECT_EQ(q.FieldByName(u"n")->GetAsLargeInt(), count);
      EXPECT_EQ(q.FieldByName(u"total")->GetAsLargeInt(), total);
    }
    EXPECT_TRUE(q.Eof());
  }
  q.Close();
  db.Close();
}

// Blocks are kept by the thread that frees them, whichever thread allocated them; a thread's
// kept blocks go when it ends.
TEST(SQLiteBlockCacheThread, BlocksMoveBetweenThreadsAndQueriesRunSideBySide) {
  UseBlockCache();
  test::TScratchDatabase file(kScript);
  std::vector<void*> made;
  std::thread maker([&made] {
    for (int i = 1; i <= 300; ++i) made.push_back(sqlite3_malloc(i * 13));
  });
  maker.join();
  for (void* p : made) sqlite3_free(p);
  std::vector<std::int64_t> totals(4, -1);
  std::vector<std::thread> readers;
  for (std::size_t t = 0; t < totals.size(); ++t)
    readers.emplace_back([&file, &totals, t] {
      TSQLiteDatabase db;
      db.SetFileName(file.FileName());
      TSQLiteQuery q;
      q.SetDatabase(&db);
      std::int64_t total = 0;
      for (int run = 0; run < 20; ++run) {
        q.SetSQL(u"SELECT s FROM w ORDER BY s DESC");
        q.Open();
        for (; !q.Eof(); q.Next()) total += static_cast<std::int64_t>(q.FieldByName(u"s")->GetAsString().size());
        q.Close();
      }
      totals[t] = total;
    });
  for (auto& r : readers) r.join();
  std::int64_t expected = 0;
  for (int i = 1; i <= 400; ++i) expected += i * 13 + static_cast<int>(std::to_string(i).size());
  for (const std::int64_t total : totals) EXPECT_EQ(total, 20 * expected);
}
