// Pointer lists: TList<T>, a list of non-owning pointers, and TObjectList<T>, which owns
// its items and frees them when they are deleted, replaced or the list dies. Both raise
// EListError on a bad index. They are the containers behind sessions, registries and
// other stacks of objects; string lists and collections live in their own units.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "Rtl/Exceptions.h"
#include "Rtl/Object.h"

namespace qx {

/// Raises EListError with the platform's text, "List index out of bounds (N)".
[[noreturn]] void ListIndexError(std::ptrdiff_t Index);

/// A list of pointers it does not own. Indexes are 0-based.
template <typename T>
class TList : public TObject {
 public:
  int Count() const noexcept { return static_cast<int>(FItems.size()); }
  /// Item at Index; raises EListError out of range.
  T* Items(int Index) const { return FItems[Checked(Index)]; }
  T* operator[](int Index) const { return Items(Index); }
  void SetItems(int Index, T* Item) { FItems[Checked(Index)] = Item; }
  T* First() const { return Items(0); }
  T* Last() const { return Items(Count() - 1); }

  /// Appends Item; returns its index.
  int Add(T* Item) { FItems.push_back(Item); return Count() - 1; }
  /// Inserts before Index (0..Count); raises EListError out of range.
  void Insert(int Index, T* Item) {
    if (Index < 0 || Index > Count()) ListIndexError(Index);
    FItems.insert(FItems.begin() + Index, Item);
  }
  void Delete(int Index) { FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(Checked(Index))); }
  /// Removes the first occurrence of Item; returns its former index or -1.
  int Remove(const T* Item) {
    const int i = IndexOf(Item);
    if (i >= 0) Delete(i);
    return i;
  }
  int IndexOf(const T* Item) const {
    auto it = std::find(FItems.begin(), FItems.end(), Item);
    return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
  }
  void Exchange(int A, int B) { std::swap(FItems[Checked(A)], FItems[Checked(B)]); }
  /// Moves the item at CurIndex so that it ends up at NewIndex.
  void Move(int CurIndex, int NewIndex) {
    T* item = Items(CurIndex);
    Checked(NewIndex);
    FItems.erase(FItems.begin() + CurIndex);
    FItems.insert(FItems.begin() + NewIndex, item);
  }
  void Clear() noexcept { FItems.clear(); }

  auto begin() const noexcept { return FItems.begin(); }
  auto end() const noexcept { return FItems.end(); }

 private:
  std::size_t Checked(int Index) const {
    if (Index < 0 || Index >= Count()) ListIndexError(Index);
    return static_cast<std::size_t>(Index);
  }
  std::vector<T*> FItems;
};

/// A list that owns its items while OwnsObjects() is true (the default): Delete, Clear,
/// SetItems and the destructor free them. Extract hands one item back to the caller.
template <typename T = TObject>
class TObjectList : public TObject {
 public:
  explicit TObjectList(bool AOwnsObjects = true) noexcept : FOwnsObjects(AOwnsObjects) {}
  ~TObjectList() override { Clear(); }
  TObjectList(const TObjectList&) = delete;
  TObjectList& operator=(const TObjectList&) = delete;

  bool OwnsObjects() const noexcept { return FOwnsObjects; }
  void SetOwnsObjects(bool Value) noexcept { FOwnsObjects = Value; }

  int Count() const noexcept { return static_cast<int>(FItems.size()); }
  /// Item at Index (still owned by the list); raises EListError out of range.
  T* Items(int Index) const { return FItems[Checked(Index)]; }
  T* operator[](int Index) const { return Items(Index); }
  T* First() const { return Items(0); }
  T* Last() const { return Items(Count() - 1); }
  /// Replaces the item at Index, freeing the old one when the list owns it.
  void SetItems(int Index, T* Item) {
    T*& slot = FItems[Checked(Index)];
    if (slot == Item) return;
    T* old = std::exchange(slot, Item);
    Release(old);
  }

  /// Appends Item (the list takes it when it owns its objects); returns its index.
  int Add(T* Item) { FItems.push_back(Item); return Count() - 1; }
  int Add(std::unique_ptr<T> Item) {
    FItems.push_back(Item.get());
    Item.release();
    return Count() - 1;
  }
  /// Inserts before Index (0..Count); raises EListError out of range (Item is then not taken).
  void Insert(int Index, T* Item) {
    if (Index < 0 || Index > Count()) ListIndexError(Index);
    FItems.insert(FItems.begin() + Index, Item);
  }
  /// Removes the item at Index and frees it when the list owns it.
  void Delete(int Index) {
    T* item = Items(Index);
    FItems.erase(FItems.begin() + Index);
    Release(item);
  }
  /// Removes (and frees, when owning) the first occurrence of Item; returns its former index or -1.
  int Remove(const T* Item) {
    const int i = IndexOf(Item);
    if (i >= 0) Delete(i);
    return i;
  }
  /// Removes the item at Index without freeing it; the caller owns it afterwards.
  std::unique_ptr<T> Extract(int Index) {
    T* item = Items(Index);
    FItems.erase(FItems.begin() + Index);
    return std::unique_ptr<T>(item);
  }
  int IndexOf(const T* Item) const {
    auto it = std::find(FItems.begin(), FItems.end(), Item);
    return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
  }
  void Exchange(int A, int B) { std::swap(FItems[Checked(A)], FItems[Checked(B)]); }
  void Move(int CurIndex, int NewIndex) {
    T* item = Items(CurIndex);
    Checked(NewIndex);
    FItems.erase(FItems.begin() + CurIndex);
    FItems.insert(FItems.begin() + NewIndex, item);
  }
  /// Frees every item (when owning), last first, and empties the list.
  void Clear() noexcept {
    while (!FItems.empty()) {
      T* item = FItems.back();
      FItems.pop_back();
      Release(item);
    }
  }

  auto begin() const noexcept { return FItems.begin(); }
  auto end() const noexcept { return FItems.end(); }

 private:
  std::size_t Checked(int Index) const {
    if (Index < 0 || Index >= Count()) ListIndexError(Index);
    return static_cast<std::size_t>(Index);
  }
  void Release(T* Item) noexcept {
    if (FOwnsObjects) delete Item;
  }
  std::vector<T*> FItems;
  bool FOwnsObjects;
};

}  // namespace qx
