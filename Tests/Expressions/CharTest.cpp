#include <gtest/gtest.h>

#include "Expressions/fmxQXReportCharCodeCalculator.h"
#include "Expressions/fmxQXReportPlugins.h"
#include "Generator/fmxQXReportErrors.h"
#include "fmxQXReportPackage.h"

using namespace qx;

TEST(CharFunction, GivesTheCharacterOfACodePoint) {
  TQXReportCharCodeCalculator calc;
  struct Case { Variant arg; String expected; };
  const Case cases[] = {
      {65, u"A"},
      {Variant(std::int64_t{0x263A}), u"\u263A"},
      {String(u"66"), u"B"},                       // a text of digits reads as a number
      {65.000000001, u"A"},                        // whole within the tolerance
      {0x1F600, u"\U0001F600"},                    // above U+FFFF: a surrogate pair
      {31, u"?"}, {-5, u"?"}, {55296, u"?"}, {0xDFFF, u"?"}, {0x110000, u"?"},
  };
  for (const auto& c : cases) {
    Variant res;
    int error = -1;
    ASSERT_TRUE(calc.CalculateFunction(u"char", {c.arg}, res, nullptr, error)) << StringToUtf8(c.expected);
    EXPECT_TRUE(res.Identical(Variant(c.expected))) << StringToUtf8(c.expected);
  }
  EXPECT_EQ(String(u"\U0001F600").size(), 2u);
}

TEST(CharFunction, RejectsWhatIsNoWholeNumber) {
  TQXReportCharCodeCalculator calc;
  const std::vector<TQXFunctionArguments> bad = {{65.5}, {String(u"x")}, {}, {65, 66}};
  for (const auto& args : bad) {
    Variant res;
    int error = 0;
    EXPECT_FALSE(calc.CalculateFunction(u"char", args, res, nullptr, error));
    EXPECT_EQ(error, qxrgeFuncBadParam);
  }
  TQXExpressionFunctionCategory category;
  String caption;
  EXPECT_TRUE(calc.GetFunctionInfo(u"char", category, caption));
  EXPECT_EQ(category, qxefcText);
  EXPECT_EQ(caption, u"Char(code)");
}

TEST(CharFunction, IsRegisteredWhileTheLibraryIsLoaded) {
  QXReportInitialize();
  EXPECT_EQ(QXReportPluginManager()->GetExpressionFunctionArgCount(u"CHAR"), 1);
  auto* registered = QXReportPluginManager()->GetExpressionFunctionCalculator(u"char");
  ASSERT_NE(dynamic_cast<TQXReportCharCodeCalculator*>(registered), nullptr);
  TQXReportCharCodeCalculator other;
  EXPECT_FALSE(QXReportPluginManager()->RegisterExpressionFunctionCalculator(u"Char", &other));
  EXPECT_TRUE(QXReportPluginManager()->RegisterExpressionFunctionCalculator(u"Char", registered));
}
