// Expression evaluator: runs an item list in reverse Polish order (fmxQXReportParser) on a
// stack of Variants and yields the value of the expression or an error code with the index
// of the failing item. It implements the operators, dispatches the built-in functions
// (fmxQXReportExprFunctions) and reaches outside through two callbacks (identifier values
// and custom functions) and through its owner for the truth value of a value. The unit
// also holds the default truth-value rules, which a generator applies with its own texts.
#pragma once

#include <functional>
#include <vector>

#include "Expressions/fmxQXReportParser.h"
#include "Rtl/Object.h"
#include "Rtl/Strings.h"
#include "Rtl/Variant.h"

namespace qx {

enum TQXReportEvaluatorErrorCode {
  qxreeOK = 0,
  qxreeWrongOperandType = 1,
  qxreeWrongArgumentType = 2,
  qxreeUnknownVariableOrFunctionError = 3,  // a callback refused; its own code is kept apart
  qxreeDivisionByZero = 4,
  qxreeCompareMismatchedOperands = 5,
  qxreeNumOverflow = 6,
  qxreeArgumentOutOfRange = 7,
  qxreeOperandNeeded = 8,      // 8 to 11 arise only from a malformed item list
  qxreeTooManyOperands = 9,
  qxreeUnknownOperation = 10,
  qxreeUnknownFunction = 11,
};

/// Longest text (in UTF-16 code units) that an expression, a script assignment, a query()
/// result or the fields of one string may produce; one bound for all of them, so that a
/// template cannot make a text grow until memory runs out. Concatenation beyond it reports
/// qxreeNumOverflow.
inline constexpr std::int64_t QXMaxTextLength = 16 * 1024 * 1024;

/// Arguments of a custom function, in source order.
using TQXFunctionArguments = std::vector<Variant>;

/// Value of identifier S (surrounding quotes removed). Session is handed through unchanged.
/// True with V on success; False with an error code of the generator's error table in Error.
/// Error is preset to QXCallbackDefaultErrorCode before the call.
using TQXGetIdentifierValueEvent =
    std::function<bool(const String& S, TObject* Session, Variant& V, int& Error)>;

/// Value of custom function FunName over its evaluated arguments. True with Res on success;
/// False with an error code in Error (preset to QXCallbackDefaultErrorCode).
using TQXCalculateFunctionEvent = std::function<bool(
    const String& FunName, const TQXFunctionArguments& Args, Variant& Res, TObject* Session, int& Error)>;

/// The code a failing callback leaves when it sets none, and the code that replaces one
/// outside the generator's error table: the generator's internal error.
inline constexpr int QXCallbackDefaultErrorCode = 43;
/// Highest code of the generator's error table.
inline constexpr int QXCallbackMaxErrorCode = 43;

/// What the evaluator asks of its owner (the generator): the truth value of a value.
class IQXReportTruthValue {
 public:
  virtual ~IQXReportTruthValue() = default;
  /// True with Res when Val has a truth value; False when it has none.
  virtual bool EvaluateVariant(const Variant& Val, bool& Res) = 0;
};

/// The truth value of a text: lower-cased (not trimmed) and compared with the words
/// t y true yes on 1 (True) and f n false no off 0 (False), then with TrueText and
/// FalseText in lower case when they are not empty. False when nothing matches.
bool QXReportEvaluateString(StringView S, bool& Res, StringView TrueText = {}, StringView FalseText = {});

/// The truth value of a value: empty and null are False; integers and Booleans are
/// value <> 0; doubles |value| >= 1e-8; strings by QXReportEvaluateString; other kinds
/// (dates) have none and give False.
bool QXReportEvaluateVariant(const Variant& Val, bool& Res, StringView TrueText = {}, StringView FalseText = {});

/// A stack of Variants whose storage is kept between evaluations.
class TQXValueStack : public TObject {
 public:
  void Push(const Variant& V);
  void Push(Variant&& V);
  /// False on an empty stack (V then untouched).
  bool Pop(Variant& V);
  void Clear() noexcept { FCount = 0; }
  int Count() const noexcept { return FCount; }
  /// Drops values down to NewCount (which must not exceed Count()).
  void Truncate(int NewCount) noexcept { FCount = NewCount; }
  /// The value I from the bottom; unchecked.
  Variant& At(int I) noexcept { return FData[I]; }

 private:
  std::vector<Variant> FData;
  int FCount = 0;
};

class TQXExpressionProgram;
struct TQXPlainValue;

class TQXExpressionEvaluator : public TObject {
 public:
  /// AReportSession is handed to the callbacks; AReportGenerator decides truth values
  /// (nullptr: the default rules of QXReportEvaluateVariant). Neither is owned.
  TQXExpressionEvaluator(TObject* AReportSession, IQXReportTruthValue* AReportGenerator);

  /// Runs Expression. On qxreeOK Value holds the result; otherwise ErrorIndex is the index
  /// of the failing item (0 for qxreeTooManyOperands). Re-entrant: a callback may run
  /// another Execute on this evaluator. Exceptions from routines without an error code of
  /// their own (rounding, integer division, text conversion, callbacks) pass through.
  TQXReportEvaluatorErrorCode Execute(const TQXExpressionItemList& Expression, Variant& Value, int& ErrorIndex);
  /// Runs a compiled program (fmxQXReportExprProgram) with exactly the outcome that
  /// Execute of its item list has: the same value, code, error index and callbacks asked
  /// in the same order. A program that did not compile runs its item list. Re-entrant like
  /// Execute, also for the same program.
  TQXReportEvaluatorErrorCode Execute(TQXExpressionProgram& Program, Variant& Value, int& ErrorIndex);

  /// Meaningful after qxreeUnknownVariableOrFunctionError only.
  int IdentifierErrorCode() const noexcept { return FIdentifierErrorCode; }
  const String& LastIdentifier() const noexcept { return FLastIdentifier; }

  TQXGetIdentifierValueEvent FOnGetIdentifierValue;
  TQXCalculateFunctionEvent FOnCalculateFunction;

  /// The truth value of Val through the owner (or the default rules).
  bool EvaluateVariant(const Variant& Val, bool& Res);

 private:
  // The parts of running a program (fmxQXReportExprProgram).
  TQXReportEvaluatorErrorCode ExecuteOther(TQXExpressionProgram& Program, Variant& Value, int& ErrorIndex);
  TQXReportEvaluatorErrorCode RunProgram(TQXExpressionProgram& Program, Variant* Slots, TQXPlainValue* PlainSlots,
                                         Variant& Value, int& ErrorIndex);
  TQXReportEvaluatorErrorCode RunSteps(TQXExpressionProgram& Program, Variant* Slots, TQXPlainValue* PlainSlots,
                                       Variant& Value, int& ErrorIndex);

  TObject* FReportSession;
  IQXReportTruthValue* FReportGenerator;
  TQXValueStack FStack;
  int FIdentifierErrorCode = 0;
  String FLastIdentifier;
};

/// The operator Op (an operator kind, not a function) on A and, for a binary operator, B.
/// A receives the result; B may be converted in place. The one implementation of the
/// operator rules, for item lists and compiled programs alike.
TQXReportEvaluatorErrorCode QXRunExpressionOperator(TQXExpressionEvaluator& E, TQXParserItemType Op, Variant& A,
                                                    Variant& B);

/// Three-way comparison of the evaluator's comparison operators: null and empty first,
/// Booleans (the other side by its truth value), a string against a number as numbers,
/// everything else by the shared comparison rules (case-insensitive text). Returns qxreeOK
/// with the order in Order, or the failure code.
TQXReportEvaluatorErrorCode QXCompareExpressionValues(TQXExpressionEvaluator& Evaluator, const Variant& A,
                                                      const Variant& B, int& Order);

}  // namespace qx
