// Expression evaluator: the value stack, the operators, the comparison rule and the
// default truth values. Built-in functions live in fmxQXReportExprFunctions.
#include "Expressions/fmxQXReportEvaluator.h"

#include <cmath>
#include <cstdint>

#include "Data/fmxQXReportDataProvider.h"
#include "Expressions/fmxQXReportExprFunctions.h"
#include "Expressions/fmxQXReportNumericOps.h"
#include "Expressions/fmxQXReportTypes.h"
#include "Rtl/Exceptions.h"

namespace qx {
namespace {

constexpr const char16_t* TrueWords[6] = {u"t", u"y", u"true", u"yes", u"on", u"1"};
constexpr const char16_t* FalseWords[6] = {u"f", u"n", u"false", u"no", u"off", u"0"};

// Truncates the evaluator's stack back to where an Execute started, whichever way it ends.
class TStackScope {
 public:
  explicit TStackScope(TQXValueStack& S) : FStack(S), FBase(S.Count()) {}
  ~TStackScope() { FStack.Truncate(FBase); }
  int Base() const noexcept { return FBase; }

 private:
  TQXValueStack& FStack;
  int FBase;
};

int ValidCallbackError(int Code) {
  return Code >= 0 && Code <= QXCallbackMaxErrorCode ? Code : QXCallbackDefaultErrorCode;
}

TQXCompareOperation CompareOperationOf(TQXParserItemType T) {
  switch (T) {
    case qxpitEqual: case qxpitEqualStrict: return qxcpEqual;
    case qxpitNotEqual: case qxpitNotEqualStrict: return qxcpNotEqual;
    case qxpitGreater: return qxcpGreater;
    case qxpitLess: return qxcpLess;
    case qxpitGreaterOrEqual: return qxcpGreaterOrEqual;
    default: return qxcpLessOrEqual;
  }
}

bool OrderMatches(TQXCompareOperation Op, int Order) {
  switch (Op) {
    case qxcpEqual: return Order == 0;
    case qxcpNotEqual: return Order != 0;
    case qxcpLess: return Order < 0;
    case qxcpLessOrEqual: return Order <= 0;
    case qxcpGreater: return Order > 0;
    case qxcpGreaterOrEqual: return Order >= 0;
  }
  return false;
}

}  // namespace

TQXReportEvaluatorErrorCode QXRunExpressionOperator(TQXExpressionEvaluator& E, TQXParserItemType Op, Variant& A,
                                                    Variant& B) {
  switch (Op) {
    case qxpitAddition:
      if (A.IsString() || B.IsString()) {
        String R = VarToUStr(A);
        const String Right = VarToUStr(B);
        if (static_cast<std::int64_t>(R.size() + Right.size()) > QXMaxTextLength) return qxreeNumOverflow;
        R += Right;
        A = Variant(std::move(R));
        return qxreeOK;
      }
      [[fallthrough]];
    case qxpitSubtraction:
    case qxpitMultiplication:
    case qxpitDivision: {
      if (Op != qxpitDivision) {
        TQXReportEvaluatorErrorCode Code;
        if (QXNumericArithmetic(Op, A, B, Code)) return Code;
      }
      if (!VarToNumber(A, false) || !VarToNumber(B, false)) return qxreeWrongOperandType;
      if (Op == qxpitDivision) return QXNumericDivision(A, B);
      try {
        if (Op == qxpitAddition) A = A + B;
        else if (Op == qxpitSubtraction) A = A - B;
        else A = A * B;
      } catch (const Exception&) {
        return qxreeNumOverflow;
      }
      return qxreeOK;
    }
    case qxpitMinus:
    case qxpitPlus:
      if (!VarToNumber(A, false)) return qxreeWrongOperandType;
      if (Op == qxpitMinus) {
        try {
          A = -A;
        } catch (const Exception&) {
          return qxreeNumOverflow;
        }
      }
      return qxreeOK;
    case qxpitAnd:
    case qxpitOr: {
      bool L, R;
      if (!E.EvaluateVariant(A, L) || !E.EvaluateVariant(B, R)) return qxreeWrongOperandType;
      A = Variant(Op == qxpitAnd ? (L && R) : (L || R));
      return qxreeOK;
    }
    case qxpitNot: {
      bool L;
      if (!E.EvaluateVariant(A, L)) return qxreeWrongOperandType;
      A = Variant(!L);
      return qxreeOK;
    }
    case qxpitEqual: case qxpitEqualStrict: case qxpitNotEqual: case qxpitNotEqualStrict:
    case qxpitGreater: case qxpitLess: case qxpitGreaterOrEqual: case qxpitLessOrEqual: {
      int Order = 0;
      if (TQXReportEvaluatorErrorCode C = QXCompareExpressionValues(E, A, B, Order); C != qxreeOK) return C;
      A = Variant(OrderMatches(CompareOperationOf(Op), Order));
      return qxreeOK;
    }
    default:
      return qxreeUnknownOperation;
  }
}

// --- truth values -------------------------------------------------------------------

bool QXReportEvaluateString(StringView S, bool& Res, StringView TrueText, StringView FalseText) {
  const String L = AnsiLowerCase(S);
  for (int I = 0; I < 6; ++I) {
    if (L == TrueWords[I]) { Res = true; return true; }
    if (L == FalseWords[I]) { Res = false; return true; }
  }
  // An empty generator text would give the empty text a truth value: skip it.
  if (!TrueText.empty() && L == AnsiLowerCase(TrueText)) { Res = true; return true; }
  if (!FalseText.empty() && L == AnsiLowerCase(FalseText)) { Res = false; return true; }
  return false;
}

bool QXReportEvaluateVariant(const Variant& Val, bool& Res, StringView TrueText, StringView FalseText) {
  if (Val.IsEmpty() || Val.IsNull()) { Res = false; return true; }
  if (Val.IsBoolean()) { Res = Val.BoolValue(); return true; }
  if (Val.IsOrdinal()) { Res = Val.OrdinalValue() != 0; return true; }
  if (Val.IsDouble()) { Res = std::fabs(Val.DoubleValue()) >= 1e-8; return true; }
  if (Val.IsString()) return QXReportEvaluateString(Val.StringValue(), Res, TrueText, FalseText);
  return false;
}

// --- comparison -----------------------------------------------------------------------

TQXReportEvaluatorErrorCode QXCompareExpressionValues(TQXExpressionEvaluator& Evaluator, const Variant& A,
                                                      const Variant& B, int& Order) {
  const bool AMissing = VarIsClearOrNull(A), BMissing = VarIsClearOrNull(B);
  if (AMissing || BMissing) {
    Order = AMissing == BMissing ? 0 : (AMissing ? -1 : 1);
    return qxreeOK;
  }
  if (A.IsBoolean() || B.IsBoolean()) {
    bool L, R;
    if (A.IsBoolean()) L = A.BoolValue();
    else if (!Evaluator.EvaluateVariant(A, L)) return qxreeCompareMismatchedOperands;
    if (B.IsBoolean()) R = B.BoolValue();
    else if (!Evaluator.EvaluateVariant(B, R)) return qxreeCompareMismatchedOperands;
    Order = static_cast<int>(L) - static_cast<int>(R);
    return qxreeOK;
  }
  if ((A.IsString() && B.IsNumeric()) || (A.IsNumeric() && B.IsString())) {
    Variant NA = A, NB = B;
    if (!VarToNumber(A.IsString() ? NA : NB, false)) return qxreeWrongArgumentType;
    if (!TQXReportQueryProcessor::CompareVariantsEx(NA, NB, Order, false)) return qxreeCompareMismatchedOperands;
    return qxreeOK;
  }
  if (!TQXReportQueryProcessor::CompareVariantsEx(A, B, Order, false)) return qxreeCompareMismatchedOperands;
  return qxreeOK;
}

// --- value stack ----------------------------------------------------------------------------

void TQXValueStack::Push(const Variant& V) {
  if (FCount == static_cast<int>(FData.size())) FData.resize(FData.size() + 20);
  FData[FCount++] = V;
}

void TQXValueStack::Push(Variant&& V) {
  if (FCount == static_cast<int>(FData.size())) FData.resize(FData.size() + 20);
  FData[FCount++] = std::move(V);
}

bool TQXValueStack::Pop(Variant& V) {
  if (FCount == 0) return false;
  V = std::move(FData[--FCount]);
  return true;
}

// --- evaluator -----------------------------------------------------------------------------

TQXExpressionEvaluator::TQXExpressionEvaluator(TObject* AReportSession, IQXReportTruthValue* AReportGenerator)
    : FReportSession(AReportSession), FReportGenerator(AReportGenerator) {}

bool TQXExpressionEvaluator::EvaluateVariant(const Variant& Val, bool& Res) {
  if (FReportGenerator) return FReportGenerator->EvaluateVariant(Val, Res);
  return QXReportEvaluateVariant(Val, Res);
}

TQXReportEvaluatorErrorCode TQXExpressionEvaluator::Execute(const TQXExpressionItemList& Expression, Variant& Value,
                                                            int& ErrorIndex) {
  Value.Clear();
  ErrorIndex = 0;
  // Work above whatever an outer Execute (one that called a callback) has on the stack.
  TStackScope Scope(FStack);
  const int Base = Scope.Base();
  const int N = Expression.Count();
  auto Fail = [&](TQXReportEvaluatorErrorCode Code, int Index) {
    ErrorIndex = Index;
    return Code;
  };

  for (int I = 0; I < N; ++I) {
    const TQXParserItemType T = Expression.GetItemTypes(I);
    switch (T) {
      case qxpitValue:
        FStack.Push(Expression.GetItemValues(I));
        continue;
      case qxpitArgSep:
        continue;
      case qxpitVariable: {
        const Variant& Item = Expression.GetItemValues(I);
        if (!Item.IsString()) return Fail(qxreeUnknownOperation, I);
        const String& Text = Item.StringValue();
        String Unquoted;
        const bool Quoted = !Text.empty() && Text[0] == u'\'';
        if (Quoted) Unquoted = Text.size() >= 2 ? Text.substr(1, Text.size() - 2) : String();
        const String& Name = Quoted ? Unquoted : Text;
        Variant V;
        int Error = QXCallbackDefaultErrorCode;
        if (!FOnGetIdentifierValue || !FOnGetIdentifierValue(Name, FReportSession, V, Error)) {
          FIdentifierErrorCode = ValidCallbackError(Error);
          FLastIdentifier = Name;
          return Fail(qxreeUnknownVariableOrFunctionError, I);
        }
        FStack.Push(std::move(V));
        continue;
      }
      case qxpitFunction: {
        const Variant& Item = Expression.GetItemValues(I);
        if (!Item.IsString()) return Fail(qxreeUnknownFunction, I);
        const String& Text = Item.StringValue();
        if (Text.size() < 2 || Text[0] < u'0' || Text[0] > u'9') return Fail(qxreeUnknownFunction, I);
        const int ArgCount = Text[0] - u'0';
        if (FStack.Count() - Base < ArgCount) return Fail(qxreeOperandNeeded, I);
        TQXFunctionArguments Args(ArgCount);
        for (int A = ArgCount - 1; A >= 0; --A) FStack.Pop(Args[A]);
        String Name = Text.substr(1);
        Variant Res;
        int Error = QXCallbackDefaultErrorCode;
        if (!FOnCalculateFunction || !FOnCalculateFunction(Name, Args, Res, FReportSession, Error)) {
          FIdentifierErrorCode = ValidCallbackError(Error);
          FLastIdentifier = std::move(Name);
          return Fail(qxreeUnknownVariableOrFunctionError, I);
        }
        FStack.Push(std::move(Res));
        continue;
      }
      default:
        break;
    }
    if (T > qxpitFalse) return Fail(qxreeUnknownOperation, I);
    const int Operands = OpInfo(T).Operands;
    const int Count = FStack.Count();
    if (Count - Base < Operands) return Fail(qxreeOperandNeeded, I);
    TQXReportEvaluatorErrorCode Code;
    if (IsBuiltInFunction(T)) {
      // The operands stay in place on the stack; the result takes the first one's slot.
      if (Operands == 0) {
        FStack.Push(Variant());
        Code = QXReportCalculateBuiltInFunction(*this, T, &FStack.At(Count), FStack.At(Count));
      } else {
        Variant* Args = &FStack.At(Count - Operands);
        Code = QXReportCalculateBuiltInFunction(*this, T, Args, Args[0]);
        FStack.Truncate(Count - Operands + 1);
      }
    } else if (Operands == 2) {
      Code = QXRunExpressionOperator(*this, T, FStack.At(Count - 2), FStack.At(Count - 1));
      FStack.Truncate(Count - 1);
    } else if (Operands == 1) {
      Variant Unused;
      Code = QXRunExpressionOperator(*this, T, FStack.At(Count - 1), Unused);
    } else {
      Code = qxreeUnknownOperation;
    }
    if (Code != qxreeOK) return Fail(Code, I);
  }
  if (FStack.Count() - Base != 1) return Fail(qxreeTooManyOperands, 0);
  Value = std::move(FStack.At(Base));
  return qxreeOK;
}

}  // namespace qx
