// The calculator: the parse cache, the error state after failures, callbacks that fail,
// and nested evaluations through the same calculator from inside a callback.
#include <gtest/gtest.h>

#include "ExpressionHarness.h"

namespace qx {
namespace {

TEST(ExpressionCalculator, ParsesEachTextOnce) {
  int Asked = 0;
  TQXExpressionCalculator C(
      nullptr, nullptr, [](const String&, TObject*, Variant& V, int&) { V = Variant(5); return true; },
      [&Asked](const String& Name, int& N) { ++Asked; N = 1; return Name == u"f"; },
      [](const String&, const TQXFunctionArguments& Args, Variant& Res, TObject*, int&) {
        Res = Variant(Args[0].ToInt64() + 1);
        return true;
      });
  Variant V;
  ASSERT_TRUE(C.Execute(u"f(x) * 2", V));
  EXPECT_TRUE(SameValue(Variant(std::int64_t{12}), V));
  const TQXExpressionItemList* First = C.LastExpression();
  ASSERT_TRUE(C.Execute(u"f(x) * 2", V));
  EXPECT_EQ(C.LastExpression(), First);
  EXPECT_EQ(C.CachedCount(), 1);
  // f and x are each offered to the callback once, during the only parse.
  EXPECT_EQ(Asked, 2);
  // Texts differing in case or blanks are separate entries.
  ASSERT_TRUE(C.Execute(u"f(X) * 2", V));
  ASSERT_TRUE(C.Execute(u"f(x)*2", V));
  EXPECT_EQ(C.CachedCount(), 3);
}

TEST(ExpressionCalculator, ParseFailureRepeatsWithoutNewParse) {
  TExpressionHarness H;
  Variant V;
  for (int I = 0; I < 2; ++I) {
    EXPECT_FALSE(H.Calc.Execute(u"1 + (2", V));
    EXPECT_EQ(H.Calc.ParserErrorCode(), qxpecUnmatchedOpenBracket);
    EXPECT_EQ(H.Calc.CharIndex(), 5);
  }
  EXPECT_EQ(H.Calc.CachedCount(), 1);
  // A successful text afterwards clears the parser code.
  EXPECT_TRUE(H.Calc.Execute(u"1", V));
  EXPECT_EQ(H.Calc.ParserErrorCode(), qxpecOK);
}

TEST(ExpressionCalculator, UnknownIdentifierLeavesItsDetails) {
  TExpressionHarness H;
  Variant V;
  EXPECT_FALSE(H.Calc.Execute(u"1 + 'no such'", V));
  EXPECT_EQ(H.Calc.ParserErrorCode(), qxpecOK);
  EXPECT_EQ(H.Calc.EvaluatorErrorCode(), qxreeUnknownVariableOrFunctionError);
  EXPECT_EQ(H.Calc.IdentifierErrorCode(), 9);
  EXPECT_EQ(H.Calc.LastIdentifier(), u"no such");
  EXPECT_EQ(H.Calc.CharIndex(), 5);

  EXPECT_FALSE(H.Calc.Execute(u"2 * fail()", V));
  EXPECT_EQ(H.Calc.IdentifierErrorCode(), 38);
  EXPECT_EQ(H.Calc.LastIdentifier(), u"fail");
  EXPECT_EQ(H.Calc.CharIndex(), 5);

  EXPECT_FALSE(H.Calc.Execute(u"sqrt(-1)", V));
  EXPECT_EQ(H.Calc.EvaluatorErrorCode(), qxreeArgumentOutOfRange);
  EXPECT_EQ(H.Calc.CharIndex(), 1);
}

TEST(ExpressionCalculator, CallbackErrorCodesAreAlwaysValid) {
  struct Case {
    bool SetsCode;
    int Code;
    int Expected;
  };
  const Case Cases[] = {{false, 0, QXCallbackDefaultErrorCode}, {true, 12, 12}, {true, 999, QXCallbackDefaultErrorCode},
                        {true, -1, QXCallbackDefaultErrorCode}};
  for (const Case& C : Cases) {
    TQXExpressionCalculator Calc(
        nullptr, nullptr,
        [&C](const String&, TObject*, Variant&, int& Error) {
          if (C.SetsCode) Error = C.Code;
          return false;
        },
        nullptr, nullptr);
    Variant V;
    EXPECT_FALSE(Calc.Execute(u"x", V));
    EXPECT_EQ(Calc.IdentifierErrorCode(), C.Expected) << C.Code;
  }
  // Without callbacks identifiers simply fail.
  TQXExpressionCalculator Bare(nullptr, nullptr, nullptr, nullptr, nullptr);
  Variant V;
  EXPECT_FALSE(Bare.Execute(u"x", V));
  EXPECT_EQ(Bare.IdentifierErrorCode(), QXCallbackDefaultErrorCode);
}

TEST(ExpressionCalculator, SessionReachesTheCallbacks) {
  TObject Session;
  TObject* Seen = nullptr;
  TQXExpressionCalculator C(
      &Session, nullptr,
      [&Seen](const String&, TObject* S, Variant& V, int&) { Seen = S; V = Variant(1); return true; }, nullptr,
      nullptr);
  Variant V;
  ASSERT_TRUE(C.Execute(u"x", V));
  EXPECT_EQ(Seen, &Session);
}

// f(text) evaluates its argument as an expression through the same calculator, as the
// generator's query() does with the fields of its template.
struct TNestedHarness : TExpressionHarness {
  TNestedHarness() {
    FunctionArgs[u"f"] = 1;
    Function = [this](const String& Name, const TQXFunctionArguments& Args, Variant& Res, int& Error) {
      if (Name != u"f") return false;
      if (!Calc.Execute(Args[0].ToString(), Res)) {
        Error = 21;
        return false;
      }
      return true;
    };
  }
};

TEST(ExpressionCalculator, NestedEvaluationKeepsTheOuterOne) {
  TNestedHarness H;
  Variant V;
  ASSERT_TRUE(H.Calc.Execute(u"1 + f(\"2 * 3\") * 10 + s", V));
  EXPECT_TRUE(SameValue(Variant(u"61abc"), V));
  // Nested twice, with the outer values still on the stack below.
  ASSERT_TRUE(H.Calc.Execute(u"100 + f(\"10 + f(\"\"1 + 1\"\")\")", V));
  EXPECT_TRUE(SameValue(Variant(112), V));
}

TEST(ExpressionCalculator, InnerFailureLeavesOuterResultAndState) {
  TNestedHarness H;
  H.FunctionArgs[u"g"] = 1;
  auto Base = H.Function;
  // g evaluates its argument but ignores a failure.
  H.Function = [&](const String& Name, const TQXFunctionArguments& Args, Variant& Res, int& Error) {
    if (Name != u"g") return Base(Name, Args, Res, Error);
    if (!H.Calc.Execute(Args[0].ToString(), Res)) Res = Variant(0);
    return true;
  };
  Variant V;
  ASSERT_TRUE(H.Calc.Execute(u"5 + g(\"(\") + g(\"unknown\")", V));
  EXPECT_TRUE(SameValue(Variant(5), V));
  EXPECT_EQ(H.Calc.LastExpression()->Count(), 7);  // the outer list

  // The outer failure is reported with the outer details, not those of the inner parse.
  EXPECT_FALSE(H.Calc.Execute(u"g(\"(\") + nothing", V));
  EXPECT_EQ(H.Calc.ParserErrorCode(), qxpecOK);
  EXPECT_EQ(H.Calc.EvaluatorErrorCode(), qxreeUnknownVariableOrFunctionError);
  EXPECT_EQ(H.Calc.LastIdentifier(), u"nothing");
  EXPECT_EQ(H.Calc.CharIndex(), 10);

  // A failing inner evaluation inside a failing callback: the callback's name is reported.
  EXPECT_FALSE(H.Calc.Execute(u"1 + f(\"missing\")", V));
  EXPECT_EQ(H.Calc.EvaluatorErrorCode(), qxreeUnknownVariableOrFunctionError);
  EXPECT_EQ(H.Calc.IdentifierErrorCode(), 21);
  EXPECT_EQ(H.Calc.LastIdentifier(), u"f");
  EXPECT_EQ(H.Calc.CharIndex(), 5);
}

}  // namespace
}  // namespace qx
