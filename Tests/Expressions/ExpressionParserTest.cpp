// Parsing expression texts into reverse Polish item lists: precedence, function calls,
// custom functions from the callback, and every parser error code with its position.
#include <gtest/gtest.h>

#include <map>

#include "Expressions/fmxQXReportParser.h"

namespace qx {
namespace {

std::string ItemText(const TQXExpressionItemList& L, int I) {
  static const std::map<TQXParserItemType, std::string> Ops = {
      {qxpitAddition, "+"}, {qxpitSubtraction, "-"}, {qxpitMultiplication, "*"}, {qxpitDivision, "/"},
      {qxpitMinus, "neg"}, {qxpitPlus, "pos"}, {qxpitAnd, "&"}, {qxpitOr, "|"}, {qxpitNot, "!"},
      {qxpitEqual, "="}, {qxpitEqualStrict, "=="}, {qxpitNotEqual, "<>"}, {qxpitNotEqualStrict, "!="},
      {qxpitGreater, ">"}, {qxpitLess, "<"}, {qxpitGreaterOrEqual, ">="}, {qxpitLessOrEqual, "<="},
      {qxpitArgSep, ","}, {qxpitPi, "pi"}, {qxpitAbs, "abs"}, {qxpitPower, "power"}, {qxpitSin, "sin"},
      {qxpitIf, "if"}, {qxpitCeil, "ceiling"}, {qxpitMin, "minval"}, {qxpitGetMinute, "getminutes"}};
  const TQXParserItemType T = L.GetItemTypes(I);
  const Variant& V = L.GetItemValues(I);
  switch (T) {
    case qxpitValue:
      if (V.IsString()) return "\"" + StringToUtf8(V.StringValue()) + "\"";
      if (V.IsDouble()) return std::to_string(V.DoubleValue());
      return std::to_string(V.OrdinalValue());
    case qxpitVariable: return StringToUtf8(V.StringValue());
    case qxpitFunction: return "fn:" + StringToUtf8(V.StringValue());
    default: {
      auto It = Ops.find(T);
      return It == Ops.end() ? "#" + std::to_string(T) : It->second;
    }
  }
}

struct Parsed {
  TQXParserErrorCode Code;
  int CharIndex;
  std::string Rpn;
};

// Custom functions of the tests: f takes 1 argument, g 2, h 0, k 10 (a broken callback).
Parsed Parse(const String& S, bool WithCallback = true) {
  TQXOperationStack Stack;
  TQXExpressionItemList Items;
  TQXIsFunctionNameEvent Cb;
  if (WithCallback) {
    Cb = [](const String& Name, int& Count) {
      static const std::map<String, int> Known = {{u"f", 1}, {u"g", 2}, {u"h", 0}, {u"k", 10}, {u"'q r'", 1}};
      auto It = Known.find(Name);
      if (It == Known.end()) return false;
      Count = It->second;
      return true;
    };
  }
  Parsed P;
  P.Code = ParseExpression(S, P.CharIndex, Stack, Items, Cb);
  if (P.Code == qxpecOK) {
    EXPECT_EQ(Stack.Count(), 0);
    for (int I = 0; I < Items.Count(); ++I) P.Rpn += (I ? " " : "") + ItemText(Items, I);
  }
  return P;
}

struct RpnCase {
  const char16_t* Text;
  const char* Rpn;
};

TEST(ExpressionParser, ProducesReversePolishOrder) {
  const RpnCase Cases[] = {
      {u"1 + 2 * 3", "1 2 3 * +"},
      {u"-2 * 3", "2 neg 3 *"},
      {u"2 * -3", "2 3 neg *"},
      {u"a | b & c = 1", "a b c 1 = & |"},
      {u"a - b - c", "a b - c -"},
      {u"--a", "a neg neg"},
      {u"!a = b", "a ! b ="},  // unary binds tighter than comparisons
      {u"(1 + 2) * 3", "1 2 + 3 *"},
      {u"a <> b == c", "a b <> c =="},
      {u"pi()", "pi"},
      {u"PI ( )", "pi"},
      {u"power(2, 3 + 1)", "2 , 3 1 + power"},
      {u"abs(-sin(x))", "x sin neg abs"},
      {u"if(a > 1, \"x\", 2)", "a 1 > , \"x\" , 2 if"},
      {u"Ceiling(1) + MinVal(1, 2) + GetMinutes(d)", "1 ceiling 1 , 2 minval + d getminutes +"},
      {u"a ! b", "a b !"},
      {u"f(1) + g(1, h())", "1 fn:1f 1 , fn:0h fn:2g +"},
      {u"'q r'(x)", "x fn:1'q r'"},
      {u"'abs'", "'abs'"},  // quoted names are never built-ins
      {u"x2 * 1.5", "x2 1.500000 *"},
  };
  for (const RpnCase& C : Cases) {
    Parsed P = Parse(C.Text);
    EXPECT_EQ(P.Code, qxpecOK) << StringToUtf8(C.Text);
    EXPECT_EQ(P.Rpn, C.Rpn) << StringToUtf8(C.Text);
  }
}

TEST(ExpressionParser, ItemsKeepTheirTextPositions) {
  TQXOperationStack Stack;
  TQXExpressionItemList Items;
  int CharIndex = 0;
  ASSERT_EQ(ParseExpression(u"ab + sin( 2)", CharIndex, Stack, Items, nullptr), qxpecOK);
  ASSERT_EQ(Items.Count(), 4);  // ab 2 sin +
  EXPECT_EQ(Items.GetItemPositions(0), 1);
  EXPECT_EQ(Items.GetItemPositions(1), 11);
  EXPECT_EQ(Items.GetItemPositions(2), 6);
  EXPECT_EQ(Items.GetItemPositions(3), 4);
}

struct ErrorCase {
  const char16_t* Text;
  TQXParserErrorCode Code;
  int CharIndex;
};

TEST(ExpressionParser, ReportsEveryErrorAtItsPosition) {
  const ErrorCase Cases[] = {
      {u"", qxpecEmptyExpression, 1},
      {u"   ", qxpecEmptyExpression, 4},
      {u"\"abc", qxpecUnterminatedString, 1},
      {u"1 + 'abc", qxpecUnterminatedIdentifier, 5},
      {u"1 + [abc", qxpecUnterminatedIdentifier, 5},
      {u"1 + 2e", qxpecNoExponent, 5},
      {u"1 2", qxpecBinaryOperationExpected, 3},
      {u"a \"s\"", qxpecBinaryOperationExpected, 3},
      {u"a b", qxpecBinaryOperationExpected, 3},
      {u"[abs](1)", qxpecBinaryOperationExpected, 6},
      {u"a;", qxpecBinaryOperationExpected, 2},
      {u"1 +", qxpecOperandExpected, 4},
      {u"1 +  ", qxpecOperandExpected, 6},
      {u"* 2", qxpecOperandExpected, 1},
      {u"1 + ()", qxpecOperandExpected, 6},
      {u"power(1,)", qxpecOperandExpected, 9},
      {u"abs(1,)", qxpecWrongArgumentCount, 6},
      {u"pi", qxpecFunRequiresBracket, 3},
      {u"pi + 1", qxpecFunRequiresBracket, 4},
      {u"1, 2", qxpecUnexpectedArgDelimiter, 2},
      {u"(1, 2)", qxpecUnexpectedArgDelimiter, 3},
      {u"abs((1, 2))", qxpecUnexpectedArgDelimiter, 7},
      {u"1)", qxpecUnmatchedCloseBracket, 2},
      {u"(1", qxpecUnmatchedOpenBracket, 1},
      {u"2 * (abs(1)", qxpecUnmatchedOpenBracket, 5},
      {u"pi(1)", qxpecWrongArgumentCount, 4},
      {u"sin(1, 2)", qxpecWrongArgumentCount, 6},
      {u"power(2)", qxpecWrongArgumentCount, 8},
      {u"h(1)", qxpecWrongArgumentCount, 3},
      {u"g(1)", qxpecWrongArgumentCount, 4},
      {u"k(1)", qxpecWrongArgumentCount, 1},  // the callback reported ten arguments
      {u"abs(abs(abs(abs(abs(abs(abs(abs(abs(abs(abs(1)))))))))))", qxpecTooManyNestedFunctionCalls, 41},
      {u"f(f(f(f(f(f(f(f(f(f(f(1)))))))))))", qxpecTooManyNestedFunctionCalls, 21},
  };
  for (const ErrorCase& C : Cases) {
    Parsed P = Parse(C.Text);
    EXPECT_EQ(P.Code, C.Code) << StringToUtf8(C.Text);
    EXPECT_EQ(P.CharIndex, C.CharIndex) << StringToUtf8(C.Text);
  }
}

TEST(ExpressionParser, TenNestedCallsParse) {
  EXPECT_EQ(Parse(u"abs(abs(abs(abs(abs(abs(abs(abs(abs(abs(1))))))))))").Code, qxpecOK);
  EXPECT_EQ(Parse(u"f(f(f(f(f(f(f(f(f(f(1))))))))))").Code, qxpecOK);
  // Depth counts open calls only: many calls in sequence are fine.
  EXPECT_EQ(Parse(u"abs(1)+abs(2)+abs(3)+abs(4)+abs(5)+abs(6)+abs(7)+abs(8)+abs(9)+abs(10)+abs(11)").Code,
            qxpecOK);
}

TEST(ExpressionParser, UnknownNamesAreVariablesWithoutCallback) {
  Parsed P = Parse(u"f(1)", false);
  EXPECT_EQ(P.Code, qxpecBinaryOperationExpected);
  EXPECT_EQ(P.CharIndex, 2);
}

TEST(ExpressionParser, LongExpressionBuildsWholeList) {
  String S = u"1";
  for (int I = 0; I < 5000; ++I) S += u" + x";
  Parsed P = Parse(S);
  ASSERT_EQ(P.Code, qxpecOK);
  EXPECT_EQ(std::count(P.Rpn.begin(), P.Rpn.end(), '+'), 5000);
}

}  // namespace
}  // namespace qx
