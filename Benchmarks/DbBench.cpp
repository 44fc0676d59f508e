// Walks 100k records through the dataset query processor, reading five typed fields per
// record (integer, text, float, date, Boolean): once over an SQLite query, once over a
// memory dataset; and asks the kinds of those fields as the generator does. Also runs a one-row SQLite query per master record through a provider,
// with the key bound as a parameter (one statement, reused) and spliced into the text, a
// counted detail query of a few rows per master record, the count of a large query, and a
// text field read with and without a copy. With --sqlite-block-cache SQLite allocates
// through the block cache (Db/SQLiteMemory.h); compare a run with and one without.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

#include "Data/fmxQXReportDBDataProvider.h"
#include "Db/MemDataSet.h"
#include "Db/SQLiteDataSet.h"
#include "Db/SQLiteMemory.h"

using namespace qx;

namespace {

constexpr int kRows = 100000;

const std::string& DatabaseFile() {
  static const std::string path = [] {
    const auto p = std::filesystem::temp_directory_path() / ("qx_dbbench_" + std::to_string(::getpid()) + ".db");
    std::filesystem::remove(p);
    sqlite3* db = nullptr;
    sqlite3_open(p.c_str(), &db);
    sqlite3_exec(db,
                 "PRAGMA synchronous=OFF; PRAGMA journal_mode=MEMORY;"
                 "CREATE TABLE t(id INTEGER, name TEXT, amount REAL, day DATE, paid BOOLEAN);"
                 "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < 100000)"
                 "INSERT INTO t SELECT i, 'customer ' || i, i * 1.25, date('2020-01-01', '+' || (i % 3000) || ' days'),"
                 "  i % 2 FROM n;",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
    std::atexit([] { std::filesystem::remove(DatabaseFile()); });
    return p.string();
  }();
  return path;
}

// The five columns of the benchmark table over SQLite.
struct TFiveFieldQuery {
  TSQLiteDatabase Database;
  TSQLiteQuery Query;
  TFiveFieldQuery() {
    Database.SetFileName(Utf8ToString(DatabaseFile()));
    Query.SetDatabase(&Database);
    Query.SetSQL(u"SELECT id, name, amount, day, paid FROM t");
  }
};

// Runs the query of ds through a processor per iteration and hands each record's five
// field handles to Read, which adds what it reads to a sum.
template <typename F>
void WalkFiveFields(benchmark::State& state, TDataSet& ds, F Read) {
  for (auto _ : state) {
    TQXReportDBQueryProcessor p(&ds, false, qxrrcmDoNotUse);
    if (!p.Execute()) {
      state.SkipWithError("query did not run");
      return;
    }
    TQXReportFieldHandle f[5];
    for (int i = 0; i < 5; ++i) f[i] = p.GetField(i);
    std::int64_t sum = 0;
    int rows = 0;
    if (p.GetRecordCount() != 0) {
      do {
        Read(p, f, sum);
        ++rows;
      } while (p.MoveToNextRecord());
    }
    benchmark::DoNotOptimize(sum);
    if (rows != kRows) state.SkipWithError("wrong row count");
    ds.Close();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

// Each field read as its own kind, as a typed template field reads it.
void ReadAsKinds(TQXReportDBQueryProcessor& p, const TQXReportFieldHandle (&f)[5], std::int64_t& sum) {
  sum += p.GetAsInteger(f[0]);
  sum += static_cast<std::int64_t>(p.GetAsString(f[1]).size());
  sum += static_cast<std::int64_t>(p.GetAsFloat(f[2]));
  sum += static_cast<std::int64_t>(p.GetAsDateTime(f[3]));
  sum += p.GetAsBoolean(f[4]) ? 1 : 0;
}

void BM_SQLiteQuery100k(benchmark::State& state) {
  TFiveFieldQuery five;
  WalkFiveFields(state, five.Query, ReadAsKinds);
}
BENCHMARK(BM_SQLiteQuery100k)->Unit(benchmark::kMillisecond);

// What the generator asks of every field value it inserts: its kind, whether it is empty,
// and the value as a Variant (five fields of 100k SQLite rows).
void BM_SQLiteFieldKinds100k(benchmark::State& state) {
  TFiveFieldQuery five;
  WalkFiveFields(state, five.Query, [](TQXReportDBQueryProcessor& p, const TQXReportFieldHandle(&f)[5], std::int64_t& sum) {
    for (TQXReportFieldHandle h : f) {
      sum += p.GetFieldType(h);
      sum += p.IsFieldEmpty(h) ? 1 : 0;
      sum += p.GetAsVariant(h, true).IsNull() ? 1 : 0;
    }
  });
}
BENCHMARK(BM_SQLiteFieldKinds100k)->Unit(benchmark::kMillisecond);

// The text field of 100k SQLite rows read as field insertion reads it: Arg 0 copies it
// (GetAsString), Arg 1 reads it where the record keeps it (PeekAsString).
void BM_SQLiteTextReads100k(benchmark::State& state) {
  TFiveFieldQuery five;
  const bool inPlace = state.range(0) != 0;
  WalkFiveFields(state, five.Query, [inPlace](TQXReportDBQueryProcessor& p, const TQXReportFieldHandle(&f)[5],
                                              std::int64_t& sum) {
    const String* kept = inPlace ? p.PeekAsString(f[1]) : nullptr;
    sum += static_cast<std::int64_t>(kept ? kept->size() : p.GetAsString(f[1]).size());
  });
}
BENCHMARK(BM_SQLiteTextReads100k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_MemDataSet100k(benchmark::State& state) {
  TMemDataSet ds;
  ds.FieldDefs().Add(u"id", ftInteger);
  ds.FieldDefs().Add(u"name", ftWideString);
  ds.FieldDefs().Add(u"amount", ftFloat);
  ds.FieldDefs().Add(u"day", ftDate);
  ds.FieldDefs().Add(u"paid", ftBoolean);
  ds.CreateDataSet();
  for (int i = 0; i < kRows; ++i)
    ds.AppendRecord({i, u"customer " + AsciiToString(std::to_string(i)), i * 1.25,
                     Variant::FromDateTime(43831 + i % 3000), i % 2 == 1});
  WalkFiveFields(state, ds, ReadAsKinds);
}
BENCHMARK(BM_MemDataSet100k)->Unit(benchmark::kMillisecond);

// A detail memory dataset following its master: 1000 masters over 100k details.
void BM_MasterDetail100k(benchmark::State& state) {
  TMemDataSet master, detail;
  master.FieldDefs().Add(u"id", ftInteger);
  master.CreateDataSet();
  for (int i = 0; i < 1000; ++i) master.AppendRecord({i});
  detail.FieldDefs().Add(u"master", ftInteger);
  detail.FieldDefs().Add(u"n", ftInteger);
  detail.CreateDataSet();
  for (int i = 0; i < kRows; ++i) detail.AppendRecord({i % 1000, i});
  TDataSource src;
  src.SetDataSet(&master);
  detail.SetMasterSource(&src);
  detail.SetDetailFields(u"master");
  detail.SetMasterFields(u"id");
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (master.First(); !master.Eof(); master.Next())
      for (detail.First(); !detail.Eof(); detail.Next()) sum += detail.Fields(1)->GetAsInteger();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_MasterDetail100k)->Unit(benchmark::kMillisecond);

// 1000 one-row queries through a provider whose handler makes SQLite queries, as a detail
// query per master record does. Bound: one text, its statement reused; spliced: a new text
// for every key. ByName: the fields are asked for by name for every value read, as a
// template's fields are.
void QueryPerRecord(benchmark::State& state, bool Bound, bool ByName = false) {
  TSQLiteDatabase db;
  db.SetFileName(Utf8ToString(DatabaseFile()));
  TQXReportDBDataProvider provider;
  provider.OnCreateDataSet = [&db](TQXReportCustomDBDataProvider*, const String& sql, TDataSet*& out, bool& destroy,
                                   TQXReportRecordCountMode&) {
    auto* q = new TSQLiteQuery;
    q->SetDatabase(&db);
    q->SetSQL(sql);
    out = q;
    destroy = true;
  };
  const String text = u"SELECT id, name, amount FROM t WHERE rowid = ";
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (std::int64_t key = 1; key <= 1000; ++key) {
      const String number = AsciiToString(std::to_string(key * 97));
      std::unique_ptr<TQXReportQueryProcessor> p;
      if (Bound) {
        TQXReportQueryParameters query;
        query.Statement = text + u"?1";
        query.Items.push_back({Variant(key * 97), number, 0, text.size(), 2});
        p = provider.CreateQueryProcessor(query);
      } else {
        p = provider.CreateQueryProcessor(text + number);
      }
      if (!p || !p->Execute() || p->GetRecordCount() != 1) {
        state.SkipWithError("query did not give its row");
        return;
      }
      if (ByName) {
        for (int pass = 0; pass < 2; ++pass) {
          sum += p->GetAsInteger(p->GetField(u"id"));
          sum += static_cast<std::int64_t>(p->GetAsString(p->GetField(u"Name")).size());
          sum += static_cast<std::int64_t>(p->GetAsFloat(p->GetField(u"amount")));
        }
      } else {
        sum += p->GetAsInteger(p->GetField(0));
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}

void BM_SQLiteQueryPerRecordBound(benchmark::State& state) { QueryPerRecord(state, true); }
BENCHMARK(BM_SQLiteQueryPerRecordBound)->Unit(benchmark::kMillisecond);

void BM_SQLiteQueryPerRecordSpliced(benchmark::State& state) { QueryPerRecord(state, false); }
BENCHMARK(BM_SQLiteQueryPerRecordSpliced)->Unit(benchmark::kMillisecond);

void BM_SQLiteQueryPerRecordByName(benchmark::State& state) { QueryPerRecord(state, true, true); }
BENCHMARK(BM_SQLiteQueryPerRecordByName)->Unit(benchmark::kMillisecond);

// 1000 detail queries of four rows each, as a report table runs one per master record:
// every one counted (the provider's default count mode), walked to its end with three
// fields read per row, and its dataset handed back through OnDataSetDone for the next key.
void BM_SQLiteDetailQueryCountedAndWalked(benchmark::State& state) {
  TSQLiteDatabase db;
  db.SetFileName(Utf8ToString(DatabaseFile()));
  TQXReportDBDataProvider provider;
  std::vector<std::unique_ptr<TSQLiteQuery>> idle;
  provider.OnCreateDataSet = [&](TQXReportCustomDBDataProvider*, const String& sql, TDataSet*& out, bool& destroy,
                                 TQXReportRecordCountMode&) {
    std::unique_ptr<TSQLiteQuery> q;
    if (idle.empty()) {
      q = std::make_unique<TSQLiteQuery>();
      q->SetDatabase(&db);
    } else {
      q = std::move(idle.back());
      idle.pop_back();
    }
    q->SetSQL(sql);
    out = q.release();
    destroy = true;
  };
  provider.OnDataSetDone = [&](TQXReportCustomDBDataProvider*, TDataSet* ds, bool& keep) {
    idle.emplace_back(static_cast<TSQLiteQuery*>(ds));
    keep = true;
  };
  const String text = u"SELECT id, name, amount FROM t WHERE rowid BETWEEN ";
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (std::int64_t key = 1; key <= 1000; ++key) {
      TQXReportQueryParameters query;
      query.Statement = text + u"?1 AND ?1 + 3 ORDER BY name";
      query.Items.push_back({Variant(key * 97), AsciiToString(std::to_string(key * 97)), 0, text.size(), 2});
      std::unique_ptr<TQXReportQueryProcessor> p = provider.CreateQueryProcessor(query);
      if (!p || !p->Execute() || p->GetRecordCount() != 4) {
        state.SkipWithError("query did not give its rows");
        return;
      }
      const TQXReportFieldHandle id = p->GetField(u"id"), name = p->GetField(u"name"), amount = p->GetField(u"amount");
      do {
        sum += p->GetAsInteger(id);
        sum += static_cast<std::int64_t>(p->GetAsString(name).size());
        sum += static_cast<std::int64_t>(p->GetAsFloat(amount));
      } while (p->MoveToNextRecord());
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_SQLiteDetailQueryCountedAndWalked)->Unit(benchmark::kMillisecond);

// Counting a root query of 100k rows: read ahead up to the bound, then counted on a
// statement of its own without keeping more rows.
void BM_SQLiteCount100k(benchmark::State& state) {
  TFiveFieldQuery five;
  TSQLiteQuery& q = five.Query;
  for (auto _ : state) {
    q.Open();
    if (q.CountRecords([](std::int64_t) { return true; }) != kRows) state.SkipWithError("wrong count");
    q.Close();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_SQLiteCount100k)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Taken out before Google Benchmark reads the arguments; SQLite has not started yet.
  int kept = 1;
  bool blockCache = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--sqlite-block-cache") == 0) blockCache = true;
    else argv[kept++] = argv[i];
  }
  argc = kept;
  if (blockCache && !SQLiteUseBlockCache()) return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
