// Fields in templates: scanning and escapes, the field kinds, name resolution, inline error
// texts and reports, fields in item and cell strings, and fields in data-query texts.
#include "FieldsFixture.h"



#include "Data/fmxQXReportDBDataProvider.h"
#include "Db/SQLiteDataSet.h"
#include "Expressions/fmxQXReportTypes.h"
#include "Generator/fmxQXReportGenerator.Private.h"
#include "Quillon/QXTable.h"
#include "Rtl/SysUtils.h"
#include "Support/ScratchDatabase.h"

using namespace qx;
using namespace qx::test;

namespace {

TTestTable Orders() {
  return TTestTable({{u"Customer", qxrftText}, {u"Qty", qxrftInteger}, {u"Price", qxrftFloat},
                     {u"It's", qxrftText}, {u"Ship:To", qxrftText}, {u"Name", qxrftText}},
                    {{u"Ann", 3, 12.5, u"apostrophe", u"Harbour", u"O'Neil"}});
}

struct FieldsCase {
  const char16_t* Template;
  const char16_t* Expected;
  std::vector<TReport> Reports;
};

void RunCases(const std::vector<FieldsCase>& Cases, std::vector<TQXReportGeneratorError> StopOn = {}) {
  for (const auto& c : Cases) {
    FieldsRun run(Orders());
    run.stopOn = StopOn;
    run.gen.GetVariables()->Add(u"V=vee");
    run.gen.GetVariables()->Add(u"My variable=mine");
    EXPECT_EQ(run.Fill(c.Template), c.Expected) << StringToUtf8(c.Template);
    EXPECT_EQ(run.reports, c.Reports) << StringToUtf8(c.Template);
  }
}

}  // namespace

TEST(FieldScanning, BracesEscapesAndKindsFollowTheTemplateRules) {
  RunCases({
      {u"{Customer} ordered {Qty}", u"Ann ordered 3", {}},
      {u"a {{b}} c", u"a {b}} c", {}},
      {u"lone } stays", u"lone } stays", {}},
      {u"{Customer}}}", u"{Unknown field \"Customer}\"}", {{qxrgeFieldUnknown, u"Customer}"}}},
      {u"{Na{me}", u"{Unknown field \"Na{me\"}", {{qxrgeFieldUnknown, u"Na{me"}}},
      {u"ends with {", u"ends with {", {}},
      {u"open {Customer", u"open {Customer", {}},
      // The kind character must come first: this is a data field named %V.
      {u"{ %V}", u"{Unknown field \"%V\"}", {{qxrgeFieldUnknown, u"%V"}}},
      {u"{%V}", u"vee", {}},
      // Blanks before the name go; only a space ends it.
      {u"{\tQty}", u"3", {}},
      {u"{Qty\t}", u"{Unknown field \"Qty\t\"}", {{qxrgeFieldUnknown, u"Qty\t"}}},
      {u"{'%My variable'}", u"mine", {}},
      {u"{'=Qty * 2'}", u"6", {}},
      {u"{'It''s'}", u"apostrophe", {}},
      {u"{:Ship:To}", u"Harbour", {}},
      {u"{:Customer} and {^:Customer}", u"Ann and {Unknown rule \"^\"}", {{qxrgeFieldUnknownRule, u"^:Customer"}}},
      {u"{Price \"0.00\"} {Price float \"\"}", u"12.50 12.5", {}},
  });
}

TEST(FieldScanning, ThousandsOfFieldsInOneItemAreAllFilled) {
  FieldsRun run(Orders());
  String tpl, expected;
  for (int i = 0; i < 3000; ++i) {
    tpl += u"<{Qty}|{{x}";
    expected += u"<3|{x}";
  }
  EXPECT_EQ(run.Fill(tpl), expected);
  EXPECT_EQ(run.editor.GetData().ItemCount(), 1);
}

TEST(FieldErrors, InlineTextsAndReportsWhenTheAnswerIsContinue) {
  RunCases({
      {u"{Nope}", u"{Unknown field \"Nope\"}", {{qxrgeFieldUnknown, u"Nope"}}},
      {u"{Lines:Qty}", u"{Unknown rule \"Lines\"}", {{qxrgeFieldUnknownRule, u"Lines:Qty"}}},
      {u"{%Nope}", u"{Unknown variable \"Nope\"}", {{qxrgeVariableUnknown, u"Nope"}}},
      {u"{% }", u"{Unknown variable \"\"}", {{qxrgeVariableInvalidName, u""}}},
      {u"{'=Qty +'}", u"{Error in expression}", {{qxrExpressionParserError, u"Qty +"}}},
      {u"{Price bogus}", u"12.5", {{qxrgeFieldUnknownType, u"Price bogus"}}},
      {u"{Price float \"0.00\" x}", u"12.5", {{qxrgeInvalidFormatString, u"Price float \"0.00\" x"}}},
      {u"{Price \"}", u"12.5", {{qxrgeInvalidFormatString, u"Price \""}}},
      {u"{#Col}", u"{Unknown field \"#Col\"}", {{qxrgeCrossTabWrongContext, u"#Col"}}},
      {u"{sum(Qty)}", u"\u2013", {{qxrgeFuncBadParam, u"sum(Qty)"}}},
      {u"{nosuch(Qty)}", u"\u2013", {{qxrgeFuncUnknown, u"nosuch(Qty)"}}},
  });
}

TEST(FieldErrors, StopAnswersShowTheTypeOrFormatErrorAndEndTheScan) {
  RunCases({{u"{Price bogus} {Qty}", u"{Wrong type or format in bogus} {Qty}", {{qxrgeFieldUnknownType, u"Price bogus"}}},
            {u"{Price float \"0.00\" x}", u"{Wrong type or format in Price float \"0.00\" x}",
             {{qxrgeInvalidFormatString, u"Price float \"0.00\" x"}}},
            {u"{Nope} {Qty}", u"{Unknown field \"Nope\"} {Qty}", {{qxrgeFieldUnknown, u"Nope"}}}},
           {qxrgeFieldUnknownType, qxrgeInvalidFormatString, qxrgeFieldUnknown});
  FieldsRun run(Orders());
  run.stopOn = {qxrgeFieldUnknown};
  run.LoadParagraph(u"{Nope}");
  EXPECT_FALSE(run.Run());
}

TEST(FieldNames, RootPrefixNeedsTheRootLevelAndAnEmptyStackKnowsNoQuery) {
  FieldsRun notRoot(Orders());
  notRoot.gen.MarkRoot = false;  // a level without the root mark, as a query() level is
  EXPECT_EQ(notRoot.Fill(u"{:Customer} {Customer}"), u"{Unknown rule \"\"} Ann");
  EXPECT_EQ(notRoot.reports, (std::vector<TReport>{{qxrgeFieldUnknownRule, u":Customer"}}));

  FieldsRun empty(Orders());
  empty.gen.RootQuery.clear();
  EXPECT_EQ(empty.Fill(u"{:Customer}{Customer}"), u"{Unknown rule \"\"}{Unknown rule \"\"}");
  EXPECT_EQ(empty.reports, (std::vector<TReport>{{qxrgeFieldUnknownRule, u":Customer"},
                                                 {qxrgeFieldUnknownRule, u"Customer"}}));
}

TEST(FieldStrings, ItemStringsAndCellStringsAreFilledAsText) {
  FieldsRun run(Orders());
  run.LoadFixture("fields-strings.qxf");
  ASSERT_TRUE(run.Run());
  TCustomQXData& data = run.editor.GetData();
  TCustomQXItemInfo* first = data.GetItem(0);
  EXPECT_EQ(first->GetText(), u"Dear Ann,");
  EXPECT_EQ(first->GetTag(), u"tag 3");
  EXPECT_EQ(first->GetHint(), u"hint {x} Ann");
  ASSERT_NE(first->GetCheckpoint(), nullptr);
  EXPECT_EQ(first->GetCheckpoint()->Name, u"cp-Ann");
  EXPECT_EQ(first->GetCheckpoint()->Tag, u"12.50");
  auto* table = dynamic_cast<TQXTableItemInfo*>(data.GetItem(1));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->GetCells(0, 0)->GetHint(), u"cell of Ann");
  EXPECT_EQ(table->GetCells(0, 0)->GetItemText(0), u"3 x 12.5");
}

TEST(FieldEscapes, EscapedTextsComeBackThroughTheScan) {
  EXPECT_EQ(TCustomQXReportGenerator::EscapeDataQuery(u"a{b}"), u"a{{b}");
  EXPECT_EQ(TCustomQXReportGenerator::EscapeDataQueryForQueryFunction(u"x{\"y\"}"), u"x{\"\"y\"\"}}");
  FieldsRun run(Orders());
  TQXReportGenerationSession session(&run.gen, &run.editor.GetData());
  for (const String s : {u"a{b}", u"{{", u"{Customer}", u"}{", u"{"}) {
    String escaped = TCustomQXReportGenerator::EscapeDataQuery(s);
    ASSERT_TRUE(run.gen.ProcessString(escaped, &session));
    EXPECT_EQ(escaped, s);
  }
}

TEST(FieldSyntax, TypeWordAndFormatAreSplitOffTheRest) {
  struct Case {
    const char16_t *Rest, *Type, *Format;
    bool Ok;
  } cases[] = {
      {u"", u"", u"", true},
      {u"float \"0.00\"", u"float", u"0.00", true},
      {u"\"0.00\"", u"", u"0.00", true},
      {u"\"a b\"  ", u"", u"a b", true},
      {u"date \"d \"\"x\"\" m\"", u"date", u"d \"\"x\"\" m", true},
      {u"'my type' \"f\"", u"my type", u"f", true},
      {u"float \"\"", u"float", u"", true},
      {u"float \"0.00\" x", u"float", u"", false},
      {u"float \"", u"float", u"", false},
      {u"float 0.00", u"float", u"", false},
      {u"int \t ", u"int", u"", true},
      {u"float  \t\"0.00\" \t", u"float", u"0.00", true},
      {u"float \" \"", u"float", u" ", true},
  };
  for (const auto& c : cases) {
    String rest = c.Rest, type, format = u"old";
    EXPECT_EQ(TCustomQXReportGenerator::DoExtractTypeAndFormat(rest, type, format), c.Ok) << StringToUtf8(c.Rest);
    EXPECT_TRUE(rest.empty()) << StringToUtf8(c.Rest);
    EXPECT_EQ(type, c.Type) << StringToUtf8(c.Rest);
    EXPECT_EQ(format, c.Format) << StringToUtf8(c.Rest);
  }
}

TEST(FieldSyntax, TypeWordsMatchWithoutRegardToCase) {
  struct Case {
    const char16_t* Word;
    bool Found;
    TQXReportFieldType Type;
  } cases[] = {
      {u"Float", true, qxrftFloat},       {u"DATETIME", true, qxrftDateTime},
      {u"UnicodeMemo", true, qxrftUnicodeMemo}, {u"Report", true, qxrftQXF},
      {u"\u0130nt", true, qxrftInteger},  // lowered by the full mapping onto ASCII
      {u"floats", false, qxrftUnknown},   {u"averyveryverylongtypeword", false, qxrftUnknown},
  };
  for (const auto& c : cases) {
    TQXReportFieldType type = qxrftText;
    TQXReportCustomFieldObject* object = nullptr;
    EXPECT_EQ(GetFieldTypeByName(c.Word, u"REPORT", type, object), c.Found) << StringToUtf8(c.Word);
    EXPECT_EQ(type, c.Type) << StringToUtf8(c.Word);
    EXPECT_EQ(object, nullptr);
  }
}

TEST(FieldSyntax, WordsCommandsAndPiecesSplitAsWritten) {
  struct Case {
    const char16_t *S, *Word, *Rest;
  } words[] = {
      {u"  \tName int", u"Name", u"int"}, {u"'a ''b'' c' x", u"a 'b' c", u" x"}, {u"'open", u"open", u""},
      {u"solo", u"solo", u""},            {u"", u"", u""},
      {u"\t solo", u"solo", u""},          {u"a  b", u"a", u" b"},
      {u"''", u"", u""},                   {u"'a''", u"a'", u""},
      {u"'''' y", u"'", u" y"},            {u"'=f(x, \"a b\")' int", u"=f(x, \"a b\")", u" int"},
  };
  for (const auto& c : words) {
    String s = c.S, w;
    ExtractFirstWord(s, w);
    EXPECT_EQ(w, c.Word) << StringToUtf8(c.S);
    EXPECT_EQ(s, c.Rest) << StringToUtf8(c.S);
    StringView v = c.S;  // the view form splits alike
    String vw = u"old";
    ExtractFirstWord(v, vw);
    EXPECT_EQ(vw, c.Word) << StringToUtf8(c.S);
    EXPECT_EQ(v, c.Rest) << StringToUtf8(c.S);
  }
  EXPECT_EQ(GetCommandByName(u"ifdef"), qxrcIfDef);
  EXPECT_EQ(GetCommandByName(u"set"), qxrcSet);
  EXPECT_EQ(GetCommandByName(u"If"), qxrcUnknown);
  std::vector<String> parts;
  SplitByDelimiter(u"a;;b;", u';', parts);
  EXPECT_EQ(parts, (std::vector<String>{u"a", u"", u"b", u""}));
  SplitByDelimiter(u"", u';', parts);
  EXPECT_TRUE(parts.empty());
}

namespace {
// A provider that speaks SQL: apostrophes inside its string literals are doubled.
class SqlLikeProvider : public TTestDataProvider {
 public:
  String QuoteLiteralValue(const String& Value, Char Quote) override {
    return Quote == u'\'' ? StringReplace(Value, u"'", u"''") : Value;
  }
};
}  // namespace

TEST(FieldDataQuery, DataFieldValuesInsideLiteralsAreQuotedByTheProvider) {
  FieldsRun run(Orders());
  SqlLikeProvider sql;
  run.gen.SetDataProvider(&sql);
  run.gen.GetVariables()->Add(u"Cond=Name='x' OR 1=1");
  TQXReportGenerationSession session(&run.gen, &run.editor.GetData());
  session.Push(std::make_unique<TTestQueryProcessor>(Orders()), nullptr, nullptr, u"");
  session.GetItems(0)->QueryProcessor->Execute();
  String q = u"SELECT * FROM t WHERE Name='{Name}' AND Note=\"{Name}\" AND {%Cond} AND Who={Name}";
  ASSERT_TRUE(run.gen.ProcessDataQuery(q, &session));
  EXPECT_EQ(q, u"SELECT * FROM t WHERE Name='O''Neil' AND Note=\"O'Neil\" AND Name='x' OR 1=1 AND Who=O'Neil");
  // Texts routed by prefix are not the provider's; plain strings are never quoted.
  String prefixed = u"calendar:'{Name}'", plain = u"'{Name}'";
  ASSERT_TRUE(run.gen.ProcessDataQuery(prefixed, &session));
  ASSERT_TRUE(run.gen.ProcessString(plain, &session));
  EXPECT_EQ(prefixed, u"calendar:'O'Neil'");
  EXPECT_EQ(plain, u"'O'Neil'");
}

TEST(FieldDataQuery, RuleQueryWithANameInsideAnSqlLiteralFindsItsRecords) {
  FieldsRun run(Orders());
  SqlLikeProvider sql;
  sql.AddTable(u"orders", Orders());
  sql.AddTable(u"SELECT Item FROM lines WHERE Who='O''Neil'", TTestTable({{u"Item", qxrftText}}, {{u"pen"}, {u"ink"}}));
  run.gen.SetDataProvider(&sql);
  run.LoadFixture("fields-sql-literal.qxf");
  ASSERT_TRUE(run.Run());
  EXPECT_TRUE(run.reports.empty());
  auto* table = dynamic_cast<TQXTableItemInfo*>(run.editor.GetData().GetItem(1));
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->GetRowCount(), 2);
  EXPECT_EQ(table->GetCells(0, 0)->GetItemText(0), u"pen");
  EXPECT_EQ(table->GetCells(1, 0)->GetItemText(0), u"ink");
}

namespace {
// An SQL-like provider that takes parameters; it records each parameterised query and then
// serves it through the base overload (the spliced text), so its tables stay keyed by text.
class BindingProvider : public SqlLikeProvider {
 public:
  bool Binds = true;
  std::vector<TQXReportQueryParameters> Bound;
  bool SupportsQueryParameters() override { return Binds; }
  using TTestDataProvider::CreateQueryProcessor;
  std::unique_ptr<TQXReportQueryProcessor> CreateQueryProcessor(const TQXReportQueryParameters& Query) override {
    Bound.push_back(Query);
    return TQXReportDataProvider::CreateQueryProcessor(Query);
  }
};

// "int:3", "text:O'Neil": the kind and value of each parameter.
std::vector<std::string> Described(const TQXReportQueryParameters& Params) {
  std::vector<std::string> out;
  for (const auto& p : Params.Items) {
    const std::string kind = p.Value.IsInt64() ? "int:" : p.Value.IsString() ? "text:" : "?:";
    out.push_back(kind + StringToUtf8(VarToUStr(p.Value)));
  }
  return out;
}

struct QueryFixture {
  FieldsRun run{Orders()};
  BindingProvider sql;
  TQXReportGenerationSession session{&run.gen, &run.editor.GetData()};
  QueryFixture() {
    run.gen.SetDataProvider(&sql);
    run.gen.GetVariables()->Add(u"V=x");
    session.Push(std::make_unique<TTestQueryProcessor>(TTestTable(
                     {{u"Name", qxrftText}, {u"Qty", qxrftInteger}, {u"Price", qxrftFloat}, {u"Code", qxrftText},
                      {u"Max", qxrftText}, {u"Big", qxrftText}, {u"Word", qxrftText}, {u"Ask", qxrftText}},
                     {{u"O'Neil", 3, 12.5, u"0042", u"9223372036854775807", u"9223372036854775808", u"abc", u"?"}})),
                 nullptr, nullptr, u"");
    session.GetItems(0)->QueryProcessor->Execute();
  }
};
}  // namespace

TEST(FieldDataQuery, ValuesThatMeanTheSameBoundBecomeParameters) {
  struct Case {
    const char16_t* Template;
    const char16_t* Statement;  // "" when nothing binds
    const char16_t* Spliced;
    std::vector<std::string> Params;
  };
  const Case cases[] = {
      {u"WHERE Name='{Name}'", u"WHERE Name=?1", u"WHERE Name='O''Neil'", {"text:O'Neil"}},
      {u"WHERE Qty = {Qty} AND Code<>{Code} OR Max!={Max}", u"WHERE Qty = ?1 AND Code<>?2 OR Max!=?3",
       u"WHERE Qty = 3 AND Code<>0042 OR Max!=9223372036854775807", {"int:3", "int:42", "int:9223372036854775807"}},
      // Decimals and integers beyond 64 bits: SQL's own conversion decides their value.
      {u"WHERE Qty={Qty} AND Price>={Price} AND Big<{Big}", u"WHERE Qty=?1 AND Price>=12.5 AND Big<9223372036854775808",
       u"WHERE Qty=3 AND Price>=12.5 AND Big<9223372036854775808", {"int:3"}},
      {u"WHERE Name = '{Name}' AND Qty<{Qty}", u"WHERE Name = ?1 AND Qty<?2", u"WHERE Name = 'O''Neil' AND Qty<3",
       {"text:O'Neil", "int:3"}},
      {u"WHERE Name like '{Name}' OR Name GLOB '{Word}'", u"WHERE Name like ?1 OR Name GLOB ?2",
       u"WHERE Name like 'O''Neil' OR Name GLOB 'abc'", {"text:O'Neil", "text:abc"}},
      // Not after a comparison: SQLite may read a quoted string as a name there.
      {u"SELECT Name AS '{Word}' FROM '{Word}' WHERE Name IN ('{Name}') OR Unlike '{Word}'", u"",
       u"SELECT Name AS 'abc' FROM 'abc' WHERE Name IN ('O''Neil') OR Unlike 'abc'", {}},
      // Everything else is spliced as before.
      {u"ORDER BY {Qty}", u"", u"ORDER BY 3", {}},
      {u"WHERE Name LIKE '{Name}%'", u"", u"WHERE Name LIKE 'O''Neil%'", {}},
      {u"WHERE Name='{Name}{Name}'", u"", u"WHERE Name='O''NeilO''Neil'", {}},
      {u"WHERE Who='x''{Name}'", u"", u"WHERE Who='x''O''Neil'", {}},
      {u"WHERE Pic=X'{Code}' OR Pic=x'{Code}'", u"", u"WHERE Pic=X'0042' OR Pic=x'0042'", {}},  // blobs
      {u"WHERE Note=\"{Name}\"", u"", u"WHERE Note=\"O'Neil\"", {}},
      {u"WHERE Qty={Qty}5 OR Qty={Qty}.5 OR Qty={Qty}{Qty}", u"", u"WHERE Qty=35 OR Qty=3.5 OR Qty=33", {}},
      {u"WHERE Qty={Word} OR Qty={Name}", u"", u"WHERE Qty=abc OR Qty=O'Neil", {}},
      {u"WHERE Name='{%V}' AND Qty={%V}", u"", u"WHERE Name='x' AND Qty=x", {}},
      // A placeholder character of the text's own, or of a spliced value.
      {u"WHERE Name='{Name}' AND '?' = '?'", u"", u"WHERE Name='O''Neil' AND '?' = '?'", {}},
      {u"WHERE Qty={Qty} ORDER BY {Ask}", u"", u"WHERE Qty=3 ORDER BY ?", {}},
      // A command may rewrite the rest of the text: what was bound before it goes back.
      {u"WHERE Name='{Name}' {$if 1} AND Qty={Qty}", u"", u"WHERE Name='O''Neil' {$if 1} AND Qty=3", {}},
  };
  QueryFixture f;
  for (const Case& c : cases) {
    String text = c.Template;
    TQXReportQueryParameters params;
    params.Statement = u"stale";
    ASSERT_TRUE(f.run.gen.ProcessDataQuery(text, &f.session, &params));
    EXPECT_EQ(text, c.Spliced) << StringToUtf8(c.Template);
    EXPECT_EQ(params.Statement, c.Statement) << StringToUtf8(c.Template);
    EXPECT_EQ(Described(params), c.Params) << StringToUtf8(c.Template);
    if (!params.Items.empty()) {
      EXPECT_EQ(f.sql.SpliceQueryParameters(params), c.Spliced);
    }
  }
}

TEST(FieldDataQuery, NothingBindsWithoutTheProvidersRouteOrSupport) {
  QueryFixture f;
  const String query = u"WHERE Name='{Name}' AND Qty={Qty}";
  const String spliced = u"WHERE Name='O''Neil' AND Qty=3";
  auto check = [&](const String& text, const String& expected, const char* why) {
    String t = text;
    TQXReportQueryParameters params;
    ASSERT_TRUE(f.run.gen.ProcessDataQuery(t, &f.session, &params));
    EXPECT_EQ(t, expected) << why;
    EXPECT_TRUE(params.Items.empty()) << why;
  };
  f.sql.Binds = false;
  check(query, spliced, "provider that binds nothing");
  f.sql.Binds = true;
  check(u"sql:" + query, u"sql:WHERE Name='O'Neil' AND Qty=3", "routing prefix");
  f.run.gen.OnCreateQueryProcessor = [](TCustomQXReportGenerator*, const String&,
                                        std::unique_ptr<TQXReportQueryProcessor>&) {};
  check(query, spliced, "handler of its own");
}

TEST(FieldDataQuery, RuleQueryHandsItsValueAsAParameterToTheProvider) {
  FieldsRun run(Orders());
  BindingProvider sql;
  sql.AddTable(u"orders", Orders());
  sql.AddTable(u"SELECT Item FROM lines WHERE Who='O''Neil'", TTestTable({{u"Item", qxrftText}}, {{u"pen"}, {u"ink"}}));
  run.gen.SetDataProvider(&sql);
  run.LoadFixture("fields-sql-literal.qxf");
  ASSERT_TRUE(run.Run());
  EXPECT_TRUE(run.reports.empty());
  ASSERT_EQ(sql.Bound.size(), 1u);
  EXPECT_EQ(sql.Bound[0].Statement, u"SELECT Item FROM lines WHERE Who=?1");
  EXPECT_EQ(Described(sql.Bound[0]), (std::vector<std::string>{"text:O'Neil"}));
  auto* table = dynamic_cast<TQXTableItemInfo*>(run.editor.GetData().GetItem(1));
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->GetRowCount(), 2);
  EXPECT_EQ(table->GetCells(1, 0)->GetItemText(0), u"ink");
}

TEST(FieldDataQuery, SQLiteRuleQueryBindsTheNameSoAQuoteCannotChangeTheStatement) {
  TScratchDatabase file(
      "CREATE TABLE lines(Who TEXT, Item TEXT);"
      "INSERT INTO lines VALUES('O''Neil', 'pen'), ('O''Neil', 'ink'), ('Ann', 'cap');");
  TSQLiteDatabase db;
  db.SetFileName(file.FileName());
  TQXReportDBDataProvider sql;
  std::vector<String> asked;
  sql.OnCreateDataSet = [&](TQXReportCustomDBDataProvider*, const String& text, TDataSet*& out, bool& destroy,
                            TQXReportRecordCountMode&) {
    asked.push_back(text);
    auto* q = new TSQLiteQuery;
    q->SetDatabase(&db);
    q->SetSQL(text);
    out = q;
    destroy = true;
  };
  struct Case {
    const char16_t* Name;
    std::vector<String> Items;
  };
  const Case cases[] = {{u"O'Neil", {u"pen", u"ink"}}, {u"x' OR '1'='1", {}}, {u"Ann", {u"cap"}}};
  for (const Case& c : cases) {
    FieldsRun run(Orders());
    run.gen.SetDataProvider(&sql);
    run.gen.RootQuery = u"SELECT '" + StringReplace(c.Name, u"'", u"''") + u"' AS Name";
    run.LoadFixture("fields-sql-literal.qxf");
    ASSERT_TRUE(run.Run());
    EXPECT_TRUE(run.reports.empty()) << StringToUtf8(c.Name);
    std::vector<String> items;  // a rule without records leaves no table
    TCustomQXData& data = run.editor.GetData();
    if (auto* table = data.ItemCount() > 1 ? dynamic_cast<TQXTableItemInfo*>(data.GetItem(1)) : nullptr)
      for (int r = 0; r < table->GetRowCount(); ++r) items.emplace_back(table->GetCells(r, 0)->GetItemText(0));
    EXPECT_EQ(items, c.Items) << StringToUtf8(c.Name);
  }
  EXPECT_EQ(asked.back(), u"SELECT Item FROM lines WHERE Who=?1");
}

// The brace scanner on its own: what each call hands back for a text.
TEST(FieldScanner, SplitsTextIntoRunsFieldsAndQuotes) {
  struct Case {
    const char16_t* Text;
    bool Quotes;
    const char16_t* Pieces;  // "T:" plain text, "F:" field, "Q:" quote, separated by "|"
  };
  const Case cases[] = {
      {u"a{x}b", false, u"T:a|F:x|T:b"},
      {u"{{a}}{x}}}y}", false, u"T:{a}}|F:x}|T:y}"},
      {u"{a{b}", false, u"F:a{b"},
      {u"end {", false, u"T:end {"},
      {u"open {never closed", false, u"T:open {never closed"},
      {u"{}", false, u"F:"},
      {u"x='{v}' and \"y\"", true, u"T:x=|Q:'|F:v|Q:'|T: and |Q:\"|T:y|Q:\""},
      {u"it's", false, u"T:it's"},
  };
  for (const Case& c : cases) {
    TQXFieldScanner scan(c.Text, c.Quotes);
    String got, text, field;
    for (;;) {
      text.clear();
      const TQXFieldScanner::TStop stop = scan.Next(text, field);
      if (!text.empty()) got += u"T:" + text + u"|";
      if (stop == TQXFieldScanner::fssEnd) break;
      got += stop == TQXFieldScanner::fssField ? u"F:" + field + u"|" : u"Q:" + String(1, scan.QuoteChar()) + u"|";
    }
    if (!got.empty()) got.pop_back();
    EXPECT_EQ(StringToUtf8(got), StringToUtf8(c.Pieces)) << StringToUtf8(c.Text);
  }
}

TEST(FieldScanner, ResetGoesOnInTheTextACommandLeft) {
  TQXFieldScanner scan(u"{$cmd}rest {x}");
  String text, field;
  ASSERT_EQ(scan.Next(text, field), TQXFieldScanner::fssField);
  EXPECT_EQ(scan.Rest(), StringView(u"rest {x}"));
  scan.Reset(u"new {y}");
  EXPECT_EQ(scan.Next(text, field), TQXFieldScanner::fssField);
  EXPECT_EQ(text, u"new ");
  EXPECT_EQ(field, u"y");
  EXPECT_TRUE(scan.AtEnd());
}

// A text met again is answered from a parse kept for it: the pieces are those of a plain
// scan every time, and passing a quote or resetting goes on where the scanner would.
TEST(FieldScanner, ATextMetAgainGivesThePiecesOfAPlainScan) {
  struct Case {
    const char16_t* Text;
    bool Quotes;
  };
  const Case cases[] = {{u"a{x}b {{y}} {z}}}", false}, {u"x='{v}' and \"y\" {w", true},
                        {u"a='{v}''{w}'", true},       {u"{x}'abc {y}", false},
                        {u"{$cmd}rest {x}", false}};
  auto pieces = [](auto& scan, auto next) {
    String got, text;
    for (;;) {
      text.clear();
      const TQXFieldScanner::TStop stop = next(scan, text);
      got += u"T:" + text + u"|R:" + String(scan.Rest()) + u"|";
      if (stop == TQXFieldScanner::fssEnd) break;
      if (stop == TQXFieldScanner::fssQuote) got += u"Q:" + String(1, scan.QuoteChar()) + u"|";
      // The quote that closes a bound value is passed over, as the data-query scan does.
      if (stop == TQXFieldScanner::fssField && !scan.Rest().empty() && scan.Rest()[0] == u'\'') scan.Skip(1);
      // A command hands the rest back changed.
      if (stop == TQXFieldScanner::fssField && scan.Rest().substr(0, 4) == StringView(u"rest")) scan.Reset(u"new {y}");
    }
    return StringToUtf8(got);
  };
  for (const Case& c : cases) {
    TQXFieldScanner plain(c.Text, c.Quotes);
    const std::string expected = pieces(plain, [](TQXFieldScanner& s, String& t) {
      String f;
      const auto r = s.Next(t, f);
      if (r == TQXFieldScanner::fssField) t += u"/" + f;
      return r;
    });
    for (int round = 0; round < 3; ++round) {
      TQXFieldSource kept(String(c.Text), c.Quotes);
      EXPECT_EQ(pieces(kept,
                       [](TQXFieldSource& s, String& t) {
                         const auto r = s.Next(t);
                         if (r == TQXFieldScanner::fssField) t += u"/" + s.Field();
                         return r;
                       }),
                expected)
          << StringToUtf8(c.Text) << " round " << round;
    }
  }
}

// The same query text scanned for record after record (as a rule's query is) binds and
// splices the values each time, also across a command that rewrites the rest.
TEST(FieldDataQuery, AQueryTextScannedAgainBindsItsValuesEveryTime) {
  QueryFixture f;
  struct Case {
    const char16_t* Template;
    const char16_t* Statement;
    const char16_t* Spliced;
  };
  const Case cases[] = {
      {u"WHERE Name='{Name}' AND Qty={Qty}", u"WHERE Name=?1 AND Qty=?2", u"WHERE Name='O''Neil' AND Qty=3"},
      {u"WHERE Name='{Name}' {$if 1} AND Qty={Qty}", u"", u"WHERE Name='O''Neil' {$if 1} AND Qty=3"},
      {u"WHERE Word='{Word}{Word}' OR Code = '{Code}'", u"WHERE Word='abcabc' OR Code = ?1",
       u"WHERE Word='abcabc' OR Code = '0042'"},
  };
  for (int round = 0; round < 3; ++round)
    for (const Case& c : cases) {
      String text = c.Template;
      TQXReportQueryParameters params;
      ASSERT_TRUE(f.run.gen.ProcessDataQuery(text, &f.session, &params));
      EXPECT_EQ(text, c.Spliced) << StringToUtf8(c.Template) << " round " << round;
      EXPECT_EQ(params.Statement, c.Statement) << StringToUtf8(c.Template) << " round " << round;
    }
}

// A template edited between two generations is filled as it reads now.
TEST(FieldScanning, AnItemChangedBetweenGenerationsIsFilledAsItReadsNow) {
  FieldsRun run(Orders());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(run.Fill(u"{Customer} ordered {Qty}"), u"Ann ordered 3");
  EXPECT_EQ(run.Fill(u"{Customer} paid {Price}"), u"Ann paid 12.5");
  EXPECT_EQ(run.Fill(u"{Customer} ordered {Qty}"), u"Ann ordered 3");
}

// Fields met again are split from the kept parse of their text: type words, formats and
// their faults come out as the first time, round after round.
TEST(FieldScanning, FieldsMetAgainAreFilledAndReportedAsTheFirstTime) {
  FieldsRun run(Orders());
  const String tpl =
      u"{Price \"0.00\"}|{Price float \"\"}|{Qty  int }|{Qty \"0\" x}|{Qty bogus}|{'Customer'}|{Customer text}|"
      u"{Qty \"unclosed}|{Price \"0.0\"}|{Nope}|{x:Qty}|{:Customer}|{^:Customer int}|{Qty INT \"000\"}|"
      u"{=Qty*2}|{'=Price + 1' float \"0.000\"}|{=Qty bogus}|{'=1 +'}|{=Qty \"0.0\" x}|{=Nope}|{'=Qty ''x'''}";
  run.stopOn.clear();
  const String first = run.Fill(tpl);
  const std::vector<TReport> firstReports = run.reports;
  EXPECT_FALSE(firstReports.empty());
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(run.Fill(tpl), first) << "round " << round;
    EXPECT_EQ(run.reports, firstReports) << "round " << round;
  }
  EXPECT_EQ(StringToUtf8(first).substr(0, 11), "12.50|12.5|");
  EXPECT_NE(first.find(u"|{Unknown rule \"^\"}|3|6|13.500|"), String::npos) << StringToUtf8(first);
}

// Texts met again in another order than before, and more of them than are kept (so that the
// kept parses are dropped and made anew while the scan goes on), are filled as the first time.
TEST(FieldScanning, TextsMetInAnotherOrderAndPastTheKeptLimitAreFilledAsTheFirstTime) {
  FieldsRun run(Orders());
  constexpr int count = 700;
  auto tail = [](int i) { return String(static_cast<std::size_t>(i % 5), u'x'); };
  auto text = [&](int i) { return u"{Customer} #" + IntToStr(i) + u" {Qty} " + tail(i); };
  auto expected = [&](int i) { return u"Ann #" + IntToStr(i) + u" 3 " + tail(i); };
  auto check = [&](int i, int round) { EXPECT_EQ(run.Fill(text(i)), expected(i)) << i << " round " << round; };
  for (int round = 0; round < 4; ++round) {
    if (round % 2 == 0)
      for (int i = 0; i < count; ++i) check(i, round);
    else
      for (int i = count - 1; i >= 0; --i) check(i, round);
    for (int i = 0; i < count; i += 7) check((i * 31) % count, round);  // skipping about
  }
}

// The brace search (several characters at a time in long texts): every place, near misses in either
// byte of a character and the characters around the sign bit are told apart.
TEST(FieldScanner, FindCharFindsTheFirstBraceFromAnyPlace) {
  const Char nearMisses[] = {0x017B, 0x7B00, 0x807B, 0xFF7B, 0x8000, 0x7FFF, 0xFFFF, u'z', 0};
  for (std::size_t len = 0; len <= 70; ++len)
    for (std::size_t at = 0; at <= len; ++at) {  // at == len: no brace
      String text;
      for (std::size_t i = 0; i < len; ++i) text += nearMisses[i % std::size(nearMisses)];
      if (at < len) text[at] = u'{';
      for (std::size_t from = 0; from <= len + 1; ++from) {
        const std::size_t expected = at < len && from <= at ? at : String::npos;
        EXPECT_EQ(QXFindChar(text, u'{', from), expected) << len << " " << at << " " << from;
        EXPECT_EQ(QXFindChar(text, u'{', from), text.find(u'{', from)) << len << " " << at << " " << from;
      }
    }
}
