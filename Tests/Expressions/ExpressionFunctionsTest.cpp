// The built-in functions of the expression language: results, kinds and error codes.
#include <gtest/gtest.h>

#include <cmath>

#include "ExpressionHarness.h"
#include "Expressions/fmxQXReportExprFunctions.h"
#include "Rtl/DateUtils.h"
#include "Rtl/Exceptions.h"

namespace qx {
namespace {

struct ValueCase {
  const char16_t* Text;
  Variant Expected;
};

struct FailCase {
  const char16_t* Text;
  TQXReportEvaluatorErrorCode Code;
};

Variant Date(int Y, int M, int D) { return Variant::FromDateTime(EncodeDate(Y, M, D)); }

void ExpectValues(std::initializer_list<ValueCase> Cases, TExpressionHarness& H) {
  for (const ValueCase& C : Cases) {
    TEvalResult R = H.Eval(C.Text);
    EXPECT_TRUE(R.Ok) << StringToUtf8(C.Text) << " evaluator code " << R.Evaluator << " parser code " << R.Parser;
    if (R.Ok) {
      EXPECT_TRUE(SameValue(C.Expected, R.Value)) << StringToUtf8(C.Text);
    }
  }
}

void ExpectFailures(std::initializer_list<FailCase> Cases, TExpressionHarness& H) {
  for (const FailCase& C : Cases) {
    TEvalResult R = H.Eval(C.Text);
    EXPECT_FALSE(R.Ok) << StringToUtf8(C.Text) << " gave " << R.Value;
    EXPECT_EQ(R.Evaluator, C.Code) << StringToUtf8(C.Text);
  }
}

TEST(ExpressionFunctions, Arithmetic) {
  TExpressionHarness H;
  ExpectValues({
      {u"round(2.5, 0)", Variant(std::int64_t{3})},
      {u"round(-2.5, 0)", Variant(std::int64_t{-3})},
      {u"round(-2.7, 0)", Variant(std::int64_t{-3})},
      {u"round(9223372036854775807, 0)", Variant(std::int64_t{9223372036854775807})},
      {u"round(1234.5678, 2)", Variant(1234.57)},
      {u"round(1234.5678, -2)", Variant(1200.0)},
      {u"round(1.005, 2)", Variant(1.01)},
      {u"round(1.5, 400)", Variant(1.5)},
      {u"round(1.5, -400)", Variant(0.0)},
      {u"mod(-7, 2)", Variant(std::int64_t{-1})},
      {u"div(-7, 2)", Variant(std::int64_t{-3})},
      {u"mod(7, \"3\")", Variant(std::int64_t{1})},
      {u"mod(-9223372036854775807 - 1, -1)", Variant(std::int64_t{0})},
      {u"floor(-1.5)", Variant(-2)},
      {u"ceiling(1.2)", Variant(2)},
      {u"trunc(-1.7)", Variant(std::int64_t{-1})},
      {u"abs(-3)", Variant(3.0)},
      {u"sign(-0.5) + sign(0) * 10 + sign(\"7\") * 100", Variant(99)},
      {u"sqrt(4)", Variant(2.0)},
      {u"log(8, 2)", Variant(3.0)},
      {u"log10(1000)", Variant(3.0)},
      {u"ln(1)", Variant(0.0)},
      {u"exp(0)", Variant(1.0)},
      {u"power(2, 10)", Variant(1024.0)},
      {u"power(2, -1)", Variant(0.5)},
      {u"minval(2, 1.5)", Variant(1.5)},
      {u"minval(\"b\", \"B\")", Variant(u"b")},  // ties keep the first
      {u"maxval(2, \"10\")", Variant(u"10")},    // unconverted
      {u"maxval(nul, -1)", Variant(-1)},
      {u"tonumber(\"2.5\")", Variant(2.5)},
      {u"tonumber(true())", Variant(1)},
      {u"pi()", Variant(3.141592653589793)},
      {u"radians(180)", Variant(3.141592653589793)},
      {u"degrees(pi())", Variant(180.0)},
      {u"sin(0) + cos(0)", Variant(1.0)},
      {u"tan(0)", Variant(0.0)},
  }, H);
  ExpectFailures({
      {u"round(1, 0.5)", qxreeWrongOperandType},
      {u"round(\"x\", 0)", qxreeWrongOperandType},
      {u"mod(7, 0)", qxreeDivisionByZero},
      {u"div(7, 0)", qxreeDivisionByZero},
      {u"mod(7.5, 2)", qxreeWrongOperandType},
      {u"floor(3000000000)", qxreeNumOverflow},
      {u"ceiling(\"x\")", qxreeWrongOperandType},
      {u"trunc(1e300)", qxreeNumOverflow},
      {u"sqrt(0)", qxreeArgumentOutOfRange},
      {u"sqrt(-1)", qxreeArgumentOutOfRange},
      {u"ln(0)", qxreeArgumentOutOfRange},
      {u"log10(-1)", qxreeArgumentOutOfRange},
      {u"log(8, 1)", qxreeArgumentOutOfRange},
      {u"log(8, 0)", qxreeArgumentOutOfRange},
      {u"log(0, 10)", qxreeArgumentOutOfRange},
      {u"log(2.5, 10)", qxreeWrongOperandType},
      {u"power(2, 0.5)", qxreeWrongOperandType},
      {u"power(0, -1)", qxreeArgumentOutOfRange},
      {u"power(10, 400)", qxreeArgumentOutOfRange},
      {u"exp(1000)", qxreeNumOverflow},
      {u"cotan(0)", qxreeArgumentOutOfRange},
      {u"degrees(1e308)", qxreeNumOverflow},
      {u"sin(\"x\")", qxreeWrongOperandType},
      {u"tonumber(\"x\")", qxreeWrongArgumentType},
      {u"minval(1, \"x\")", qxreeWrongArgumentType},
      {u"maxval(now(), 1)", qxreeCompareMismatchedOperands},
  }, H);
}

TEST(ExpressionFunctions, OverflowingRoundsAndDivisionsRaise) {
  TExpressionHarness H;
  Variant V;
  EXPECT_THROW(H.Calc.Execute(u"div(-9223372036854775807 - 1, -1)", V), EIntOverflow);
  EXPECT_THROW(H.Calc.Execute(u"round(1e300, 0)", V), Exception);
  // The calculator stays usable after an exception.
  EXPECT_TRUE(H.Calc.Execute(u"div(7, 2) + 1", V));
  EXPECT_TRUE(SameValue(Variant(std::int64_t{4}), V));
}

TEST(ExpressionFunctions, Text) {
  TExpressionHarness H;
  H.Vars[u"ws"] = Variant(u" \t x y \r\n");
  ExpectValues({
      {u"upper(\"straße ä\")", Variant(u"STRAßE Ä")},
      {u"lower(\"ÄB\")", Variant(u"äb")},
      {u"upperfirst(\"élan vital\")", Variant(u"Élan vital")},
      {u"upperfirst(\"\")", Variant(u"")},
      {u"trim(ws)", Variant(u"x y")},
      {u"ltrim(ws)", Variant(u"x y \r\n")},
      {u"rtrim(ws)", Variant(u" \t x y")},
      {u"len(\"a😀\")", Variant(3)},
      {u"len(nul)", Variant(0)},
      {u"totext(12) + totext(nul)", Variant(u"12")},
      {u"left(s, 5)", Variant(u"abc")},
      {u"left(s, 0)", Variant(u"")},
      {u"right(s, 2)", Variant(u"bc")},
      {u"substring(s, 2, 5)", Variant(u"bc")},
      {u"substring(s, 0, 2)", Variant(u"ab")},
      {u"substring(s, 4, 1)", Variant(u"")},
      {u"substring(s, -9223372036854775807, 1)", Variant(u"a")},
      {u"repeat(s, 2)", Variant(u"abcabc")},
      {u"repeat(s, 0)", Variant(u"")},
      {u"repeat(\"\", 9223372036854775807)", Variant(u"")},
      {u"left(12345, 2)", Variant(u"12")},
  }, H);
  ExpectFailures({
      {u"left(s, -1)", qxreeArgumentOutOfRange},
      {u"right(s, -1)", qxreeArgumentOutOfRange},
      {u"left(s, 1.5)", qxreeWrongArgumentType},
      {u"repeat(s, \"x\")", qxreeWrongArgumentType},
      {u"substring(s, 1.5, 1)", qxreeWrongOperandType},
      {u"substring(s, 1, -1)", qxreeArgumentOutOfRange},
      {u"repeat(s, -1)", qxreeArgumentOutOfRange},
      // sizes from arguments are bounded
      {u"repeat(s, 9223372036854775807)", qxreeArgumentOutOfRange},
      {u"repeat(repeat(\"x\", 16777216), 2)", qxreeArgumentOutOfRange},
  }, H);
}

TEST(ExpressionFunctions, DatesAndCalendarNames) {
  TExpressionHarness H;
  H.Vars[u"d"] = Variant::FromDateTime(EncodeDate(2021, 3, 14) + EncodeTime(13, 45, 30, 0));
  H.Vars[u"sun1"] = Date(2020, 3, 2);  // March 2020 starts on a Sunday
  ExpectValues({
      {u"getday(d) * 10000 + getmonth(d) * 100 + getyear(d) - 2021", Variant(140300)},
      {u"gethour(d) * 10000 + getminutes(d) * 100 + getseconds(d)", Variant(134530)},
      {u"getdayofweek(d)", Variant(7)},  // a Sunday
      {u"getday(nul)", Variant::Null()},
      {u"getweekofmonth(nul)", Variant::Null()},
      {u"getweekofmonth(datefromparts(2020, 3, 1))", Variant(1)},
      {u"getweekofmonth(datefromparts(2020, 3, 2))", Variant(2)},
      {u"getweekofmonth(datefromparts(2020, 3, 9))", Variant(3)},
      {u"getweekofmonth(datefromparts(2021, 2, 7))", Variant(1)},  // February 2021 starts on a Monday
      {u"getweekofmonth(datefromparts(2021, 2, 8))", Variant(2)},
      {u"getday(44269)", Variant(14)},  // a day number: 2021-03-14
      {u"datefromparts(2024, 2, 29)", Date(2024, 2, 29)},
      {u"makedate(2021, 1)", Variant(EncodeDate(2021, 1, 1))},
      {u"makedate(2021, 366)", Variant(EncodeDate(2022, 1, 1))},
      {u"maketime(13, 45, 30)", Variant::FromDateTime(EncodeTime(13, 45, 30, 0))},
      {u"monthname(1) + monthshortname(12)", Variant(u"JanuaryDec")},
      {u"dayofweekname(7)", Variant(u"Sunday")},
      {u"dayofweekname(1)", Variant(u"Monday")},
      {u"dayofweekshortname(\"6\")", Variant(u"Sat")},
      {u"monthname(nul)", Variant::Null()},
  }, H);
  ExpectFailures({
      {u"getday(s)", qxreeWrongArgumentType},
      {u"getyear(1e12)", qxreeWrongArgumentType},
      {u"getday(true())", qxreeWrongArgumentType},
      {u"datefromparts(2021, 2, 29)", qxreeArgumentOutOfRange},
      {u"datefromparts(2021, 13, 1)", qxreeArgumentOutOfRange},
      {u"datefromparts(10000, 1, 1)", qxreeArgumentOutOfRange},
      {u"datefromparts(2021, 1.5, 1)", qxreeWrongOperandType},
      {u"makedate(2021, 0)", qxreeArgumentOutOfRange},
      {u"makedate(0, 1)", qxreeArgumentOutOfRange},
      {u"maketime(24, 0, 0)", qxreeArgumentOutOfRange},
      {u"maketime(1, 2, 60)", qxreeArgumentOutOfRange},
      {u"monthname(13)", qxreeArgumentOutOfRange},
      {u"monthname(0)", qxreeArgumentOutOfRange},
      {u"monthname(\"x\")", qxreeWrongArgumentType},
      {u"dayofweekname(8)", qxreeArgumentOutOfRange},
  }, H);
}

TEST(ExpressionFunctions, ClockFunctions) {
  TExpressionHarness H;
  TEvalResult Now = H.Eval(u"now()"), Today = H.Eval(u"curdate()"), Time = H.Eval(u"curtime()");
  ASSERT_TRUE(Now.Ok && Today.Ok && Time.Ok);
  ASSERT_TRUE(Now.Value.IsDate() && Today.Value.IsDate() && Time.Value.IsDate());
  EXPECT_EQ(Today.Value.DateValue(), std::trunc(Today.Value.DateValue()));
  EXPECT_LT(Time.Value.DateValue(), 1.0);
  EXPECT_NEAR(Now.Value.DateValue(), Today.Value.DateValue() + Time.Value.DateValue(), 1.0);
}

TEST(ExpressionFunctions, IfAndConstants) {
  TExpressionHarness H;
  ExpectValues({
      {u"if(1, 2, 3)", Variant(2)},
      {u"if(0, 2, 3)", Variant(3)},
      {u"if(\"no\", s, \"x\")", Variant(u"x")},
      {u"if(nul, 1, s)", Variant(u"abc")},
      {u"TRUE()", Variant(true)},
      {u"False()", Variant(false)},
  }, H);
  ExpectFailures({
      {u"if(1, 2, 1/0)", qxreeDivisionByZero},  // both branches are evaluated
      {u"if(\"maybe\", 1, 2)", qxreeWrongArgumentType},
  }, H);
}

}  // namespace
}  // namespace qx
