// The owning object list of the document package.
#include "Quillon/QXTypes.h"

namespace qx {

TQXList::~TQXList() { Clear(); }

void TQXList::CheckIndex(int Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(u"List index out of bounds");
}

TObject* TQXList::Get(int Index) const {
  CheckIndex(Index);
  return FItems[static_cast<std::size_t>(Index)].get();
}

int TQXList::Add(std::unique_ptr<TObject> Obj) {
  FItems.push_back(std::move(Obj));
  return Count() - 1;
}

void TQXList::Insert(int Index, std::unique_ptr<TObject> Obj) {
  if (Index < 0 || Index > Count()) throw EListError(u"List index out of bounds");
  FItems.insert(FItems.begin() + Index, std::move(Obj));
}

void TQXList::Delete(int Index) {
  auto Obj = Extract(Index);
}

std::unique_ptr<TObject> TQXList::Extract(int Index) {
  CheckIndex(Index);
  auto Obj = std::move(FItems[static_cast<std::size_t>(Index)]);
  FItems.erase(FItems.begin() + Index);
  return Obj;
}

void TQXList::Clear() {
  while (!FItems.empty()) {
    auto Obj = std::move(FItems.back());
    FItems.pop_back();
  }
}

}  // namespace qx
