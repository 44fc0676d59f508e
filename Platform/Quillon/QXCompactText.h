// The text of a text item in 16 bytes. A generated document holds text items by the
// thousand, most of them copies of a template's items: a short text (up to InlineUnits
// UTF-16 units) sits inside the value, a longer one in one heap block sized to it that copies
// share, with a reference count, until one of them changes (copy on write). Blocks of up to
// SlabBlockBytes come from slabs by 8-byte size class (QXCompactText.cpp), larger ones from
// malloc.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>

#include "Rtl/Strings.h"

namespace qx {

class TQXCompactText {
 public:
  static constexpr std::size_t InlineUnits = 7;
  static constexpr std::size_t SlabBlockBytes = 256;

  TQXCompactText() noexcept = default;
  explicit TQXCompactText(StringView Text) { Assign(Text); }
  // A copy shares the block: the count may be changed from several threads at once (copies
  // of one template text live in documents that different threads make and free).
  TQXCompactText(const TQXCompactText& Other) noexcept : FUnits{} {
    std::memcpy(FUnits, Other.FUnits, sizeof FUnits);
    if (IsLong()) Block()->Refs.fetch_add(1, std::memory_order_relaxed);
  }
  TQXCompactText(TQXCompactText&& Other) noexcept : FUnits{} {
    std::memcpy(FUnits, Other.FUnits, sizeof FUnits);
    Other.SetInlineSize(0);
  }
  TQXCompactText& operator=(const TQXCompactText& Other) noexcept {
    TQXCompactText Copy(Other);
    Swap(Copy);
    return *this;
  }
  TQXCompactText& operator=(TQXCompactText&& Other) noexcept {
    TQXCompactText Taken(std::move(Other));
    Swap(Taken);
    return *this;
  }
  ~TQXCompactText() {
    if (IsLong()) Release(Block(), LongCapacity());
  }

  StringView View() const noexcept {
    if (!IsLong()) return {FUnits, FUnits[Tag]};
    return {Block()->Units(), LongSize()};
  }
  operator StringView() const noexcept { return View(); }
  std::size_t size() const noexcept { return IsLong() ? LongSize() : FUnits[Tag]; }
  bool empty() const noexcept { return size() == 0; }
  /// The units the text has room for before it needs a new block.
  std::size_t Capacity() const noexcept { return IsLong() ? LongCapacity() : InlineUnits; }
  /// True while the text's block is shared with another copy.
  bool IsShared() const noexcept { return IsLong() && Block()->Refs.load(std::memory_order_acquire) > 1; }

  /// Replaces the text with Text (which may be a part of it) in room sized to it.
  void Assign(StringView Text) {
    TQXCompactText Made;
    if (Text.size() <= InlineUnits) {
      std::copy(Text.begin(), Text.end(), Made.FUnits);
      Made.SetInlineSize(Text.size());
    } else {
      std::size_t Room = Text.size();
      TBlock* B = NewBlock(Room);
      std::copy(Text.begin(), Text.end(), B->Units());
      Made.SetLong(B, Text.size(), Room);
    }
    Swap(Made);
  }

  /// Inserts Text (which may be a part of this text) before the 0-based At (at most size()).
  /// In place when the block is this copy's alone and has the room; otherwise a new block
  /// with room for Room units (at least the new size), the other copies keeping the old one.
  void Insert(std::size_t At, StringView Text, std::size_t Room) {
    const std::size_t Size = size(), Need = Size + Text.size();
    if (Text.empty()) return;
    if (Need <= InlineUnits) {  // this text is inline too
      Char Units[InlineUnits];
      std::copy(FUnits, FUnits + At, Units);
      std::copy(Text.begin(), Text.end(), Units + At);
      std::copy(FUnits + At, FUnits + Size, Units + At + Text.size());
      std::copy(Units, Units + Need, FUnits);
      return SetInlineSize(Need);
    }
    if (IsLong() && Need <= LongCapacity() && !Overlaps(Text) &&
        Block()->Refs.load(std::memory_order_acquire) == 1) {
      Char* U = Block()->Units();
      std::copy_backward(U + At, U + Size, U + Need);
      std::copy(Text.begin(), Text.end(), U + At);
      return SetLongSize(Need);
    }
    const StringView Old = View();
    Room = std::max(Room, Need);
    TBlock* B = NewBlock(Room);
    Char* U = B->Units();
    std::copy(Old.begin(), Old.begin() + static_cast<std::ptrdiff_t>(At), U);
    std::copy(Text.begin(), Text.end(), U + At);
    std::copy(Old.begin() + static_cast<std::ptrdiff_t>(At), Old.end(), U + At + Text.size());
    TQXCompactText Made;
    Made.SetLong(B, Need, Room);
    Swap(Made);
  }

  void Swap(TQXCompactText& Other) noexcept {
    Char T[InlineUnits + 1];
    std::memcpy(T, FUnits, sizeof FUnits);
    std::memcpy(FUnits, Other.FUnits, sizeof FUnits);
    std::memcpy(Other.FUnits, T, sizeof FUnits);
  }

 private:
  // The block: its count, then the units (no terminator). Its room is in the value, which
  // keeps the block's header to 4 bytes.
  struct TBlock {
    std::atomic<std::uint32_t> Refs;
    Char* Units() noexcept { return reinterpret_cast<Char*>(this + 1); }
  };
  static_assert(sizeof(TBlock) == 4 && alignof(TBlock) >= alignof(Char));

  // A block for at least Units units; Units becomes its room: the block's whole size class
  // (which costs no memory and spares a few insertions a new block).
  static TBlock* NewBlock(std::size_t& Units) {
    if (Units > MaxUnits) throw std::length_error("text too long");
    std::size_t Bytes = sizeof(TBlock) + Units * sizeof(Char);
    auto* B = static_cast<TBlock*>(AllocateBlock(Bytes));
    new (&B->Refs) std::atomic<std::uint32_t>(1);
    Units = (Bytes - sizeof(TBlock)) / sizeof(Char);
    return B;
  }
  // Bytes: at least the size asked for, then the size taken (see NewBlock).
  static void* AllocateBlock(std::size_t& Bytes);
  static void FreeBlock(void* P, std::size_t Bytes) noexcept;
  // The last owner sees a count of 1 and frees the block without a locked instruction:
  // nobody else holds it to copy it then.
  static void Release(TBlock* B, std::size_t Units) noexcept {
    if (B->Refs.load(std::memory_order_acquire) == 1 || B->Refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      B->Refs.~atomic();
      FreeBlock(B, sizeof(TBlock) + Units * sizeof(Char));
    }
  }

  // FUnits[Tag] is the size of an inline text, or has LongBit set: then the first 8 bytes
  // hold the block's address, the next 4 the size, and the room takes the last 31 bits.
  static constexpr std::size_t Tag = InlineUnits;
  static constexpr Char LongBit = 0x8000;
  static constexpr std::size_t MaxUnits = (std::size_t{1} << 31) - 64;
  bool IsLong() const noexcept { return (FUnits[Tag] & LongBit) != 0; }
  std::size_t LongCapacity() const noexcept {
    return FUnits[Tag - 1] | std::size_t{static_cast<Char>(FUnits[Tag] & ~LongBit)} << 16;
  }
  TBlock* Block() const noexcept {
    TBlock* B;
    std::memcpy(&B, FUnits, sizeof B);
    return B;
  }
  std::size_t LongSize() const noexcept {
    std::uint32_t S;
    std::memcpy(&S, FUnits + sizeof(TBlock*) / sizeof(Char), sizeof S);
    return S;
  }
  void SetInlineSize(std::size_t Size) noexcept { FUnits[Tag] = static_cast<Char>(Size); }
  void SetLongSize(std::size_t Size) noexcept {
    const auto S = static_cast<std::uint32_t>(Size);
    std::memcpy(FUnits + sizeof(TBlock*) / sizeof(Char), &S, sizeof S);
  }
  void SetLong(TBlock* B, std::size_t Size, std::size_t Room) noexcept {
    std::memcpy(FUnits, &B, sizeof B);
    SetLongSize(Size);
    FUnits[Tag - 1] = static_cast<Char>(Room);
    FUnits[Tag] = static_cast<Char>(LongBit | Room >> 16);
  }
  bool Overlaps(StringView Text) const noexcept {
    const Char* U = Block()->Units();
    return std::less_equal<const Char*>()(U, Text.data()) && std::less<const Char*>()(Text.data(), U + LongCapacity());
  }

  alignas(8) Char FUnits[InlineUnits + 1] = {};
};

static_assert(sizeof(TQXCompactText) == 16);

/// The memory the slabs of text blocks take, in use or free (0 in builds that take the blocks
/// from malloc).
std::size_t QXTextBlockSlabBytes();

}  // namespace qx
