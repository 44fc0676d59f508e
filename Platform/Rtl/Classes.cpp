// TPersistent and TComponent: Assign, ownership of components and free notifications.
#include "Rtl/Classes.h"

#include <algorithm>
#include <iterator>

#include "Rtl/PropertyStreaming.h"

namespace qx {

namespace {
// Removes c, searching from the back: components usually leave last first.
void Erase(std::vector<TComponent*>& list, TComponent* c) {
  auto it = std::find(list.rbegin(), list.rend(), c);
  // std::next(it).base() turns the reverse iterator into a forward one on the same element; a
  // component that is not in the list changes nothing.
  if (it != list.rend()) list.erase(std::next(it).base());
}
}  // namespace

// The source decides first: its AssignTo either copies into this object or, in the base version,
// ends in AssignError, which raises. A null Source raises with "nil" as the source name.
void TPersistent::Assign(const TPersistent* Source) {
  if (Source) {
    Source->AssignTo(this);
    return;
  }
  AssignError(nullptr);
}

void TPersistent::DefineProperties(TFiler&) {}

const TPropertyTable& TPersistent::PublishedProperties() const { return ClassProperties(); }

const TPropertyTable& TPersistent::ClassProperties() {
  static const TPropertyTable table;
  return table;
}

void TPersistent::AssignTo(TPersistent* Dest) const { Dest->AssignError(this); }

void TPersistent::AssignError(const TPersistent* Source) const {
  String sourceName = Source ? Source->ClassName() : String(u"nil");
  throw EConvertError(u"Cannot assign a " + sourceName + u" to a " + ClassName());
}

TComponent::TComponent(TComponent* AOwner) {
  // The owner is notified here, while only the TComponent part of this object exists, so an
  // opInsert handler must not use a descendant's members.
  if (AOwner) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
  FDestroying = true;
  // Tell everyone watching us first, so their pointers are cleared while we still exist.
  while (!FFreeNotifies.empty()) {
    // The entry leaves both lists before the call, so the loop shrinks on each round and the
    // notified component keeps no link back.
    TComponent* other = FFreeNotifies.back();
    FFreeNotifies.pop_back();
    Erase(other->FFreeNotifies, this);
    other->Notification(this, opRemove);
  }
  // Free owned components, last first.
  while (!FComponents.empty()) {
    TComponent* child = FComponents.back();
    delete child;  // the child's destructor removes itself from FComponents
  }
  // The owner's list must lose this pointer, or the owner would delete it again when it dies.
  if (FOwner) FOwner->RemoveComponent(this);
}

void TComponent::SetName(const String& NewName) { FName = NewName; }

TComponent* TComponent::Components(int Index) const {
  if (Index < 0 || Index >= ComponentCount()) throw EListError(u"List index out of bounds");
  return FComponents[static_cast<std::size_t>(Index)];
}

TComponent* TComponent::FindComponent(StringView AName) const {
  if (AName.empty()) return nullptr;
  for (TComponent* c : FComponents)
    if (SameText(c->FName, AName)) return c;
  return nullptr;
}

void TComponent::InsertComponent(TComponent* AComponent) {
  if (!AComponent || AComponent->FOwner == this) return;
  // Leaving the old owner first keeps a component in one FComponents list at a time, so it is
  // freed once.
  if (AComponent->FOwner) AComponent->FOwner->RemoveComponent(AComponent);
  FComponents.push_back(AComponent);
  AComponent->FOwner = this;
  Notification(AComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
  if (!AComponent || AComponent->FOwner != this) return;
  // Sent while AComponent is still listed and its FOwner still set, so handlers see the old state.
  Notification(AComponent, opRemove);
  Erase(FComponents, AComponent);
  AComponent->FOwner = nullptr;
}

void TComponent::FreeNotification(TComponent* AComponent) {
  if (!AComponent || AComponent == this) return;
  // Both lists get an entry because either component may die first; the search keeps a repeated
  // call from adding a second one.
  if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) == FFreeNotifies.end())
    FFreeNotifies.push_back(AComponent);
  if (std::find(AComponent->FFreeNotifies.begin(), AComponent->FFreeNotifies.end(), this) ==
      AComponent->FFreeNotifies.end())
    AComponent->FFreeNotifies.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
  if (!AComponent) return;
  RemoveNotification(AComponent);
  AComponent->RemoveNotification(this);
}

void TComponent::RemoveNotification(TComponent* AComponent) { Erase(FFreeNotifies, AComponent); }

void TComponent::Notification(TComponent* AComponent, TOperation AOperation) {
  // Pass removals on to owned components, which may hold pointers too.
  if (AOperation == opRemove && AComponent) {
    // Handlers may remove components during the loop, so the index runs down and is checked
    // against the current size again before use.
    for (std::size_t i = FComponents.size(); i-- > 0;)
      if (i < FComponents.size() && FComponents[i] != AComponent) FComponents[i]->Notification(AComponent, opRemove);
  }
}

}  // namespace qx
