// Document scripts run through Execute: assignments, conditional blocks, the moments they
// run at, and how a failing line or a stop ends them.
#include <gtest/gtest.h>

#include "ScriptsTestUtil.h"

using namespace qx;
using namespace qx::test;

namespace {

struct ScriptCase {
  const char* Name;
  const char16_t* Script;
  const char16_t* ExpectedVars;  // "a=1,b=2" over the variables a, b, c
  std::vector<TQXReportGeneratorError> Errors;
};

// Lists the variables in the fixed order a, b, c. An absent variable and one with an empty text
// both read as "" and are left out, so a case can't tell them apart.
String VarsOf(const TScriptedGenerator& G) {
  String s;
  for (const char16_t* n : {u"a", u"b", u"c"}) {
    const String v = G.Var(n);
    if (v.empty()) continue;
    if (!s.empty()) s += u",";
    s += String(n) + u"=" + v;
  }
  return s;
}

class ScriptLines : public ::testing::TestWithParam<ScriptCase> {};

// Execute must succeed in every case, also where an error is expected: StopOn is empty, so no
// report asks for a stop.
TEST_P(ScriptLines, RunAsWritten) {
  const ScriptCase& c = GetParam();
  TCustomQuillon editor;
  LoadText(editor, Paragraphs({"body"}));
  SetScript(editor, qxrsOnStart, c.Script);
  TScriptedGenerator g;
  EXPECT_TRUE(g.Execute(&editor, false));
  EXPECT_EQ(StringToUtf8(VarsOf(g)), StringToUtf8(c.ExpectedVars));
  EXPECT_EQ(g.Codes(), c.Errors);
}

// A failing line keeps the assignments before it and drops those after it: with %b unknown, the
// second case ends with a=6 and never sets %c. An if without its endif fails before its branch
// runs, so %a stays unset. Skipping a branch counts the blocks inside it: in
// NestedBlockHasItsOwnEnd the inner endif doesn't close the outer if, so the else still belongs to
// the outer one and gives c=1. "set" creates a variable with "=", while "to" needs one that
// exists.
INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptLines,
    ::testing::Values(
        ScriptCase{"AssignmentCreatesVariable", u"set %a = 1 + 2\n$SET %b = \"x\"", u"a=3,b=x", {}},
        ScriptCase{"ToNeedsAnExistingVariable", u"set %a = 1\nset %a to 2 * 3\nset %b to 5\nset %c = 1",
                   u"a=6", {qxrgeVariableUnknown}},
        ScriptCase{"TrueBranchKept", u"if 1 = 1\nset %a = 1\nelse\nset %a = 2\nendif\nset %b = 3", u"a=1,b=3", {}},
        ScriptCase{"FalseBranchKept", u"if 1 = 2\nset %a = 1\nelse\nset %a = 2\nendif\nset %b = 3", u"a=2,b=3", {}},
        ScriptCase{"FalseWithoutElseSkipsBlock", u"$if 0\nset %a = 1\n$endif\nset %b = 3", u"b=3", {}},
        ScriptCase{"BranchWordsInAnyCase", u"If 0\nset %a = 1\nELSE\nset %a = 2\nENDIF\nset %b = 3", u"a=2,b=3", {}},
        ScriptCase{"NestedBlockHasItsOwnEnd",
                   u"if 0\nIF 1\nset %a = 1\nendif\nset %b = 1\nelse\nset %c = 1\nendif", u"c=1", {}},
        ScriptCase{"NestedBlockInKeptBranch", u"if 1\nif 0\nset %a = 1\nelse\nset %b = 1\nendif\nendif\nset %c = 1",
                   u"b=1,c=1", {}},
        ScriptCase{"CommentsAndOtherWordsAreSkipped", u"// set %a = 1\n\nnote set %b = 1\nset %c = 1", u"c=1", {}},
        ScriptCase{"StrayElseEndsScript", u"set %a = 1\nelse\nset %b = 1", u"a=1", {qxrgeCommandUnmatched}},
        ScriptCase{"IfWithoutEndIfEndsScript", u"if 1\nset %a = 1", u"", {qxrgeCommandUnmatched}},
        ScriptCase{"NameWithoutPercent", u"set a = 1\nset %b = 1", u"", {qxrgeVariableInvalidName}},
        ScriptCase{"PercentAloneIsNoName", u"set % = 1", u"", {qxrgeVariableInvalidName}},
        ScriptCase{"WrongAssignmentWord", u"set %a := 1", u"", {qxrgeCommandSyntaxError}},
        ScriptCase{"MissingExpression", u"set %a =", u"", {qxrgeCommandNeedsParam}},
        ScriptCase{"MissingName", u"set", u"", {qxrgeCommandNeedsParam}},
        ScriptCase{"BlanksAroundWords", u"  set   %a   =   4\n\tset %b to %a", u"a=4", {qxrgeVariableUnknown}},
        ScriptCase{"QuotedWords", u"'set' %a = 1\nset '%c' = 2", u"a=1,c=2", {}},
        ScriptCase{"BadExpression", u"set %a = (1 +\nset %b = 1", u"", {qxrExpressionParserError}},
        ScriptCase{"ConditionWithoutTruthValue", u"if \"maybe\"\nset %a = 1\nendif", u"",
                   {qxrgeCommandWrongParamValue}},
        ScriptCase{"TruthWordsAsConditions", u"if \"Yes\"\nset %a = 1\nendif\nif \"off\"\nset %b = 1\nendif", u"a=1", {}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(DocumentScripts, RunAroundTheWalkAndAreNotChanged) {
  TCustomQuillon editor;
  LoadText(editor, Paragraphs({"body"}));
  SetScript(editor, qxrsOnStart, u"set %a = \"start\"\nif 0\nset %b = 1\nendif");
  // Reads %a in the end script, which shows that variables set at the start last through the whole
  // generation.
  SetScript(editor, qxrsOnEnd, u"set %b = %a + \" end\"");
  TScriptedGenerator g;
  ASSERT_TRUE(g.Execute(&editor, false));
  EXPECT_EQ(g.Var(u"a"), u"start");
  EXPECT_EQ(g.Var(u"b"), u"start end");
  // The block was removed from a private copy only.
  EXPECT_EQ(QXReportGetScript(&editor, qxrsOnStart)->Count(), 4);
}

TEST(DocumentScripts, FailingLineEndsScriptButNotGeneration) {
  TCustomQuillon editor;
  LoadText(editor, Paragraphs({"body"}));
  // "to" fails because %a doesn't exist yet, so the second line is never run.
  SetScript(editor, qxrsOnStart, u"set %a to 1\nset %b = 1");
  SetScript(editor, qxrsOnEnd, u"set %c = 1");
  TScriptedGenerator g;
  EXPECT_TRUE(g.Execute(&editor, false));
  // %b is missing because its script ended early. %c is there because the end script runs on its
  // own, whatever happened in the start script.
  EXPECT_EQ(VarsOf(g), u"c=1");
}

TEST(DocumentScripts, StopInOnStartEndsGenerationAndRestoresEditor) {
  TCustomQuillonEdit editor;
  LoadText(editor, Paragraphs({"body"}));
  SetScript(editor, qxrsOnStart, u"set %a to 1");
  SetScript(editor, qxrsOnEnd, u"set %c = 1");
  // Recognizable values are stored before the run, so that the checks at the end can tell whether
  // the early exit put the editor's settings back.
  editor.SetUndoLimit(7);
  const TQXFOptions options = editor.GetData().GetRootProperties().QXFOptions;
  TScriptedGenerator g;
  // Turns the report of the failing "to" into a stop: the handler clears Proceed for this code,
  // which ends the whole generation and not just the script.
  g.StopOn = {qxrgeVariableUnknown};
  int generated = 0;
  // Starts as true, so only a call of the event with a false result can make the check below pass.
  bool generatedWith = true;
  g.OnGenerated = [&](TObject*, bool Res) {
    ++generated;
    generatedWith = Res;
  };
  EXPECT_FALSE(g.Execute(&editor, false));
  // The event comes exactly once even when the generation is stopped before the body is walked.
  EXPECT_EQ(generated, 1);
  EXPECT_FALSE(generatedWith);
  EXPECT_EQ(g.Var(u"c"), u"");  // OnEnd did not run
  EXPECT_EQ(editor.GetUndoLimit(), 7);
  EXPECT_EQ(editor.GetData().GetRootProperties().QXFOptions, options);
}

TEST(DocumentScripts, AssignmentUpdatesExistingLineKeepingItsObject) {
  TCustomQuillon editor;
  LoadText(editor, Paragraphs({"body"}));
  // The name differs in case from the stored line "total=0". It has to find that line, since "to"
  // would otherwise fail with an unknown variable.
  SetScript(editor, qxrsOnStart, u"set %Total to 42");
  TScriptedGenerator g;
  auto* obj = new TObject;
  g.GetVariables()->AddObject(u"total=0", obj);
  ASSERT_TRUE(g.Execute(&editor, false));
  // Still one line: the value is changed in place. Deleting the line and adding a new one could
  // lose the attached object, which is compared by its pointer below.
  ASSERT_EQ(g.GetVariables()->Count(), 1);
  EXPECT_EQ(g.GetVariables()->Strings(0), u"total=42");
  EXPECT_EQ(g.GetVariables()->Objects(0), obj);
}

// A name met in another case or folding (ß as ss) rewrites the first line whose name matches,
// keeping that line's own spelling; lines without a name are passed over.
TEST(DocumentScripts, AssignmentRewritesTheFirstMatchingLine) {
  TCustomQuillon editor;
  LoadText(editor, Paragraphs({"body"}));
  // %STRASSE matches "Straße=1" before "strasse=9", and %AB matches "ab=2" before "Ab=5". "=" also
  // rewrites an existing line and adds one only when no name matches, as for %x.
  SetScript(editor, qxrsOnStart, u"set %STRASSE to 4\nset %AB = 3\nset %x = 1");
  TScriptedGenerator g;
  for (const char16_t* line : {u"plain", u"Straße=1", u"ab=2", u"strasse=9", u"Ab=5"}) g.GetVariables()->Add(line);
  ASSERT_TRUE(g.Execute(&editor, false));
  std::vector<String> lines;
  for (int i = 0; i < g.GetVariables()->Count(); ++i) lines.push_back(g.GetVariables()->Strings(i));
  // The order of the lines is part of the result: rewritten lines keep their places, later
  // duplicates keep their old values, and the new variable goes to the end.
  EXPECT_EQ(lines, (std::vector<String>{u"plain", u"Straße=4", u"ab=3", u"strasse=9", u"Ab=5", u"x=1"}));
}

}  // namespace

namespace {

TEST(RuleScripts, RunAroundTheRuleAndItsRecords) {
  TCustomQuillon editor;
  // A one-row table whose rule repeats the row for each record of orders and carries four scripts.
  // Only the start script uses "=", which creates %log. The others use "to" and would fail without
  // it. The text is quoted on several levels (C++ string, QXF string, property string), hence the
  // stacked backslashes.
  LoadText(editor,
           "qxf 1\n"
           "table style=-61 rows=1 cols=1\n"
           "  prop ReportTable = [\"RowGenerationRules = <\", \"  item TQXRowGenerationRule\", "
           "\"    RowCount = 1\", \"    DataQuery = 'orders'\", \"    Name = 'o'\", "
           "\"    Script_OnStart = ('set %log = \\\"start\\\"')\", "
           "\"    Script_BeforeRecord = ('set %log to %log + \\\" b\\\" + o:Id')\", "
           "\"    Script_AfterRecord = ('if Id = 2' 'set %log to %log + \\\" two\\\"' 'endif')\", "
           "\"    Script_OnEnd = ('set %log to %log + \\\" end\\\"')\", \"  end\", \">\"]\n"
           "  row\n    cell\n      text \"{Id}\"\n    end\nend\n");
  TScriptedGenerator g;
  g.Provider.AddTable(u"orders", TTestTable({{u"Id", qxrftInteger}}, {{1}, {2}}));
  ASSERT_TRUE(g.Execute(&editor, false));
  // The log grows by " b1" before the first record and by nothing after it, as Id is 1, then by "
  // b2" and " two" for the second, and by " end" last. The record is therefore already current in
  // the script before it and still current in the script after it.
  EXPECT_EQ(g.Var(u"log"), u"start b1 b2 two end");
  EXPECT_TRUE(g.Errors.empty());
}

}  // namespace
