// Expression parser: turns the tokens of an expression (fmxQXReportLexer) into a list of
// items in reverse Polish order for the evaluator (fmxQXReportEvaluator). A shunting-yard
// converter with built-in functions from a fixed name table, custom functions reported by
// a callback, exact argument counts and a nesting limit of ten calls. The calculator
// (fmxQXReportExprCalculator) owns one operator stack and one item list per parsed text.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "Expressions/fmxQXReportLexer.h"
#include "Rtl/Object.h"
#include "Rtl/Strings.h"
#include "Rtl/Variant.h"

namespace qx {

enum TQXParserItemType : std::uint8_t {
  // operators
  qxpitAddition = 0, qxpitSubtraction, qxpitMultiplication, qxpitDivision, qxpitMinus, qxpitPlus,
  qxpitAnd, qxpitOr, qxpitNot, qxpitEqual, qxpitEqualStrict, qxpitNotEqual, qxpitNotEqualStrict,
  qxpitGreater, qxpitLess, qxpitGreaterOrEqual, qxpitLessOrEqual,
  // built-in functions
  qxpitSin, qxpitCos, qxpitTan, qxpitCotan, qxpitRadians, qxpitDegrees, qxpitPi, qxpitMin,
  qxpitMax, qxpitRound, qxpitMod, qxpitDiv, qxpitFloor, qxpitCeil, qxpitTrunc, qxpitAbs,
  qxpitSign, qxpitLog, qxpitLog10, qxpitLn, qxpitExp, qxpitPower, qxpitSqrt, qxpitUpper,
  qxpitLower, qxpitUpperFirst, qxpitToNumber, qxpitToText, qxpitTrim, qxpitLTrim, qxpitRTrim,
  qxpitSubstring, qxpitLeft, qxpitRight, qxpitRepeat, qxpitLen, qxpitNow, qxpitCurDate,
  qxpitCurTime, qxpitMakeDate, qxpitMakeTime, qxpitDateFromParts, qxpitGetDay, qxpitGetMonth,
  qxpitGetYear, qxpitGetHour, qxpitGetMinute, qxpitGetSecond, qxpitGetDayOfWeek,
  qxpitGetWeekOfMonth, qxpitMonthName, qxpitMonthShortName, qxpitDayOfWeekName,
  qxpitDayOfWeekShortName, qxpitIf, qxpitTrue, qxpitFalse,
  // special kinds
  qxpitFunction,        // a custom function; its value is the argument count digit and the name
  qxpitArgSep,          // an argument delimiter
  qxpitOpeningBracket,
  qxpitVariable,        // its value is the identifier text as written
  qxpitValue,           // its value is the literal
};

/// The kinds that can stand on the operator stack.
using TQXParserOperationType = TQXParserItemType;
inline constexpr TQXParserItemType qxpitFirstOperation = qxpitAddition;
inline constexpr TQXParserItemType qxpitLastOperation = qxpitOpeningBracket;

inline constexpr bool IsBuiltInFunction(TQXParserItemType T) { return T >= qxpitSin && T <= qxpitFalse; }

struct TQXOperationInfo {
  int Priority;
  int Operands;  // values taken from the evaluation stack; a function's exact argument count
  bool RightAssoc;
};

/// Priority, operand count and associativity of every operation kind.
const TQXOperationInfo& OpInfo(TQXParserOperationType Op);

/// Maps a lexer operation to its binary (or, for "!", unary) parser item.
TQXParserItemType LexerToParserOperation(TQXLexerOperationType Op);

/// Three parallel arrays of item kinds, values and 1-based text positions. Clear keeps the
/// storage. Indexed reads are unchecked: callers stay below Count().
class TQXParserList : public TObject {
 public:
  int Count() const noexcept { return FCount; }
  void Clear() noexcept { FCount = 0; }
  TQXParserItemType GetItemTypes(int I) const noexcept { return FItemTypes[I]; }
  const Variant& GetItemValues(int I) const noexcept { return FItemValues[I]; }
  int GetItemPositions(int I) const noexcept { return FItemPositions[I]; }

 protected:
  void Append(TQXParserItemType T, Variant V, int Position);
  void RemoveLast() noexcept { --FCount; }

  int FCount = 0;
  std::vector<TQXParserItemType> FItemTypes;
  std::vector<Variant> FItemValues;
  std::vector<int> FItemPositions;
};

/// The operator stack of the parser.
class TQXOperationStack : public TQXParserList {
 public:
  void Push(TQXParserOperationType AOperation, int APosition, const String& AName);
  /// Pops the top when its priority is above APriority, or equal and ADoIfEqual.
  bool PopIfHigherOrEqual(int APriority, bool ADoIfEqual, TQXParserOperationType& AOperation,
                          int& APosition, String& AName);
  /// Pops the top unless the stack is empty or the top is an opening bracket.
  bool PopIfNotOpenBracket(TQXParserOperationType& AOperation, int& APosition, String& AName);
  bool Pop(TQXParserOperationType& AOperation, int& APosition, String& AName);
  /// Pops the top only if it is a built-in or custom function.
  bool PopFunction(TQXParserOperationType& AOperation, int& APosition, String& AName);
  /// The kind of the top item; the stack must not be empty.
  TQXParserOperationType Top() const noexcept { return FItemTypes[FCount - 1]; }
  /// The kind of the item below the top; needs two items.
  TQXParserOperationType BelowTop() const noexcept { return FItemTypes[FCount - 2]; }

 private:
  void TakeTop(TQXParserOperationType& AOperation, int& APosition, String& AName);
};

/// The output of the parser: items in reverse Polish order, run by the evaluator.
class TQXExpressionItemList : public TQXParserList {
 public:
  void AddOperation(TQXParserOperationType AOperation, int APosition, const String& AName);
  void AddValue(const Variant& AValue, int APosition);
  void AddVariable(const String& AName, int APosition);
};

/// Tells whether an identifier (as written, quotes included) names a custom function, and
/// its exact argument count (0 to 9).
using TQXIsFunctionNameEvent = std::function<bool(const String& Name, int& ArgCount)>;

/// Parses S into Items (cleared first) using Stack (cleared first). CharIndex becomes 1 at
/// the start; on failure it is the 1-based position of the error. IsFunctionName may be
/// empty. A callback that reports a count outside 0..9 gives qxpecWrongArgumentCount.
TQXParserErrorCode ParseExpression(StringView S, int& CharIndex, TQXOperationStack& Stack,
                                   TQXExpressionItemList& Items,
                                   const TQXIsFunctionNameEvent& IsFunctionName);

}  // namespace qx
