#include <gtest/gtest.h>

#include "Expressions/fmxQXReportPlugins.h"

using namespace qx;

namespace {
class FakeFunction : public TQXReportCustomExpressionFunctionCalculator {
 public:
  explicit FakeFunction(int argCount, String caption = u"") : FArgCount(argCount), FCaption(std::move(caption)) {}
  bool CalculateFunction(const String&, const TQXFunctionArguments&, Variant& Res, TObject*, int&) override {
    Res = FArgCount;
    return true;
  }
  int GetFunctionArgCount(const String&) override { return FArgCount; }
  bool GetFunctionInfo(const String& Name, TQXExpressionFunctionCategory& Category, String& Caption) override {
    Category = qxefcBasicMath;
    Caption = FCaption + u":" + Name;
    return true;
  }

 private:
  int FArgCount;
  String FCaption;
};

class FakeFieldObject : public TQXReportCustomFieldObject {
 public:
  TQXReportFieldType GetFieldType(const String&, TQXReportFieldType, bool) override { return qxrftText; }
  bool GetValue(const String&, String&, Variant&, std::unique_ptr<TStream>&, int&, void*&, bool) override {
    return true;
  }
};
}  // namespace

TEST(PluginManagerRegistry, NamesAreCaseInsensitiveAndHeldByOneObject) {
  TQXReportPluginManager m;
  FakeFunction a(1), b(2);
  EXPECT_TRUE(m.RegisterExpressionFunctionCalculator(u"twice", &a));
  EXPECT_FALSE(m.RegisterExpressionFunctionCalculator(u"TWICE", &b));  // another object holds it
  EXPECT_TRUE(m.RegisterExpressionFunctionCalculator(u"Twice", &a));   // same object: no second entry
  EXPECT_EQ(m.ExpressionFunctionCount(), 1);
  EXPECT_EQ(m.GetExpressionFunctionCalculator(u"tWiCe"), &a);
  EXPECT_EQ(m.GetExpressionFunctionArgCount(u"TWICE"), 1);
  EXPECT_EQ(m.GetExpressionFunctionArgCount(u"unknown"), -1);
  EXPECT_FALSE(m.RegisterExpressionFunctionCalculator(u"nothing", nullptr));

  EXPECT_FALSE(m.UnRegisterExpressionFunctionCalculator(u"twice", &b));  // not its name
  EXPECT_EQ(m.GetExpressionFunctionCalculator(u"twice"), &a);
  EXPECT_TRUE(m.UnRegisterExpressionFunctionCalculator(u"TWICE", &a));
  EXPECT_EQ(m.GetExpressionFunctionCalculator(u"twice"), nullptr);
  EXPECT_FALSE(m.UnRegisterExpressionFunctionCalculator(u"twice", &a));
}

TEST(PluginManagerRegistry, OneObjectMayServeSeveralNames) {
  TQXReportPluginManager m;
  FakeFieldObject obj;
  EXPECT_TRUE(m.RegisterFieldObject(u"upper", &obj));
  EXPECT_TRUE(m.RegisterFieldObject(u"lower", &obj));
  EXPECT_EQ(m.GetFieldObject(u"UPPER"), &obj);
  EXPECT_TRUE(m.UnRegisterFieldObject(u"upper", &obj));
  EXPECT_EQ(m.GetFieldObject(u"lower"), &obj);
  EXPECT_TRUE(m.UnRegisterFieldObject(u"lower", &obj));
  // The last one gone: every lookup gives null.
  EXPECT_EQ(m.GetFieldObject(u"lower"), nullptr);
  EXPECT_EQ(m.GetFieldObject(u""), nullptr);
  EXPECT_EQ(m.GetAggregateFunctionCalculator(u"median"), nullptr);
}

TEST(PluginManagerRegistry, FunctionInfoListsNamesInSortedOrder) {
  TQXReportPluginManager m;
  FakeFunction f(0, u"f");
  for (const char16_t* name : {u"zeta", u"Alpha", u"mid"}) m.RegisterExpressionFunctionCalculator(name, &f);
  std::vector<String> captions;
  String caption;
  TQXExpressionFunctionCategory category;
  for (int i = 0; m.GetExpressionFunctionInfo(i, caption, category); ++i) {
    captions.push_back(caption);
    EXPECT_EQ(category, qxefcBasicMath);
  }
  EXPECT_EQ(captions, (std::vector<String>{u"f:Alpha", u"f:mid", u"f:zeta"}));
  EXPECT_FALSE(m.GetExpressionFunctionInfo(-1, caption, category));
  EXPECT_FALSE(m.GetExpressionFunctionInfo(3, caption, category));
}

TEST(PluginManagerQueryPrefixes, RegisterKeepsTheFirstClassAndUnregisterNeedsItsName) {
  TQXReportPluginManager m;
  EXPECT_EQ(m.GetQueryProcessorClassName(u"calendar"), u"");
  EXPECT_TRUE(m.RegisterQueryProcessor(u"calendar", u"TCalendarProcessor"));
  EXPECT_TRUE(m.RegisterQueryProcessor(u"Calendar", u"tcalendarprocessor"));  // same class, ignoring case
  EXPECT_FALSE(m.RegisterQueryProcessor(u"calendar", u"TOtherProcessor"));
  EXPECT_EQ(m.GetQueryProcessorClassName(u"CALENDAR"), u"TCalendarProcessor");

  EXPECT_FALSE(m.UnRegisterQueryProcessor(u"calendar", u"TOtherProcessor"));
  EXPECT_EQ(m.GetQueryProcessorClassName(u"calendar"), u"TCalendarProcessor");
  EXPECT_TRUE(m.UnRegisterQueryProcessor(u"calendar", u"TCALENDARPROCESSOR"));
  EXPECT_EQ(m.GetQueryProcessorClassName(u"calendar"), u"");
  EXPECT_FALSE(m.UnRegisterQueryProcessor(u"calendar", u"TCalendarProcessor"));
}
