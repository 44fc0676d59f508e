// A calculator with variables from a map and a few custom functions, for the expression
// tests: Eval runs one text and returns its value or the failure codes.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <ostream>

#include "Expressions/fmxQXReportExprCalculator.h"

namespace qx {

inline std::ostream& operator<<(std::ostream& os, const Variant& V) {
  switch (V.VarType()) {
    case varEmpty: return os << "<empty>";
    case varNull: return os << "<null>";
    case varBoolean: return os << "bool:" << (V.BoolValue() ? "true" : "false");
    case varInteger: return os << "i32:" << V.Int32Value();
    case varInt64: return os << "i64:" << V.Int64Value();
    case varDouble: return os << "f:" << V.DoubleValue();
    case varDate: return os << "date:" << V.DateValue();
    default: return os << "str:\"" << StringToUtf8(V.StringValue()) << "\"";
  }
}

/// Outcome of one evaluation: the value, or the parser or evaluator code.
struct TEvalResult {
  bool Ok = false;
  Variant Value;
  TQXParserErrorCode Parser = qxpecOK;
  TQXReportEvaluatorErrorCode Evaluator = qxreeOK;
};

/// Expected value of the same kind and payload (doubles within 1e-12 relative).
inline ::testing::AssertionResult SameValue(const Variant& Expected, const Variant& Actual) {
  if (Expected.IsDouble() && Actual.IsDouble()) {
    const double E = Expected.DoubleValue(), A = Actual.DoubleValue();
    if (E == A || std::fabs(E - A) <= 1e-12 * std::max(std::fabs(E), std::fabs(A))) return ::testing::AssertionSuccess();
  } else if (Expected.Identical(Actual)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "expected " << Expected << ", got " << Actual;
}

class TExpressionHarness {
 public:
  std::map<String, Variant> Vars{{u"nul", Variant::Null()}, {u"s", Variant(u"abc")}, {u"my var", Variant(7)}};
  int IdentifierError = 9;  // the generator's "unknown field"

  TExpressionHarness()
      : Calc(nullptr, nullptr,
             [this](const String& S, TObject*, Variant& V, int& Error) {
               auto It = Vars.find(S);
               if (It == Vars.end()) {
                 Error = IdentifierError;
                 return false;
               }
               V = It->second;
               return true;
             },
             [this](const String& Name, int& Count) {
               auto It = FunctionArgs.find(Name);
               if (It == FunctionArgs.end()) return false;
               Count = It->second;
               return true;
             },
             [this](const String& Name, const TQXFunctionArguments& Args, Variant& Res, TObject*, int& Error) {
               return Function(Name, Args, Res, Error);
             }) {}

  TEvalResult Eval(const String& S) {
    TEvalResult R;
    R.Ok = Calc.Execute(S, R.Value);
    if (!R.Ok) {
      R.Parser = Calc.ParserErrorCode();
      if (R.Parser == qxpecOK) R.Evaluator = Calc.EvaluatorErrorCode();
    }
    return R;
  }

  /// Custom functions: their argument counts, and the body (a test may replace it).
  std::map<String, int> FunctionArgs{{u"sum2", 2}, {u"fail", 0}};
  std::function<bool(const String&, const TQXFunctionArguments&, Variant&, int&)> Function =
      [](const String& Name, const TQXFunctionArguments& Args, Variant& Res, int& Error) {
        if (Name == u"sum2") {
          Res = Variant(Args[0].ToInt64() * 10 + Args[1].ToInt64());
          return true;
        }
        Error = 38;  // the generator's "bad parameters"
        return false;
      };

  TQXExpressionCalculator Calc;
};

}  // namespace qx
