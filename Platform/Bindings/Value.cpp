// TValue: type identities, conversions and the text form.
#include "Bindings/Value.h"

#include <cstdio>

#include "Rtl/DateUtils.h"
#include "Rtl/Exceptions.h"
#include "Rtl/SysUtils.h"

namespace qx {

namespace TypeInfos {
// The address of each object is the identity; the kind alone is not enough. Double, DateTime, Date
// and Time all have tkFloat, and ToString tells them apart by pointer.
const TTypeInfo Integer{TTypeKind::tkInteger, u"Integer", nullptr, {}};
const TTypeInfo Int64{TTypeKind::tkInt64, u"Int64", nullptr, {}};
// Each Boolean type names itself as base, which ends the walk in RootType. The names are indexed
// by ordinal, so False must stay at 0 and True at 1.
const TTypeInfo Boolean{TTypeKind::tkEnumeration, u"Boolean", &Boolean, {u"False", u"True"}};
const TTypeInfo ByteBool{TTypeKind::tkEnumeration, u"ByteBool", &ByteBool, {u"False", u"True"}};
const TTypeInfo WordBool{TTypeKind::tkEnumeration, u"WordBool", &WordBool, {u"False", u"True"}};
const TTypeInfo LongBool{TTypeKind::tkEnumeration, u"LongBool", &LongBool, {u"False", u"True"}};
const TTypeInfo WideChar{TTypeKind::tkWChar, u"WideChar", nullptr, {}};
const TTypeInfo UnicodeString{TTypeKind::tkUString, u"UnicodeString", nullptr, {}};
const TTypeInfo Double{TTypeKind::tkFloat, u"Double", nullptr, {}};
const TTypeInfo DateTime{TTypeKind::tkFloat, u"TDateTime", nullptr, {}};
const TTypeInfo Date{TTypeKind::tkFloat, u"TDate", nullptr, {}};
const TTypeInfo Time{TTypeKind::tkFloat, u"TTime", nullptr, {}};
const TTypeInfo Object{TTypeKind::tkClass, u"TObject", nullptr, {}};
}  // namespace TypeInfos

// An enumeration declared over Boolean takes one step to Boolean and stops there. A type with a
// null base, such as Integer, is its own root.
const TTypeInfo* TTypeInfo::RootType() const noexcept {
  const TTypeInfo* t = this;
  // Bounded: a malformed chain that loops without a fixed point stops all the same.
  for (int guard = 0; guard < 64 && t->BaseType && t->BaseType != t; ++guard) t = t->BaseType;
  return t;
}

bool IsBooleanType(const TTypeInfo* Type) noexcept {
  if (!Type || Type->Kind != TTypeKind::tkEnumeration) return false;
  const TTypeInfo* root = Type->RootType();
  // Only the address of the root counts: a separate type that merely lists the names False and
  // True is not Boolean.
  return root == &TypeInfos::Boolean || root == &TypeInfos::ByteBool || root == &TypeInfos::WordBool ||
         root == &TypeInfos::LongBool;
}

void TValue::InvalidCast() { throw EInvalidCast(u"Invalid class typecast"); }

// The data alternative chosen here must suit the kind, because the conversions test the
// alternative held and not just the type.
TValue TValue::Default(const TTypeInfo* Type) {
  if (!Type) return TValue();
  switch (Type->Kind) {
    case TTypeKind::tkInteger:
    case TTypeKind::tkInt64:
    case TTypeKind::tkEnumeration: return TValue(Type, std::int64_t{0});
    case TTypeKind::tkFloat: return TValue(Type, 0.0);
    case TTypeKind::tkChar:
    case TTypeKind::tkWChar:
    case TTypeKind::tkString:
    case TTypeKind::tkLString:
    case TTypeKind::tkWString:
    case TTypeKind::tkUString: return TValue(Type, String());
    case TTypeKind::tkClass: return TValue(Type, static_cast<TObject*>(nullptr));
    // Other kinds keep their type but hold no data, so IsEmpty is true while ToString still gives
    // the type name in parentheses.
    default: return TValue(Type, std::monostate{});
  }
}

// A zero number or a False is not empty; a typed blank text or null object is, although its type
// remains.
bool TValue::IsEmpty() const noexcept {
  if (!FType) return true;
  if (auto* s = std::get_if<String>(&FData)) return s->empty();
  if (auto* o = std::get_if<TObject*>(&FData)) return *o == nullptr;
  return std::holds_alternative<std::monostate>(FData);
}

String TValue::ToString() const {
  if (!FType) return u"(empty)";
  if (auto* i = std::get_if<std::int64_t>(&FData)) {
    if (FType->Kind == TTypeKind::tkEnumeration) {
      // An ordinal without a name falls back to its number: a Boolean made from ordinal 5 prints
      // "5". The sign is tested before the cast, which would turn -1 into a huge index.
      if (*i >= 0 && static_cast<std::size_t>(*i) < FType->Names.size()) return FType->Names[*i];
      return IntToStr(*i);
    }
    return IntToStr(*i);
  }
  if (auto* d = std::get_if<double>(&FData)) {
    if (FType == &TypeInfos::Date) return DateToStr(*d);
    if (FType == &TypeInfos::Time) return TimeToStr(*d);
    if (FType == &TypeInfos::DateTime) return DateTimeToStr(*d);
    // A float type other than the three date identities, even one of an application's own, prints
    // as a plain number.
    return FloatToStr(*d);
  }
  if (auto* s = std::get_if<String>(&FData)) return *s;
  if (auto* o = std::get_if<TObject*>(&FData)) {
    if (!*o) return u"(empty)";
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(*o));
    return u"(" + (*o)->ClassName() + u" @ " + AsciiToString(address) + u")";
  }
  return u"(" + FType->Name + u")";
}

// A character is held as a one-unit text, so its ordinal is the first unit: 'A' gives 65. An
// ordinary text of one letter raises.
std::int64_t TValue::AsOrdinal() const {
  if (auto* i = std::get_if<std::int64_t>(&FData)) return *i;
  if (auto* s = std::get_if<String>(&FData); s && (Kind() == TTypeKind::tkWChar || Kind() == TTypeKind::tkChar))
    return s->empty() ? 0 : (*s)[0];
  InvalidCast();
}

std::int64_t TValue::AsInt64() const {
  if (auto* i = std::get_if<std::int64_t>(&FData)) return *i;
  InvalidCast();
}

long double TValue::AsExtended() const {
  if (auto* d = std::get_if<double>(&FData)) return *d;
  // Enumerations are shut out here, Booleans included, although they hold the same integer data.
  if (auto* i = std::get_if<std::int64_t>(&FData); i && Kind() != TTypeKind::tkEnumeration) return *i;
  InvalidCast();
}

bool TValue::AsBoolean() const {
  // Integers pass for any ordinal, but an enumeration must have a Boolean root; one of an
  // application's own raises even for ordinal 0 or 1.
  if (auto* i = std::get_if<std::int64_t>(&FData); i && (IsBooleanType(FType) || Kind() != TTypeKind::tkEnumeration))
    return *i != 0;
  InvalidCast();
}

TObject* TValue::AsObject() const {
  if (auto* o = std::get_if<TObject*>(&FData)) return *o;
  InvalidCast();
}

}  // namespace qx
