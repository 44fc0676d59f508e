// The scratch SQLite database of the tests (see ScratchDatabase.h).
#include "Support/ScratchDatabase.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>

namespace qx::test {

namespace {
std::filesystem::path FreshPath() {
  static std::atomic<int> counter{0};
  std::string name = "qx_scratch_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
  if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info())
    name += std::string("_") + info->name();
  for (char& c : name)
    if (c == '/' || c == '\\') c = '_';  // parameterised test names
  return std::filesystem::temp_directory_path() / (name + ".db");
}
}  // namespace

TScratchDatabase::TScratchDatabase(const std::string& Script) : FPath(FreshPath()) {
  std::filesystem::remove(FPath);
  try {
    Exec(Script);
  } catch (...) {
    std::filesystem::remove(FPath);
    throw;
  }
}

TScratchDatabase::~TScratchDatabase() {
  std::error_code ignored;
  std::filesystem::remove(FPath, ignored);
}

void TScratchDatabase::Exec(const std::string& Sql) const {
  sqlite3* db = nullptr;
  int rc = sqlite3_open(FPath.c_str(), &db);
  char* message = nullptr;
  if (rc == SQLITE_OK && !Sql.empty()) rc = sqlite3_exec(db, Sql.c_str(), nullptr, nullptr, &message);
  std::string error;
  if (rc != SQLITE_OK) error = message ? message : db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  sqlite3_free(message);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error("scratch database: " + error);
}

}  // namespace qx::test
