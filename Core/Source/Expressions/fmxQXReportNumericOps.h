// Private to the expression evaluator units: the arithmetic of two plain numbers (32- and
// 64-bit integers, doubles) without the general Variant machinery. The item-list evaluator
// (fmxQXReportEvaluator) and compiled programs (fmxQXReportExprProgram) both call these, so
// the numeric rules exist once: integers stay integers (32-bit only while both sides are
// 32-bit and the result fits), 64-bit overflow and non-finite results are qxreeNumOverflow,
// a divisor within 1e-8 of zero or an infinite quotient is qxreeDivisionByZero.
#pragma once

#include <cmath>
#include <cstdint>

#include "Expressions/fmxQXReportEvaluator.h"
#include "Expressions/fmxQXReportParser.h"
#include "Rtl/Variant.h"

namespace qx {

/// A number's value as a double; V must be numeric.
inline double QXNumericAsDouble(const Variant& V) noexcept {
  return V.IsDouble() ? V.DoubleValue() : static_cast<double>(V.OrdinalValue());
}

/// Addition, subtraction or multiplication (Op) of A and B into A when both are numbers.
/// False when a side is not a number: A and Code are then untouched.
inline bool QXNumericArithmetic(TQXParserItemType Op, Variant& A, const Variant& B,
                                TQXReportEvaluatorErrorCode& Code) noexcept {
  if (A.IsDouble() || B.IsDouble()) {
    if (!A.IsNumeric() || !B.IsNumeric()) return false;
    const double X = QXNumericAsDouble(A), Y = QXNumericAsDouble(B);
    const double R = Op == qxpitAddition ? X + Y : Op == qxpitSubtraction ? X - Y : X * Y;
    if (!std::isfinite(R)) {
      Code = qxreeNumOverflow;
      return true;
    }
    A.SetDouble(R);
    Code = qxreeOK;
    return true;
  }
  if (!A.IsOrdinal() || !B.IsOrdinal()) return false;
  std::int64_t R;
  const std::int64_t X = A.OrdinalValue(), Y = B.OrdinalValue();
  const bool Overflow = Op == qxpitAddition      ? __builtin_add_overflow(X, Y, &R)
                        : Op == qxpitSubtraction ? __builtin_sub_overflow(X, Y, &R)
                                                 : __builtin_mul_overflow(X, Y, &R);
  if (Overflow) {
    Code = qxreeNumOverflow;
    return true;
  }
  if (A.IsInt32() && B.IsInt32() && R >= INT32_MIN && R <= INT32_MAX) A.SetInt32(static_cast<std::int32_t>(R));
  else A.SetInt64(R);
  Code = qxreeOK;
  return true;
}

/// A / B into A; both must be numbers. The quotient is always a double.
inline TQXReportEvaluatorErrorCode QXNumericDivision(Variant& A, const Variant& B) noexcept {
  const double D = QXNumericAsDouble(B);
  if (std::fabs(D) <= 1e-8) return qxreeDivisionByZero;
  const double R = QXNumericAsDouble(A) / D;
  if (!std::isfinite(R)) return qxreeDivisionByZero;
  A.SetDouble(R);
  return qxreeOK;
}

}  // namespace qx
