// SQLite types values, not columns: each value reaches a generated report in the kind SQLite
// delivers it in, whatever its column declares or the rows before it held. One table of
// cases, each a column declaration (or an expression column), the stored values, and what
// the report shows for them and which field kind the generator sees.
#include <gtest/gtest.h>

#include "Data/fmxQXReportDBDataProvider.h"
#include "Db/SQLiteDataSet.h"
#include "Generator/fmxQXReportDocObject.h"
#include "Generator/fmxQXReportGenerator.h"
#include "Quillon/QuillonTestUtil.h"
#include "Support/PictureSamples.h"
#include "Support/ScratchDatabase.h"

using namespace qx;
using namespace qx::test;

namespace {

std::string Hex(const TBytes& Bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (std::uint8_t b : Bytes) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

struct ValueCase {
  const char* Declaration;  // of column v; "" for none
  std::vector<std::string> Values;  // SQL literals, one row each
  const char* Select;       // the column as the query gives it
  const char* Field;        // the template's field
  std::vector<std::string> Shown;  // the report's paragraph per row
  std::vector<TQXReportFieldType> Kinds;
};

TEST(SQLiteValueKinds, EachValueReachesTheReportInItsOwnKind) {
  const std::string png = "x'" + Hex(EncodePng(1, 1, {0xFF00FF00})) + "'";
  const ValueCase cases[] = {
      // Expression columns have no declared type: the kind is each value's own.
      {"", {"54", "54.8"}, "v * 1", "{v float \"0.00\"}", {"54.00", "54.80"}, {qxrftInteger, qxrftFloat}},
      {"", {"1.5", "9007199254740993"}, "v * 1", "{v}", {"1.5", "9007199254740993"}, {qxrftFloat, qxrftInteger}},
      {"", {"7", "'abc'"}, "v", "{v}", {"7", "abc"}, {qxrftInteger, qxrftText}},
      {"", {"NULL", "54.8"}, "v * 1", "{v \"0.00\"}", {"", "54.80"}, {qxrftText, qxrftFloat}},
      {"", {"'x'", png}, "v", "{v}", {"x", "[pic]"}, {qxrftText, qxrftBlob}},
      {"", {"54", "54.8"}, "MAX(v, 0)", "{v}", {"54", "54.8"}, {qxrftInteger, qxrftFloat}},
      // A real is never narrowed into an integer column.
      {"INTEGER", {"9.5", "2.5", "3"}, "v", "{v}", {"9.5", "2.5", "3"}, {qxrftFloat, qxrftFloat, qxrftInteger}},
      {"FLOATING POINT", {"9.5"}, "v", "{v}", {"9.5"}, {qxrftFloat}},
      {"INTEGER", {"7", "'abc'"}, "v", "{v}", {"7", "abc"}, {qxrftInteger, qxrftText}},
      // Declared types that match their values stay as they are.
      {"REAL", {"2.5", "3"}, "v", "{v \"0.00\"}", {"2.50", "3.00"}, {qxrftFloat, qxrftFloat}},
      {"TEXT", {"'abc'", "12"}, "v", "{v}", {"abc", "12"}, {qxrftText, qxrftText}},
      {"DATE", {"'2024-02-29'", "'soon'"}, "v", "{v}", {"2/29/2024", "soon"}, {qxrftDate, qxrftText}},
      {"BLOB", {png}, "v", "{v}", {"[pic]"}, {qxrftBlob}},
      {"BOOLEAN", {"1", "0"}, "v", "{v}", {"true", "false"}, {qxrftBoolean, qxrftBoolean}},
  };
  for (const ValueCase& c : cases) {
    std::string script = std::string("CREATE TABLE t(v ") + c.Declaration + ");";
    for (const std::string& v : c.Values) script += "INSERT INTO t VALUES(" + v + ");";
    TScratchDatabase file(script);
    TSQLiteDatabase db;
    db.SetFileName(file.FileName());
    TQXReportDBDataProvider provider;
    provider.OnCreateDataSet = [&db](TQXReportCustomDBDataProvider*, const String& Sql, TDataSet*& Out,
                                     bool& Destroy, TQXReportRecordCountMode&) {
      auto* q = new TSQLiteQuery;
      q->SetDatabase(&db);
      q->SetSQL(Sql);
      Out = q;
      Destroy = true;
    };
    const String query = u"SELECT " + Utf8ToString(c.Select) + u" AS v FROM t ORDER BY rowid";
    const std::string what = std::string(c.Declaration) + " " + c.Select + " " + c.Field;

    TCustomQuillon editor;
    LoadText(editor, "qxf 1\npara\ntext \"" + StringToUtf8(StringReplace(Utf8ToString(c.Field), u"\"", u"\\\"")) + "\"\n");
    QXReportSetRootDataQuery(&editor, query, false);
    TQXReportGenerator generator;
    generator.SetDataProvider(&provider);
    std::vector<int> errors;
    generator.OnError = [&](TCustomQXReportGenerator*, TQXReportGeneratorError Code, const String&, TObject*,
                            bool&) { errors.push_back(static_cast<int>(Code)); };
    ASSERT_TRUE(generator.Execute(&editor, false)) << what;
    std::string expected;
    for (const std::string& s : c.Shown) expected += "|" + s;
    EXPECT_EQ(Picture(editor.GetData()), expected) << what;
    EXPECT_TRUE(errors.empty()) << what;

    auto processor = provider.CreateQueryProcessor(query);
    ASSERT_TRUE(processor && processor->Execute()) << what;
    const TQXReportFieldHandle v = processor->GetField(u"v");
    std::vector<TQXReportFieldType> kinds;
    do {
      kinds.push_back(processor->GetFieldType(v));
      // A text read in place is the text GetAsString gives.
      if (const String* kept = processor->PeekAsString(v)) {
        EXPECT_EQ(*kept, processor->GetAsString(v)) << what;
      }
    } while (processor->MoveToNextRecord());
    EXPECT_EQ(kinds, c.Kinds) << what;
  }
}

TEST(SQLiteValueKinds, TextsAreReadInPlaceOnlyWhereTheyAreKeptAsGiven) {
  TScratchDatabase file(
      "CREATE TABLE t(s TEXT, n INTEGER, d DATE);"
      "INSERT INTO t VALUES('first text', 'abc', 'soon'), (NULL, 7, '2024-02-29'), ('third', 8, NULL);");
  TSQLiteDatabase db;
  db.SetFileName(file.FileName());
  // A descendant may read texts its own way: it is asked through GetAsString.
  struct Upper : TQXReportDBQueryProcessor {
    using TQXReportDBQueryProcessor::TQXReportDBQueryProcessor;
    String GetAsString(TQXReportFieldHandle Field) override {
      return UpperCase(TQXReportDBQueryProcessor::GetAsString(Field));
    }
  };
  TSQLiteQuery q;
  q.SetDatabase(&db);
  q.SetSQL(u"SELECT s, n, d FROM t ORDER BY rowid");
  TQXReportDBQueryProcessor p(&q, false, qxrrcmUseIfAvailable);
  Upper upper(&q, false, qxrrcmUseIfAvailable);
  ASSERT_TRUE(p.Execute());
  const TQXReportFieldHandle s = p.GetField(u"s"), n = p.GetField(u"n"), d = p.GetField(u"d");
  auto peek = [&](TQXReportFieldHandle f) {
    const String* kept = p.PeekAsString(f);
    return kept ? StringToUtf8(*kept) : std::string("-");
  };
  std::vector<std::string> seen;
  do {
    seen.push_back(peek(s) + "|" + peek(n) + "|" + peek(d));
    EXPECT_EQ(upper.PeekAsString(s), nullptr);
  } while (p.MoveToNextRecord());
  // A text in an integer column is kept as given; a date field formats what it gives.
  EXPECT_EQ(seen, (std::vector<std::string>{"first text|abc|-", "-|-|-", "third|-|-"}));
}

}  // namespace
