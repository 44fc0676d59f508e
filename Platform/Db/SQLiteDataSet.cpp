// SQLite datasets: the connection (opening, the read-only authorizer, snapshots, the cache of
// prepared statements) and the query, which reads the rows of one statement and keeps each
// value in the kind SQLite delivers it in when that differs from the column's declaration
// (docs/datasets.md, "Value kinds").
#include "Db/SQLiteDataSet.h"

#include <sqlite3.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "Rtl/DateUtils.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace qx {

namespace {

// Lets a read-only connection run reading statements only: no writes, no ATTACH, no
// PRAGMA, no transactions, no schema changes.
int ReadOnlyAuthorizer(void*, int action, const char*, const char*, const char*, const char*) {
  switch (action) {
    case SQLITE_SELECT:
    case SQLITE_READ:
    case SQLITE_FUNCTION:
    case SQLITE_RECURSIVE:
      return SQLITE_OK;
    default:
      return SQLITE_DENY;
  }
}

String Upper(const char* s) { return s ? UpperCase(Utf8ToString(s)) : String(); }

bool Has(const String& s, const char16_t* part) { return s.find(part) != String::npos; }

/// Field type for a declared column type; ftUnknown when the declaration says nothing.
TFieldType TypeFromDeclaration(const char* decl) {
  const String d = Upper(decl);
  if (d.empty()) return ftUnknown;
  if (Has(d, u"BOOL")) return ftBoolean;
  if (Has(d, u"DATETIME") || Has(d, u"TIMESTAMP")) return ftDateTime;
  if (Has(d, u"DATE")) return ftDate;
  if (Has(d, u"TIME")) return ftTime;
  if (Has(d, u"INT")) return ftLargeint;
  if (Has(d, u"CLOB") || Has(d, u"MEMO")) return ftWideMemo;
  if (Has(d, u"CHAR") || Has(d, u"TEXT") || Has(d, u"STRING")) return ftWideString;
  if (Has(d, u"BLOB") || Has(d, u"BINARY")) return ftBlob;
  if (Has(d, u"REAL") || Has(d, u"FLOA") || Has(d, u"DOUB")) return ftFloat;
  if (Has(d, u"MONEY") || Has(d, u"CURRENCY")) return ftCurrency;
  if (Has(d, u"NUMERIC") || Has(d, u"DECIMAL")) return ftBCD;
  return ftUnknown;
}

// Reads exactly n digits at p.
bool Digits(const char*& p, int n, int& out) {
  out = 0;
  for (int i = 0; i < n; ++i, ++p) {
    if (*p < '0' || *p > '9') return false;
    out = out * 10 + (*p - '0');
  }
  return true;
}

bool ParseTime(const char*& p, double& fraction) {
  int h, mi, s = 0;
  if (!Digits(p, 2, h) || *p++ != ':' || !Digits(p, 2, mi)) return false;
  double ms = 0;
  if (*p == ':') {
    ++p;
    if (!Digits(p, 2, s)) return false;
    if (*p == '.') {
      ++p;
      double scale = 100;
      if (*p < '0' || *p > '9') return false;
      while (*p >= '0' && *p <= '9') {
        ms += (*p++ - '0') * scale;
        scale /= 10;
      }
    }
  }
  if (h > 23 || mi > 59 || s > 59) return false;
  fraction = (((h * 60.0 + mi) * 60.0 + s) * 1000.0 + ms) / 86400000.0;
  return true;
}

// ISO-8601 text: YYYY-MM-DD, YYYY-MM-DD HH:MM[:SS[.fff]] (or with T), or HH:MM[:SS[.fff]].
bool ParseIsoDateTime(const char* p, double& result) {
  double date = 0, time = 0;
  if (std::strlen(p) >= 5 && p[2] == ':') {
    if (!ParseTime(p, time)) return false;
  } else {
    int y, m, d;
    if (!Digits(p, 4, y) || *p++ != '-' || !Digits(p, 2, m) || *p++ != '-' || !Digits(p, 2, d)) return false;
    TDateTime day = 0;
    if (!TryEncodeDate(y, m, d, day)) return false;
    date = day;
    if (*p == ' ' || *p == 'T') {
      ++p;
      if (!ParseTime(p, time)) return false;
    }
  }
  if (*p == 'Z') ++p;
  if (*p) return false;
  result = date >= 0 ? date + time : date - time;
  return true;
}

// Widens ASCII text into Out (n units); False, with Out unspecified, when the text holds
// any other byte. A text that does not fill its last block ends with a block that overlaps
// the one before (the same units are written twice): no unit-by-unit tail.
bool WidenAscii(const char* p, std::size_t n, String& Out) {
  char16_t* d = Out.data();
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128();
  auto widen16 = [&](std::size_t at) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    if (_mm_movemask_epi8(bytes) != 0) return false;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + at), _mm_unpacklo_epi8(bytes, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + at + 8), _mm_unpackhi_epi8(bytes, zero));
    return true;
  };
  auto widen8 = [&](std::size_t at) {
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + at));
    if (_mm_movemask_epi8(bytes) != 0) return false;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + at), _mm_unpacklo_epi8(bytes, zero));
    return true;
  };
  auto widen4 = [&](std::size_t at) {
    std::int32_t word;
    std::memcpy(&word, p + at, 4);
    const __m128i bytes = _mm_cvtsi32_si128(word);
    if (_mm_movemask_epi8(bytes) != 0) return false;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + at), _mm_unpacklo_epi8(bytes, zero));
    return true;
  };
  if (n >= 16) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16)
      if (!widen16(i)) return false;
    return i == n || widen16(n - 16);
  }
  if (n >= 8) return widen8(0) && widen8(n - 8);
  if (n >= 4) return widen4(0) && widen4(n - 4);
#endif
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c >= 0x80) return false;
    d[i] = c;
  }
  return true;
}

/// The text of a cell; adds to Bytes about what the text takes (two bytes per unit).
String ColumnText(sqlite3_value* Cell, std::size_t& Bytes) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(Cell));
  const auto n = static_cast<std::size_t>(sqlite3_value_bytes(Cell));
  Bytes += 2 * n;
  // Most cells are ASCII: widened in one pass, one allocation.
  String out(n, u'\0');
  if (WidenAscii(text, n, out)) return out;
  return Utf8ToString(std::string_view(text, n));
}

// Whether the query's definitions are already those of the statement (a query run again):
// then they are not copied.
bool SameDefs(const std::vector<TFieldDef>& A, const std::vector<TFieldDef>& B) {
  if (A.size() != B.size()) return false;
  for (std::size_t i = 0; i < A.size(); ++i)
    if (A[i].DataType != B[i].DataType || A[i].Size != B[i].Size || !SameUnits(A[i].Name, B[i].Name) ||
        !A[i].ChildDefs.empty() || !B[i].ChildDefs.empty())
      return false;
  return true;
}

bool IsDateColumn(TFieldType Type) { return Type == ftDate || Type == ftTime || Type == ftDateTime; }

/// The value of an integer, real or text cell (Kind, SQLite's storage class) of a column
/// declared as Type. A value of the column's kind is stored as that kind; any other keeps
/// its own kind, so nothing is rounded or made text: a real is never narrowed into an
/// integer. An integer in a float column becomes a float when the double holds it exactly.
Variant ColumnValue(sqlite3_value* Cell, int Kind, TFieldType Type, std::size_t& Bytes) {
  switch (Kind) {
    case SQLITE_INTEGER: {
      const std::int64_t v = sqlite3_value_int64(Cell);
      constexpr std::int64_t exact = std::int64_t(1) << 53;  // every integer up to here is a double
      if (Type == ftBoolean) return Variant(v != 0);
      if ((Type == ftFloat || Type == ftBCD || Type == ftCurrency) && v >= -exact && v <= exact)
        return Variant(static_cast<double>(v));
      return Variant(v);
    }
    case SQLITE_FLOAT: return Variant(sqlite3_value_double(Cell));
    default: return Variant(ColumnText(Cell, Bytes));
  }
}

}  // namespace

// --- statements ------------------------------------------------------------------------

/// A prepared statement, its SQL text (the cache key, as the query holds it) and the field
/// definitions of its columns: names made unique, types from the declarations (text for
/// undeclared columns, whose values keep their own kinds).
struct TSQLiteStatement {
  String Sql;
  sqlite3_stmt* Handle = nullptr;
  TFieldDefs Defs;

  TSQLiteStatement() = default;
  TSQLiteStatement(const TSQLiteStatement&) = delete;
  TSQLiteStatement& operator=(const TSQLiteStatement&) = delete;
  ~TSQLiteStatement() { sqlite3_finalize(Handle); }
};

// --- database ---------------------------------------------------------------------

TSQLiteDatabase::TSQLiteDatabase(TComponent* AOwner) : TComponent(AOwner) {}

TSQLiteDatabase::~TSQLiteDatabase() { Close(); }

void TSQLiteDatabase::SetFileName(const String& Value) {
  if (FHandle) throw EDatabaseError(u"Cannot change the file name of a connected database");
  FFileName = Value;
}

void TSQLiteDatabase::SetReadOnly(bool Value) {
  if (FHandle) throw EDatabaseError(u"Cannot change the read-only mode of a connected database");
  FReadOnly = Value;
}

void TSQLiteDatabase::Open() {
  if (FHandle) return;
  if (FFileName.empty()) throw EDatabaseError(u"No database file name given");
  // One thread at a time uses a connection (the generation thread), so no per-call mutex.
  const int flags = SQLITE_OPEN_NOMUTEX | (FReadOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(StringToUtf8(FFileName).c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    const String msg = db ? Utf8ToString(sqlite3_errmsg(db)) : Utf8ToString(sqlite3_errstr(rc));
    sqlite3_close_v2(db);
    throw ESQLiteError(msg + u": " + FFileName);
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  if (FReadOnly) {
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_set_authorizer(db, ReadOnlyAuthorizer, nullptr);
  }
  FHandle = db;
}

namespace {
// Transaction control is not a reading statement, so the read-only authorizer is lifted for
// the one statement the connection itself runs.
void ExecControl(sqlite3* Handle, bool ReadOnly, const char* Sql) {
  if (ReadOnly) sqlite3_set_authorizer(Handle, nullptr, nullptr);
  char* error = nullptr;
  const int rc = sqlite3_exec(Handle, Sql, nullptr, nullptr, &error);
  if (ReadOnly) sqlite3_set_authorizer(Handle, ReadOnlyAuthorizer, nullptr);
  if (rc != SQLITE_OK) {
    const String msg = Utf8ToString(error ? error : sqlite3_errstr(rc));
    sqlite3_free(error);
    throw ESQLiteError(msg);
  }
}
}  // namespace

void TSQLiteDatabase::StartSnapshot() {
  if (!FHandle) throw EDatabaseError(u"Cannot start a snapshot of a database that is not connected");
  if (FInSnapshot) throw EDatabaseError(u"The database is already in a snapshot");
  ExecControl(FHandle, FReadOnly, "BEGIN DEFERRED");
  FInSnapshot = true;
}

void TSQLiteDatabase::EndSnapshot() {
  if (!FInSnapshot) return;
  FInSnapshot = false;
  // A read transaction has nothing to keep; ending it cannot lose anything.
  ExecControl(FHandle, FReadOnly, "COMMIT");
}

void TSQLiteDatabase::Close() {
  if (!FHandle) return;
  while (!FQueries.empty()) FQueries.back()->Close();  // each query unregisters itself
  FStatementCache.clear();
  FInSnapshot = false;  // closing the connection ends its transaction
  sqlite3_close_v2(FHandle);
  FHandle = nullptr;
}

void TSQLiteDatabase::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove)
    FQueries.erase(std::remove(FQueries.begin(), FQueries.end(), AComponent), FQueries.end());
}

std::unique_ptr<TSQLiteStatement> TSQLiteDatabase::TakeStatement(const String& Text) {
  // Most recently used first: a text run once per record is found at once.
  for (auto it = FStatementCache.rbegin(); it != FStatementCache.rend(); ++it) {
    if (!SameUnits((*it)->Sql, Text)) continue;
    std::unique_ptr<TSQLiteStatement> st = std::move(*it);
    FStatementCache.erase(std::next(it).base());
    return st;
  }
  auto st = std::make_unique<TSQLiteStatement>();
  const std::string Sql = StringToUtf8(Text);
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(FHandle, Sql.c_str(), static_cast<int>(Sql.size()), &st->Handle, &tail);
  if (rc != SQLITE_OK) throw ESQLiteError(Utf8ToString(sqlite3_errmsg(FHandle)));
  if (!st->Handle) throw EDatabaseError(u"The SQL text holds no statement");
  ++FPreparedStatementCount;
  // Whatever follows the first statement must be blanks or comments only.
  if (tail && tail < Sql.c_str() + Sql.size()) {
    sqlite3_stmt* next = nullptr;
    const int rc2 = sqlite3_prepare_v2(FHandle, tail, static_cast<int>(Sql.c_str() + Sql.size() - tail), &next, nullptr);
    if (next) sqlite3_finalize(next);
    if (rc2 != SQLITE_OK || next) throw EDatabaseError(u"The SQL text must hold exactly one statement");
  }
  if (FReadOnly && !sqlite3_stmt_readonly(st->Handle)) throw ESQLiteError(u"not authorized");
  const int columns = sqlite3_column_count(st->Handle);
  if (columns == 0) throw EDatabaseError(u"The statement returns no rows");
  for (int i = 0; i < columns; ++i) {
    const char* rawName = sqlite3_column_name(st->Handle, i);
    const String base = rawName && *rawName ? Utf8ToString(rawName) : u"Column" + AsciiToString(std::to_string(i + 1));
    String name = base;
    for (int n = 1; st->Defs.IndexOf(name) >= 0; ++n) name = base + u"_" + AsciiToString(std::to_string(n));
    const TFieldType declared = TypeFromDeclaration(sqlite3_column_decltype(st->Handle, i));
    st->Defs.Add(name, declared == ftUnknown ? ftWideString : declared);
  }
  st->Sql = Text;
  return st;
}

void TSQLiteDatabase::GiveBackStatement(std::unique_ptr<TSQLiteStatement> Statement) {
  if (!FHandle) return;  // the connection is gone: the statement is freed
  sqlite3_reset(Statement->Handle);
  sqlite3_clear_bindings(Statement->Handle);
  if (FStatementCache.size() >= StatementCacheSize) FStatementCache.erase(FStatementCache.begin());
  FStatementCache.push_back(std::move(Statement));
}

// --- query ---------------------------------------------------------------------------

TSQLiteQuery::TSQLiteQuery(TComponent* AOwner) : TDataSet(AOwner) {}

TSQLiteQuery::~TSQLiteQuery() {
  CloseForDestruction();
  SetDatabase(nullptr);
}

void TSQLiteQuery::SetDatabase(TSQLiteDatabase* Value) {
  if (Value == FDatabase) return;
  Close();
  if (FDatabase) RemoveFreeNotification(FDatabase);
  FDatabase = Value;
  if (FDatabase) FreeNotification(FDatabase);
}

void TSQLiteQuery::SetSQL(const String& Value) {
  Close();
  FSQL = Value;
  FParams.clear();
}

bool TSQLiteQuery::SetParamValues(std::vector<Variant> Values) {
  Close();
  FParams = std::move(Values);
  return true;
}

bool TSQLiteQuery::ExchangeParamValues(std::vector<Variant>& Values) {
  Close();
  FParams.swap(Values);
  Values.clear();
  return true;
}

void TSQLiteQuery::Notification(TComponent* AComponent, TOperation Operation) {
  TDataSet::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FDatabase) {
    Close();
    FDatabase = nullptr;
  }
}

String TSQLiteQuery::ErrorText(int Code) const {
  return FDatabase && FDatabase->Handle() ? Utf8ToString(sqlite3_errmsg(FDatabase->Handle()))
                                          : Utf8ToString(sqlite3_errstr(Code));
}

void TSQLiteQuery::RaiseError(int Code) { throw ESQLiteError(ErrorText(Code)); }

void TSQLiteQuery::BindParams(sqlite3_stmt* Statement) {
  if (FParams.empty()) return;
  const int count = sqlite3_bind_parameter_count(Statement);
  if (count != static_cast<int>(FParams.size()))
    throw EDatabaseError(u"The statement has " + AsciiToString(std::to_string(count)) + u" parameters, " +
                         AsciiToString(std::to_string(FParams.size())) + u" values were given");
  for (int i = 1; i <= count; ++i) {
    const Variant& v = FParams[static_cast<std::size_t>(i - 1)];
    int rc;
    if (v.IsEmpty() || v.IsNull()) rc = sqlite3_bind_null(Statement, i);
    else if (v.IsBoolean()) rc = sqlite3_bind_int64(Statement, i, v.BoolValue() ? 1 : 0);
    else if (v.IsOrdinal()) rc = sqlite3_bind_int64(Statement, i, v.OrdinalValue());
    else if (v.IsDouble()) rc = sqlite3_bind_double(Statement, i, v.DoubleValue());
    else if (v.IsDate()) rc = sqlite3_bind_double(Statement, i, v.DateValue());
    else {
      const std::string text = StringToUtf8(v.ToString());
      rc = sqlite3_bind_text64(Statement, i, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    if (rc != SQLITE_OK) RaiseError(rc);
  }
}

void TSQLiteQuery::InternalOpen() {
  if (!FDatabase) throw EDatabaseError(u"The query has no database");
  FDatabase->Open();
  FStatement = FDatabase->TakeStatement(FSQL);
  try {
    sqlite3_stmt* st = FStatement->Handle;
    BindParams(st);
    const int rc = sqlite3_step(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) RaiseError(rc);
    FRowPending = rc == SQLITE_ROW;
    FReadToEnd = !FRowPending;
    if (!SameDefs(std::as_const(*this).FieldDefs().Items(), FStatement->Defs.Items())) FieldDefs() = FStatement->Defs;
  } catch (...) {
    // A statement that failed to bind or step is not kept: the next open prepares anew.
    ReleaseStatement(false);
    throw;
  }
  FDatabase->FQueries.push_back(this);
  SetAllFetched(!FRowPending);
  if (!FRowPending) ReleaseStatement(true);
}

// Asks a count's Progress every 1000 progress-handler calls (each 1000 virtual-machine
// steps), so a query that runs long without giving rows can be stopped too. The handler is
// the connection's while the object lives.
struct TSQLiteQuery::TCountTicks {
  const std::function<bool(std::int64_t)>* Progress;
  sqlite3* Db;
  std::int64_t Rows = 0;
  unsigned Ticks = 0;
  bool Stopped = false;

  TCountTicks(sqlite3* ADb, const std::function<bool(std::int64_t)>& AProgress)
      : Progress(AProgress ? &AProgress : nullptr), Db(ADb) {
    if (Progress) sqlite3_progress_handler(Db, 1000, &Tick, this);
  }
  ~TCountTicks() {
    if (Progress) sqlite3_progress_handler(Db, 0, nullptr, nullptr);
  }
  TCountTicks(const TCountTicks&) = delete;
  TCountTicks& operator=(const TCountTicks&) = delete;

  static int Tick(void* Data) {
    auto* c = static_cast<TCountTicks*>(Data);
    if (++c->Ticks % 1000 != 0) return 0;
    try {
      c->Stopped = !(*c->Progress)(c->Rows);
    } catch (...) {
      c->Stopped = true;
    }
    return c->Stopped ? 1 : 0;
  }
};

std::int64_t TSQLiteQuery::CountRecords(const std::function<bool(std::int64_t)>& Progress) {
  CheckActive();
  if (AllFetched()) return GetRecordCount();
  if (FReadToEnd) {
    SetAllFetched(true);  // the cursor has read the last row already
    return GetRecordCount();
  }
  TCountTicks ticks(FDatabase->Handle(), Progress);
  if (FStatement && FRowPending && !FDeferredError) {
    // Most results are small and are walked anyway: reading them is the count.
    auto& records = Store().Records;
    std::size_t bytes = 0;
    while (FRowPending && records.size() < ReadAheadRows && bytes < ReadAheadBytes) {
      ticks.Rows = static_cast<std::int64_t>(records.size());
      String error;
      bool stepped;
      try {
        stepped = StoreRowAndStep(bytes, FAsideRow, error);
      } catch (const Exception&) {
        break;  // the row does not convert: the cursor meets that itself; counted below
      }
      if (!stepped) {
        FDeferredError = std::move(error);
        if (ticks.Stopped) return -1;
        throw ESQLiteError(*FDeferredError);
      }
    }
    if (FReadToEnd) {
      SetAllFetched(true);
      return GetRecordCount();
    }
    ticks.Ticks = 0;  // the counting pass asks as often as it would on its own
  }
  return CountOnOwnStatement(ticks);
}

std::int64_t TSQLiteQuery::CountOnOwnStatement(TCountTicks& Ticks) {
  std::unique_ptr<TSQLiteStatement> statement = FDatabase->TakeStatement(FSQL);
  sqlite3_stmt* st = statement->Handle;
  Ticks.Rows = 0;
  // A statement that fails is freed on the way out, not kept.
  BindParams(st);
  for (;;) {
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
      ++Ticks.Rows;
      continue;
    }
    if (rc == SQLITE_DONE) break;
    if (Ticks.Stopped) {
      FDatabase->GiveBackStatement(std::move(statement));
      return -1;
    }
    RaiseError(rc);
  }
  FDatabase->GiveBackStatement(std::move(statement));
  return Ticks.Rows;
}

void TSQLiteQuery::ReleaseStatement(bool Reusable) {
  FRowPending = false;
  if (FStatement && Reusable && FDatabase) FDatabase->GiveBackStatement(std::move(FStatement));
  FStatement.reset();
}

void TSQLiteQuery::InternalClose() {
  ReleaseStatement(true);
  FReadToEnd = false;
  FAsideRow.reset();
  FDeferredError.reset();

  if (FDatabase) {
    auto& list = FDatabase->FQueries;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
}

bool TSQLiteQuery::StoreRowAndStep(std::size_t& Bytes, std::optional<TDataRecord>& Row, String& Error) {
  Bytes += ReadRow();
  const int rc = sqlite3_step(FStatement->Handle);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    Error = ErrorText(rc);
    ReleaseStatement(false);
    auto& records = Store().Records;
    Row = std::move(records.back());
    records.pop_back();
    return false;
  }
  FRowPending = rc == SQLITE_ROW;
  FReadToEnd = !FRowPending;
  // Every row is read: the statement can serve the next query of its text at once.
  if (!FRowPending) ReleaseStatement(true);
  return true;
}

bool TSQLiteQuery::FetchNext() {
  std::optional<TDataRecord> row;
  String error;
  if (FDeferredError) {
    // The step after the aside row failed during a count: the cursor meets it now, with the
    // row stored, as if it had stepped itself.
    row = std::move(FAsideRow);
    error = std::move(*FDeferredError);
    FAsideRow.reset();
    FDeferredError.reset();
  } else {
    if (!FStatement || !FRowPending) return false;
    std::size_t bytes = 0;
    if (StoreRowAndStep(bytes, row, error)) return true;
  }
  if (row) Store().Records.push_back(std::move(*row));
  throw ESQLiteError(error);
}

std::size_t TSQLiteQuery::ReadRow() {
  // The record is built in place at the end of the store; a failure part-way takes it out.
  // A query's fields are plain columns (no object or nested-dataset fields), so the values
  // are appended in column order, which is their slot order.
  auto& records = Store().Records;
  if (records.empty()) records.reserve(4);  // most detail queries give a few rows: one allocation
  TDataRecord& rec = records.emplace_back();
  struct Undo {
    std::vector<TDataRecord>& records;
    bool done = false;
    ~Undo() { if (!done) records.pop_back(); }
  } undo{records};
  const auto values = static_cast<std::size_t>(RecordValueCount());
  const auto blobs = static_cast<std::size_t>(RecordBlobCount());
  rec.Values.reserve(values);
  if (blobs) rec.Blobs.resize(blobs);
  sqlite3_stmt* st = FStatement->Handle;
  const int count = FieldCount();
  std::size_t bytes = sizeof(TDataRecord) + values * sizeof(Variant) + blobs * sizeof(std::optional<TBytes>);
  auto blobBytes = [&](sqlite3_value* Cell) {
    const auto n = static_cast<std::size_t>(sqlite3_value_bytes(Cell));
    bytes += n;
    return n;
  };
  // The value of a non-null, non-blob cell of a value field.
  auto cellValue = [&](sqlite3_value* cell, int kind, const TField* field) -> Variant {
    const TFieldType type = field->GetDataType();  // the column's type: fields follow the definitions
    if (IsDateColumn(type)) {
      double dt = 0;
      bool ok = false;
      if (kind == SQLITE_TEXT) ok = ParseIsoDateTime(reinterpret_cast<const char*>(sqlite3_value_text(cell)), dt);
      else if (kind == SQLITE_FLOAT) { dt = sqlite3_value_double(cell) - JulianDateDelta; ok = std::isfinite(dt); }
      else { dt = UnixDateDelta + static_cast<double>(sqlite3_value_int64(cell)) / SecsPerDay; ok = true; }
      // A date field keeps what TDateTimeField::Normalize keeps; a value that is no date is
      // kept as SQLite gave it.
      if (ok && TDateTimeField::KeptDateTime(type, dt)) return Variant::FromDateTime(dt);
    }
    return ColumnValue(cell, kind, type, bytes);
  };
  for (int i = 0; i < count; ++i) {
    // The cell is read through its value: one statement call per cell, not one per question.
    // The value is used at once, while the row stands, by the one thread using the connection.
    sqlite3_value* cell = sqlite3_column_value(st, i);
    const int kind = sqlite3_value_type(cell);
    const TField* field = FieldAt(i);
    if (!StoresValue(field)) {  // a blob field
      if (kind == SQLITE_NULL) continue;
      TBytes value;
      if (field->GetDataType() == ftWideMemo) {
        const String decoded = ColumnText(cell, bytes);
        value.reserve(decoded.size() * 2);
        for (char16_t c : decoded) {
          value.push_back(static_cast<std::uint8_t>(c & 0xFF));
          value.push_back(static_cast<std::uint8_t>(c >> 8));
        }
      } else {
        const auto* p = static_cast<const std::uint8_t*>(sqlite3_value_blob(cell));
        value.assign(p, p + blobBytes(cell));
      }
      RecordBlob(rec, field) = std::move(value);
      continue;
    }
    assert(static_cast<std::size_t>(ValueSlot(field)) == rec.Values.size());
    if (kind == SQLITE_NULL) {
      rec.Values.emplace_back(Variant::Null());
    } else if (kind == SQLITE_BLOB) {  // bytes in a column declared otherwise stay bytes
      rec.Values.emplace_back(Variant::Null());
      const auto* p = static_cast<const std::uint8_t*>(sqlite3_value_blob(cell));
      RecordBytes(rec, field) = TBytes(p, p + blobBytes(cell));
    } else {
      rec.Values.push_back(cellValue(cell, kind, field));
    }
  }
  undo.done = true;
  return bytes;
}

}  // namespace qx
