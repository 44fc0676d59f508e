// A scratch SQLite database for tests: a file in the temporary folder made from an SQL
// script, named after the running test, and removed when the object goes (also when the
// test fails part-way). Example:
//
//   TScratchDatabase file("CREATE TABLE t(v INTEGER); INSERT INTO t VALUES(1);");
//   TSQLiteDatabase db;
//   db.SetFileName(file.FileName());
#pragma once

#include <filesystem>
#include <string>

#include "Rtl/Strings.h"

namespace qx::test {

class TScratchDatabase {
 public:
  /// Creates a fresh file and runs Script on it. A script that fails raises
  /// std::runtime_error with SQLite's message, and the file is removed again.
  explicit TScratchDatabase(const std::string& Script = std::string());
  ~TScratchDatabase();
  TScratchDatabase(const TScratchDatabase&) = delete;
  TScratchDatabase& operator=(const TScratchDatabase&) = delete;

  const std::filesystem::path& Path() const { return FPath; }
  /// The path as TSQLiteDatabase::SetFileName takes it.
  String FileName() const { return Utf8ToString(FPath.string()); }
  /// Runs Sql on a connection of its own; raises std::runtime_error with SQLite's message.
  void Exec(const std::string& Sql) const;

 private:
  std::filesystem::path FPath;
};

}  // namespace qx::test
