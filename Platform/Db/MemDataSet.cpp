// The memory dataset: records filled in code, master-detail filtering through a data
// source, and nested-dataset fields.
#include "Db/MemDataSet.h"

#include <cstring>
#include <string>

namespace qx {

namespace {

// Keeps a memory dataset's visible records in step with a master dataset's current record. Changes
// to the link, the master or the stored records all end in RebuildView, which encodes the master's
// values as a text key and looks that key up in an index of record positions. The index is built
// on first need, extended by appends and discarded by other record changes. FView holds the
// positions found, and the base class reads records through it while the link is set.
std::vector<String> SplitNames(const String& list) {
  std::vector<String> names;
  String cur;
  // The added separator flushes the last name; " A; ;B" gives "A" and "B", since blank entries are
  // dropped.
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
  // The link's callback captures this object, so it is removed before the rest is torn down.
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
  // During an insert only the view is rebuilt; moving to the first record would leave the one
  // being entered.
  if (!GetActive() || GetState() == dsInsert) {
    RebuildView();
    return;
  }
  RebuildView();
  InternalFirst();
  DataChanged();
}

void TMemDataSet::RecordsChanged() {
  // The index holds positions in the store, which a removal shifts and an edit may leave under an
  // old key.
  FIndexValid = false;
  RebuildView();
}

void TMemDataSet::RecordAppended(int Index) {
  // With no valid index there is nothing to extend: the next filtered rebuild indexes the new
  // record with the others.
  if (FIndexValid) IndexRecord(Index);
  RebuildView();
}

bool TMemDataSet::LinkFields(std::vector<const TField*>& Master, std::vector<const TField*>& Detail) const {
  TDataSet* master = FMasterSource ? FMasterSource->GetDataSet() : nullptr;
  if (!master) return false;
  const std::vector<String> masterNames = SplitNames(FMasterFields);
  const std::vector<String> detailNames = FDetailFields.empty() ? masterNames : SplitNames(FDetailFields);
  if (masterNames.empty() || masterNames.size() != detailNames.size()) return false;
  for (std::size_t i = 0; i < masterNames.size(); ++i) {
    const TField* m = master->FindField(masterNames[i]);
    const TField* d = FindField(detailNames[i]);
    if (!m || !d || m->IsBlob() || d->IsBlob() || dynamic_cast<const TObjectField*>(m) ||
        dynamic_cast<const TObjectField*>(d))
      return false;
    // Pairs found before a later name fails stay in both lists, so callers must ignore them when
    // the result is false.
    Master.push_back(m);
    Detail.push_back(d);
  }
  return true;
}

namespace {

// One text per combination of values, equal exactly when every value is the same value of
// the same kind; false when a value is null (nulls link to nothing).
bool EncodeKey(const std::vector<const Variant*>& values, String& key) {
  key.clear();
  for (const Variant* v : values) {
    if (v->IsNull() || v->IsEmpty()) return false;
    std::string part;
    if (v->IsOrdinal()) {
      part = "i" + std::to_string(v->OrdinalValue());
    } else if (v->IsDouble() || v->IsDate()) {
      double d = v->IsDouble() ? v->DoubleValue() : v->DateValue();
      // The two zeros compare equal but differ in their bits, which form the key.
      if (d == 0) d = 0;  // -0 and 0 are one value
      std::uint64_t bits;
      static_assert(sizeof bits == sizeof d);
      std::memcpy(&bits, &d, sizeof d);
      part = (v->IsDouble() ? "d" : "t") + std::to_string(bits);
    } else if (v->IsBoolean()) {
      part = v->BoolValue() ? "b1" : "b0";
    } else if (v->IsString()) {
      // The length prefix keeps a "|" inside a text from passing for a separator: "a|b" becomes
      // "s3:a|b|".
      part = "s" + std::to_string(v->StringValue().size()) + ":";
      key += AsciiToString(part);
      key += v->StringValue();
      key += u'|';
      continue;
    } else {
      return false;
    }
    key += AsciiToString(part);
    key += u'|';
  }
  return true;
}

}  // namespace

void TMemDataSet::IndexRecord(int Index) {
  const TDataRecord& rec = Store().Records[static_cast<std::size_t>(Index)];
  std::vector<const Variant*> values;
  for (const TField* f : FIndexFields) values.push_back(&RecordValue(rec, f));
  String key;
  // A record with a null link value gets no entry, so no master value can show it.
  if (EncodeKey(values, key)) FIndex[key].push_back(Index);
}

void TMemDataSet::RebuildView() {
  // With no master fields named, every record shows; a link that is set but cannot be resolved
  // shows none.
  FFiltered = FMasterSource != nullptr && !FMasterFields.empty();
  FView.clear();
  // The base class gets the address of the still empty view, so each early return below leaves no
  // records visible, and the final assignment fills that same vector.
  SetRecordView(FFiltered ? &FView : nullptr);
  if (!FFiltered || !GetActive()) return;
  TDataSet* master = FMasterSource->GetDataSet();
  // While the master is being edited or inserted into, the detail shows nothing.
  if (!master || !master->GetActive() || master->GetState() != dsBrowse || master->IsEmpty()) return;
  // A link that names missing fields shows nothing: the master's moves must not raise.
  std::vector<const TField*> masterFields, detailFields;
  if (!LinkFields(masterFields, detailFields)) return;
  // A valid index still serves only the detail fields it was built for, so changed fields force a
  // rebuild.
  if (!FIndexValid || FIndexFields != detailFields) {
    FIndex.clear();
    FIndexFields = detailFields;
    for (int i = 0; i < static_cast<int>(Store().Records.size()); ++i) IndexRecord(i);
    FIndexValid = true;
  }
  // The master's values take the detail fields' kinds; one that does not convert matches nothing.
  std::vector<Variant> keys;
  std::vector<const Variant*> keyPtrs;
  keys.reserve(masterFields.size());
  for (std::size_t i = 0; i < masterFields.size(); ++i) {
    const Variant m = masterFields[i]->GetAsVariant();
    if (m.IsNull()) return;
    try {
      // A master text "5" that converts to an integer for the detail field gives the key "i5|",
      // the same as a stored 5.
      keys.push_back(NormalizeValue(detailFields[i], m));
    } catch (const Exception&) {
      return;
    }
  }
  // Pointers are taken once the keys are complete, so no growth of the vector can invalidate them.
  for (const Variant& k : keys) keyPtrs.push_back(&k);
  String key;
  if (!EncodeKey(keyPtrs, key)) return;
  auto it = FIndex.find(key);
  if (it != FIndex.end()) FView = it->second;
}

std::unique_ptr<TDataSet> TMemDataSet::CreateNestedDataSet(const TFieldDef& Def) {
  auto nested = std::make_unique<TMemDataSet>();
  nested->SetName(Def.Name);
  // Child definitions are copied along, so a nested field inside this one keeps its own columns.
  for (const TFieldDef& child : Def.ChildDefs) nested->FieldDefs().Add(child.Name, child.DataType, child.Size).ChildDefs = child.ChildDefs;
  return nested;
}

}  // namespace qx
