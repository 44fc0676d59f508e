// Compiled expressions: compiling an item list into steps, and the evaluator's run of a
// program. Every step that meets a value other than a plain number calls the routine the
// item list would call (QXRunExpressionOperator, QXReportCalculateBuiltInFunction), so the
// fast cases only ever skip work, never change an outcome.
#include "Expressions/fmxQXReportExprProgram.h"

#include <cmath>

#include "Expressions/fmxQXReportEvaluator.h"
#include "Expressions/fmxQXReportExprFunctions.h"
#include "Expressions/fmxQXReportNumericOps.h"
#include "Rtl/Exceptions.h"

namespace qx {
namespace {

int ValidCallbackError(int Code) {
  return Code >= 0 && Code <= QXCallbackMaxErrorCode ? Code : QXCallbackDefaultErrorCode;
}

bool IsComparison(TQXParserItemType T) { return T >= qxpitEqual && T <= qxpitLessOrEqual; }

// The order of two plain numbers by the comparison rule of the expression language
// (QXCompareExpressionValues): integers exactly, otherwise as doubles that are equal within
// 1e-8. False when a side is not a number.
bool NumericOrder(const Variant& A, const Variant& B, int& Order) noexcept {
  if (A.IsOrdinal() && B.IsOrdinal()) {
    const std::int64_t X = A.OrdinalValue(), Y = B.OrdinalValue();
    Order = X == Y ? 0 : (X > Y ? 1 : -1);
    return true;
  }
  if (!A.IsNumeric() || !B.IsNumeric()) return false;
  const double X = QXNumericAsDouble(A), Y = QXNumericAsDouble(B);
  Order = (X == Y || std::fabs(X - Y) < 1e-8) ? 0 : (X > Y ? 1 : -1);
  return true;
}

bool OrderMatches(TQXParserItemType T, int Order) noexcept {
  switch (T) {
    case qxpitEqual: case qxpitEqualStrict: return Order == 0;
    case qxpitNotEqual: case qxpitNotEqualStrict: return Order != 0;
    case qxpitGreater: return Order > 0;
    case qxpitLess: return Order < 0;
    case qxpitGreaterOrEqual: return Order >= 0;
    default: return Order <= 0;
  }
}

// The default truth value of a value that is no text (QXReportEvaluateVariant); False for
// text and dates, which take the general way.
bool PlainTruth(const Variant& V, bool& Res) noexcept {
  if (V.IsBoolean()) Res = V.BoolValue();
  else if (V.IsInt32()) Res = V.Int32Value() != 0;
  else if (V.IsDouble()) Res = std::fabs(V.DoubleValue()) >= 1e-8;
  else if (V.IsInt64()) Res = V.Int64Value() != 0;
  else if (V.IsEmpty() || V.IsNull()) Res = false;
  else return false;
  return true;
}

// Resets a program's running flag whichever way its run ends.
class TRunningScope {
 public:
  explicit TRunningScope(bool* Flag) : FFlag(Flag) {}
  ~TRunningScope() {
    if (FFlag) *FFlag = false;
  }

 private:
  bool* FFlag;
};

}  // namespace

// --- compiling ------------------------------------------------------------------------------

TQXExpressionProgram::TQXExpressionProgram(const TQXExpressionItemList& Items) : FItems(Items) {
  Compile();
  if (FCompiled) {
    FSlots.resize(FSlotCount);
  } else {
    FSteps.clear();
    FConstants.clear();
    FNames.clear();
  }
}

void TQXExpressionProgram::Emit(TOpCode Code, TQXParserItemType Item, std::uint32_t Slot, std::uint32_t Arg,
                                int Index, int Operands) {
  FSteps.push_back(TStep{Code, Item, static_cast<std::uint8_t>(Operands), Slot, Arg, Index});
}

void TQXExpressionProgram::EmitConstant(Variant Value, std::uint32_t Slot, int Index) {
  Emit(opConst, qxpitValue, Slot, static_cast<std::uint32_t>(FConstants.size()), Index);
  FConstants.push_back(std::move(Value));
}

bool TQXExpressionProgram::IsConstantAt(std::uint32_t Slot, std::size_t FromEnd, std::uint32_t& Constant) const {
  if (FSteps.size() < FromEnd) return false;
  const TStep& S = FSteps[FSteps.size() - FromEnd];
  if (S.Code != opConst || S.Slot != Slot) return false;
  Constant = S.Arg;
  return true;
}

bool TQXExpressionProgram::FoldConstants(TQXParserItemType Item, std::uint32_t Slot, int Operands) {
  std::uint32_t First, Second = 0;
  if (Operands == 2) {
    if (!IsConstantAt(Slot + 1, 1, Second) || !IsConstantAt(Slot, 2, First)) return false;
  } else if (!IsConstantAt(Slot, 1, First)) {
    return false;
  }
  Variant A = FConstants[First];
  if (!A.IsNumeric()) return false;
  if (Operands == 2) {
    const Variant& B = FConstants[Second];
    if (!B.IsNumeric()) return false;
    TQXReportEvaluatorErrorCode Code = qxreeOK;
    if (Item == qxpitDivision) Code = QXNumericDivision(A, B);
    else if (Item == qxpitAddition || Item == qxpitSubtraction || Item == qxpitMultiplication)
      QXNumericArithmetic(Item, A, B, Code);
    else return false;
    if (Code != qxreeOK) return false;
  } else if (Item == qxpitMinus) {
    try {
      A = -A;
    } catch (const Exception&) {
      return false;  // the smallest 64-bit integer: the run reports the overflow
    }
  } else if (Item != qxpitPlus) {
    return false;
  }
  const int Index = FSteps.back().Index;
  FSteps.resize(FSteps.size() - static_cast<std::size_t>(Operands));
  EmitConstant(std::move(A), Slot, Index);
  return true;
}

void TQXExpressionProgram::Compile() {
  std::uint32_t Depth = 0, MaxDepth = 0;
  const int N = FItems.Count();
  for (int I = 0; I < N; ++I) {
    const TQXParserItemType T = FItems.GetItemTypes(I);
    switch (T) {
      case qxpitValue:
        EmitConstant(FItems.GetItemValues(I), Depth++, I);
        break;
      case qxpitArgSep:
        continue;
      case qxpitVariable: {
        const Variant& Item = FItems.GetItemValues(I);
        if (!Item.IsString()) return;
        const String& Text = Item.StringValue();
        Emit(opVariable, T, Depth++, static_cast<std::uint32_t>(FNames.size()), I);
        if (!Text.empty() && Text[0] == u'\'') FNames.push_back(Text.size() >= 2 ? Text.substr(1, Text.size() - 2) : String());
        else FNames.push_back(Text);
        break;
      }
      case qxpitFunction: {
        const Variant& Item = FItems.GetItemValues(I);
        if (!Item.IsString()) return;
        const String& Text = Item.StringValue();
        if (Text.size() < 2 || Text[0] < u'0' || Text[0] > u'9') return;
        const std::uint32_t Args = Text[0] - u'0';
        if (Depth < Args) return;
        Depth -= Args;
        Emit(opCustom, T, Depth++, static_cast<std::uint32_t>(FNames.size()), I, static_cast<int>(Args));
        FNames.push_back(Text.substr(1));
        break;
      }
      default: {
        if (T > qxpitFalse) return;
        const int Operands = OpInfo(T).Operands;
        if (Depth < static_cast<std::uint32_t>(Operands)) return;
        if (IsBuiltInFunction(T)) {
          const std::uint32_t Slot = Depth - Operands;
          Depth = Slot + 1;
          if (T == qxpitTrue) EmitConstant(Variant(true), Slot, I);
          else if (T == qxpitFalse) EmitConstant(Variant(false), Slot, I);
          else if (T == qxpitPi) EmitConstant(Variant(3.141592653589793), Slot, I);
          else Emit(T == qxpitSqrt ? opSqrt : T == qxpitIf ? opIf : opBuiltIn, T, Slot, 0, I, Operands);
          break;
        }
        if (Operands == 2) {
          const std::uint32_t Slot = Depth - 2;
          Depth = Slot + 1;
          if (FoldConstants(T, Slot, 2)) break;
          TOpCode Code;
          if (T == qxpitAddition || T == qxpitSubtraction || T == qxpitMultiplication) Code = opArith;
          else if (T == qxpitDivision) Code = opDivide;
          else if (IsComparison(T)) Code = opCompare;
          else if (T == qxpitAnd || T == qxpitOr) Code = opLogic;
          else return;
          std::uint32_t Constant;
          if (Code != opLogic && IsConstantAt(Slot + 1, 1, Constant)) {
            // The right operand is a constant: read it where it is instead of copying it.
            FSteps.pop_back();
            Code = Code == opArith ? opArithConst : Code == opDivide ? opDivideConst : opCompareConst;
            Emit(Code, T, Slot, Constant, I);
          } else {
            Emit(Code, T, Slot, 0, I);
          }
          break;
        }
        if (Operands == 1) {
          const std::uint32_t Slot = Depth - 1;
          if (FoldConstants(T, Slot, 1)) break;
          if (T == qxpitMinus) Emit(opNegate, T, Slot, 0, I);
          else if (T == qxpitPlus) Emit(opPlus, T, Slot, 0, I);
          else if (T == qxpitNot) Emit(opNot, T, Slot, 0, I);
          else return;
          break;
        }
        return;
      }
    }
    if (Depth > MaxDepth) MaxDepth = Depth;
  }
  if (Depth != 1) return;
  FSlotCount = MaxDepth;
  FCompiled = true;
}

// --- running --------------------------------------------------------------------------------

TQXReportEvaluatorErrorCode TQXExpressionEvaluator::Execute(TQXExpressionProgram& Program, Variant& Value,
                                                            int& ErrorIndex) {
  if (!Program.FCompiled) return Execute(Program.FItems, Value, ErrorIndex);
  Value.Clear();
  ErrorIndex = 0;
  // A nested run of this program (a callback evaluating the same text) gets slots of its own.
  std::vector<Variant> Nested;
  Variant* F;
  bool* Running = nullptr;
  if (Program.FRunning) {
    Nested.resize(Program.FSlotCount);
    F = Nested.data();
  } else {
    Program.FRunning = true;
    Running = &Program.FRunning;
    F = Program.FSlots.data();
  }
  TRunningScope Scope(Running);
  const Variant* K = Program.FConstants.data();
  // Truth values of plain values are the default ones unless an owner decides them.
  const bool PlainTruthValues = FReportGenerator == nullptr;
  auto Truth = [&](const Variant& V, bool& Res) { return PlainTruthValues && PlainTruth(V, Res); };

  for (const TQXExpressionProgram::TStep& S : Program.FSteps) {
    Variant& A = F[S.Slot];
    TQXReportEvaluatorErrorCode Code = qxreeOK;
    switch (S.Code) {
      case TQXExpressionProgram::opConst:
        A = K[S.Arg];
        continue;
      case TQXExpressionProgram::opVariable: {
        const String& Name = Program.FNames[S.Arg];
        A.Clear();
        int Error = QXCallbackDefaultErrorCode;
        if (!FOnGetIdentifierValue || !FOnGetIdentifierValue(Name, FReportSession, A, Error)) {
          FIdentifierErrorCode = ValidCallbackError(Error);
          FLastIdentifier = Name;
          Code = qxreeUnknownVariableOrFunctionError;
        }
        break;
      }
      case TQXExpressionProgram::opArith: {
        Variant& B = F[S.Slot + 1];
        if (!QXNumericArithmetic(S.Item, A, B, Code)) Code = QXRunExpressionOperator(*this, S.Item, A, B);
        break;
      }
      case TQXExpressionProgram::opArithConst:
        if (!QXNumericArithmetic(S.Item, A, K[S.Arg], Code)) {
          Variant& B = F[S.Slot + 1];
          B = K[S.Arg];
          Code = QXRunExpressionOperator(*this, S.Item, A, B);
        }
        break;
      case TQXExpressionProgram::opDivide: {
        Variant& B = F[S.Slot + 1];
        if (A.IsNumeric() && B.IsNumeric()) Code = QXNumericDivision(A, B);
        else Code = QXRunExpressionOperator(*this, S.Item, A, B);
        break;
      }
      case TQXExpressionProgram::opDivideConst:
        if (A.IsNumeric() && K[S.Arg].IsNumeric()) {
          Code = QXNumericDivision(A, K[S.Arg]);
        } else {
          Variant& B = F[S.Slot + 1];
          B = K[S.Arg];
          Code = QXRunExpressionOperator(*this, S.Item, A, B);
        }
        break;
      case TQXExpressionProgram::opCompare: {
        Variant& B = F[S.Slot + 1];
        int Order;
        if (NumericOrder(A, B, Order)) A.SetBoolean(OrderMatches(S.Item, Order));
        else Code = QXRunExpressionOperator(*this, S.Item, A, B);
        break;
      }
      case TQXExpressionProgram::opCompareConst: {
        int Order;
        if (NumericOrder(A, K[S.Arg], Order)) {
          A.SetBoolean(OrderMatches(S.Item, Order));
        } else {
          Variant& B = F[S.Slot + 1];
          B = K[S.Arg];
          Code = QXRunExpressionOperator(*this, S.Item, A, B);
        }
        break;
      }
      case TQXExpressionProgram::opLogic: {
        Variant& B = F[S.Slot + 1];
        bool L, R;
        if (Truth(A, L) && Truth(B, R)) A.SetBoolean(S.Item == qxpitAnd ? (L && R) : (L || R));
        else Code = QXRunExpressionOperator(*this, S.Item, A, B);
        break;
      }
      case TQXExpressionProgram::opNot: {
        bool L;
        if (Truth(A, L)) {
          A.SetBoolean(!L);
        } else {
          Variant Unused;
          Code = QXRunExpressionOperator(*this, S.Item, A, Unused);
        }
        break;
      }
      case TQXExpressionProgram::opNegate:
        if (A.IsDouble()) {
          A.SetDouble(-A.DoubleValue());
        } else {
          Variant Unused;
          Code = QXRunExpressionOperator(*this, S.Item, A, Unused);
        }
        break;
      case TQXExpressionProgram::opPlus:
        if (!A.IsNumeric()) {
          Variant Unused;
          Code = QXRunExpressionOperator(*this, S.Item, A, Unused);
        }
        break;
      case TQXExpressionProgram::opSqrt:
        if (A.IsNumeric()) {
          const double X = QXNumericAsDouble(A);
          if (X <= 0) {
            Code = qxreeArgumentOutOfRange;
          } else {
            const double R = std::sqrt(X);
            if (std::isfinite(R)) A.SetDouble(R);
            else Code = qxreeNumOverflow;
          }
        } else {
          Code = QXReportCalculateBuiltInFunction(*this, S.Item, &A, A);
        }
        break;
      case TQXExpressionProgram::opIf: {
        bool Cond;
        if (!Truth(A, Cond) && !EvaluateVariant(A, Cond)) Code = qxreeWrongArgumentType;
        else A = std::move(F[S.Slot + (Cond ? 1 : 2)]);
        break;
      }
      case TQXExpressionProgram::opBuiltIn:
        if (S.Operands == 0) A.Clear();
        Code = QXReportCalculateBuiltInFunction(*this, S.Item, &A, A);
        break;
      case TQXExpressionProgram::opCustom: {
        TQXFunctionArguments Args(S.Operands);
        for (int I = 0; I < S.Operands; ++I) Args[I] = std::move(F[S.Slot + I]);
        const String& Name = Program.FNames[S.Arg];
        Variant Res;
        int Error = QXCallbackDefaultErrorCode;
        if (!FOnCalculateFunction || !FOnCalculateFunction(Name, Args, Res, FReportSession, Error)) {
          FIdentifierErrorCode = ValidCallbackError(Error);
          FLastIdentifier = Name;
          Code = qxreeUnknownVariableOrFunctionError;
        } else {
          A = std::move(Res);
        }
        break;
      }
    }
    if (Code != qxreeOK) {
      ErrorIndex = S.Index;
      return Code;
    }
  }
  Value = std::move(F[0]);
  return qxreeOK;
}

}  // namespace qx
