// Commands in templates, through Execute: conditional blocks that keep or delete ranges
// across items, paragraphs and table cells, {$set}, list resets, and commands out of context.
#include <gtest/gtest.h>

#include "Quillon/QXTable.h"
#include "ScriptsTestUtil.h"

using namespace qx;
using namespace qx::test;

namespace {

struct Filled {
  TCustomQuillon Editor;
  TScriptedGenerator G;
  bool Result = false;
  Filled(const std::string& Qxf, std::vector<String> Vars = {}) {
    LoadText(Editor, Qxf);
    for (const auto& v : Vars) G.GetVariables()->Add(v);
    G.Provider.AddTable(u"orders", TTestTable({{u"Id", qxrftInteger}, {u"Note", qxrftText}},
                                              {{1, u"first"}, {2, Variant::Null()}, {3, u""}}));
    Result = G.Execute(&Editor, false);
  }
  std::string Doc() const { return Picture(Editor.GetData()); }
};

struct BlockCase {
  const char* Name;
  std::vector<std::string> Paras;
  const char* Expected;
  std::vector<TQXReportGeneratorError> Errors;
};

class ConditionalBlocks : public ::testing::TestWithParam<BlockCase> {};

TEST_P(ConditionalBlocks, KeepTheChosenBranch) {
  const BlockCase& c = GetParam();
  Filled f(Paragraphs(c.Paras), {u"yes=1", u"blank="});
  EXPECT_TRUE(f.Result);
  EXPECT_EQ(f.Doc(), c.Expected);
  EXPECT_EQ(f.G.Codes(), c.Errors);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ConditionalBlocks,
    ::testing::Values(
        BlockCase{"TrueInOneItemLosesOnlyCommandTexts", {"a{$if 1}b{$endif}c"}, "|abc", {}},
        BlockCase{"FalseInOneItemLosesBlock", {"a{$if 0}b{$endif}c{%yes}"}, "|ac1", {}},
        BlockCase{"ElseBranch", {"{$if 1 = 2}x{$else}y{$endif}{%yes}"}, "|y1", {}},
        BlockCase{"ThenBranch", {"{$if 2 > 1}x{$else}y{$endif}"}, "|x", {}},
        BlockCase{"FalseBlockAcrossParagraphs",
                  {"before", "{$if 0}", "hidden {%yes}", "{$endif}", "{%yes} after"}, "|before||1 after", {}},
        BlockCase{"TrueBlockAcrossParagraphsDropsCommandParagraph",
                  {"{$if 1}", "shown {%yes}", "{$endif}", "after"}, "|shown 1||after", {}},
        BlockCase{"FieldRightAfterFalseBlockIsFilled", {"{$if 0}", "x", "{$endif}{%yes}", "{%yes}"}, "|1|1", {}},
        BlockCase{"NestedBlocksMatchTheirOwnEnd",
                  {"{$if 0}a{$if 1}b{$endif}c{$else}d{$if 0}e{$else}f{$endif}g{$endif}"}, "|dfg", {}},
        BlockCase{"NestedBlocksAcrossParagraphs", {"{$if 1}", "a", "{$if 0}", "b", "{$endif}", "c", "{$endif}"},
                  "|a||c|", {}},
        BlockCase{"IfDefOfVariables", {"{$ifdef %yes}Y{$endif}{$ifdef %blank}B{$endif}{$ifndef %none}N{$endif}"},
                  "|YN", {}},
        BlockCase{"UnmatchedIfStays", {"a{$if 1}b"}, "|a{$if 1}b", {qxrgeCommandUnmatched}},
        BlockCase{"EndIfWithParameterKeepsOpeningCommand", {"{$if 1}a{$endif x}"}, "|{$if 1}a{$endif x}",
                  {qxrgeCommandDoesNotNeedParam, qxrgeCommandUnmatched}},
        BlockCase{"SecondElseIsUnmatched", {"{$if 1}a{$else}b{$else}c{$endif}"}, "|{$if 1}a{$else}b{$else}c{$endif}",
                  // then each branch word on its own
                  {qxrgeCommandUnmatched, qxrgeCommandUnmatched, qxrgeCommandUnmatched, qxrgeCommandUnmatched}},
        BlockCase{"StrayEndIf", {"a{$endif}b"}, "|a{$endif}b", {qxrgeCommandUnmatched}},
        BlockCase{"UnknownCommand", {"{$frobnicate}"}, "|{$frobnicate}", {qxrgeCommandUnknown}},
        BlockCase{"IfDefWithoutName", {"{$ifdef}"}, "|{$ifdef}", {qxrgeCommandNeedsParam}},
        BlockCase{"CrossTabFieldOutsideCrossTab", {"{$ifndef #Year}x{$endif}"}, "|{$ifndef #Year}x{$endif}",
                  {qxrgeCrossTabUnknownField, qxrgeCommandUnmatched}},
        BlockCase{"ConditionWithoutTruthValue", {"{$if \"maybe\"}x{$endif}"}, "|{$if \"maybe\"}x{$endif}",
                  {qxrgeCommandWrongParamValue, qxrgeCommandUnmatched}},
        BlockCase{"SetCreatesAndUpdates", {"{$set %n = 2}{%n}{$set %n to %n * 5}{%n}"}, "|210", {}},
        BlockCase{"SetToUnknownStays", {"{$set %m to 1}"}, "|{$set %m to 1}", {qxrgeVariableUnknown}},
        BlockCase{"EscapedBracesAreNoCommands", {"{$if 0}{{$endif}}{$endif}z"}, "|z", {}},
        BlockCase{"LongTextsBetweenCommands",
                  {"{$if 0}a long run of text, {{braces}} and a {%yes} field{$endif}then a long tail{$if 1} kept{$endif}"},
                  "|then a long tail kept", {}},
        BlockCase{"KeptEmptyBlockLeavesNoItem", {"{$if 1}{$endif}", "x"}, "|x", {}},
        BlockCase{"KeptBranchWithElseInOneItem", {"{$if 1}{$else}b {%yes}{$endif}", "x"}, "|x", {}},
        BlockCase{"EmptyFieldInKeptBranch", {"{$if 1}{%blank}{$endif}", "x"}, "||x", {}},
        BlockCase{"FalseBranchBeforeElseInOtherItems", {"{$if 0}", "a", "{$else}", "b{$if 1}c{$endif}", "{$endif}d"},
                  "||bc|d", {}},
        BlockCase{"BlockAfterFailedBlock", {"{$if 1}a{$endif x}{$if 0}b{$endif}c"}, "|{$if 1}a{$endif x}c",
                  {qxrgeCommandDoesNotNeedParam, qxrgeCommandUnmatched}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(Commands, BlocksAroundTablesAndDeepNesting) {
  const std::string table = "table rows=1 cols=1\n  row\n    cell\n      text \"{$if 1}in{$endif}\"\n    end\nend\n";
  Filled kept("qxf 1\npara\ntext \"{$if 1}a\"\n" + table + "para\ntext \"{$endif}b\"\n");
  Filled gone("qxf 1\npara\ntext \"{$if 0}a\"\n" + table + "para\ntext \"{$else}e{$endif}b\"\n");
  EXPECT_EQ(kept.Doc() + " / " + gone.Doc(), "|a.[table]|b / |eb");
  EXPECT_TRUE(kept.G.Errors.empty() && gone.G.Errors.empty());

  // 400 nested blocks whose conditions alternate, each with an else branch.
  std::string text;
  for (int i = 0; i < 400; ++i) text += "{$if " + std::to_string(i % 3 != 2) + "}" + std::to_string(i % 10);
  for (int i = 399; i >= 0; --i) text += "{$else}" + std::string(1, static_cast<char>('a' + i % 26)) + "{$endif}";
  Filled deep(Paragraphs({text}));
  EXPECT_TRUE(deep.G.Errors.empty());
  EXPECT_EQ(deep.Doc(), "|01c");
}

TEST(Commands, BlockEndingInsideTableCellIsUnmatched) {
  Filled f(
      "qxf 1\npara\ntext \"a{$if 1}b\"\ntable rows=1 cols=1\n  row\n    cell\n      text \"{$endif}\"\n    end\nend\n");
  EXPECT_EQ(f.G.Codes(), (std::vector<TQXReportGeneratorError>{qxrgeCommandUnmatched, qxrgeCommandUnmatched}));
  EXPECT_EQ(f.Doc(), "|a{$if 1}b.[table]");
}

TEST(Commands, BlockInsideTableCellWorksThere) {
  Filled f("qxf 1\ntable rows=1 cols=1\n  row\n    cell\n      text \"{$if 0}\"\n      para\n      text \"x\"\n"
           "      para\n      text \"{$endif}y\"\n    end\nend\n");
  EXPECT_TRUE(f.G.Errors.empty());
  auto* table = static_cast<TQXTableItemInfo*>(f.Editor.GetData().GetItem(0));
  EXPECT_EQ(Picture(*table->GetCells(0, 0)), "|y");
}

TEST(Commands, CommandInDataQueryStaysThereAndIsReported) {
  TCustomQuillon editor;
  LoadText(editor, Paragraphs({"body"}));
  QXReportSetRootDataQuery(&editor, u"orders{$if 1}", false);
  TScriptedGenerator g;
  String seen;
  g.OnCreateQueryProcessor = [&](TCustomQXReportGenerator*, const String& Query,
                                 std::unique_ptr<TQXReportQueryProcessor>&) { seen = Query; };
  EXPECT_TRUE(g.Execute(&editor, false));
  EXPECT_EQ(seen, u"orders{$if 1}");
  ASSERT_FALSE(g.Errors.empty());
  EXPECT_EQ(g.Errors[0], (TReportedError{qxrgeCommandWrongContext, u"$if 1"}));
}

TEST(Commands, IfDefOfDataFieldsInRootQuery) {
  TCustomQuillon editor;
  LoadText(editor, Paragraphs({"{Id}:{$ifdef Note}{Note}{$else}none{$endif}"}));
  QXReportSetRootDataQuery(&editor, u"orders", false);
  TScriptedGenerator g;
  g.Provider.AddTable(u"orders", TTestTable({{u"Id", qxrftInteger}, {u"Note", qxrftText}},
                                            {{1, u"first"}, {2, Variant::Null()}, {3, u""}}));
  ASSERT_TRUE(g.Execute(&editor, false));
  EXPECT_EQ(Picture(editor.GetData()), "|1:first|2:none|3:none");
}

TEST(Commands, ListResetRestartsNumberingForFirstRecordOnly) {
  TCustomQuillon editor;
  LoadText(editor,
           "qxf 1\nliststyle \"Numbers\"\n  level type=decimal format=\"%0:s.\"\nend\n"
           "marker list=0\ntext \"{$listreset}{Id}\"\n");
  QXReportSetRootDataQuery(&editor, u"orders", false);
  TScriptedGenerator g;
  g.Provider.AddTable(u"orders", TTestTable({{u"Id", qxrftInteger}}, {{1}, {2}, {3}}));
  ASSERT_TRUE(g.Execute(&editor, false));
  TCustomQXData& data = editor.GetData();
  std::vector<std::pair<bool, int>> markers;
  for (int i = 0; i < data.ItemCount(); ++i)
    if (auto* m = dynamic_cast<TQXMarkerItemInfo*>(data.GetItem(i))) markers.push_back({m->Reset, m->StartFrom});
  EXPECT_EQ(markers, (std::vector<std::pair<bool, int>>{{true, 1}, {false, 1}, {false, 1}}));
  EXPECT_TRUE(g.Errors.empty());
}

TEST(Commands, ListResetOutOfContext) {
  Filled outside(Paragraphs({"{$listreset}"}));
  EXPECT_EQ(outside.G.Codes(), std::vector<TQXReportGeneratorError>{qxrgeCommandMustBeInQuery});
  EXPECT_EQ(outside.Doc(), "|{$listreset}");

  TCustomQuillon editor;
  LoadText(editor, Paragraphs({"{$listreset}", "{$listreset x}", "{$listreset 3}"}));
  QXReportSetRootDataQuery(&editor, u"orders", false);
  TScriptedGenerator g;
  g.Provider.AddTable(u"orders", TTestTable({{u"Id", qxrftInteger}}, {{1}}));
  ASSERT_TRUE(g.Execute(&editor, false));
  EXPECT_EQ(g.Codes(), (std::vector<TQXReportGeneratorError>{qxrgeCommandWrongContext, qxrgeCommandSyntaxError,
                                                             qxrgeCommandWrongParamValue}));
}

TEST(Commands, StopAnswerEndsGeneration) {
  TCustomQuillon editor;
  LoadText(editor, Paragraphs({"{$bogus}", "{%yes}"}));
  TScriptedGenerator g;
  g.GetVariables()->Add(u"yes=1");
  g.StopOn = {qxrgeCommandUnknown};
  EXPECT_FALSE(g.Execute(&editor, false));
  EXPECT_EQ(Picture(editor.GetData()), "|{$bogus}|{%yes}");
}

}  // namespace
