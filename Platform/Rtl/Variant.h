// Variant: the dynamically typed value of the run-time layer. It holds one of empty,
// null, Boolean, 32-bit integer, 64-bit integer, double, string or date-time; values of
// other C++ arithmetic kinds are converted when a Variant is made. Conversions,
// comparisons and arithmetic follow exact rules (docs/variant.md) and raise instead of
// wrapping or invoking undefined behaviour.
#pragma once

#include <cassert>
#include <concepts>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>
#include <variant>

#include "Rtl/Strings.h"

namespace qx {

struct TFormatSettings;

/// Days since 1899-12-30; the fraction is the time of day.
using TDateTime = double;

/// Kind codes reported by VarType (numbering follows the platform's codes).
enum TVarType : std::uint16_t {
  varEmpty = 0x0000,
  varNull = 0x0001,
  varSmallint = 0x0002,
  varInteger = 0x0003,
  varSingle = 0x0004,
  varDouble = 0x0005,
  varCurrency = 0x0006,
  varDate = 0x0007,
  varBoolean = 0x000B,
  varShortInt = 0x0010,
  varByte = 0x0011,
  varWord = 0x0012,
  varLongWord = 0x0013,
  varInt64 = 0x0014,
  varUInt64 = 0x0015,
  varString = 0x0100,
  varUString = 0x0102,
};

/// The index of the alternative of variant type V that holds a T.
template <typename V, typename T, std::size_t I = 0>
constexpr std::size_t VariantIndexOfImpl() {
  if constexpr (std::is_same_v<std::variant_alternative_t<I, V>, T>) return I;
  else return VariantIndexOfImpl<V, T, I + 1>();
}
template <typename V, typename T>
inline constexpr std::size_t VariantIndexOf = VariantIndexOfImpl<V, T>();

/// Result of comparing two Variants.
enum TVariantRelationship { vrEqual = 0, vrLessThan = 1, vrGreaterThan = 2, vrNotEqual = 3 };

class Variant {
 public:
  struct NullTag {};
  struct DateTag { TDateTime value; };

 private:
  using TStorage = std::variant<std::monostate, NullTag, bool, std::int32_t, std::int64_t, double, String, DateTag>;

 public:

  Variant() noexcept = default;  // empty
  Variant(NullTag) noexcept : FValue(NullTag{}) {}
  Variant(bool v) noexcept : FValue(v) {}
  template <std::integral T>
    requires(!std::is_same_v<T, bool> && !std::is_same_v<T, char16_t> && !std::is_same_v<T, char>)
  Variant(T v) noexcept {
    if constexpr (std::is_signed_v<T> && sizeof(T) <= 4) {
      FValue = static_cast<std::int32_t>(v);
    } else if constexpr (!std::is_signed_v<T> && sizeof(T) < 4) {
      FValue = static_cast<std::int32_t>(v);
    } else if constexpr (std::is_signed_v<T> || sizeof(T) == 4) {
      FValue = static_cast<std::int64_t>(v);
    } else {  // unsigned 64-bit: above the signed range it becomes a double
      if (v > static_cast<T>(std::numeric_limits<std::int64_t>::max()))
        FValue = static_cast<double>(v);
      else
        FValue = static_cast<std::int64_t>(v);
    }
  }
  template <std::floating_point T>
  Variant(T v) noexcept : FValue(static_cast<double>(v)) {}
  Variant(String v) noexcept : FValue(std::move(v)) {}
  Variant(StringView v) : FValue(String(v)) {}
  Variant(const char16_t* v) : FValue(String(v)) {}
  Variant(char16_t c) : FValue(String(1, c)) {}
  Variant(DateTag d) noexcept : FValue(d) {}

  Variant(const Variant&) = default;
  Variant(Variant&&) noexcept = default;
  // Assignment of a trivial kind onto the same kind overwrites the payload in place, so
  // reused slots (the evaluator's stack, record values) skip the general variant machinery.
  Variant& operator=(const Variant& other) {
    if (this != &other) AssignFrom(other.FValue);
    return *this;
  }
  Variant& operator=(Variant&& other) noexcept {
    if (this != &other) AssignFrom(std::move(other.FValue));
    return *this;
  }

  static Variant Null() noexcept { return Variant(NullTag{}); }
  static Variant FromDateTime(TDateTime d) noexcept { return Variant(DateTag{d}); }

  TVarType VarType() const noexcept {
    switch (FValue.index()) {
      case VariantIndexOf<TStorage, std::monostate>: return varEmpty;
      case VariantIndexOf<TStorage, NullTag>: return varNull;
      case VariantIndexOf<TStorage, bool>: return varBoolean;
      case VariantIndexOf<TStorage, std::int32_t>: return varInteger;
      case VariantIndexOf<TStorage, std::int64_t>: return varInt64;
      case VariantIndexOf<TStorage, double>: return varDouble;
      case VariantIndexOf<TStorage, String>: return varUString;
      default: return varDate;
    }
  }

  bool IsEmpty() const noexcept { return Holds<std::monostate>(); }
  bool IsNull() const noexcept { return Holds<NullTag>(); }
  bool IsBoolean() const noexcept { return Holds<bool>(); }
  bool IsInt32() const noexcept { return Holds<std::int32_t>(); }
  bool IsInt64() const noexcept { return Holds<std::int64_t>(); }
  /// Integer kinds (32- or 64-bit).
  bool IsOrdinal() const noexcept { return IsInt32() || IsInt64(); }
  bool IsDouble() const noexcept { return Holds<double>(); }
  bool IsString() const noexcept { return Holds<String>(); }
  bool IsDate() const noexcept { return Holds<DateTag>(); }
  /// Integer or floating kinds (not Boolean, not date).
  bool IsNumeric() const noexcept { return IsOrdinal() || IsDouble(); }

  // Raw access; the kind must match (checked in debug builds).
  bool BoolValue() const noexcept { assert(IsBoolean()); return *std::get_if<bool>(&FValue); }
  std::int32_t Int32Value() const noexcept { assert(IsInt32()); return *std::get_if<std::int32_t>(&FValue); }
  std::int64_t Int64Value() const noexcept { assert(IsInt64()); return *std::get_if<std::int64_t>(&FValue); }
  double DoubleValue() const noexcept { assert(IsDouble()); return *std::get_if<double>(&FValue); }
  const String& StringValue() const noexcept { assert(IsString()); return *std::get_if<String>(&FValue); }
  TDateTime DateValue() const noexcept { assert(IsDate()); return std::get_if<DateTag>(&FValue)->value; }
  /// Integer value of either integer kind.
  std::int64_t OrdinalValue() const noexcept { return IsInt32() ? Int32Value() : Int64Value(); }

  // Conversions by the platform's rules (docs/variant.md). They raise EVariantTypeCastError
  // when the kind cannot convert, EConvertError for text that is no number or date, and
  // EVariantOverflowError when the value does not fit.
  String ToString() const;          // null and empty give ""
  String ToString(const TFormatSettings& Settings) const;
  std::int32_t ToInt32() const;
  std::int64_t ToInt64() const;
  double ToDouble() const;
  bool ToBoolean() const;
  TDateTime ToDateTime() const;

  void Clear() noexcept { FValue = std::monostate{}; }
  // Store a value of a trivial kind; when the Variant holds that kind already the payload is
  // overwritten in place (the arithmetic hot path), otherwise it is an assignment.
  void SetDouble(double v) noexcept { SetTrivial(v); }
  void SetInt32(std::int32_t v) noexcept { SetTrivial(v); }
  void SetInt64(std::int64_t v) noexcept { SetTrivial(v); }
  void SetBoolean(bool v) noexcept { SetTrivial(v); }

  /// Identity: the same kind and the same payload, without conversion. Doubles and dates
  /// are identical when their bits are, so a NaN is identical to itself and -0.0 is not
  /// identical to 0.0 (they print differently). The one identity rule of the library: a
  /// stored value against its default, caches, tests. Equality of values is VarSameValue.
  bool Identical(const Variant& other) const noexcept;

 private:
  template <typename T>
  bool Holds() const noexcept { return FValue.index() == VariantIndexOf<TStorage, T>; }
  template <typename T>
  void SetTrivial(T v) noexcept {
    if (T* p = std::get_if<T>(&FValue)) *p = v;
    else FValue = v;
  }
  template <typename S>
  void AssignFrom(S&& Other) {
    switch (Other.index()) {
      case VariantIndexOf<TStorage, bool>: SetTrivial(*std::get_if<bool>(&Other)); return;
      case VariantIndexOf<TStorage, std::int32_t>: SetTrivial(*std::get_if<std::int32_t>(&Other)); return;
      case VariantIndexOf<TStorage, std::int64_t>: SetTrivial(*std::get_if<std::int64_t>(&Other)); return;
      case VariantIndexOf<TStorage, double>: SetTrivial(*std::get_if<double>(&Other)); return;
      case VariantIndexOf<TStorage, DateTag>: SetTrivial(*std::get_if<DateTag>(&Other)); return;
      default: FValue = std::forward<S>(Other); return;
    }
  }

  TStorage FValue;
};

inline TVarType VarType(const Variant& v) noexcept { return v.VarType(); }
inline bool VarIsNull(const Variant& v) noexcept { return v.IsNull(); }
inline bool VarIsEmpty(const Variant& v) noexcept { return v.IsEmpty(); }
inline bool VarIsStr(const Variant& v) noexcept { return v.IsString(); }
inline bool VarIsNumeric(const Variant& v) noexcept { return v.IsNumeric(); }
inline bool VarIsOrdinal(const Variant& v) noexcept { return v.IsOrdinal(); }
inline bool VarIsFloat(const Variant& v) noexcept { return v.IsDouble(); }
/// Text of a Variant; null and empty give "".
String VarToStr(const Variant& v);
String VarToStr(const Variant& v, const TFormatSettings& Settings);

// Comparison across kinds (docs/variant.md): a string against a number, date or Boolean
// converts the string and raises EVariantTypeCastError when it cannot. Empty equals empty
// and null equals null; any other pair with an empty or null side, and NaN against
// anything, gives vrNotEqual. VarSameValue is VarCompareValue(a, b) == vrEqual.
TVariantRelationship VarCompareValue(const Variant& a, const Variant& b);
bool VarSameValue(const Variant& a, const Variant& b);

// Arithmetic with the platform's promotion rules. Integer overflow raises
// EVariantOverflowError, division by zero EZeroDivide (floats) or EDivByZero (integers),
// non-finite results EOverflow / EInvalidOp; kinds that cannot take part raise
// EVariantTypeCastError or EVariantInvalidOpError.
Variant operator+(const Variant& a, const Variant& b);
Variant operator-(const Variant& a, const Variant& b);
Variant operator*(const Variant& a, const Variant& b);
Variant operator/(const Variant& a, const Variant& b);
Variant VarIntDiv(const Variant& a, const Variant& b);
Variant VarMod(const Variant& a, const Variant& b);
Variant operator-(const Variant& a);
Variant VarNot(const Variant& a);
Variant VarAnd(const Variant& a, const Variant& b);
Variant VarOr(const Variant& a, const Variant& b);
Variant VarXor(const Variant& a, const Variant& b);

}  // namespace qx
