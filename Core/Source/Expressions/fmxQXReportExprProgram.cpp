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

// Callback codes come from outside the evaluator. One outside 0 to QXCallbackMaxErrorCode is
// replaced by the default, so code that looks it up in the error table stays within bounds.
int ValidCallbackError(int Code) {
  return Code >= 0 && Code <= QXCallbackMaxErrorCode ? Code : QXCallbackDefaultErrorCode;
}

// Relies on the comparison item types being contiguous in the enumeration, from qxpitEqual to
// qxpitLessOrEqual.
bool IsComparison(TQXParserItemType T) { return T >= qxpitEqual && T <= qxpitLessOrEqual; }

// Turns a three-way order (negative, zero, positive) into the answer of one comparison. The
// default branch stands for less-or-equal, so T must have passed IsComparison.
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
  // Doubles within 1e-8 of zero count as False, so 0.000000005 is False. Res is set only when the
  // function returns True.
  if (V.IsBoolean()) Res = V.BoolValue();
  else if (V.IsOrdinal()) Res = V.OrdinalValue() != 0;
  else if (V.IsDouble()) Res = std::fabs(V.DoubleValue()) >= 1e-8;
  else if (V.IsEmpty() || V.IsNull()) Res = false;
  else return false;
  return true;
}

// Resets a program's running flag whichever way its run ends.
class TRunningScope {
 public:
  // Flag may be null: a nested run on its own slots must not clear the flag that belongs to the
  // outer run.
  explicit TRunningScope(bool* Flag) : FFlag(Flag) {}
  ~TRunningScope() {
    if (FFlag) *FFlag = false;
  }

 private:
  bool* FFlag;
};

}  // namespace

// --- compiling ------------------------------------------------------------------------------

TQXExpressionProgram::TQXExpressionProgram(const TQXExpressionItemList& Items, const TQXBindIdentifierEvent& Bind)
    : FItems(Items) {
  // Compile stops at the first item it cannot express and leaves FCompiled False. The half-built
  // steps are then dropped, and ExecuteOther evaluates the item list instead.
  Compile(Bind);
  if (FCompiled) {
    FSlots.resize(FSlotCount);
    FPlainSlots.resize(FSlotCount);
    FPlainConstants.resize(FConstants.size());
    // Constants are classified once here, so a run can read numeric ones without touching their
    // Variants. Both tables share one index.
    for (std::size_t I = 0; I < FConstants.size(); ++I) Classify(FPlainConstants[I], FConstants[I]);
  } else {
    FSteps.clear();
    FConstants.clear();
    FNames.clear();
    FBound.clear();
  }
}

void TQXExpressionProgram::Emit(TOpCode Code, TQXParserItemType Item, std::uint32_t Slot, std::uint32_t Arg,
                                int Index, int Operands) {
  // Index is the item's place in the item list. A failing step returns it as ErrorIndex, from
  // which the calculator finds the position in the text.
  FSteps.push_back(TStep{Code, Item, static_cast<std::uint8_t>(Operands), Slot, Arg, Index});
}

void TQXExpressionProgram::EmitConstant(Variant Value, std::uint32_t Slot, int Index) {
  // The step is emitted before the push, so the current table size is the index the new constant
  // will get.
  Emit(opConst, qxpitValue, Slot, static_cast<std::uint32_t>(FConstants.size()), Index);
  FConstants.push_back(std::move(Value));
}

bool TQXExpressionProgram::IsConstantAt(std::uint32_t Slot, std::size_t FromEnd, std::uint32_t& Constant) const {
  if (FSteps.size() < FromEnd) return false;
  const TStep& S = FSteps[FSteps.size() - FromEnd];
  // A constant step counts only when it fills exactly the asked slot, which makes it the operand
  // itself and not part of some other operand.
  if (S.Code != opConst || S.Slot != Slot) return false;
  Constant = S.Arg;
  return true;
}

// Replaces an operator over numeric constants by its result: for 2 * 3 the two constant steps go
// away and one constant 6 takes the left slot. It changes nothing when it returns False, and the
// caller then emits the ordinary step.
bool TQXExpressionProgram::FoldConstants(TQXParserItemType Item, std::uint32_t Slot, int Operands) {
  std::uint32_t First, Second = 0;
  if (Operands == 2) {
    if (!IsConstantAt(Slot + 1, 1, Second) || !IsConstantAt(Slot, 2, First)) return false;
  } else if (!IsConstantAt(Slot, 1, First)) {
    return false;
  }
  // A is a copy because the operation writes its result into it. The old constants stay in the
  // table, since removing them would shift the indexes that other steps hold.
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
    // A failing operation such as 1 / 0 is not folded, so the error appears when the expression
    // runs, with the position of the operator.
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
  // The operand steps are the last ones in the list, so cutting the tail removes exactly them
  // before the result is added.
  FSteps.resize(FSteps.size() - static_cast<std::size_t>(Operands));
  EmitConstant(std::move(A), Slot, Index);
  return true;
}

// Walks the items in evaluation order and simulates the value stack: Depth is the number of values
// held, and a value's slot is its stack position. For the items a, b, 2, *, + the multiplication
// works in slot 1, the addition in slot 0, and three slots are needed. Each early return leaves
// the program uncompiled.
void TQXExpressionProgram::Compile(const TQXBindIdentifierEvent& Bind) {
  std::uint32_t Depth = 0, MaxDepth = 0;
  const int N = FItems.Count();
  for (int I = 0; I < N; ++I) {
    const TQXParserItemType T = FItems.GetItemTypes(I);
    switch (T) {
      case qxpitValue:
        EmitConstant(FItems.GetItemValues(I), Depth++, I);
        break;
      case qxpitArgSep:
        // An argument separator yields no value, so it takes no slot and no step.
        continue;
      case qxpitVariable: {
        const Variant& Item = FItems.GetItemValues(I);
        if (!Item.IsString()) return;
        const String& Text = Item.StringValue();
        // A name that starts with a quote loses its first and last characters, so callbacks and
        // LastIdentifier get it bare. A lone quote becomes an empty name.
        String Name = !Text.empty() && Text[0] == u'\'' ? (Text.size() >= 2 ? Text.substr(1, Text.size() - 2) : String())
                                                          : Text;
        const Variant* Bound = nullptr;
        // The binder must both return True and supply a pointer; otherwise the name goes to the
        // identifier callback at each run. The pointer is kept and read at every run, so the bound
        // Variant must outlive the program's use.
        if (Bind && Bind(Name, Bound) && Bound) {
          Emit(opBound, T, Depth++, static_cast<std::uint32_t>(FBound.size()), I);
          FBound.push_back(Bound);
        } else {
          Emit(opVariable, T, Depth++, static_cast<std::uint32_t>(FNames.size()), I);
          FNames.push_back(std::move(Name));
        }
        break;
      }
      case qxpitFunction: {
        const Variant& Item = FItems.GetItemValues(I);
        if (!Item.IsString()) return;
        const String& Text = Item.StringValue();
        // The item text is one digit for the argument count followed by the name: "2Total" is
        // Total with two arguments. Without a digit and at least one more character the item list
        // is used.
        if (Text.size() < 2 || Text[0] < u'0' || Text[0] > u'9') return;
        const std::uint32_t Args = Text[0] - u'0';
        if (Depth < Args) return;
        Depth -= Args;
        // The result replaces the first argument's slot. A function without arguments takes the
        // next free slot instead.
        Emit(opCustom, T, Depth++, static_cast<std::uint32_t>(FNames.size()), I, static_cast<int>(Args));
        FNames.push_back(Text.substr(1));
        break;
      }
      default: {
        // The check comes before OpInfo, so item types past qxpitFalse are never looked up there.
        if (T > qxpitFalse) return;
        const int Operands = OpInfo(T).Operands;
        if (Depth < static_cast<std::uint32_t>(Operands)) return;
        if (IsBuiltInFunction(T)) {
          const std::uint32_t Slot = Depth - Operands;
          Depth = Slot + 1;
          // True, False and Pi become constant steps rather than calls, which lets FoldConstants
          // compute something like Pi * 2 at compile time.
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
            // Relies on each of these operators having three consecutive codes: slot, constant,
            // bound. The slot after Slot stays reserved although its step is gone, because
            // MaxDepth was raised when the constant was pushed; RunGeneralRight needs it.
            Emit(static_cast<TOpCode>(Code + 1), T, Slot, Constant, I);
          } else if (Code != opLogic && FSteps.back().Code == opBound && FSteps.back().Slot == Slot + 1) {
            // The same for a bound identifier.
            const std::uint32_t Bound = FSteps.back().Arg;
            FSteps.pop_back();
            Emit(static_cast<TOpCode>(Code + 2), T, Slot, Bound, I);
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
    // Taken after each item, so it records the deepest point even when a later operator removes
    // the steps that reached it.
    if (Depth > MaxDepth) MaxDepth = Depth;
  }
  // A complete expression leaves exactly one value, in slot 0, where RunSteps takes the result. An
  // empty list ends with 0 and stays uncompiled.
  if (Depth != 1) return;
  FSlotCount = MaxDepth;
  FCompiled = true;
}

// --- running --------------------------------------------------------------------------------

namespace {

using TPlain = TQXExpressionProgram::TPlain;
constexpr auto tkInt32 = TQXExpressionProgram::tkInt32;
constexpr auto tkInt64 = TQXExpressionProgram::tkInt64;
constexpr auto tkDouble = TQXExpressionProgram::tkDouble;
constexpr auto tkBool = TQXExpressionProgram::tkBool;
constexpr auto tkVariant = TQXExpressionProgram::tkVariant;

// Relies on the three number kinds coming before tkBool and tkVariant. Booleans are thus not
// numbers here and go through the general routines in arithmetic.
bool IsNumber(const TPlain& P) noexcept { return P.Kind <= tkDouble; }
double AsDouble(const TPlain& P) noexcept { return P.Kind == tkDouble ? P.D : static_cast<double>(P.I); }

}  // namespace

// Reads the kind of V into P: a plain value is copied, anything else stays in V.
[[gnu::always_inline]] inline void TQXExpressionProgram::Classify(TPlain& P, const Variant& V) noexcept {
  if (V.IsDouble()) {
    P.Kind = tkDouble;
    P.D = V.DoubleValue();
  } else if (V.IsInt32()) {
    P.Kind = tkInt32;
    P.I = V.Int32Value();
  } else if (V.IsInt64()) {
    P.Kind = tkInt64;
    P.I = V.Int64Value();
  } else if (V.IsBoolean()) {
    P.Kind = tkBool;
    P.I = V.BoolValue();
  } else {
    // Only the kind is recorded; whoever classifies a value from elsewhere must also copy the
    // Variant into the slot, as opBound does.
    P.Kind = tkVariant;
  }
}

// Writes a plain value into its slot's Variant, for the general routines.
void TQXExpressionProgram::Materialize(const TPlain& P, Variant& V) noexcept {
  // The fast steps update only the plain value, so the slot's Variant may be out of date until
  // this runs. For tkVariant the Variant already is the value and stays untouched.
  switch (P.Kind) {
    case tkInt32: V.SetInt32(static_cast<std::int32_t>(P.I)); return;
    case tkInt64: V.SetInt64(P.I); return;
    case tkDouble: V.SetDouble(P.D); return;
    case tkBool: V.SetBoolean(P.I != 0); return;
    case tkVariant: return;
  }
}

namespace {

// The slots, constants and bound values of one run.
struct TRunSlots {
  // V and T describe the same slots, and K and KP the same constants. The plain entry is the
  // current value unless its kind is tkVariant, which points to the Variant beside it.
  Variant* V;
  TPlain* T;
  const Variant* K;
  const TPlain* KP;
  const Variant* const* B;
};

enum TRightOperand { rsSlot, rsConstant, rsBound };

// Where the right operand of a binary step (opArith to opCompareBound) is.
inline TRightOperand RightOperandOf(TQXExpressionProgram::TOpCode Code) noexcept {
  // The nine codes run in groups of three, so the remainder tells the place: opDivideConst is 4
  // after opArith, and 4 % 3 = 1 is rsConstant.
  return static_cast<TRightOperand>((Code - TQXExpressionProgram::opArith) % 3);
}

// The default truth value of a slot (its plain value, or its Variant when it has none).
bool PlainTruth(const TPlain& A, const Variant& AV, bool& Res) noexcept {
  switch (A.Kind) {
    case tkInt32: case tkInt64: case tkBool: Res = A.I != 0; return true;
    case tkDouble: Res = std::fabs(A.D) >= 1e-8; return true;
    default: return PlainTruth(AV, Res);
  }
}

// The general way for the operator of S on its slot (and the next one): the operands as
// Variants through the operator routine of the item lists.
[[gnu::noinline]] TQXReportEvaluatorErrorCode RunGeneral(TQXExpressionEvaluator& E, const TQXExpressionProgram::TStep& S,
                                                         const TRunSlots& R, int Operands) {
  // A is both the left operand and the place of the result, so the slot has to be classified again
  // afterwards; its old plain value no longer applies.
  Variant& A = R.V[S.Slot];
  TQXExpressionProgram::Materialize(R.T[S.Slot], A);
  TQXReportEvaluatorErrorCode Code;
  if (Operands == 2) {
    TQXExpressionProgram::Materialize(R.T[S.Slot + 1], R.V[S.Slot + 1]);
    Code = QXRunExpressionOperator(E, S.Item, A, R.V[S.Slot + 1]);
  } else {
    Variant Unused;
    Code = QXRunExpressionOperator(E, S.Item, A, Unused);
  }
  TQXExpressionProgram::Classify(R.T[S.Slot], A);
  return Code;
}

// The same for a binary step whose right operand is a constant or a bound identifier: it
// goes into the next slot first.
[[gnu::noinline]] TQXReportEvaluatorErrorCode RunGeneralRight(TQXExpressionEvaluator& E,
                                                              const TQXExpressionProgram::TStep& S, const TRunSlots& R) {
  if (RightOperandOf(S.Code) == rsConstant) {
    // Both forms are filled, because RunGeneral first writes the plain form over the Variant; a
    // stale plain value would replace the constant.
    R.T[S.Slot + 1] = R.KP[S.Arg];
    R.V[S.Slot + 1] = R.K[S.Arg];
  } else if (RightOperandOf(S.Code) == rsBound) {
    R.V[S.Slot + 1] = *R.B[S.Arg];
    TQXExpressionProgram::Classify(R.T[S.Slot + 1], R.V[S.Slot + 1]);
  }
  return RunGeneral(E, S, R, 2);
}

// The plain value of a binary step's right operand (Code is the step's first code of its
// three); Loaded holds it when it is read from a bound identifier.
inline const TPlain& RightOperand(const TQXExpressionProgram::TStep& S, TQXExpressionProgram::TOpCode Code,
                                  const TRunSlots& R, TPlain& Loaded) noexcept {
  // The returned reference may point to Loaded, so the caller must keep Loaded alive while using
  // it. For a text operand only the kind is meaningful, and the caller takes the general way.
  if (S.Code == Code) return R.T[S.Slot + 1];
  if (S.Code == Code + 1) return R.KP[S.Arg];
  TQXExpressionProgram::Classify(Loaded, *R.B[S.Arg]);
  return Loaded;
}

// A built-in function over its operand slots as Variants.
[[gnu::noinline]] TQXReportEvaluatorErrorCode RunBuiltIn(TQXExpressionEvaluator& E, const TQXExpressionProgram::TStep& S,
                                                         const TRunSlots& R) {
  Variant& A = R.V[S.Slot];
  // Without operands nothing overwrites the slot, so a value left by an earlier step or run is
  // cleared first.
  if (S.Operands == 0) A.Clear();
  for (int I = 0; I < S.Operands; ++I) TQXExpressionProgram::Materialize(R.T[S.Slot + I], R.V[S.Slot + I]);
  // The operand slots are adjacent, so &A serves as the argument array. A is also the result,
  // which is allowed because the function writes its result last.
  const TQXReportEvaluatorErrorCode Code = QXReportCalculateBuiltInFunction(E, S.Item, &A, A);
  TQXExpressionProgram::Classify(R.T[S.Slot], A);
  return Code;
}

}  // namespace

TQXReportEvaluatorErrorCode TQXExpressionEvaluator::ExecuteOther(TQXExpressionProgram& Program, Variant& Value,
                                                                 int& ErrorIndex) {
  if (!Program.FCompiled) return Execute(Program.FItems, Value, ErrorIndex);
  // A nested run of this program (a callback evaluating the same text): slots of its own.
  std::vector<Variant> Slots(Program.FSlotCount);
  // Sized like the program's own slots, since the steps address them by the same numbers. They
  // belong to this call, so the outer run keeps its half-finished values.
  std::vector<TQXExpressionProgram::TPlain> Plain(Program.FSlotCount);
  return RunProgram(Program, Slots.data(), Plain.data(), Value, ErrorIndex);
}

TQXReportEvaluatorErrorCode TQXExpressionEvaluator::RunProgram(TQXExpressionProgram& Program, Variant* V,
                                                               TQXExpressionProgram::TPlain* T, Variant& Value,
                                                               int& ErrorIndex) {
  ErrorIndex = 0;
  // The program's own slots are taken for this run; a nested run brings others.
  bool* Running = V == Program.FSlots.data() ? &Program.FRunning : nullptr;
  if (Running) *Running = true;
  // Clears the flag on a return and on an exception alike, so a callback that throws does not
  // leave the program marked as running.
  TRunningScope Scope(Running);
  try {
    return RunSteps(Program, V, T, Value, ErrorIndex);
  } catch (...) {
    Value.Clear();  // as the item list leaves it
    throw;
  }
}

[[gnu::always_inline]] inline TQXReportEvaluatorErrorCode TQXExpressionEvaluator::RunSteps(TQXExpressionProgram& Program, Variant* V,
                                                             TQXExpressionProgram::TPlain* T, Variant& Value,
                                                             int& ErrorIndex) {
  using P = TQXExpressionProgram;
  const TRunSlots Run{V, T, Program.FConstants.data(), Program.FPlainConstants.data(), Program.FBound.data()};
  const Variant* K = Run.K;
  const TPlain* KP = Run.KP;
  // Truth values of plain values are the default ones unless an owner decides them.
  const bool DefaultTruth = FReportGenerator == nullptr;

  for (const P::TStep& S : Program.FSteps) {
    TPlain& A = T[S.Slot];
    TQXReportEvaluatorErrorCode Code = qxreeOK;
    switch (S.Code) {
      case P::opConst:
        A.Kind = KP[S.Arg].Kind;
        A.I = KP[S.Arg].I;
        if (A.Kind == tkVariant) V[S.Slot] = K[S.Arg];
        continue;
      case P::opVariable: {
        const String& Name = Program.FNames[S.Arg];
        Variant& Out = V[S.Slot];
        // The slot may still hold a value from an earlier step or run; the callback gets an empty
        // Variant.
        if (!Out.IsEmpty()) Out.Clear();
        int Error = QXCallbackDefaultErrorCode;
        // A missing callback counts as a failed lookup and reports the default code that Error was
        // preset to.
        if (!FOnGetIdentifierValue || !FOnGetIdentifierValue(Name, FReportSession, Out, Error)) {
          FIdentifierErrorCode = ValidCallbackError(Error);
          FLastIdentifier = Name;
          Code = qxreeUnknownVariableOrFunctionError;
        } else {
          P::Classify(A, Out);
        }
        break;
      }
      case P::opBound: {
        const Variant& From = *Program.FBound[S.Arg];
        P::Classify(A, From);
        // Numbers and Booleans live in the plain slot alone; text, dates and other values need
        // their Variant copied too.
        if (A.Kind == tkVariant) V[S.Slot] = From;
        break;
      }
      case P::opArith:
      case P::opArithConst:
      case P::opArithBound: {
        TPlain Loaded;
        const TPlain& B = RightOperand(S, P::opArith, Run, Loaded);
        // Text, dates, nulls and Booleans leave the fast path here. The choice between the two
        // routines depends on whether the right operand is already in its slot.
        if (!IsNumber(A) || !IsNumber(B)) {
          Code = S.Code == P::opArith ? RunGeneral(*this, S, Run, 2) : RunGeneralRight(*this, S, Run);
        } else if (A.Kind == tkDouble || B.Kind == tkDouble) {
          const double X = AsDouble(A), Y = AsDouble(B);
          const double R = S.Item == qxpitAddition ? X + Y : S.Item == qxpitSubtraction ? X - Y : X * Y;
          if (std::isfinite(R)) {
            A.Kind = tkDouble;
            A.D = R;
          } else {
            Code = qxreeNumOverflow;
          }
        } else {
          std::int64_t R;
          // Integers are computed in 64 bits with overflow detection and never turn into doubles.
          // Two 32-bit operands of 2000000000 add up to 4000000000, which is kept as a 64-bit
          // value; a result beyond 64 bits is reported as overflow.
          const bool Overflow = S.Item == qxpitAddition      ? __builtin_add_overflow(A.I, B.I, &R)
                                : S.Item == qxpitSubtraction ? __builtin_sub_overflow(A.I, B.I, &R)
                                                             : __builtin_mul_overflow(A.I, B.I, &R);
          if (Overflow) {
            Code = qxreeNumOverflow;
          } else {
            // 32 bits only while both sides are 32-bit and the result fits.
            A.Kind = A.Kind == tkInt32 && B.Kind == tkInt32 && R >= INT32_MIN && R <= INT32_MAX ? tkInt32 : tkInt64;
            A.I = R;
          }
        }
        break;
      }
      case P::opDivide:
      case P::opDivideConst:
      case P::opDivideBound: {
        TPlain Loaded;
        const TPlain& B = RightOperand(S, P::opDivide, Run, Loaded);
        if (IsNumber(A) && IsNumber(B)) {
          const double D = AsDouble(B);
          const double R = AsDouble(A) / D;
          // A divisor within 1e-8 of zero counts as zero, and a quotient outside the double range
          // gets the same code. The quotient is computed before this test without harm, as a
          // floating-point division by zero gives infinity or NaN, which is then discarded. The
          // result is a double even for 6 / 3.
          if (std::fabs(D) <= 1e-8 || !std::isfinite(R)) {
            Code = qxreeDivisionByZero;
          } else {
            A.Kind = tkDouble;
            A.D = R;
          }
        } else {
          Code = S.Code == P::opDivide ? RunGeneral(*this, S, Run, 2) : RunGeneralRight(*this, S, Run);
        }
        break;
      }
      case P::opCompare:
      case P::opCompareConst:
      case P::opCompareBound: {
        TPlain Loaded;
        const TPlain& B = RightOperand(S, P::opCompare, Run, Loaded);
        int Order;
        if (IsNumber(A) && IsNumber(B)) {
          if (A.Kind != tkDouble && B.Kind != tkDouble) {
            // Two integers are compared exactly; going through doubles could make neighbouring
            // large values equal.
            Order = A.I == B.I ? 0 : (A.I > B.I ? 1 : -1);
          } else {
            const double X = AsDouble(A), Y = AsDouble(B);
            // Differences below 1e-8 count as equal, so 0.1 + 0.2 equals 0.3. The separate X == Y
            // test covers equal infinities, whose difference is NaN.
            Order = (X == Y || std::fabs(X - Y) < 1e-8) ? 0 : (X > Y ? 1 : -1);
          }
        } else if (A.Kind == tkBool && B.Kind == tkBool) {
          Order = static_cast<int>(A.I - B.I);
        } else {
          Code = S.Code == P::opCompare ? RunGeneral(*this, S, Run, 2) : RunGeneralRight(*this, S, Run);
          // The general routine has already put its answer into the slot and Order is unset, so
          // the code below must be skipped.
          break;
        }
        A.Kind = tkBool;
        A.I = OrderMatches(S.Item, Order);
        break;
      }
      case P::opLogic: {
        bool L, Right;
        // Both operands were evaluated by earlier steps, so nothing is short-circuited except
        // reading their truth values. If either one is text or a date, or a generator decides
        // truth, the whole operator takes the general way.
        if (DefaultTruth && PlainTruth(A, V[S.Slot], L) && PlainTruth(T[S.Slot + 1], V[S.Slot + 1], Right)) {
          A.Kind = tkBool;
          A.I = S.Item == qxpitAnd ? (L && Right) : (L || Right);
        } else {
          Code = RunGeneral(*this, S, Run, 2);
        }
        break;
      }
      case P::opNot: {
        bool L;
        if (DefaultTruth && PlainTruth(A, V[S.Slot], L)) {
          A.Kind = tkBool;
          A.I = !L;
        } else {
          Code = RunGeneral(*this, S, Run, 1);
        }
        break;
      }
      case P::opNegate:
        // Integers go the general way because negating the smallest 64-bit integer overflows; a
        // double only changes its sign.
        if (A.Kind == tkDouble) A.D = -A.D;
        else Code = RunGeneral(*this, S, Run, 1);
        break;
      case P::opPlus:
        // A number stays as it is; other values still need the operator routine, which converts or
        // refuses them.
        if (!IsNumber(A)) Code = RunGeneral(*this, S, Run, 1);
        break;
      case P::opSqrt:
        if (IsNumber(A)) {
          const double X = AsDouble(A);
          // Repeats the checks of the built-in function for a number, so both ways give the same
          // codes.
          if (X <= 0) {
            Code = qxreeArgumentOutOfRange;
          } else {
            const double R = std::sqrt(X);
            if (std::isfinite(R)) {
              A.Kind = tkDouble;
              A.D = R;
            } else {
              Code = qxreeNumOverflow;
            }
          }
        } else {
          Code = RunBuiltIn(*this, S, Run);
        }
        break;
      case P::opIf: {
        bool Cond;
        if (!DefaultTruth || !PlainTruth(A, V[S.Slot], Cond)) {
          // EvaluateVariant reads the Variant, which may be older than the plain value, so the
          // condition is written back first.
          P::Materialize(A, V[S.Slot]);
          if (!EvaluateVariant(V[S.Slot], Cond)) {
            Code = qxreeWrongArgumentType;
            break;
          }
        }
        // The condition and the two values lie in adjacent slots and are all evaluated already;
        // the chosen value moves down into the condition's slot, which becomes the result.
        const std::uint32_t From = S.Slot + (Cond ? 1 : 2);
        // Field by field: the slot was just written that way, and a wide copy would wait for it.
        A.Kind = T[From].Kind;
        A.I = T[From].I;
        if (A.Kind == tkVariant) V[S.Slot] = std::move(V[From]);
        break;
      }
      case P::opBuiltIn:
        Code = RunBuiltIn(*this, S, Run);
        break;
      case P::opCustom: {
        TQXFunctionArguments Args(S.Operands);
        for (int I = 0; I < S.Operands; ++I) {
          P::Materialize(T[S.Slot + I], V[S.Slot + I]);
          // The arguments are moved out, leaving their slots spent; later steps write a slot again
          // before they read it.
          Args[I] = std::move(V[S.Slot + I]);
        }
        const String& Name = Program.FNames[S.Arg];
        // The callback writes to a separate Variant, so a failed call leaves no partial value in
        // the slot.
        Variant Res;
        int Error = QXCallbackDefaultErrorCode;
        if (!FOnCalculateFunction || !FOnCalculateFunction(Name, Args, Res, FReportSession, Error)) {
          FIdentifierErrorCode = ValidCallbackError(Error);
          FLastIdentifier = Name;
          Code = qxreeUnknownVariableOrFunctionError;
        } else {
          V[S.Slot] = std::move(Res);
          P::Classify(A, V[S.Slot]);
        }
        break;
      }
    }
    if (Code != qxreeOK) {
      // The first failing step ends the run, and its item index tells the calculator where in the
      // text the error is.
      ErrorIndex = S.Index;
      Value.Clear();
      return Code;
    }
  }
  // Value is written only now (in place when it holds the kind already), so nothing that
  // runs before sees it changed; an item list clears it first, with the same outcome.
  switch (T[0].Kind) {
    // The result is always in slot 0, because Compile accepts only lists that end with one value.
    // A Variant result is moved out, which is fine since the next run fills the slot again.
    case tkInt32: Value.SetInt32(static_cast<std::int32_t>(T[0].I)); break;
    case tkInt64: Value.SetInt64(T[0].I); break;
    case tkDouble: Value.SetDouble(T[0].D); break;
    case tkBool: Value.SetBoolean(T[0].I != 0); break;
    case tkVariant: Value = std::move(V[0]); break;
  }
  return qxreeOK;
}

}  // namespace qx
