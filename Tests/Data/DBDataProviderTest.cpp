#include <gtest/gtest.h>

#include "DBFixtures.h"
#include "Support/ScratchDatabase.h"
#include "Support/TestQueryProcessor.h"
#include "Data/fmxQXReportDBDataProvider.h"
#include "Data/fmxQXReportMemDataProvider.h"
#include "Db/SQLiteDataSet.h"
#include "Quillon/QXTypes.h"
#include "Rtl/StringList.h"
#include "Rtl/SysUtils.h"

using namespace qx;
using namespace qx::test;

namespace {

class TestProvider : public TQXReportDBDataProvider {
 public:
  using TQXReportDBDataProvider::TQXReportDBDataProvider;
  using TQXReportCustomDBDataProvider::FAfterQueryOpen;
  using TQXReportCustomDBDataProvider::FAfterQueryScroll;
  using TQXReportCustomDBDataProvider::FOnDataSetCreated;
  using TQXReportCustomDBDataProvider::GetSQLIdentifier;
  using TQXReportCustomDBDataProvider::GetSQLString;
  using TQXReportCustomDBDataProvider::QuoteZKDataField;
  int DoCreateCalls = 0;

 protected:
  TDataSet* DoCreateDataSet(const String& DataQuery, bool& DestroyAfterUse,
                            TQXReportRecordCountMode& AUseRecordCount) override {
    ++DoCreateCalls;
    return TQXReportDBDataProvider::DoCreateDataSet(DataQuery, DestroyAfterUse, AUseRecordCount);
  }
};

// Customers and Orders, Orders following Customers through a data source.
struct ProviderFixture : ::testing::Test {
  TestProvider provider;
  WatchedMemDataSet customers, orders, lines;
  TDataSource customerSource, orderSource;
  void SetUp() override {
    customers.SetName(u"CustomersTable");
    customers.FieldDefs().Add(u"CustomerID", ftWideString);
    TFieldDef& address = customers.FieldDefs().Add(u"Address", ftADT);
    address.AddChild(u"City", ftWideString);
    address.AddChild(u"Geo", ftADT).AddChild(u"Lat", ftFloat);
    customers.FieldDefs().Add(u"Notes", ftDataSet).AddChild(u"Text", ftWideString);
    customers.CreateDataSet();
    customers.Append();
    customers.FieldByName(u"CustomerID")->SetAsString(u"ALFKI");
    customers.Post();
    orders.FieldDefs().Add(u"CustomerID", ftWideString);
    orders.FieldDefs().Add(u"Year", ftInteger);
    orders.FieldDefs().Add(u"Order Details", ftWideMemo);
    orders.CreateDataSet();
    orders.AppendRecord({u"ALFKI", 1997});
    customerSource.SetDataSet(&customers);
    orders.SetMasterSource(&customerSource);
    orders.SetMasterFields(u"CustomerID");
    orderSource.SetDataSet(&orders);
    lines.FieldDefs().Add(u"N", ftInteger);
    lines.CreateDataSet();
    lines.SetMasterSource(&orderSource);
    Add(u"Customers", &customers);
    Add(u"Orders", &orders);
    Add(u"Lines", &lines);
  }
  TQXDataSetItem* Add(const String& name, TDataSet* ds) {
    TQXDataSetItem* item = provider.DataSets().Add();
    item->SetName(name);
    item->SetDataSet(ds);
    return item;
  }
  std::vector<String> Lines(TStringList& l) { return l.ToVector(); }
};

}  // namespace

TEST_F(ProviderFixture, QueryTextNamesADatasetThatStaysTheApplications) {
  bool gone = false;
  auto* own = new WatchedMemDataSet(&gone);
  FillNumbers(*own, 1);
  Add(u"Own", own);
  int appOpens = 0;
  own->AfterOpen = [&](TDataSet*) { ++appOpens; };
  provider.FAfterQueryOpen = [](TDataSet*) { FAIL() << "provider events go only to datasets it owns"; };
  own->Close();
  {
    auto p = provider.CreateQueryProcessor(u"own");
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->Execute());
    EXPECT_EQ(appOpens, 1);
  }
  EXPECT_FALSE(gone);
  EXPECT_EQ(provider.CreateQueryProcessor(u"Nobody"), nullptr);
  delete own;
  EXPECT_EQ(provider.DataSets().Items(3)->GetDataSet(), nullptr);  // the item forgot it
  EXPECT_EQ(provider.CreateQueryProcessor(u"Own"), nullptr);
}

TEST_F(ProviderFixture, ItemRecordCountModeWins) {
  provider.SetUseRecordCount(qxrrcmDoNotUse);
  provider.DataSets().Items(1)->SetUseRecordCount(qxrrcmUseAlways);
  auto p = provider.CreateQueryProcessor(u"Orders");
  auto* db = dynamic_cast<TQXReportDBQueryProcessor*>(p.get());
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db->GetUseRecordCount(), qxrrcmUseAlways);
  EXPECT_FALSE(db->GetDestroyAfterUse());
}

TEST_F(ProviderFixture, HandlerDatasetOwnershipDecidesEventsAndFreeing) {
  for (bool destroy : {false, true}) {
    bool gone = false, created = false;
    auto* ds = new WatchedMemDataSet(&gone);
    FillNumbers(*ds, 2);
    ds->Close();
    int appOpens = 0;
    ds->BeforeOpen = [&](TDataSet*) { ++appOpens; };  // cleared by the provider's unassigned event when it owns ds
    provider.OnCreateDataSet = [&](TQXReportCustomDBDataProvider*, const String& q, TDataSet*& out, bool& d,
                                   TQXReportRecordCountMode&) {
      EXPECT_EQ(q, u"anything");
      out = ds;
      d = destroy;
    };
    provider.FOnDataSetCreated = [&](TQXReportCustomDBDataProvider*, TDataSet* s) { created = s == ds; };
    int scrolls = 0;
    provider.FAfterQueryScroll = [&](TDataSet*) { ++scrolls; };
    provider.DoCreateCalls = 0;
    {
      auto p = provider.CreateQueryProcessor(u"anything");
      ASSERT_NE(p, nullptr);
      ASSERT_TRUE(p->Execute());
    }
    EXPECT_EQ(provider.DoCreateCalls, 0);
    EXPECT_EQ(created, destroy);
    EXPECT_EQ(scrolls > 0, destroy);
    EXPECT_EQ(gone, destroy);
    EXPECT_EQ(appOpens, destroy ? 0 : 1);
    if (!destroy) delete ds;
  }
}

// A dataset the processor would free is offered back, closed, when the processor is done;
// taken back it survives and serves the next query, otherwise it is freed as before.
TEST_F(ProviderFixture, DoneDatasetIsOfferedBackAndServesTheNextQuery) {
  for (bool keep : {true, false}) {
    bool gone = false;
    auto* ds = new WatchedMemDataSet(&gone);
    FillNumbers(*ds, 2);
    ds->Close();
    int handedOut = 0, offered = 0;
    provider.OnCreateDataSet = [&](TQXReportCustomDBDataProvider*, const String&, TDataSet*& out, bool& d,
                                   TQXReportRecordCountMode&) {
      out = ds;
      d = true;
      ++handedOut;
    };
    provider.OnDataSetDone = [&](TQXReportCustomDBDataProvider*, TDataSet* s, bool& k) {
      EXPECT_EQ(s, ds);
      EXPECT_FALSE(s->GetActive());
      ++offered;
      k = keep;
    };
    for (int run = 0; run < (keep ? 2 : 1); ++run) {
      auto p = provider.CreateQueryProcessor(u"numbers");
      ASSERT_NE(p, nullptr);
      ASSERT_TRUE(p->Execute());
      EXPECT_EQ(p->GetAsInteger(p->GetField(u"N")), 0);
    }
    EXPECT_EQ(offered, handedOut);
    EXPECT_EQ(gone, !keep);
    if (keep) delete ds;
    provider.OnDataSetDone = nullptr;
  }
}

TEST_F(ProviderFixture, FailingHandlerNeverFreesTheDatasetItHandedOver) {
  bool gone = false;
  WatchedMemDataSet app(&gone);
  provider.OnCreateDataSet = [&](TQXReportCustomDBDataProvider*, const String&, TDataSet*& out, bool&,
                                 TQXReportRecordCountMode&) {
    out = &app;  // DestroyAfterUse left True, then the handler fails
    throw EDatabaseError(u"handler failed");
  };
  EXPECT_EQ(provider.CreateQueryProcessor(u"x"), nullptr);
  EXPECT_FALSE(gone);

  bool createdGone = false;
  provider.OnCreateDataSet = [&](TQXReportCustomDBDataProvider*, const String&, TDataSet*& out, bool&,
                                 TQXReportRecordCountMode&) { out = new WatchedMemDataSet(&createdGone); };
  provider.FOnDataSetCreated = [](TQXReportCustomDBDataProvider*, TDataSet*) { throw EDatabaseError(u"no"); };
  EXPECT_EQ(provider.CreateQueryProcessor(u"x"), nullptr);
  EXPECT_TRUE(createdGone);  // it was the provider's: freed, not leaked
}

TEST_F(ProviderFixture, SharedDatasetStaysWatchedWhileAnyItemNamesIt) {
  auto* shared = new TMemDataSet();
  TQXDataSetItem* a = Add(u"A", shared);
  TQXDataSetItem* b = Add(u"B", shared);
  TQXDataSetItem* c = Add(u"C", shared);
  a->SetDataSet(&customers);            // one item moves on
  provider.DataSets().Delete(c->Index());  // another goes
  delete shared;
  EXPECT_EQ(b->GetDataSet(), nullptr);  // still told: no dangling pointer
  EXPECT_EQ(provider.DataSets().IndexOfDataSet(&customers), 0);
}

TEST_F(ProviderFixture, ItemNamesAreUniqueWithoutRegardToCase) {
  TQXDataSetItem* item = provider.DataSets().Add();
  try {
    item->SetName(u"ORDERS");
    FAIL() << "no error";
  } catch (const EQuillonError& e) {
    EXPECT_EQ(e.Message(), u"Duplicate dataset name ORDERS");
  }
  EXPECT_EQ(item->GetName(), u"");
  EXPECT_EQ(item->DisplayName(), u"(undefined)");
  orders.SetName(u"Customers");
  item->SetDataSet(&orders);  // takes the dataset's name without the check
  EXPECT_EQ(item->GetName(), u"Customers");
  EXPECT_EQ(item->DisplayName(), u"Customers (Customers)");
  provider.DataSets().Items(1)->SetName(u"orders");  // its own name in other letters
  EXPECT_EQ(provider.DataSets().IndexOfName(u"ORDERS"), 1);
  TPersistent notAProvider;
  EXPECT_THROW(TQXDataSetCollection{&notAProvider}, EInvalidCast);
}

TEST_F(ProviderFixture, ListsTablesFieldsAndMasterDetailLinks) {
  TStringList list;
  provider.GetTableList(list);
  EXPECT_EQ(Lines(list), (std::vector<String>{u"Customers", u"Orders", u"Lines"}));
  provider.GetFieldList(u"Customers", list);
  EXPECT_EQ(Lines(list),
            (std::vector<String>{u"CustomerID", u"Address", u"Address.City", u"Address.Geo", u"Address.Geo.Lat", u"Notes"}));
  provider.GetFieldList(u"Nothing", list);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_TRUE(provider.IsMasterDetailPredefined());
  EXPECT_TRUE(provider.IsDetailTableName(u"Orders"));
  EXPECT_TRUE(provider.IsDetailTableName(u"Lines"));
  EXPECT_FALSE(provider.IsDetailTableName(u"Customers"));
  EXPECT_TRUE(provider.IsMasterTableName(u"Customers"));
  EXPECT_TRUE(provider.IsMasterTableName(u"Orders"));
  EXPECT_FALSE(provider.IsMasterTableName(u"Lines"));
  provider.GetDetailTableList(u"Customers", list);
  EXPECT_EQ(Lines(list), (std::vector<String>{u"Orders"}));
  orderSource.SetDataSet(nullptr);
  EXPECT_FALSE(provider.IsDetailTableName(u"Lines"));
  EXPECT_FALSE(provider.IsMasterTableName(u"Orders"));
}

TEST_F(ProviderFixture, QuotesIdentifiersStringsAndFieldReferences) {
  const std::pair<String, String> identifiers[] = {
      {u"Orders", u"Orders"}, {u"Order Details", u"\"Order Details\""}, {u"a\"b", u"\"a\"\"b\""},
      {u"1st", u"\"1st\""}, {u"x;DROP", u"\"x;DROP\""},
  };
  for (const auto& [in, out] : identifiers) EXPECT_EQ(provider.GetSQLIdentifier(in), out);
  EXPECT_EQ(provider.GetSQLString(u"O'Neil"), u"'O''Neil'");
  EXPECT_EQ(provider.GetSQLString(u"a\\b"), u"'a\\b'");
  const std::pair<String, String> fields[] = {
      {u"{Customer Name}", u"{'Customer Name'}"}, {u"{O'Neil Co}", u"{'O''Neil Co'}"},
      {u"{CustomerName}", u"{CustomerName}"},     {u"Customer Name", u"Customer Name"},
  };
  for (const auto& [in, out] : fields) EXPECT_EQ(TestProvider::QuoteZKDataField(in), out);
}

TEST_F(ProviderFixture, DetailQueriesAreStandardSql) {
  TStringList conditions;
  EXPECT_EQ(provider.GetDataQueryForDetail(u"Orders", conditions), u"Orders");
  conditions.Add(u"CustomerID=ALFKI");
  conditions.Add(u"Year=1997");
  const String plain = u"SELECT * FROM Orders WHERE CustomerID='ALFKI' AND Year=1997";
  EXPECT_EQ(provider.GetDataQueryForDetail(u"Orders", conditions), plain);
  EXPECT_EQ(provider.GetDataQueryForDetail(u"Unknown", conditions),
            u"SELECT * FROM Unknown WHERE CustomerID='ALFKI' AND Year=1997");  // fallback quotes too
  TStringList tricky;
  tricky.Add(u"CustomerID=O'Neil");
  tricky.Add(u"Year=1 OR 1=1");
  tricky.Add(u"Order Details={Note Text}");
  EXPECT_EQ(provider.GetDataQueryForDetail(u"Orders", tricky),
            u"SELECT * FROM Orders WHERE CustomerID='O''Neil' AND Year='1 OR 1=1' AND "
            u"\"Order Details\"='{'Note Text'}'");
  TStringList unknownField;
  unknownField.Add(u"Nope=-2.5e3");
  EXPECT_EQ(provider.GetDataQueryForDetail(u"Orders", unknownField), u"SELECT * FROM Orders WHERE Nope=-2.5e3");
}

TEST(DBDataProviderWithSQLite, HandlerQueriesAreCountedWithoutRunningTwice) {
  TScratchDatabase file(
      "CREATE TABLE pics(id INTEGER, data BLOB);"
      "INSERT INTO pics VALUES(1, x'89504e47'), (2, NULL), (3, x'');");
  TSQLiteDatabase db;
  db.SetFileName(file.FileName());
  TQXReportDBDataProvider provider;
  int opens = 0;
  std::vector<std::unique_ptr<TSQLiteQuery>> queries;  // kept by the application: its events stay
  provider.OnCreateDataSet = [&](TQXReportCustomDBDataProvider*, const String& sql, TDataSet*& out, bool& destroy,
                                 TQXReportRecordCountMode&) {
    auto q = std::make_unique<TSQLiteQuery>();
    q->SetDatabase(&db);
    q->SetSQL(sql);
    q->AfterOpen = [&](TDataSet*) { ++opens; };
    out = q.get();
    destroy = false;
    queries.push_back(std::move(q));
  };
  {
    auto p = provider.CreateQueryProcessor(u"SELECT id, data FROM pics ORDER BY id");
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->Execute());
    EXPECT_EQ(p->GetRecordCount(), 3);  // known after reading to the end
    TQXReportFieldHandle data = p->GetField(u"DATA");
    EXPECT_EQ(p->GetFieldType(data), qxrftBlob);
    auto stream = p->GetAsStream(data);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->GetSize(), 4);
    ASSERT_TRUE(p->MoveToNextRecord());
    EXPECT_EQ(p->GetAsStream(data), nullptr);
    ASSERT_TRUE(p->MoveToFirstRecord());
    EXPECT_EQ(p->GetAsInteger(p->GetField(u"id")), 1);
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(provider.CreateQueryProcessor(u"SELECT 1; SELECT 2")->Execute(), false);
  }
}

namespace {

// "SELECT id FROM people WHERE name = ?1 AND id > ?2" with O'Neil and 0 taken out of
// "... name = 'O'Neil' AND id > 0".
TQXReportQueryParameters NameAndIdQuery() {
  TQXReportQueryParameters q;
  q.Statement = u"SELECT id FROM people WHERE name = ?1 AND id > ?2";
  q.Items.push_back({Variant(u"O'Neil"), u"O'Neil", u'\'', q.Statement.find(u"?1"), 2});
  q.Items.push_back({Variant(std::int64_t(0)), u"0", 0, q.Statement.find(u"?2"), 2});
  return q;
}

const char16_t* const NameAndIdSpliced = u"SELECT id FROM people WHERE name = 'O''Neil' AND id > 0";

// Says it binds, but serves only the one-text version: the base overload must splice.
class SplicingProvider : public TTestDataProvider {
 public:
  bool SupportsQueryParameters() override { return true; }
  String QuoteLiteralValue(const String& Value, Char Quote) override {
    return Quote == u'\'' ? StringReplace(Value, u"'", u"''") : Value;
  }
};

}  // namespace

TEST(QueryParameters, ProviderWithoutBindingGetsTheSplicedText) {
  SplicingProvider provider;
  provider.AddTable(NameAndIdSpliced, TTestTable({{u"id", qxrftInteger}}, {{7}}));
  TQXReportDataProvider& base = provider;
  auto p = base.CreateQueryProcessor(NameAndIdQuery());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(provider.Requests(), (std::vector<String>{NameAndIdSpliced}));

  TQXReportQueryParameters broken = NameAndIdQuery();
  broken.Items[1].Position = 60;  // past the end of the statement
  EXPECT_THROW(provider.SpliceQueryParameters(broken), EQuillonError);
}

TEST(QueryParameters, DatasetThatTakesNoParametersIsReplacedByOneForTheSplicedText) {
  TQXReportDBDataProvider provider;
  EXPECT_FALSE(provider.SupportsQueryParameters());  // its own query texts are names
  std::vector<String> asked;
  bool destroyed[2] = {false, false};
  int made = 0;
  bool handOver = true;
  provider.OnCreateDataSet = [&](TQXReportCustomDBDataProvider*, const String& text, TDataSet*& out, bool& destroy,
                                 TQXReportRecordCountMode&) {
    asked.push_back(text);
    if (!handOver || made == 2) return;
    auto* ds = new WatchedMemDataSet(&destroyed[made++]);
    ds->FieldDefs().Add(u"id", ftInteger);
    ds->CreateDataSet();
    out = ds;
    destroy = true;
  };
  EXPECT_TRUE(provider.SupportsQueryParameters());
  auto p = provider.CreateQueryProcessor(NameAndIdQuery());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(asked, (std::vector<String>{NameAndIdQuery().Statement, NameAndIdSpliced}));
  EXPECT_TRUE(destroyed[0]);  // the provider's own dataset for the statement is freed
  EXPECT_FALSE(destroyed[1]);
  p.reset();
  EXPECT_TRUE(destroyed[1]);

  // No dataset for the statement at all: the spliced text is asked for too.
  asked.clear();
  handOver = false;
  EXPECT_EQ(provider.CreateQueryProcessor(NameAndIdQuery()), nullptr);
  EXPECT_EQ(asked, (std::vector<String>{NameAndIdQuery().Statement, NameAndIdSpliced}));

  TQXReportDBMemDataProvider conditions;
  conditions.OnCreateDataSet = provider.OnCreateDataSet;
  EXPECT_FALSE(conditions.SupportsQueryParameters());  // its conditions are its own syntax
}

TEST(QueryParameters, SQLiteQueryBindsANameWithAQuoteAndPreparesOnce) {
  TScratchDatabase file(
      "CREATE TABLE people(id INTEGER, name TEXT);"
      "INSERT INTO people VALUES(1, 'Ann'), (2, 'O''Neil'), (3, 'x'' OR ''1''=''1');");
  TSQLiteDatabase db;
  db.SetFileName(file.FileName());
  TQXReportDBDataProvider provider;
  std::vector<String> asked;
  provider.OnCreateDataSet = [&](TQXReportCustomDBDataProvider*, const String& sql, TDataSet*& out, bool& destroy,
                                 TQXReportRecordCountMode&) {
    asked.push_back(sql);
    auto* q = new TSQLiteQuery;
    q->SetDatabase(&db);
    q->SetSQL(sql);
    out = q;
    destroy = true;
  };
  auto idOf = [&](const String& name) {
    TQXReportQueryParameters query = NameAndIdQuery();
    query.Items[0].Value = name;
    query.Items[0].Text = name;
    auto p = provider.CreateQueryProcessor(query);
    if (!p || !p->Execute()) return std::int64_t(-1);
    if (p->GetRecordCount() != 1) return std::int64_t(-p->GetRecordCount());
    return p->GetAsInteger(p->GetField(u"id"));
  };
  EXPECT_EQ(idOf(u"O'Neil"), 2);
  EXPECT_EQ(idOf(u"x' OR '1'='1"), 3);  // one name, not a condition
  EXPECT_EQ(idOf(u"Ann"), 1);
  EXPECT_EQ(asked, std::vector<String>(3, NameAndIdQuery().Statement));
  EXPECT_EQ(db.PreparedStatementCount(), 1);
}
