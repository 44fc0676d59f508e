// The root data query: the body between the {$header} and {$footer} paragraphs repeated per
// record, header and footer filled once afterwards, and the stop rules of the record loop.
#include <gtest/gtest.h>

#include "ScriptsTestUtil.h"

using namespace qx;
using namespace qx::test;

namespace {

TTestTable Customers(int Count) {
  std::vector<TTestRow> rows;
  for (int i = 0; i < Count; ++i) rows.push_back({i + 1, String(u"C") + AsciiToString(std::to_string(i + 1))});
  return TTestTable({{u"Id", qxrftInteger}, {u"Name", qxrftText}}, rows);
}

// Records each text item the walk visits with the record the root query stands on.
class VisitingGenerator : public TScriptedGenerator {
 public:
  std::vector<std::string> Visits;

 protected:
  bool InsertFieldsInTextItem(TCustomQXData* QXData, int& ItemNo, TQXReportGenerationSession* Session) override {
    std::string rec = "-";
    if (Session->Count() > 0) {
      auto* qp = Session->GetItems(0)->QueryProcessor.get();
      try {
        rec = StringToUtf8(qp->GetAsString(qp->GetField(u"Id")));
      } catch (const EListError&) {
        rec = "none";  // past the last record
      }
    }
    Visits.push_back(StringToUtf8(QXData->GetItemText(ItemNo)) + "@" + rec);
    return true;
  }
};

struct Fixture {
  TCustomQuillon Editor;
  VisitingGenerator G;
  explicit Fixture(const std::vector<std::string>& Paras, int Records = 3, const String& Query = u"customers") {
    LoadText(Editor, Paragraphs(Paras));
    G.Provider.AddTable(u"customers", Customers(Records));
    QXReportSetRootDataQuery(&Editor, Query, false);
  }
  std::string Doc() const { return Picture(Editor.GetData()); }
};

TEST(RootQuery, BodyRepeatsPerRecordAndHeaderIsFilledLastInFront) {
  Fixture f({"Head", "{$header}", "Body", "{$FOOTER} gone too", "Foot"});
  ASSERT_TRUE(f.G.Execute(&f.Editor, false));
  EXPECT_EQ(f.Doc(), "|Head|Body|Body|Body|Foot");
  // The header sees the processor as the record loop left it.
  EXPECT_EQ(f.G.Visits, (std::vector<std::string>{"Body@1", "Body@2", "Body@3", "Foot@3", "Head@3"}));
  EXPECT_EQ(f.Editor.GetPageBreakCount(), 0);
  EXPECT_TRUE(f.G.Errors.empty());
}

TEST(RootQuery, WithoutMarkersWholeDocumentRepeatsWithPageBreaks) {
  Fixture f({"A", "B"});
  QXReportSetPageBreaksBetweenCopies(&f.Editor, true, false);
  std::vector<int> records;
  f.G.OnProcessRecord = [&](TCustomQXReportGenerator*, const String& Query, TQXRowGenerationCustomRule* Rule,
                            TQXReportTableCellData* Cell, TQXReportGenerationSession*, int RecNo,
                            TQXReportQueryProcessor* Processor) {
    EXPECT_EQ(Query, u"customers");
    EXPECT_EQ(Rule, nullptr);
    EXPECT_EQ(Cell, nullptr);
    EXPECT_NE(Processor, nullptr);
    records.push_back(RecNo);
  };
  ASSERT_TRUE(f.G.Execute(&f.Editor, false));
  EXPECT_EQ(f.Doc(), "|A|B|A|B|A|B");
  EXPECT_EQ(records, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(f.Editor.GetPageBreakCount(), 2);
  EXPECT_TRUE(f.Editor.GetPageBreakBefore(2));
  EXPECT_TRUE(f.Editor.GetPageBreakBefore(4));
}

TEST(RootQuery, MarkerSharingItsParagraphIsPlainText) {
  TCustomQuillon editor;
  LoadText(editor, "qxf 1\npara\ntext \"{$header}\"\ntext \"x\"\npara\ntext \"Body\"\n");
  VisitingGenerator g;
  g.Provider.AddTable(u"customers", Customers(2));
  QXReportSetRootDataQuery(&editor, u"customers", false);
  ASSERT_TRUE(g.Execute(&editor, false));
  EXPECT_EQ(Picture(editor.GetData()), "|{$header}.x|Body|{$header}.x|Body");
}

TEST(RootQuery, NoRecordsRemovesBodyAndFillsHeaderAndFooterOnce) {
  Fixture f({"Head", "{$header}", "Body", "{$footer}", "Foot"}, 0);
  SetScript(f.Editor, qxrsOnStart, u"set %s = 1");
  SetScript(f.Editor, qxrsBeforeRecord, u"set %b = 1");
  SetScript(f.Editor, qxrsOnEnd, u"set %e = 1");
  ASSERT_TRUE(f.G.Execute(&f.Editor, false));
  EXPECT_EQ(f.Doc(), "|Head|Foot");
  EXPECT_EQ(f.G.Visits.size(), 2u);
  EXPECT_EQ(f.G.Var(u"s") + f.G.Var(u"b") + f.G.Var(u"e"), u"11");
}

TEST(RootQuery, UnknownCountFillsFirstRecordAndEndsWhenMoveFails) {
  TCustomQuillon editor;
  LoadText(editor, Paragraphs({"Body"}));
  VisitingGenerator g;
  g.Provider.AddTable(u"customers", Customers(2).UnknownRecordCount(false));
  g.Provider.AddTable(u"empty", Customers(0).UnknownRecordCount(false));
  QXReportSetRootDataQuery(&editor, u"customers", false);
  std::vector<int> percents;
  g.OnDataQueryProgress = [&](TCustomQXReportGenerator*, TQXRowGenerationCustomRule*, TQXReportTableCellData*,
                              TQXReportProgressStep Step, int Level, int Percent, bool&) {
    EXPECT_EQ(Level, 1);
    percents.push_back(Step * 1000 + Percent);
  };
  ASSERT_TRUE(g.Execute(&editor, false));
  EXPECT_EQ(Picture(editor.GetData()), "|Body|Body");
  EXPECT_EQ(percents, (std::vector<int>{0, 999, 2000}));  // executing, after record 0, finished

  TCustomQuillon empty;
  LoadText(empty, Paragraphs({"Body"}));
  QXReportSetRootDataQuery(&empty, u"empty", false);
  ASSERT_TRUE(g.Execute(&empty, false));
  EXPECT_EQ(Picture(empty.GetData()), "|Body");  // filled once in any case
}

TEST(RootQuery, ProgressStopEndsOnlyTheRecordLoop) {
  Fixture f({"Head", "{$header}", "Body", "{$footer}", "Foot"}, 10);
  SetScript(f.Editor, qxrsOnEnd, u"set %e = 1");
  f.G.OnDataQueryProgress = [&](TCustomQXReportGenerator*, TQXRowGenerationCustomRule*, TQXReportTableCellData*,
                                TQXReportProgressStep Step, int, int Percent, bool& Proceed) {
    if (Step == qxrpsApplying && Percent == 10) Proceed = false;  // after the second record
  };
  EXPECT_TRUE(f.G.Execute(&f.Editor, false));
  EXPECT_EQ(f.Doc(), "|Head|Body|Body|Foot");
  EXPECT_EQ(f.G.Var(u"e"), u"1");
}

TEST(RootQuery, StopInThirdBeforeRecordScriptKeepsTwoCopiesOnly) {
  Fixture f({"Head", "{$header}", "Body", "{$footer}", "Foot"}, 5);
  SetScript(f.Editor, qxrsBeforeRecord, u"if recno(0) = 3\nset %missing to 1\nendif");
  SetScript(f.Editor, qxrsOnEnd, u"set %e = 1");
  f.G.StopOn = {qxrgeVariableUnknown};
  EXPECT_FALSE(f.G.Execute(&f.Editor, false));
  EXPECT_EQ(f.Doc(), "|Body|Body");
  EXPECT_EQ(f.G.Var(u"e"), u"");
}

TEST(RootQuery, ScriptsRunAtTheirMoments) {
  Fixture f({"Body"}, 2);
  SetScript(f.Editor, qxrsOnStart, u"set %log = \"start\"");
  SetScript(f.Editor, qxrsBeforeRecord, u"set %log to %log + \" before\" + recno(0)");
  SetScript(f.Editor, qxrsAfterRecord, u"set %log to %log + \" after\" + Id");
  SetScript(f.Editor, qxrsOnEnd, u"set %log to %log + \" end\"");
  ASSERT_TRUE(f.G.Execute(&f.Editor, false));
  EXPECT_EQ(f.G.Var(u"log"), u"start before1 after1 before2 after2 end");
}

TEST(RootQuery, QueryThatCannotRunLeavesTemplateAsItIs) {
  Fixture f({"{$header}", "Body"}, 1, u"unknown");
  SetScript(f.Editor, qxrsOnStart, u"set %s = 1");
  ASSERT_TRUE(f.G.Execute(&f.Editor, false));
  EXPECT_EQ(f.Doc(), "|{$header}|Body");
  EXPECT_EQ(f.G.Errors, (std::vector<TReportedError>{{qxrgeNoQueryProcessor, u"unknown"}}));
  EXPECT_EQ(f.G.Var(u"s"), u"");

  Fixture failing({"Body"}, 1);
  failing.G.Provider.AddTable(u"customers", Customers(1).FailExecute());
  failing.G.StopOn = {qxrgeQueryExecution};
  EXPECT_FALSE(failing.G.Execute(&failing.Editor, false));
  EXPECT_EQ(failing.Doc(), "|Body");
}

TEST(RootQuery, ExceptionInProcessRecordHandlerEndsGenerationAsInternalError) {
  Fixture f({"Body"}, 2);
  f.Editor.SetUndoLimit(5);
  f.G.OnProcessRecord = [](TCustomQXReportGenerator*, const String&, TQXRowGenerationCustomRule*,
                           TQXReportTableCellData*, TQXReportGenerationSession*, int RecNo,
                           TQXReportQueryProcessor*) {
    if (RecNo == 1) throw EConvertError(u"handler failed");
  };
  EXPECT_FALSE(f.G.Execute(&f.Editor, false));
  EXPECT_EQ(f.G.Errors, (std::vector<TReportedError>{{qxrgeInternalError, u"handler failed"}}));
  EXPECT_EQ(f.Editor.GetUndoLimit(), 5);
  EXPECT_FALSE(f.G.Generating());
}

TEST(RootQuery, OnlyTheEditorsMainDocumentTakesTheRootPath) {
  Fixture f({"Body"}, 3);
  TCustomQXData standalone;
  standalone.SetStyle(&f.Editor.GetStyle());
  standalone.AddText(u"Alone");
  ASSERT_TRUE(f.G.Execute(&standalone, false));
  EXPECT_EQ(Picture(standalone), "|Alone");
}

}  // namespace

namespace {

TEST(RootQuery, LettersTemplateGivesExpectedDocument) {
  TCustomQuillon editor;
  LoadText(editor, FixtureText("root-query-letters.qxf"));
  TScriptedGenerator g;
  g.Provider.AddTable(u"customers", TTestTable({{u"Name", qxrftText}, {u"Balance", qxrftFloat}},
                                               {{u"Ann", 12.5}, {u"Bob", -3.0}, {u"Cy", 0.125}}));
  ASSERT_TRUE(g.Execute(&editor, false));
  EXPECT_TRUE(g.Errors.empty());
  TCustomQuillon expected;
  LoadText(expected, FixtureText("root-query-letters.expected.qxf"));
  EXPECT_EQ(SaveText(editor), SaveText(expected));
}

}  // namespace
