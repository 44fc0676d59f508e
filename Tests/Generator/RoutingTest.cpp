#include <gtest/gtest.h>

#include "Expressions/fmxQXReportPlugins.h"
#include "Generator/fmxQXReportGenerator.h"
#include "Quillon/Quillon.h"
#include "Rtl/ClassRegistry.h"
#include "Support/TestQueryProcessor.h"

using namespace qx;
using namespace qx::test;

namespace routing_test {
// A plug-in processor: one record whose field Q holds the text it was made with.
class TTextEchoProcessor : public TTestQueryProcessor {
 public:
  explicit TTextEchoProcessor(const String& DataQuery)
      : TTestQueryProcessor(TTestTable({{u"Q", qxrftText}}, {{DataQuery}}), DataQuery) {}
};
// A registered class that is no query processor.
class TNotAProcessor : public TPersistent {
 public:
  explicit TNotAProcessor(const String&) {}
};
}  // namespace routing_test

using routing_test::TNotAProcessor;
using routing_test::TTextEchoProcessor;

TEST(SplitQueryPrefix, TakesLettersUnderscoreAndDashBeforeAColon) {
  struct Case { String text, prefix, rest; };
  const Case cases[] = {
      {u"calendar:2024", u"calendar", u"2024"},
      {u"My_pre-fix:x:y", u"My_pre-fix", u"x:y"},
      {u":orders", u"", u"orders"},
      {u"select a:b from t", u"", u"select a:b from t"},  // a space before the colon
      {u"x1:abc", u"", u"x1:abc"},                        // a digit before the colon
      {u"orders", u"", u"orders"},
      {u"", u"", u""},
      {u"\u00e9t\u00e9:x", u"", u"\u00e9t\u00e9:x"},      // other letters end the scan
  };
  for (const auto& c : cases) {
    String text = c.text, prefix = u"stale";
    TCustomQXReportGenerator::SplitQueryPrefix(text, prefix);
    EXPECT_EQ(prefix, c.prefix) << StringToUtf8(c.text);
    EXPECT_EQ(text, c.rest) << StringToUtf8(c.text);
  }
}

namespace {
class QueryRouting : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterClass(ClassOf<TTextEchoProcessor>());
    RegisterClass(ClassOf<TNotAProcessor>());
  }
  void SetUp() override {
    ASSERT_TRUE(QXReportPluginManager()->RegisterQueryProcessor(u"echo", u"TTextEchoProcessor"));
    ASSERT_TRUE(QXReportPluginManager()->RegisterQueryProcessor(u"bogus", u"TNotAProcessor"));
    ASSERT_TRUE(QXReportPluginManager()->RegisterQueryProcessor(u"ghost", u"TNoSuchClass"));
    provider.AddTable(u"orders", TTestTable({{u"Id", qxrftInteger}}, {{1}}));
    provider.AddTable(u"select a:b from t", TTestTable({{u"a", qxrftText}}, {}));
    generator.SetDataProvider(&provider);
  }
  void TearDown() override {
    QXReportPluginManager()->UnRegisterQueryProcessor(u"echo", u"TTextEchoProcessor");
    QXReportPluginManager()->UnRegisterQueryProcessor(u"bogus", u"TNotAProcessor");
    QXReportPluginManager()->UnRegisterQueryProcessor(u"ghost", u"TNoSuchClass");
  }
  std::unique_ptr<TQXReportQueryProcessor> Route(const String& text, bool expectContinue = true) {
    std::unique_ptr<TQXReportQueryProcessor> p;
    EXPECT_EQ(generator.CreateQueryProcessor(text, &session, p), expectContinue);
    return p;
  }
  static String FirstValue(TQXReportQueryProcessor& p) {
    EXPECT_TRUE(p.Execute());
    return p.GetAsString(p.GetField(0));
  }

  TCustomQuillon editor;
  TTestDataProvider provider;
  TQXReportGenerator generator;
  TQXReportGenerationSession session{&generator, &editor.GetData()};
};
}  // namespace

TEST_F(QueryRouting, RegisteredPrefixCreatesThePluginClassWithTheRest) {
  for (const String text : {u"echo:2024-01", u"ECHO:2024-01"}) {
    auto p = Route(text);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(dynamic_cast<TTextEchoProcessor*>(p.get()), nullptr);
    EXPECT_EQ(FirstValue(*p), u"2024-01");
  }
  EXPECT_TRUE(provider.Requests().empty());
}

TEST_F(QueryRouting, PrefixWithoutAQueryProcessorClassGivesNone) {
  EXPECT_EQ(Route(u"unregistered:x"), nullptr);
  EXPECT_EQ(Route(u"ghost:x"), nullptr);  // registered name, no such class
  EXPECT_EQ(Route(u"bogus:x"), nullptr);  // a class, but not a query processor
  EXPECT_TRUE(provider.Requests().empty());
}

TEST_F(QueryRouting, TextsWithoutPrefixGoToTheDataProvider) {
  EXPECT_NE(Route(u"orders"), nullptr);
  EXPECT_NE(Route(u":orders"), nullptr);             // the colon is dropped
  EXPECT_NE(Route(u"select a:b from t"), nullptr);   // no prefix: whole text
  EXPECT_EQ(Route(u"nothing"), nullptr);
  EXPECT_EQ(provider.Requests(), (std::vector<String>{u"orders", u"orders", u"select a:b from t", u"nothing"}));
  generator.SetDataProvider(nullptr);
  EXPECT_EQ(Route(u"orders"), nullptr);
}

TEST_F(QueryRouting, HandlerProcessorIsUsedAsItIs) {
  std::vector<String> seen;
  generator.OnCreateQueryProcessor = [&](TCustomQXReportGenerator*, const String& text,
                                         std::unique_ptr<TQXReportQueryProcessor>& p) {
    seen.push_back(text);
    if (text != u"orders") p = std::make_unique<TTextEchoProcessor>(u"from handler");
  };
  auto p = Route(u"echo:abc");
  EXPECT_EQ(FirstValue(*p), u"from handler");
  EXPECT_NE(Route(u"orders"), nullptr);  // the handler declined: routed as usual
  EXPECT_EQ(seen, (std::vector<String>{u"echo:abc", u"orders"}));
  EXPECT_EQ(provider.Requests(), (std::vector<String>{u"orders"}));
}

TEST_F(QueryRouting, FieldPrefixOpensTheDetailsOfTheMasterRecord) {
  TTestTable orders({{u"Id", qxrftInteger}, {u"Lines", qxrftUnknown}}, {{1}, {2}});
  orders.SetDetail(u"Lines", 0, TTestTable({{u"Item", qxrftText}}, {{u"pen"}, {u"ink"}}));
  auto master = std::make_unique<TTestQueryProcessor>(orders);
  ASSERT_TRUE(master->Execute());
  session.Push(std::move(master), nullptr, nullptr, u"Orders");

  for (const String text : {u"field:Orders:Lines", u"Field:Lines"}) {
    auto p = Route(text);
    ASSERT_NE(p, nullptr) << StringToUtf8(text);
    EXPECT_EQ(FirstValue(*p), u"pen");
  }
  EXPECT_TRUE(provider.Requests().empty());
}

TEST_F(QueryRouting, FieldPrefixReportsUnknownQueryAndField) {
  session.Push(std::make_unique<TTestQueryProcessor>(TTestTable({{u"Id", qxrftInteger}}, {{1}})), nullptr,
               nullptr, u"Orders");
  std::vector<std::pair<TQXReportGeneratorError, String>> reports;
  bool proceed = true;
  generator.OnError = [&](TCustomQXReportGenerator*, TQXReportGeneratorError code, const String& text, TObject*,
                          bool& Proceed) {
    reports.emplace_back(code, text);
    Proceed = proceed;
  };
  EXPECT_EQ(Route(u"field:Customers:Lines"), nullptr);
  EXPECT_EQ(Route(u"field:Orders:Nope"), nullptr);
  proceed = false;
  EXPECT_EQ(Route(u"field:Nope", false), nullptr);  // the handler asked to stop
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0], std::make_pair(qxrgeFieldUnknownRule, String(u"Customers:Lines")));
  EXPECT_EQ(reports[1], std::make_pair(qxrgeFieldUnknown, String(u"Nope")));
  EXPECT_EQ(reports[2].first, qxrgeFieldUnknown);
}
