// SQLite datasets: TSQLiteDatabase, a connection to one database file, and TSQLiteQuery,
// a read-only dataset over the rows of one SQL statement. A connection is read-only
// unless the application asks otherwise; a read-only connection also refuses, through an
// authorizer, every statement that would write, attach or change settings. Rows are read
// as the cursor needs them and kept, so rewinding never runs the statement again.
// The connection keeps a few prepared statements by SQL text for reuse, so a query text
// run once per record (with its values bound as parameters) is parsed and planned once.
// SQLite's own errors are raised as ESQLiteError with SQLite's message.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "Db/DB.h"

struct sqlite3;
struct sqlite3_stmt;

namespace qx {

QX_DECLARE_EXCEPTION(ESQLiteError, EDatabaseError);

struct TSQLiteStatement;  // a prepared statement with what its columns look like

class TSQLiteDatabase : public TComponent {
 public:
  explicit TSQLiteDatabase(TComponent* AOwner = nullptr);
  ~TSQLiteDatabase() override;

  const String& GetFileName() const { return FFileName; }
  /// Raises EDatabaseError while connected.
  void SetFileName(const String& Value);
  /// True by default: the file is opened read-only and only reading statements may run.
  bool GetReadOnly() const { return FReadOnly; }
  /// Raises EDatabaseError while connected.
  void SetReadOnly(bool Value);

  /// Opens the file (it must exist); raises ESQLiteError with SQLite's message on failure.
  void Open();
  /// Closes the connection; queries using it are closed first and the statement cache is
  /// emptied.
  void Close();
  bool GetConnected() const { return FHandle != nullptr; }
  void SetConnected(bool Value) { Value ? Open() : Close(); }
  /// Starts one read transaction that lasts until EndSnapshot or Close: every query until
  /// then sees the file as it was at the first read, and the connection keeps its lock and
  /// page cache instead of taking them anew for every query (which costs system calls and
  /// page reads per query). Writers of other connections wait for it to end. Raises
  /// EDatabaseError when not connected or already in a snapshot.
  void StartSnapshot();
  /// Ends the read transaction; does nothing outside one. Queries still reading rows keep
  /// reading: SQLite ends the transaction when the last of them finishes.
  void EndSnapshot();
  bool InSnapshot() const { return FInSnapshot; }
  /// The SQLite handle while connected, else null. Non-owning.
  sqlite3* Handle() const { return FHandle; }

  /// How many statements this object has prepared so far (over all its connections); a
  /// statement reused from the cache is not counted again.
  int PreparedStatementCount() const { return FPreparedStatementCount; }
  /// Most idle statements the cache keeps; the least recently used ones beyond it are freed.
  static constexpr std::size_t StatementCacheSize = 32;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  friend class TSQLiteQuery;
  /// A statement for Text: an idle one of the cache (taken out of it) or a new one. Raises
  /// ESQLiteError or EDatabaseError for a text that is not exactly one reading statement.
  std::unique_ptr<TSQLiteStatement> TakeStatement(const String& Text);
  /// Resets Statement, clears its bindings and keeps it for the next query of its text.
  void GiveBackStatement(std::unique_ptr<TSQLiteStatement> Statement);

  String FFileName;
  bool FReadOnly = true;
  sqlite3* FHandle = nullptr;
  bool FInSnapshot = false;
  int FPreparedStatementCount = 0;
  std::vector<TDataSet*> FQueries;  // open queries on this connection, non-owning
  std::vector<std::unique_ptr<TSQLiteStatement>> FStatementCache;  // idle, most recent last
};

/// A dataset over the result rows of exactly one SQL statement (a second statement in the
/// text is an error). Opening connects the database when needed. Field types come from
/// the columns' declared types (INT -> large integer, REAL/FLOAT/DOUBLE -> float,
/// NUMERIC/DECIMAL -> BCD, MONEY/CURRENCY -> currency, BOOL -> Boolean, DATE, TIME,
/// DATETIME/TIMESTAMP -> date and time kinds, CHAR/TEXT -> wide string, CLOB/MEMO -> wide
/// memo, BLOB -> blob); a column without a declared type is a wide string field. SQLite
/// types values, not columns: a value whose storage class is not its column's kind keeps
/// its own kind (TField::GetValueType), so a real in an integer column stays a real, text
/// stays text and bytes stay bytes (docs/datasets.md). Date values may be ISO-8601 text,
/// Julian day numbers (REAL) or Unix seconds (INTEGER). The record count is known once every
/// row was read (Last, walking to the end, or CountRecords of a small result); before that
/// GetRecordCount gives -1. Parameter values (SetParamValues) are bound to the statement's
/// parameters 1, 2, ... (?1, ?2, ...).
class TSQLiteQuery : public TDataSet {
 public:
  explicit TSQLiteQuery(TComponent* AOwner = nullptr);
  ~TSQLiteQuery() override;

  TSQLiteDatabase* GetDatabase() const { return FDatabase; }
  /// The connection to use (non-owning; forgotten when it is destroyed). Closes the query.
  void SetDatabase(TSQLiteDatabase* Value);
  const String& GetSQL() const { return FSQL; }
  /// Closes the query and sets the statement text; parameter values set before are dropped.
  void SetSQL(const String& Value);
  /// Closes the query and sets the values bound to the statement's parameters when it
  /// opens: Values[i] to parameter i + 1. Null and empty bind NULL, Booleans 1 or 0,
  /// integers and doubles as numbers, dates as their day count, text as text. With values
  /// given, opening raises EDatabaseError unless the statement has exactly that many
  /// parameters. Returns True.
  bool SetParamValues(std::vector<Variant> Values) override;
  /// As SetParamValues; Values gets the room of the values set before.
  bool ExchangeParamValues(std::vector<Variant>& Values) override;
  /// Counts the rows. A small result is counted by reading it (up to ReadAheadRows rows and
  /// about ReadAheadBytes bytes): the rows are kept for the cursor, as walking would keep
  /// them, and the statement is not run again. A larger one is counted on a statement of
  /// its own that reads no column, keeping no more rows. Progress is asked every million or
  /// so SQLite steps, also while no row comes; False stops the count (-1), and the rows
  /// not read by then can no longer be read (reading on raises ESQLiteError). Raises
  /// ESQLiteError when the statement fails; the cursor then meets the same failure where
  /// it would have met it without the count.
  std::int64_t CountRecords(const std::function<bool(std::int64_t Counted)>& Progress) override;
  /// Bounds of the rows CountRecords reads ahead and keeps.
  static constexpr std::size_t ReadAheadRows = 1024;
  static constexpr std::size_t ReadAheadBytes = std::size_t(1) << 20;
  /// A forward-only query forgets the rows behind its cursor as it moves on, so that a walk
  /// over a large result holds only a few hundred rows at a time. Going back to a forgotten
  /// row raises EDatabaseError; First runs the statement again. False by default.
  bool GetUniDirectional() const { return FUniDirectional; }
  void SetUniDirectional(bool Value) { FUniDirectional = Value; }
  bool IsUniDirectional() const override { return FUniDirectional; }

 protected:
  void InternalOpen() override;
  void InternalClose() override;
  bool FetchNext() override;
  bool KeepsRecordsOnClose() const override { return false; }
  bool CanModify() const override { return false; }
  bool ValuesKeepTheirKinds() const override { return true; }
  bool ForgetsPassedRecords() const override { return FUniDirectional; }
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  /// Appends the statement's current row to the store; returns about how many bytes it
  /// holds.
  std::size_t ReadRow();
  /// Stores the pending row and steps to the next. On a failed step the statement is freed,
  /// the row just stored is taken back out into Row, and the database's message is returned
  /// in Error (false).
  bool StoreRowAndStep(std::size_t& Bytes, std::optional<TDataRecord>& Row, String& Error);
  /// The counting pass of CountRecords on a statement of its own.
  struct TCountTicks;
  std::int64_t CountOnOwnStatement(TCountTicks& Ticks);
  void BindParams(sqlite3_stmt* Statement);
  /// Hands the statement back to the connection's cache (or frees it when the connection
  /// is gone or the statement failed).
  void ReleaseStatement(bool Reusable);
  String ErrorText(int Code) const;
  [[noreturn]] void RaiseError(int Code);

  TSQLiteDatabase* FDatabase = nullptr;  // non-owning
  String FSQL;
  std::vector<Variant> FParams;
  std::unique_ptr<TSQLiteStatement> FStatement;  // while rows remain to be read
  bool FRowPending = false;  // a stepped row not yet stored
  bool FReadToEnd = false;   // the statement said it has no more rows
  bool FUniDirectional = false;
  // A step that failed while CountRecords read ahead: the cursor meets it when it reaches
  // the row that step belonged to, as it would have without the count.
  std::optional<TDataRecord> FAsideRow;  // the row stored before the failed step
  std::optional<String> FDeferredError;
};

}  // namespace qx
