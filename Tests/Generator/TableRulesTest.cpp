// Report tables filled through Execute: rules, nested rules, cells with their own query and
// cells outside rules.
#include <gtest/gtest.h>

#include "TableHarness.h"

using namespace qx;
using namespace qx::test;

namespace {

TTestTable Customer() { return TTestTable({{u"Customer", qxrftText}}, {{u"Ann"}}); }

// Three orders whose detail tables hold 2, 0 and 3 lines. The empty one still declares its
// columns, so a nested query on it finds its fields but no records. Tests that need just three
// records read Id or Date and leave Lines alone.
TTestTable Orders() {
  TTestTable orders({{u"Id", qxrftInteger}, {u"Date", qxrftText}, {u"Lines", qxrftUnknown}},
                    {{1, u"May"}, {2, u"June"}, {3, u"July"}});
  orders.SetDetail(u"Lines", 0, TTestTable({{u"Item", qxrftText}, {u"Qty", qxrftInteger}}, {{u"pen", 2}, {u"ink", 1}}));
  orders.SetDetail(u"Lines", 1, TTestTable({{u"Item", qxrftText}, {u"Qty", qxrftInteger}}, {}));
  orders.SetDetail(u"Lines", 2,
                   TTestTable({{u"Item", qxrftText}, {u"Qty", qxrftInteger}}, {{u"cap", 5}, {u"box", 1}, {u"tag", 9}}));
  return orders;
}

// One generation run. Gen keeps the address of Provider, so Provider is declared first and
// outlives it, and a run has to stay where it was built. Tables are added to Provider after
// construction but before Execute.
struct TableRun {
  TTestDataProvider Provider;
  TableGenerator Gen;
  std::unique_ptr<TCustomQuillon> Editor;
  explicit TableRun(std::unique_ptr<TCustomQuillon> E) : Editor(std::move(E)) { Gen.SetDataProvider(&Provider); }
  bool Execute() { return Gen.Execute(Editor.get(), false); }
  // Searches the document anew on each call, since Execute may remove the table; the result is
  // then null, and a pointer taken before the run must not be kept.
  TQXReportTableItemInfo* Table() { return FirstReportTable(Editor->GetData()); }
};

// A table of Rows x Cols report cells, each cell holding Texts[r][c], with Rules given as
// property text lines.
std::string TableQxf(const std::vector<std::vector<std::string>>& Texts, const std::string& Props,
                     const std::string& Before = "", const std::string& After = "") {
  // Texts needs at least one row, and each row as many cells as the first, which sets cols. Texts
  // go between quotes unescaped, so a quote inside one would end it early.
  std::string s = "qxf 1\nunits pixels\ntextstyle \"Normal\" font=\"Arial\" size=10\nparastyle \"Normal\"\n";
  if (!Before.empty()) s += "text \"" + Before + "\"\npara\n";
  s += "table style=-61 rows=" + std::to_string(Texts.size()) + " cols=" + std::to_string(Texts[0].size()) + "\n";
  // Without Props the table carries no rules at all, and its cells are filled as cells outside
  // rules.
  if (!Props.empty()) s += "  prop ReportTable = [" + Props + "]\n";
  for (const auto& row : Texts) {
    s += "  row\n";
    for (const auto& cell : row) s += "    cell\n      text \"" + cell + "\"\n    end\n";
  }
  s += "end\n";
  if (!After.empty()) s += "para\ntext \"" + After + "\"\n";
  return s;
}

// FirstRow counts template rows from 0. The query doubles as the rule's name, which is what lets a
// field such as "{a:Id}" address the rule with query "a". Extra is appended right after the name,
// so it must bring its own leading comma, as in ", \"Essential = True\"".
std::string Rule(int FirstRow, int RowCount, const std::string& Query, const std::string& Extra = "") {
  return "\"  item TQXRowGenerationRule\", \"FirstRow = " + std::to_string(FirstRow) + "\", \"RowCount = " +
         std::to_string(RowCount) + "\", \"DataQuery = '" + Query + "'\", \"Name = '" + Query + "'\"" + Extra +
         ", \"end\"";
}

// Items are joined with ", " by the caller; their order is the order in which the rules are
// listed, which need not be the order of their rows.
std::string Rules(const std::string& Items) { return "\"RowGenerationRules = <\", " + Items + ", \">\""; }

}  // namespace

TEST(TableRules, OneRuleRepeatsItsRowsPerRecordAndFillsTheOthersOnce) {
  // The {Id} in the last row lies outside the rule, where no query is open, so the harness leaves
  // it as {?Id} instead of repeating the last record's value.
  TableRun run(LoadText(TableQxf({{"Id", "Date"}, {"{Id}", "{Date}"}, {"end", "{Id}"}}, Rules(Rule(1, 1, "orders")))));
  run.Provider.AddTable(u"orders", Orders());
  std::vector<int> records;
  int finishedFirst = -1, finishedRows = -1;
  run.Gen.OnProcessRecord = [&](TCustomQXReportGenerator*, const String&, TQXRowGenerationCustomRule*,
                                TQXReportTableCellData*, TQXReportGenerationSession*, int RecNo,
                                TQXReportQueryProcessor*) { records.push_back(RecNo); };
  run.Gen.OnRuleFinished = [&](TCustomQXReportGenerator*, const String&, TQXRowGenerationCustomRule*,
                               TQXReportGenerationSession*, int FirstRow, int RowCount, TQXReportQueryProcessor*) {
    finishedFirst = FirstRow;
    finishedRows = RowCount;
  };
  ASSERT_TRUE(run.Execute());
  EXPECT_EQ(Grid(*run.Table()), (std::vector<std::string>{"Id|Date", "1|May", "2|June", "3|July", "end|{?Id}"}));
  EXPECT_EQ(records, (std::vector<int>{0, 1, 2}));
  // The range passed at the end is that of the generated rows: template row 1 became rows 1 to 3,
  // one for each of the three records.
  EXPECT_EQ(finishedFirst, 1);
  EXPECT_EQ(finishedRows, 3);
  EXPECT_TRUE(run.Table()->Processed);
  EXPECT_TRUE(run.Gen.Errors.empty());
  run.Table()->CheckTableInvariants();
}

TEST(TableRules, RulesListedOutOfRowOrderLandWhereTheyBelong) {
  // The second-listed rule lies above the first: its rows push the first rule's rows down.
  TableRun run(LoadText(TableQxf({{"{a:Id}"}, {"mid"}, {"{b:Item}"}, {"end"}},
                            Rules(Rule(2, 1, "b") + ", " + Rule(0, 1, "a")))));
  run.Provider.AddTable(u"a", Orders());
  run.Provider.AddTable(u"b", TTestTable({{u"Item", qxrftText}}, {{u"x"}, {u"y"}}));
  ASSERT_TRUE(run.Execute());
  // Rule "a" turns one row into three, so the template row of "b" moves from 2 to 2 + 2 = 4, where
  // "x" stands.
  EXPECT_EQ(Grid(*run.Table()), (std::vector<std::string>{"1", "2", "3", "mid", "x", "y", "end"}));
}

TEST(TableRules, SecondRuleStartsBelowTheRowsOfTheFirst) {
  TableRun run(LoadText(TableQxf({{"{a:Id}"}, {"{a:Date}"}, {"mid"}, {"{b:Item}"}},
                            Rules(Rule(0, 2, "a") + ", " + Rule(3, 1, "b")))));
  run.Provider.AddTable(u"a", Orders());
  run.Provider.AddTable(u"b", TTestTable({{u"Item", qxrftText}}, {{u"x"}}));
  ASSERT_TRUE(run.Execute());
  // Two template rows times three records make six rows, four more than before, so the second rule
  // moves from row 3 to row 7. Both rows of a record stay together before the next record starts.
  EXPECT_EQ(Grid(*run.Table()), (std::vector<std::string>{"1", "May", "2", "June", "3", "July", "mid", "x"}));
}

// A query without records removes the rule's rows. The table goes as well when no row would be
// left, or when the rule is essential, even though other rows remain.
TEST(TableRules, RuleWithoutRecordsRemovesItsRowsOrTheWholeTable) {
  struct Case {
    const char* Name;
    std::vector<std::vector<std::string>> Texts;
    std::string Extra;
    bool TableGone;
  };
  const Case cases[] = {
      {"part of the table", {{"head"}, {"{Id}"}, {"end"}}, "", false},
      {"all rows", {{"{Id}"}, {"{Id}"}}, "", true},
      {"essential", {{"head"}, {"{Id}"}}, ", \"Essential = True\"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const int rows = static_cast<int>(c.Texts.size());
    // The case "all rows" is the one with TableGone set and no Extra: its rule starts at 0 and
    // covers the whole table. In the other two the rule covers row 1 alone, so in "essential" the
    // head row would survive if the flag were ignored.
    const int first = c.TableGone && c.Extra.empty() ? 0 : 1;
    const int count = c.TableGone && c.Extra.empty() ? rows : 1;
    TableRun run(LoadText(TableQxf(c.Texts, Rules(Rule(first, count, "none", c.Extra)), "before", "after")));
    run.Provider.AddTable(u"none", TTestTable({{u"Id", qxrftInteger}}, {}));
    ASSERT_TRUE(run.Execute());
    if (c.TableGone) {
      EXPECT_EQ(run.Table(), nullptr);
      // A single line break between the two texts shows that the removed table leaves no empty
      // paragraph behind.
      EXPECT_EQ(StringToUtf8(run.Editor->GetData().GetAllText()), "before\r\nafter");
    } else {
      // Asserted rather than expected, because the next line dereferences the table.
      ASSERT_NE(run.Table(), nullptr);
      EXPECT_EQ(Grid(*run.Table()), (std::vector<std::string>{"head", "end"}));
    }
  }
}

TEST(TableRules, NestedRuleRepeatsInsideEachRecordAndMergesTheSkippedColumn) {
  TableRun run(LoadFixture("table-orders.qxf"));
  run.Provider.AddTable(u"orders", Orders());
  ASSERT_TRUE(run.Execute());
  // Order 2 has no lines: its line row goes, within its own record only.
  EXPECT_EQ(Grid(*run.Table()), (std::vector<std::string>{"Order|Item|Qty", "1|May|<", "#1|pen|2", "^|ink|1",
                                                           "2|June|<", "3|July|<", "#3|cap|5", "^|box|1",
                                                           "^|tag|9", "End||{?Customer}"}));
  EXPECT_TRUE(run.Gen.Errors.empty());
  run.Table()->CheckTableInvariants();
}

TEST(TableRules, InvalidOrOverlappingRulesAreReportedAndTheirRowsFilledOnce) {
  // Rule "a" takes rows 0 and 1, so "b" on row 1 overlaps it. Rule "c" would need rows 2 to 6 of a
  // table with three rows.
  TableRun run(LoadText(TableQxf({{"{a:Id}"}, {"{b:Id}"}, {"{Id}"}},
                            Rules(Rule(0, 2, "a") + ", " + Rule(1, 1, "b") + ", " + Rule(2, 5, "c")))));
  run.Provider.AddTable(u"a", TTestTable({{u"Id", qxrftInteger}}, {{7}}));
  ASSERT_TRUE(run.Execute());
  // No table was added for "b" and "c", yet there is no error about a missing processor: rejected
  // rules do not get as far as their queries.
  EXPECT_EQ(run.Gen.Errors, (std::vector<String>{AsciiToString(std::to_string(qxrgeRuleOverlaps)) + u":",
                                                 AsciiToString(std::to_string(qxrgeRuleInvalidRange)) + u":"}));
  // Row 1 still belongs to the valid rule "a" and is filled with its single record, but no level
  // named "b" exists there. Row 2 is filled once, outside rules.
  EXPECT_EQ(Grid(*run.Table()), (std::vector<std::string>{"7", "{?b:Id}", "{?Id}"}));
}

TEST(TableRules, MissingProcessorKeepsTheRuleRowsAsCellsOutsideRules) {
  // No table is added, so the query has no processor. This differs from a query with no records:
  // the row stays, and the run still succeeds.
  TableRun run(LoadText(TableQxf({{"{Id}"}, {"x"}}, Rules(Rule(0, 1, "unknown")))));
  ASSERT_TRUE(run.Execute());
  EXPECT_EQ(run.Gen.Errors, (std::vector<String>{AsciiToString(std::to_string(qxrgeNoQueryProcessor)) + u":unknown"}));
  EXPECT_EQ(Grid(*run.Table()), (std::vector<std::string>{"{?Id}", "x"}));
}

TEST(TableRules, StopFromAnErrorEndsTheGeneration) {
  TableRun run(LoadText(TableQxf({{"{Id}"}, {"x"}}, Rules(Rule(0, 1, "unknown")))));
  // The index counts reported errors from 0, so the very first one answers with Proceed = false.
  // The same template without this stop completes in the test above.
  run.Gen.StopAtError = 0;
  EXPECT_FALSE(run.Execute());
  EXPECT_FALSE(run.Table()->Processed);
}

TEST(TableRules, FewerRecordsThanAnnouncedLeaveNoEmptyRows) {
  // The processor announces three records and delivers two.
  class Short : public TTestQueryProcessor {
   public:
    using TTestQueryProcessor::TTestQueryProcessor;
    // Rows are laid out by this count, while the records themselves still come from the table
    // given to the constructor.
    std::int32_t GetRecordCount() override { return 3; }
  };
  // The second rule checks the positions after the correction: "b" must follow the two rows that
  // "a" really filled, not the three announced.
  TableRun run(LoadText(TableQxf({{"{a:Id}"}, {"mid"}, {"{b:Id}"}}, Rules(Rule(0, 1, "a") + ", " + Rule(2, 1, "b")))));
  // The handler supplies the processors instead of the provider and hands over their ownership
  // through P, which is why no table is added to the run.
  run.Gen.OnCreateQueryProcessor = [](TCustomQXReportGenerator*, const String& Q,
                                      std::unique_ptr<TQXReportQueryProcessor>& P) {
    if (Q == u"a") P = std::make_unique<Short>(TTestTable({{u"Id", qxrftInteger}}, {{1}, {2}}));
    if (Q == u"b") P = std::make_unique<TTestQueryProcessor>(TTestTable({{u"Id", qxrftInteger}}, {{9}}));
  };
  ASSERT_TRUE(run.Execute());
  // Had the surplus row been kept, an empty string would stand between "2" and "mid".
  EXPECT_EQ(Grid(*run.Table()), (std::vector<std::string>{"1", "2", "mid", "9"}));
}

TEST(TableRules, RuleScriptsRunAroundEveryRecord) {
  TableRun run(LoadText(TableQxf({{"{Id}"}},
                            Rules(Rule(0, 1, "a", ", \"Script_OnStart = ('x')\", \"Script_BeforeRecord = ('x')\", "
                                                  "\"Script_AfterRecord = ('x')\", \"Script_OnEnd = ('x')\"")))));
  run.Provider.AddTable(u"a", TTestTable({{u"Id", qxrftInteger}}, {{1}, {2}}));
  ASSERT_TRUE(run.Execute());
  // The harness records the script index instead of running the script: 0 at the start, 1 before
  // and 2 after a record, 3 at the end. Two records therefore give the pair 1, 2 twice between a
  // single 0 and a single 3.
  EXPECT_EQ(run.Gen.Scripts, (std::vector<String>{u"a:0", u"a:1", u"a:2", u"a:1", u"a:2", u"a:3"}));
}

TEST(TableCells, CellWithItsOwnQueryRepeatsItsContentPerRecord) {
  // The query belongs to the cell here, not to a rule, and the cell's name "it" serves as the
  // prefix in {it:Item}. The second cell's query has no records.
  auto editor = LoadText(
      "qxf 1\nunits pixels\ntextstyle \"N\" font=\"Arial\" size=10\nparastyle \"N\"\n"
      "table style=-61 rows=1 cols=2\n  row\n    cell\n      prop DataQuery = \"items\"\n      prop Name = \"it\"\n"
      "      text \"- {it:Item}\"\n    end\n    cell\n      prop DataQuery = \"none\"\n      text \"{Item}\"\n"
      "    end\nend\n");
  TableRun run(std::move(editor));
  run.Provider.AddTable(u"items", TTestTable({{u"Item", qxrftText}}, {{u"pen"}, {u"ink"}, {u"cap"}}));
  run.Provider.AddTable(u"none", TTestTable({{u"Item", qxrftText}}, {}));
  std::vector<int> records;
  // For a cell query the event passes the cell and a null rule; for a row rule the roles are the
  // other way round. The empty query of the second cell adds no record number.
  run.Gen.OnProcessRecord = [&](TCustomQXReportGenerator*, const String&, TQXRowGenerationCustomRule* Rule,
                                TQXReportTableCellData* Cell, TQXReportGenerationSession*, int RecNo,
                                TQXReportQueryProcessor*) {
    EXPECT_EQ(Rule, nullptr);
    EXPECT_NE(Cell, nullptr);
    records.push_back(RecNo);
  };
  ASSERT_TRUE(run.Execute());
  // Grid shows a paragraph break as '/', so the first cell holds three paragraphs. Nothing follows
  // the '|' because a cell without records loses its content.
  EXPECT_EQ(Grid(*run.Table()), (std::vector<std::string>{"- pen/- ink/- cap|"}));
  EXPECT_EQ(records, (std::vector<int>{0, 1, 2}));
}

TEST(TableCells, TableWithoutRulesHasEveryCellFilledOnce) {
  TableRun run(LoadText(TableQxf({{"{:Customer}", "{Customer}"}}, "")));
  // The provider knows the data, but neither a rule nor a cell opens the query "c". Both spellings
  // of the field therefore stay unknown.
  run.Provider.AddTable(u"c", Customer());
  ASSERT_TRUE(run.Execute());
  EXPECT_EQ(Grid(*run.Table()), (std::vector<std::string>{"{?:Customer}|{?Customer}"}));
  EXPECT_TRUE(run.Table()->Processed);
}

TEST(TableRules, ColumnCopiesFillBlocksSideBySideInRowGroups) {
  // Seven records, three blocks per row group: the last group holds one block, whose cells
  // reach to the table's last column.
  TableRun run(LoadText(TableQxf({{"{Id}", "b", "c"}, {"end", "", ""}},
                                 Rules(Rule(0, 1, "a", ", \"CopyColCount = 1\"")))));
  TTestTable seven({{u"Id", qxrftInteger}}, {{1}, {2}, {3}, {4}, {5}, {6}, {7}});
  // The argument matters: with true the blocks can be laid out, while ColumnCopiesNeedARecordCount
  // passes false and gets an error.
  run.Provider.AddTable(u"a", seven.UnknownRecordCount(true));
  int finishedRows = -1;
  run.Gen.OnRuleFinished = [&](TCustomQXReportGenerator*, const String&, TQXRowGenerationCustomRule*,
                               TQXReportGenerationSession*, int, int RowCount, TQXReportQueryProcessor*) {
    finishedRows = RowCount;
  };
  ASSERT_TRUE(run.Execute());
  // The blocks replace the template's "b" and "c" in full groups. In the last group just the first
  // block is taken by a record, and those two texts remain behind the 7.
  EXPECT_EQ(Grid(*run.Table()), (std::vector<std::string>{"1|2|3", "4|5|6", "7|b|c", "end||"}));
  // Counts generated rows, not the seven records.
  EXPECT_EQ(finishedRows, 3);
  run.Table()->CheckTableInvariants();
}

TEST(TableRules, ColumnCopiesFillEveryRowGroupWhenTheLastIsFull) {
  // Nine records, three blocks per row group: each later group takes the template in turn.
  TableRun run(LoadText(TableQxf({{"{Id}", "b", "c"}, {"end", "", ""}},
                                 Rules(Rule(0, 1, "a", ", \"CopyColCount = 1\"")))));
  TTestTable nine({{u"Id", qxrftInteger}}, {{1}, {2}, {3}, {4}, {5}, {6}, {7}, {8}, {9}});
  run.Provider.AddTable(u"a", nine.UnknownRecordCount(true));
  ASSERT_TRUE(run.Execute());
  // Nine records fill 9 / 3 = 3 groups exactly, so "b" and "c" appear nowhere, unlike in the last
  // group of seven records.
  EXPECT_EQ(Grid(*run.Table()), (std::vector<std::string>{"1|2|3", "4|5|6", "7|8|9", "end||"}));
  run.Table()->CheckTableInvariants();
}

TEST(TableRules, ColumnCopiesNeedARecordCount) {
  TableRun run(LoadText(TableQxf({{"{Id}", "b"}}, Rules(Rule(0, 1, "a", ", \"CopyColCount = 1\"")))));
  TTestTable t({{u"Id", qxrftInteger}}, {{1}, {2}});
  run.Provider.AddTable(u"a", t.UnknownRecordCount(false));
  ASSERT_TRUE(run.Execute());
  EXPECT_EQ(run.Gen.Errors, (std::vector<String>{AsciiToString(std::to_string(qxrgeRecordCountIsRequired)) + u":"}));
  // The braces without '?' show that the row was not filled at all: this error leaves the rule's
  // row as it was, whereas a missing processor has it filled as a cell outside rules. Execute
  // succeeds in both cases.
  EXPECT_EQ(Grid(*run.Table()), (std::vector<std::string>{"{Id}|b"}));
}

TEST(TableRules, UnknownRecordCountInsertsRowsPerRecordAndReportsProgressWithoutPercent) {
  TableRun run(LoadText(TableQxf({{"{Id}"}, {"end"}}, Rules(Rule(0, 1, "a")))));
  TTestTable t({{u"Id", qxrftInteger}}, {{1}, {2}, {3}});
  run.Provider.AddTable(u"a", t.UnknownRecordCount(true));
  std::vector<int> applying;
  run.Gen.OnDataQueryProgress = [&](TCustomQXReportGenerator*, TQXRowGenerationCustomRule*, TQXReportTableCellData*,
                                    TQXReportProgressStep Step, int, int Percent, bool&) {
    // Other steps are left out, so the list holds just the reports made while records are applied.
    if (Step == qxrpsApplying) applying.push_back(Percent);
  };
  ASSERT_TRUE(run.Execute());
  EXPECT_EQ(Grid(*run.Table()), (std::vector<std::string>{"1", "2", "3", "end"}));
  // With an unknown total there is no percentage to give: -1 is reported once for the three
  // records.
  EXPECT_EQ(applying, (std::vector<int>{-1}));
}

TEST(TableRules, KnownRecordCountReportsPercentagesUpTo100) {
  TableRun run(LoadText(TableQxf({{"{Id}"}}, Rules(Rule(0, 1, "a")))));
  run.Provider.AddTable(u"a", TTestTable({{u"Id", qxrftInteger}}, {{1}, {2}, {3}, {4}}));
  std::vector<std::pair<int, int>> steps;
  run.Gen.OnDataQueryProgress = [&](TCustomQXReportGenerator*, TQXRowGenerationCustomRule*, TQXReportTableCellData*,
                                    TQXReportProgressStep Step, int Level, int Percent, bool&) {
    steps.emplace_back(Step, Percent);
    // A top-level rule reports level 1.
    EXPECT_EQ(Level, 1);
  };
  ASSERT_TRUE(run.Execute());
  // Four records advance the percentage by 100 / 4 = 25 each. Applying starts at 0 and reaches 100
  // before the separate finishing report, which repeats the 100.
  EXPECT_EQ(steps, (std::vector<std::pair<int, int>>{{qxrpsExecutingQuery, 0}, {qxrpsApplying, 0},
                                                     {qxrpsApplying, 25}, {qxrpsApplying, 50},
                                                     {qxrpsApplying, 75}, {qxrpsApplying, 100},
                                                     {qxrpsFinished, 100}}));
}

TEST(TableRules, ProgressStopEndsTheRuleAndTheGeneration) {
  TableRun run(LoadText(TableQxf({{"{Id}"}, {"end {Id}"}}, Rules(Rule(0, 1, "a")))));
  run.Provider.AddTable(u"a", TTestTable({{u"Id", qxrftInteger}}, {{1}, {2}, {3}, {4}}));
  run.Gen.OnDataQueryProgress = [&](TCustomQXReportGenerator*, TQXRowGenerationCustomRule*, TQXReportTableCellData*,
                                    TQXReportProgressStep Step, int, int Percent, bool& Proceed) {
    // With four records, 25 is the second applying report, after the one with 0.
    if (Step == qxrpsApplying && Percent == 25) Proceed = false;
  };
  EXPECT_FALSE(run.Execute());
  // The rows of the records that never came are gone again.
  EXPECT_EQ(Grid(*run.Table()), (std::vector<std::string>{"1", "2", "end {Id}"}));
}

// A stop answered to any progress report of a rule or a nested rule ends the generation at
// once: no later report, and the run fails.
TEST(TableRules, ProgressStopOfRuleAndNestedRuleQueriesEndsTheGeneration) {
  struct Case {
    TQXReportProgressStep Step;
    bool Nested;
  };
  // The stops cover the start of the outer query, the start of a nested query and the end of a
  // nested query, the last one while the outer rule still has orders to go.
  const Case cases[] = {{qxrpsExecutingQuery, false}, {qxrpsExecutingQuery, true}, {qxrpsFinished, true}};
  for (const Case& c : cases) {
    TableRun run(LoadFixture("table-orders.qxf"));
    run.Provider.AddTable(u"orders", Orders());
    bool stopped = false;
    int reportsAfterStop = 0;
    run.Gen.OnDataQueryProgress = [&](TCustomQXReportGenerator*, TQXRowGenerationCustomRule* Rule,
                                      TQXReportTableCellData*, TQXReportProgressStep Step, int, int, bool& Proceed) {
      // After the stop the handler just counts and leaves Proceed alone, so a further report would
      // be caught rather than stopped a second time.
      if (stopped) {
        ++reportsAfterStop;
        return;
      }
      // The cast tells a nested rule from a top-level one; a null Rule would count as not nested.
      const bool nested = dynamic_cast<TQXRowGenerationNestedRule*>(Rule) != nullptr;
      // The inner assignment clears Proceed and yields false, so its negation sets stopped in the
      // same statement. When the condition fails, both keep their values.
      if (Step == c.Step && nested == c.Nested) stopped = !(Proceed = false);
    };
    EXPECT_FALSE(run.Execute()) << c.Step << " " << c.Nested;
    // Makes sure the wanted report came at all; otherwise zero later reports would prove nothing.
    EXPECT_TRUE(stopped);
    EXPECT_EQ(reportsAfterStop, 0) << c.Step << " " << c.Nested;
  }
}

TEST(TableRules, NestedRulesMergeWithThePreviousOnlyInsideTheirParentRecord) {
  // Two adjacent nested rules skip the first column and the second merges with the first.
  const std::string nested =
      ", \"SubRules = <\", "
      "\"item TQXRowGenerationNestedRule\", \"DataQuery = 'x'\", \"Name = 'x'\", \"SkipLeftColCount = 1\", \"end\", "
      "\"item TQXRowGenerationNestedRule\", \"FirstRow = 1\", \"DataQuery = 'y'\", \"Name = 'y'\", \"SkipLeftColCount = 1\", "
      "\"MergeWithPrevious = True\", \"end\", \">\"";
  TableRun run(LoadText(TableQxf({{"{p:Id}", "{x:V}"}, {"", "{y:V}"}}, Rules(Rule(0, 2, "p", nested)))));
  run.Provider.AddTable(u"p", TTestTable({{u"Id", qxrftInteger}}, {{1}, {2}}));
  run.Provider.AddTable(u"x", TTestTable({{u"V", qxrftText}}, {{u"x1"}, {u"x2"}}));
  run.Provider.AddTable(u"y", TTestTable({{u"V", qxrftText}}, {{u"y1"}}));
  ASSERT_TRUE(run.Execute());
  EXPECT_EQ(Grid(*run.Table()), (std::vector<std::string>{"1|x1", "^|x2", "^|y1", "2|x1", "^|x2", "^|y1"}));
  // Each record of "p" makes two rows from "x" and one from "y", so its merged cell spans 3. The
  // second record starts at row 3 with a cell of its own; merging across records would give one
  // span of 6.
  EXPECT_EQ(run.Table()->GetCells(0, 0)->GetRowSpan(), 3);
  EXPECT_EQ(run.Table()->GetCells(3, 0)->GetRowSpan(), 3);
  run.Table()->CheckTableInvariants();
}

TEST(TableRules, NestedRuleWithoutMergeStartsItsOwnMergedCell) {
  // Both nested rules skip the first column, and the second asks to merge with the first, whose
  // query has no records. The parent starts at template row 1, so FirstRow = 1 means table row 2.
  const std::string nested =
      ", \"SubRules = <\", "
      "\"item TQXRowGenerationNestedRule\", \"DataQuery = 'none'\", \"SkipLeftColCount = 1\", \"end\", "
      "\"item TQXRowGenerationNestedRule\", \"FirstRow = 1\", \"DataQuery = 'y'\", \"Name = 'y'\", \"SkipLeftColCount = 1\", "
      "\"MergeWithPrevious = True\", \"end\", \">\"";
  // The previous nested rule has no records: there is nothing above to merge with.
  TableRun run(LoadText(TableQxf({{"top", "t"}, {"{p:Id}", "{x:V}"}, {"side", "{y:V}"}},
                                 Rules(Rule(1, 2, "p", nested)))));
  run.Provider.AddTable(u"p", TTestTable({{u"Id", qxrftInteger}}, {{1}}));
  run.Provider.AddTable(u"none", TTestTable({{u"V", qxrftText}}, {}));
  run.Provider.AddTable(u"y", TTestTable({{u"V", qxrftText}}, {{u"y1"}, {u"y2"}}));
  ASSERT_TRUE(run.Execute());
  // The row with {p:Id} went away with the empty query, so "side" heads the merged cell over both
  // rows of "y". It must not join "top", which lies outside the parent rule.
  EXPECT_EQ(Grid(*run.Table()), (std::vector<std::string>{"top|t", "side|y1", "^|y2"}));
  run.Table()->CheckTableInvariants();
}

TEST(TableRules, StopInsideSkippedColumnsLeavesTheSessionWhole) {
  const std::string nested =
      ", \"SubRules = <\", \"item TQXRowGenerationNestedRule\", \"DataQuery = 'x'\", \"Name = 'x'\", \"SkipLeftColCount = 1\", "
      "\"end\", \">\"";
  TableRun run(LoadText(TableQxf({{"{nope}", "{x:V}"}}, Rules(Rule(0, 1, "p", nested)))));
  run.Provider.AddTable(u"p", TTestTable({{u"Id", qxrftInteger}}, {{1}}));
  run.Provider.AddTable(u"x", TTestTable({{u"V", qxrftText}}, {{u"x1"}}));
  // Stop at the cell query of the skipped column, while the nested level is off the session.
  run.Gen.OnCreateQueryProcessor = [](TCustomQXReportGenerator*, const String&,
                                      std::unique_ptr<TQXReportQueryProcessor>&) {};
  // Keeps the session depth seen at the latest processed record; -1 would mean that the event did
  // not fire.
  int Depth = -1;
  run.Gen.OnProcessRecord = [&](TCustomQXReportGenerator*, const String&, TQXRowGenerationCustomRule*,
                                TQXReportTableCellData*, TQXReportGenerationSession* S, int,
                                TQXReportQueryProcessor*) { Depth = S->Count(); };
  // The query is set on the loaded cell, before Execute copies or fills anything. It is the cell
  // in the column that the nested rule skips.
  run.Table()->GetReportCells(0, 0)->SetDataQuery(u"missing");
  run.Gen.StopAtError = 0;
  EXPECT_FALSE(run.Execute());
  // Two levels are open for a record of the nested rule: "p" and, inside it, "x".
  EXPECT_EQ(Depth, 2);
  // One entry in the list also shows that nothing went on to report another error after the stop.
  EXPECT_EQ(run.Gen.Errors, (std::vector<String>{AsciiToString(std::to_string(qxrgeNoQueryProcessor)) + u":missing"}));
}

TEST(TableRules, RuleWithAnInvalidRuleDeepInsideIsInvalidAsAWhole) {
  // The nested rule is fine; the rule nested in it reaches beyond its parent's row.
  const std::string nested =
      ", \"SubRules = <\", \"item TQXRowGenerationNestedRule\", \"DataQuery = 'x'\", \"Name = 'x'\", "
      "\"SubRules = <\", \"item TQXRowGenerationNestedRule\", \"DataQuery = 'y'\", \"RowCount = 2\", \"end\", \">\", "
      "\"end\", \">\"";
  TableRun run(LoadText(TableQxf({{"{p:Id}"}, {"end"}}, Rules(Rule(0, 1, "p", nested)))));
  run.Provider.AddTable(u"p", TTestTable({{u"Id", qxrftInteger}}, {{1}, {2}}));
  ASSERT_TRUE(run.Execute());
  // One error stands for the whole tree: a bad range at any depth rejects the top rule, not just
  // the nested one that holds it.
  EXPECT_EQ(run.Gen.Errors, (std::vector<String>{AsciiToString(std::to_string(qxrgeRuleInvalidRange)) + u":"}));
  // Although "p" has two records, its row appears once and its field is unknown, so no part of the
  // rule was run.
  EXPECT_EQ(Grid(*run.Table()), (std::vector<std::string>{"{?p:Id}", "end"}));
}

TEST(TableRules, ColumnCopiesDropRowGroupsOfRecordsThatNeverCame) {
  class Short : public TTestQueryProcessor {
   public:
    using TTestQueryProcessor::TTestQueryProcessor;
    // Seven announced records call for three row groups of three blocks, but the four delivered
    // fill just the first group and one block of the second.
    std::int32_t GetRecordCount() override { return 7; }
  };
  TableRun run(LoadText(TableQxf({{"{Id}", "b", "c"}, {"end", "", ""}},
                                 Rules(Rule(0, 1, "a", ", \"CopyColCount = 1\"")))));
  run.Gen.OnCreateQueryProcessor = [](TCustomQXReportGenerator*, const String&,
                                      std::unique_ptr<TQXReportQueryProcessor>& P) {
    P = std::make_unique<Short>(TTestTable({{u"Id", qxrftInteger}}, {{1}, {2}, {3}, {4}}));
  };
  ASSERT_TRUE(run.Execute());
  const std::vector<std::string> grid = Grid(*run.Table());
  // The size is asserted because the next checks index the rows directly.
  ASSERT_EQ(grid.size(), 3u);  // two row groups and the footer
  EXPECT_EQ(grid[0], "1|2|3");
  // Only the start is compared, so the test leaves open what the unused blocks of this group
  // contain.
  EXPECT_EQ(grid[1].substr(0, 2), "4|");
  EXPECT_EQ(grid[2], "end||");
}

// More rules and template rows than a level keeps in place: every rule still lands below the
// rows of the rules above it and the rows between them are filled once.
TEST(TableRules, ManyRulesAmongManyRowsLandInOrder) {
  std::vector<std::vector<std::string>> Texts;
  std::string Items;
  std::vector<std::string> Expected;
  for (int r = 0; r < 70; ++r) {
    // Rows 1, 4, ... 58 carry a rule, 20 in all; the other 50 rows are plain text, with an
    // unbroken run of them from row 59 on.
    if (r % 3 == 1 && r < 60) {
      const std::string Q = "q" + std::to_string(r);
      Texts.push_back({"{" + Q + ":Id}"});
      // Rules are numbered by template row, without allowing for the growth above them. The rule
      // of row 58 has 19 rules before it, each adding two rows, so it must land at 58 + 38 = 96.
      Items += (Items.empty() ? "" : ", ") + Rule(r, 1, Q);
      Expected.insert(Expected.end(), {"1", "2", "3"});
    } else {
      Texts.push_back({"x" + std::to_string(r)});
      Expected.push_back("x" + std::to_string(r));
    }
  }
  TableRun run(LoadText(TableQxf(Texts, Rules(Items))));
  // Steps through the same rows as the condition above, so every rule finds its query. Each query
  // gives the ids 1 to 3, which makes 50 + 20 * 3 = 110 rows in the result.
  for (int r = 1; r < 60; r += 3) run.Provider.AddTable(AsciiToString("q" + std::to_string(r)), Orders());
  ASSERT_TRUE(run.Execute());
  EXPECT_EQ(Grid(*run.Table()), Expected);
  EXPECT_TRUE(run.Gen.Errors.empty());
}
