/*
 * Checks the stack of query levels that a generation session keeps while a report is built. Push
 * hands a query processor to a new top level, and lookups by name, by carets or by level number
 * search from the top down. Pop(true) only marks the top level as finished and leaves it on the
 * stack, while Pop(false) removes it and frees its processor. Finished levels are passed over by
 * record and processor lookups, but their cross-tab values can still be found. Variables don't
 * belong to a level: they are read from the generator's list.
 */
#include <gtest/gtest.h>

#include "Expressions/fmxQXReportFunctions.h"
#include "Generator/fmxQXReportGenerator.h"
#include "Quillon/QXReportHelper.h"
#include "Quillon/Quillon.h"
#include "Rtl/StringList.h"
#include "Support/TestQueryProcessor.h"

using namespace qx;
using qx::test::TTestQueryProcessor;
using qx::test::TTestTable;

namespace {
// One record with one text field is enough, because the tests look only at which processor is
// found or freed and never read its data.
std::unique_ptr<TTestQueryProcessor> Processor() {
  return std::make_unique<TTestQueryProcessor>(TTestTable({{u"F", qxrftText}}, {{u"x"}}));
}

// A matrix that is ready and knows the value field "amount".
class ReadyMatrix : public IQXReportValueMatrix {
 public:
  void GetRange(int& R1, int& R2, int& C1, int& C2) override { R1 = R2 = C1 = C2 = 0; }
  const TQXReportIntegerArray& GetIndexes(int) override { return NoIndexes; }
  const TQXReportVariantArray& GetValues(int) override { return NoValues; }
  TQXReportIntegerArray NoIndexes;
  TQXReportVariantArray NoValues;
  TQXReportFieldType GetFieldType(int) override { return qxrftInteger; }
  bool IsReady() override { return Ready; }
  // The number 2 is returned as the index by the session's lookup, so the tests can recognize it.
  // -1 means that the matrix doesn't have the value.
  int GetValueID(const String& Name) override { return AnsiSameText(Name, u"amount") ? 2 : -1; }
  // Can be switched off during a test to make the same matrix unavailable.
  bool Ready = true;
};

// Root query, rule Orders, rule Lines (top), with their processors.
struct SessionFixture {
  TCustomQuillon editor;
  TQXReportGenerator generator;
  // Built from the addresses of the editor and the generator, so it has to be declared after them.
  // It is then also destroyed before them.
  TQXReportGenerationSession session{&generator, &editor.GetData()};
  // Plain pointers for comparing only. The session owns the processors, and these are valid as
  // long as their levels stay on the stack.
  TQXReportQueryProcessor *root, *orders, *lines;

  SessionFixture() {
    auto r = Processor(), o = Processor(), l = Processor();
    // The pointers are taken before the moves below, which leave r, o and l empty.
    root = r.get(), orders = o.get(), lines = l.get();
    session.Push(std::move(r), nullptr, nullptr, u"");
    session.Push(std::move(o), nullptr, nullptr, u"Orders");
    session.Push(std::move(l), nullptr, nullptr, u"Lines");
  }
};
}  // namespace

TEST(GenerationSession, NamesAndCaretsFindTheirLevels) {
  SessionFixture f;
  struct Case { String name; TQXReportQueryProcessor* expected; };
  // Each caret goes one level down from the top: none gives Lines, one Orders, two the root. A
  // third goes past the bottom and finds nothing, and carets followed by a name aren't accepted.
  const Case cases[] = {
      {u"", f.lines}, {u"^", f.orders}, {u"^^", f.root}, {u"^^^", nullptr},
      {u"orders", f.orders}, {u"LINES", f.lines}, {u"missing", nullptr}, {u"^x", nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(f.session.GetQueryProcessor(c.name), c.expected) << StringToUtf8(c.name);
}

TEST(GenerationSession, FinishedLevelIsSkippedByLookupsButCountedOnce) {
  TCustomQuillon editor;
  TQXReportGenerator generator;
  TQXReportGenerationSession session(&generator, &editor.GetData());
  auto matrix = std::make_shared<ReadyMatrix>();
  auto root = Processor();
  TQXReportQueryProcessor* rootPtr = root.get();
  session.Push(std::move(root), nullptr, nullptr, u"");
  session.Push(Processor(), nullptr, nullptr, u"Summary");
  session.GetItems(1)->CrossTabValuesIfc = matrix;
  session.GetItems(1)->RecNo = 3;
  session.Pop(true);
  // A finished level stays on top, so the second call meets it again. Counting it twice would
  // leave the count wrong after its removal.
  session.Pop(true);  // the same item again: still counted once
  EXPECT_EQ(session.FinishedItemsCount(), 1);
  // From the bottom the stack is now the root, the finished Summary and Inner. Their record
  // numbers 5, 3 and 0 all differ, so a wrong level shows in the answer.
  session.Push(Processor(), nullptr, nullptr, u"Inner");
  session.GetItems(2)->RecNo = 0;
  session.GetItems(0)->RecNo = 5;
  EXPECT_TRUE(session.CheckInvariants());

  // One caret from Inner leads to the root, because Summary is finished and isn't counted as a
  // step.
  EXPECT_EQ(session.GetQueryProcessor(u"^"), rootPtr);
  EXPECT_EQ(session.GetQueryProcessor(u"summary"), nullptr);
  int recNo = 0;
  // Level 1 is the root with record 5. An answer of 3 would mean that the finished level had been
  // counted.
  ASSERT_TRUE(session.GetRecNo(1, recNo));
  EXPECT_EQ(recNo, 5);
  bool first = false;
  // Record numbers start at 0, so Inner with RecNo 0 is at its first record and the root with 5 is
  // not.
  ASSERT_TRUE(session.IsFirstRecord(0, first));
  EXPECT_TRUE(first);
  ASSERT_TRUE(session.IsFirstRecord(1, first));
  EXPECT_FALSE(first);
  // Only two unfinished levels exist, so level 2 is past the bottom.
  EXPECT_FALSE(session.GetRecNo(2, recNo));

  // The matrix of the finished level is still found.
  std::shared_ptr<IQXReportValueMatrix> ifc;
  int index = -1;
  EXPECT_TRUE(session.GetCrossTabValues(u"Amount", ifc, index));
  EXPECT_EQ(ifc, matrix);
  EXPECT_EQ(index, 2);
  // A failed lookup must also reset the index, which still holds 2 from the call before.
  EXPECT_FALSE(session.GetCrossTabValues(u"other", ifc, index));
  EXPECT_EQ(index, -1);
  matrix->Ready = false;
  // A matrix that isn't ready is treated as not found, and the pointer from the earlier success is
  // cleared.
  EXPECT_FALSE(session.GetCrossTabValues(u"amount", ifc, index));
  EXPECT_EQ(ifc, nullptr);

  session.Pop(false);  // Inner
  // Removing a finished level has to lower the count as well, or later level numbers would be
  // worked out from a wrong total.
  session.Pop(false);  // the finished Summary lowers the count
  EXPECT_EQ(session.FinishedItemsCount(), 0);
  EXPECT_EQ(session.Count(), 1);
  EXPECT_TRUE(session.CheckInvariants());
}

TEST(GenerationSession, EmptyStackAnswersNothing) {
  TCustomQuillon editor;
  TQXReportGenerator generator;
  TQXReportGenerationSession session(&generator, &editor.GetData());
  int recNo = 7;
  bool first = true;
  EXPECT_FALSE(session.GetRecNo(0, recNo));
  EXPECT_FALSE(session.IsFirstRecord(0, first));
  EXPECT_EQ(session.GetQueryProcessor(u""), nullptr);
  EXPECT_FALSE(session.IsNestedInTable());
  // Both kinds of pop do nothing on an empty stack, and PopTemporary gives null. Only access by
  // index throws.
  session.Pop(false);
  session.Pop(true);
  EXPECT_EQ(session.PopTemporary(), nullptr);
  EXPECT_THROW(session.GetItems(0), EListError);
}

TEST(GenerationSession, PoppedProcessorsAreFreedAndTemporaryOnesHandedOver) {
  TCustomQuillon editor;
  TQXReportGenerator generator;
  // Declared outside the inner block because the destroy callbacks still write to it while the
  // session is being destroyed.
  int freed = 0;
  {
    TQXReportGenerationSession session(&generator, &editor.GetData());
    for (int i = 0; i < 3; ++i) {
      auto p = Processor();
      // Counts real destructions, which shows when the ownership of a processor ends.
      p->OnDestroy = [&freed] { ++freed; };
      session.Push(std::move(p), nullptr, nullptr, u"L" + AsciiToString(std::to_string(i)));
    }
    session.Pop(false);
    EXPECT_EQ(freed, 1);
    // Takes level L1 off the stack together with its processor. The caller now owns both, so the
    // count of freed processors stays at 1.
    std::unique_ptr<TQXReportGenerationSessionItem> taken = session.PopTemporary();
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->Name, u"L1");
    EXPECT_EQ(session.Count(), 1);
    EXPECT_EQ(freed, 1);
    // Marked while it is off the stack, so PushItem has to look at the flag itself and add the
    // level to the finished count.
    taken->IsFinished = true;
    session.PushItem(std::move(taken));
    EXPECT_EQ(session.FinishedItemsCount(), 1);
    EXPECT_EQ(session.GetQueryProcessor(u"L1"), nullptr);  // finished
    EXPECT_TRUE(session.CheckInvariants());
  }
  // L2 was freed by the pop. L0 and the returned L1 go with the session, which makes 1 + 2 = 3.
  EXPECT_EQ(freed, 3);  // the session frees what is left
}

TEST(GenerationSession, LevelPushedAfterAPopStartsFresh) {
  TCustomQuillon editor;
  TQXReportGenerator generator;
  TQXReportGenerationSession session(&generator, &editor.GetData());
  int freed = 0;
  auto p = Processor();
  p->OnDestroy = [&freed] { ++freed; };
  session.Push(std::move(p), nullptr, nullptr, u"Orders");
  // Every field is changed from its initial value so that anything carried over to the next level
  // can be seen. The pointer isn't used after the level is popped.
  TQXReportGenerationSessionItem* used = session.GetItems(0);
  used->RecNo = 7;
  used->IsRootQuery = true;
  used->CrossTabValuesIfc = std::make_shared<ReadyMatrix>();
  // Finishes the level first, then removes it, so the finished flag and the count must be cleared
  // too.
  session.Pop(true);
  session.Pop(false);
  EXPECT_EQ(freed, 1);  // the processor goes with the pop
  EXPECT_EQ(session.FinishedItemsCount(), 0);
  // Released only to keep a plain pointer for the comparisons. The next line gives the ownership
  // to the session.
  auto* fresh = Processor().release();
  session.Push(std::unique_ptr<TQXReportQueryProcessor>(fresh), nullptr, nullptr, u"Lines");
  const TQXReportGenerationSessionItem* item = session.GetItems(0);
  EXPECT_EQ(item->QueryProcessor.get(), fresh);
  EXPECT_EQ(item->Name, u"Lines");
  // -1 means that no record has been reached yet, as record numbers start at 0.
  EXPECT_EQ(item->RecNo, -1);
  EXPECT_FALSE(item->IsFinished);
  EXPECT_FALSE(item->IsRootQuery);
  EXPECT_EQ(item->CrossTabValuesIfc, nullptr);
  EXPECT_EQ(session.GetQueryProcessor(u"Orders"), nullptr);
  EXPECT_EQ(session.GetQueryProcessor(u"lines"), fresh);
  std::shared_ptr<IQXReportValueMatrix> matrix;
  int index = 0;
  // The old level's matrix knew "amount", so finding it here would mean that it had outlived its
  // level.
  EXPECT_FALSE(session.GetCrossTabValues(u"amount", matrix, index));
  EXPECT_TRUE(session.CheckInvariants());
}

TEST(GenerationSession, VariablesComeFromTheGeneratorIgnoringCase) {
  TCustomQuillon editor;
  TQXReportGenerator generator;
  generator.GetVariables()->Add(u"Title=Monthly report");
  generator.GetVariables()->Add(u"Empty=");
  TQXReportGenerationSession session(&generator, &editor.GetData());
  String value;
  // A marker that is never dereferenced. It is not null, so the check below proves that the call
  // itself sets the object to null.
  TObject* obj = reinterpret_cast<TObject*>(1);
  ASSERT_TRUE(session.GetVariableValue(u"TITLE", value, obj));
  EXPECT_EQ(value, u"Monthly report");
  EXPECT_EQ(obj, nullptr);
  // An existing variable with an empty text is found. Only the return value tells it apart from a
  // missing one.
  ASSERT_TRUE(session.GetVariableValue(u"empty", value, obj));
  EXPECT_EQ(value, u"");
  // The whole name has to match; the beginning of "Title" isn't enough.
  EXPECT_FALSE(session.GetVariableValue(u"Titl", value, obj));
  TStringList* list = nullptr;
  int index = -1;
  ASSERT_TRUE(session.FindVariable(u"empty", list, index));
  EXPECT_EQ(list, generator.GetVariables());
  EXPECT_EQ(index, 1);
  // Names end at the list's own separator, the first one; a line without one has no name.
  TStringList& vars = *generator.GetVariables();
  vars.Clear();
  // With ":" as separator "Rate=x:1=2:3" has the name "Rate=x" and the value "1=2:3": only the
  // first ":" splits, and "=" is an ordinary character.
  vars.SetNameValueSeparator(u':');
  vars.Add(u"Rate=x:1=2:3");
  vars.Add(u"Stra\u00DFe:main");
  vars.Add(u"Bare");
  const std::pair<const char16_t*, const char16_t*> found[] = {
      {u"rate=X", u"1=2:3"}, {u"STRASSE", u"main"}, {u"Stra\u00DFe", u"main"}};
  for (const auto& [name, expected] : found) {
    ASSERT_TRUE(session.GetVariableValue(name, value, obj)) << StringToUtf8(name);
    EXPECT_EQ(value, expected) << StringToUtf8(name);
  }
  // "Rate" is only part of a name now, "Bare" has no separator and so no name, and "Stra" is just
  // the beginning of one.
  for (const char16_t* name : {u"Rate", u"Bare", u"Stra"}) EXPECT_FALSE(session.GetVariableValue(name, value, obj));
}

TEST(GenerationSession, HiddenEditorTakesTheDocumentsStylesAndReaderSettings) {
  TCustomQuillon editor;
  editor.GetStyle().SetUnits(qxstuTwips);
  // Adds a style so that the document's count differs from that of an untouched style list.
  editor.GetStyle().TextStyles.Add();
  editor.GetData().GetRootProperties().QXFOptions = 0x0001;
  TQXReportGenerator generator;
  TQXReportGenerationSession session(&generator, &editor.GetData());
  TQXReportHelper* helper = session.ReportHelper();
  ASSERT_NE(helper, nullptr);
  EXPECT_EQ(helper->GetStyle().GetUnits(), qxstuTwips);
  EXPECT_EQ(helper->GetStyle().TextStyles.Count(), editor.GetStyle().TextStyles.Count());
  // The document's own bit 0x0001 is kept and the session adds 0x1800, which gives 0x1801.
  EXPECT_EQ(helper->GetRootProperties().QXFOptions, 0x1801u);
  EXPECT_EQ(helper->GetRTFReadProperties().TextStyleMode, 2);
  EXPECT_EQ(helper->GetRTFReadProperties().ParaStyleMode, 2);
}
