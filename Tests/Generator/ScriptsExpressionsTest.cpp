// Expression services of the generator: truth values, identifiers and the generator's
// functions in templates and scripts (query() re-entering the calculator), and the value
// strings of visualizers and colour changers.
#include <gtest/gtest.h>

#include "Expressions/fmxQXReportExprCalculator.h"
#include "ScriptsTestUtil.h"

using namespace qx;
using namespace qx::test;

namespace {

// Three records with the edge values that later expectations are built on: the second has a null
// Amount, an empty Note and a false Paid, and the third has a Note made of digits. Changing one
// cell changes the expected strings and value lists of several tests.
TTestTable Orders() {
  return TTestTable({{u"Id", qxrftInteger}, {u"Amount", qxrftFloat}, {u"Note", qxrftText}, {u"Paid", qxrftBoolean}},
                    {{1, 2.5, u"first", true}, {2, Variant::Null(), u"", false}, {3, 4.0, u"12", true}});
}

TEST(TruthValues, WordsNumbersAndTexts) {
  TQXReportGenerator g;
  struct Case {
    const char16_t* Text;
    int Expected;  // 1 true, 0 false, -1 no truth value
  };
  // Words match in any case, but the text is not trimmed: " yes" with its leading blank has no
  // truth value, and neither has the empty text.
  const Case cases[] = {{u"Yes", 1}, {u"ON", 1}, {u"1", 1}, {u"t", 1},   {u"No", 0},    {u"0", 0},
                        {u"off", 0}, {u"F", 0},  {u" yes", -1}, {u"", -1}, {u"nein", -1}};
  for (const Case& c : cases) {
    bool res = false;
    // The returned bool says whether there is a truth value at all, and res is read only when
    // there is. Both are folded into one number so that "no truth value" can't pass for false.
    const int got = g.EvaluateString(c.Text, res) ? (res ? 1 : 0) : -1;
    EXPECT_EQ(got, c.Expected) << StringToUtf8(c.Text);
  }
  // "nein" had no truth value in the table above. Once the generator's own texts are replaced it
  // counts as false, again in any case.
  g.GetTexts()->SetText(qxrgtiFalse, u"Nein");
  g.GetTexts()->SetText(qxrgtiTrue, u"Ja");
  // Starts as the opposite of the expected answer, so the check fails if the call leaves res
  // alone.
  bool res = true;
  ASSERT_TRUE(g.EvaluateString(u"NEIN", res));
  EXPECT_FALSE(res);
  ASSERT_TRUE(g.EvaluateString(u"jA", res));
  EXPECT_TRUE(res);

  // Unassigned and null values count as false. Numbers are compared with a small tolerance:
  // 0.000000001 is still zero, 0.00000001 is not, and the sign doesn't matter. The text "ja" is
  // judged by the same generator, after its true text became "Ja", and a date has no truth value.
  const std::pair<Variant, int> values[] = {{Variant(), 0},     {Variant::Null(), 0}, {Variant(0.000000001), 0},
                                            {Variant(0.00000001), 1}, {Variant(-3), 1}, {Variant(false), 0},
                                            {Variant(u"ja"), 1},  {Variant::FromDateTime(45000.0), -1}};
  for (const auto& [v, expected] : values) {
    bool r = false;
    const int got = g.EvaluateVariant(v, r) ? (r ? 1 : 0) : -1;
    EXPECT_EQ(got, expected) << StringToUtf8(VarToStr(v));
  }
}

// An editor with a template, a generator over the orders table and the recorded errors. The error
// handler captures this, so a Report must stay where it was built and not be copied or moved.
struct Report {
  TCustomQuillon Editor;
  TScriptedGenerator G;
  std::vector<int> CalculatorCodes;  // the callbacks' codes of failed expressions
  // With an empty Root no root query is set, so the body is not repeated per record and any query
  // that runs comes from a script or an expression.
  explicit Report(const std::vector<std::string>& Paras, const String& Root = u"orders") {
    LoadText(Editor, Paragraphs(Paras));
    G.Provider.AddTable(u"orders", Orders());
    G.GetVariables()->Add(u"yes=1");
    if (!Root.empty()) QXReportSetRootDataQuery(&Editor, Root, false);
    // Replaces the handler set by the TScriptedGenerator constructor, so StopOn has no effect in
    // these tests and Proceed keeps the value it came with.
    G.OnError = [this](TCustomQXReportGenerator*, TQXReportGeneratorError Code, const String& Text, TObject* Obj,
                       bool&) {
      G.Errors.push_back({Code, Text});
      // Obj is a calculator only for some reports. The others fail the cast and show up in
      // G.Errors alone, which is why the two lists can differ in length.
      if (auto* calc = dynamic_cast<TQXExpressionCalculator*>(Obj)) CalculatorCodes.push_back(calc->IdentifierErrorCode());
    };
  }
  // Execute must return true even in the tests whose expressions fail: a reported error alone
  // doesn't make the generation fail.
  std::string Run() {
    EXPECT_TRUE(G.Execute(&Editor, false));
    return Picture(Editor.GetData());
  }
};

TEST(ExpressionServices, IdentifiersAndFunctionsInTemplates) {
  // An expression with blanks stands in apostrophes; variables are texts.
  Report r({"{=recno(0)}:{'=Id * 10'}:{=Note}:{=defined(Amount)}:{'=%yes + \"!\"'}"});
  // For the first record recno(0) is 1, Id * 10 is 10, and %yes is the text "1", so + joins it to
  // "1!" instead of adding. The second record shows that defined() is false for a null field,
  // although the field exists.
  EXPECT_EQ(r.Run(), "|1:10:first:true:1!|2:20::false:1!|3:30:12:true:1!");
  EXPECT_TRUE(r.G.Errors.empty());
}

TEST(ExpressionServices, FailingCallbacksGiveTheirCodes) {
  Report r({"{=recno(-1)}{=recno(5)}{=%nope}{=#Year}{=Missing}{=other:Id}{=sum(Amount)}"});
  r.Run();
  // A failing field doesn't keep the later fields or records from being calculated, so 7 * 3
  // reports arrive.
  EXPECT_EQ(r.CalculatorCodes.size(), 21u);  // seven fields, three records
  // Compares the first record's codes in field order. A missing field and a field of a missing
  // rule have different codes, while both recno() calls and sum() outside its context share one.
  EXPECT_EQ(std::vector<int>(r.CalculatorCodes.begin(), r.CalculatorCodes.begin() + 7),
            (std::vector<int>{qxrgeFuncBadParam, qxrgeFuncBadParam, qxrgeVariableUnknown, qxrgeCrossTabWrongContext,
                              qxrgeFieldUnknown, qxrgeFieldUnknownRule, qxrgeFuncBadParam}));
}

TEST(ExpressionServices, QueryJoinsFilledTemplatesAndReentersCalculator) {
  Report r({"body"}, u"");
  // Quotes are doubled once for each string they are nested in. In %nested every record gives
  // recno(0) * 2, so 2, 4 and 6 are joined with an empty separator to "246".
  SetScript(r.Editor, qxrsOnStart,
            u"set %all = query(\"orders\", \"<{Id}>\", \", \")\n"
            u"set %nested = query(\"orders\", \"{'=recno(0) * 2'}\", \"\")\n"
            u"set %none = query(\"\", \"x\", \",\")\n"
            u"set %one = query(\"orders\", \"{'=query(\"\"orders\"\", \"\"x\"\", \"\"\"\")'}\", \"|\")");
  int created = 0;
  // Only counts the calls. It leaves the processor pointer unset, and the tables of Provider still
  // answer the queries.
  r.G.OnCreateQueryProcessor = [&](TCustomQXReportGenerator*, const String&,
                                   std::unique_ptr<TQXReportQueryProcessor>&) { ++created; };
  r.Run();
  EXPECT_EQ(r.G.Var(u"all"), u"<1>, <2>, <3>");
  EXPECT_EQ(r.G.Var(u"nested"), u"246");
  EXPECT_EQ(r.G.Var(u"none"), u"");
  EXPECT_EQ(r.G.Var(u"one"), u"xxx|xxx|xxx");
  // %all and %nested take one processor each. %none has an empty query name and takes none. %one
  // takes one for its outer query and one for the inner query of each of the three records.
  EXPECT_EQ(created, 2 + 1 + 3);
  EXPECT_TRUE(r.G.Errors.empty());
}

TEST(ExpressionServices, QueryFailuresEndTheExpression) {
  Report r({"body"}, u"");
  r.G.Provider.AddTable(u"broken", Orders().FailExecute());
  // No table has this name, so no processor is found. The other script fails later, when an
  // existing processor is executed, and so gets a different code.
  SetScript(r.Editor, qxrsOnStart, u"set %a = query(\"unknown\", \"x\", \",\")\nset %b = 1");
  SetScript(r.Editor, qxrsOnEnd, u"$set %c = query(\"broken\", \"x\", \",\")");
  r.Run();
  // Both codes arrive in script order: the failure in the start script doesn't keep the end script
  // from running.
  EXPECT_EQ(r.CalculatorCodes, (std::vector<int>{qxrgeNoQueryProcessor, qxrgeQueryExecution}));
  EXPECT_EQ(r.G.Var(u"b"), u"");  // the failed line ended the script
}

TEST(ExpressionServices, QueryCallingItselfEndsWithARecursionReport) {
  // The template of query() is a variable whose text calls query() with that variable.
  Report r({"[{'=query(\"orders\", %t, \"\")'}]"}, u"");
  // Filling the template evaluates %t, whose text is again a query() with %t as its template, so
  // each level opens the next one until the generator reports an error.
  r.G.GetVariables()->Add(u"t={'=query(\"orders\", %t, \"\")'}");
  r.Run();
  ASSERT_FALSE(r.G.Errors.empty());
  EXPECT_EQ(r.G.Errors.front().Code, qxrgeFuncCannotBeCalculated);
  // The code alone isn't enough, as a text that grows too long is reported with the same one.
  EXPECT_NE(StringToUtf8(r.G.Errors.front().Text).find("recursion"), std::string::npos);
}

TEST(ExpressionServices, TextsStopGrowingAtTheOneBound) {
  Report r({"body"}, u"");
  // A variable doubling itself: 2^25 characters would pass the bound.
  String script = u"set %v = \"x\"\n";
  // After 24 doublings the text has 2^24 = 16,777,216 characters. The 25th fails and ends the
  // script, so the 26th is never tried and %v keeps its last good value.
  for (int i = 0; i < 26; ++i) script += u"set %v = %v + %v\n";
  SetScript(r.Editor, qxrsOnStart, script);
  // query() joining three records of 6M characters each.
  SetScript(r.Editor, qxrsOnEnd, u"set %q = query(\"orders\", \"{'=repeat(\"\"x\"\", 6000000)'}\", \"\")");
  r.Run();
  EXPECT_EQ(r.G.Var(u"v").size(), std::size_t{1} << 24);  // the last doubling that fits
  EXPECT_EQ(r.G.Var(u"q"), u"");
  // One report per script: the failed doubling, then the failed query(), whose 3 * 6,000,000
  // characters are more than the bound allows.
  EXPECT_EQ(r.G.Codes(), (std::vector<TQXReportGeneratorError>{qxrExpressionEvaluationError, qxrExpressionEvaluationError}));
  EXPECT_EQ(r.CalculatorCodes.back(), qxrgeFuncCannotBeCalculated);
}

TEST(ExpressionServices, FieldsOfOneStringShareTheTextBound) {
  Report r({"body"}, u"");
  const String big = u"{'=repeat(\"\"x\"\", 6000000)'}";
  // Each record asks for 3 * 6,000,000 characters and a "!". Two values fit within the bound, the
  // third doesn't.
  SetScript(r.Editor, qxrsOnStart, u"set %q = query(\"orders\", \"" + big + big + big + u"!\", \"\")");
  r.Run();
  // Per record the third value is dropped and reported (the rest of the string stays);
  // the second record's text then takes the joined result past the bound, and query() fails.
  EXPECT_EQ(r.G.Codes(), (std::vector<TQXReportGeneratorError>{qxrgeFieldInvalidValue, qxrgeFieldInvalidValue,
                                                               qxrExpressionEvaluationError}));
  // The failed query() leaves %q unassigned, so no partly joined text is kept. The third record
  // isn't reached either, or a third field error would be listed.
  EXPECT_EQ(r.G.Var(u"q"), u"");
}

struct ValueCase {
  const char16_t* ValueString;
  Variant Expected;  // null: not valid
  std::vector<TQXReportGeneratorError> Errors;
};

TEST(ExpressionServices, ValueStringsGiveNumbersOrReportAndClearValidity) {
  // Expected values come from the first record. A blank outside apostrophes ends the value and
  // starts a type word, so an expression with blanks needs apostrophes. A type word can convert
  // through text: Id*1 becomes "1", which is true, while Id+1 becomes "2", which has no truth
  // value.
  const ValueCase cases[] = {
      {u"", Variant::Null(), {}},
      {u"Id", Variant(std::int64_t{1}), {}},
      {u"Amount", Variant(2.5), {}},
      {u"Paid", Variant(true), {}},
      {u"%yes", Variant(std::int64_t{1}), {}},
      {u"=Id*4", Variant(std::int64_t{4}), {}},
      {u"'=Id * 4'", Variant(std::int64_t{4}), {}},
      {u"%empty", Variant::Null(), {qxrgeVariableInvalidValue}},
      {u"%nope", Variant::Null(), {qxrgeVariableInvalidValue}},
      {u"'=Id +'", Variant::Null(), {qxrExpressionParserError}},
      {u"=Id +", Variant::Null(), {qxrgeFieldUnknownType}},  // "+" is read as the type word
      {u"=Note", Variant::Null(), {qxrgeInvalidTypeCast}},
      {u"Note", Variant::Null(), {qxrgeInvalidTypeCast}},
      {u"Missing", Variant::Null(), {qxrgeFieldUnknown}},
      {u"#", Variant::Null(), {qxrgeCrossTabWrongContext}},
      {u"sum(Amount)", Variant::Null(), {qxrgeFuncBadParam}},
      {u"frob(Amount)", Variant::Null(), {qxrgeFuncUnknown}},
      {u"sumAmount)", Variant::Null(), {qxrgeFuncParenthesisExpected}},
      // type words and formats
      {u"Amount int", Variant(std::int64_t{2}), {}},  // 2.5 to the even neighbour
      {u"Id float \"0.0\"", Variant(1.0), {}},
      {u"=Id*1 bool", Variant(true), {}},  // the text "1" is true
      {u"=Id+1 bool", Variant::Null(), {qxrgeFieldInvalidValue}},  // "2" has no truth value
      {u"Note int", Variant::Null(), {qxrgeFieldInvalidValue}},
      {u"Id text", Variant::Null(), {qxrgeInvalidTypeCast}},
      {u"Id bogus", Variant::Null(), {qxrgeFieldUnknownType}},
      {u"Id float \"0.0", Variant::Null(), {qxrgeInvalidFormatString}},
  };
  Report r({"body"});
  // A variable that exists without a text is reported with the same code as one that doesn't
  // exist.
  r.G.GetVariables()->Add(u"empty=");
  bool checked = false;
  // Field names can be resolved only through a session with a current record, so the cases run
  // inside this event.
  r.G.OnProcessRecord = [&](TCustomQXReportGenerator*, const String&, TQXRowGenerationCustomRule*,
                            TQXReportTableCellData*, TQXReportGenerationSession* Session, int RecNo,
                            TQXReportQueryProcessor*) {
    if (RecNo != 0) return;
    checked = true;
    for (const ValueCase& c : cases) {
      r.G.Errors.clear();
      // Both outputs start with wrong values, so a case passes only if the call sets them itself,
      // to null where no value results.
      Variant v = u"stale";
      bool ok = false;
      // The result is true for failing strings too: it doesn't tell whether the value is valid, ok
      // does.
      EXPECT_TRUE(r.G.CalculateValueString(c.ValueString, Session, v, ok));
      const std::string name = StringToUtf8(c.ValueString);
      // Validity goes with the absence of reports, not with a value: the empty string is valid and
      // gives null.
      EXPECT_EQ(ok, c.Errors.empty()) << name;
      EXPECT_TRUE(v.Identical(c.Expected)) << name << " gave " << StringToUtf8(VarToStr(v));
      EXPECT_EQ(r.G.Codes(), c.Errors) << name;
    }
  };
  r.Run();
  // Without this the test would pass unnoticed if the event never came.
  EXPECT_TRUE(checked);
}

TEST(ExpressionServices, NullFieldValueIsNotValid) {
  Report r({"body"});
  std::vector<bool> valid;
  r.G.OnProcessRecord = [&](TCustomQXReportGenerator*, const String&, TQXRowGenerationCustomRule*,
                            TQXReportTableCellData*, TQXReportGenerationSession* Session, int,
                            TQXReportQueryProcessor*) {
    Variant v;
    // Starts as true, so the null Amount of the second record has to clear it.
    bool ok = true;
    (void)r.G.CalculateValueString(u"Amount", Session, v, ok);  // ok tells
    valid.push_back(ok);
  };
  r.Run();
  EXPECT_EQ(valid, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(r.G.Codes(), std::vector<TQXReportGeneratorError>{qxrgeFieldInvalidValue});
}

}  // namespace
