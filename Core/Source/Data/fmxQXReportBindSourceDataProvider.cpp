// The bind-source provider: named items, the adapter query processor and the removal notices.
#include "Data/fmxQXReportBindSourceDataProvider.h"

#include <algorithm>

#include "Quillon/QXTypes.h"

namespace qx {

// --- adapter query processor --------------------------------------------------------------

TQXReportBindSourceAdapterQueryProcessor::TQXReportBindSourceAdapterQueryProcessor(TBindSourceAdapter* ABindSourceAdapter,
                                                                                   std::int32_t AMaxRecordCount)
    : FMaxRecordCount(AMaxRecordCount), FBindSourceAdapter(ABindSourceAdapter) {}

bool TQXReportBindSourceAdapterQueryProcessor::Execute() {
  if (!FBindSourceAdapter) return false;
  FBindSourceAdapter->GetMemberNames(*FFieldNames);
  FValues.clear();
  FBindSourceAdapter->First();
  return FFieldNames->Count() > 0;
}

std::int32_t TQXReportBindSourceAdapterQueryProcessor::GetFieldCount() { return FFieldNames->Count(); }

std::int32_t TQXReportBindSourceAdapterQueryProcessor::GetRecordCount() {
  const std::int32_t items = FBindSourceAdapter ? FBindSourceAdapter->ItemCount() : 0;
  if (FMaxRecordCount < 0) return items;
  return std::max(0, std::min(FMaxRecordCount, items));
}

bool TQXReportBindSourceAdapterQueryProcessor::MoveToFirstRecord() {
  if (!FBindSourceAdapter) return false;
  FBindSourceAdapter->First();
  return true;
}

bool TQXReportBindSourceAdapterQueryProcessor::MoveToNextRecord() { return MoveBy(1); }

bool TQXReportBindSourceAdapterQueryProcessor::MoveBy(std::uint32_t Distance) {
  if (!FBindSourceAdapter) return false;
  const std::int64_t last = std::int64_t{GetRecordCount()} - 1;
  const std::int64_t from = FBindSourceAdapter->ItemIndex();
  const std::int64_t to = std::min(from + Distance, last);
  if (to <= from) return false;
  FBindSourceAdapter->SetItemIndex(static_cast<int>(to));
  return FBindSourceAdapter->ItemIndex() != from;
}

void TQXReportBindSourceAdapterQueryProcessor::GetTValue(std::int32_t Index, TValue& Value) {
  TBindSourceAdapterField* field = FBindSourceAdapter->Fields(Index);
  Value = GetRecordCount() == 0 ? TValue::Default(field->MemberType()) : field->GetTValue();
}

// --- items ----------------------------------------------------------------------------------

TQXBindSourceItem::TQXBindSourceItem(TCollection* ACollection) : TCollectionItem(ACollection) {}

TQXBindSourceItem::~TQXBindSourceItem() {
  SetBindSourceAdapter(nullptr);
  SetBindSource(nullptr);
}

void TQXBindSourceItem::Assign(const TPersistent* Source) {
  if (auto* src = dynamic_cast<const TQXBindSourceItem*>(Source)) {
    SetBindSourceAdapter(src->FBindSourceAdapter);
    SetBindSource(src->FBindSource);
    FName = src->FName;
    FMaxRecordCount = src->FMaxRecordCount;
    return;
  }
  TCollectionItem::Assign(Source);
}

TQXReportBindSourceDataProvider* TQXBindSourceItem::GetDataProvider() const {
  auto* owned = dynamic_cast<TOwnedCollection*>(Collection());
  return owned ? dynamic_cast<TQXReportBindSourceDataProvider*>(owned->Owner()) : nullptr;
}

void TQXBindSourceItem::Watch(TComponent* Old, TComponent* New) {
  TQXReportBindSourceDataProvider* provider = GetDataProvider();
  if (!provider) return;
  // One notice serves every item naming the component: keep it while another still does.
  auto* items = dynamic_cast<TQXBindSourceCollection*>(Collection());
  if (Old && !(items && items->IsNamed(Old, this))) Old->RemoveFreeNotification(provider);
  if (New) New->FreeNotification(provider);
}

void TQXBindSourceItem::SetBindSourceAdapter(TBindSourceAdapter* Value) {
  if (Value == FBindSourceAdapter) return;
  TBindSourceAdapter* old = FBindSourceAdapter;
  FBindSourceAdapter = Value;
  if (Value && FName.empty()) FName = Value->GetName();
  Watch(old, Value);
}

void TQXBindSourceItem::SetBindSource(TObjectBindSource* Value) {
  if (Value == FBindSource) return;
  TObjectBindSource* old = FBindSource;
  FBindSource = Value;
  if (Value && FName.empty()) FName = Value->GetName();
  Watch(old, Value);
}

void TQXBindSourceItem::SetName(const String& Value) {
  if (!Value.empty() && Value != FName) {
    if (auto* items = dynamic_cast<TQXBindSourceCollection*>(Collection())) {
      const int other = items->IndexOfName(Value);
      if (other >= 0 && items->Items(other) != this) throw EQuillonError(u"Duplicate bind source name " + Value);
    }
  }
  FName = Value;
}

TBindSourceAdapter* TQXBindSourceItem::ResolveAdapter() const {
  if (FBindSourceAdapter) return FBindSourceAdapter;
  return FBindSource ? FBindSource->InternalAdapter() : nullptr;
}

String TQXBindSourceItem::GetDisplayName() const {
  if (FBindSourceAdapter) return u"Adapter " + FBindSourceAdapter->GetName() + u" (" + FName + u")";
  if (FBindSource) return FBindSource->GetName() + u" (" + FName + u")";
  return u"(undefined)";
}

const TPropertyTable& TQXBindSourceItem::ClassProperties() {
  using I = TQXBindSourceItem;
  static const auto table = TPropertyTable::Build<I>(&TCollectionItem::ClassProperties(), [](TPropertyBuilder<I>& b) {
    b.String(u"Name", &I::GetName, &I::SetName);
    b.Integer(u"MaxRecordCount", &I::GetMaxRecordCount, &I::SetMaxRecordCount, 1000);
  });
  return *table;
}

// --- collection -----------------------------------------------------------------------------

TQXBindSourceCollection::TQXBindSourceCollection(TPersistent* AOwner)
    : TOwnedCollection(AOwner, TCollectionItemClass::Of<TQXBindSourceItem>()) {}

TQXBindSourceItem* TQXBindSourceCollection::Add() { return static_cast<TQXBindSourceItem*>(TCollection::Add()); }

TQXBindSourceItem* TQXBindSourceCollection::Items(int Index) const {
  return static_cast<TQXBindSourceItem*>(TCollection::Items(Index));
}

int TQXBindSourceCollection::IndexOfName(StringView Name) const {
  for (int i = 0; i < Count(); ++i)
    if (AnsiSameText(Items(i)->GetName(), Name)) return i;
  return -1;
}

bool TQXBindSourceCollection::IsNamed(const TComponent* AComponent, const TQXBindSourceItem* Except) const {
  for (int i = 0; i < Count(); ++i) {
    const TQXBindSourceItem* item = Items(i);
    if (item == Except) continue;
    if (static_cast<const TComponent*>(item->GetBindSourceAdapter()) == AComponent ||
        static_cast<const TComponent*>(item->GetBindSource()) == AComponent)
      return true;
  }
  return false;
}

void TQXBindSourceCollection::ClearBindSource(const TObjectBindSource* BindSource) {
  for (int i = 0; i < Count(); ++i)
    if (Items(i)->GetBindSource() == BindSource) Items(i)->SetBindSource(nullptr);
}

void TQXBindSourceCollection::ClearBindSourceAdapter(const TBindSourceAdapter* Adapter) {
  for (int i = 0; i < Count(); ++i)
    if (Items(i)->GetBindSourceAdapter() == Adapter) Items(i)->SetBindSourceAdapter(nullptr);
}

// --- provider -------------------------------------------------------------------------------

TQXReportBindSourceDataProvider::TQXReportBindSourceDataProvider(TComponent* AOwner)
    : TQXReportDataProvider(AOwner), FBindSources(std::make_unique<TQXBindSourceCollection>(this)) {}

TQXReportBindSourceDataProvider::~TQXReportBindSourceDataProvider() { FBindSources.reset(); }

std::unique_ptr<TQXReportQueryProcessor> TQXReportBindSourceDataProvider::CreateQueryProcessor(const String& DataQuery) {
  const int i = FBindSources->IndexOfName(DataQuery);
  if (i < 0) return nullptr;
  TQXBindSourceItem* item = FBindSources->Items(i);
  TBindSourceAdapter* adapter = item->ResolveAdapter();
  if (!adapter) return nullptr;
  return std::make_unique<TQXReportBindSourceAdapterQueryProcessor>(adapter, item->GetMaxRecordCount());
}

void TQXReportBindSourceDataProvider::GetTableList(TStrings& List) {
  List.BeginUpdate();
  List.Clear();
  for (int i = 0; i < FBindSources->Count(); ++i) List.Add(FBindSources->Items(i)->GetName());
  List.EndUpdate();
}

const TPropertyTable& TQXReportBindSourceDataProvider::ClassProperties() {
  using P = TQXReportBindSourceDataProvider;
  static const auto table = TPropertyTable::Build<P>(&TPersistent::ClassProperties(), [](TPropertyBuilder<P>& b) {
    b.Collection(u"BindSources", [](P& p) { return &p.BindSources(); });
  });
  return *table;
}

void TQXReportBindSourceDataProvider::Notification(TComponent* AComponent, TOperation Operation) {
  TQXReportDataProvider::Notification(AComponent, Operation);
  // AComponent is being destroyed: compare addresses only, its dynamic type is gone.
  if (Operation != opRemove || !FBindSources) return;
  for (int i = 0; i < FBindSources->Count(); ++i) {
    TQXBindSourceItem* item = FBindSources->Items(i);
    if (static_cast<TComponent*>(item->GetBindSourceAdapter()) == AComponent) item->SetBindSourceAdapter(nullptr);
    if (static_cast<TComponent*>(item->GetBindSource()) == AComponent) item->SetBindSource(nullptr);
  }
}

void QXInit_fmxQXReportBindSourceDataProvider() { RegisterClasses<TQXBindSourceItem>(); }

void QXFinal_fmxQXReportBindSourceDataProvider() { UnRegisterClasses<TQXBindSourceItem>(); }

}  // namespace qx
