// The "median" aggregate.
#include "Expressions/fmxQXReportMedianCalculator.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "Expressions/fmxQXReportPlugins.h"

namespace qx {
namespace {

double AsDouble(const Variant& V) { return V.IsDouble() ? V.DoubleValue() : static_cast<double>(V.OrdinalValue()); }

bool NumberLess(const Variant& A, const Variant& B) {
  if (A.IsOrdinal() && B.IsOrdinal()) return A.OrdinalValue() < B.OrdinalValue();
  return AsDouble(A) < AsDouble(B);
}

std::unique_ptr<TQXReportMedianCalculator>& Instance() {
  static std::unique_ptr<TQXReportMedianCalculator> P;
  return P;
}

}  // namespace

void TQXReportMedianCalculator::Sort(TQXReportVariantArray& A, int First, int Last) {
  if (First < 0 || Last >= static_cast<int>(A.size()) || First >= Last) return;
  std::sort(A.begin() + First, A.begin() + Last + 1, NumberLess);
}

bool TQXReportMedianCalculator::CalculateFunction(const String&, IQXReportValueMatrix& Ifc, int ValueID,
                                                  Variant& Res) {
  Variant Count;
  if (!CalculateAggregateFunction(qxrfCount, Ifc, ValueID, Count) || Count.OrdinalValue() <= 0) return false;
  int R1 = 0, R2 = -1, C1 = 0, C2 = -1;
  Ifc.GetRange(R1, R2, C1, C2);
  const TQXReportVariantArray& Values = Ifc.GetValues(ValueID);
  TQXReportVariantArray A;
  A.reserve(static_cast<std::size_t>(Count.OrdinalValue()));
  for (int R = R1; R <= R2; ++R) {
    const TQXReportIntegerArray& Indexes = Ifc.GetIndexes(R);
    const int Last = std::min<int>(C2, static_cast<int>(Indexes.size()) - 1);
    for (int C = std::max(C1, 0); C <= Last; ++C) {
      const int I = Indexes[C];
      if (I < 0 || static_cast<std::size_t>(I) >= Values.size() || VarIsClearOrNull(Values[I])) continue;
      Variant N = Values[I];
      if (!VarToNumber(N, false) || (N.IsDouble() && !std::isfinite(N.DoubleValue()))) return false;
      A.push_back(std::move(N));
    }
  }
  const int N = static_cast<int>(A.size());
  if (N == 0) return false;
  Sort(A, 0, N - 1);
  if (N % 2 == 1) Res = A[N / 2];
  else Res = Variant((AsDouble(A[N / 2 - 1]) + AsDouble(A[N / 2])) / 2.0);
  return true;
}

TQXReportFieldType TQXReportMedianCalculator::GetFunctionFieldType(const String&, TQXReportFieldType) {
  return qxrftFloat;
}

void QXInit_fmxQXReportMedianCalculator() {
  if (Instance()) return;
  Instance() = std::make_unique<TQXReportMedianCalculator>();
  QXReportPluginManager()->RegisterAggregateFunctionCalculator(u"median", Instance().get());
}

void QXFinal_fmxQXReportMedianCalculator() {
  if (!Instance()) return;
  QXReportPluginManager()->UnRegisterAggregateFunctionCalculator(u"median", Instance().get());
  Instance().reset();
}

}  // namespace qx
