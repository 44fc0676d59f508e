// Tokens of expression texts: literals, the three identifier spellings, operators and the
// lexer's error codes with their positions.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Expressions/fmxQXReportLexer.h"
#include "Quillon/QXTypes.h"

namespace qx {
namespace {

// Compact description of a token: "id:a", "op:9", "num:i32:12", "num:f:12.5", "str:x", "(", ")", ",".
std::string Describe(const TQXToken& T) {
  switch (T.TokenType) {
    case qxttIdentifier: return "id:" + StringToUtf8(T.Value.StringValue());
    case qxttOperation: return "op:" + std::to_string(T.Operation);
    case qxttString: return "str:" + StringToUtf8(T.Value.StringValue());
    case qxttNumber:
      if (T.Value.IsInt32()) return "num:i32:" + std::to_string(T.Value.Int32Value());
      if (T.Value.IsInt64()) return "num:i64:" + std::to_string(T.Value.Int64Value());
      {
        char Buf[64];
        std::snprintf(Buf, sizeof Buf, "num:f:%.17g", T.Value.DoubleValue());
        return Buf;
      }
    case qxttOpenBracket: return "(";
    case qxttCloseBracket: return ")";
    case qxttParamDelimiter: return ",";
    case qxttNothing: return "end";
  }
  return "?";
}

std::vector<std::string> Tokens(const String& S) {
  std::vector<std::string> Out;
  int Pos = 1;
  for (int Guard = 0; Guard < 100; ++Guard) {
    TQXToken T;
    if (GetNextToken(S, Pos, T) != qxpecOK) {
      Out.push_back("error");
      break;
    }
    if (T.TokenType == qxttNothing) break;
    Out.push_back(Describe(T));
  }
  return Out;
}

struct TokenCase {
  const char16_t* Text;
  std::vector<std::string> Expected;
};

TEST(ExpressionLexer, CutsTextsIntoTokens) {
  const std::string Ne = "op:" + std::to_string(qxlotNotEqual);
  const std::string Eq = "op:" + std::to_string(qxlotEqual);
  const std::string Gt = "op:" + std::to_string(qxlotGreater);
  const std::string Not = "op:" + std::to_string(qxlotNot);
  const TokenCase Cases[] = {
      {u"", {}},
      {u"   ", {}},
      {u"a<>b", {"id:a", Ne, "id:b"}},
      {u"a=>b", {"id:a", Eq, Gt, "id:b"}},
      {u"a!b", {"id:a", Not, "id:b"}},
      {u"a!=b==c<=d>=e", {"id:a", "op:10", "id:b", "op:8", "id:c", "op:14", "id:d", "op:13", "id:e"}},
      {u"1+2-3*4/5&6|7", {"num:i32:1", "op:0", "num:i32:2", "op:1", "num:i32:3", "op:2", "num:i32:4", "op:3",
                           "num:i32:5", "op:4", "num:i32:6", "op:5", "num:i32:7"}},
      {u"f(x, y)", {"id:f", "(", "id:x", ",", "id:y", ")"}},
      {u"'it''s'", {"id:'it's'"}},
      {u"[my field's \"x\"]", {"id:'my field's \"x\"'"}},
      {u"\"say \"\"hi\"\"\"", {"str:say \"hi\""}},
      {u"a.b x2 #Total %n $v ?q {c}", {"id:a.b", "id:x2", "id:#Total", "id:%n", "id:$v", "id:?q", "id:{c}"}},
      {u"a\tb", {"id:a\tb"}},  // a tab is no blank
      {u"12", {"num:i32:12"}},
      {u"12.50", {"num:f:12.5"}},
      {u"12.", {"num:i32:12"}},
      {u"1e3", {"num:f:1000"}},
      {u"1E+3", {"num:f:1000"}},
      {u"1.0e3", {"num:f:1000"}},
      {u"2e-2", {"num:f:0.02"}},
      {u"1e+", {"num:f:1"}},
      {u"1a", {"num:i32:1", "id:a"}},
      {u".5", {"id:.5"}},
      {u"-5", {"op:1", "num:i32:5"}},
      {u"2147483647", {"num:i32:2147483647"}},
      {u"2147483648", {"num:i64:2147483648"}},
      {u"99999999999999999999", {"num:f:1e+20"}},
      {u"1e999", {"num:f:inf"}},
      {u"1e-999", {"num:f:0"}},
  };
  for (const TokenCase& C : Cases) EXPECT_EQ(Tokens(C.Text), C.Expected) << StringToUtf8(C.Text);
}

TEST(ExpressionLexer, LongFractionGivesNearestDouble) {
  int Pos = 1;
  TQXToken T;
  ASSERT_EQ(GetNextToken(u"3.141592653589793", Pos, T), qxpecOK);
  EXPECT_EQ(T.Value.DoubleValue(), 3.141592653589793);
  Pos = 1;
  ASSERT_EQ(GetNextToken(u"0.1000000000000000055511151231257827", Pos, T), qxpecOK);
  EXPECT_EQ(T.Value.DoubleValue(), 0.1);
}

TEST(ExpressionLexer, TokenEndsWherePositionPoints) {
  const String S = u"  abc+  12 ";
  int Pos = 1;
  TQXToken T;
  ASSERT_EQ(GetNextToken(S, Pos, T), qxpecOK);
  EXPECT_EQ(Pos, 6);  // just after "abc"
  ASSERT_EQ(GetNextToken(S, Pos, T), qxpecOK);
  EXPECT_EQ(Pos, 7);
  ASSERT_EQ(GetNextToken(S, Pos, T), qxpecOK);
  EXPECT_EQ(Pos, 11);
  ASSERT_EQ(GetNextToken(S, Pos, T), qxpecOK);
  EXPECT_EQ(T.TokenType, qxttNothing);
}

TEST(ExpressionLexer, EmptyIdentifierDoesNotMove) {
  for (const char16_t* S : {u";", u"]"}) {
    int Pos = 1;
    TQXToken T;
    ASSERT_EQ(GetNextToken(S, Pos, T), qxpecOK);
    EXPECT_EQ(T.TokenType, qxttIdentifier);
    EXPECT_EQ(T.Value.StringValue(), u"");
    EXPECT_EQ(Pos, 1);
  }
}

struct ErrorCase {
  const char16_t* Text;
  TQXParserErrorCode Code;
  int Position;
};

TEST(ExpressionLexer, ReportsErrorsWhereFound) {
  const ErrorCase Cases[] = {
      {u"\"abc", qxpecUnterminatedString, 5},
      {u"\"abc\"\"", qxpecUnterminatedString, 7},
      {u"'abc", qxpecUnterminatedIdentifier, 5},
      {u"[abc", qxpecUnterminatedIdentifier, 5},
      {u"1ex", qxpecNoExponent, 3},
      {u"1e", qxpecNoExponent, 3},
  };
  for (const ErrorCase& C : Cases) {
    int Pos = 1;
    TQXToken T;
    EXPECT_EQ(GetNextToken(C.Text, Pos, T), C.Code) << StringToUtf8(C.Text);
    EXPECT_EQ(Pos, C.Position) << StringToUtf8(C.Text);
  }
}

TEST(ExpressionLexer, PositionBeyondEndIsMisuse) {
  TQXToken T;
  int Pos = 5;
  EXPECT_THROW(GetNextToken(u"abc", Pos, T), EQuillonError);
  Pos = 0;
  EXPECT_THROW(GetNextToken(u"abc", Pos, T), EQuillonError);
  Pos = 4;
  EXPECT_EQ(GetNextToken(u"abc", Pos, T), qxpecOK);
  EXPECT_EQ(T.TokenType, qxttNothing);
}

}  // namespace
}  // namespace qx
