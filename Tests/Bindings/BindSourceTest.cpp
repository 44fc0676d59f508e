// Bind sources as report data: TValue kinds, the adapter processor's record walk and limits,
// the provider's items and removal notices, and a report over a vector of structs.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "Data/fmxQXReportBindSourceDataProvider.h"
#include "Generator/fmxQXReportDocObject.h"
#include "Generator/fmxQXReportGenerator.h"
#include "Quillon/QuillonTestUtil.h"
#include "Rtl/DateUtils.h"
#include "Rtl/PropertyStreaming.h"
#include "Rtl/Streams.h"

namespace qx {
namespace {

using test::LoadText;
using test::Picture;

// The tests push vectors of plain structs through list adapters into a query processor, then
// through a provider's named items, and finally into a generated report. RowAdapter supplies the
// usual set of members, chosen to cover many value kinds. A processor is executed before its
// records are read, and success leaves it on the first record if there is one. Lists and adapters
// are handed over mostly as raw pointers to locals, so declaration order keeps them alive while
// they are in use. The last tests cover storing the items as text and the conversions of TValue
// itself.
const TTypeInfo kShade{TTypeKind::tkEnumeration, u"TShade", &kShade, {u"shLight", u"shDark", u"shDeep"}};
// A type declared over Boolean: its root decides that it is Boolean too.
const TTypeInfo kFlag{TTypeKind::tkEnumeration, u"TFlag", &TypeInfos::Boolean, {u"False", u"True"}};

struct Row {
  std::int32_t Id = 0;
  std::int64_t Big = 0;
  bool Paid = false;
  // An ordinal into the names of kShade; RowAdapter attaches the type.
  int Shade = 0;
  double Amount = 0;
  // Days with a time fraction. RowAdapter exposes it three times: as a date, as a time and as
  // both.
  double Due = 0;
  String Name;
  Char Initial = u'x';
  // A borrowed pointer. Null is a case of its own in NilObjectIsAnEmptyBlob.
  TStringList* Notes = nullptr;
  TObject* Other = nullptr;
};

// Gives 13 members from 10 fields, since Paid is read twice and Due three times. The lambdas
// attach a type that the bare field does not show, such as a date for a double. A change here must
// be matched in the table of kinds below and in the field count that ItemsResolveAdaptersByName
// expects.
std::unique_ptr<TListBindSourceAdapter<Row>> RowAdapter(const std::vector<Row>* Rows) {
  auto a = std::make_unique<TListBindSourceAdapter<Row>>(nullptr, Rows);
  a->AddMember(u"Id", &Row::Id)
      .AddMember(u"Big", &Row::Big)
      .AddMember(u"Paid", &Row::Paid)
      .AddMember(u"Shade", &kShade, [](const Row& r) { return TValue::FromOrdinal(&kShade, r.Shade); })
      .AddMember(u"Flag", &kFlag, [](const Row& r) { return TValue::FromOrdinal(&kFlag, r.Paid); })
      .AddMember(u"Amount", &Row::Amount)
      .AddMember(u"Due", [](const Row& r) { return TDateValue{r.Due}; })
      .AddMember(u"At", [](const Row& r) { return TTimeValue{r.Due - static_cast<int>(r.Due)}; })
      .AddMember(u"Stamp", [](const Row& r) { return TDateTimeValue{r.Due}; })
      .AddMember(u"Name", &Row::Name)
      .AddMember(u"Initial", &Row::Initial)
      .AddMember(u"Notes", &Row::Notes)
      .AddMember(u"Other", &Row::Other);
  return a;
}

TEST(TValueProcessor, KindsAndReadsFollowTheRunTimeType) {
  TStringList notes;
  notes.Add(u"a\u00e9");
  TObject other;
  // 1 << 40 is 1099511627776, which needs 64 bits; shade 2 is the name shDeep; adding 0.5 to the
  // day means noon.
  std::vector<Row> rows{{7, 1LL << 40, true, 2, 2.5, EncodeDate(2024, 2, 29) + 0.5, u"Ann", u'A', &notes, &other}};
  auto adapter = RowAdapter(&rows);
  TQXReportBindSourceAdapterQueryProcessor qp(adapter.get(), -1);
  ASSERT_TRUE(qp.Execute());
  auto f = [&](const char16_t* n) { return qp.GetField(String(n)); };
  // A null Text leaves the text unchecked for that row and tests only the field type.
  const struct {
    const char16_t* Name;
    TQXReportFieldType Type;
    const char16_t* Text;
  } cases[] = {
      {u"Id", qxrftInteger, u"7"},          {u"Big", qxrftInteger, u"1099511627776"},
      {u"Paid", qxrftBoolean, u"True"},     {u"Shade", qxrftInteger, u"shDeep"},
      {u"Flag", qxrftBoolean, u"True"},     {u"Amount", qxrftFloat, u"2.5"},
      {u"Due", qxrftDate, u"2/29/2024"},    {u"At", qxrftTime, nullptr},
      {u"Stamp", qxrftDateTime, nullptr},   {u"Name", qxrftText, u"Ann"},
      {u"Initial", qxrftText, u"A"},        {u"Notes", qxrftUnicodeMemo, nullptr},
      {u"Other", qxrftUnknown, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.Name));
    ASSERT_NE(f(c.Name), nullptr);
    EXPECT_EQ(qp.GetFieldType(f(c.Name)), c.Type);
    if (c.Text) {
      EXPECT_EQ(qp.GetAsString(f(c.Name)), c.Text);
    }
  }
  EXPECT_EQ(qp.GetAsInteger(f(u"Paid")), 1);
  // An enumeration is typed as an integer, yet reads as its name in text and as its ordinal in
  // numbers.
  EXPECT_EQ(qp.GetAsInteger(f(u"Shade")), 2);
  EXPECT_TRUE(qp.GetAsBoolean(f(u"Flag")));
  EXPECT_DOUBLE_EQ(qp.GetAsDateTime(f(u"Stamp")), EncodeDate(2024, 2, 29) + 0.5);
  // Lookup ignores case and returns the same handle for both spellings.
  EXPECT_EQ(f(u"nAmE"), f(u"Name"));
  EXPECT_EQ(f(u"Missing"), nullptr);

  auto stream = qp.GetAsStream(f(u"Notes"));
  ASSERT_NE(stream, nullptr);
  // The stream has to arrive rewound, or a reader would start at its end.
  EXPECT_EQ(stream->GetPosition(), 0);
  auto* mem = dynamic_cast<TMemoryStream*>(stream.get());
  ASSERT_NE(mem, nullptr);
  // The note text in UTF-16, low byte first.
  const std::vector<std::uint8_t> utf16{'a', 0, 0xE9, 0};
  ASSERT_GE(mem->Bytes().size(), utf16.size());
  // Searches instead of comparing the whole stream, so other bytes may stand before or after the
  // text.
  EXPECT_NE(std::search(mem->Bytes().begin(), mem->Bytes().end(), utf16.begin(), utf16.end()), mem->Bytes().end());
  EXPECT_EQ(qp.GetAsStream(f(u"Other")), nullptr);
  EXPECT_EQ(qp.GetAsStream(f(u"Name")), nullptr);

  // Conversions the value does not support raise; a bad handle names the index.
  EXPECT_THROW(qp.GetAsInteger(f(u"Name")), EInvalidCast);
  EXPECT_THROW(qp.GetAsFloat(f(u"Notes")), EInvalidCast);
  // An index out of range still yields a handle. Asking for its type is harmless, and only reading
  // the value raises.
  EXPECT_EQ(qp.GetFieldType(qp.GetField(99)), qxrftUnknown);
  try {
    qp.GetAsString(qp.GetField(99));
    // Reached only if nothing was thrown, so a silent return also fails the test.
    FAIL();
  } catch (const EQuillonError& e) {
    EXPECT_EQ(e.Message(), u"Invalid field index: 99");
  }
}

TEST(TValueProcessor, NilObjectIsAnEmptyBlob) {
  std::vector<Row> rows(1);
  auto adapter = RowAdapter(&rows);
  TQXReportBindSourceAdapterQueryProcessor qp(adapter.get(), -1);
  ASSERT_TRUE(qp.Execute());
  const auto notes = qp.GetField(String(u"Notes"));
  // The same member was a memo when it held a string list. With no object there is no run-time
  // class to go by, and it falls back to a blob.
  EXPECT_EQ(qp.GetFieldType(notes), qxrftBlob);
  EXPECT_TRUE(qp.IsFieldEmpty(notes));
  EXPECT_EQ(qp.GetAsStream(notes), nullptr);
  // An integer 0 is a value, not an empty field.
  EXPECT_FALSE(qp.IsFieldEmpty(qp.GetField(String(u"Id"))));
}

TEST(AdapterProcessor, RecordLimitsOverManyItems) {
  std::vector<Row> rows(2500);
  for (int i = 0; i < 2500; ++i) rows[i].Id = i;
  auto adapter = RowAdapter(&rows);
  // Pairs of limit and expected count: 1000 cuts the 2500 rows, -1 lifts the limit, and 0 admits
  // no record.
  for (auto [limit, expected] : {std::pair{1000, 1000}, {-1, 2500}, {0, 0}}) {
    TQXReportBindSourceAdapterQueryProcessor qp(adapter.get(), limit);
    ASSERT_TRUE(qp.Execute());
    EXPECT_EQ(qp.GetRecordCount(), expected) << limit;
    // Execute already stands on the first record, so the walk starts at one unless there are no
    // records.
    int walked = expected ? 1 : 0;
    while (qp.MoveToNextRecord()) ++walked;
    EXPECT_EQ(walked, expected) << limit;
  }
}

TEST(AdapterProcessor, WalkMovesAndStartsAtTheFirstItem) {
  std::vector<Row> rows(3);
  for (int i = 0; i < 3; ++i) rows[i].Id = i;
  auto adapter = RowAdapter(&rows);
  adapter->SetItemIndex(2);  // left there by a user interface
  TQXReportBindSourceAdapterQueryProcessor qp(adapter.get(), -1);
  ASSERT_TRUE(qp.Execute());
  const auto id = qp.GetField(String(u"Id"));
  // Read before any move, which shows that Execute went back to item 0 from item 2.
  std::vector<std::int64_t> seen{qp.GetAsInteger(id)};
  while (qp.MoveToNextRecord()) seen.push_back(qp.GetAsInteger(id));
  EXPECT_EQ(seen, (std::vector<std::int64_t>{0, 1, 2}));
  EXPECT_FALSE(qp.MoveToNextRecord());
  // A failed move leaves the last record current.
  EXPECT_EQ(qp.GetAsInteger(id), 2);
  ASSERT_TRUE(qp.MoveToFirstRecord());
  // Moving by nothing reports false, although a record is current.
  EXPECT_FALSE(qp.MoveBy(0));
  EXPECT_TRUE(qp.MoveBy(0xFFFFFFFFu));  // clamps to the last record, never wraps
  EXPECT_EQ(qp.GetAsInteger(id), 2);
}

TEST(AdapterProcessor, EmptyListAnswersWithoutACurrentItem) {
  std::vector<Row> none;
  auto adapter = RowAdapter(&none);
  TQXReportBindSourceAdapterQueryProcessor qp(adapter.get(), -1);
  ASSERT_TRUE(qp.Execute());
  EXPECT_EQ(qp.GetRecordCount(), 0);
  // With no item to inspect, the types have to come from the members as declared.
  EXPECT_EQ(qp.GetFieldType(qp.GetField(String(u"Id"))), qxrftInteger);
  EXPECT_EQ(qp.GetFieldType(qp.GetField(String(u"Due"))), qxrftDate);
  EXPECT_FALSE(qp.MoveToNextRecord());

  TListBindSourceAdapter<Row> bare;  // no members: nothing to report
  TQXReportBindSourceAdapterQueryProcessor empty(&bare, -1);
  // An empty list with members executes, while an adapter without members does not.
  EXPECT_FALSE(empty.Execute());
}

TEST(BindSourceProvider, ItemsResolveAdaptersByName) {
  std::vector<Row> rows(2);
  TQXReportBindSourceDataProvider provider;
  TListBindSourceAdapter<Row> direct;
  direct.SetName(u"Direct");
  direct.AddMember(u"Id", &Row::Id);
  // The members were added before the list was set, so the adapter must accept both in this order.
  direct.SetList(&rows);
  TObjectBindSource source;
  source.SetName(u"Source");
  source.SetAdapter(RowAdapter(&rows));

  TQXBindSourceItem* a = provider.BindSources().Add();
  a->SetBindSourceAdapter(&direct);
  TQXBindSourceItem* b = provider.BindSources().Add();
  b->SetBindSource(&source);
  // One of the two rows, checked below through the record count.
  b->SetMaxRecordCount(1);
  TQXBindSourceItem* both = provider.BindSources().Add();
  both->SetName(u"Both");
  both->SetBindSource(&source);
  both->SetBindSourceAdapter(&direct);
  provider.BindSources().Add();  // neither

  // An item without a name of its own goes by the name of its component.
  EXPECT_EQ(a->DisplayName(), u"Adapter Direct (Direct)");
  EXPECT_EQ(b->DisplayName(), u"Source (Source)");
  EXPECT_EQ(provider.BindSources().Items(3)->DisplayName(), u"(undefined)");
  // The clash is with a name that the first item merely takes from its adapter, compared without
  // regard to case.
  EXPECT_THROW(provider.BindSources().Items(3)->SetName(u"dIrEcT"), EQuillonError);
  EXPECT_EQ(provider.BindSources().Items(3)->GetName(), u"");

  TStringList tables;
  provider.GetTableList(tables);
  // The item with neither source nor adapter is listed too.
  EXPECT_EQ(tables.Count(), 4);
  EXPECT_EQ(tables.Strings(2), u"Both");

  auto viaSource = provider.CreateQueryProcessor(u"source");
  ASSERT_NE(viaSource, nullptr);
  ASSERT_TRUE(viaSource->Execute());
  EXPECT_EQ(viaSource->GetRecordCount(), 1);
  EXPECT_EQ(viaSource->GetFieldCount(), 13);
  auto viaBoth = provider.CreateQueryProcessor(u"Both");
  ASSERT_TRUE(viaBoth && viaBoth->Execute());
  // The direct adapter has one member and the source's adapter 13, so the count shows which one
  // was used.
  EXPECT_EQ(viaBoth->GetFieldCount(), 1);  // the adapter wins
  EXPECT_EQ(provider.CreateQueryProcessor(u"Nobody"), nullptr);
  EXPECT_EQ(provider.CreateQueryProcessor(u""), nullptr);
}

TEST(BindSourceProvider, RemovalNoticesReachEveryItemNamingTheComponent) {
  TQXReportBindSourceDataProvider provider;
  // Held by a unique_ptr so that the test can destroy it while an item still refers to it.
  auto adapter = std::make_unique<TListBindSourceAdapter<Row>>();
  adapter->SetName(u"Shared");
  TQXBindSourceItem* first = provider.BindSources().Add();
  first->SetBindSourceAdapter(adapter.get());
  TQXBindSourceItem* second = provider.BindSources().Add();
  // With an explicit name, the failed lookup further down can only come from the lost adapter, not
  // from a lost name.
  second->SetName(u"Second");
  second->SetBindSourceAdapter(adapter.get());
  // Dropping it from one item keeps the notice that the other still needs.
  first->SetBindSourceAdapter(nullptr);
  adapter.reset();
  // The item must have cleared its pointer by itself; otherwise this would be a dangling address.
  EXPECT_EQ(second->GetBindSourceAdapter(), nullptr);
  EXPECT_EQ(provider.CreateQueryProcessor(u"Second"), nullptr);

  auto source = std::make_unique<TObjectBindSource>();
  second->SetBindSource(source.get());
  // The same check for the other kind of component, with the item still alive.
  source.reset();
  EXPECT_EQ(second->GetBindSource(), nullptr);
}

struct Order {
  std::int32_t Id;
  String Customer;
  double Total;
};

TEST(BindSourceReport, VectorOfStructsFillsTheTemplate) {
  const std::vector<Order> orders{{1, u"Ann", 12.5}, {2, u"Bob", 3}};
  TListBindSourceAdapter<Order> adapter(nullptr, &orders);
  adapter.AddMember(u"Id", &Order::Id).AddMember(u"Customer", &Order::Customer).AddMember(u"Total", &Order::Total);
  // Leaves the cursor on Bob, so the report comes out complete only if generation starts again at
  // the first row.
  adapter.SetItemIndex(1);
  TQXReportBindSourceDataProvider provider;
  TQXBindSourceItem* item = provider.BindSources().Add();
  item->SetName(u"Orders");
  item->SetBindSourceAdapter(&adapter);

  TCustomQuillon editor;
  // One paragraph, repeated for each record. The doubled escapes leave quoted quotes in the loaded
  // text, so the last field carries the format 0.00.
  LoadText(editor, "qxf 1\npara\ntext \"{Id} {Customer}: {Total \\\"0.00\\\"}\"\n");
  // The query name has to match the name of the provider's item, which is how the generator finds
  // the adapter.
  QXReportSetRootDataQuery(&editor, u"Orders", false);
  TQXReportGenerator generator;
  generator.SetDataProvider(&provider);
  std::vector<int> errors;
  // Collects the codes by reference, so that a failure in the report shows up in the final check.
  generator.OnError = [&](TCustomQXReportGenerator*, TQXReportGeneratorError Code, const String&, TObject*, bool&) {
    errors.push_back(static_cast<int>(Code));
  };
  ASSERT_TRUE(generator.Execute(&editor, false));
  // Two orders give two paragraphs, and the format turns 12.5 into 12.50 and 3 into 3.00.
  EXPECT_EQ(Picture(editor.GetData()), "|1 Ann: 12.50|2 Bob: 3.00");
  EXPECT_TRUE(errors.empty());
}

}  // namespace
}  // namespace qx

namespace qx {
namespace {

TEST(BindSourceProvider, BindSourcesAreStoredAsNamesAndLimits) {
  TQXReportBindSourceDataProvider provider;
  // Keeps the default limit, while the second item gets -1, so both the omitted and the written
  // case are covered.
  TQXBindSourceItem* a = provider.BindSources().Add();
  a->SetName(u"Orders");
  TQXBindSourceItem* b = provider.BindSources().Add();
  b->SetName(u"Lines");
  b->SetMaxRecordCount(-1);
  const String text = PropertiesToText(provider);
  EXPECT_EQ(text.find(u"1000"), String::npos) << StringToUtf8(text);  // the default is not written

  TQXReportBindSourceDataProvider copy;
  // Loading must replace this item and not append to it, hence the expected count of two.
  copy.BindSources().Add()->SetName(u"Old");
  TextToProperties(text, copy);
  ASSERT_EQ(copy.BindSources().Count(), 2);
  EXPECT_EQ(copy.BindSources().Items(0)->GetName(), u"Orders");
  // The text holds no limit for this item, so the value comes from the default of a new one.
  EXPECT_EQ(copy.BindSources().Items(0)->GetMaxRecordCount(), 1000);
  EXPECT_EQ(copy.BindSources().Items(1)->GetName(), u"Lines");
  EXPECT_EQ(copy.BindSources().Items(1)->GetMaxRecordCount(), -1);
}

}  // namespace
}  // namespace qx

namespace qx {
namespace {

TEST(TValue, ConversionsByKind) {
  // The type names itself as its root, so a walk up the roots has to notice that and stop.
  const TTypeInfo loop{TTypeKind::tkEnumeration, u"TLoop", &loop, {u"a", u"b"}};
  EXPECT_FALSE(IsBooleanType(&loop));
  EXPECT_TRUE(IsBooleanType(&TypeInfos::LongBool));
  EXPECT_TRUE(TValue().IsEmpty());
  EXPECT_EQ(TValue().ToString(), u"(empty)");
  EXPECT_TRUE(TValue::From(String()).IsEmpty());
  EXPECT_FALSE(TValue::From(0).IsEmpty());
  // Above the signed 32-bit range: narrowed on the way, it would come out as -294967296.
  EXPECT_EQ(TValue::From(std::uint32_t{4000000000u}).AsInt64(), 4000000000LL);
  EXPECT_EQ(TValue::From(u'A').AsOrdinal(), 65);
  EXPECT_EQ(TValue::FromOrdinal(&loop, 1).ToString(), u"b");
  EXPECT_EQ(TValue::FromOrdinal(&loop, 7).ToString(), u"7");  // out of the names: the number
  // An enumeration rooted in itself converts neither to Boolean nor to a float, while a plain
  // integer does read as a Boolean below.
  EXPECT_THROW(TValue::FromOrdinal(&loop, 1).AsBoolean(), EInvalidCast);
  EXPECT_THROW(TValue::FromOrdinal(&loop, 1).AsExtended(), EInvalidCast);
  // TValue neither rounds nor parses, unlike Variant, which gives 2 for 2.5 and reads "1" as a
  // number.
  EXPECT_THROW(TValue::From(2.5).AsInt64(), EInvalidCast);
  EXPECT_THROW(TValue::From(u"1").AsExtended(), EInvalidCast);
  EXPECT_THROW(TValue::From(1).AsObject(), EInvalidCast);
  EXPECT_TRUE(TValue::From(5).AsBoolean());
  // A null object pointer still has an object type, so it is returned as null where the integer
  // above raises.
  EXPECT_EQ(TValue::From(static_cast<TObject*>(nullptr)).AsObject(), nullptr);
}

}  // namespace
}  // namespace qx
