#include <gtest/gtest.h>

#include "Expressions/fmxQXReportExprCalculator.h"
#include "Generator/fmxQXReportErrors.h"

using namespace qx;

TEST(ErrorGroups, CoverEveryCodeExactlyOnce) {
  const auto& groups = QXReportGeneratorErrorGroups();
  for (int code = 0; code < QXReportGeneratorErrorCount; ++code) {
    int hits = 0;
    for (const auto& g : groups) hits += g.Contains(static_cast<TQXReportGeneratorError>(code)) ? 1 : 0;
    EXPECT_EQ(hits, 1) << "code " << code;
  }
  struct Case { TQXReportGeneratorError code; TQXReportGeneratorErrorType type; };
  const Case cases[] = {
      {qxrgeRuleOverlaps, qxretRuleError},          {qxrgeRecordCountIsRequired, qxreportQueryError},
      {qxrgeVariableInvalidName, qxretVariableError}, {qxrgeFieldUnknownRule, qxretDataFieldError},
      {qxrgeInvalidTypeCast, qxretFieldError},       {qxrgeCommandWrongContext, qxretCommandError},
      {qxrgeCrossTabTooManyTotalColumns, qxretCrossTabError},
      {qxrgeFuncParenthesisExpected, qxretFunctionError},
      {qxrExpressionEvaluationError, qxretExpressionError}, {qxrgeInternalError, qxretOtherError},
  };
  for (const auto& c : cases) EXPECT_EQ(QXReportGetErrorType(c.code), c.type) << c.code;
}

TEST(ErrorString, PlainCodesGiveGroupTitleAndTemplate) {
  String type, text;
  QXReportGetErrorString(qxrgeNoQueryProcessor, type, text, nullptr);
  EXPECT_EQ(type, u"Query execution error");
  EXPECT_EQ(text, u"can't create query processor for %s");

  QXReportGetErrorString(qxrgeInternalError, type, text, nullptr);
  EXPECT_EQ(type, u"");
  EXPECT_EQ(text, u"Internal error");
}

TEST(ErrorString, CodeOutsideTheTableGivesInternalErrorInsteadOfReadingPastIt) {
  for (int code : {-1, 44, 1000}) {
    String type = u"x", text;
    QXReportGetErrorString(code, type, text, nullptr);
    EXPECT_EQ(text, u"Internal error");
    EXPECT_EQ(type, u"");
  }
}

TEST(ErrorString, CallerTablesReplaceTheGlobalOnes) {
  TQXReportGeneratorErrorTypeStr types = QXReportGeneratorErrorTypeStr();
  TQXReportGeneratorErrorStr errs = QXReportGeneratorErrorStr();
  types[qxretRuleError] = u"Regelfehler";
  errs[qxrgeRuleOverlaps] = u"Zeilen überlappen";
  String type, text;
  QXReportGetErrorString(qxrgeRuleOverlaps, type, text, nullptr, &types, &errs);
  EXPECT_EQ(type, u"Regelfehler");
  EXPECT_EQ(text, u"Zeilen überlappen");

  // Writing the global table changes what a call without tables reads.
  QXReportGeneratorErrorStr()[qxrgeRuleOverlaps] = u"changed";
  QXReportGetErrorString(qxrgeRuleOverlaps, type, text, nullptr);
  EXPECT_EQ(text, u"changed");
  QXReportResetErrorStrings();
  QXReportGetErrorString(qxrgeRuleOverlaps, type, text, nullptr);
  EXPECT_EQ(text, u"overlapping rows");
}

namespace {
// A calculator whose callbacks know the variable "known" only.
struct CalculatorFixture {
  TQXExpressionCalculator calc{nullptr, nullptr,
                               [](const String& s, TObject*, Variant& v, int& error) {
                                 if (s == u"known") { v = 1; return true; }
                                 error = qxrgeVariableUnknown;
                                 return false;
                               },
                               nullptr, nullptr};
};
}  // namespace

TEST(ErrorString, ParserErrorNamesTheParserTextAndPosition) {
  CalculatorFixture f;
  Variant res;
  ASSERT_FALSE(f.calc.Execute(u"1+2)", res));
  ASSERT_EQ(f.calc.ParserErrorCode(), qxpecUnmatchedCloseBracket);
  String type, text;
  QXReportGetErrorString(qxrExpressionParserError, type, text, &f.calc);
  EXPECT_EQ(type, u"Expression error");
  EXPECT_EQ(text, u"Unmatched \")\" in \"%s\" at position 4");
}

TEST(ErrorString, UnknownIdentifierIsEscapedSoItSurvivesTheCallersFormatting) {
  CalculatorFixture f;
  Variant res;
  ASSERT_FALSE(f.calc.Execute(u"1 + [%x]", res));
  ASSERT_EQ(f.calc.EvaluatorErrorCode(), qxreeUnknownVariableOrFunctionError);
  String type, text;
  QXReportGetErrorString(qxrExpressionEvaluationError, type, text, &f.calc);
  EXPECT_EQ(text, u"unknown variable %%x in \"%s\" at position 5");
}

TEST(ErrorString, EvaluationErrorUsesTheEvaluationTable) {
  CalculatorFixture f;
  Variant res;
  ASSERT_FALSE(f.calc.Execute(u"1 / 0", res));
  String type, text;
  QXReportGetErrorString(qxrExpressionEvaluationError, type, text, &f.calc);
  EXPECT_EQ(text, u"Division by zero in \"%s\" at position 3");
}

TEST(ErrorString, MalformedLocalisedTemplateIsKeptNotFailed) {
  CalculatorFixture f;
  Variant res;
  ASSERT_FALSE(f.calc.Execute(u"(1", res));
  TQXReportGeneratorErrorStr errs = QXReportGeneratorErrorStr();
  errs[qxrExpressionParserError] = u"%s %s %d %d %y 100%";
  String type, text;
  QXReportGetErrorString(qxrExpressionParserError, type, text, &f.calc, nullptr, &errs);
  EXPECT_EQ(text, u"%s %s %d %d %y 100%");
}
