// Expression functions: the 57 built-in functions of the expression language, computed
// for the evaluator (fmxQXReportEvaluator), and the base of expression-function plug-ins:
// an object that computes one or more named functions from their evaluated arguments.
// Plug-ins are registered by name with the plug-in manager (fmxQXReportPlugins.h); the
// generator's function callback finds them there and calls CalculateFunction.
#pragma once

#include <cstdint>

#include "Expressions/fmxQXReportEvaluator.h"
#include "Expressions/fmxQXReportParser.h"
#include "Rtl/Object.h"
#include "Rtl/Variant.h"

namespace qx {

/// Longest text that a function may build from a size argument (the one text bound);
/// beyond it the function reports qxreeArgumentOutOfRange.
inline constexpr std::int64_t QXMaxFunctionResultLength = QXMaxTextLength;

/// Computes built-in function F (IsBuiltInFunction(F)) over Args, which holds
/// OpInfo(F).Operands values in source order. Res may be Args[0]; it is written last.
/// Returns qxreeOK or the function's error code. Exceptions of rounding, integer division
/// (div of the smallest 64-bit integer by -1 raises EIntOverflow) and text routines pass
/// through.
TQXReportEvaluatorErrorCode QXReportCalculateBuiltInFunction(TQXExpressionEvaluator& Evaluator, TQXParserItemType F,
                                                             Variant* Args, Variant& Res);

/// The group under which a designer lists a function.
enum TQXExpressionFunctionCategory : int {
  qxefcText = 0,
  qxefcBasicMath,
  qxefcLogical,
  qxefcDateTime,
  qxefcTrogonometric,
  qxefcLogExp,
  qxefcData,
  qxefcConversion,
  qxefcOther,
  qxefcHidden,
};

class TQXReportCustomExpressionFunctionCalculator : public TObject {
 public:
  /// Computes FunctionName from Args into Res. Session is the generation session (or
  /// null outside a generation). False reports failure with Error holding a generation
  /// error code (preset to qxrgeFuncCannotBeCalculated by the caller).
  virtual bool CalculateFunction(const String& FunctionName, const TQXFunctionArguments& Args,
                                 Variant& Res, TObject* Session, int& Error) = 0;
  /// The exact argument count of FunctionName, 0 to 9.
  virtual int GetFunctionArgCount(const String& FunctionName) = 0;
  /// How a designer shows FunctionName; False when the calculator does not know it.
  virtual bool GetFunctionInfo(const String& FunctionName, TQXExpressionFunctionCategory& Category,
                               String& Caption) = 0;
};

}  // namespace qx
