#include "Db/MemDataSet.h"

namespace qx {

namespace {

std::vector<String> SplitNames(const String& list) {
  std::vector<String> names;
  String cur;
  for (char16_t c : list + u";") {
    if (c == u';') {
      String t = Trim(cur);
      if (!t.empty()) names.push_back(std::move(t));
      cur.clear();
    } else {
      cur += c;
    }
  }
  return names;
}

}  // namespace

TMemDataSet::~TMemDataSet() {
  SetMasterSource(nullptr);
  CloseForDestruction();
}

void TMemDataSet::EmptyDataSet() {
  CheckActive();
  Cancel();
  Store().Records.clear();
  RecordsChanged();
  InternalFirst();
  DataChanged();
}

void TMemDataSet::SetMasterSource(TDataSource* Value) {
  if (Value == FMasterSource) return;
  if (FMasterSource) {
    FMasterSource->RemoveLink(this);
    RemoveFreeNotification(FMasterSource);
  }
  FMasterSource = Value;
  if (FMasterSource) {
    FreeNotification(FMasterSource);
    FMasterSource->AddLink(this, [this](TDataSource*) { MasterChanged(); });
  }
  if (!Destroying()) MasterChanged();
}

void TMemDataSet::SetMasterFields(const String& Value) {
  FMasterFields = Value;
  MasterChanged();
}

void TMemDataSet::SetDetailFields(const String& Value) {
  FDetailFields = Value;
  MasterChanged();
}

void TMemDataSet::Notification(TComponent* AComponent, TOperation Operation) {
  TDataSet::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FMasterSource) {
    FMasterSource = nullptr;  // it is being destroyed: no calls into it
    MasterChanged();
  }
}

void TMemDataSet::MasterChanged() {
  if (!GetActive() || GetState() == dsInsert) {
    RebuildView();
    return;
  }
  RecordsChanged();
  InternalFirst();
  DataChanged();
}

void TMemDataSet::RecordsChanged() { RebuildView(); }

void TMemDataSet::RebuildView() {
  FFiltered = FMasterSource != nullptr && !FMasterFields.empty();
  FView.clear();
  if (!FFiltered || !GetActive()) return;
  TDataSet* master = FMasterSource->GetDataSet();
  if (!master || !master->GetActive() || master->GetState() != dsBrowse || master->IsEmpty()) return;
  // A link that names missing fields shows nothing: the master's moves must not raise.
  const std::vector<String> masterNames = SplitNames(FMasterFields);
  const std::vector<String> detailNames = FDetailFields.empty() ? masterNames : SplitNames(FDetailFields);
  if (masterNames.size() != detailNames.size()) return;
  std::vector<Variant> keys;
  std::vector<const TField*> detailFields;
  for (std::size_t i = 0; i < masterNames.size(); ++i) {
    const TField* m = master->FindField(masterNames[i]);
    const TField* f = FindField(detailNames[i]);
    if (!m || !f || f->IsBlob() || m->IsBlob() || dynamic_cast<const TObjectField*>(f)) return;
    keys.push_back(m->GetAsVariant());
    detailFields.push_back(f);
    if (keys.back().IsNull()) return;  // a null key matches nothing
  }
  const auto& records = Store().Records;
  for (std::size_t r = 0; r < records.size(); ++r) {
    bool match = true;
    for (std::size_t i = 0; i < keys.size() && match; ++i) {
      const Variant& v = RecordValue(records[r], detailFields[i]);
      try {
        match = !v.IsNull() && VarSameValue(v, keys[i]);
      } catch (const Exception&) {
        match = false;  // values of kinds that do not compare
      }
    }
    if (match) FView.push_back(static_cast<int>(r));
  }
}

std::unique_ptr<TDataSet> TMemDataSet::CreateNestedDataSet(const TFieldDef& Def) {
  auto nested = std::make_unique<TMemDataSet>();
  nested->SetName(Def.Name);
  for (const TFieldDef& child : Def.ChildDefs) nested->FieldDefs().Add(child.Name, child.DataType, child.Size).ChildDefs = child.ChildDefs;
  return nested;
}

}  // namespace qx
