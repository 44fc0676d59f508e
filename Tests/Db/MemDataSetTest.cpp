/*
 * Checks the in-memory dataset by building small sets and reading them back through their fields.
 * Field definitions come first, CreateDataSet turns them into fields and opens the set, and
 * records then arrive through AppendRecord or through Append, field assignments and Post. A field
 * object shows the value of the record under the cursor, so a pointer fetched once is read again
 * after the cursor moves. Master-detail links and nested sets depend on the same cursor: moving
 * the master changes which rows the other set shows.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Db/MemDataSet.h"

using namespace qx;

namespace {

// Orders(ID, Customer, Amount, Paid, Day) with three records.
struct OrdersFixture : ::testing::Test {
  TMemDataSet ds;
  void SetUp() override {
    ds.FieldDefs().Add(u"ID", ftInteger);
    ds.FieldDefs().Add(u"Customer", ftWideString, 20);
    ds.FieldDefs().Add(u"Amount", ftFloat);
    ds.FieldDefs().Add(u"Paid", ftBoolean);
    ds.FieldDefs().Add(u"Day", ftDate);
    ds.CreateDataSet();
    // The .75 is a time of day (18:00) that the date field has to drop: it reads back as 45000.0.
    ds.AppendRecord({1, u"Ann", 12.5, true, Variant::FromDateTime(45000.75)});
    // Holds both ways to get a null: Amount is given as one, and Day is left out because only four
    // values are passed for five fields.
    ds.AppendRecord({2, u"Bob", Variant::Null(), false});
    ds.AppendRecord({3, u"Cy", 7.0, true, Variant::FromDateTime(45002)});
  }
  // Leaves the cursor at Eof. The field is defined as ID and asked for as id, so a walk also needs
  // lookups that ignore case.
  std::vector<int> Walk() {
    std::vector<int> ids;
    for (ds.First(); !ds.Eof(); ds.Next()) ids.push_back(ds.FieldByName(u"id")->GetAsInteger());
    return ids;
  }
};

}  // namespace

TEST_F(OrdersFixture, WalksRecordsInOrderAndKeepsThemAcrossClose) {
  EXPECT_EQ(Walk(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(ds.GetRecordCount(), 3);
  ds.Close();
  // A closed set refuses the read rather than answering from the record it last stood on. The
  // records stay stored, which the walk after Open shows.
  EXPECT_THROW(ds.FieldByName(u"ID")->GetAsInteger(), EDatabaseError);
  ds.Open();
  EXPECT_EQ(Walk(), (std::vector<int>{1, 2, 3}));
}

TEST_F(OrdersFixture, FieldsReadTypedValuesAndNullsAsDefaults) {
  ds.First();
  EXPECT_EQ(ds.FieldByName(u"CUSTOMER")->GetAsString(), u"Ann");
  EXPECT_DOUBLE_EQ(ds.FieldByName(u"Amount")->GetAsFloat(), 12.5);
  EXPECT_TRUE(ds.FieldByName(u"Paid")->GetAsBoolean());
  EXPECT_EQ(ds.FieldByName(u"Day")->GetAsDateTime(), 45000.0);  // a date field keeps the date only
  EXPECT_EQ(ds.FieldByName(u"ID")->GetAsString(), u"1");
  ds.Next();
  TField* amount = ds.FieldByName(u"Amount");
  EXPECT_TRUE(amount->IsNull());
  // A null reads as the default of the type asked for, so a caller that must tell it from a stored
  // 0.0 or an empty text has to ask IsNull or look at the variant.
  EXPECT_EQ(amount->GetAsFloat(), 0.0);
  EXPECT_EQ(amount->GetAsString(), u"");
  EXPECT_TRUE(amount->GetAsVariant().IsNull());
  EXPECT_TRUE(ds.FieldByName(u"Day")->IsNull());  // values left out are null
  // FindField answers an unknown name with nullptr while FieldByName throws, so a name that may be
  // absent belongs with the first.
  EXPECT_EQ(ds.FindField(u"Nope"), nullptr);
  EXPECT_THROW(ds.FieldByName(u"Nope"), EDatabaseError);
}

TEST_F(OrdersFixture, BadValuesAreRefusedWhenSetAndNotStored) {
  // The text cannot become an integer for ID. The started record must be dropped as a whole, so
  // the count stays at 3.
  EXPECT_THROW(ds.AppendRecord({u"x"}), EConvertError);
  EXPECT_EQ(ds.GetRecordCount(), 3);
  TMemDataSet small;
  small.FieldDefs().Add(u"B", ftByte);
  small.CreateDataSet();
  // 256 is one above what a byte holds. The refusal must also end the append, or the valid 255
  // that follows could not be added as the first record.
  EXPECT_THROW(small.AppendRecord({256}), EDatabaseError);
  small.AppendRecord({255});
  EXPECT_EQ(small.GetRecordCount(), 1);
}

TEST_F(OrdersFixture, CursorStopsAtBothEnds) {
  ds.First();
  EXPECT_TRUE(ds.Bof());
  // MoveBy returns the distance really covered: from record 1, a request for 5 passes records 2
  // and 3 and then runs out, which sets Eof.
  EXPECT_EQ(ds.MoveBy(5), 2);  // only two records after the first
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(ds.FieldByName(u"ID")->GetAsInteger(), 3);  // the cursor stays on the last record
  // The step back counts from record 3, not from a place behind it, so it lands on record 2.
  EXPECT_EQ(ds.MoveBy(-1), -1);
  EXPECT_EQ(ds.FieldByName(u"ID")->GetAsInteger(), 2);
  ds.Last();
  EXPECT_TRUE(ds.Eof());
  // Record numbers start at 0, so the third record is 2.
  EXPECT_EQ(ds.GetRecNo(), 2);
  ds.EmptyDataSet();
  EXPECT_TRUE(ds.IsEmpty());
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(ds.GetRecordCount(), 0);
}

TEST_F(OrdersFixture, EventsFireAroundOpenCloseAndMoves) {
  std::vector<std::string> log;
  // The text pointer is captured by value because the parameter is gone once note returns; the log
  // is captured by reference so that all handlers append to one list in firing order.
  auto note = [&](const char* what) { return [&log, what](TDataSet*) { log.push_back(what); }; };
  ds.BeforeOpen = note("BeforeOpen");
  ds.AfterOpen = note("AfterOpen");
  ds.BeforeClose = note("BeforeClose");
  ds.AfterClose = note("AfterClose");
  ds.BeforeScroll = note("BeforeScroll");
  ds.AfterScroll = note("AfterScroll");
  ds.Close();
  // Opening puts the cursor on the first record, which fires AfterScroll alone. The Next that
  // follows leaves a record, so it fires BeforeScroll as well.
  ds.Open();
  ds.Next();
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeClose", "AfterClose", "BeforeOpen", "AfterOpen", "AfterScroll",
                                           "BeforeScroll", "AfterScroll"}));
}

TEST(MemDataSet, BlobAndMemoFieldsKeepTheirBytes) {
  TMemDataSet ds;
  ds.FieldDefs().Add(u"Data", ftBlob);
  ds.FieldDefs().Add(u"Note", ftWideMemo);
  ds.FieldDefs().Add(u"Text", ftMemo);
  ds.CreateDataSet();
  ds.Append();
  // The cast relies on ftBlob making a TBlobField. The pointer is kept and read again below on
  // both records.
  auto* data = static_cast<TBlobField*>(ds.FieldByName(u"Data"));
  data->SetBytes({0, 1, 0xFF});
  {
    auto out = ds.CreateBlobStream(ds.FieldByName(u"Note"), bmWrite);
    const char16_t text[] = u"\u00e9t\u00e9";
    // Three UTF-16 units of two bytes each make 6 bytes; the terminating zero of the array is left
    // out.
    out->WriteBuffer(text, 6);
  }
  ds.FieldByName(u"Text")->SetAsString(u"caf\u00e9");
  ds.Post();
  // No values at all: each field of this second record is null.
  ds.AppendRecord({});
  ds.First();
  EXPECT_EQ(data->GetBytes(), (TBytes{0, 1, 0xFF}));
  EXPECT_EQ(ds.FieldByName(u"Note")->GetAsString(), u"\u00e9t\u00e9");
  EXPECT_EQ(ds.FieldByName(u"Text")->GetAsString(), u"caf\u00e9");
  // The memo keeps its text as UTF-8: three bytes for "caf" and two for the accented letter make
  // 5.
  EXPECT_EQ(static_cast<TBlobField*>(ds.FieldByName(u"Text"))->GetBytes().size(), 5u);  // UTF-8
  auto in = ds.CreateBlobStream(data, bmRead);
  EXPECT_EQ(in->GetSize(), 3);
  EXPECT_EQ(in->GetPosition(), 0);
  EXPECT_THROW(ds.CreateBlobStream(data, bmWrite), EDatabaseError);  // not appending
  ds.Next();
  EXPECT_TRUE(data->IsNull());
  // A null blob gives an empty byte array instead of failing, so IsNull is what tells it apart
  // from an empty one.
  EXPECT_TRUE(data->GetBytes().empty());
}

TEST(MemDataSet, ObjectFieldsHaveOrderedSubFieldsReachableByFullName) {
  TMemDataSet ds;
  TFieldDef& address = ds.FieldDefs().Add(u"Address", ftADT);
  address.AddChild(u"City", ftWideString);
  // AddChild returns the new child, so the chained call puts Lat under Geo and its full name
  // becomes Address.Geo.Lat.
  address.AddChild(u"Geo", ftADT).AddChild(u"Lat", ftFloat);
  ds.CreateDataSet();
  ds.Append();
  ds.FieldByName(u"Address.City")->SetAsString(u"Oslo");
  ds.FieldByName(u"address.geo.lat")->SetAsFloat(59.9);
  ds.Post();
  auto* obj = dynamic_cast<TObjectField*>(ds.Fields(0));
  ASSERT_NE(obj, nullptr);
  ASSERT_EQ(obj->FieldCount(), 2);
  EXPECT_EQ(obj->Fields(0)->GetFullName(), u"Address.City");
  // The text lists the sub-fields in definition order with one pair of parentheses per object,
  // hence the inner pair around Geo's single value.
  EXPECT_EQ(obj->GetAsString(), u"(Oslo, (59.9))");
  // Sub-fields are reached through their parent and do not count as fields of the dataset.
  EXPECT_EQ(ds.FieldCount(), 1);
  EXPECT_THROW(obj->Fields(2), EListError);
}

TEST(MemDataSet, NestedDataSetFollowsTheMasterRecord) {
  TMemDataSet orders;
  orders.FieldDefs().Add(u"No", ftInteger);
  orders.FieldDefs().Add(u"Lines", ftDataSet).AddChild(u"Item", ftWideString);
  orders.CreateDataSet();
  auto* lines = static_cast<TDataSetField*>(orders.FieldByName(u"Lines"));
  TDataSet* nested = lines->GetNestedDataSet();
  orders.Append();
  orders.FieldByName(u"No")->SetAsInteger(1);
  // These rows are added while the master record is still being appended, so they become part of
  // it when orders.Post stores it.
  nested->AppendRecord({u"pen"});
  nested->AppendRecord({u"ink"});
  orders.Post();
  orders.AppendRecord({2});
  orders.First();
  // Nothing here opens the nested set: it is active along with its master, and the pointer taken
  // before the first record still serves.
  ASSERT_TRUE(nested->GetActive());
  EXPECT_EQ(nested->GetRecordCount(), 2);
  EXPECT_EQ(nested->FieldByName(u"Item")->GetAsString(), u"pen");
  EXPECT_FALSE(lines->IsNull());
  // The second order was given no lines. The same nested set now shows its rows, which are none,
  // and the field itself counts as null.
  orders.Next();
  EXPECT_TRUE(nested->IsEmpty());
  EXPECT_TRUE(lines->IsNull());
}

TEST(MemDataSet, DetailShowsOnlyTheMasterRecordsRows) {
  TMemDataSet customers, orders;
  customers.FieldDefs().Add(u"ID", ftInteger);
  customers.CreateDataSet();
  customers.AppendRecord({1});
  customers.AppendRecord({2});
  orders.FieldDefs().Add(u"Cust", ftInteger);
  orders.FieldDefs().Add(u"No", ftInteger);
  orders.CreateDataSet();
  // i % 2 + 1 gives the customers 1, 2, 1, 2, 1 for the numbers 0 to 4, so customer 1 owns 0, 2, 4
  // and customer 2 owns 1, 3.
  for (int i = 0; i < 5; ++i) orders.AppendRecord({i % 2 + 1, i});
  // A null key belongs to no customer: number 9 must not show up in any of the linked walks.
  orders.AppendRecord({Variant::Null(), 9});
  TDataSource src;
  src.SetDataSet(&customers);
  orders.SetMasterSource(&src);
  orders.SetMasterFields(u"ID");
  orders.SetDetailFields(u"Cust");
  // Starts from First on each call, so the walk sees the rows for the master record current at
  // that moment.
  auto nos = [&] {
    std::vector<int> v;
    for (orders.First(); !orders.Eof(); orders.Next()) v.push_back(orders.FieldByName(u"No")->GetAsInteger());
    return v;
  };
  customers.First();
  EXPECT_EQ(nos(), (std::vector<int>{0, 2, 4}));
  customers.Next();
  EXPECT_EQ(nos(), (std::vector<int>{1, 3}));
  orders.AppendRecord({2, 10});  // appended while linked: found through the link at once
  // Stored although the current master is customer 2. It stays hidden in the next walk and appears
  // once the key is 1 again.
  orders.AppendRecord({1, 11});
  EXPECT_EQ(nos(), (std::vector<int>{1, 3, 10}));
  EXPECT_EQ(orders.GetMasterSource(), &src);

  TMemDataSet names;  // a text key links to an integer detail field by value
  names.FieldDefs().Add(u"Key", ftWideString);
  names.CreateDataSet();
  names.AppendRecord({u"1"});
  names.AppendRecord({u"one"});
  names.First();
  src.SetDataSet(&names);
  orders.SetMasterFields(u"Key");
  // The text "1" converts to the integer 1, so customer 1's rows match, with 11 from the append
  // above among them.
  EXPECT_EQ(nos(), (std::vector<int>{0, 2, 4, 11}));
  names.Next();
  EXPECT_EQ(nos(), (std::vector<int>{}));  // does not convert: nothing matches
}

TEST(MemDataSet, LinksAreClearedWhenEitherSideIsDestroyed) {
  // Both master and source live on the heap so that each can be destroyed while the detail set
  // still exists.
  auto master = std::make_unique<TMemDataSet>();
  master->FieldDefs().Add(u"ID", ftInteger);
  master->CreateDataSet();
  master->AppendRecord({1});
  auto src = std::make_unique<TDataSource>();
  src->SetDataSet(master.get());
  TMemDataSet detail;
  detail.FieldDefs().Add(u"ID", ftInteger);
  detail.CreateDataSet();
  detail.AppendRecord({1});
  detail.SetMasterSource(src.get());
  detail.SetMasterFields(u"ID");
  detail.First();
  EXPECT_EQ(detail.GetRecordCount(), 1);
  master.reset();
  EXPECT_EQ(src->GetDataSet(), nullptr);
  EXPECT_TRUE(detail.IsEmpty());  // no master record: nothing matches
  src.reset();
  EXPECT_EQ(detail.GetMasterSource(), nullptr);
  // With the source gone there is no link left, although the master field name is still set, and
  // the row hidden a moment ago shows again.
  detail.First();
  EXPECT_EQ(detail.GetRecordCount(), 1);
}

TEST(FieldDefs, RefuseBadDefinitions) {
  TFieldDefs defs;
  defs.Add(u"A", ftInteger);
  EXPECT_THROW(defs.Add(u"a", ftString), EDatabaseError);
  EXPECT_THROW(defs.Add(u"", ftString), EDatabaseError);
  // ftCursor is refused as the type of a field. The refused definitions leave the list as it was,
  // with A alone.
  EXPECT_THROW(defs.Add(u"C", ftCursor), EDatabaseError);
  EXPECT_EQ(defs.Count(), 1);
}

TEST(FieldNames, AreFoundWithoutRegardToCaseAsTheTextComparisonSays) {
  const char16_t* names[] = {u"Customer", u"Stra\u00dfe", u"\u00c9t\u00e9", u"Kelvin", u"id"};
  TMemDataSet ds;
  for (const char16_t* n : names) ds.FieldDefs().Add(n, ftInteger);
  ds.CreateDataSet();
  const char16_t* probes[] = {u"CUSTOMER", u"customers", u"Custome", u"STRASSE", u"stra\u00dfe", u"\u00e9T\u00c9",
                              u"\u212aelvin", u"ID", u"I", u"idx", u"",
                              // names that begin as a field's name does
                              u"Customar", u"Cust", u"Kelvim", u"Kelvin_"};
  // Twice: the second round is answered from what the first one found.
  for (int round = 0; round < 2; ++round)
  for (const char16_t* probe : probes) {
    // The expected answer comes from a plain scan with AnsiSameText, not from a fixed list. For
    // pairs such as STRASSE and the name with a sharp s, the lookup only has to agree with that
    // comparison.
    const TField* expected = nullptr;
    for (int i = 0; i < ds.FieldCount() && !expected; ++i)
      if (AnsiSameText(ds.Fields(i)->GetFieldName(), probe)) expected = ds.Fields(i);
    EXPECT_EQ(ds.FindField(probe), expected) << StringToUtf8(probe);
    EXPECT_EQ(ds.FieldDefs().IndexOf(probe), expected ? expected->GetIndex() : -1) << StringToUtf8(probe);
  }
  // Two fixed answers, since the loop alone would also pass if the comparison and the lookup
  // failed to match anything.
  EXPECT_NE(ds.FindField(u"customer"), nullptr);
  EXPECT_EQ(ds.FindField(u"Custom"), nullptr);
}

// Reopening keeps the fields (and, for a memory dataset, the records) while the definitions
// describe them still; any change of a name, type, size or sub-definition makes new fields.
TEST(MemDataSet, ReopeningRebuildsTheFieldsOnlyWhenTheirDefinitionsChanged) {
  // Makes one field of each kind at a fixed index (0 plain, 1 sized, 2 object, 3 nested set),
  // which the changes below rely on.
  auto define = [](TMemDataSet& ds) {
    ds.FieldDefs().Clear();
    ds.FieldDefs().Add(u"No", ftInteger);
    ds.FieldDefs().Add(u"Name", ftWideString, 20);
    ds.FieldDefs().Add(u"Address", ftADT).AddChild(u"City", ftWideString);
    ds.FieldDefs().Add(u"Lines", ftDataSet).AddChild(u"Item", ftWideString);
  };
  // Each entry edits the definitions in one way. A change of letter case counts as a change here,
  // although lookups ignore case.
  const std::pair<const char*, std::function<void(TFieldDefs&)>> changes[] = {
      {"nothing", [](TFieldDefs&) {}},
      {"name case", [](TFieldDefs& d) { d[1].Name = u"NAME"; }},
      {"type", [](TFieldDefs& d) { d[0].DataType = ftLargeint; }},
      {"size", [](TFieldDefs& d) { d[1].Size = 30; }},
      {"sub-field", [](TFieldDefs& d) { d[2].ChildDefs[0].Name = u"Town"; }},
      {"nested field", [](TFieldDefs& d) { d[3].AddChild(u"Qty", ftInteger); }},
      {"one more", [](TFieldDefs& d) { d.Add(u"Extra", ftBoolean); }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    TMemDataSet ds;
    define(ds);
    ds.CreateDataSet();
    ds.AppendRecord({1, u"Ann"});
    // Taken before closing, to show that an unchanged reopen keeps the very same field object.
    TField* name = ds.FieldByName(u"Name");
    ds.Close();
    change(ds.FieldDefs());
    ds.Open();
    const bool same = std::string(what) == "nothing";
    EXPECT_EQ(ds.FieldCount(), ds.FieldDefs().Count());
    // New fields come with a new, empty store (a new field may take a freed one's address).
    EXPECT_EQ(ds.GetRecordCount(), same ? 1 : 0);
    if (same) {
      EXPECT_EQ(ds.Fields(1), name);
    }
    EXPECT_EQ(ds.Fields(0)->GetDataType(), ds.FieldDefs()[0].DataType);
    EXPECT_EQ(ds.Fields(1)->GetFieldName(), ds.FieldDefs()[1].Name);
    EXPECT_EQ(ds.Fields(1)->GetSize(), ds.FieldDefs()[1].Size);
    EXPECT_EQ(static_cast<TObjectField*>(ds.Fields(2))->Fields(0)->GetFieldName(), ds.FieldDefs()[2].ChildDefs[0].Name);
    // The nested set's own definitions must follow as well: after "nested field" it has two, Item
    // and Qty.
    EXPECT_EQ(static_cast<TDataSetField*>(ds.Fields(3))->GetNestedDataSet()->FieldDefs().Count(),
              static_cast<int>(ds.FieldDefs()[3].ChildDefs.size()));
  }
}
