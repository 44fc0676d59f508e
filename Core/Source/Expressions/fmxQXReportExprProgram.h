// Compiled expressions: a parsed item list (fmxQXReportParser) turned once into a flat
// program of steps over numbered value slots, which the evaluator (fmxQXReportEvaluator)
// runs without a value stack. A slot is the stack depth the item list would have, so every
// step knows its operands in advance. A slot holds a plain number or Boolean by itself and
// any other value in a Variant; steps work on plain values directly and hand every other
// value to the same operator and function routines the item list uses, so a program and
// its item list give the same value, error code, error index and callback calls. The
// calculator (fmxQXReportExprCalculator) keeps one program per cached text.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "Expressions/fmxQXReportEvaluator.h"
#include "Expressions/fmxQXReportParser.h"
#include "Rtl/Object.h"
#include "Rtl/Strings.h"
#include "Rtl/Variant.h"

namespace qx {

/// A plain number or Boolean of a program's slot, or tkVariant when the slot's Variant
/// holds the value (internal to the evaluator's run).
struct TQXPlainValue {
  enum TKind : std::uint8_t { tkInt32, tkInt64, tkDouble, tkBool, tkVariant };
  TKind Kind;  // trivial, so that a run's temporaries cost nothing; value-initialized: int32 0
  union {
    std::int64_t I;  // integers, and Booleans as 0 or 1
    double D;
  };
};

/// Binds identifier S (surrounding quotes removed) once, when a text is compiled: True with
/// Value pointing to a Variant that the application keeps up to date and alive as long as
/// the calculator; every run then reads that Variant and asks no identifier callback for S.
/// False leaves S to the identifier callback, asked at every run.
using TQXBindIdentifierEvent = std::function<bool(const String& S, const Variant*& Value)>;

class TQXExpressionProgram : public TObject {
 public:
  /// Compiles Items, which must outlive the program and stay unchanged, binding identifiers
  /// through Bind when it is set. An item list that is not well formed (the parser makes
  /// none) gives a program that runs the list itself.
  explicit TQXExpressionProgram(const TQXExpressionItemList& Items, const TQXBindIdentifierEvent& Bind = nullptr);

  /// False when the program runs its item list (see the constructor).
  bool Compiled() const noexcept { return FCompiled; }
  const TQXExpressionItemList& Items() const noexcept { return FItems; }
  /// Number of steps (0 when not compiled); constants folded at compile time take none.
  int StepCount() const noexcept { return static_cast<int>(FSteps.size()); }

  // --- the form of a program, for the evaluator's run only ---

  /// A slot's plain value; with tkVariant the value is the slot's Variant.
  using TKind = TQXPlainValue::TKind;
  using TPlain = TQXPlainValue;
  static constexpr TKind tkInt32 = TQXPlainValue::tkInt32, tkInt64 = TQXPlainValue::tkInt64,
                         tkDouble = TQXPlainValue::tkDouble, tkBool = TQXPlainValue::tkBool,
                         tkVariant = TQXPlainValue::tkVariant;

  enum TOpCode : std::uint8_t {
    opConst,        // slot = constant
    opVariable,     // slot = value of a named identifier
    opBound,        // slot = value of a bound identifier
    // Binary operators in threes by where the right operand is: slot + 1, a constant, or
    // a bound identifier (which then takes no step of its own).
    opArith,        // + - *
    opArithConst,
    opArithBound,
    opDivide,       // /
    opDivideConst,
    opDivideBound,
    opCompare,      // comparisons
    opCompareConst,
    opCompareBound,
    opLogic,        // & | on slot and slot + 1
    opNot,
    opNegate,       // unary -
    opPlus,         // unary +
    opSqrt,
    opIf,
    opBuiltIn,      // any other built-in function
    opCustom,       // a custom function through the callback
  };

  struct TStep {
    TOpCode Code;
    TQXParserItemType Item;  // the item kind (operator or function)
    std::uint8_t Operands;   // a function's argument count
    std::uint32_t Slot;      // the result slot, also the first operand's
    std::uint32_t Arg;       // constant or name index, or the argument count
    std::int32_t Index;      // the item index that an error reports
  };

  /// Reads V into P: a plain number or Boolean is copied, any other value stays in V.
  static void Classify(TPlain& P, const Variant& V) noexcept;
  /// Writes a plain P into V (its slot's Variant), for the routines that take Variants.
  static void Materialize(const TPlain& P, Variant& V) noexcept;

 private:
  friend class TQXExpressionEvaluator;

  void Compile(const TQXBindIdentifierEvent& Bind);
  void Emit(TOpCode Code, TQXParserItemType Item, std::uint32_t Slot, std::uint32_t Arg, int Index,
            int Operands = 0);
  void EmitConstant(Variant Value, std::uint32_t Slot, int Index);
  /// Replaces an operator over constant operands by its value when that value is certain
  /// (plain numbers, no error); True when it did.
  bool FoldConstants(TQXParserItemType Item, std::uint32_t Slot, int Operands);
  /// True with the constant's index when the step that produced Slot is a constant.
  bool IsConstantAt(std::uint32_t Slot, std::size_t FromEnd, std::uint32_t& Constant) const;

  const TQXExpressionItemList& FItems;
  bool FCompiled = false;
  std::vector<TStep> FSteps;
  std::vector<Variant> FConstants;
  std::vector<TPlain> FPlainConstants;  // the constants as plain values
  std::vector<String> FNames;
  std::vector<const Variant*> FBound;  // values of bound identifiers
  std::uint32_t FSlotCount = 0;
  // The slots of a run; a nested run of the same program (from a callback) takes its own.
  std::vector<Variant> FSlots;
  std::vector<TPlain> FPlainSlots;
  bool FRunning = false;
};

// The common case inline: a compiled program that is not running already.
inline TQXReportEvaluatorErrorCode TQXExpressionEvaluator::Execute(TQXExpressionProgram& Program, Variant& Value,
                                                                   int& ErrorIndex) {
  if (!Program.FCompiled || Program.FRunning) return ExecuteOther(Program, Value, ErrorIndex);
  return RunProgram(Program, Program.FSlots.data(), Program.FPlainSlots.data(), Value, ErrorIndex);
}

}  // namespace qx
