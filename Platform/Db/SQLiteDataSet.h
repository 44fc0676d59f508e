// SQLite datasets: TSQLiteDatabase, a connection to one database file, and TSQLiteQuery,
// a read-only dataset over the rows of one SQL statement. A connection is read-only
// unless the application asks otherwise; a read-only connection also refuses, through an
// authorizer, every statement that would write, attach or change settings. Rows are read
// as the cursor needs them and kept, so rewinding never runs the statement again.
// SQLite's own errors are raised as ESQLiteError with SQLite's message.
#pragma once

#include "Db/DB.h"

struct sqlite3;
struct sqlite3_stmt;

namespace qx {

QX_DECLARE_EXCEPTION(ESQLiteError, EDatabaseError);

class TSQLiteDatabase : public TComponent {
 public:
  explicit TSQLiteDatabase(TComponent* AOwner = nullptr) : TComponent(AOwner) {}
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
  /// Closes the connection; queries using it are closed first.
  void Close();
  bool GetConnected() const { return FHandle != nullptr; }
  void SetConnected(bool Value) { Value ? Open() : Close(); }
  /// The SQLite handle while connected, else null. Non-owning.
  sqlite3* Handle() const { return FHandle; }

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  friend class TSQLiteQuery;
  String FFileName;
  bool FReadOnly = true;
  sqlite3* FHandle = nullptr;
  std::vector<TDataSet*> FQueries;  // open queries on this connection, non-owning
};

/// A dataset over the result rows of exactly one SQL statement (a second statement in the
/// text is an error). Opening connects the database when needed. Field types come from
/// the columns' declared types (INT -> large integer, REAL/FLOAT/DOUBLE -> float,
/// NUMERIC/DECIMAL -> BCD, MONEY/CURRENCY -> currency, BOOL -> Boolean, DATE, TIME,
/// DATETIME/TIMESTAMP -> date and time kinds, CHAR/TEXT -> wide string, CLOB/MEMO -> wide
/// memo, BLOB -> blob); a column without a declared type takes the type of its value
/// in the first row (text when that is null). Date values may be ISO-8601 text, Julian day
/// numbers (REAL) or Unix seconds (INTEGER). The record count is known once every row was
/// read (Last, or walking to the end); before that GetRecordCount gives -1.
class TSQLiteQuery : public TDataSet {
 public:
  explicit TSQLiteQuery(TComponent* AOwner = nullptr) : TDataSet(AOwner) {}
  ~TSQLiteQuery() override;

  TSQLiteDatabase* GetDatabase() const { return FDatabase; }
  /// The connection to use (non-owning; forgotten when it is destroyed). Closes the query.
  void SetDatabase(TSQLiteDatabase* Value);
  const String& GetSQL() const { return FSQL; }
  /// Closes the query and sets the statement text.
  void SetSQL(const String& Value);

 protected:
  void InternalOpen() override;
  void InternalClose() override;
  bool FetchNext() override;
  bool KeepsRecordsOnClose() const override { return false; }
  bool CanModify() const override { return false; }
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  void ReadRow();
  [[noreturn]] void RaiseError(int Code);

  TSQLiteDatabase* FDatabase = nullptr;  // non-owning
  String FSQL;
  sqlite3_stmt* FStatement = nullptr;
  bool FRowPending = false;  // a stepped row not yet stored
  std::vector<TFieldType> FColumnTypes;
};

}  // namespace qx
