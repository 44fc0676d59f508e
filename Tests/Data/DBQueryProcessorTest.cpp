#include <gtest/gtest.h>

#include "DBFixtures.h"
#include "Data/fmxQXReportDBDataProvider.h"

using namespace qx;
using namespace qx::test;

namespace {

std::vector<int> WalkN(TQXReportQueryProcessor& p) {
  std::vector<int> v;
  TQXReportFieldHandle n = p.GetField(u"n");
  if (p.GetRecordCount() == 0) return v;
  do v.push_back(static_cast<int>(p.GetAsInteger(n)));
  while (p.MoveToNextRecord());
  return v;
}

}  // namespace

TEST(DBQueryProcessor, RecordCountByMode) {
  struct Case {
    TQXReportRecordCountMode mode;
    int rows;
    bool supportsCount;
    std::int32_t count;
  };
  const Case cases[] = {
      {qxrrcmDoNotUse, 0, false, 0},
      {qxrrcmDoNotUse, 3, false, QXReportUnknownRecordCount},
      {qxrrcmUseIfAvailable, 3, false, 3},                           // moved to the last record first
      {qxrrcmUseIfAvailable, 3, true, QXReportUnknownRecordCount},  // trusted as it is: not known yet
      {qxrrcmUseAlways, 3, true, 3},                                 // counted
      {qxrrcmUseAlways, 0, false, 0},
  };
  for (const Case& c : cases) {
    LazyDataSet ds;
    ds.Rows = c.rows;
    TQXReportDBQueryProcessor p(&ds, false, c.mode);
    p.FSupportsRecordCountByDefault = c.supportsCount;
    ASSERT_TRUE(p.Execute());
    EXPECT_EQ(p.GetRecordCount(), c.count) << int(c.mode) << " rows " << c.rows;
    EXPECT_EQ(WalkN(p).size(), static_cast<std::size_t>(c.rows));
    EXPECT_EQ(ds.Opens, 1) << "the rows were read once";
  }
}

TEST(DBQueryProcessor, ForcingTheCountKeepsRowsAndStandsOnTheFirst) {
  TMemDataSet mem;
  FillNumbers(mem, 3);
  TQXReportDBQueryProcessor onMem(&mem, false, qxrrcmDoNotUse);
  ASSERT_TRUE(onMem.Execute());
  ASSERT_TRUE(onMem.ForceRecordCount());
  EXPECT_EQ(onMem.GetRecordCount(), 3);
  EXPECT_EQ(WalkN(onMem), (std::vector<int>{0, 1, 2}));
  ASSERT_TRUE(onMem.MoveToFirstRecord());
  EXPECT_EQ(WalkN(onMem), (std::vector<int>{0, 1, 2}));  // rewinding does not lose the rows

  LazyDataSet lazy;
  TQXReportDBQueryProcessor onLazy(&lazy, false, qxrrcmDoNotUse);
  ASSERT_TRUE(onLazy.Execute());
  ASSERT_TRUE(onLazy.ForceRecordCount());  // -1 from the dataset is not taken as a count
  EXPECT_EQ(onLazy.GetRecordCount(), 3);
  EXPECT_EQ(WalkN(onLazy), (std::vector<int>{0, 1, 2}));
  ASSERT_TRUE(onLazy.MoveToFirstRecord());
  EXPECT_EQ(WalkN(onLazy), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(lazy.Opens, 1);
}

TEST(DBQueryProcessor, ForwardOnlyDatasetIsReopenedToRewind) {
  LazyDataSet ds;
  ds.UniDirectional = true;
  TQXReportDBQueryProcessor p(&ds, false, qxrrcmDoNotUse);
  ASSERT_TRUE(p.Execute());
  EXPECT_EQ(WalkN(p), (std::vector<int>{0, 1, 2}));
  p.MoveToFirstRecord();
  EXPECT_EQ(ds.Opens, 2);
  EXPECT_EQ(WalkN(p), (std::vector<int>{0, 1, 2}));
}

TEST(DBQueryProcessor, FailingLastFallsBackToUnknownCount) {
  LazyDataSet ds;
  ds.Rows = 5;
  ds.FailAt = 3;
  TQXReportDBQueryProcessor p(&ds, false, qxrrcmUseIfAvailable);
  ASSERT_TRUE(p.Execute());
  EXPECT_EQ(p.GetRecordCount(), QXReportUnknownRecordCount);
  EXPECT_EQ(p.GetUseRecordCount(), qxrrcmDoNotUse);
  TQXReportFieldHandle n = p.GetField(u"N");
  EXPECT_EQ(p.GetAsInteger(n), 0);
}

TEST(DBQueryProcessor, ExecuteFailsWhenTheDatasetCannotOpen) {
  LazyDataSet ds;
  ds.FailAt = 0;
  TQXReportDBQueryProcessor p(&ds, false, qxrrcmDoNotUse);
  EXPECT_FALSE(p.Execute());
  EXPECT_FALSE(ds.GetActive());
  TMemDataSet noFields;  // no field definitions: opens with no fields
  TQXReportDBQueryProcessor q(&noFields, false, qxrrcmUseAlways);
  EXPECT_TRUE(q.Execute());
  EXPECT_EQ(q.GetRecordCount(), 0);
}

TEST(DBQueryProcessor, MoveByReportsWhetherTheWholeDistanceWasMoved) {
  TMemDataSet ds;
  FillNumbers(ds, 5);
  TQXReportDBQueryProcessor p(&ds, false, qxrrcmUseIfAvailable);
  ASSERT_TRUE(p.Execute());
  TQXReportFieldHandle n = p.GetField(u"N");
  EXPECT_TRUE(p.MoveBy(0));
  EXPECT_TRUE(p.MoveBy(2));
  EXPECT_EQ(p.GetAsInteger(n), 2);
  EXPECT_FALSE(p.MoveBy(5));  // records 3 and 4 are left
  EXPECT_FALSE(p.MoveToNextRecord());
}

TEST(DBQueryProcessor, TypedGettersFollowTheFieldKinds) {
  TMemDataSet ds;
  ds.FieldDefs().Add(u"Flag", ftBoolean);
  ds.FieldDefs().Add(u"Big", ftLargeint);
  ds.FieldDefs().Add(u"Word", ftLongWord);
  ds.FieldDefs().Add(u"Pic", ftGraphic);
  ds.FieldDefs().Add(u"Name", ftString);
  ds.CreateDataSet();
  ds.Append();
  ds.FieldByName(u"Flag")->SetAsBoolean(true);
  ds.FieldByName(u"Big")->SetAsLargeInt(1LL << 40);
  ds.FieldByName(u"Word")->SetAsLargeInt(4000000000LL);
  static_cast<TBlobField*>(ds.FieldByName(u"Pic"))->SetBytes({1, 2, 3});
  ds.Post();
  ds.AppendRecord({false});
  TQXReportDBQueryProcessor p(&ds, false, qxrrcmUseIfAvailable);
  ASSERT_TRUE(p.Execute());
  auto f = [&](const char16_t* name) { return p.GetField(name); };
  EXPECT_EQ(p.GetAsInteger(f(u"Flag")), 1);
  EXPECT_EQ(p.GetAsInteger(f(u"Big")), 1LL << 40);
  EXPECT_EQ(p.GetAsInteger(f(u"Word")), 4000000000LL);
  EXPECT_EQ(p.GetFieldType(f(u"Pic")), qxrftBlob);
  auto stream = p.GetAsStream(f(u"Pic"));
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->GetPosition(), 0);
  EXPECT_EQ(stream->GetSize(), 3);
  EXPECT_EQ(p.GetAsStream(f(u"Name")), nullptr);  // not a blob
  EXPECT_EQ(p.GetField(u"Missing"), nullptr);
  EXPECT_THROW(p.GetField(7), EListError);
  p.MoveToNextRecord();
  EXPECT_EQ(p.GetAsInteger(f(u"Flag")), 0);
  EXPECT_TRUE(p.IsFieldEmpty(f(u"Pic")));
  EXPECT_EQ(p.GetAsStream(f(u"Pic")), nullptr);  // no data
  EXPECT_TRUE(p.GetAsVariant(f(u"Name"), true).IsNull());
}

TEST(DBQueryProcessor, FieldKindsOfDataTypes) {
  const std::pair<TFieldType, TQXReportFieldType> cases[] = {
      {ftString, qxrftText},         {ftADT, qxrftText},         {ftWord, qxrftInteger},
      {ftAutoInc, qxrftInteger},     {ftBoolean, qxrftBoolean},  {ftBCD, qxrftFloat},
      {ftCurrency, qxrftFloat},      {ftDate, qxrftDate},        {ftTime, qxrftTime},
      {ftTimeStamp, qxrftDateTime},  {ftVarBytes, qxrftBlob},    {ftMemo, qxrftAnsiMemo},
      {ftFmtMemo, qxrftRTF},         {ftWideMemo, qxrftUnicodeMemo},
      {ftDataSet, qxrftUnknown},     {ftVariant, qxrftUnknown},  {ftGuid, qxrftUnknown},
  };
  for (auto [type, kind] : cases) EXPECT_EQ(TQXReportDBQueryProcessor::FieldTypeOf(type), kind) << int(type);
}

TEST(DBQueryProcessor, OwnedDatasetIsFreedWithTheProcessorOthersSurvive) {
  bool ownedGone = false, appGone = false;
  TComponent owner;
  auto* owned = new WatchedMemDataSet(&ownedGone, &owner);  // taken from its owner by the processor
  FillNumbers(*owned, 2);
  WatchedMemDataSet app(&appGone);
  FillNumbers(app, 2);
  {
    TQXReportDBQueryProcessor a(owned, true, qxrrcmUseIfAvailable);
    TQXReportDBQueryProcessor b(&app, false, qxrrcmUseIfAvailable);
    EXPECT_EQ(owner.ComponentCount(), 0);
    ASSERT_TRUE(a.Execute() && b.Execute());
  }
  EXPECT_TRUE(ownedGone);
  EXPECT_FALSE(appGone);
  EXPECT_TRUE(app.GetActive());
}

TEST(DBQueryProcessor, NestedFieldGivesADetailProcessorThatDoesNotOwnIt) {
  TMemDataSet orders;
  orders.FieldDefs().Add(u"No", ftInteger);
  orders.FieldDefs().Add(u"Lines", ftDataSet).AddChild(u"N", ftInteger);
  orders.CreateDataSet();
  auto* lines = static_cast<TDataSetField*>(orders.FieldByName(u"Lines"));
  orders.Append();
  lines->GetNestedDataSet()->AppendRecord({7});
  lines->GetNestedDataSet()->AppendRecord({8});
  orders.Post();
  TQXReportDBQueryProcessor master(&orders, false, qxrrcmUseAlways);
  ASSERT_TRUE(master.Execute());
  EXPECT_EQ(master.GetAsQueryProcessor(master.GetField(u"No")), nullptr);
  {
    auto detail = master.GetAsQueryProcessor(master.GetField(u"Lines"));
    ASSERT_NE(detail, nullptr);
    ASSERT_TRUE(detail->Execute());
    EXPECT_EQ(detail->GetRecordCount(), 2);
    EXPECT_EQ(WalkN(*detail), (std::vector<int>{7, 8}));
  }
  EXPECT_EQ(lines->GetNestedDataSet()->GetRecordCount(), 2);  // still there
}
