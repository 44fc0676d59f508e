// Base of expression-function plug-ins: an object that computes one or more named
// functions of the expression language from their evaluated arguments. Plug-ins are
// registered by name with the plug-in manager (fmxQXReportPlugins.h); the generator's
// function callback finds them there and calls CalculateFunction.
#pragma once

#include "Expressions/fmxQXReportEvaluator.h"
#include "Rtl/Object.h"
#include "Rtl/Variant.h"

namespace qx {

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
