// Collections: TCollection, TOwnedCollection and TCollectionItem, with update counting
// and item notifications.
#include "Rtl/Collections.h"

#include <algorithm>
#include <cassert>
#include <iterator>
#include <typeinfo>
#include <unordered_set>

#include "Rtl/Lists.h"

namespace qx {

// --- TCollectionItem ---------------------------------------------------------------

TCollectionItem::TCollectionItem(TCollection* ACollection) {
  // The item is listed and reported before a descendant's constructor body runs, so Notify and
  // Update handlers may rely only on the TCollectionItem part. If that later constructor throws,
  // the base destructor takes the item out again.
  if (ACollection) ACollection->InsertItem(this);
}

TCollectionItem::~TCollectionItem() {
  if (FCollection) FCollection->RemoveItem(this);
}

void TCollectionItem::SetCollection(TCollection* Value) {
  if (Value == FCollection) return;
  // The item leaves the old collection before it joins the new one, where it becomes the last item
  // and gets a new ID.
  if (FCollection) FCollection->RemoveItem(this);
  if (Value) Value->InsertItem(this);
}

int TCollectionItem::Index() const {
  if (!FCollection) return -1;
  const auto& items = FCollection->FItems;
  // A linear search, so the cost grows with the number of items.
  auto it = std::find(items.begin(), items.end(), this);
  return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}

void TCollectionItem::SetIndex(int Value) {
  if (!FCollection) return;
  if (Value < 0 || Value >= FCollection->Count()) ListIndexError(Value);
  if (Value == Index()) return;
  FCollection->MoveItem(this, Value);
  Changed(true);
}

TPersistent* TCollectionItem::GetOwner() const { return FCollection; }

String TCollectionItem::GetDisplayName() const { return ClassName(); }

void TCollectionItem::DoSetDisplayName(const String&) { Changed(false); }

void TCollectionItem::Changed(bool AllItems) {
  // While an update is open nothing is sent; the outermost EndUpdate reports one change of all
  // items instead.
  if (FCollection && FCollection->FUpdateCount == 0) FCollection->Update(AllItems ? nullptr : this);
}

// --- TCollection -------------------------------------------------------------------

TCollection::TCollection(TCollectionItemClass AItemClass) : FItemClass(AItemClass) {}

// Each item's destructor calls RemoveItem, which shrinks FItems and so ends the loop. Descendants
// are already destroyed here, so their Notify overrides are not reached.
TCollection::~TCollection() {
  FUpdateCount = 1;  // no change reports while dying
  while (!FItems.empty()) delete FItems.back();
}

void TCollection::Check() const {
#ifndef NDEBUG
  for (TCollectionItem* item : FItems) assert(item && item->FCollection == this);
#endif
}

TCollectionItem* TCollection::Items(int Index) const {
  if (Index < 0 || Index >= Count()) ListIndexError(Index);
  return FItems[static_cast<std::size_t>(Index)];
}

TCollectionItem* TCollection::Add() { return Add(FItemClass.Info()); }

TCollectionItem* TCollection::Add(const TClassInfo* AClass) {
  // Refuses a null class, a collection without an item class and a class outside the item class's
  // descendants; the static cast at the end depends on this test.
  if (!AClass || !FItemClass || !AClass->InheritsFrom(FItemClass.Info()))
    throw EInvalidCast(u"Class " + (AClass ? AClass->ClassName() : String(u"nil")) +
                       u" is not an item class of this collection");
  // Create looks the constructor up by the exact argument types, so the argument has to be a
  // TCollection* and not a pointer to a descendant.
  std::unique_ptr<TObject> obj = AClass->Create(static_cast<TCollection*>(this));
  // AClass made an object of its own class, which inherits from the item class as checked: a
  // static cast is exact and spares a cast search per item made.
  assert(dynamic_cast<TCollectionItem*>(obj.get()) == static_cast<TCollectionItem*>(obj.get()));
  // The constructor joined this collection, which now owns the item.
  return static_cast<TCollectionItem*>(obj.release());
}

TCollectionItem* TCollection::Insert(int Index) {
  // Index may equal Count, which leaves the new item at the end. The test comes before Add so that
  // a bad index adds nothing.
  if (Index < 0 || Index > Count()) ListIndexError(Index);
  TCollectionItem* item = Add();
  MoveItem(item, Index);
  return item;
}

void TCollection::Delete(int Index) {
  TCollectionItem* item = Items(Index);
  // Observers get cnDeleting here and then cnExtracting, which the item's destructor causes
  // through RemoveItem.
  Notify(item, TCollectionNotification::cnDeleting);
  delete item;
}

void TCollection::Clear() {
  if (FItems.empty()) return;
  BeginUpdate();
  try {
    while (!FItems.empty()) {
      Notify(FItems.back(), TCollectionNotification::cnDeleting);
      delete FItems.back();
    }
  } catch (...) {
    // Closes the update on the error path too; otherwise the count would stay raised and later
    // changes would go unreported.
    EndUpdate();
    throw;
  }
  EndUpdate();
}

TCollectionItem* TCollection::FindItemID(int ID) const {
  for (TCollectionItem* item : FItems)
    if (item->FID == ID) return item;
  return nullptr;
}

void TCollection::BeginUpdate() { ++FUpdateCount; }

void TCollection::EndUpdate() {
  // The outermost call brings the count to 0 and reports: after two BeginUpdate calls, 2 becomes 1
  // silently, then 0 with a report. A call without a matching BeginUpdate does nothing.
  if (FUpdateCount > 0 && --FUpdateCount == 0) Changed();
}

void TCollection::Changed() {
  if (FUpdateCount == 0) Update(nullptr);
}

void TCollection::ReplaceItemsWith(const std::function<void()>& Build) {
  BeginUpdate();
  if (FItems.empty()) {  // the usual case of a fresh copy: no old items to keep track of
    try {
      Build();
    } catch (...) {
      while (!FItems.empty()) delete FItems.back();
      EndUpdate();
      throw;
    }
    Check();
    EndUpdate();
    return;
  }
  // The set answers quickly whether an item is old; the vector keeps the order in which the old
  // items are freed.
  const std::unordered_set<TCollectionItem*> old(FItems.begin(), FItems.end());
  const std::vector<TCollectionItem*> oldOrder(FItems.begin(), FItems.end());
  try {
    Build();
  } catch (...) {
    // Free what Build added; the old items stay.
    for (std::size_t i = FItems.size(); i-- > 0;)
      if (!old.count(FItems[i])) delete FItems[i];
    EndUpdate();
    throw;
  }
  const std::unordered_set<TCollectionItem*> now(FItems.begin(), FItems.end());
  for (TCollectionItem* item : oldOrder) {
    if (!now.count(item)) continue;  // Build removed it already
    Notify(item, TCollectionNotification::cnDeleting);
    delete item;
  }
  Check();
  EndUpdate();
}

void TCollection::Assign(const TPersistent* Source) {
  const TCollection* source = AssignSourceAs(Source, *this);
  if (!source) {
    TPersistent::Assign(Source);
    return;
  }
  // Without this test Build would append to the very vector it is iterating over.
  if (source == this) return;
  ReplaceItemsWith([&] {
    const TClassInfo* itemClass = FItemClass.Info();
    for (TCollectionItem* from : source->FItems) {
      // Items of the item class itself (the usual case) need no look-up of their class.
      const TClassInfo* cls = itemClass && typeid(*from) == itemClass->TypeInfo() ? itemClass : ClassInfoOf(*from);
      // Falls back to the item class when the source item's class has no description, does not
      // descend from this collection's item class or cannot be constructed from a TCollection*.
      if (!cls || !FItemClass || !cls->InheritsFrom(itemClass) || !cls->CanCreate<TCollection*>())
        cls = itemClass;
      // An exception from the item's Assign leaves through ReplaceItemsWith, which frees the
      // copies made so far.
      Add(cls)->Assign(from);
    }
  });
}

void TCollection::Update(TCollectionItem*) {}

void TCollection::Notify(TCollectionItem*, TCollectionNotification) {}

void TCollection::InsertItem(TCollectionItem* AItem) {
  FItems.push_back(AItem);
  AItem->FCollection = this;
  // IDs only count up, so a freed ID is not given out again: after items 0, 1 and 2, deleting 2
  // still makes the next one 3.
  AItem->FID = FNextID++;
  Notify(AItem, TCollectionNotification::cnAdded);
  Changed();
}

void TCollection::RemoveItem(TCollectionItem* AItem) {
  // Sent while the item is still in the list, so a handler can still read its Index and
  // Collection.
  Notify(AItem, TCollectionNotification::cnExtracting);
  // From the back: items usually leave last first (Clear, the destructor).
  auto it = std::find(FItems.rbegin(), FItems.rend(), AItem);
  if (it != FItems.rend()) FItems.erase(std::next(it).base());
  AItem->FCollection = nullptr;
  Changed();
}

void TCollection::MoveItem(TCollectionItem* AItem, int NewIndex) {
  auto it = std::find(FItems.begin(), FItems.end(), AItem);
  if (it == FItems.end()) return;
  // NewIndex is the final position, counted after the erase: moving A to 2 in A B C D gives B C D,
  // then B C A D. No change is reported here; SetIndex does that itself.
  FItems.erase(it);
  FItems.insert(FItems.begin() + NewIndex, AItem);
}

}  // namespace qx
