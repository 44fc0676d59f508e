// Operators of the expression language across value kinds, the comparison rule, the
// truth values, and the failures of malformed item lists.
#include <gtest/gtest.h>

#include "ExpressionHarness.h"
#include "Expressions/fmxQXReportEvaluator.h"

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

TEST(ExpressionOperators, ComputeAcrossKinds) {
  const ValueCase Cases[] = {
      // concatenation wins as soon as one side is text
      {u"\"a\" + 1", Variant(u"a1")},
      {u"1 + \"2\"", Variant(u"12")},
      {u"nul + \"x\"", Variant(u"x")},
      {u"\"x\" + true()", Variant(u"xTrue")},
      {u"\"a\" + 1.5", Variant(u"a1.5")},
      // arithmetic converts text, null and Booleans
      {u"\"5\" - 2", Variant(3)},
      {u"+\"5\"", Variant(5)},
      {u"1 + true()", Variant(2)},
      {u"nul * 3", Variant(0)},
      {u"2 * 3.5", Variant(7.0)},
      {u"2147483647 + 1", Variant(std::int64_t{2147483648})},
      {u"7 / 2", Variant(3.5)},
      {u"6 / 3", Variant(2.0)},
      {u"-(2 - 5)", Variant(3)},
      // logic by truth values
      {u"1 & 0", Variant(false)},
      {u"0 | \"yes\"", Variant(true)},
      {u"!0", Variant(true)},
      {u"!nul", Variant(true)},
      {u"!0.000000001", Variant(true)},
      // comparisons
      {u"1 = \"1\"", Variant(true)},
      {u"\"10\" > 9", Variant(true)},
      {u"nul < 0", Variant(true)},
      {u"nul = nul", Variant(true)},
      {u"true() = 1", Variant(true)},
      {u"false() < true()", Variant(true)},
      {u"1 == 1.0", Variant(true)},
      {u"1 != 1.000000001", Variant(false)},
      {u"1 <> 1.00000002", Variant(true)},
      {u"\"abc\" = \"ABC\"", Variant(true)},
      {u"\"abc\" < \"abd\"", Variant(true)},
      {u"2 >= 2", Variant(true)},
      {u"curdate() <= now()", Variant(true)},
      {u"datefromparts(2021, 1, 2) > datefromparts(2021, 1, 1)", Variant(true)},
      {u"2 <= 1", Variant(false)},
      {u"'my var' = 7", Variant(true)},
      {u"[my var] + 1", Variant(8)},
  };
  for (const ValueCase& C : Cases) {
    TExpressionHarness H;
    TEvalResult R = H.Eval(C.Text);
    ASSERT_TRUE(R.Ok) << StringToUtf8(C.Text) << " evaluator code " << R.Evaluator << " parser code " << R.Parser;
    EXPECT_TRUE(SameValue(C.Expected, R.Value)) << StringToUtf8(C.Text);
  }
}

TEST(ExpressionOperators, ReportTheirFailureCodes) {
  const FailCase Cases[] = {
      {u"\"abc\" - 1", qxreeWrongOperandType},
      {u"now() + 1", qxreeWrongOperandType},
      {u"-\"x\"", qxreeWrongOperandType},
      {u"1 / 0", qxreeDivisionByZero},
      {u"1 / 0.000000001", qxreeDivisionByZero},
      {u"1e308 / 0.1", qxreeDivisionByZero},  // an infinite quotient
      {u"9223372036854775807 + 1", qxreeNumOverflow},
      {u"-(-9223372036854775807 - 1)", qxreeNumOverflow},
      {u"1e300 * 1e300", qxreeNumOverflow},
      {u"1 = \"x\"", qxreeWrongArgumentType},
      {u"true() = \"abc\"", qxreeCompareMismatchedOperands},
      {u"now() > 1", qxreeCompareMismatchedOperands},
      {u"!\"abc\"", qxreeWrongOperandType},
      {u"\"abc\" & 1", qxreeWrongOperandType},
      {u"now() | 1", qxreeWrongOperandType},
      {u"a ! b", qxreeUnknownVariableOrFunctionError},  // a is no variable of the harness
  };
  for (const FailCase& C : Cases) {
    TExpressionHarness H;
    TEvalResult R = H.Eval(C.Text);
    EXPECT_FALSE(R.Ok) << StringToUtf8(C.Text) << " gave " << R.Value;
    EXPECT_EQ(R.Evaluator, C.Code) << StringToUtf8(C.Text);
  }
}

TEST(ExpressionOperators, LeftoverValuesAreTooManyOperands) {
  TExpressionHarness H;
  H.Vars[u"a"] = Variant(1);
  H.Vars[u"b"] = Variant(2);
  TEvalResult R = H.Eval(u"a ! b");
  EXPECT_EQ(R.Evaluator, qxreeTooManyOperands);
  EXPECT_EQ(H.Calc.CharIndex(), 1);  // the first item of the list
}

TEST(ExpressionEvaluator, MalformedItemListsFailCleanly) {
  TQXExpressionEvaluator E(nullptr, nullptr);
  Variant V;
  int Index = -1;

  struct TList : TQXExpressionItemList {};
  TList Empty;
  EXPECT_EQ(E.Execute(Empty, V, Index), qxreeTooManyOperands);

  TList MissingOperand;
  MissingOperand.AddValue(Variant(1), 1);
  MissingOperand.AddOperation(qxpitAddition, 2, String());
  EXPECT_EQ(E.Execute(MissingOperand, V, Index), qxreeOperandNeeded);
  EXPECT_EQ(Index, 1);

  TList BadFunction;
  BadFunction.AddOperation(qxpitFunction, 1, u"x");
  EXPECT_EQ(E.Execute(BadFunction, V, Index), qxreeUnknownFunction);

  TList Bracket;
  Bracket.AddValue(Variant(1), 1);
  Bracket.AddOperation(qxpitOpeningBracket, 1, String());
  EXPECT_EQ(E.Execute(Bracket, V, Index), qxreeUnknownOperation);

  TList NoArgsForCall;
  NoArgsForCall.AddOperation(qxpitFunction, 1, u"3f");
  EXPECT_EQ(E.Execute(NoArgsForCall, V, Index), qxreeOperandNeeded);
}

TEST(ExpressionEvaluator, UsesTheOwnersTruthValues) {
  struct TOwner : IQXReportTruthValue {
    bool EvaluateVariant(const Variant& Val, bool& Res) override {
      return QXReportEvaluateVariant(Val, Res, u"wahr", u"falsch");
    }
  } Owner;
  TQXExpressionCalculator C(nullptr, &Owner, nullptr, nullptr, nullptr);
  Variant V;
  ASSERT_TRUE(C.Execute(u"\"WAHR\" & !\"Falsch\"", V));
  EXPECT_TRUE(SameValue(Variant(true), V));
  ASSERT_TRUE(C.Execute(u"if(\"falsch\", 1, 2)", V));
  EXPECT_TRUE(SameValue(Variant(2), V));
}

TEST(ExpressionTruthValues, FollowTheWordTables) {
  struct Case {
    const char16_t* Text;
    bool Has;
    bool Value;
  };
  const Case Cases[] = {
      {u"Yes", true, true}, {u"ON", true, true}, {u"1", true, true}, {u"t", true, true}, {u"Y", true, true},
      {u"TRUE", true, true}, {u"No", true, false}, {u"0", true, false}, {u"off", true, false},
      {u"F", true, false}, {u"n", true, false}, {u" yes", false, false}, {u"", false, false},
      {u"2", false, false}, {u"verdadero", true, true}, {u"FALSO", true, false},
  };
  for (const Case& C : Cases) {
    bool Res = !C.Value;
    EXPECT_EQ(QXReportEvaluateString(C.Text, Res, u"Verdadero", u"Falso"), C.Has) << StringToUtf8(C.Text);
    if (C.Has) {
      EXPECT_EQ(Res, C.Value) << StringToUtf8(C.Text);
    }
  }
  bool Res = true;
  EXPECT_FALSE(QXReportEvaluateString(u"", Res));  // empty generator texts match nothing
}

TEST(ExpressionTruthValues, ValuesByKind) {
  struct Case {
    Variant V;
    bool Has;
    bool Value;
  };
  const Case Cases[] = {
      {Variant(), true, false},          {Variant::Null(), true, false},
      {Variant(true), true, true},       {Variant(0), true, false},
      {Variant(std::int64_t{-3}), true, true},
      {Variant(0.000000001), true, false}, {Variant(0.00000001), true, true},
      {Variant(-0.5), true, true},       {Variant(u"on"), true, true},
      {Variant(u"maybe"), false, false}, {Variant::FromDateTime(45000.0), false, false},
  };
  for (const Case& C : Cases) {
    bool Res = !C.Value;
    EXPECT_EQ(QXReportEvaluateVariant(C.V, Res), C.Has) << C.V;
    if (C.Has) {
      EXPECT_EQ(Res, C.Value) << C.V;
    }
  }
}

}  // namespace
}  // namespace qx
