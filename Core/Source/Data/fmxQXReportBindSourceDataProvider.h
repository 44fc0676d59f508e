// fmxQXReportBindSourceDataProvider: reports over bind sources. The provider's query texts
// are the names of the items of BindSources; each item names an adapter, or a bind source
// whose own adapter is read. Adapters and bind sources belong to the application; the
// provider watches them and clears the items that name one being destroyed.
#pragma once

#include <cstdint>
#include <memory>

#include "Bindings/BindSource.h"
#include "Data/fmxQXReportTValue.h"
#include "Rtl/Collections.h"
#include "Rtl/PropertyStreaming.h"

namespace qx {

/// A processor over one bind-source adapter (not owned). Execute moves the adapter to its
/// first item, whatever item a user interface left current.
class TQXReportBindSourceAdapterQueryProcessor : public TQXReportTValueQueryProcessor {
 public:
  /// AMaxRecordCount: the most records served; negative for all.
  TQXReportBindSourceAdapterQueryProcessor(TBindSourceAdapter* ABindSourceAdapter, std::int32_t AMaxRecordCount);

  /// Takes the member names as fields and moves to the first item; False without members.
  bool Execute() override;
  std::int32_t GetRecordCount() override;
  bool MoveToFirstRecord() override;
  bool MoveToNextRecord() override;
  /// Moves forward, stopping at the last counted record; False when the index did not change
  /// (so MoveBy(0) and a move from the last record give False).
  bool MoveBy(std::uint32_t Distance) override;
  std::int32_t GetFieldCount() override;

 protected:
  /// With no records, an empty value of the member's type: no current item is read.
  void GetTValue(std::int32_t Index, TValue& Value) override;

 private:
  std::int32_t FMaxRecordCount;
  TBindSourceAdapter* FBindSourceAdapter;
};

class TQXReportBindSourceDataProvider;

/// One named adapter or bind source of a TQXReportBindSourceDataProvider (not owned).
class TQXBindSourceItem : public TCollectionItem {
 public:
  explicit TQXBindSourceItem(TCollection* ACollection);
  ~TQXBindSourceItem() override;

  /// Adapter and bind source through their setters, then the name without the duplicate
  /// check, then MaxRecordCount.
  void Assign(const TPersistent* Source) override;

  TBindSourceAdapter* GetBindSourceAdapter() const { return FBindSourceAdapter; }
  void SetBindSourceAdapter(TBindSourceAdapter* Value);
  TObjectBindSource* GetBindSource() const { return FBindSource; }
  void SetBindSource(TObjectBindSource* Value);
  const String& GetName() const { return FName; }
  /// Raises EQuillonError "Duplicate bind source name X" when another item has that name
  /// (case-insensitive); the name then stays as it was.
  void SetName(const String& Value);
  std::int32_t GetMaxRecordCount() const { return FMaxRecordCount; }
  void SetMaxRecordCount(std::int32_t Value) { FMaxRecordCount = Value; }

  /// The adapter that queries of this item read: the adapter, else the bind source's.
  TBindSourceAdapter* ResolveAdapter() const;
  TQXReportBindSourceDataProvider* GetDataProvider() const;

  /// Name and MaxRecordCount are stored; the adapter and the bind source are components of
  /// the application, linked again in code after loading.
  const TPropertyTable& PublishedProperties() const override { return ClassProperties(); }
  static const TPropertyTable& ClassProperties();

 protected:
  String GetDisplayName() const override;

 private:
  void Watch(TComponent* Old, TComponent* New);

  TBindSourceAdapter* FBindSourceAdapter = nullptr;
  TObjectBindSource* FBindSource = nullptr;
  String FName;
  std::int32_t FMaxRecordCount = 1000;
};

class TQXBindSourceCollection : public TOwnedCollection {
 public:
  explicit TQXBindSourceCollection(TPersistent* AOwner);
  ~TQXBindSourceCollection() override { Clear(); }

  TQXBindSourceItem* Add();
  TQXBindSourceItem* Items(int Index) const;
  /// First item with that name (case-insensitive), -1 when none.
  int IndexOfName(StringView Name) const;
  /// Whether an item other than Except names AComponent as adapter or bind source.
  bool IsNamed(const TComponent* AComponent, const TQXBindSourceItem* Except) const;
  void ClearBindSource(const TObjectBindSource* BindSource);
  void ClearBindSourceAdapter(const TBindSourceAdapter* Adapter);
};

class TQXReportBindSourceDataProvider : public TQXReportDataProvider {
 public:
  explicit TQXReportBindSourceDataProvider(TComponent* AOwner = nullptr);
  ~TQXReportBindSourceDataProvider() override;

  TQXBindSourceCollection& BindSources() { return *FBindSources; }
  void SetBindSources(const TQXBindSourceCollection& Value) { FBindSources->Assign(&Value); }

  /// A processor over the adapter of the item named DataQuery; null for no item or no adapter.
  std::unique_ptr<TQXReportQueryProcessor> CreateQueryProcessor(const String& DataQuery) override;
  using TQXReportDataProvider::CreateQueryProcessor;
  /// The item names in collection order.
  void GetTableList(TStrings& List) override;

  /// BindSources is stored as a collection of its items' names and record limits.
  const TPropertyTable& PublishedProperties() const override { return ClassProperties(); }
  static const TPropertyTable& ClassProperties();

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  std::unique_ptr<TQXBindSourceCollection> FBindSources;
};

void QXInit_fmxQXReportBindSourceDataProvider();
void QXFinal_fmxQXReportBindSourceDataProvider();

}  // namespace qx
