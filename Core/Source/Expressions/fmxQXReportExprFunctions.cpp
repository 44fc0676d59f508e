// Expression functions: the rules of the built-in functions.
#include "Expressions/fmxQXReportExprFunctions.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "Expressions/fmxQXReportTypes.h"
#include "Quillon/QXUtils.h"
#include "Rtl/DateUtils.h"
#include "Rtl/Exceptions.h"
#include "Rtl/FormatSettings.h"
#include "Rtl/SysUtils.h"

namespace qx {
namespace {

using Code = TQXReportEvaluatorErrorCode;

// A Variant that is not a double is read through OrdinalValue, so callers pass only values that
// IsNumeric or VarToNumber has accepted. An integer beyond 2^53 may be rounded to the nearest
// double here; ArgW keeps such values exact.
double AsDouble(const Variant& V) { return V.IsDouble() ? V.DoubleValue() : static_cast<double>(V.OrdinalValue()); }

// N: a number (null 0, Booleans 1/0, numeric text).
bool ArgN(const Variant& V, Variant& Out) {
  // A number passes through with its kind unchanged, so Round can still tell an ordinal from a
  // double afterwards.
  if (V.IsNumeric()) {
    Out = V;
    return true;
  }
  // The conversion works on the copy in Out and leaves V alone; after False the content of Out
  // must not be used.
  Out = V;
  return VarToNumber(Out, false);
}
bool ArgN(const Variant& V, double& Out) {
  // A value that is already a number takes no Variant copy; anything else goes through the Variant
  // overload above and is then read as a double.
  if (V.IsNumeric()) {
    Out = AsDouble(V);
    return true;
  }
  Variant N;
  if (!ArgN(V, N)) return false;
  Out = AsDouble(N);
  return true;
}

// W: a whole number as a 64-bit integer.
bool ArgW(const Variant& V, std::int64_t& Out) {
  Variant N = V;
  // The result is read with OrdinalValue and never passes through a double in this function, so
  // large 64-bit integers keep all their digits.
  if (!VarToNumber(N, true)) return false;
  Out = N.OrdinalValue();
  return true;
}

// D: a date-time value by the platform's conversion.
bool ArgD(const Variant& V, TDateTime& Out) {
  try {
    // Out may already be written when the range test fails, so callers must look at the result
    // first. A conversion that raises an Exception becomes False, which the caller turns into its
    // own error code.
    Out = V.ToDateTime();
    return std::isfinite(Out) && Out >= MinDateTime && Out < MaxDateTime + 1;
  } catch (const Exception&) {
    return false;
  }
}

// The common exit of the floating-point functions: infinity and NaN become the Failure code and
// leave R unset, so no such value enters an expression. The default code is overflow; functions
// with a limited domain pass their own.
Code FloatResult(double X, Variant& R, Code Failure = qxreeNumOverflow) {
  if (!std::isfinite(X)) return Failure;
  R = Variant(X);
  return qxreeOK;
}

// Rounds half away from zero, reading X through 15 significant digits first so that a
// value such as 1.005 * 100 (100.49999999999999) counts as the 100.5 it stands for.
double RoundHalfAway(double X) {
  char Buf[40];
  std::snprintf(Buf, sizeof Buf, "%.15g", X);
  // Y starts as X, so a text that from_chars cannot read leaves the unmodified value to be
  // rounded.
  double Y = X;
  std::from_chars(Buf, Buf + std::char_traits<char>::length(Buf), Y);
  return std::round(Y);
}

// With Digits 0 the result is a 64-bit integer, otherwise a double. Positive Digits count decimal
// places and negative ones count places left of the point.
Code Round(const Variant& X, const Variant& Digits, Variant& R) {
  Variant N;
  std::int64_t D;
  if (!ArgN(X, N) || !ArgW(Digits, D)) return qxreeWrongOperandType;
  if (D == 0) {
    if (N.IsOrdinal()) {
      // An ordinal is already whole and is returned without passing through a double, which would
      // cost digits beyond 2^53.
      R = Variant(N.OrdinalValue());
    } else {
      // Beyond the 64-bit range Trunc raises EInvalidOp, which the caller reports.
      R = Variant(Trunc(std::round(N.DoubleValue())));
    }
    return qxreeOK;
  }
  const double V = AsDouble(N);
  if (D > 0) {
    if (D > 330) { R = Variant(V); return qxreeOK; }
    const double F = std::pow(10.0, static_cast<double>(D));
    const double S = V * F;
    // When scaling leaves the double range, V is returned unrounded. This also covers a power of
    // ten that is itself infinite, and zero times that infinity, which is NaN.
    if (!std::isfinite(S)) { R = Variant(V); return qxreeOK; }
    // For 1.005 and 2 digits, S is 100.49999999999999, RoundHalfAway reads it as 100.5 and gives
    // 101, and the division returns 1.01.
    return FloatResult(RoundHalfAway(S) / F, R);
  }
  if (D < -330) { R = Variant(0.0); return qxreeOK; }
  const double F = std::pow(10.0, static_cast<double>(-D));
  // For 1250 and -2 digits, F is 100, 12.5 rounds away from zero to 13, and the result is 1300.
  return FloatResult(RoundHalfAway(V / F) * F, R);
}

Code ModDiv(bool IsMod, const Variant& A, const Variant& B, Variant& R) {
  std::int64_t X, Y;
  if (!ArgW(A, X) || !ArgW(B, Y)) return qxreeWrongOperandType;
  // The zero test must come before the division, because an integer division by zero is undefined
  // in C++.
  if (Y == 0) return qxreeDivisionByZero;
  if (Y == -1) {
    // The one case where the hardware division overflows.
    if (IsMod) { R = Variant(std::int64_t{0}); return qxreeOK; }
    // The negated smallest 64-bit integer does not fit, so this case leaves by an exception
    // instead of an error code. Other dividends fall through to the plain division below.
    if (X == std::numeric_limits<std::int64_t>::min()) throw EIntOverflow(u"Integer overflow");
  }
  // C++ truncates towards zero and the remainder takes the sign of X: -7 and 3 give a quotient of
  // -2 and a remainder of -1.
  R = Variant(IsMod ? X % Y : X / Y);
  return qxreeOK;
}

Code FloorCeil(bool IsFloor, const Variant& A, Variant& R) {
  double X;
  if (!ArgN(A, X)) return qxreeWrongOperandType;
  const double Y = IsFloor ? std::floor(X) : std::ceil(X);
  // The range is tested before the cast because converting a double outside the 32-bit range is
  // undefined. Written as a negated "inside" test, it rejects NaN as well.
  if (!(Y >= -2147483648.0 && Y <= 2147483647.0)) return qxreeNumOverflow;
  R = Variant(static_cast<std::int32_t>(Y));
  return qxreeOK;
}

Code UnaryMath(TQXParserItemType F, Variant& A, Variant& R) {
  // A is the evaluator's own copy of the operand: convert it in place.
  Variant& N = A;
  // A text operand is replaced by its number inside Args[0], so the caller's argument may differ
  // after this call. The result goes to the separate R.
  if (!N.IsNumeric() && !VarToNumber(N, false)) return qxreeWrongOperandType;
  const double X = AsDouble(N);
  switch (F) {
    case qxpitSin: return FloatResult(std::sin(X), R);
    case qxpitCos: return FloatResult(std::cos(X), R);
    case qxpitTan: return FloatResult(std::tan(X), R, qxreeArgumentOutOfRange);
    case qxpitCotan: {
      const double T = std::tan(X);
      // The tangent is the divisor below, so an operand of 0 is reported as out of range instead
      // of giving infinity.
      if (T == 0.0) return qxreeArgumentOutOfRange;
      return FloatResult(1.0 / T, R, qxreeArgumentOutOfRange);
    }
    case qxpitRadians: return FloatResult(X * 0.017453292519943295, R);
    case qxpitDegrees: return FloatResult(X * 57.29577951308232, R);
    case qxpitTrunc: {
      std::int64_t T;
      // Ordinals bypass X, since the trip through a double could change a large integer; only
      // doubles need the range check of TryTrunc.
      if (N.IsOrdinal()) T = N.OrdinalValue();
      else if (!TryTrunc(X, T)) return qxreeNumOverflow;
      R = Variant(T);
      return qxreeOK;
    }
    case qxpitAbs: return FloatResult(std::fabs(X), R);
    case qxpitSign: R = Variant(static_cast<std::int32_t>(X > 0 ? 1 : (X < 0 ? -1 : 0))); return qxreeOK;
    case qxpitSqrt:
      if (X <= 0) return qxreeArgumentOutOfRange;
      return FloatResult(std::sqrt(X), R);
    case qxpitLog10:
    case qxpitLn:
      if (X <= 0) return qxreeArgumentOutOfRange;
      return FloatResult(F == qxpitLn ? std::log(X) : std::log10(X), R);
    case qxpitExp: return FloatResult(std::exp(X), R);
    // Returns the converted operand itself, so an integer stays an integer where the other cases
    // would turn it into a double.
    case qxpitToNumber: R = N; return qxreeOK;
    default: return qxreeUnknownOperation;
  }
}

Code Log(const Variant& A, const Variant& B, Variant& R) {
  std::int64_t X, Base;
  if (!ArgW(A, X) || !ArgW(B, Base)) return qxreeWrongOperandType;
  // Base 1 is refused because its logarithm is 0 and would be the divisor; a number or base below
  // 1 is refused too. Log of 8 with base 2 gives 3.
  if (Base < 1 || Base == 1 || X < 1) return qxreeArgumentOutOfRange;
  return FloatResult(std::log(static_cast<double>(X)) / std::log(static_cast<double>(Base)), R,
                     qxreeArgumentOutOfRange);
}

Code Power(const Variant& A, const Variant& B, Variant& R) {
  std::int64_t Base, E;
  if (!ArgW(A, Base) || !ArgW(B, E)) return qxreeWrongOperandType;
  // The result is a double even for whole operands. An infinite result, as from 10 to the 400 or 0
  // to the -1, is reported as out of range, not as overflow.
  return FloatResult(std::pow(static_cast<double>(Base), static_cast<double>(E)), R, qxreeArgumentOutOfRange);
}

String UpperFirst(const String& S) {
  if (S.empty()) return S;
  // The first code point, which may be a surrogate pair.
  const std::size_t N = (S.size() >= 2 && S[0] >= 0xD800 && S[0] <= 0xDBFF && S[1] >= 0xDC00 && S[1] <= 0xDFFF) ? 2 : 1;
  // Only the first code point is converted, and the rest is appended unchanged. The converted part
  // may differ in length from N without harm, because the rest is taken from S.
  String R = QXUpperCaseW(StringView(S).substr(0, N));
  R.append(S, N, String::npos);
  return R;
}

Code TextFunction(TQXParserItemType F, const Variant& A, Variant& R) {
  const String S = VarToUStr(A);
  switch (F) {
    case qxpitUpper: R = Variant(QXUpperCaseW(S)); break;
    case qxpitLower: R = Variant(QXLowerCaseW(S)); break;
    case qxpitUpperFirst: R = Variant(UpperFirst(S)); break;
    case qxpitToText: R = Variant(S); break;
    case qxpitTrim: R = Variant(Trim(S)); break;
    case qxpitLTrim: R = Variant(TrimLeft(S)); break;
    case qxpitRTrim: R = Variant(TrimRight(S)); break;
    // Counts UTF-16 units, so a character stored as a surrogate pair counts as 2. Substring, Left
    // and Right cut by the same units.
    case qxpitLen: R = Variant(static_cast<std::int32_t>(S.size())); break;
    default: return qxreeUnknownOperation;
  }
  return qxreeOK;
}

Code Substring(const Variant& Text, const Variant& Start, const Variant& Count, Variant& R) {
  std::int64_t From, N;
  if (!ArgW(Start, From) || !ArgW(Count, N)) return qxreeWrongOperandType;
  if (N < 0) return qxreeArgumentOutOfRange;
  const String S = VarToUStr(Text);
  const std::int64_t Len = static_cast<std::int64_t>(S.size());
  // A start before the text moves to 1 without shortening Count: "report" from 0 with count 3
  // gives "rep".
  if (From < 1) From = 1;
  if (From > Len) { R = Variant(String()); return qxreeOK; }
  // Comparing Count with what remains avoids adding Count to From, which could overflow. "report"
  // from 5 with count 10 has 6 - 5 + 1 = 2 units left and gives "rt".
  const std::int64_t Take = std::min(N, Len - From + 1);
  R = Variant(S.substr(static_cast<std::size_t>(From - 1), static_cast<std::size_t>(Take)));
  return qxreeOK;
}

Code LeftRightRepeat(TQXParserItemType F, const Variant& Text, const Variant& Count, Variant& R) {
  std::int64_t N;
  if (!ArgW(Count, N)) return qxreeWrongArgumentType;
  if (N < 0) return qxreeArgumentOutOfRange;
  const String S = VarToUStr(Text);
  const std::size_t Len = S.size();
  if (F == qxpitLeft) {
    // A count longer than the text takes the whole text; Right does the same through Take, which
    // also keeps Len - Take from going below zero.
    R = Variant(S.substr(0, static_cast<std::size_t>(std::min<std::int64_t>(N, Len))));
  } else if (F == qxpitRight) {
    const std::size_t Take = static_cast<std::size_t>(std::min<std::int64_t>(N, Len));
    R = Variant(S.substr(Len - Take));
  } else {
    // An empty text must leave here, because Len is the divisor of the limit test below.
    if (Len == 0 || N == 0) {
      R = Variant(String());
      return qxreeOK;
    }
    // Dividing the limit by Len, instead of multiplying N by Len, keeps a huge N from overflowing
    // before it can be refused.
    if (N > QXMaxFunctionResultLength / static_cast<std::int64_t>(Len)) return qxreeArgumentOutOfRange;
    // Doubling the text already built takes log2(N) copies instead of N appends.
    const std::size_t Total = Len * static_cast<std::size_t>(N);
    String Out;
    Out.reserve(Total);
    // The text itself is the first block. "ab" repeated 5 times grows through 2, 4 and 8 to 10
    // units; the last append is cut to the 2 that are still missing.
    Out = S;
    while (Out.size() < Total) Out.append(Out, 0, std::min(Out.size(), Total - Out.size()));
    R = Variant(std::move(Out));
  }
  return qxreeOK;
}

Code MakeDate(const Variant& Y, const Variant& D, Variant& R) {
  std::int64_t Year, Day;
  if (!ArgW(Y, Year) || !ArgW(D, Day)) return qxreeWrongOperandType;
  // Day counts from 1 January, so the offset added below is Day - 1: day 32 is 1 February.
  if (Year < 1 || Year > 9999 || Day < 1 || Day > 366) return qxreeArgumentOutOfRange;
  TDateTime First;
  if (!TryEncodeDate(static_cast<int>(Year), 1, 1, First)) return qxreeArgumentOutOfRange;
  R = Variant(First + static_cast<double>(Day - 1));
  return qxreeOK;
}

Code MakeTime(const Variant& H, const Variant& M, const Variant& S, Variant& R) {
  std::int64_t Hour, Min, Sec;
  if (!ArgW(H, Hour) || !ArgW(M, Min) || !ArgW(S, Sec)) return qxreeWrongOperandType;
  // All parts are checked before EncodeTime sees them; hour 24 and second 60 are refused.
  if (Hour < 0 || Hour > 23 || Min < 0 || Min > 59 || Sec < 0 || Sec > 59) return qxreeArgumentOutOfRange;
  R = Variant::FromDateTime(EncodeTime(static_cast<int>(Hour), static_cast<int>(Min), static_cast<int>(Sec), 0));
  return qxreeOK;
}

Code DateFromParts(const Variant& Y, const Variant& M, const Variant& D, Variant& R) {
  std::int64_t Year, Month, Day;
  if (!ArgW(Y, Year) || !ArgW(M, Month) || !ArgW(D, Day)) return qxreeWrongOperandType;
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12) return qxreeArgumentOutOfRange;
  // The month must have passed the test above before DaysInAMonth is asked about it. 29 February
  // is thus accepted in leap years only.
  if (Day < 1 || Day > DaysInAMonth(static_cast<int>(Year), static_cast<int>(Month))) return qxreeArgumentOutOfRange;
  R = Variant::FromDateTime(EncodeDate(static_cast<int>(Year), static_cast<int>(Month), static_cast<int>(Day)));
  return qxreeOK;
}

// Week of the month, weeks starting on Monday; week 1 ends on the first Sunday.
int WeekOfMonth(TDateTime Value) {
  int Y, M, D;
  DecodeDate(Value, Y, M, D);
  const int D1 = DayOfTheWeek(EncodeDate(Y, M, 1));
  // D1 runs from 1 for Monday to 7 for Sunday, so 8 - D1 is the date of the first Sunday. In a
  // month that starts on Wednesday (3), days 1 to 5 are week 1, day 6 gives 0 / 7 + 2 = 2 and day
  // 13 gives 7 / 7 + 2 = 3.
  if (D <= 8 - D1) return 1;
  return (D + D1 - 9) / 7 + 2;
}

Code DatePart(TQXParserItemType F, const Variant& A, Variant& R) {
  // An empty or null date gives Null with success instead of an error, so a record without a date
  // does not stop the expression. CalendarName follows the same rule.
  if (VarIsClearOrNull(A)) { R = Variant::Null(); return qxreeOK; }
  TDateTime T;
  if (!ArgD(A, T)) return qxreeWrongArgumentType;
  int Year, Month, Day, Hour, Min, Sec, MSec;
  DecodeDateTime(T, Year, Month, Day, Hour, Min, Sec, MSec);
  std::int32_t V;
  switch (F) {
    case qxpitGetDay: V = Day; break;
    case qxpitGetMonth: V = Month; break;
    case qxpitGetYear: V = Year; break;
    case qxpitGetHour: V = Hour; break;
    case qxpitGetMinute: V = Min; break;
    case qxpitGetSecond: V = Sec; break;
    case qxpitGetDayOfWeek: V = DayOfTheWeek(T); break;
    case qxpitGetWeekOfMonth: V = WeekOfMonth(T); break;
    default: return qxreeUnknownOperation;
  }
  R = Variant(V);
  return qxreeOK;
}

Code CalendarName(TQXParserItemType F, const Variant& A, Variant& R) {
  if (VarIsClearOrNull(A)) { R = Variant::Null(); return qxreeOK; }
  std::int64_t N;
  if (!ArgW(A, N)) return qxreeWrongArgumentType;
  // The names come from the current format settings, so the result follows the active language
  // settings rather than a fixed list.
  const TFormatSettings& FS = FormatSettings();
  if (F == qxpitMonthName || F == qxpitMonthShortName) {
    if (N < 1 || N > 12) return qxreeArgumentOutOfRange;
    R = Variant(F == qxpitMonthName ? FS.LongMonthNames[N - 1] : FS.ShortMonthNames[N - 1]);
  } else {
    if (N < 1 || N > 7) return qxreeArgumentOutOfRange;
    // The day lists start with Sunday; 1 is Monday and 7 Sunday here.
    R = Variant(F == qxpitDayOfWeekName ? FS.LongDayNames[N % 7] : FS.ShortDayNames[N % 7]);
  }
  return qxreeOK;
}

Code MinMax(TQXExpressionEvaluator& E, bool IsMin, const Variant& A, const Variant& B, Variant& R) {
  int Order = 0;
  if (Code C = QXCompareExpressionValues(E, A, B, Order); C != qxreeOK) return C;
  // On a tie Min returns A and Max returns B, which shows when two values that compare as equal
  // are of different kinds.
  const bool TakeFirst = IsMin ? Order <= 0 : Order > 0;
  R = TakeFirst ? A : B;
  return qxreeOK;
}

}  // namespace

TQXReportEvaluatorErrorCode QXReportCalculateBuiltInFunction(TQXExpressionEvaluator& Evaluator, TQXParserItemType F,
                                                             Variant* Args, Variant& Res) {
  // Results are collected in R because Res may be the same object as Args[0]; writing Res earlier
  // could destroy an operand that is still needed. On an error code Res is not assigned.
  Variant R;
  Code C = qxreeOK;
  switch (F) {
    case qxpitSin: case qxpitCos: case qxpitTan: case qxpitCotan: case qxpitRadians: case qxpitDegrees:
    case qxpitTrunc: case qxpitAbs: case qxpitSign: case qxpitSqrt: case qxpitLog10: case qxpitLn:
    case qxpitExp:
      C = UnaryMath(F, Args[0], R);
      break;
    case qxpitToNumber:
      C = UnaryMath(F, Args[0], R);
      // UnaryMath reports a failed conversion as a wrong operand; for this function the code is
      // changed to a wrong argument, and other codes pass unchanged.
      if (C == qxreeWrongOperandType) C = qxreeWrongArgumentType;
      break;
    case qxpitPi: R = Variant(3.141592653589793); break;
    case qxpitMin: case qxpitMax: C = MinMax(Evaluator, F == qxpitMin, Args[0], Args[1], R); break;
    case qxpitRound: C = Round(Args[0], Args[1], R); break;
    case qxpitMod: case qxpitDiv: C = ModDiv(F == qxpitMod, Args[0], Args[1], R); break;
    case qxpitFloor: case qxpitCeil: C = FloorCeil(F == qxpitFloor, Args[0], R); break;
    case qxpitLog: C = Log(Args[0], Args[1], R); break;
    case qxpitPower: C = Power(Args[0], Args[1], R); break;
    case qxpitUpper: case qxpitLower: case qxpitUpperFirst: case qxpitToText: case qxpitTrim:
    case qxpitLTrim: case qxpitRTrim: case qxpitLen:
      C = TextFunction(F, Args[0], R);
      break;
    case qxpitSubstring: C = Substring(Args[0], Args[1], Args[2], R); break;
    case qxpitLeft: case qxpitRight: case qxpitRepeat: C = LeftRightRepeat(F, Args[0], Args[1], R); break;
    case qxpitNow: R = Variant::FromDateTime(Now()); break;
    case qxpitCurDate: R = Variant::FromDateTime(Date()); break;
    case qxpitCurTime: R = Variant::FromDateTime(Time()); break;
    case qxpitMakeDate: C = MakeDate(Args[0], Args[1], R); break;
    case qxpitMakeTime: C = MakeTime(Args[0], Args[1], Args[2], R); break;
    case qxpitDateFromParts: C = DateFromParts(Args[0], Args[1], Args[2], R); break;
    case qxpitGetDay: case qxpitGetMonth: case qxpitGetYear: case qxpitGetHour: case qxpitGetMinute:
    case qxpitGetSecond: case qxpitGetDayOfWeek: case qxpitGetWeekOfMonth:
      C = DatePart(F, Args[0], R);
      break;
    case qxpitMonthName: case qxpitMonthShortName: case qxpitDayOfWeekName: case qxpitDayOfWeekShortName:
      C = CalendarName(F, Args[0], R);
      break;
    case qxpitIf: {
      bool Cond;
      // Both result values were computed before this call, so the condition only selects one; an
      // error in the branch not taken has already ended the evaluation.
      if (!Evaluator.EvaluateVariant(Args[0], Cond)) return qxreeWrongArgumentType;
      R = Cond ? std::move(Args[1]) : std::move(Args[2]);
      break;
    }
    case qxpitTrue: R = Variant(true); break;
    case qxpitFalse: R = Variant(false); break;
    default: return qxreeUnknownOperation;
  }
  if (C != qxreeOK) return C;
  Res = std::move(R);
  return qxreeOK;
}

}  // namespace qx
