// Bind-source adapters and the object bind source.
#include "Bindings/BindSource.h"

#include <algorithm>

namespace qx {

void TBindSourceAdapter::SetItemIndex(int Value) {
  const int count = ItemCount();
  FItemIndex = count == 0 ? -1 : std::clamp(Value, 0, count - 1);
}

TObjectBindSource::~TObjectBindSource() {
  // The owned adapter goes with the component's owned components.
  FAdapter = nullptr;
}

void TObjectBindSource::SetAdapter(std::unique_ptr<TBindSourceAdapter> Adapter) {
  delete FAdapter;  // its removal notice clears FAdapter
  FAdapter = Adapter.release();
  if (!FAdapter) return;
  if (FAdapter->Owner()) FAdapter->Owner()->RemoveComponent(FAdapter);
  InsertComponent(FAdapter);
}

void TObjectBindSource::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FAdapter) FAdapter = nullptr;
}

}  // namespace qx
