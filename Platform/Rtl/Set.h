// TSet<E>: a small bit set over the values of an enumeration (up to 64 values),
// the C++ form of the platform's set types.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <type_traits>

namespace qx {

template <typename E>
class TSet {
  static_assert(std::is_enum_v<E>, "TSet needs an enumeration");

 public:
  constexpr TSet() noexcept = default;
  constexpr TSet(std::initializer_list<E> values) noexcept {
    for (E v : values) Include(v);
  }
  static constexpr TSet FromBits(std::uint64_t bits) noexcept { TSet s; s.FBits = bits; return s; }

  constexpr bool Contains(E v) const noexcept { return (FBits & Bit(v)) != 0; }
  constexpr TSet& Include(E v) noexcept { FBits |= Bit(v); return *this; }
  constexpr TSet& Exclude(E v) noexcept { FBits &= ~Bit(v); return *this; }
  constexpr bool Empty() const noexcept { return FBits == 0; }
  constexpr std::uint64_t Bits() const noexcept { return FBits; }

  constexpr TSet operator+(TSet o) const noexcept { return FromBits(FBits | o.FBits); }
  constexpr TSet operator-(TSet o) const noexcept { return FromBits(FBits & ~o.FBits); }
  constexpr TSet operator*(TSet o) const noexcept { return FromBits(FBits & o.FBits); }
  constexpr bool operator==(const TSet&) const noexcept = default;
  /// Subset test (A <= B).
  constexpr bool operator<=(TSet o) const noexcept { return (FBits & ~o.FBits) == 0; }

 private:
  static constexpr std::uint64_t Bit(E v) noexcept {
    return std::uint64_t{1} << static_cast<unsigned>(static_cast<std::underlying_type_t<E>>(v));
  }
  std::uint64_t FBits = 0;
};

}  // namespace qx
