// The "median" aggregate: a plug-in aggregate calculator that the unit registers with the
// plug-in manager at start-up and unregisters and frees at shut-down.
#pragma once

#include "Expressions/fmxQXReportFunctions.h"

namespace qx {

class TQXReportMedianCalculator : public TQXReportCustomAggregateFunctionCalculator {
 public:
  /// The median of the present, non-null values: the middle one as it is for an odd count,
  /// the mean of the two middle ones (a double) for an even count. False when there is no
  /// value or a value is not a finite number.
  bool CalculateFunction(const String& FunctionName, IQXReportValueMatrix& Ifc, int ValueID, Variant& Res) override;
  /// Always qxrftFloat.
  TQXReportFieldType GetFunctionFieldType(const String& FunctionName, TQXReportFieldType ParamFieldType) override;
  /// Sorts A[First..Last] ascending; the elements must be finite numbers.
  void Sort(TQXReportVariantArray& A, int First, int Last);
};

/// Start-up: creates the calculator and registers it as "median". Shut-down undoes it.
void QXInit_fmxQXReportMedianCalculator();
void QXFinal_fmxQXReportMedianCalculator();

}  // namespace qx
