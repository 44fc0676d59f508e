// Undo and redo lists.
#include "Quillon/QXUndo.h"

#include "Quillon/QXData.h"
#include "Quillon/QXTable.h"

namespace qx {

TCustomQXData& TQXUndoModifyItemProps::ResolveData(TCustomQXData& Root) const {
  TCustomQXData* D = &Root;
  for (const TCellStep& S : Path) {
    TQXTableItemInfo* T = nullptr;
    if (S.TableItemNo >= 0 && S.TableItemNo < D->ItemCount()) T = dynamic_cast<TQXTableItemInfo*>(D->GetItem(S.TableItemNo));
    TQXTableCellData* Cell = nullptr;
    if (T && S.Row >= 0 && S.Row < T->GetRowCount() && S.Col >= 0 && S.Col < T->GetColCount()) Cell = T->GetCells(S.Row, S.Col);
    if (!Cell) throw EQuillonError(u"Undo record refers to a cell that no longer exists");
    D = Cell;
  }
  return *D;
}

void TQXUndoList::SetLimit(int Limit) {
  FLimit = Limit < -1 ? -1 : Limit;
  Trim();
  if (FLimit < 0) FRedo.clear();
}

void TQXUndoList::Trim() {
  if (FLimit < 0) {
    FUndo.clear();
    FSequenceOpen = false;
    return;
  }
  if (FLimit > 0 && static_cast<int>(FUndo.size()) > FLimit)
    FUndo.erase(FUndo.begin(), FUndo.begin() + (static_cast<int>(FUndo.size()) - FLimit));
}

std::vector<std::unique_ptr<TQXUndoSequence>>& TQXUndoList::Target() { return FMode == 1 ? FRedo : FUndo; }

bool TQXUndoList::BeginUndoSequence(TQXUndoType UndoType) {
  if (FLimit < 0) return false;
  if (FMode == 0) FRedo.clear();
  auto Seq = std::make_unique<TQXUndoSequence>();
  Seq->UndoType = UndoType;
  Target().push_back(std::move(Seq));
  FSequenceOpen = true;
  if (FMode != 1) Trim();
  return true;
}

TQXUndoInfo* TQXUndoList::AddInfo(std::unique_ptr<TQXUndoInfo> Info) {
  if (FLimit < 0 || !Info) return nullptr;
  if (!FSequenceOpen || Target().empty()) BeginUndoSequence(qxutCustom);
  TQXUndoInfo* Raw = Info.get();
  Target().back()->Items.push_back(std::move(Info));
  return Raw;
}

TQXUndoType TQXUndoList::CurrentUndoType() const { return FUndo.empty() ? qxutNone : FUndo.back()->UndoType; }

namespace {
// Records about an item are undone on the document data that holds the item (a cell for a
// table inside a table), so that their ItemNo indexes the right list.
void UndoRecord(TQXUndoInfo& Info, TCustomQXData& Root) {
  if (auto* M = dynamic_cast<TQXUndoModifyItemProps*>(&Info)) Info.Undo(M->ResolveData(Root));
  else Info.Undo(Root);
}

struct TModeGuard {
  int& Mode;
  bool& Open;
  int Old;
  TModeGuard(int& M, bool& O, int NewMode) : Mode(M), Open(O), Old(M) { Mode = NewMode; Open = false; }
  ~TModeGuard() { Mode = Old; Open = false; }
};
}  // namespace

bool TQXUndoList::Undo(TCustomQXData& Data) {
  if (FUndo.empty() || FMode != 0) return false;
  std::unique_ptr<TQXUndoSequence> Seq = std::move(FUndo.back());
  FUndo.pop_back();
  TModeGuard G(FMode, FSequenceOpen, 1);
  auto NewSeq = std::make_unique<TQXUndoSequence>();
  NewSeq->UndoType = Seq->UndoType;
  FRedo.push_back(std::move(NewSeq));
  FSequenceOpen = true;
  for (auto It = Seq->Items.rbegin(); It != Seq->Items.rend(); ++It) UndoRecord(**It, Data);
  if (!FRedo.empty() && FRedo.back()->Items.empty()) FRedo.pop_back();
  return true;
}

bool TQXUndoList::Redo(TCustomQXData& Data) {
  if (FRedo.empty() || FMode != 0) return false;
  std::unique_ptr<TQXUndoSequence> Seq = std::move(FRedo.back());
  FRedo.pop_back();
  TModeGuard G(FMode, FSequenceOpen, 2);
  auto NewSeq = std::make_unique<TQXUndoSequence>();
  NewSeq->UndoType = Seq->UndoType;
  FUndo.push_back(std::move(NewSeq));
  FSequenceOpen = true;
  for (auto It = Seq->Items.rbegin(); It != Seq->Items.rend(); ++It) UndoRecord(**It, Data);
  if (!FUndo.empty() && FUndo.back()->Items.empty()) FUndo.pop_back();
  return true;
}

void TQXUndoList::Clear() {
  FUndo.clear();
  FRedo.clear();
  FSequenceOpen = false;
}

}  // namespace qx
