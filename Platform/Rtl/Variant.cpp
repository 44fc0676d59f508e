// Variant: construction from the platform's kinds, conversions, comparisons and arithmetic
// that never wrap or run into undefined behaviour.
#include "Rtl/Variant.h"

#include <bit>
#include <cmath>

#include "Rtl/DateUtils.h"
#include "Rtl/Exceptions.h"
#include "Rtl/FormatSettings.h"
#include "Rtl/SysUtils.h"

namespace qx {

namespace {

// Conversions, comparisons, arithmetic and bit logic on Variant work by reducing each operand to a
// small tagged number and computing on that. ToNum and TextToNum do the reduction, and IntResult
// turns a 64-bit answer back into the narrowest kind its operands allow. The operators answer Null
// for a Null operand before reducing anything, while the numeric, Boolean and date conversions
// raise on it. Text that cannot be read raises a convert error from a conversion and a cast error
// from an operator or a comparison. No state is shared between calls.
const char* KindName(const Variant& v) {
  switch (v.VarType()) {
    case varEmpty: return "Empty";
    case varNull: return "Null";
    case varBoolean: return "Boolean";
    case varInteger: return "Integer";
    case varInt64: return "Int64";
    case varDouble: return "Double";
    case varUString: return "UnicodeString";
    default: return "Date";
  }
}

// The target is a label chosen by the caller, not a kind code. ToInt32 on Null gives "Could not
// convert variant of type (Null) into type (Integer)".
String CastMessage(const Variant& v, const char* target) {
  String msg = u"Could not convert variant of type (";
  msg += AsciiToString(KindName(v));
  msg += u") into type (";
  msg += AsciiToString(target);
  msg += u")";
  return msg;
}

[[noreturn]] void RaiseCast(const Variant& v, const char* target) {
  throw EVariantTypeCastError(CastMessage(v, target));
}

// Carries the same message as RaiseCast under another exception type. The To conversions use it
// for unreadable text, so callers can tell bad text from a kind that cannot convert at all.
[[noreturn]] void RaiseTextConvert(const Variant& v, const char* target) {
  throw EConvertError(CastMessage(v, target));
}

[[noreturn]] void RaiseOverflow() { throw EVariantOverflowError(u"Arithmetic overflow"); }

// A number taken from a Variant: an integer (Wide when it came from a 64-bit kind or text
// beyond 32 bits), a double, or a date (kept apart so that date + days stays a date).
struct TNum {
  enum Kind { Int, Dbl, Dt } K = Int;
  // Keeps a result in 64 bits even when its value is small; see IntResult.
  bool Wide = false;
  std::int64_t I = 0;
  double D = 0;
  // An integer beyond 2^53 may be rounded here, which is why CompareNums does not use this for
  // integers.
  double AsDouble() const { return K == Int ? static_cast<double>(I) : D; }
};

TNum IntNum(std::int64_t v, bool wide) { return TNum{TNum::Int, wide, v, 0}; }
TNum DblNum(double v) { return TNum{TNum::Dbl, false, 0, v}; }

/// Numeric text: an integer when it reads as one, else a float; false otherwise.
bool TextToNum(const String& s, TNum& out) {
  std::int64_t i;
  // Integers are tried first so that long digit strings keep every digit instead of passing
  // through a double.
  if (TryStrToInt64(s, i)) {
    // Text is wide by value: "5" is narrow and "3000000000" is wide. An Int64 Variant is wide
    // whatever it holds.
    out = IntNum(i, i < INT32_MIN || i > INT32_MAX);
    return true;
  }
  double d;
  if (TryStrToFloat(s, d)) {
    out = DblNum(d);
    return true;
  }
  return false;
}

/// Operand of arithmetic: empty is 0, False/True are 0/1, text must be a number.
TNum ToNum(const Variant& v) {
  if (v.IsEmpty()) return IntNum(0, false);
  if (v.IsBoolean()) return IntNum(v.BoolValue() ? 1 : 0, false);
  if (v.IsInt32()) return IntNum(v.Int32Value(), false);
  if (v.IsInt64()) return IntNum(v.Int64Value(), true);
  if (v.IsDouble()) return DblNum(v.DoubleValue());
  if (v.IsDate()) return TNum{TNum::Dt, false, 0, v.DateValue()};
  if (v.IsString()) {
    TNum n;
    if (TextToNum(v.StringValue(), n)) return n;
    RaiseCast(v, "Double");
  }
  // Null is the one kind that gets this far, so callers that accept Null must deal with it before
  // calling.
  RaiseCast(v, "Double");
}

// Two narrow operands widen only when they must: 2147483647 + 1 becomes Int64 2147483648. A wide
// operand keeps the result wide, so Int64 5 + Int32 1 is Int64 6.
Variant IntResult(std::int64_t r, bool wide) {
  if (!wide && r >= INT32_MIN && r <= INT32_MAX) return Variant(static_cast<std::int32_t>(r));
  return Variant(r);
}

// Looks only at the result, so a NaN or infinity that came in through an operand and survives the
// operation raises too.
double CheckFloat(double r) {
  if (std::isnan(r)) throw EInvalidOp(u"Invalid floating point operation");
  if (std::isinf(r)) throw EOverflow(u"Floating point overflow");
  return r;
}

/// The integer value of an operand of div, mod and the bitwise operators (floats round
/// half to even).
std::int64_t ToIntOperand(const TNum& n) {
  if (n.K == TNum::Int) return n.I;
  std::int64_t r;
  // Covers doubles that TryRound cannot turn into an Int64. When it succeeds, 2.5 gives 2 and 3.5
  // gives 4.
  if (!TryRound(n.D, r)) RaiseOverflow();
  return r;
}

bool IsWideOperand(const TNum& n) {
  // Floats and dates never force 64 bits, so 7.0 div 2 is Int32 3; a large rounded value is still
  // widened by IntResult.
  return n.K == TNum::Int ? n.Wide : false;
}

enum class TArith { Add, Sub, Mul };

Variant Arith(const Variant& a, const Variant& b, TArith op) {
  if (a.IsNull() || b.IsNull()) return Variant::Null();
  // Only Add joins text, and only when neither side is a number: "2" + "3" is "23", but "2" + 3 is
  // 5 and "2" - "3" is -1. The last condition sends empty + empty on to the numeric path, where it
  // gives 0.
  if (op == TArith::Add && (a.IsString() || a.IsEmpty()) && (b.IsString() || b.IsEmpty()) &&
      (a.IsString() || b.IsString())) {
    if (a.IsEmpty()) return b;
    if (b.IsEmpty()) return a;
    String r;
    r.reserve(a.StringValue().size() + b.StringValue().size());
    r += a.StringValue();
    r += b.StringValue();
    return Variant(std::move(r));
  }
  const TNum x = ToNum(a), y = ToNum(b);
  if (x.K == TNum::Int && y.K == TNum::Int) {
    std::int64_t r;
    // The builtins report overflow instead of running into undefined signed arithmetic. r must not
    // be used until the flag has been tested.
    bool overflow = op == TArith::Add   ? __builtin_add_overflow(x.I, y.I, &r)
                    : op == TArith::Sub ? __builtin_sub_overflow(x.I, y.I, &r)
                                        : __builtin_mul_overflow(x.I, y.I, &r);
    if (overflow) RaiseOverflow();
    return IntResult(r, x.Wide || y.Wide);
  }
  const double p = x.AsDouble(), q = y.AsDouble();
  double r = op == TArith::Add ? p + q : op == TArith::Sub ? p - q : p * q;
  CheckFloat(r);
  // A date moved by a number of days stays a date; anything else is a plain double.
  const bool xd = x.K == TNum::Dt, yd = y.K == TNum::Dt;
  // Numeric text counts as days too, so date + "1" is a date. Subtracting date 44990 from date
  // 45000 gives the double 10, and 5 minus a date is a double as well.
  if ((op == TArith::Add && xd != yd) || (op == TArith::Sub && xd && !yd))
    return Variant::FromDateTime(r);
  return Variant(r);
}

// --- comparison ----------------------------------------------------------------------

int Sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

TVariantRelationship FromOrder(int c) {
  return c < 0 ? vrLessThan : c > 0 ? vrGreaterThan : vrEqual;
}

/// Exact order of an integer against a double; 2 when the double is NaN.
int CompareIntDouble(std::int64_t i, double d) {
  // NaN has to go first: both range tests below are false for it, and the cast to an integer would
  // be undefined.
  if (std::isnan(d)) return 2;
  // The bounds are 2^63 and -2^63, both exact as doubles. Past these two tests the truncated value
  // fits an Int64.
  if (d >= 9223372036854775808.0) return -1;
  if (d < -9223372036854775808.0) return 1;
  const double t = std::trunc(d);
  const auto ti = static_cast<std::int64_t>(t);
  if (i != ti) return i < ti ? -1 : 1;
  // The whole parts are equal, so the fraction decides: 3 against 3.5 gives -1, and -3 against
  // -3.5 gives 1.
  return d > t ? -1 : d < t ? 1 : 0;
}

int CompareNums(const TNum& x, const TNum& y) {
  if (x.K == TNum::Int && y.K == TNum::Int) return x.I < y.I ? -1 : x.I > y.I ? 1 : 0;
  if (x.K == TNum::Int) return CompareIntDouble(x.I, y.D);
  if (y.K == TNum::Int) {
    int c = CompareIntDouble(y.I, x.D);
    // The operands were swapped, so the order is negated. The NaN mark must stay 2, since -2 would
    // be read as less than.
    return c == 2 ? 2 : -c;
  }
  if (std::isnan(x.D) || std::isnan(y.D)) return 2;
  return x.D < y.D ? -1 : x.D > y.D ? 1 : 0;
}

/// Boolean reading of text: "True"/"False" in any case, or a number (non-zero is True).
bool TextToBool(const String& s, bool& out) {
  if (SameText(s, u"True")) return out = true, true;
  // The comma stores False and then returns true, which means that the text was recognised.
  if (SameText(s, u"False")) return out = false, true;
  TNum n;
  if (!TextToNum(s, n)) return false;
  // Floats are tested without rounding, so "0.5" is True.
  out = n.K == TNum::Int ? n.I != 0 : n.D != 0;
  return true;
}

/// A comparison operand other than text: Booleans count as 0 and 1.
TNum CompareOperand(const Variant& v) { return ToNum(v); }

/// Text against a non-text value: the text takes the other side's kind.
TNum TextAgainst(const Variant& text, const Variant& other) {
  const String& s = text.StringValue();
  if (other.IsBoolean()) {
    bool b;
    if (!TextToBool(s, b)) RaiseCast(text, "Boolean");
    // Text is reduced to a truth value first, so "5" equals True, whereas the integer 5 compares
    // greater than True.
    return IntNum(b ? 1 : 0, false);
  }
  TNum n;
  if (other.IsDate()) {
    TDateTime d;
    // A date reading wins over a numeric one; text that is only a number is then compared as a day
    // count.
    if (TryStrToDateTime(s, d)) return TNum{TNum::Dt, false, 0, d};
    if (TextToNum(s, n)) return n;
    RaiseCast(text, "Date");
  }
  if (TextToNum(s, n)) return n;
  RaiseCast(text, "Double");
}

}  // namespace

// --- conversions ------------------------------------------------------------------------

String Variant::ToString() const { return ToString(FormatSettings()); }

String Variant::ToString(const TFormatSettings& Settings) const {
  switch (VarType()) {
    case varEmpty:
    case varNull: return String();
    case varBoolean: return BoolValue() ? u"True" : u"False";
    case varInteger: return IntToStr(Int32Value());
    case varInt64: return IntToStr(Int64Value());
    case varDouble: return FloatToStr(DoubleValue(), Settings);
    case varUString: return StringValue();
    default: return DateTimeToStr(DateValue(), Settings);
  }
}

bool Variant::Identical(const Variant& other) const noexcept {
  const TVarType kind = VarType();
  // Int32 5 and Int64 5 are therefore not identical, although VarSameValue finds them equal.
  if (kind != other.VarType()) return false;
  switch (kind) {
    case varEmpty:
    case varNull: return true;
    case varBoolean: return BoolValue() == other.BoolValue();
    case varInteger: return Int32Value() == other.Int32Value();
    case varInt64: return Int64Value() == other.Int64Value();
    case varDouble: return std::bit_cast<std::uint64_t>(DoubleValue()) == std::bit_cast<std::uint64_t>(other.DoubleValue());
    case varUString: return StringValue() == other.StringValue();
    default: return std::bit_cast<std::uint64_t>(DateValue()) == std::bit_cast<std::uint64_t>(other.DateValue());
  }
}

namespace {

std::int64_t IntegerOf(const Variant& v, const char* target) {
  // ToNum would refuse Null as well, but its message would name Double instead of the caller's
  // target.
  if (v.IsNull()) RaiseCast(v, target);
  if (v.IsString()) {
    TNum n;
    if (!TextToNum(v.StringValue(), n)) RaiseTextConvert(v, target);
    return ToIntOperand(n);
  }
  return ToIntOperand(ToNum(v));
}

}  // namespace

std::int64_t Variant::ToInt64() const { return IntegerOf(*this, "Int64"); }

std::int32_t Variant::ToInt32() const {
  const std::int64_t v = IntegerOf(*this, "Integer");
  // The value is rounded in 64 bits first, so 3000000000 raises here instead of being cut to 32
  // bits.
  if (v < INT32_MIN || v > INT32_MAX) RaiseOverflow();
  return static_cast<std::int32_t>(v);
}

double Variant::ToDouble() const {
  if (IsNull()) RaiseCast(*this, "Double");
  if (IsString()) {
    double d;
    if (!TryStrToFloat(StringValue(), d)) RaiseTextConvert(*this, "Double");
    return d;
  }
  return ToNum(*this).AsDouble();
}

bool Variant::ToBoolean() const {
  if (IsNull()) RaiseCast(*this, "Boolean");
  if (IsEmpty()) return false;
  if (IsBoolean()) return BoolValue();
  if (IsString()) {
    bool b;
    if (!TextToBool(StringValue(), b)) RaiseTextConvert(*this, "Boolean");
    return b;
  }
  const TNum n = ToNum(*this);
  // No rounding takes place: 0.4 is True here although ToInt32 gives 0 for it.
  return n.K == TNum::Int ? n.I != 0 : n.D != 0;
}

TDateTime Variant::ToDateTime() const {
  // Booleans are refused here although arithmetic counts them as 0 and 1. Empty passes and gives
  // day 0.
  if (IsNull() || IsBoolean()) RaiseCast(*this, "Date");
  if (IsString()) {
    TDateTime d;
    if (!TryStrToDateTime(StringValue(), d)) RaiseTextConvert(*this, "Date");
    return d;
  }
  return ToNum(*this).AsDouble();
}

String VarToStr(const Variant& v) { return v.ToString(); }
String VarToStr(const Variant& v, const TFormatSettings& Settings) { return v.ToString(Settings); }

// --- comparison ------------------------------------------------------------------------

TVariantRelationship VarCompareValue(const Variant& a, const Variant& b) {
  const bool aAbsent = a.IsEmpty() || a.IsNull(), bAbsent = b.IsEmpty() || b.IsNull();
  // Must precede the numeric path, where ToNum would take empty for 0 and raise on Null.
  if (aAbsent || bAbsent) return a.IsEmpty() == b.IsEmpty() && a.IsNull() == b.IsNull() ? vrEqual : vrNotEqual;
  // Two strings are ordered as text and never parsed, so "1" and "1.0" are not equal.
  if (a.IsString() && b.IsString()) return FromOrder(Sign(AnsiCompareStr(a.StringValue(), b.StringValue())));
  if (a.IsBoolean() && b.IsBoolean()) return FromOrder(int(a.BoolValue()) - int(b.BoolValue()));
  // At most one side is text by now, and it needs the other side to know which kind to take.
  const TNum x = a.IsString() ? TextAgainst(a, b) : CompareOperand(a);
  const TNum y = b.IsString() ? TextAgainst(b, a) : CompareOperand(b);
  const int c = CompareNums(x, y);
  return c == 2 ? vrNotEqual : FromOrder(c);
}

bool VarSameValue(const Variant& a, const Variant& b) { return VarCompareValue(a, b) == vrEqual; }

// --- arithmetic --------------------------------------------------------------------------

Variant operator+(const Variant& a, const Variant& b) { return Arith(a, b, TArith::Add); }
Variant operator-(const Variant& a, const Variant& b) { return Arith(a, b, TArith::Sub); }
Variant operator*(const Variant& a, const Variant& b) { return Arith(a, b, TArith::Mul); }

// The quotient is a double even for integers and dates, so 6 / 3 is the double 2.
Variant operator/(const Variant& a, const Variant& b) {
  if (a.IsNull() || b.IsNull()) return Variant::Null();
  const double p = ToNum(a).AsDouble(), q = ToNum(b).AsDouble();
  // Tested before dividing, because the infinity from 1 / 0 would otherwise be reported by
  // CheckFloat as an overflow.
  if (q == 0) {
    if (p == 0 || std::isnan(p)) throw EInvalidOp(u"Invalid floating point operation");
    throw EZeroDivide(u"Floating point division by zero");
  }
  return Variant(CheckFloat(p / q));
}

Variant VarIntDiv(const Variant& a, const Variant& b) {
  if (a.IsNull() || b.IsNull()) return Variant::Null();
  const TNum x = ToNum(a), y = ToNum(b);
  const std::int64_t p = ToIntOperand(x), q = ToIntOperand(y);
  // The divisor has been rounded already, so 7 div 0.4 ends here as well.
  if (q == 0) throw EDivByZero(u"Division by zero");
  // The quotient would be 2^63, one more than an Int64 holds. Other quotients truncate toward
  // zero: -7 div 2 is -3.
  if (p == INT64_MIN && q == -1) RaiseOverflow();
  return IntResult(p / q, IsWideOperand(x) || IsWideOperand(y));
}

Variant VarMod(const Variant& a, const Variant& b) {
  if (a.IsNull() || b.IsNull()) return Variant::Null();
  const TNum x = ToNum(a), y = ToNum(b);
  const std::int64_t p = ToIntOperand(x), q = ToIntOperand(y);
  if (q == 0) throw EDivByZero(u"Division by zero");
  // Any integer leaves remainder 0 for -1, and the shortcut avoids the undefined INT64_MIN % -1.
  // Elsewhere the sign follows the dividend: -7 mod 2 is -1.
  return IntResult(q == -1 ? 0 : p % q, IsWideOperand(x) || IsWideOperand(y));
}

Variant operator-(const Variant& a) {
  if (a.IsNull()) return a;
  const TNum x = ToNum(a);
  switch (x.K) {
    case TNum::Int:
      // INT64_MIN has no positive counterpart. The 32-bit minimum has one in 64 bits, and
      // IntResult widens to it.
      if (x.I == INT64_MIN) RaiseOverflow();
      return IntResult(-x.I, x.Wide);
    case TNum::Dt: return Variant::FromDateTime(-x.D);
    default: return Variant(-x.D);
  }
}

namespace {

// Operand of the logical operators: a Boolean (also from "True"/"False" text, and empty
// beside a Boolean) or an integer.
struct TLogic {
  bool IsBool;
  bool B;
  std::int64_t I;
  bool Wide;
};

TLogic ToLogic(const Variant& v, const Variant& other) {
  if (v.IsBoolean()) return {true, v.BoolValue(), 0, false};
  // Keeps the result Boolean when the other side is a Boolean by kind. Beside the text "True",
  // empty is still the integer 0.
  if (v.IsEmpty() && other.IsBoolean()) return {true, false, 0, false};
  if (v.IsString()) {
    if (SameText(v.StringValue(), u"True")) return {true, true, 0, false};
    if (SameText(v.StringValue(), u"False")) return {true, false, 0, false};
  }
  const TNum n = ToNum(v);
  return {false, false, ToIntOperand(n), IsWideOperand(n)};
}

enum class TLogicOp { And, Or, Xor };

Variant Logic(const Variant& a, const Variant& b, TLogicOp op) {
  if (a.IsNull() || b.IsNull()) return Variant::Null();
  const TLogic x = ToLogic(a, b), y = ToLogic(b, a);
  if (x.IsBool && y.IsBool) {
    switch (op) {
      case TLogicOp::And: return Variant(x.B && y.B);
      case TLogicOp::Or: return Variant(x.B || y.B);
      default: return Variant(x.B != y.B);
    }
  }
  // One integer operand makes the whole operation bitwise, with True as 1: True and 6 is 0, True
  // or 6 is 7.
  const std::int64_t p = x.IsBool ? x.B : x.I, q = y.IsBool ? y.B : y.I;
  const std::int64_t r = op == TLogicOp::And ? (p & q) : op == TLogicOp::Or ? (p | q) : (p ^ q);
  return IntResult(r, x.Wide || y.Wide);
}

}  // namespace

Variant VarNot(const Variant& a) {
  if (a.IsNull()) return a;
  // The empty partner is no Boolean, so an empty operand is taken as the integer 0 and its
  // complement is -1.
  const TLogic x = ToLogic(a, Variant());
  if (x.IsBool) return Variant(!x.B);
  return IntResult(~x.I, x.Wide);
}

Variant VarAnd(const Variant& a, const Variant& b) { return Logic(a, b, TLogicOp::And); }
Variant VarOr(const Variant& a, const Variant& b) { return Logic(a, b, TLogicOp::Or); }
Variant VarXor(const Variant& a, const Variant& b) { return Logic(a, b, TLogicOp::Xor); }

}  // namespace qx
