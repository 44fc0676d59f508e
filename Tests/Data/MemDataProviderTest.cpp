#include <gtest/gtest.h>

#include "DBFixtures.h"
#include "Data/fmxQXReportMemDataProvider.h"
#include "Rtl/FormatSettings.h"

using namespace qx;
using namespace qx::test;

namespace {

// The base provider with its parser in reach, and a descendant whose memory datasets take
// conditions.
class ParsingProvider : public TQXReportDBMemDataProvider {
 public:
  using TQXReportDBMemDataProvider::ParseConditions;
};

class ConditionProvider : public TQXReportDBMemDataProvider {
 protected:
  bool DoesDataSetSupportConditions(TDataSet* DataSet) override {
    return dynamic_cast<TMemDataSet*>(DataSet) != nullptr;
  }
};

struct Expected {
  const char16_t* name;
  Variant value;
};

}  // namespace

TEST(ConditionParser, AcceptedAndRejectedTexts) {
  struct Case {
    const char16_t* text;
    bool ok;
    std::vector<Expected> conditions;
  };
  const Case cases[] = {
      {u" Country='USA', Paid=true, Qty=-3, Price=12.5", true,
       {{u"Country", u"USA"}, {u"Paid", true}, {u"Qty", -3}, {u"Price", 12.5}}},
      {u"Name='O''Neil'", true, {{u"Name", u"O'Neil"}}},
      {u"Note='a, b = c'", true, {{u"Note", u"a, b = c"}}},
      {u"A = FALSE , B=''", true, {{u"A", false}, {u"B", u""}}},
      {u"X=+7 ", true, {{u"X", 7}}},
      {u"X='7'", true, {{u"X", u"7"}}},  // quoted stays text
      {u"City=London", false, {}},
      {u"Qty=1,", false, {{u"Qty", 1}}},  // trailing comma; what was parsed stays for the caller to free
      {u"Name='open", false, {}},
      {u"a b=1", false, {}},
      {u"", false, {}},
      {u"   ", false, {}},
      {u"Qty=", false, {}},
      {u"Qty", false, {}},
      {u"A=1 B=2", false, {{u"A", 1}}},
      {u"A='x'y", false, {}},
      {u"N=99999999999", false, {}},  // does not fit 32 bits
      {u"N=-", false, {}},
      {u"A=1,,B=2", true, {{u"A", 1}, {u",B", 2}}},  // a name may start with a comma
  };
  ParsingProvider provider;
  for (const Case& c : cases) {
    TQXReportConditionList list;
    EXPECT_EQ(provider.ParseConditions(c.text, list), c.ok) << StringToUtf8(c.text);
    ASSERT_EQ(list.Count(), static_cast<int>(c.conditions.size())) << StringToUtf8(c.text);
    for (int i = 0; i < list.Count(); ++i) {
      EXPECT_EQ(list[i]->FieldName, c.conditions[static_cast<std::size_t>(i)].name) << StringToUtf8(c.text);
      EXPECT_TRUE(list[i]->Value.Identical(c.conditions[static_cast<std::size_t>(i)].value))
          << StringToUtf8(c.text) << " value " << StringToUtf8(list[i]->Value.ToString());
    }
  }
}

TEST(ConditionParser, DecimalPointWorksUnderACommaSeparator) {
  TFormatSettings saved = FormatSettings();
  FormatSettings().DecimalSeparator = u',';
  ParsingProvider provider;
  TQXReportConditionList list;
  const bool ok = provider.ParseConditions(u"Price=12.5", list);
  FormatSettings() = saved;
  ASSERT_TRUE(ok);
  EXPECT_TRUE(list[0]->Value.Identical(Variant(12.5)));
}

TEST(MemDataProvider, TextWithoutCommaIsANamedDataset) {
  TMemDataSet orders;
  FillNumbers(orders, 2);
  TQXReportDBMemDataProvider provider;
  provider.DataSets().Add()->SetDataSet(&orders);
  provider.DataSets().Items(0)->SetName(u"Orders");
  auto p = provider.CreateQueryProcessor(u"orders");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(dynamic_cast<TQXReportDBQueryProcessorWithConditions*>(p.get()), nullptr);
  EXPECT_EQ(provider.CreateQueryProcessor(u"Orders, N=1"), nullptr);  // this class takes no conditions
}

TEST(MemDataProvider, ConditionsReachTheProcessorInOrder) {
  TMemDataSet orders;
  FillNumbers(orders, 2);
  ConditionProvider provider;
  TQXDataSetItem* item = provider.DataSets().Add();
  item->SetName(u"Orders");
  item->SetDataSet(&orders);
  item->SetUseRecordCount(qxrrcmUseAlways);
  auto p = provider.CreateQueryProcessor(u"Orders, Country='USA', Paid=true");
  auto* cp = dynamic_cast<TQXReportDBQueryProcessorWithConditions*>(p.get());
  ASSERT_NE(cp, nullptr);
  ASSERT_EQ(cp->GetConditions().Count(), 2);
  EXPECT_EQ(cp->Condition(0).FieldName, u"Country");
  EXPECT_TRUE(cp->Condition(1).Value.Identical(Variant(true)));
  EXPECT_EQ(cp->GetUseRecordCount(), qxrrcmUseAlways);
  EXPECT_FALSE(cp->GetDestroyAfterUse());
  EXPECT_EQ(provider.CreateQueryProcessor(u"Orders , Qty=1"), nullptr);  // names "Orders " with its space
  EXPECT_EQ(provider.CreateQueryProcessor(u"Orders,"), nullptr);
}

TEST(MemDataProvider, OwnedDatasetIsFreedOnEveryFailure) {
  struct Case {
    bool supports;
    const char16_t* text;
  };
  const Case cases[] = {
      {false, u"X, N=1"},            // the dataset takes no conditions
      {true, u"X, N=London"},        // not a number
      {true, u"X, N=99999999999"},   // integer conversion fails
      {true, u"X, N=1,"},            // trailing comma
  };
  for (const Case& c : cases) {
    bool gone = false;
    std::unique_ptr<TQXReportDBMemDataProvider> provider =
        c.supports ? std::make_unique<ConditionProvider>() : std::make_unique<TQXReportDBMemDataProvider>();
    provider->OnCreateDataSet = [&](TQXReportCustomDBDataProvider*, const String& q, TDataSet*& out, bool&,
                                    TQXReportRecordCountMode&) {
      EXPECT_EQ(q, u"X");
      out = new WatchedMemDataSet(&gone);
    };
    EXPECT_EQ(provider->CreateQueryProcessor(c.text), nullptr) << StringToUtf8(c.text);
    EXPECT_TRUE(gone) << StringToUtf8(c.text);
  }
  bool appGone = false;
  WatchedMemDataSet app(&appGone);
  ConditionProvider provider;
  provider.OnCreateDataSet = [&](TQXReportCustomDBDataProvider*, const String&, TDataSet*& out, bool& destroy,
                                 TQXReportRecordCountMode&) {
    out = &app;
    destroy = false;
  };
  EXPECT_EQ(provider.CreateQueryProcessor(u"X, N=bad"), nullptr);
  EXPECT_FALSE(appGone);
}
