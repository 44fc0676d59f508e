// Collections: TCollection holds items of one item class (TCollectionItem and its
// descendants), owns them, and tells its owner about changes; TOwnedCollection adds the
// owner that designers and streaming see. Items are made through the virtual constructor
// of their class, so a collection can hold descendants of its item class side by side.
#pragma once

#include <functional>
#include <type_traits>
#include <vector>

#include "Rtl/ClassRegistry.h"
#include "Rtl/Classes.h"

namespace qx {

class TCollection;

class TCollectionItem : public TPersistent {
 public:
  /// Joins ACollection (may be null) as its last item; the collection then owns the item.
  explicit TCollectionItem(TCollection* ACollection);
  /// Leaves the collection first.
  ~TCollectionItem() override;
  TCollectionItem(const TCollectionItem&) = delete;
  TCollectionItem& operator=(const TCollectionItem&) = delete;

  TCollection* Collection() const noexcept { return FCollection; }
  /// Moves the item to Value (may be null), which takes ownership.
  void SetCollection(TCollection* Value);
  /// Position in the collection, -1 when in none.
  int Index() const;
  /// Moves the item within its collection.
  virtual void SetIndex(int Value);
  /// Number unique within the collection, given when the item joined it.
  int ID() const noexcept { return FID; }
  /// Name shown for the item; by default its class name.
  String DisplayName() const { return GetDisplayName(); }
  void SetDisplayName(const String& Value) { DoSetDisplayName(Value); }
  /// The collection.
  TPersistent* GetOwner() const override;

 protected:
  virtual String GetDisplayName() const;
  virtual void DoSetDisplayName(const String& Value);
  /// Tells the collection the item changed (AllItems: a change that affects all items).
  void Changed(bool AllItems);

 private:
  friend class TCollection;
  TCollection* FCollection = nullptr;  // non-owning; the collection owns this item
  int FID = 0;
};

using TCollectionItemClass = TClassRef<TCollectionItem>;

enum class TCollectionNotification { cnAdded = 0, cnExtracting = 1, cnDeleting = 2 };

class TCollection : public TPersistent {
 public:
  /// AItemClass is the class Add creates; it must have a constructor taking a TCollection*.
  explicit TCollection(TCollectionItemClass AItemClass);
  /// Frees the items.
  ~TCollection() override;
  TCollection(const TCollection&) = delete;
  TCollection& operator=(const TCollection&) = delete;

  TCollectionItemClass ItemClass() const noexcept { return FItemClass; }
  int Count() const noexcept { return static_cast<int>(FItems.size()); }
  /// Item at Index; raises EListError ("List index out of bounds (N)").
  TCollectionItem* Items(int Index) const;
  TCollectionItem* operator[](int Index) const { return Items(Index); }

  /// Appends a new item of the item class; the collection owns it.
  TCollectionItem* Add();
  /// Appends a new item of AClass, which must descend from the item class (EInvalidCast otherwise).
  TCollectionItem* Add(const TClassInfo* AClass);
  /// A new item of the item class at Index (0..Count).
  TCollectionItem* Insert(int Index);
  /// Frees the item at Index.
  void Delete(int Index);
  /// Frees every item.
  void Clear();
  /// The item with that ID, or null.
  TCollectionItem* FindItemID(int ID) const;

  /// Calls nest; the outermost EndUpdate reports one change of all items.
  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const noexcept { return FUpdateCount; }
  /// The ID the next item added gets.
  int NextID() const noexcept { return FNextID; }

  /// From another collection: the items are replaced by new items of the source items'
  /// own classes (when such a class descends from the item class; the item class otherwise),
  /// each assigned from its source item. On an error the collection keeps its old items.
  void Assign(const TPersistent* Source) override;
  /// Runs Build, which adds new items to this collection. When Build returns, the items
  /// that were there before are freed; when it raises, the items it added are freed, the
  /// old ones stay, and the exception goes on. Observers see one change.
  void ReplaceItemsWith(const std::function<void()>& Build);
  /// Appends a new item of T (a descendant of the item class).
  template <typename T>
  T* Add() {
    static_assert(std::is_base_of_v<TCollectionItem, T>);
    return static_cast<T*>(Add(ClassOf<T>()));
  }

 protected:
  /// Called after a change: AItem changed, or null when the whole collection did.
  virtual void Update(TCollectionItem* AItem);
  /// Called when an item is added, or is about to be extracted or deleted.
  virtual void Notify(TCollectionItem* AItem, TCollectionNotification Action);
  void Changed();

 private:
  friend class TCollectionItem;
  void InsertItem(TCollectionItem* AItem);
  void RemoveItem(TCollectionItem* AItem);
  void MoveItem(TCollectionItem* AItem, int NewIndex);
  void Check() const;

  TCollectionItemClass FItemClass;
  std::vector<TCollectionItem*> FItems;  // owned
  int FNextID = 0;
  int FUpdateCount = 0;
};

/// A collection that names the object holding it (GetOwner), for designers and readers.
/// The owner is not owned: it is the owner that keeps and frees the collection.
class TOwnedCollection : public TCollection {
 public:
  TOwnedCollection(TPersistent* AOwner, TCollectionItemClass AItemClass)
      : TCollection(AItemClass), FOwner(AOwner) {}
  TPersistent* GetOwner() const override { return FOwner; }
  TPersistent* Owner() const noexcept { return FOwner; }

 protected:
  void SetOwner(TPersistent* AOwner) noexcept { FOwner = AOwner; }

 private:
  TPersistent* FOwner;  // non-owning
};

}  // namespace qx
