/*
 * Runs the report generator over small editors and checks both the result and the frame around it:
 * what is switched off for a run, restored afterwards and reported through events. Most tests put
 * an action into a probe generator, which calls it for each text item it visits; the action's
 * return value decides whether the walk goes on, and Execute ends in OnGenerated with the overall
 * result. Handlers write into locals of the test, which are compared after the run. In the worker
 * tests the main thread has to call Wait, or another call that waits, before it reads those
 * locals.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

#include "Expressions/fmxQXReportExprCalculator.h"
#include "Generator/fmxQXReportDocObject.h"
#include "Generator/fmxQXReportGenerator.h"
#include "Quillon/QXTable.h"
#include "Quillon/Quillon.h"
#include "Rtl/PropertyStreaming.h"
#include "Rtl/StringList.h"
#include "Rtl/Streams.h"
#include "Rtl/Threads.h"
#include "Support/TestQueryProcessor.h"
#include "fmxQXReportPackage.h"

using namespace qx;
using namespace qx::test;

namespace {

// A generator whose text-item step runs a test action per visited text item.
class ProbeGenerator : public TQXReportGenerator {
 public:
  using TQXReportGenerator::TQXReportGenerator;
  // By the time the base destructor runs, OnTextItem and Visited are gone and virtual calls no
  // longer reach this class. Waiting here keeps both alive until the worker has left the walk.
  ~ProbeGenerator() override { Wait(); }  // the worker calls our overrides
  std::function<bool(ProbeGenerator&, TCustomQXData*, int, TQXReportGenerationSession*)> OnTextItem;
  std::vector<String> Visited;
  // Written on every visit, so after Wait it holds the thread of the last visited item, which
  // tests compare with the main thread.
  std::thread::id WalkThread;

 protected:
  // Records the item before running the action. An action therefore already sees its own item in
  // Visited, and a walk that is stopped at the first item leaves exactly one entry. Without an
  // action every item counts as done and the walk goes on.
  bool InsertFieldsInTextItem(TCustomQXData* QXData, int& ItemNo, TQXReportGenerationSession* Session) override {
    WalkThread = std::this_thread::get_id();
    Visited.emplace_back(QXData->GetItemText(ItemNo));
    return OnTextItem ? OnTextItem(*this, QXData, ItemNo, Session) : true;
  }  // Strings are left as written: these tests watch the frame, not the fields.
  bool ProcessItemStringProperties(TCustomQXData*, int, TQXReportGenerationSession*) override { return true; }
  bool ProcessString(String&, TQXReportGenerationSession*) override { return true; }
};

// An editor with a few paragraphs and a plain table, and a filled undo list.
struct EditorFixture {
  // The walk meets five text items here: "one", "two", the two cells and "three". Tests that
  // expect five reports count on this number.
  TCustomQuillonEdit editor;
  EditorFixture() {
    TCustomQXData& data = editor.GetData();
    data.AddText(u"one");
    data.AddText(u"two");
    auto table = std::make_unique<TQXTableItemInfo>(1, 2);
    // Only the first cell gets text; the second keeps its empty item, which the walk visits as an
    // empty string.
    table->GetCells(0, 0)->SetItemText(0, u"cell");
    data.AddItem(std::move(table));
    data.AddText(u"three");
    // Differs from the -1 that is in force during a run, so a limit that is not put back shows up.
    editor.SetUndoLimit(20);
    // All sixteen low bits are set, so each option that a run clears, or forgets to restore,
    // changes the value.
    data.GetRootProperties().QXFOptions = 0xFFFF;
  }
};

// What OnError received, copied out during the call so that it can be checked after the run.
struct ErrorReport {
  TQXReportGeneratorError Code;
  String Text;
  bool ObjectIsConvertError;  // the related object lives only during the report
  std::thread::id Thread;
};

}  // namespace

TEST(GeneratorFrame, ExecuteFillsInPlaceAndRestoresTheEditor) {
  EditorFixture f;
  ProbeGenerator g;
  bool markersLockedDuringRun = false;
  TQXFOptions optionsDuringRun = 0;
  int undoLimitDuringRun = 0;
  // The three values are overwritten at each item, so the checks after the run see the state at
  // the last one, "three".
  g.OnTextItem = [&](ProbeGenerator& self, TCustomQXData* data, int, TQXReportGenerationSession* session) {
    // For a table cell, data is the cell's own document, so the lock is looked up at the outermost
    // one.
    markersLockedDuringRun = data->GetAbsoluteRootData()->MarkersLocked();
    optionsDuringRun = data->GetRootProperties().QXFOptions;
    undoLimitDuringRun = f.editor.GetUndoLimit();
    EXPECT_NE(self.Calculator(), nullptr);
    EXPECT_EQ(session->QXData(), &f.editor.GetData());
    return true;
  };
  std::vector<bool> generated;
  g.OnGenerated = [&](TObject* sender, bool res) {
    EXPECT_EQ(sender, &g);
    // The event fires while the generation still counts as running; the flag drops only
    // afterwards, as the check after Execute shows.
    EXPECT_TRUE(g.Generating());
    generated.push_back(res);
  };

  EXPECT_TRUE(g.Execute(&f.editor, false));
  // Document order, with the table's cells visited row by row between the paragraphs around it;
  // the empty string is the second cell.
  EXPECT_EQ(g.Visited, (std::vector<String>{u"one", u"two", u"cell", u"", u"three"}));
  EXPECT_EQ(generated, std::vector<bool>{true});
  EXPECT_FALSE(g.Generating());
  // The calculator exists only for the length of a run: the action above saw one, and it is gone
  // again here.
  EXPECT_EQ(g.Calculator(), nullptr);
  EXPECT_TRUE(markersLockedDuringRun);
  // The run clears the bits of 0x3A00 and leaves the others alone: 0xFFFF becomes 0xC5FF.
  EXPECT_EQ(optionsDuringRun, 0xFFFFu & ~0x3A00u);
  EXPECT_EQ(undoLimitDuringRun, -1);
  // Restored: options, undo limit and the marker lock; the undo list stays empty.
  EXPECT_EQ(f.editor.GetData().GetRootProperties().QXFOptions, 0xFFFFu);
  EXPECT_EQ(f.editor.GetUndoLimit(), 20);
  EXPECT_FALSE(f.editor.GetData().MarkersLocked());
}

TEST(GeneratorFrame, ExceptionInAHandlerBecomesOneInternalErrorAndFalse) {
  EditorFixture f;
  ProbeGenerator g;
  // Stands for application code that fails in the middle of a walk. The exception leaves
  // CreateQueryProcessor and the text-item step and must be caught by the frame, not by the caller
  // of Execute.
  g.OnCreateQueryProcessor = [](TCustomQXReportGenerator*, const String&, std::unique_ptr<TQXReportQueryProcessor>&) {
    throw EConvertError(u"no such table");
  };
  g.OnTextItem = [](ProbeGenerator& self, TCustomQXData*, int, TQXReportGenerationSession* session) {
    std::unique_ptr<TQXReportQueryProcessor> p;
    return self.CreateQueryProcessor(u"orders", session, p);
  };
  std::vector<ErrorReport> errors;
  g.OnError = [&](TCustomQXReportGenerator*, TQXReportGeneratorError code, const String& text, TObject* obj,
                  bool&) {
    // The cast has to happen inside the handler, as obj is the exception itself and is not kept
    // after the call.
    errors.push_back({code, text, dynamic_cast<EConvertError*>(obj) != nullptr, std::this_thread::get_id()});
  };
  std::vector<bool> generated;
  g.OnGenerated = [&](TObject*, bool res) { generated.push_back(res); };

  EXPECT_FALSE(g.Execute(&f.editor, false));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].Code, qxrgeInternalError);
  // The text of the report is the message of the exception, passed on unchanged.
  EXPECT_EQ(errors[0].Text, u"no such table");
  EXPECT_TRUE(errors[0].ObjectIsConvertError);
  EXPECT_EQ(g.Visited.size(), 1u);  // the walk ended at the first item
  EXPECT_EQ(generated, std::vector<bool>{false});
  // A failed run must undo its changes to the editor just as a successful one does; otherwise the
  // user would be left without undo and with locked markers.
  EXPECT_EQ(f.editor.GetUndoLimit(), 20);
  EXPECT_EQ(f.editor.GetData().GetRootProperties().QXFOptions, 0xFFFFu);
  EXPECT_FALSE(f.editor.GetData().MarkersLocked());
}

TEST(GeneratorFrame, ErrorProceedDecidesWhetherTheWalkGoesOn) {
  for (bool proceed : {true, false}) {
    EditorFixture f;
    ProbeGenerator g;
    // ShowError returns the handler's answer, and the action passes it on as its own result, so
    // the answer given in OnError directly steers the walk.
    g.OnTextItem = [](ProbeGenerator& self, TCustomQXData*, int, TQXReportGenerationSession*) {
      return self.ShowError(qxrgeFieldUnknown, nullptr, u"x");
    };
    int reports = 0;
    g.OnError = [&](TCustomQXReportGenerator*, TQXReportGeneratorError, const String&, TObject*, bool& Proceed) {
      ++reports;
      // A handler that does not touch Proceed thereby lets the generation continue.
      EXPECT_TRUE(Proceed);  // preset
      Proceed = proceed;
    };
    EXPECT_EQ(g.Execute(&f.editor.GetData(), false), proceed);
    // With true each of the five text items reports once and Execute succeeds; with false the
    // first report ends the walk and Execute returns false.
    EXPECT_EQ(reports, proceed ? 5 : 1);
  }
}

// With nobody to ask, both report functions answer true, so an unattended generation is not
// stopped by its own reports.
TEST(GeneratorFrame, WithoutErrorHandlerEveryReportGoesOn) {
  TQXReportGenerator g;
  EXPECT_TRUE(g.ShowError(qxrgeQueryExecution, nullptr, u"q"));
  EXPECT_TRUE(g.ShowDataQueryProgress(nullptr, nullptr, qxrpsApplying, 1, 50));
}

TEST(GeneratorFrame, InvalidCodeFromAPluginReachesTheHandlerAsInternalError) {
  TQXReportGenerator g;
  // Starts with a code other than the expected one, so a handler that is not called fails the
  // test.
  TQXReportGeneratorError seen = qxrgeRuleOverlaps;
  g.OnError = [&](TCustomQXReportGenerator*, TQXReportGeneratorError code, const String&, TObject*, bool&) {
    seen = code;
  };
  // 977 is no member of the enumeration. The code is replaced before the handler sees it, so
  // handlers may switch over the known values.
  EXPECT_TRUE(g.ShowError(static_cast<TQXReportGeneratorError>(977), nullptr, u""));
  EXPECT_EQ(seen, qxrgeInternalError);
}

TEST(GeneratorFrame, DocumentDataWithoutEditorIsFilledWithoutEditorSteps) {
  // Must be declared before data, which is given its address, so that the style is destroyed last.
  TQXStyle style;
  TCustomQXData data(&style);
  data.AddText(u"alone");
  ProbeGenerator g;
  // No editor is involved here, so there is no undo limit to change; the marker lock belongs to
  // the document and must still be released.
  EXPECT_TRUE(g.Execute(&data, false));
  EXPECT_EQ(g.Visited, std::vector<String>{u"alone"});
  EXPECT_FALSE(data.MarkersLocked());
}

TEST(GeneratorFrame, MissingDocumentIsReportedNotDereferenced) {
  TQXReportGenerator g;
  std::vector<TQXReportGeneratorError> codes;
  g.OnError = [&](TCustomQXReportGenerator*, TQXReportGeneratorError code, const String&, TObject*, bool&) {
    codes.push_back(code);
  };
  int generated = 0;
  g.OnGenerated = [&](TObject*, bool) { ++generated; };
  // The casts choose between the two overloads, as a bare nullptr would be ambiguous. Both report
  // the missing document and return false.
  EXPECT_FALSE(g.Execute(static_cast<TCustomQXData*>(nullptr), false));
  EXPECT_FALSE(g.Execute(static_cast<TCustomQuillon*>(nullptr), false));
  EXPECT_EQ(codes, (std::vector<TQXReportGeneratorError>{qxrgeInternalError, qxrgeInternalError}));
  // A run that could not begin still ends with OnGenerated, so an application waiting for that
  // event is not left hanging.
  EXPECT_EQ(generated, 2);
}

TEST(GeneratorFrame, RaisingOnGeneratedStillEndsTheGeneration) {
  EditorFixture f;
  TQXReportGenerator g;
  g.OnGenerated = [](TObject*, bool) { throw EInvalidOperation(u"handler failed"); };
  // An exception from OnGenerated itself is not turned into an error report; it reaches the caller
  // of Execute.
  EXPECT_THROW(g.Execute(&f.editor, false), EInvalidOperation);
  EXPECT_FALSE(g.Generating());
  // Without removing the handler the next run would throw again. The second Execute proves that
  // the generator was left ready for use, not just that its flag was reset.
  g.OnGenerated = nullptr;
  EXPECT_TRUE(g.Execute(&f.editor, false));
}

TEST(GeneratorFrame, ASecondExecuteDuringAGenerationIsRefused) {
  EditorFixture f;
  ProbeGenerator g;
  int generated = 0;
  g.OnGenerated = [&](TObject*, bool) { ++generated; };
  // Preset to the opposite of the expected answer, so the check also fails if the nested call is
  // never made.
  bool inner = true;
  g.OnTextItem = [&](ProbeGenerator& self, TCustomQXData*, int, TQXReportGenerationSession*) {
    // The nested call is made at every item. Each time it must return false without disturbing the
    // outer walk.
    inner = self.Execute(&f.editor, false);
    return true;
  };
  EXPECT_TRUE(g.Execute(&f.editor, false));
  EXPECT_FALSE(inner);
  // Only the outer run fires the event; a refused call is silent.
  EXPECT_EQ(generated, 1);
}

// --- progress --------------------------------------------------------------------------

namespace {
// Collects step and percentage of each progress report and never asks for a stop.
struct ProgressLog {
  std::vector<std::pair<TQXReportProgressStep, int>> Reports;
  void Attach(TCustomQXReportGenerator& g) {
    // The handler captures this, so the log must stay alive and in place for as long as g sends
    // reports.
    g.OnDataQueryProgress = [this](TCustomQXReportGenerator*, TQXRowGenerationCustomRule*, TQXReportTableCellData*,
                                   TQXReportProgressStep step, int, int percent,
                                   bool&) { Reports.emplace_back(step, percent); };
  }
};

// The record loop of the progress rule, as every walk runs it.
void RunRecordLoop(TCustomQXReportGenerator& g, std::int64_t records, bool known) {
  // StepIt keeps its memory in these two variables, the last reported percentage and the countdown
  // for unknown counts. They belong to one loop and must start at zero for each new one.
  int last = 0, countdown = 0;
  if (known) {
    // Only a known count gets an opening 0 report. StepIt would not send it, because record 0
    // gives 0 percent, which equals the initial value of last.
    EXPECT_TRUE(g.ShowDataQueryProgress(nullptr, nullptr, qxrpsApplying, 1, 0));
  }
  for (std::int64_t r = 0; r < records; ++r)
    EXPECT_TRUE(g.StepIt(nullptr, nullptr, 1, last, countdown, r, records, known));
  // The closing report repeats the last percentage instead of claiming 100.
  EXPECT_TRUE(g.ShowDataQueryProgress(nullptr, nullptr, qxrpsFinished, 1, last));
}
}  // namespace

TEST(ProgressRule, KnownCountReportsEachNewPercentage) {
  TQXReportGenerator g;
  ProgressLog log;
  log.Attach(g);
  RunRecordLoop(g, 4, true);
  using P = std::pair<TQXReportProgressStep, int>;
  // Records are numbered from 0, so of four records 1, 2 and 3 give 25, 50 and 75. Record 0 adds
  // nothing to the opening 0, and 100 is never reached.
  EXPECT_EQ(log.Reports, (std::vector<P>{{qxrpsApplying, 0}, {qxrpsApplying, 25}, {qxrpsApplying, 50},
                                         {qxrpsApplying, 75}, {qxrpsFinished, 75}}));
  log.Reports.clear();
  RunRecordLoop(g, 1000, true);
  // Ten records share each percentage and only the first of them reports: the opening 0, then 99
  // values, then the finish make 101.
  EXPECT_EQ(log.Reports.size(), 101u);  // 0, 1 .. 99, finished
  EXPECT_EQ(log.Reports.back(), P(qxrpsFinished, 99));
  // Record numbers on both sides of where RecNo * 100 leaves 64 bits.
  constexpr std::int64_t Max = std::numeric_limits<std::int64_t>::max(), Edge = Max / 100;
  // Edge * 100 still fits into 64 bits, while (Edge + 1) * 100 does not. The percentage must stay
  // exact on both sides: Edge of 2 * Edge is 50, and so is Edge + 1 of 2 * Edge + 2.
  const struct {
    std::int64_t RecNo, Count;
    int Percent;
  } Cases[] = {{Edge, Edge + 1, 99}, {Edge + 1, Edge + 2, 99}, {Edge, 2 * Edge, 50},
               {Edge + 1, 2 * Edge + 2, 50}, {Max - 1, Max, 99}, {Max / 3, Max, 33}};
  for (const auto& c : Cases) {
    log.Reports.clear();
    // Fresh state for each case, so every percentage counts as new and gives exactly one report.
    int last = 0, countdown = 0;
    EXPECT_TRUE(g.StepIt(nullptr, nullptr, 1, last, countdown, c.RecNo, c.Count, true));
    EXPECT_EQ(log.Reports, (std::vector<P>{{qxrpsApplying, c.Percent}})) << c.RecNo;
  }
}

TEST(ProgressRule, UnknownCountReportsAfterEvery1001Records) {
  TQXReportGenerator g;
  std::vector<std::int64_t> after;
  // A countdown of zero makes the very first record report at once; after that 1000 records pass
  // silently before the next report.
  int last = 0, countdown = 0;
  std::int64_t current = 0;
  g.OnDataQueryProgress = [&](TCustomQXReportGenerator*, TQXRowGenerationCustomRule*, TQXReportTableCellData*,
                              TQXReportProgressStep step, int, int percent, bool&) {
    EXPECT_EQ(step, qxrpsApplying);
    // Without a total there is no percentage, and -1 tells the handler so.
    EXPECT_EQ(percent, -1);
    after.push_back(current);
  };
  for (current = 0; current < 2500; ++current)
    EXPECT_TRUE(g.StepIt(nullptr, nullptr, 1, last, countdown, current, QXReportUnknownRecordCount, false));
  // The distance is 1001, one reporting record plus 1000 silent ones, so the next report would
  // come at 3003, beyond the 2500 records of this loop.
  EXPECT_EQ(after, (std::vector<std::int64_t>{0, 1001, 2002}));
  // A caller that takes the "unknown" count for a real one still gets the unknown rule.
  after.clear();
  last = 0, countdown = 0;
  // Here known is true, but the count is the special "unknown" value. Dividing by it would give
  // meaningless percentages, so the count itself has to be checked too.
  for (current = 0; current < 1500; ++current)
    EXPECT_TRUE(g.StepIt(nullptr, nullptr, 1, last, countdown, current, QXReportUnknownRecordCount, true));
  EXPECT_EQ(after, (std::vector<std::int64_t>{0, 1001}));
}

TEST(ProgressRule, StopFromTheHandlerComesBackFromStepIt) {
  TQXReportGenerator g;
  g.OnDataQueryProgress = [](TCustomQXReportGenerator*, TQXRowGenerationCustomRule*, TQXReportTableCellData*,
                             TQXReportProgressStep, int, int percent, bool& proceed) { proceed = percent < 50; };
  int last = 0, countdown = 0;
  EXPECT_TRUE(g.StepIt(nullptr, nullptr, 1, last, countdown, 1, 4, true));   // 25
  // Again 1 of 4, and 25 was already reported, so the handler is not asked and StepIt answers true
  // by itself.
  EXPECT_TRUE(g.StepIt(nullptr, nullptr, 1, last, countdown, 1, 4, true));   // no new report
  // 2 of 4 is a new percentage, the handler refuses it, and that answer comes back to the loop.
  EXPECT_FALSE(g.StepIt(nullptr, nullptr, 1, last, countdown, 2, 4, true));  // 50 stops
  EXPECT_TRUE(g.StepIt(nullptr, nullptr, 1, last, countdown, 0, 0, true));   // nothing to divide by
}

// --- properties ------------------------------------------------------------------------

TEST(GeneratorProperties, DefaultsAndDataProviderFreeNotification) {
  // Held by pointer so that the test can destroy generator and provider in either order.
  auto g = std::make_unique<TQXReportGenerator>();
  EXPECT_EQ(g->GetErrorColor(), 0xFFFF0000u);
  // OnGenerated is not in this set, yet the worker tests below find it running in the main thread.
  EXPECT_EQ(g->GetSynchronizedEvents(), (TQXReportGeneratorEventIds{qxrgeOnDataQueryProgress, qxrgeOnError}));
  EXPECT_EQ(g->LanguageIndex, 33);  // English (US), the default language
  EXPECT_EQ(g->GetTexts()->GetText(qxrgtiInvalidFunctionResult), u"\u2013");

  auto provider = std::make_unique<TTestDataProvider>();
  g->SetDataProvider(provider.get());
  EXPECT_EQ(g->GetDataProvider(), provider.get());
  // The dying provider has to clear the generator's pointer, which would otherwise dangle.
  provider.reset();
  EXPECT_EQ(g->GetDataProvider(), nullptr);

  // The other order: the generator dies first and the provider forgets it.
  provider = std::make_unique<TTestDataProvider>();
  g->SetDataProvider(provider.get());
  g.reset();
  // If the generator had not signed off, the provider would now notify an object that no longer
  // exists.
  provider.reset();
}

TEST(GeneratorProperties, OnlyWhatDiffersFromTheDefaultsIsWritten) {
  TQXReportGenerator g;
  // A fresh generator, streamed to text, shows which properties are left out because they still
  // hold their defaults.
  const String defaults = PropertiesToText(g);
  EXPECT_EQ(defaults.find(u"ErrorColor"), String::npos) << StringToUtf8(defaults);
  EXPECT_EQ(defaults.find(u"SynchronizedEvents"), String::npos);
  EXPECT_EQ(defaults.find(u"TrueText"), String::npos);

  g.SetErrorColor(0xFF0000FF);
  g.SetSynchronizedEvents({qxrgeOnError});
  // Texts and variables are properties of sub-objects, so the round trip also covers nested
  // streaming.
  g.GetTexts()->SetText(qxrgtiFalse, u"nein");
  g.GetVariables()->Add(u"Year=2024");
  TQXReportGenerator read;
  // The reader starts with the defaults, so every changed value found in it must have come through
  // the text.
  TextToProperties(PropertiesToText(g), read);
  EXPECT_EQ(read.GetErrorColor(), 0xFF0000FFu);
  EXPECT_EQ(read.GetSynchronizedEvents(), TQXReportGeneratorEventIds{qxrgeOnError});
  EXPECT_EQ(read.GetTexts()->GetText(qxrgtiFalse), u"nein");
  EXPECT_EQ(read.GetVariables()->Values(u"Year"), u"2024");
}

TEST(GeneratorProperties, TextsStoreOnlyWhatDiffersAndAssignCopiesAll) {
  TQXReportGeneratorTexts texts;
  EXPECT_EQ(PropertiesToText(texts), u"");
  // StoreText tells the writer whether an item differs from its initial text; for untouched texts
  // it is false at every index.
  for (int i = 0; i < QXReportGeneratorTextItemCount; ++i) EXPECT_FALSE(texts.StoreText(i));
  texts.SetText(qxrgtiTrue, u"ja");
  EXPECT_TRUE(texts.StoreText(qxrgtiTrue));
  const String written = PropertiesToText(texts);
  EXPECT_NE(written.find(u"TrueText"), String::npos);
  EXPECT_EQ(written.find(u"FalseText"), String::npos);

  TQXReportGeneratorTexts other;
  // Gives every index its own text, "t0", "t1" and so on, so that a swapped or skipped item is
  // noticed in both the copy and the round trip.
  for (int i = 0; i < QXReportGeneratorTextItemCount; ++i) other.SetText(i, u"t" + AsciiToString(std::to_string(i)));
  texts.Assign(&other);
  for (int i = 0; i < QXReportGeneratorTextItemCount; ++i) EXPECT_EQ(texts.GetText(i), other.GetText(i));

  TQXReportGeneratorTexts read;
  TextToProperties(PropertiesToText(texts), read);
  for (int i = 0; i < QXReportGeneratorTextItemCount; ++i) EXPECT_EQ(read.GetText(i), other.GetText(i));

  // All valid indexes now hold a "t" text, so the empty answer shows that 12 lies outside the
  // range. Reading outside it gives an empty string, not an error.
  EXPECT_EQ(texts.GetText(12), u"");
  EXPECT_EQ(TQXReportGeneratorTexts::GetInitialText(-1), u"");
  TStringList notTexts;
  // Assign accepts only a source of a fitting class; a string list raises the conversion error.
  EXPECT_THROW(texts.Assign(&notTexts), EConvertError);
}

TEST(GeneratorProperties, VariablesTakeOverOnlyObjectsTheSourceDoesNotOwn) {
  TQXReportGenerator g;
  {
    TStringList handedOver;  // does not own: the generator takes its objects
    // Nothing in this block frees the object, because the list does not own it. SetVariables makes
    // the generator its owner, so it must still be there when the list is gone.
    handedOver.AddObject(u"pic=", new TStringList);
    handedOver.Add(u"x=1");
    g.SetVariables(&handedOver);
  }
  ASSERT_EQ(g.GetVariables()->Count(), 2);
  EXPECT_NE(g.GetVariables()->Objects(0), nullptr);
  EXPECT_EQ(g.GetVariables()->Values(u"x"), u"1");

  TStringList owning(true);  // keeps its objects: the generator must not free them too
  auto* kept = new TStringList;
  owning.AddObject(u"pic=", kept);
  g.SetVariables(&owning);  // frees the object taken over before
  ASSERT_EQ(g.GetVariables()->Count(), 1);
  // The string is copied but its object is left behind; with two owners it would be freed twice.
  EXPECT_EQ(g.GetVariables()->Objects(0), nullptr);
  EXPECT_EQ(owning.Objects(0), kept);

  g.SetVariables(g.GetVariables());  // itself: nothing happens
  EXPECT_EQ(g.GetVariables()->Count(), 1);
}

TEST(InlineErrorText, TemplateIsFormattedInBraces) {
  TQXReportGenerator g;
  // The template's placeholder takes the second argument, and the finished text is wrapped in
  // braces so that it stands out in the document.
  EXPECT_EQ(g.GetErrorText(g.GetTexts()->GetText(qxrgtiTypeOrFormatError), u"x"), u"{Wrong type or format in x}");
  EXPECT_EQ(g.GetErrorText(u"100% wrong %d", u"x"), u"{100% wrong %d}");  // a bad template is kept

  String s = u"ab";
  int item = 0, offset = 2;
  // With no document the message goes into the string s. The offset counts from 1, so 2 means
  // before "b"; it then moves on by the three inserted characters to 5, where "b" now stands, and
  // scanning does not read the message again.
  g.InsertErrorMsg(nullptr, item, offset, u"{E}", s);
  EXPECT_EQ(s, u"a{E}b");
  EXPECT_EQ(offset, 5);
}

TEST(InlineErrorText, GoesIntoTheDocumentInTheErrorColor) {
  TCustomQuillon editor;
  editor.GetData().AddText(u"ab");
  TQXReportGenerator g;
  g.SetErrorColor(0xFF00FF00);
  String unused;
  int item = 0, offset = 2;
  // With a document the item is split instead: "a", "{E}" and "b" become three items, since the
  // message needs a text style of its own. The string argument is not touched.
  g.InsertErrorMsg(&editor.GetData(), item, offset, u"{E}", unused);
  EXPECT_EQ(editor.GetData().GetAllText(), u"a{E}b");
  ASSERT_EQ(editor.GetData().ItemCount(), 3);
  const int style = editor.GetData().GetItemStyle(1);
  EXPECT_EQ(editor.GetData().GetItemText(1), u"{E}");
  // The color is found through the style number of the inserted item, which proves that a matching
  // text style exists in the editor's style table.
  EXPECT_EQ(editor.GetStyle().TextStyles[style].Color, 0xFF00FF00u);
  EXPECT_TRUE(unused.empty());
}

// --- the worker ------------------------------------------------------------------------

TEST(GeneratorThread, ErrorRunsInTheMainThreadAndItsStopEndsTheWorker) {
  EditorFixture f;
  ProbeGenerator g;
  g.OnTextItem = [](ProbeGenerator& self, TCustomQXData*, int, TQXReportGenerationSession*) {
    return self.ShowError(qxrgeFieldUnknown, nullptr, u"x");
  };
  std::vector<ErrorReport> errors;
  g.OnError = [&](TCustomQXReportGenerator*, TQXReportGeneratorError code, const String& text, TObject* obj,
                  bool& proceed) {
    errors.push_back({code, text, dynamic_cast<EConvertError*>(obj) != nullptr, std::this_thread::get_id()});
    // The first report lets the walk go on and the second stops it, so two items are visited and
    // the result is false.
    proceed = errors.size() < 2;
  };
  std::vector<bool> generated;
  std::thread::id generatedIn;
  g.OnGenerated = [&](TObject*, bool res) {
    generated.push_back(res);
    generatedIn = std::this_thread::get_id();
  };
  // With a worker the return value only says that the generation has started; its outcome arrives
  // through OnGenerated.
  ASSERT_TRUE(g.Execute(&f.editor, true));
  // The main thread does nothing else from here on, so the events meant for it have to be
  // delivered while it waits. The worker in turn stays blocked until its report has been answered.
  g.Wait();
  ASSERT_EQ(errors.size(), 2u);
  for (const auto& e : errors) EXPECT_EQ(e.Thread, std::this_thread::get_id());
  EXPECT_NE(g.WalkThread, std::this_thread::get_id());
  EXPECT_EQ(g.Visited.size(), 2u);
  EXPECT_EQ(generated, std::vector<bool>{false});
  EXPECT_EQ(generatedIn, std::this_thread::get_id());
  EXPECT_EQ(f.editor.GetUndoLimit(), 20);
}

TEST(GeneratorThread, WithoutSynchronizedEventsErrorRunsInTheWorker) {
  EditorFixture f;
  ProbeGenerator g;
  // Must be set before the start. With the empty set both events are called directly by the thread
  // that walks.
  g.SetSynchronizedEvents({});
  g.OnTextItem = [](ProbeGenerator& self, TCustomQXData*, int, TQXReportGenerationSession*) {
    return self.ShowError(qxrgeFieldUnknown, nullptr, u"x") &&
           self.ShowDataQueryProgress(nullptr, nullptr, qxrpsApplying, 1, 0);
  };
  // Filled by the worker without a lock; this works because the main thread reads them only after
  // Wait.
  std::vector<std::thread::id> errorThreads, progressThreads;
  g.OnError = [&](TCustomQXReportGenerator*, TQXReportGeneratorError, const String&, TObject*, bool&) {
    errorThreads.push_back(std::this_thread::get_id());
  };
  g.OnDataQueryProgress = [&](TCustomQXReportGenerator*, TQXRowGenerationCustomRule*, TQXReportTableCellData*,
                              TQXReportProgressStep, int, int, bool&) {
    progressThreads.push_back(std::this_thread::get_id());
  };
  ASSERT_TRUE(g.Execute(&f.editor, true));
  g.Wait();
  // The handler leaves its answer at the preset true, so all five items report.
  ASSERT_EQ(errorThreads.size(), 5u);
  for (auto id : errorThreads) EXPECT_EQ(id, g.WalkThread);
  for (auto id : progressThreads) EXPECT_EQ(id, g.WalkThread);
  EXPECT_NE(g.WalkThread, std::this_thread::get_id());
}

TEST(GeneratorThread, ProgressIsMarshalledAndCanStopTheWorker) {
  EditorFixture f;
  ProbeGenerator g;
  g.OnTextItem = [](ProbeGenerator& self, TCustomQXData*, int, TQXReportGenerationSession*) {
    return self.ShowDataQueryProgress(nullptr, nullptr, qxrpsApplying, 1, 10);
  };
  std::vector<std::thread::id> threads;
  g.OnDataQueryProgress = [&](TCustomQXReportGenerator*, TQXRowGenerationCustomRule*, TQXReportTableCellData*,
                              TQXReportProgressStep, int, int percent, bool& proceed) {
    EXPECT_EQ(percent, 10);
    threads.push_back(std::this_thread::get_id());
    // The refusal has to travel back to the worker as the result of ShowDataQueryProgress, so only
    // one report arrives and the run ends with false.
    proceed = false;
  };
  bool result = true;
  g.OnGenerated = [&](TObject*, bool res) { result = res; };
  ASSERT_TRUE(g.Execute(&f.editor, true));
  g.Wait();
  EXPECT_EQ(threads, std::vector<std::thread::id>{std::this_thread::get_id()});
  EXPECT_FALSE(result);
}

// Reports handed over one after another reach the main thread in order with their content,
// and each answer reaches the worker before its next report: here the main thread's answers
// follow a pattern the worker checks, and an error report in the middle keeps its text.
TEST(GeneratorThread, ManyMarshalledReportsKeepOrderContentAndAnswers) {
  EditorFixture f;
  ProbeGenerator g;
  constexpr int kReports = 3000;
  int wrongAnswers = 0;
  g.OnTextItem = [&](ProbeGenerator& self, TCustomQXData*, int, TQXReportGenerationSession*) {
    // Visited already contains the current item, so only the first item sends the reports. Were
    // the others to send them too, the totals below would be wrong.
    if (self.Visited.size() != 1) return true;
    for (int i = 0; i < kReports; ++i) {
      const auto step = static_cast<TQXReportProgressStep>(i % 3);
      // The running number travels as the percentage, far above 100. It must arrive unchanged, as
      // it identifies the report.
      const bool answer = self.ShowDataQueryProgress(nullptr, nullptr, step, i % 7, i);
      // Expects false for 4, 9, 14 and so on. The action ignores a refusal and continues, so the
      // test also shows that one false answer does not stick to the reports after it.
      if (answer != (i % 5 != 4)) ++wrongAnswers;
      // Sent after progress report 1500, counted from 0, so the handler must already have seen
      // 1501 of them.
      if (i == kReports / 2 && !self.ShowError(qxrgeFieldUnknown, nullptr, u"half way")) ++wrongAnswers;
    }
    return true;
  };
  struct Seen {
    TQXReportProgressStep Step;
    int Level, Percent;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> seen;
  int offThread = 0;
  g.OnDataQueryProgress = [&](TCustomQXReportGenerator*, TQXRowGenerationCustomRule*, TQXReportTableCellData*,
                              TQXReportProgressStep step, int level, int percent, bool& proceed) {
    if (!IsMainThread()) ++offThread;
    seen.push_back({step, level, percent});
    proceed = percent % 5 != 4;
  };
  std::vector<std::pair<String, std::size_t>> errors;  // the text and the reports before it
  g.OnError = [&](TCustomQXReportGenerator*, TQXReportGeneratorError, const String& text, TObject*, bool&) {
    errors.emplace_back(text, seen.size());
  };
  ASSERT_TRUE(g.Execute(&f.editor, true));
  g.Wait();
  EXPECT_EQ(wrongAnswers, 0);
  EXPECT_EQ(offThread, 0);
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kReports));
  for (int i = 0; i < kReports; ++i)
    ASSERT_EQ(seen[i], (Seen{static_cast<TQXReportProgressStep>(i % 3), i % 7, i})) << i;
  EXPECT_EQ(errors, (std::vector<std::pair<String, std::size_t>>{{u"half way", kReports / 2 + 1}}));
}

TEST(GeneratorThread, SecondExecuteDuringAWorkerGenerationIsRefused) {
  EditorFixture f;
  ProbeGenerator g;
  // Atomic because the main thread sets it while the worker polls it.
  std::atomic<bool> release{false};
  // Holds the worker in the first item, so the generation is certain to be running while the
  // further Execute calls are made.
  g.OnTextItem = [&](ProbeGenerator&, TCustomQXData*, int, TQXReportGenerationSession*) {
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  };
  int generated = 0;
  g.OnGenerated = [&](TObject*, bool) { ++generated; };
  ASSERT_TRUE(g.Execute(&f.editor, true));
  EXPECT_TRUE(g.Generating());
  EXPECT_FALSE(g.Execute(&f.editor, true));
  // A running worker blocks both kinds of start, also one that would run in the calling thread.
  EXPECT_FALSE(g.Execute(&f.editor, false));
  // Has to come before Wait, which would otherwise wait forever for a worker that is never let go.
  release.store(true);
  g.Wait();
  EXPECT_EQ(generated, 1);
  EXPECT_FALSE(g.Generating());
}

TEST(GeneratorThread, DestructorWaitsForTheWorker) {
  EditorFixture f;
  // Declared outside the block, because the handler writes to it while the generator is being
  // destroyed.
  int generated = 0;
  {
    ProbeGenerator g;
    g.OnTextItem = [](ProbeGenerator&, TCustomQXData*, int, TQXReportGenerationSession*) {
      // Five items of 5 ms each keep the worker busy well beyond the start, so the block ends
      // during the run.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return true;
    };
    g.OnGenerated = [&](TObject*, bool) { ++generated; };
    ASSERT_TRUE(g.Execute(&f.editor, true));
  }
  EXPECT_EQ(generated, 1);
  EXPECT_EQ(f.editor.GetUndoLimit(), 20);
}

TEST(GeneratorThread, PlainGeneratorCanBeDestroyedWhileItsWorkerRuns) {
  // Destroyed at once after the start: the worker is still inside the generation.
  TTestDataProvider provider;
  // Four records with one integer field; the document below is repeated once for each of them.
  provider.AddTable(u"rows", TTestTable({{u"N", qxrftInteger}}, {{1}, {2}, {3}, {4}}));
  TCustomQuillonEdit editor;
  editor.GetData().AddText(u"{N}");
  QXReportSetRootDataQuery(&editor, u"rows", false);
  // Atomic because OnProcessRecord is not among the events handed to the main thread by default,
  // so it may count in the worker.
  std::atomic<int> records{0};
  bool generated = false, result = false;
  {
    // Here no derived destructor waits first, so the class itself has to finish the run when it is
    // destroyed.
    auto g = std::make_unique<TQXReportGenerator>();
    g->SetDataProvider(&provider);
    g->OnProcessRecord = [&](TCustomQXReportGenerator*, const String&, TQXRowGenerationCustomRule*,
                             TQXReportTableCellData*, TQXReportGenerationSession*, int, TQXReportQueryProcessor*) {
      ++records;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    g->OnGenerated = [&](TObject*, bool Res) {
      generated = true;
      result = Res;
    };
    ASSERT_TRUE(g->Execute(&editor, true));
  }
  EXPECT_TRUE(generated);
  EXPECT_TRUE(result);
  // Destruction does not cut the run short: all four records are processed and the result is true.
  EXPECT_EQ(records.load(), 4);
  // The single paragraph "{N}" has become one item for each record.
  EXPECT_EQ(editor.GetData().ItemCount(), 4);
}

// --- a template from a fixture ----------------------------------------------------------

namespace {
// Gives the whole document as text, so that two states of an editor can be compared with one
// string comparison.
String ToText(TCustomQuillon& editor) {
  TMemoryStream out;
  editor.SaveQXFToStream(out, true);
  return Utf8ToString(std::string_view(reinterpret_cast<const char*>(out.Memory()), out.Bytes().size()));
}

void LoadFixture(TCustomQuillon& editor, const char* name) {
  TFileStream file(Utf8ToString(std::string(QX_FIXTURES_DIR) + "/" + name), fmOpenRead);
  editor.LoadQXFFromStream(file);
}
}  // namespace

TEST(GeneratorFrame, TemplateWithoutWorkForTheFrameComesBackUnchanged) {
  TCustomQuillonEdit editor;
  LoadFixture(editor, "generator-plain.qxf");
  editor.SetUndoLimit(5);
  // An undo step without effect, needed only so that the list is not empty before the run.
  struct NoUndo : TQXUndoInfo {
    void Undo(TCustomQXData&) override {}
  };
  editor.GetUndoList().AddInfo(std::make_unique<NoUndo>());
  ASSERT_EQ(editor.GetUndoList().UndoCount(), 1);
  // Sets the very bits that a run clears, so that their restoration can be seen.
  editor.GetData().GetRootProperties().QXFOptions |= 0x3A00;
  const TQXFOptions options = editor.GetData().GetRootProperties().QXFOptions;
  const String before = ToText(editor);

  ProbeGenerator g;
  ASSERT_TRUE(g.Execute(&editor, false));
  // Fields appear with their braces because the probe replaces none, which is also why the saved
  // text must stay the same.
  EXPECT_EQ(g.Visited, (std::vector<String>{u"Orders of {Customer}", u"first {Item}", u"second", u"Totals",
                                            u"{Total}", u"plain", u"the end"}));
  EXPECT_EQ(ToText(editor), before);
  EXPECT_EQ(editor.GetData().GetRootProperties().QXFOptions, options);
  EXPECT_EQ(editor.GetUndoLimit(), 5);
  EXPECT_EQ(editor.GetUndoList().UndoCount(), 0);  // cleared for the run
  EXPECT_FALSE(editor.GetData().MarkersLocked());
}

TEST(GeneratorThread, ShutDownWaitsForRunningGenerations) {
  EditorFixture f;
  ProbeGenerator g;
  g.OnTextItem = [](ProbeGenerator&, TCustomQXData*, int, TQXReportGenerationSession*) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return true;
  };
  int generated = 0;
  g.OnGenerated = [&](TObject*, bool) { ++generated; };
  ASSERT_TRUE(g.Execute(&f.editor, true));
  // The count takes no generator as argument, so it covers all of them; 1 also means that no
  // earlier test left a run behind.
  EXPECT_EQ(QXReportRunningGenerations(), 1);
  // Used in place of Wait: shutting down the unit must let the worker finish and deliver its
  // OnGenerated before it returns.
  QXFinal_fmxQXReportGenerator();
  EXPECT_EQ(generated, 1);
  EXPECT_EQ(QXReportRunningGenerations(), 0);
  EXPECT_FALSE(g.Generating());
}

TEST(GeneratorFrame, CalculatorOfTheRunReachesPluginFunctionsAndSessionFields) {
  QXReportInitialize();  // registers char
  TCustomQuillon editor;
  editor.GetData().AddText(u"x");
  ProbeGenerator g;
  std::vector<String> fields;
  g.OnGetField = [&](TCustomQXReportGenerator*, const String& query, const String& field,
                     TQXReportGenerationSession*) { fields.push_back(query + u"|" + field); };
  Variant a, b, c;
  // Each flag starts with the opposite of what its expression should give.
  bool okA = false, okB = false, okC = true;
  g.OnTextItem = [&](ProbeGenerator& self, TCustomQXData*, int, TQXReportGenerationSession* session) {
    // Pushed on the session as the query "Customers", so expressions can address its fields by
    // that name.
    session->Push(std::make_unique<TTestQueryProcessor>(TTestTable({{u"Name", qxrftText}}, {{u"Ann"}})), nullptr,
                  nullptr, u"Customers");
    // The empty name finds the processor just pushed. It has to be executed before its first
    // record can be read.
    session->GetQueryProcessor(u"")->Execute();
    okA = self.Calculator()->Execute(u"char(65) + \"B\"", a);
    // Single quotes name a field as query and field, while the double quotes above enclose literal
    // text. The record holds "Ann", so the result is "ANN".
    okB = self.Calculator()->Execute(u"upper('Customers:Name')", b);
    okC = self.Calculator()->Execute(u"Missing + 1", c);
    // The failed lookup leaves its reason in the calculator, so the caller can report an unknown
    // field instead of a general error.
    EXPECT_EQ(self.Calculator()->IdentifierErrorCode(), qxrgeFieldUnknown);
    return true;
  };
  ASSERT_TRUE(g.Execute(&editor, false));
  EXPECT_TRUE(okA);
  EXPECT_TRUE(a.Identical(Variant(u"AB")));
  EXPECT_TRUE(okB);
  EXPECT_TRUE(b.Identical(Variant(u"ANN")));
  EXPECT_FALSE(okC);
  // Only the field that was really read is announced; the unknown name "Missing" leaves no entry.
  EXPECT_EQ(fields, std::vector<String>{u"Customers|Name"});
}

TEST(GeneratorThread, ExceptionInTheWorkerIsReportedInTheMainThread) {
  EditorFixture f;
  ProbeGenerator g;
  // The return type must be written out: a body that only throws would be deduced as void and
  // would not fit the function type.
  g.OnTextItem = [](ProbeGenerator&, TCustomQXData*, int, TQXReportGenerationSession*) -> bool {
    throw EListError(u"broken processor");
  };
  std::vector<ErrorReport> errors;
  g.OnError = [&](TCustomQXReportGenerator*, TQXReportGeneratorError code, const String& text, TObject*, bool&) {
    // The class of the exception is not tested here, so the flag is simply filled with false.
    errors.push_back({code, text, false, std::this_thread::get_id()});
  };
  bool result = true;
  g.OnGenerated = [&](TObject*, bool res) { result = res; };
  ASSERT_TRUE(g.Execute(&f.editor, true));
  g.Wait();
  ASSERT_EQ(errors.size(), 1u);
  // An exception cannot cross from the worker to the main thread by itself. It is caught there and
  // handed over as an ordinary error report, followed by a false result.
  EXPECT_EQ(errors[0].Code, qxrgeInternalError);
  EXPECT_EQ(errors[0].Text, u"broken processor");
  EXPECT_EQ(errors[0].Thread, std::this_thread::get_id());
  EXPECT_FALSE(result);
  EXPECT_EQ(f.editor.GetUndoLimit(), 20);
  EXPECT_FALSE(f.editor.GetData().MarkersLocked());
}
