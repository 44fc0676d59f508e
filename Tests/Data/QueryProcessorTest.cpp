// The query-processor contract: comparison rules, typed values of fields, base behaviour of
// processors and providers, and the scripted processor that other tests build on.
#include <gtest/gtest.h>

#include <vector>

#include "Data/fmxQXReportDataProvider.h"
#include "Expressions/fmxQXReportTypes.h"
#include "Quillon/QXTypes.h"
#include "Rtl/ClassRegistry.h"
#include "Rtl/StringList.h"
#include "Support/TestQueryProcessor.h"

namespace qx {
namespace {

using test::TTestDataProvider;
using test::TTestQueryProcessor;
using test::TTestTable;
using P = TQXReportQueryProcessor;

constexpr double OneMs = 1.0 / 86400000.0;
const Variant Null = Variant::Null();
const Variant Empty;

Variant Date(double Days) { return Variant::FromDateTime(Days); }
int Sign(int Value) { return Value < 0 ? -1 : (Value > 0 ? 1 : 0); }

TEST(GetVariantType, NamesTheKindOfEachValue) {
  struct Case {
    Variant Value;
    TQXReportFieldType Type;
  } cases[] = {
      {Variant(1.5), qxrftFloat},          {Date(0.75), qxrftTime},          {Date(-0.25), qxrftTime},
      {Date(1.0), qxrftDateTime},          {Date(45000.5), qxrftDateTime},   {Variant(true), qxrftBoolean},
      {Variant(3), qxrftInteger},          {Variant(std::int64_t{1} << 40), qxrftInteger},
      {Variant(u"x"), qxrftText},          {Null, qxrftUnknown},             {Empty, qxrftUnknown},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(P::GetVariantType(cases[i].Value), cases[i].Type) << "case " << i;
}

TEST(NormalizeComparisonFieldType, FoldsBooleansAndDateKinds) {
  for (int t = qxrftUnknown; t <= qxrftMetafile; ++t) {
    const auto type = static_cast<TQXReportFieldType>(t);
    const TQXReportFieldType expected =
        type == qxrftBoolean ? qxrftInteger : (QXReportIsDateTimeFieldType(type) ? qxrftDateTime : type);
    EXPECT_EQ(NormalizeComparisonFieldType(type), expected) << t;
  }
}

struct TCompareCase {
  TQXReportFieldType Type;
  Variant A, B;
  bool CaseSensitive;
  int Order;  // sign of CompareVariants
};

const TCompareCase CompareCases[] = {
    // missing values first
    {qxrftInteger, Null, Null, false, 0},
    {qxrftInteger, Null, Empty, false, 0},
    {qxrftText, Null, Variant(u""), true, -1},
    {qxrftFloat, Variant(-1e300), Empty, false, 1},
    {qxrftBlob, Null, Variant(1), false, -1},
    // integers and Booleans; True reads as 1
    {qxrftInteger, Variant(2), Variant(std::int64_t{2}), false, 0},
    {qxrftInteger, Variant(std::int64_t{9007199254740993}), Variant(std::int64_t{9007199254740992}), false, 1},
    {qxrftInteger, Variant(-3), Variant(2), false, -1},
    {qxrftBoolean, Variant(true), Variant(false), false, 1},
    {qxrftBoolean, Variant(true), Variant(1), false, 0},
    {qxrftInteger, Variant(0), Variant(true), false, -1},
    {qxrftInteger, Variant(u"10"), Variant(9), false, 1},
    // floats within and beyond 1e-8
    {qxrftFloat, Variant(1.0), Variant(1.000000005), false, 0},
    {qxrftFloat, Variant(1.0), Variant(1.00000002), false, -1},
    {qxrftFloat, Variant(2), Variant(1.5), false, 1},
    {qxrftFloat, Variant(true), Variant(1.0), false, 0},
    // text
    {qxrftText, Variant(u"B"), Variant(u"a"), true, -1},
    {qxrftText, Variant(u"ab"), Variant(u"abc"), true, -1},
    {qxrftText, Variant(u"abc"), Variant(u"ab"), true, 1},
    {qxrftText, Variant(u"a"), Variant(u"A"), true, 1},
    {qxrftText, Variant(u"a"), Variant(u"A"), false, 0},
    {qxrftText, Variant(u"B"), Variant(u"a"), false, 1},
    {qxrftText, Variant(12), Variant(u"12"), true, 0},
    // date/time kinds within one millisecond
    {qxrftDate, Date(45000.0), Date(45000.0 + 0.5 * OneMs), false, 0},
    {qxrftDateTime, Date(45000.0), Date(45000.0 + 2 * OneMs), false, -1},
    {qxrftMilliseconds, Date(45001.0), Date(45000.0), false, 1},
    // kinds that have no order
    {qxrftPng, Variant(u"a"), Variant(u"b"), false, 0},
    {qxrftUnknown, Variant(1), Variant(2), false, 0},
};

TEST(CompareVariants, OrdersValuesOfAKnownKind) {
  for (std::size_t i = 0; i < std::size(CompareCases); ++i) {
    const TCompareCase& c = CompareCases[i];
    EXPECT_EQ(Sign(P::CompareVariants(c.Type, c.A, c.B, c.CaseSensitive)), c.Order) << "case " << i;
    EXPECT_EQ(Sign(P::CompareVariants(c.Type, c.B, c.A, c.CaseSensitive)), -c.Order) << "reversed case " << i;
  }
}

TEST(CompareVariants, CaseSensitiveTextGivesTheCodeUnitDifference) {
  EXPECT_EQ(P::CompareVariants(qxrftText, Variant(u"a"), Variant(u"c"), true), -2);
  EXPECT_EQ(P::CompareVariants(qxrftText, Variant(u"abcd"), Variant(u"ab"), true), 2);
  EXPECT_EQ(P::CompareVariants(qxrftText, Variant(u"\u00E9"), Variant(u"e"), true), 0xE9 - 'e');
}

TEST(CompareVariants, TextThatIsNoNumberRaises) {
  EXPECT_ANY_THROW(P::CompareVariants(qxrftInteger, Variant(u"abc"), Variant(9), false));
  EXPECT_ANY_THROW(P::AreEqualVariants(qxrftFloat, Variant(u"abc"), Variant(9.5), false));
}

TEST(AreEqualVariants, AgreesWithTheOrderAndNeverMatchesBinaryKinds) {
  for (std::size_t i = 0; i < std::size(CompareCases); ++i) {
    const TCompareCase& c = CompareCases[i];
    const bool ordered = NormalizeComparisonFieldType(c.Type) == qxrftText ||
                         NormalizeComparisonFieldType(c.Type) == qxrftInteger ||
                         NormalizeComparisonFieldType(c.Type) == qxrftFloat ||
                         NormalizeComparisonFieldType(c.Type) == qxrftDateTime;
    const bool missing = VarIsClearOrNull(c.A) || VarIsClearOrNull(c.B);
    const bool expected = (ordered || missing) && c.Order == 0;
    EXPECT_EQ(P::AreEqualVariants(c.Type, c.A, c.B, c.CaseSensitive), expected) << "case " << i;
  }
  EXPECT_FALSE(P::AreEqualVariants(qxrftBlob, Variant(u"x"), Variant(u"x"), true));
  EXPECT_TRUE(P::AreEqualVariants(qxrftGraphic, Null, Empty, true));
  EXPECT_TRUE(P::AreEqualVariants(qxrftText, Variant(u"abc"), Variant(u"ABC"), false));
  // Text rules read the other side as text: no number conversion, no failure.
  EXPECT_TRUE(P::AreEqualVariants(qxrftText, Variant(12), Variant(u"12"), true));
  EXPECT_FALSE(P::AreEqualVariants(qxrftText, Variant(12), Variant(u"12.0"), true));
  EXPECT_FALSE(P::AreEqualVariants(qxrftText, Variant(u"abc"), Variant(1), true));
}

TEST(CompareVariantsEx, ComparesValuesOfAnyKinds) {
  struct Case {
    Variant A, B;
    bool Comparable;
    int Order;
  } cases[] = {
      {Variant(5), Variant(5.0), true, 0},
      {Variant(u"10"), Variant(9), true, 1},
      {Variant(u"9"), Variant(10), true, -1},
      {Variant(u"abc"), Variant(9), false, 0},
      {Date(45000), Variant(45000), false, 0},
      {Date(45000), Date(45000.5), true, -1},
      {Variant(true), Variant(1), true, 0},
      {Variant(true), Variant(0.5), true, 1},
      {Variant(false), Variant(u"0"), true, 0},
      {Variant(u"abc"), Variant(u"ABD"), true, -1},
      {Null, Variant(u"x"), true, -1},
      {Variant(1), Empty, true, 1},
      {Null, Empty, true, 0},
      {Variant(2.5), Variant(u"2.5"), true, 0},
      {Variant(u"x"), Variant(true), false, 0},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    int res = 42;
    EXPECT_EQ(P::CompareVariantsEx(c.A, c.B, res, false), c.Comparable) << "case " << i;
    EXPECT_EQ(c.Comparable ? Sign(res) : res, c.Comparable ? c.Order : 42) << "case " << i;
  }
}

TEST(CompareVariantsEx, IsAntisymmetricAcrossKinds) {
  const Variant values[] = {Null,           Empty,          Variant(0),       Variant(1),
                            Variant(-7),    Variant(1.0),   Variant(1.000000001), Variant(2.5),
                            Variant(true),  Variant(false), Variant(u"1"),    Variant(u"2.5"),
                            Variant(u"a"),  Variant(u"B"),  Variant(u""),     Date(0.5),
                            Date(45000),    Variant(std::int64_t{1} << 62)};
  for (const Variant& a : values) {
    for (const Variant& b : values) {
      int ab = 0, ba = 0;
      const bool abOk = P::CompareVariantsEx(a, b, ab, true);
      const bool baOk = P::CompareVariantsEx(b, a, ba, true);
      ASSERT_EQ(abOk, baOk) << StringToUtf8(VarToStr(a)) << " / " << StringToUtf8(VarToStr(b));
      if (abOk) {
        EXPECT_EQ(Sign(ab), -Sign(ba)) << StringToUtf8(VarToStr(a)) << " / " << StringToUtf8(VarToStr(b));
      }
    }
  }
}

// --- typed values through a processor -----------------------------------------------------

TTestTable EveryKind() {
  return TTestTable({{u"Text", qxrftText},
                     {u"Int", qxrftInteger},
                     {u"Float", qxrftFloat},
                     {u"Bool", qxrftBoolean},
                     {u"When", qxrftDateTime},
                     {u"Day", qxrftDate},
                     {u"Clock", qxrftTime},
                     {u"Blob", qxrftBlob},
                     {u"Pic", qxrftPng}},
                    {{u"Ann", 5, 2.5, true, Date(45000.25), Date(45000), Date(0.5), test::Bytes("\x01\x02"),
                      test::Bytes("\x89PNG")},
                     {Null, Null, Null, Null, Null, Null, Null, Null, Null}});
}

TEST(GetAsVariant, ReadsEachKindThroughItsGetter) {
  TTestQueryProcessor p(EveryKind());
  ASSERT_TRUE(p.Execute());
  struct Case {
    const char16_t* Field;
    Variant Expected;
  } cases[] = {
      {u"Text", Variant(u"Ann")},     {u"Int", Variant(std::int64_t{5})}, {u"Float", Variant(2.5)},
      {u"Bool", Variant(true)},       {u"When", Date(45000.25)},          {u"Day", Date(45000)},
      {u"Clock", Date(0.5)},          {u"Blob", Null},                    {u"Pic", Null},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(p.GetAsVariant(p.GetField(c.Field), true).Identical(c.Expected)) << StringToUtf8(c.Field);
    EXPECT_TRUE(p.GetAsVariant(p.GetField(c.Field), false).Identical(c.Expected)) << StringToUtf8(c.Field);
  }
  ASSERT_TRUE(p.MoveToNextRecord());
  for (const Case& c : cases) EXPECT_TRUE(p.GetAsVariant(p.GetField(c.Field), true).IsNull()) << StringToUtf8(c.Field);
}

// Counts IsFieldEmpty calls and answers 0 for an empty integer, as some data sources do.
class TZeroForEmptyProcessor : public TTestQueryProcessor {
 public:
  using TTestQueryProcessor::TTestQueryProcessor;
  bool IsFieldEmpty(TQXReportFieldHandle Field) override {
    ++EmptyTests;
    return TTestQueryProcessor::IsFieldEmpty(Field);
  }
  std::int64_t GetAsInteger(TQXReportFieldHandle Field) override {
    return TTestQueryProcessor::IsFieldEmpty(Field) ? 0 : TTestQueryProcessor::GetAsInteger(Field);
  }
  int EmptyTests = 0;
};

TEST(GetAsVariant, WithoutAllowNullReadsTheGetterOfAnEmptyField) {
  TZeroForEmptyProcessor p(TTestTable({{u"N", qxrftInteger}}, {{Null}}));
  ASSERT_TRUE(p.Execute());
  EXPECT_TRUE(p.GetAsVariant(p.GetField(u"n"), false).Identical(Variant(std::int64_t{0})));
  EXPECT_EQ(p.EmptyTests, 0);
  EXPECT_TRUE(p.GetAsVariant(p.GetField(u"n"), true).IsNull());
}

TEST(IsEqual, ComparesTheCurrentValueByTheFieldKind) {
  TTestQueryProcessor p(EveryKind());
  ASSERT_TRUE(p.Execute());
  struct Case {
    const char16_t* Field;
    Variant Value;
    bool CaseSensitive;
    bool Equal;
  } cases[] = {
      {u"Text", Variant(u"Ann"), true, true},    {u"Text", Variant(u"ann"), true, false},
      {u"Text", Variant(u"ann"), false, true},   {u"Text", Null, false, false},
      {u"Text", Variant(5), true, false},
      {u"Int", Variant(5), false, true},         {u"Int", Variant(5.0), false, true},
      {u"Int", Variant(u"5"), false, true},      {u"Int", Variant(6), false, false},
      {u"Bool", Variant(1), false, true},        {u"Bool", Variant(false), false, false},
      {u"Float", Variant(2.500000001), false, true}, {u"Float", Variant(2.5001), false, false},
      {u"When", Date(45000.25 + 0.5 * OneMs), false, true},
      {u"When", Date(45000.25 + 2 * OneMs), false, false},
      {u"Clock", Variant(0.5), false, true},
      {u"Blob", test::Bytes("\x01\x02"), true, false},
      {u"Pic", Variant(1), false, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(p.IsEqual(p.GetField(c.Field), c.Value, c.CaseSensitive), c.Equal)
        << StringToUtf8(c.Field) << " " << StringToUtf8(VarToStr(c.Value));

  ASSERT_TRUE(p.MoveToNextRecord());
  const std::pair<const char16_t*, Variant> present[] = {
      {u"Text", Variant(u"x")}, {u"Int", Variant(7)}, {u"When", Date(7)}, {u"Blob", Variant(u"x")}, {u"Pic", Variant(7)}};
  for (const auto& [field, value] : present) {
    EXPECT_TRUE(p.IsEqual(p.GetField(field), Null, true)) << StringToUtf8(field);
    EXPECT_FALSE(p.IsEqual(p.GetField(field), value, true)) << StringToUtf8(field);
  }
}

// --- base behaviour ------------------------------------------------------------------------

// Implements only what a processor must; everything else is the base's.
class TBareProcessor : public TQXReportQueryProcessor {
 public:
  bool Execute() override { return true; }
  std::int32_t GetRecordCount() override { return QXReportUnknownRecordCount; }
  bool MoveToFirstRecord() override { return true; }
  bool MoveToNextRecord() override { return false; }
  bool MoveBy(std::uint32_t) override { return false; }
  TQXReportFieldHandle GetField(const String&) override { return nullptr; }
  TQXReportFieldHandle GetField(std::int32_t) override { return nullptr; }
  TQXReportFieldType GetFieldType(TQXReportFieldHandle) override { return qxrftInteger; }
  String GetFieldName(TQXReportFieldHandle) override { return u"F"; }
  String GetAsString(TQXReportFieldHandle) override { return u""; }
  bool IsFieldEmpty(TQXReportFieldHandle) override { return false; }
  std::int32_t GetFieldCount() override { return 0; }
};

TEST(QueryProcessorBase, TypedGettersRaiseNotSupported) {
  TBareProcessor p;
  const std::pair<const char16_t*, std::function<void()>> calls[] = {
      {u"GetAsInteger", [&] { p.GetAsInteger(nullptr); }},
      {u"GetAsFloat", [&] { p.GetAsFloat(nullptr); }},
      {u"GetAsDateTime", [&] { p.GetAsDateTime(nullptr); }},
      {u"GetAsStream", [&] { p.GetAsStream(nullptr); }},
      {u"GetAsBoolean", [&] { p.GetAsBoolean(nullptr); }},
      {u"GetAsQueryProcessor", [&] { p.GetAsQueryProcessor(nullptr); }},
  };
  for (const auto& [name, call] : calls) {
    try {
      call();
      ADD_FAILURE() << StringToUtf8(name) << " did not raise";
    } catch (const EQuillonError& e) {
      EXPECT_EQ(e.Message(), u"The method " + String(name) + u" is not supported in TBareProcessor");
    }
  }
  // The integer field reads through GetAsInteger, so GetAsVariant raises as well.
  EXPECT_THROW(p.GetAsVariant(nullptr, true), EQuillonError);
}

TEST(QueryProcessorBase, ForceRecordCountAcceptsAndLeavesTheCountUnknown) {
  TBareProcessor p;
  EXPECT_TRUE(p.ForceRecordCount());
  EXPECT_EQ(p.GetRecordCount(), QXReportUnknownRecordCount);
}

class TBareProvider : public TQXReportDataProvider {
 public:
  using TQXReportDataProvider::TQXReportDataProvider;
  std::unique_ptr<TQXReportQueryProcessor> CreateQueryProcessor(const String&) override { return nullptr; }
};

TEST(DataProviderBase, DesignerOperationsOfferNothing) {
  TBareProvider provider;
  TStringList list;
  list.Add(u"stale");
  provider.GetTableList(list);
  EXPECT_EQ(list.Count(), 0);
  list.Add(u"stale");
  provider.GetFieldList(u"T", list);
  EXPECT_EQ(list.Count(), 0);
  list.Add(u"stale");
  provider.GetDetailTableList(u"T", list);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(provider.GetDataQueryForTableName(u"Orders"), u"Orders");
  EXPECT_EQ(provider.GetDataQueryForDetail(u"Orders", list), u"");
  EXPECT_FALSE(provider.IsMasterDetailPredefined());
  EXPECT_FALSE(provider.IsDetailTableName(u"Orders"));
  EXPECT_FALSE(provider.IsMasterTableName(u"Orders"));
}

// A plug-in style processor: made by name through its class reference.
class TEchoQueryProcessor : public TTestQueryProcessor {
 public:
  explicit TEchoQueryProcessor(const String& DataQuery)
      : TTestQueryProcessor(TTestTable({{u"Query", qxrftText}}, {{Variant(DataQuery)}}), DataQuery) {}
};

TEST(StandardQueryProcessorClass, CreatesARegisteredClassByNameWithTheQueryText) {
  RegisterClass<TEchoQueryProcessor>();
  const TQXReportStandardQueryProcessorClass cls =
      GetClass<TQXReportStandardQueryProcessor>(u"TEchoQueryProcessor");
  ASSERT_TRUE(cls);
  std::unique_ptr<TQXReportStandardQueryProcessor> p = cls.Create(String(u"days in month 2"));
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->Execute());
  EXPECT_EQ(p->GetAsString(p->GetField(u"Query")), u"days in month 2");
  UnRegisterClass<TEchoQueryProcessor>();
  EXPECT_FALSE(GetClass<TQXReportStandardQueryProcessor>(u"TEchoQueryProcessor"));
}

// --- the scripted processor ------------------------------------------------------------------

TEST(TestQueryProcessor, WalksRecordsWithTheCountProtocol) {
  TTestQueryProcessor p(TTestTable({{u"N", qxrftInteger}}, {{1}, {2}, {3}}));
  ASSERT_TRUE(p.Execute());
  ASSERT_EQ(p.GetRecordCount(), 3);
  TQXReportFieldHandle n = p.GetField(u"n");
  ASSERT_EQ(n, p.GetField(0));
  std::vector<std::int64_t> seen;
  do seen.push_back(p.GetAsInteger(n));
  while (p.MoveToNextRecord());
  EXPECT_EQ(seen, (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_THROW(p.GetAsInteger(n), EListError);  // past the end
  ASSERT_TRUE(p.MoveToFirstRecord());
  ASSERT_TRUE(p.MoveBy(2));
  EXPECT_EQ(p.GetAsInteger(n), 3);
  EXPECT_FALSE(p.MoveBy(1));
  EXPECT_EQ(p.GetField(u"missing"), nullptr);
  EXPECT_THROW(p.GetField(1), EListError);
}

TEST(TestQueryProcessor, ScriptsUnknownCountsFailuresDetailsAndStreams) {
  TTestQueryProcessor unknown(TTestTable({{u"N", qxrftInteger}}, {{1}, {2}}).UnknownRecordCount());
  ASSERT_TRUE(unknown.Execute());
  EXPECT_EQ(unknown.GetRecordCount(), QXReportUnknownRecordCount);
  ASSERT_TRUE(unknown.ForceRecordCount());
  EXPECT_EQ(unknown.GetRecordCount(), 2);
  TTestQueryProcessor unforceable(TTestTable({}, {}).UnknownRecordCount(false));
  EXPECT_FALSE(unforceable.ForceRecordCount());
  TTestQueryProcessor failing(TTestTable({}, {}).FailExecute());
  EXPECT_FALSE(failing.Execute());

  TTestTable orders({{u"Id", qxrftInteger}, {u"Lines", qxrftUnknown}, {u"Memo", qxrftUnicodeMemo}},
                    {{1, Null, u"\u00E9"}, {2, Null, Null}});
  orders.SetDetail(u"Lines", 0, TTestTable({{u"Item", qxrftText}}, {{u"pen"}, {u"ink"}}));
  TTestQueryProcessor p(orders);
  ASSERT_TRUE(p.Execute());
  std::unique_ptr<TQXReportQueryProcessor> lines = p.GetAsQueryProcessor(p.GetField(u"Lines"));
  ASSERT_TRUE(lines->Execute());
  EXPECT_EQ(lines->GetRecordCount(), 2);
  EXPECT_EQ(lines->GetAsString(lines->GetField(u"Item")), u"pen");
  std::unique_ptr<TStream> memo = p.GetAsStream(p.GetField(u"Memo"));
  ASSERT_NE(memo, nullptr);
  std::uint8_t bytes[3] = {};
  EXPECT_EQ(memo->Read(bytes, 3), 2);
  EXPECT_EQ(bytes[0], 0xE9);
  EXPECT_EQ(bytes[1], 0x00);

  ASSERT_TRUE(p.MoveToNextRecord());
  EXPECT_EQ(p.GetAsQueryProcessor(p.GetField(u"Lines"))->GetFieldCount(), 0);
  EXPECT_EQ(p.GetAsStream(p.GetField(u"Memo")), nullptr);
}

TEST(TestDataProvider, AnswersRegisteredQueryTexts) {
  TTestDataProvider provider;
  provider.AddTable(u"orders", TTestTable({{u"Id", qxrftInteger}}, {{7}}));
  std::unique_ptr<TQXReportQueryProcessor> p = provider.CreateQueryProcessor(u"orders");
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->Execute());
  EXPECT_EQ(p->GetAsInteger(p->GetField(u"Id")), 7);
  EXPECT_EQ(provider.CreateQueryProcessor(u"other"), nullptr);
  EXPECT_EQ(provider.Requests(), (std::vector<String>{u"orders", u"other"}));
}

}  // namespace
}  // namespace qx
