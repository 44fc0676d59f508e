// Aggregate functions: name resolution and the nine built-in aggregates.
#include "Expressions/fmxQXReportFunctions.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "Expressions/fmxQXReportPlugins.h"

namespace qx {

// Computes aggregates over the present, non-null cells of a value matrix, and resolves their names
// and result kinds. One cell walk feeds every calculation through a callback, and a callback that
// returns False ends the walk and makes the aggregate fail. Minimum, maximum and sum accumulate in
// 64-bit integers or in long double depending on the field kind, while average, variance and
// deviation share one two-pass calculation. A name's position in this table is cast straight to
// TQXReportFunction, so the table and the enum must change together.
const char16_t* const QXReportFunctionStr[9] = {u"min",   u"max",     u"sum",     u"average", u"var.s",
                                                u"var.p", u"stdev.s", u"stdev.p", u"count"};

namespace {

// Calls Fn(const Variant&) for the value of every present cell that is not null, row by
// row and column by column. False when the matrix hands out an index outside its values.
template <typename F>
bool ForEachValue(IQXReportValueMatrix& Matrix, int ValueID, F&& Fn) {
  // The initial bounds describe an empty range, which counts as success with no calls to Fn.
  int R1 = 0, R2 = -1, C1 = 0, C2 = -1;
  Matrix.GetRange(R1, R2, C1, C2);
  if (R2 < R1 || C2 < C1) return true;
  const TQXReportVariantArray& Values = Matrix.GetValues(ValueID);
  for (int R = R1; R <= R2; ++R) {
    const TQXReportIntegerArray& Indexes = Matrix.GetIndexes(R);
    // A row may have fewer entries than the range has columns: with C1 = -1, C2 = 5 and three
    // entries, columns 0 to 2 are read.
    const int Last = std::min<int>(C2, static_cast<int>(Indexes.size()) - 1);
    for (int C = std::max(C1, 0); C <= Last; ++C) {
      const std::int32_t I = Indexes[C];
      if (I < 0) continue;
      if (static_cast<std::size_t>(I) >= Values.size()) return false;
      const Variant& V = Values[I];
      if (VarIsClearOrNull(V)) continue;
      // False from Fn stops the walk at once, so callers cannot tell a rejected value from a bad
      // index.
      if (!Fn(V)) return false;
    }
  }
  return true;
}

bool ToInt(const Variant& V, std::int64_t& Out) {
  // VarToNumber converts in place, so it works on a copy and the matrix keeps its value.
  Variant N = V;
  if (!VarToNumber(N, true)) return false;
  Out = N.OrdinalValue();
  return true;
}

bool ToFloat(const Variant& V, long double& Out) {
  Variant N = V;
  if (!VarToNumber(N, false)) return false;
  Out = N.IsDouble() ? N.DoubleValue() : static_cast<long double>(N.OrdinalValue());
  // An infinity or NaN is refused here, before it can reach a sum or a comparison.
  return std::isfinite(Out);
}

bool MinMaxSumInt(TQXReportFunction Func, IQXReportValueMatrix& M, int ID, Variant& Res) {
  std::int64_t Acc = 0;
  bool Any = false;
  const bool Ok = ForEachValue(M, ID, [&](const Variant& V) {
    std::int64_t X;
    if (!ToInt(V, X)) return false;
    if (Func == qxrfSum) return !__builtin_add_overflow(Acc, X, &Acc);
    // Any makes the first value replace the initial 0; without it the minimum of 5 and 8 would be
    // 0.
    if (!Any || (Func == qxrfMin ? X < Acc : X > Acc)) Acc = X;
    Any = true;
    return true;
  });
  // A sum over no values succeeds with 0, but a minimum or maximum needs at least one value.
  if (!Ok || (Func != qxrfSum && !Any)) return false;
  Res = Variant(Acc);
  return true;
}

bool MinMaxSumFloat(TQXReportFunction Func, IQXReportValueMatrix& M, int ID, Variant& Res) {
  long double Acc = 0;
  bool Any = false;
  const bool Ok = ForEachValue(M, ID, [&](const Variant& V) {
    long double X;
    if (!ToFloat(V, X)) return false;
    if (Func == qxrfSum) Acc += X;
    else if (!Any || (Func == qxrfMin ? X < Acc : X > Acc)) Acc = X;
    Any = true;
    return true;
  });
  if (!Ok || (Func != qxrfSum && !Any)) return false;
  const double D = static_cast<double>(Acc);
  // The total can be finite in a wider long double yet too large for a double: 1e308 + 1e308 fails
  // here.
  if (!std::isfinite(D)) return false;
  Res = Variant(D);
  return true;
}

// Count, mean and the sum of squared deviations of the present values.
bool Moments(IQXReportValueMatrix& M, int ID, std::int64_t& N, long double& Mean, long double& SqDev) {
  long double Sum = 0;
  N = 0;
  if (!ForEachValue(M, ID, [&](const Variant& V) {
        long double X;
        if (!ToFloat(V, X)) return false;
        Sum += X;
        ++N;
        return true;
      }))
    return false;
  if (N == 0) return false;
  Mean = Sum / N;
  SqDev = 0;
  // The second pass needs the final mean. It ignores ToFloat's result because the first pass
  // already accepted the same values, so the matrix must not change in between. For 1, 2, 3, 4 the
  // mean is 2.5 and SqDev is 5.
  return ForEachValue(M, ID, [&](const Variant& V) {
    long double X;
    ToFloat(V, X);
    SqDev += (X - Mean) * (X - Mean);
    return true;
  });
}

bool DoubleResult(long double X, Variant& Res) {
  const double D = static_cast<double>(X);
  if (!std::isfinite(D)) return false;
  Res = Variant(D);
  return true;
}

}  // namespace

bool GetAggregateFunction(const String& Name, TQXReportFunction& Func,
                          TQXReportCustomAggregateFunctionCalculator*& Calculator) {
  // Lowered once for both lookups.
  return QXWithLoweredName(Name, [&](StringView L) {
    // Asked first, so a plug-in registered as "sum" replaces the built-in one. When no name
    // matches, Func is left unchanged.
    Calculator = QXReportPluginManager()->GetAggregateFunctionCalculatorByKey(L);
    if (Calculator) {
      Func = qxrfCustomCalculator;
      return true;
    }
    for (int I = 0; I < 9; ++I) {
      if (L == QXReportFunctionStr[I]) {
        Func = static_cast<TQXReportFunction>(I);
        return true;
      }
    }
    return false;
  });
}

bool CalculateAggregateFunction(TQXReportFunction Func, IQXReportValueMatrix& Matrix, int ValueID, Variant& Res) {
  Res = Variant::Null();
  // The result is built in R and moved to Res only on success, so a failure leaves Res null.
  Variant R;
  bool Ok = false;
  switch (Func) {
    case qxrfMin:
    case qxrfMax:
    case qxrfSum: {
      const TQXReportFieldType T = Matrix.GetFieldType(ValueID);
      if (T == qxrftInteger) Ok = MinMaxSumInt(Func, Matrix, ValueID, R);
      else if (T == qxrftFloat) Ok = MinMaxSumFloat(Func, Matrix, ValueID, R);
      break;
    }
    case qxrfAverage:
    case qxrfVarS:
    case qxrfVarP:
    case qxrfStDevS:
    case qxrfStDevP: {
      std::int64_t N;
      long double Mean, SqDev;
      if (!Moments(Matrix, ValueID, N, Mean, SqDev)) break;
      if (Func == qxrfAverage) {
        Ok = DoubleResult(Mean, R);
        break;
      }
      const bool Sample = Func == qxrfVarS || Func == qxrfStDevS;
      // The sample forms divide by N - 1, which would be zero for a single value.
      if (Sample && N < 2) break;
      // With SqDev 5 over four values, var.s is 5 / 3 and var.p is 5 / 4 = 1.25.
      long double Var = SqDev / (Sample ? N - 1 : N);
      if (Func == qxrfStDevS || Func == qxrfStDevP) Var = std::sqrt(Var);
      Ok = DoubleResult(Var, R);
      break;
    }
    case qxrfCount: {
      std::int64_t N = 0;
      Ok = ForEachValue(Matrix, ValueID, [&](const Variant&) {
        ++N;
        return true;
      });
      if (Ok) R = Variant(N);
      break;
    }
    case qxrfCustomCalculator:
      break;
  }
  if (Ok) Res = std::move(R);
  return Ok;
}

TQXReportFieldType GetFunctionFieldType(TQXReportFunction Func, TQXReportFieldType FieldType) {
  // This test comes before the switch, so it applies to count too, although counting itself never
  // looks at the field kind.
  if (FieldType != qxrftInteger && FieldType != qxrftFloat) return qxrftUnknown;
  switch (Func) {
    case qxrfMin:
    case qxrfMax:
    case qxrfSum:
      return FieldType;
    case qxrfAverage:
    case qxrfVarS:
    case qxrfVarP:
    case qxrfStDevS:
    case qxrfStDevP:
      return qxrftFloat;
    case qxrfCount:
      return qxrftInteger;
    case qxrfCustomCalculator:
      break;
  }
  return qxrftUnknown;
}

}  // namespace qx
