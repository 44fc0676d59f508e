// The library's own expression-function plug-in "char": char(code) gives the text of one
// character from its code point. The unit registers it with the plug-in manager when the
// library starts and removes it when the library ends.
#pragma once

#include "Expressions/fmxQXReportExprFunctions.h"

namespace qx {

class TQXReportCharCodeCalculator : public TQXReportCustomExpressionFunctionCalculator {
 public:
  /// One argument that reads as a whole number n. For n >= 32 that is a code point outside
  /// the surrogate range, Res is that character (a surrogate pair above U+FFFF); for any
  /// other n Res is "?". Another argument count, or an argument that is no whole number,
  /// gives False with Error qxrgeFuncBadParam.
  bool CalculateFunction(const String& FunctionName, const TQXFunctionArguments& Args, Variant& Res,
                         TObject* Session, int& Error) override;
  /// 1 for any name.
  int GetFunctionArgCount(const String& FunctionName) override;
  /// qxefcText, "Char(code)".
  bool GetFunctionInfo(const String& FunctionName, TQXExpressionFunctionCategory& Category,
                       String& Caption) override;
};

// Start-up and shut-down of the unit (counted; called by the package).
void QXInit_fmxQXReportCharCodeCalculator();
void QXFinal_fmxQXReportCharCodeCalculator();

}  // namespace qx
