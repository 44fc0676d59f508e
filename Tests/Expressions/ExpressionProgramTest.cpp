// Compiled programs against the item lists they come from: every operator over every value
// kind, functions, folding of constants, errors with their positions, callbacks, a truth
// value owner and nested runs must come out exactly the same both ways.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "ExpressionHarness.h"
#include "Expressions/fmxQXReportExprCalculator.h"
#include "Expressions/fmxQXReportExprProgram.h"
#include "Rtl/Exceptions.h"

namespace qx {
namespace {

// Variables of every kind; "emp" is found but left empty, "nested" evaluates "i + 1".
const std::map<String, Variant>& Variables() {
  static const std::map<String, Variant> Vars{
      {u"i", Variant(7)},
      {u"zero", Variant(0)},
      {u"imax", Variant(std::int32_t{2147483647})},
      {u"imin", Variant(std::int32_t{-2147483647 - 1})},
      {u"big", Variant(std::int64_t{9223372036854775807})},
      {u"bigmin", Variant(std::int64_t{-9223372036854775807 - 1})},
      {u"w", Variant(std::int64_t{5})},
      {u"d", Variant(2.5)},
      {u"zd", Variant(0.0)},
      {u"nz", Variant(-0.0)},
      {u"tiny", Variant(1e-9)},
      {u"huge", Variant(1e308)},
      {u"nan", Variant(std::numeric_limits<double>::quiet_NaN())},
      {u"inf", Variant(std::numeric_limits<double>::infinity())},
      {u"s", Variant(u"abc")},
      {u"num", Variant(u"12")},
      {u"yes", Variant(u"yes")},
      {u"ja", Variant(u"Ja")},
      {u"es", Variant(u"")},
      {u"dt", Variant::FromDateTime(44000.25)},
      {u"nul", Variant::Null()},
      {u"b", Variant(true)},
      {u"f", Variant(false)},
      {u"my var", Variant(3)},
  };
  return Vars;
}

// The generator's truth values with its own words.
class TTruthOwner : public IQXReportTruthValue {
 public:
  bool EvaluateVariant(const Variant& Val, bool& Res) override {
    ++Calls;
    return QXReportEvaluateVariant(Val, Res, u"ja", u"nein");
  }
  int Calls = 0;
};

struct TOutcome {
  bool Ok = false;
  Variant Value;
  int Parser = 0, Evaluator = 0, Identifier = 0, CharIndex = 0;
  String LastIdentifier;
  std::string Exception;
  std::vector<String> Asked;  // identifiers and functions in the order they were asked
  int TruthCalls = 0;
};

// One calculator, compiled or not, with variables, custom functions and a nested run.
class TSide {
 public:
  TSide(bool Compiled, bool WithOwner, bool BindVariables = false)
      : Calc(nullptr, WithOwner ? &Owner : nullptr,
             [this](const String& S, TObject*, Variant& V, int& Error) {
               Asked.push_back(S);
               if (S == u"emp") return true;
               if (S == u"nested") return Calc.Execute(u"i + 1", V);
               if (S == u"self") return Depth++ < 2 && Calc.Execute(u"self + 1", V);
               if (S == u"code99") {
                 Error = 99;
                 return false;
               }
               auto It = Variables().find(S);
               if (It == Variables().end()) {
                 Error = 9;
                 return false;
               }
               V = It->second;
               return true;
             },
             [](const String& Name, int& Count) {
               static const std::map<String, int> Counts{{u"sum2", 2}, {u"fail", 0}, {u"first3", 3}, {u"echo", 1}};
               auto It = Counts.find(Name);
               if (It == Counts.end()) return false;
               Count = It->second;
               return true;
             },
             [this](const String& Name, const TQXFunctionArguments& Args, Variant& Res, TObject*, int& Error) {
               Asked.push_back(u"()" + Name);
               if (Name == u"sum2") {
                 std::int64_t R;
                 if (__builtin_mul_overflow(Args[0].ToInt64(), 10, &R) ||
                     __builtin_add_overflow(R, Args[1].ToInt64(), &R))
                   return false;
                 Res = Variant(R);
                 return true;
               }
               if (Name == u"first3") {
                 Res = Args[0];
                 return true;
               }
               if (Name == u"echo") {
                 Res = Args[0];
                 return true;
               }
               Error = 38;
               return false;
             }) {
    Calc.SetCompiledPrograms(Compiled);
    if (BindVariables)
      Calc.SetOnBindIdentifier([](const String& S, const Variant*& Value) {
        auto It = Variables().find(S);
        if (It == Variables().end()) return false;
        Value = &It->second;
        return true;
      });
  }

  TOutcome Run(const String& Text) {
    TOutcome O;
    Asked.clear();
    Owner.Calls = 0;
    Depth = 0;
    try {
      O.Ok = Calc.Execute(Text, O.Value);
    } catch (const std::exception& E) {
      O.Exception = E.what();
    }
    if (!O.Ok && O.Exception.empty()) {
      O.Parser = Calc.ParserErrorCode();
      O.Evaluator = Calc.EvaluatorErrorCode();
      O.CharIndex = Calc.CharIndex();
      if (O.Parser == qxpecOK && O.Evaluator == qxreeUnknownVariableOrFunctionError) {
        O.Identifier = Calc.IdentifierErrorCode();
        O.LastIdentifier = Calc.LastIdentifier();
      }
    }
    O.Asked = Asked;
    O.TruthCalls = Owner.Calls;
    return O;
  }

  TTruthOwner Owner;
  std::vector<String> Asked;
  int Depth = 0;
  TQXExpressionCalculator Calc;
};

std::string Show(const TOutcome& O) {
  std::ostringstream S;
  if (!O.Exception.empty()) S << "exception " << O.Exception;
  else if (O.Ok) S << O.Value;
  else S << "parser " << O.Parser << " evaluator " << O.Evaluator << " at " << O.CharIndex << " identifier "
         << O.Identifier << " '" << StringToUtf8(O.LastIdentifier) << "'";
  S << " asked";
  for (const String& A : O.Asked) S << " " << StringToUtf8(A);
  S << " truth calls " << O.TruthCalls;
  return S.str();
}

bool Same(const TOutcome& A, const TOutcome& B) {
  return A.Ok == B.Ok && A.Value.Identical(B.Value) && A.Parser == B.Parser && A.Evaluator == B.Evaluator &&
         A.Identifier == B.Identifier && A.CharIndex == B.CharIndex && A.LastIdentifier == B.LastIdentifier &&
         A.Exception == B.Exception && A.Asked == B.Asked && A.TruthCalls == B.TruthCalls;
}

// Runs every text both ways, twice (the second run reuses the cached program and its slots).
void ExpectSameBothWays(const std::vector<String>& Texts, bool WithOwner) {
  TSide Program(true, WithOwner), Reference(false, WithOwner);
  int Mismatches = 0;
  for (int Pass = 0; Pass < 2; ++Pass) {
    for (const String& T : Texts) {
      const TOutcome P = Program.Run(T), R = Reference.Run(T);
      if (!Same(P, R) && ++Mismatches <= 20)
        ADD_FAILURE() << StringToUtf8(T) << "\n  program:   " << Show(P) << "\n  reference: " << Show(R);
    }
  }
  EXPECT_EQ(Mismatches, 0);
}

const char16_t* const Atoms[] = {
    u"i", u"zero", u"imax", u"imin", u"big", u"bigmin", u"w", u"d", u"zd", u"nz", u"tiny", u"huge", u"nan",
    u"inf", u"s", u"num", u"yes", u"ja", u"es", u"dt", u"nul", u"emp", u"b", u"f", u"1", u"0", u"2.5",
    u"-1", u"1.00000005", u"1.000000005", u"2147483647", u"9223372036854775807", u"1e308", u"\"x\"", u"\"10\"", u"true()", u"unknown",
};

const char16_t* const BinaryOperators[] = {u"+", u"-", u"*", u"/", u"&", u"|", u"=", u"==",
                                            u"<>", u"!=", u">", u"<", u">=", u"<="};

std::vector<String> BinaryTexts() {
  std::vector<String> Texts;
  for (const char16_t* Op : BinaryOperators)
    for (const char16_t* A : Atoms)
      for (const char16_t* B : Atoms) Texts.push_back(String(A) + u" " + Op + u" " + B);
  return Texts;
}

std::vector<String> UnaryAndFunctionTexts() {
  std::vector<String> Texts;
  for (const char16_t* A : Atoms) {
    const String X(A);
    for (const char16_t* F : {u"-", u"+", u"!", u"-(", u"!!"})
      Texts.push_back(String(F) + X + (F[1] == u'(' ? u")" : u""));
    for (const char16_t* F : {u"sqrt", u"abs", u"floor", u"trunc", u"totext", u"len", u"sign", u"ln", u"getyear",
                              u"tonumber", u"upper", u"exp", u"monthname"})
      Texts.push_back(String(F) + u"(" + X + u")");
    Texts.push_back(u"if(" + X + u", 1, \"no\")");
    Texts.push_back(u"if(1 > 0, " + X + u", i)");
    Texts.push_back(u"if(0, i, " + X + u")");
    Texts.push_back(u"round(" + X + u", 1)");
    Texts.push_back(u"mod(" + X + u", 3)");
    Texts.push_back(u"div(" + X + u", -1)");
    Texts.push_back(u"maxval(" + X + u", 2)");
    Texts.push_back(u"sum2(" + X + u", 1)");
    Texts.push_back(u"echo(" + X + u") * 2");
    Texts.push_back(u"x" + X);  // an unknown identifier that starts with x
  }
  return Texts;
}

TEST(ExpressionProgram, BinaryOperatorsOverEveryKindMatchTheItemList) {
  ExpectSameBothWays(BinaryTexts(), false);
}

TEST(ExpressionProgram, UnaryOperatorsAndFunctionsMatchTheItemList) {
  ExpectSameBothWays(UnaryAndFunctionTexts(), false);
}

TEST(ExpressionProgram, TruthValuesOfAnOwnerMatchTheItemList) {
  std::vector<String> Texts = {u"ja & 1", u"if(ja, 1, 2)", u"!ja", u"b | f", u"if(b, 1, 2)", u"1 & 2",
                               u"ja = b", u"b = 1", u"!0", u"if(d, s, i)", u"\"nein\" | 0", u"1 > 0 & 2 > 1"};
  for (const char16_t* A : Atoms)
    for (const char16_t* B : {u"b", u"1", u"ja", u"nul"}) {
      Texts.push_back(String(A) + u" & " + B);
      Texts.push_back(String(A) + u" = " + B);
    }
  ExpectSameBothWays(Texts, true);
}

TEST(ExpressionProgram, ChainsFoldingAndErrorPositionsMatchTheItemList) {
  const std::vector<String> Texts = {
      // chains with constants on either side, folded or not
      u"i*2+d-sqrt(i)/4", u"i > 1 & d < 10 & w >= 5 & i <> d", u"if(i > d, i - d, d - i)",
      u"i+d*2-w/3+i*d-w+4*i-d/2+w*i-d+3", u"2 * 3 + i", u"1 + 2 * 3 - 4 / 8", u"-5 + i", u"-(-2147483648)",
      u"-9223372036854775807 - 1", u"-9223372036854775807 - 2", u"- -9223372036854775808", u"2147483647 + 1",
      u"9223372036854775807 * 2 + i", u"1e308 * 10 + i", u"1e400 - 1e400", u"1 / 0 + i", u"i + 1 / 0",
      u"i / 0.000000001", u"4 / 2 * i", u"+\"5\" + 1", u"-\"x\"", u"1 - - 1", u"((i))", u"3 < 4 < 5",
      u"pi() * 2", u"true() + 1", u"false() | i", u"now() > 0", u"curdate() <= now()",
      // errors and their positions
      u"i + unknown", u"unknown + i", u"i + code99", u"sqrt(-1) + i", u"i + sqrt(0)", u"s - 1 + i",
      u"1 + (2 * (3 - \"y\"))", u"if(s, 1, 2)", u"if(i, unknown, 2)", u"if(0, 1, unknown)", u"fail() + i",
      u"sum2(unknown, 1)", u"sum2(1, 2) * i", u"first3(i, d, s)", u"nested * 2", u"self", u"s + i + d",
      u"repeat(\"ab\", 3) + i", u"substring(s, 2, 1) = \"b\"", u"round(1e300, 0)", u"div(bigmin, -1)",
      u"'my var' + [my var]", u"'' + 1", u"tonumber(num) + 1", u"maxval(s, i)", u"minval(nul, i)",
      // parse failures take no program
      u"1 +", u"(1", u"sqrt 1", u"", u"i ? 1",
  };
  ExpectSameBothWays(Texts, false);
  ExpectSameBothWays(Texts, true);
}

TEST(ExpressionProgram, BoundIdentifiersGiveWhatTheCallbackGives) {
  std::vector<String> Texts = BinaryTexts(), More = UnaryAndFunctionTexts();
  Texts.insert(Texts.end(), More.begin(), More.end());
  TSide Bound(true, false, true), Reference(false, false);
  int Mismatches = 0;
  for (const String& T : Texts) {
    TOutcome B = Bound.Run(T), R = Reference.Run(T);
    // The bound side asks nothing for the variables it bound.
    std::erase_if(R.Asked, [](const String& A) { return Variables().count(A) != 0; });
    if (!Same(B, R) && ++Mismatches <= 20)
      ADD_FAILURE() << StringToUtf8(T) << "\n  bound:     " << Show(B) << "\n  reference: " << Show(R);
  }
  EXPECT_EQ(Mismatches, 0);
}

TEST(ExpressionProgram, BoundIdentifiersAreReadAtEveryRun) {
  Variant X(1);
  int Asked = 0;
  TQXExpressionCalculator Calc(
      nullptr, nullptr,
      [&](const String&, TObject*, Variant& V, int&) {
        ++Asked;
        V = Variant(10);
        return true;
      },
      nullptr, nullptr);
  Calc.SetOnBindIdentifier([&](const String& S, const Variant*& Value) {
    if (S != u"x") return false;
    Value = &X;
    return true;
  });
  Variant R;
  ASSERT_TRUE(Calc.Execute(u"x + y", R));
  EXPECT_TRUE(R.Identical(Variant(11)));
  X = Variant(2.5);
  ASSERT_TRUE(Calc.Execute(u"x + y", R));
  EXPECT_TRUE(R.Identical(Variant(12.5)));
  X = Variant(u"a");
  ASSERT_TRUE(Calc.Execute(u"x + y", R));
  EXPECT_TRUE(R.Identical(Variant(u"a10")));
  EXPECT_EQ(Asked, 3);  // y only, once per run
}

TEST(ExpressionProgram, PreparedHandlesRunWithoutTheText) {
  TExpressionHarness H;
  auto* Sum = H.Calc.Prepare(u"'my var' * 2 + 1");
  auto* Broken = H.Calc.Prepare(u"1 +");
  EXPECT_EQ(H.Calc.Prepare(u"'my var' * 2 + 1"), Sum);
  EXPECT_EQ(H.Calc.CachedCount(), 2);
  Variant R;
  ASSERT_TRUE(H.Calc.Execute(Sum, R));
  EXPECT_TRUE(R.Identical(Variant(15)));
  H.Vars[u"my var"] = Variant(2.5);
  ASSERT_TRUE(H.Calc.Execute(Sum, R));
  EXPECT_TRUE(R.Identical(Variant(6.0)));
  EXPECT_FALSE(H.Calc.Execute(Broken, R));
  EXPECT_EQ(H.Calc.ParserErrorCode(), qxpecOperandExpected);
  EXPECT_EQ(H.Calc.CharIndex(), 4);
  EXPECT_EQ(H.Calc.CachedCount(), 2);
}

TEST(ExpressionProgram, ConstantsFoldOnlyWhereTheValueIsCertain) {
  TQXOperationStack Stack;
  auto Steps = [&](const char16_t* Text) {
    TQXExpressionItemList Items;
    int At = 0;
    EXPECT_EQ(ParseExpression(Text, At, Stack, Items, nullptr), qxpecOK) << StringToUtf8(Text);
    TQXExpressionProgram P(Items);
    EXPECT_TRUE(P.Compiled());
    return P.StepCount();
  };
  EXPECT_EQ(Steps(u"1 + 2 * 3"), 1);
  EXPECT_EQ(Steps(u"-5"), 1);
  EXPECT_EQ(Steps(u"x * 2"), 2);         // the constant is read in place
  EXPECT_EQ(Steps(u"1 / 0"), 2);         // the error stays for the run to report
  EXPECT_EQ(Steps(u"\"a\" + 1"), 2);     // not folded: text depends on the format settings
  EXPECT_EQ(Steps(u"1 & 0"), 3);         // truth values may belong to an owner
  EXPECT_EQ(Steps(u"9223372036854775807 + 1"), 2);
}

TEST(ExpressionProgram, MalformedItemListsRunThemselves) {
  // Two values and no operator: the parser never makes it, the item list reports it.
  class TList : public TQXExpressionItemList {
   public:
    TList() {
      AddValue(Variant(1), 1);
      AddValue(Variant(2), 3);
    }
  } Items;
  TQXExpressionProgram P(Items);
  EXPECT_FALSE(P.Compiled());
  TQXExpressionEvaluator E(nullptr, nullptr);
  Variant V;
  int Index = -1;
  EXPECT_EQ(E.Execute(P, V, Index), qxreeTooManyOperands);
  EXPECT_EQ(Index, 0);
}

}  // namespace
}  // namespace qx
