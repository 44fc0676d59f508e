// Aggregate functions: the value-matrix interface through which aggregates read the values
// a cross-tab collected, the nine built-in aggregates (min, max, sum, average, var.s,
// var.p, stdev.s, stdev.p, count), name resolution with plug-in aggregates first, the
// result kind of an aggregate, and the base class of plug-in aggregates. The cross-tab
// structures of the generator implement the matrix; "median" is a plug-in
// (fmxQXReportMedianCalculator).
#pragma once

#include <memory>

#include "Data/fmxQXReportDataProvider.h"
#include "Expressions/fmxQXReportTypes.h"
#include "Rtl/Object.h"
#include "Rtl/Strings.h"
#include "Rtl/Variant.h"

namespace qx {

/// The values of a cross-tab as aggregates read them. A present cell is a cell (r, c) with
/// R1 <= r <= R2, C1 <= c <= C2 and a non-negative entry in GetIndexes(r)[c]; its value is
/// that element of GetValues(ValueID). Held by std::shared_ptr.
class IQXReportValueMatrix {
 public:
  virtual ~IQXReportValueMatrix() = default;
  /// The rows R1..R2 and columns C1..C2 that an aggregate covers.
  virtual void GetRange(int& R1, int& R2, int& C1, int& C2) = 0;
  /// For row R, one entry per column: the index of the cell's value, negative when empty.
  /// The array belongs to the matrix and stays valid until the matrix changes.
  virtual const TQXReportIntegerArray& GetIndexes(int R) = 0;
  /// The values of one value field, indexed by the entries of GetIndexes; owned by the
  /// matrix like GetIndexes (a reference, so that an aggregate never copies all values).
  virtual const TQXReportVariantArray& GetValues(int ValueID) = 0;
  virtual TQXReportFieldType GetFieldType(int ValueID) = 0;
  /// True when the matrix has collected its rows.
  virtual bool IsReady() = 0;
  /// The value field of a name, -1 if none.
  virtual int GetValueID(const String& ValueName) = 0;
};
using IQXReportValueMatrixPtr = std::shared_ptr<IQXReportValueMatrix>;

enum TQXReportFunction {
  qxrfMin = 0,
  qxrfMax,
  qxrfSum,
  qxrfAverage,
  qxrfVarS,
  qxrfVarP,
  qxrfStDevS,
  qxrfStDevP,
  qxrfCount,
  qxrfCustomCalculator,  // a plug-in aggregate
};

/// Names of the nine built-in aggregates, in the order of TQXReportFunction.
extern const char16_t* const QXReportFunctionStr[9];

/// Base of plug-ins that compute named aggregates over a value matrix.
class TQXReportCustomAggregateFunctionCalculator : public TObject {
 public:
  /// Computes FunctionName over the present cells of value field ValueID; False when it
  /// cannot be computed.
  virtual bool CalculateFunction(const String& FunctionName, IQXReportValueMatrix& Ifc, int ValueID,
                                 Variant& Res) = 0;
  /// The kind of the result for a value field of kind ParamFieldType; qxrftUnknown refuses
  /// the field.
  virtual TQXReportFieldType GetFunctionFieldType(const String& FunctionName, TQXReportFieldType ParamFieldType) = 0;
};

/// Resolves Name: a plug-in aggregate registered under it (any letter case) gives
/// qxrfCustomCalculator and that object; otherwise Calculator is nullptr and the lower-cased
/// name is matched against the nine built-in names. False when nothing matches.
bool GetAggregateFunction(const String& Name, TQXReportFunction& Func,
                          TQXReportCustomAggregateFunctionCalculator*& Calculator);

/// Computes a built-in aggregate over the present cells of ValueID. Res starts null and
/// stays null when the result is False. Null values (empty fields) are skipped. "min",
/// "max" and "sum" need an integer or float field (64-bit integer or double result; a sum
/// that leaves the 64-bit range gives False); "average", variances and deviations give
/// doubles and need at least one value (var.s and stdev.s two); "count" always succeeds.
/// qxrfCustomCalculator gives False.
bool CalculateAggregateFunction(TQXReportFunction Func, IQXReportValueMatrix& Matrix, int ValueID, Variant& Res);

/// The kind of an aggregate's result for a value field of kind FieldType: qxrftUnknown
/// unless FieldType is integer or float; min, max and sum keep it; the averages, variances
/// and deviations give float; count gives integer; qxrfCustomCalculator gives qxrftUnknown.
TQXReportFieldType GetFunctionFieldType(TQXReportFunction Func, TQXReportFieldType FieldType);

}  // namespace qx
