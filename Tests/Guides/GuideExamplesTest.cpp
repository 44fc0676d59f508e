// Runs the template examples of the guides in docs/: every fenced block whose info string
// starts with `template` (plain text, one paragraph per line) or `qxf` (a native-format
// document) is generated against the bundled shop database and its text compared with the
// `result` block that follows it. Attributes after the info word:
//   root="SQL"     the root data query (the body is repeated per record)
//   vars="A=1;B=2" variables of the generator
// A guide example that stops matching the library fails here.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Data/fmxQXReportDBDataProvider.h"
#include "Db/SQLiteDataSet.h"
#include "Generator/fmxQXReportDocObject.h"
#include "Generator/fmxQXReportGenerator.h"
#include "Quillon/Quillon.h"
#include "Rtl/Streams.h"
#include "Rtl/StringList.h"

namespace fs = std::filesystem;
using namespace qx;

namespace {

const fs::path kSourceDir = fs::path(QX_FIXTURES_DIR) / ".." / "..";

struct GuideExample {
  std::string guide;
  int line = 0;  // of the template block, for the failure message
  std::string kind;  // "template" or "qxf"
  std::map<std::string, std::string> attributes;
  std::string body;
  std::string expected;
};

// key="value" pairs after the info word; a value may hold blanks but no double quote.
std::map<std::string, std::string> ParseAttributes(const std::string& info) {
  std::map<std::string, std::string> out;
  std::size_t i = info.find(' ');
  while (i != std::string::npos && i < info.size()) {
    while (i < info.size() && info[i] == ' ') ++i;
    const std::size_t eq = info.find("=\"", i);
    if (eq == std::string::npos) break;
    const std::size_t end = info.find('"', eq + 2);
    if (end == std::string::npos) break;
    out[info.substr(i, eq - i)] = info.substr(eq + 2, end - eq - 2);
    i = end + 1;
  }
  return out;
}

std::vector<GuideExample> ReadExamples(const std::string& guide) {
  std::ifstream in(kSourceDir / "docs" / guide);
  std::vector<GuideExample> examples;
  std::string line;
  int lineNo = 0;
  GuideExample* open = nullptr;  // example whose result is still to come
  std::string* target = nullptr;  // block being read
  while (std::getline(in, line)) {
    ++lineNo;
    if (target) {
      if (line.rfind("```", 0) == 0) {
        target = nullptr;
      } else {
        *target += line + "\n";
      }
      continue;
    }
    if (line.rfind("```", 0) != 0) continue;
    const std::string info = line.substr(3);
    const std::string word = info.substr(0, info.find(' '));
    if (word == "template" || word == "qxf") {
      examples.push_back({guide, lineNo, word, ParseAttributes(info), {}, {}});
      open = &examples.back();
      target = &open->body;
    } else if (word == "result" && open) {
      target = &open->expected;
      open = nullptr;
    } else {
      // Any other block is skipped whole.
      while (std::getline(in, line) && line.rfind("```", 0) != 0) ++lineNo;
      ++lineNo;
    }
  }
  return examples;
}

// The shop database, built once from its script into a scratch file.
class ShopDatabase {
 public:
  ShopDatabase() {
    path_ = fs::temp_directory_path() / ("qxreport-guide-" + std::to_string(::getpid()) + ".db");
    fs::remove(path_);
    std::ifstream script(kSourceDir / "Examples" / "data" / "shop.sql");
    std::stringstream sql;
    sql << script.rdbuf();
    sqlite3* db = nullptr;
    int rc = sqlite3_open(path_.string().c_str(), &db);
    char* message = nullptr;
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, sql.str().c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) error_ = message ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    sqlite3_close(db);
  }
  ~ShopDatabase() { fs::remove(path_); }
  const fs::path& path() const { return path_; }
  const std::string& error() const { return error_; }

 private:
  fs::path path_;
  std::string error_;
};

const ShopDatabase& Shop() {
  static ShopDatabase db;
  return db;
}

std::string TrimEnd(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

std::string Generate(const GuideExample& ex) {
  TCustomQuillon editor;
  if (ex.kind == "qxf") {
    TMemoryStream stream;
    stream.WriteBuffer(ex.body.data(), static_cast<std::int64_t>(ex.body.size()));
    stream.SetPosition(0);
    editor.LoadQXFFromStream(stream);
  } else {
    editor.LoadText(Utf8ToString(TrimEnd(ex.body)));
  }
  if (auto root = ex.attributes.find("root"); root != ex.attributes.end())
    QXReportSetRootDataQuery(&editor, Utf8ToString(root->second), false);

  TSQLiteDatabase database;
  database.SetFileName(Utf8ToString(Shop().path().string()));
  database.Open();
  TQXReportDBDataProvider provider;
  provider.OnCreateDataSet = [&database](TQXReportCustomDBDataProvider*, const String& query, TDataSet*& dataSet,
                                         bool& destroyAfterUse, TQXReportRecordCountMode&) {
    auto q = std::make_unique<TSQLiteQuery>();
    q->SetDatabase(&database);
    q->SetSQL(query);
    dataSet = q.release();
    destroyAfterUse = true;
  };
  TQXReportGenerator generator;
  generator.SetDataProvider(&provider);
  if (auto vars = ex.attributes.find("vars"); vars != ex.attributes.end()) {
    std::stringstream list(vars->second);
    std::string item;
    while (std::getline(list, item, ';')) generator.GetVariables()->Add(Utf8ToString(item));
  }
  generator.Execute(&editor, /*UseThread=*/false);
  std::string text = StringToUtf8(editor.GetAllText());
  // Table cells end in a tab; a line's trailing tabs are not shown in the guide.
  std::string out;
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n')
      while (!out.empty() && out.back() == '\t') out.pop_back();
    out += c;
  }
  while (!out.empty() && out.back() == '\t') out.pop_back();
  return out;
}

class GuideExamples : public ::testing::TestWithParam<std::string> {};

TEST_P(GuideExamples, EveryExampleGivesItsResult) {
  ASSERT_EQ(Shop().error(), "");
  const auto examples = ReadExamples(GetParam());
  ASSERT_FALSE(examples.empty()) << "no examples found in docs/" << GetParam();
  // QX_GUIDE_PRINT=1 prints what each example gives, for writing the guide.
  const bool print = std::getenv("QX_GUIDE_PRINT") != nullptr;
  for (const auto& ex : examples) {
    SCOPED_TRACE(ex.guide + ":" + std::to_string(ex.line));
    const std::string got = TrimEnd(Generate(ex));
    if (print) std::printf("--- %s:%d\n%s\n", ex.guide.c_str(), ex.line, got.c_str());
    EXPECT_EQ(got, TrimEnd(ex.expected));
  }
}

INSTANTIATE_TEST_SUITE_P(Docs, GuideExamples, ::testing::Values("template-guide.md"),
                         [](const auto& info) {
                           std::string name = info.param.substr(0, info.param.find('.'));
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace
