// fmxQXReportDBDataProvider: query processors and data providers over datasets.
// TQXReportDBQueryProcessor walks a TDataSet as a query processor (field handles are the
// dataset's TField objects). TQXReportCustomDBDataProvider obtains a dataset for a query
// text (from OnCreateDataSet, then from the descendant's DoCreateDataSet) and wraps it in
// such a processor; it also builds detail-query texts and field lists for designers.
// TQXReportDBDataProvider serves the datasets an application lists by name in DataSets.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Data/fmxQXReportDataProvider.h"
#include "Db/DB.h"
#include "Rtl/Collections.h"

namespace qx {

class TStrings;

/// How a processor learns its record count.
enum TQXReportRecordCountMode : std::uint8_t {
  qxrrcmDoNotUse = 0,        // never asked: 0 for an empty dataset, unknown otherwise
  qxrrcmUseIfAvailable = 1,  // the dataset's count, after a move to the last record if needed
  qxrrcmUseAlways = 2,       // made known at once (counting the records if need be)
};

/// A query processor over a dataset. With DestroyAfterUse it owns the dataset (taking it
/// from any component owner) and frees it when destroyed; otherwise the dataset belongs to
/// the application and must outlive the processor.
class TQXReportDBQueryProcessor : public TQXReportQueryProcessor {
 public:
  TQXReportDBQueryProcessor(TDataSet* ADataSet, bool ADestroyAfterUse, TQXReportRecordCountMode AUseRecordCount);
  ~TQXReportDBQueryProcessor() override;
  // One is made and freed per query: from slabs of their own (a descendant's from the heap).
  static void* operator new(std::size_t Size);
  static void operator delete(void* P, std::size_t Size) noexcept;

  /// Opens the dataset, prepares the record count by the mode and stands on the first
  /// record. False when the dataset cannot be opened or raises while opening or counting.
  bool Execute() override;
  /// The count found by Execute or ForceRecordCount; QXReportUnknownRecordCount when unknown.
  std::int32_t GetRecordCount() override;
  /// Makes the count known (counting the records when the dataset does not know it) and
  /// goes back to the first record. Rows already read are kept; nothing is run again.
  bool ForceRecordCount() override;
  bool MoveToFirstRecord() override;
  bool MoveToNextRecord() override;
  bool MoveBy(std::uint32_t Distance) override;
  TQXReportFieldHandle GetField(const String& FieldName) override;
  /// Raises EListError for an index outside 0..GetFieldCount()-1.
  TQXReportFieldHandle GetField(std::int32_t Index) override;
  TQXReportFieldType GetFieldType(TQXReportFieldHandle Field) override;
  String GetFieldName(TQXReportFieldHandle Field) override;
  String GetAsString(TQXReportFieldHandle Field) override;
  /// The field's text in the current record (TField::PeekString); null for a descendant
  /// class, which may read texts its own way.
  const String* PeekAsString(TQXReportFieldHandle Field) override;
  /// 64-bit for large-integer and long-word fields, 1/0 for Booleans, else the 32-bit value.
  std::int64_t GetAsInteger(TQXReportFieldHandle Field) override;
  double GetAsFloat(TQXReportFieldHandle Field) override;
  TDateTime GetAsDateTime(TQXReportFieldHandle Field) override;
  bool GetAsBoolean(TQXReportFieldHandle Field) override;
  /// A new stream over a blob field's value at position 0; null for a field that is not a
  /// blob, for a null value, and when reading fails.
  std::unique_ptr<TStream> GetAsStream(TQXReportFieldHandle Field) override;
  bool IsFieldEmpty(TQXReportFieldHandle Field) override;
  std::int32_t GetFieldCount() override;
  /// For a nested-dataset field, a new processor over its nested dataset (not owned by the
  /// new processor), with this processor's record-count mode; null for other fields.
  std::unique_ptr<TQXReportQueryProcessor> GetAsQueryProcessor(TQXReportFieldHandle Field) override;

  /// The kind of a dataset field data type (qxrftUnknown for types with no kind).
  static TQXReportFieldType FieldTypeOf(TFieldType DataType) noexcept;

  TDataSet* GetDataSet() const { return FDataSet; }
  TQXReportRecordCountMode GetUseRecordCount() const { return FUseRecordCount; }
  bool GetDestroyAfterUse() const { return FDestroyAfterUse; }
  /// Set by the provider: the dataset's count is exact without a move to its last record.
  bool FSupportsRecordCountByDefault = false;
  /// Offered an owned dataset when the processor is done with it (see
  /// TQXReportCustomDBDataProvider::OnDataSetDone); True when it took the dataset back.
  std::function<bool(TDataSet*)> FGiveBack;

 protected:
  /// In mode qxrrcmUseIfAvailable, for datasets that do not know their count by default,
  /// moves to the last record; a failure there switches the mode to qxrrcmDoNotUse.
  /// With the count mode qxrrcmUseIfAvailable and a dataset that does not know its count:
  /// the count, made without keeping the rows (kCountStopped when the progress report asked
  /// to stop); -1 when no count was made.
  std::int64_t PrepareRecordCount();
  static std::int32_t ClampCount(std::int64_t Count);
  static constexpr std::int64_t kCountStopped = -2;

  TDataSet* FDataSet;  // owned when FDestroyAfterUse
  bool FDestroyAfterUse;
  std::int32_t FRecordCount = QXReportUnknownRecordCount;
  TQXReportRecordCountMode FUseRecordCount;

 private:
  TField* FieldOf(TQXReportFieldHandle Field) const {
    if (!Field) [[unlikely]] RaiseNoField();
    return static_cast<TField*>(Field);
  }
  [[noreturn]] static void RaiseNoField();
};

class TQXReportCustomDBDataProvider;

/// OnCreateDataSet: may hand over a dataset for DataQuery, and say whether the processor
/// frees it (DestroyAfterUse) and which record-count mode it uses.
using TQXCreateDataSetEvent =
    std::function<void(TQXReportCustomDBDataProvider* Sender, const String& DataQuery, TDataSet*& DataSet,
                       bool& DestroyAfterUse, TQXReportRecordCountMode& AUseRecordCount)>;
/// OnDataSetDone: a processor is done with a dataset it would free (DestroyAfterUse). The
/// dataset is closed (its fields are kept). Setting Keep takes it back: the application owns
/// it again and may hand it out from OnCreateDataSet for a later query, which saves
/// building a dataset and its fields per query. Not setting Keep lets the processor free it.
using TQXDataSetDoneEvent = std::function<void(TQXReportCustomDBDataProvider* Sender, TDataSet* DataSet, bool& Keep)>;
/// Told about every dataset the provider created and owns.
using TQXDataSetCreatedEvent = std::function<void(TQXReportCustomDBDataProvider* Sender, TDataSet* DataSet)>;

/// Base of the dataset providers.
class TQXReportCustomDBDataProvider : public TQXReportDataProvider {
 public:
  explicit TQXReportCustomDBDataProvider(TComponent* AOwner = nullptr);
  ~TQXReportCustomDBDataProvider() override;

  /// A processor over the dataset obtained for DataQuery (see CreateDataSet); null when
  /// there is none. The caller owns the processor.
  std::unique_ptr<TQXReportQueryProcessor> CreateQueryProcessor(const String& DataQuery) override;
  /// A processor over the dataset obtained for Query.Statement with the parameter values
  /// handed to it (TDataSet::SetParamValues). When no dataset comes for the statement or
  /// the dataset takes no parameters, the spliced text is asked for instead (a dataset the
  /// provider owns is freed first).
  std::unique_ptr<TQXReportQueryProcessor> CreateQueryProcessor(const TQXReportQueryParameters& Query) override;
  /// True: the datasets of a dataset provider are SQL queries unless a descendant says not.
  bool SupportsQueryParameters() override { return true; }
  /// FSQLStringQuote.
  Char GetQueryStringQuote() override { return FSQLStringQuote; }
  /// The fields of a table, object fields with their sub-fields as Name.Sub.
  void GetFieldList(const String& TableName, TStrings& List) override;
  /// "SELECT * FROM <table> WHERE <name>=<value> AND ..." for Conditions (name=value lines).
  /// Values of text fields, and values that are not numbers, become string literals with
  /// their quote doubled (a braced template field is quoted as it is: the generator
  /// replaces it first); identifiers that are not plain words are quoted. With no
  /// conditions: GetDataQueryForTableName(TableName). Never raises.
  String GetDataQueryForDetail(const String& TableName, TStrings& Conditions) override;
  /// Inside a string literal of the provider's SQL (quote FSQLStringQuote) every quote of
  /// Value is doubled; inside any other literal Value is unchanged.
  String QuoteLiteralValue(const String& Value, Char Quote) override;

  TQXReportRecordCountMode GetUseRecordCount() const { return FUseRecordCount; }
  void SetUseRecordCount(TQXReportRecordCountMode Value) { FUseRecordCount = Value; }

  TQXCreateDataSetEvent OnCreateDataSet;
  TQXDataSetDoneEvent OnDataSetDone;

 protected:
  /// Whether this provider's datasets know their exact count without moving to the last record.
  virtual bool SupportsRecordCountByDefault() { return false; }
  /// The descendant's dataset for DataQuery, or null. On entry DestroyAfterUse is True and
  /// AUseRecordCount the provider's mode; the descendant changes them as needed.
  virtual TDataSet* DoCreateDataSet(const String& DataQuery, bool& DestroyAfterUse,
                                    TQXReportRecordCountMode& AUseRecordCount) = 0;

  /// The dataset for DataQuery: OnCreateDataSet first, then DoCreateDataSet. A dataset the
  /// provider owns gets the query events and is announced through FOnDataSetCreated. Any
  /// exception gives null; only a dataset the provider owns is then freed, never one an
  /// application handed over.
  TDataSet* CreateDataSet(const String& DataQuery, bool& DestroyAfterUse, TQXReportRecordCountMode& AUseRecordCount);
  /// Sets the dataset's six open, close and scroll events to the provider's (unassigned
  /// ones clear the dataset's).
  void AssignQueryEvents(TDataSet* DataSet);
  /// Name as is when it is a plain word (letters, digits, "_", not starting with a digit),
  /// else between the identifier quotes with the closing quote doubled.
  String GetSQLIdentifier(const String& Name) const;
  /// S between string quotes, each quote inside doubled.
  String GetSQLString(const String& S) const;
  /// "{Customer Name}" becomes "{'Customer Name'}" (apostrophes inside doubled); any text
  /// that is not a braced name with a space is returned unchanged.
  static String QuoteZKDataField(const String& S);

  TFieldOptions* GetFieldOptions() const { return FFieldOptions.get(); }
  /// Copies Value into the provider's options.
  void SetFieldOptions(const TFieldOptions* Value) { FFieldOptions->Assign(Value); }

  TQXDataSetCreatedEvent FOnDataSetCreated;
  std::unique_ptr<TFieldOptions> FFieldOptions;
  bool FObjectView = false;
  TDataSetNotifyEvent FBeforeQueryOpen;
  TDataSetNotifyEvent FBeforeQueryClose;
  TDataSetNotifyEvent FAfterQueryOpen;
  TDataSetNotifyEvent FAfterQueryClose;
  TDataSetNotifyEvent FAfterQueryScroll;
  TDataSetNotifyEvent FBeforeQueryScroll;
  TQXReportRecordCountMode FUseRecordCount = qxrrcmUseIfAvailable;
  Char FSQLIdentifierCloseQuote = u'"';
  Char FSQLStringQuote = u'\'';
  Char FSQLIdentifierOpenQuote = u'"';

 private:
  std::unique_ptr<TQXReportQueryProcessor> MakeProcessor(TDataSet* DataSet, bool DestroyAfterUse,
                                                         TQXReportRecordCountMode Mode);
  String BuildDetailQuery(const String& TableName, TStrings& Conditions, TQXReportQueryProcessor* Types);
  std::vector<Variant> FParamValues;  // empty: room for the next query's parameter values
};

class TQXReportDBDataProvider;

/// One named dataset of a TQXReportDBDataProvider. The item does not own its dataset; the
/// provider watches it and clears the item when it is destroyed.
class TQXDataSetItem : public TCollectionItem {
 public:
  explicit TQXDataSetItem(TCollection* ACollection);
  /// Sets the dataset to null first.
  ~TQXDataSetItem() override;

  /// Name, DataSet (through its setter) and UseRecordCount from another item; the name is
  /// taken without the duplicate check.
  void Assign(const TPersistent* Source) override;

  TDataSet* GetDataSet() const { return FDataSet; }
  /// Stores the dataset and watches it through the provider; an unnamed item takes the
  /// dataset's component name. Setting the same dataset again does nothing.
  void SetDataSet(TDataSet* Value);
  const String& GetName() const { return FName; }
  /// Raises EQuillonError "Duplicate dataset name X" when another item already has that
  /// name (case-insensitive); an empty name is always accepted.
  void SetName(const String& Value);
  TQXReportRecordCountMode GetUseRecordCount() const { return FUseRecordCount; }
  void SetUseRecordCount(TQXReportRecordCountMode Value) { FUseRecordCount = Value; }

  /// The dataset's master-detail source, or null.
  virtual TDataSource* GetMasterSource() const;
  /// The provider whose collection holds this item, or null.
  TQXReportCustomDBDataProvider* GetDataProvider() const;

 protected:
  /// "(undefined)" without a dataset, else "<dataset name> (<Name>)".
  String GetDisplayName() const override;
  virtual void BeforeChangeDataSet() {}
  virtual void AfterChangeDataSet() {}

 private:
  TDataSet* FDataSet = nullptr;  // non-owning
  String FName;
  TQXReportRecordCountMode FUseRecordCount = qxrrcmUseIfAvailable;
};

/// The DataSets collection of a TQXReportDBDataProvider; lookups walk the items in order.
class TQXDataSetCollection : public TOwnedCollection {
 public:
  /// AOwner must be a TQXReportDBDataProvider (EInvalidCast otherwise); the items are of
  /// the class its GetDataSetItemClass gives.
  explicit TQXDataSetCollection(TPersistent* AOwner);
  /// Frees the items while the collection is still whole, so each drops its notice.
  ~TQXDataSetCollection() override { Clear(); }

  TQXDataSetItem* Add();
  TQXDataSetItem* Items(int Index) const;
  /// Assigns Value to the item at Index.
  void SetItems(int Index, const TQXDataSetItem* Value);
  /// First item with that name (case-insensitive), -1 when none.
  int IndexOfName(StringView Name) const;
  /// First item with that dataset, -1 when none.
  int IndexOfDataSet(const TDataSet* DataSet) const;
  /// Sets the dataset of every item that has DataSet to null; names stay.
  void ClearDataSet(const TDataSet* DataSet);
};

/// A provider whose query texts are the names of the items in DataSets (case-insensitive).
/// The datasets belong to the application; master-detail links come from their
/// MasterSource.
class TQXReportDBDataProvider : public TQXReportCustomDBDataProvider {
 public:
  explicit TQXReportDBDataProvider(TComponent* AOwner = nullptr);
  ~TQXReportDBDataProvider() override;

  /// The named datasets (made on first use with the item class of GetDataSetItemClass).
  TQXDataSetCollection& DataSets();
  /// Copies Value's items.
  void SetDataSets(const TQXDataSetCollection& Value) { DataSets().Assign(&Value); }

  /// Only with an OnCreateDataSet handler: the provider's own query texts are item names,
  /// not SQL.
  bool SupportsQueryParameters() override { return static_cast<bool>(OnCreateDataSet); }
  /// Fills List with the item names in collection order, items without a dataset included.
  void GetTableList(TStrings& List) override;
  bool IsMasterDetailPredefined() override { return true; }
  /// The named item's dataset follows the dataset of another item through its MasterSource.
  bool IsDetailTableName(const String& TableName) override;
  /// Some other item's dataset follows the named item's dataset.
  bool IsMasterTableName(const String& TableName) override;
  /// Fills List with the names of the items whose datasets follow the named item's dataset.
  void GetDetailTableList(const String& TableName, TStrings& List) override;

 protected:
  /// The dataset of the item named DataQuery (not owned: DestroyAfterUse False) with the
  /// item's record-count mode; null for no item or an item without a dataset.
  TDataSet* DoCreateDataSet(const String& DataQuery, bool& DestroyAfterUse,
                            TQXReportRecordCountMode& AUseRecordCount) override;
  virtual TCollectionItemClass GetDataSetItemClass() const;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  friend class TQXDataSetCollection;
  TQXDataSetItem* ItemByName(const String& Name);
  std::unique_ptr<TQXDataSetCollection> FDataSets;
};

}  // namespace qx
