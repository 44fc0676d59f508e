// Bindings/Value: TValue, a run-time typed value as the binding layer hands it out. A value
// carries its type (TTypeInfo: a kind, a name and, for enumerations, the base type and the
// value names) and its data. Floats keep their type identity, so a date, a time and a plain
// double stay apart; class values keep the object, so its class can be asked.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "Rtl/Object.h"
#include "Rtl/Strings.h"

namespace qx {

enum class TTypeKind : std::uint8_t {
  tkUnknown, tkInteger, tkInt64, tkEnumeration, tkChar, tkWChar, tkString, tkLString, tkWString,
  tkUString, tkFloat, tkClass, tkSet, tkMethod, tkVariant, tkArray, tkRecord, tkInterface, tkDynArray,
};

/// The run-time description of a type. Instances are static and compared by address.
struct TTypeInfo {
  TTypeKind Kind = TTypeKind::tkUnknown;
  String Name;
  /// Enumerations: the type this one is declared over; null or itself at the root.
  const TTypeInfo* BaseType = nullptr;
  /// Enumerations: the value names by ordinal.
  std::vector<String> Names;

  /// The root of an enumeration type: base types followed until a type is its own base.
  const TTypeInfo* RootType() const noexcept;
};

/// Built-in type identities.
namespace TypeInfos {
extern const TTypeInfo Integer, Int64, Boolean, ByteBool, WordBool, LongBool, WideChar, UnicodeString,
    Double, DateTime, Date, Time, Object;
}  // namespace TypeInfos

/// Whether an enumeration type's root is one of the four Boolean types.
bool IsBooleanType(const TTypeInfo* Type) noexcept;

/// Tags for the three date kinds of a double.
struct TDateValue { double Value; };
struct TTimeValue { double Value; };
struct TDateTimeValue { double Value; };

class TValue {
 public:
  /// The empty value: no type.
  TValue() = default;

  static TValue From(bool V) { return FromOrdinal(&TypeInfos::Boolean, V ? 1 : 0); }
  static TValue From(std::int32_t V) { return TValue(&TypeInfos::Integer, std::int64_t{V}); }
  static TValue From(std::int64_t V) { return TValue(&TypeInfos::Int64, V); }
  static TValue From(std::uint32_t V) { return From(std::int64_t{V}); }
  template <class L>
    requires(std::is_same_v<L, long long> && !std::is_same_v<long long, std::int64_t>)
  static TValue From(L V) { return From(static_cast<std::int64_t>(V)); }
  static TValue From(double V) { return TValue(&TypeInfos::Double, V); }
  static TValue From(TDateValue V) { return TValue(&TypeInfos::Date, V.Value); }
  static TValue From(TTimeValue V) { return TValue(&TypeInfos::Time, V.Value); }
  static TValue From(TDateTimeValue V) { return TValue(&TypeInfos::DateTime, V.Value); }
  static TValue From(Char V) { return TValue(&TypeInfos::WideChar, String(1, V)); }
  static TValue From(const String& V) { return TValue(&TypeInfos::UnicodeString, V); }
  static TValue From(const char16_t* V) { return From(String(V)); }
  static TValue From(const std::string& V) { return From(Utf8ToString(V)); }
  /// A class value: the object is not owned and may be null.
  static TValue From(TObject* V) { return TValue(&TypeInfos::Object, V); }
  template <class T>
    requires std::is_base_of_v<TObject, T>
  static TValue From(T* V) { return From(static_cast<TObject*>(V)); }
  /// A value of an enumeration type given by its ordinal.
  static TValue FromOrdinal(const TTypeInfo* Type, std::int64_t Ordinal) { return TValue(Type, Ordinal); }
  /// A float of the given float type identity.
  static TValue FromFloat(const TTypeInfo* Type, double V) { return TValue(Type, V); }
  /// The default value of a type: 0, empty text, a null object.
  static TValue Default(const TTypeInfo* Type);

  const TTypeInfo* TypeInfo() const noexcept { return FType; }
  TTypeKind Kind() const noexcept { return FType ? FType->Kind : TTypeKind::tkUnknown; }
  /// No type, an empty text or a null object.
  bool IsEmpty() const noexcept;

  /// Text form: numbers in decimal, enumerations by name, dates by the default format
  /// settings, objects as "(TClass @ address)", the empty value as "(empty)".
  String ToString() const;
  // Conversions raise EInvalidCast ("Invalid class typecast") for kinds that do not convert.
  /// Integers, enumerations and characters.
  std::int64_t AsOrdinal() const;
  /// Integers and enumerations.
  std::int64_t AsInt64() const;
  /// Integers and floats.
  long double AsExtended() const;
  /// Boolean enumerations and integers (non-zero is True).
  bool AsBoolean() const;
  /// Class values (null for a null object).
  TObject* AsObject() const;

 private:
  using TData = std::variant<std::monostate, std::int64_t, double, String, TObject*>;
  TValue(const TTypeInfo* Type, TData Data) : FType(Type), FData(std::move(Data)) {}
  [[noreturn]] static void InvalidCast();

  const TTypeInfo* FType = nullptr;
  TData FData;
};

}  // namespace qx
