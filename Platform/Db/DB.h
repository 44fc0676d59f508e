// The dataset layer: TDataSet, a cursor over records with typed TField objects, plus
// TDataSource (the link a detail dataset watches its master through), the field
// definitions a dataset builds its fields from, blob streams and TFieldOptions.
// Concrete datasets (Db/MemDataSet.h, Db/SQLiteDataSet.h) fill the record store; the
// cursor, the fields and the events live here, so every dataset behaves the same.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Rtl/Classes.h"
#include "Rtl/Exceptions.h"
#include "Rtl/Streams.h"
#include "Rtl/Variant.h"

namespace qx {

class TDataSet;
class TDataSource;
class TObjectField;
struct TDataRecord;

/// Raised for misuse of a dataset (closed dataset, unknown field, bad definitions) and
/// by the database datasets for the database's own errors.
QX_DECLARE_EXCEPTION(EDatabaseError, Exception);

/// Data types of fields.
enum TFieldType : std::uint8_t {
  ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency, ftBCD,
  ftDate, ftTime, ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo, ftGraphic,
  ftFmtMemo, ftParadoxOle, ftDBaseOle, ftTypedBinary, ftCursor, ftFixedChar, ftWideString,
  ftLargeint, ftADT, ftArray, ftReference, ftDataSet, ftOraBlob, ftOraClob, ftVariant,
  ftInterface, ftIDispatch, ftGuid, ftTimeStamp, ftFMTBcd, ftFixedWideChar, ftWideMemo,
  ftOraTimeStamp, ftOraInterval, ftLongWord, ftShortint, ftByte, ftExtended, ftConnection,
  ftParams, ftStream, ftTimeStampOffset, ftObject, ftSingle
};

using TBytes = std::vector<std::uint8_t>;

enum TBlobStreamMode { bmRead, bmWrite, bmReadWrite };
enum TDataSetState { dsInactive, dsBrowse, dsInsert };

using TDataSetNotifyEvent = std::function<void(TDataSet* DataSet)>;

/// Definition of one field: name, data type, size (characters of a string field), and
/// the sub-field definitions of object fields (ADT, array) and nested-dataset fields.
struct TFieldDef {
  String Name;
  TFieldType DataType = ftUnknown;
  int Size = 0;
  std::vector<TFieldDef> ChildDefs;

  bool operator==(const TFieldDef&) const = default;
  /// Appends a sub-field definition and returns it.
  TFieldDef& AddChild(const String& AName, TFieldType ADataType, int ASize = 0);
};

/// Ordered field definitions of a dataset.
class TFieldDefs {
 public:
  /// Appends a definition; raises EDatabaseError for an empty or duplicate name
  /// (case-insensitive) or a type no field class stands for.
  TFieldDef& Add(const String& Name, TFieldType DataType, int Size = 0);
  void Clear() { FItems.clear(); }
  int Count() const { return static_cast<int>(FItems.size()); }
  const TFieldDef& operator[](int Index) const { return FItems.at(static_cast<std::size_t>(Index)); }
  TFieldDef& operator[](int Index) { return FItems.at(static_cast<std::size_t>(Index)); }
  /// Index of the definition with that name (case-insensitive), -1 when none.
  int IndexOf(StringView Name) const;
  const std::vector<TFieldDef>& Items() const { return FItems; }

 private:
  std::vector<TFieldDef> FItems;
};

/// Options that apply to the fields a dataset creates. Copied by Assign.
class TFieldOptions : public TPersistent {
 public:
  enum TAutoCreateMode { acExclusive, acCombineComputed, acCombineAlways };
  /// ADataSet (may be null) is the dataset the options belong to; non-owning.
  explicit TFieldOptions(TDataSet* ADataSet = nullptr) : FDataSet(ADataSet) {}
  void Assign(const TPersistent* Source) override;

  TDataSet* GetDataSet() const { return FDataSet; }
  TAutoCreateMode GetAutoCreateMode() const { return FAutoCreateMode; }
  void SetAutoCreateMode(TAutoCreateMode Value) { FAutoCreateMode = Value; }
  /// Separator between an object field's name and its sub-field's name in full names.
  const String& GetPathSeparator() const { return FPathSeparator; }
  void SetPathSeparator(const String& Value) { FPathSeparator = Value; }

 private:
  TDataSet* FDataSet;
  TAutoCreateMode FAutoCreateMode = acExclusive;
  String FPathSeparator = u".";
};

/// One column of a dataset, reading and writing the current record. Fields are created
/// and owned by their dataset (TDataSet::Fields); a field is valid as long as the
/// dataset keeps its definitions (Close keeps them). Reading a null value gives "", 0,
/// 0.0 or False; a value that does not convert raises the run-time layer's conversion
/// errors. Reading needs an open dataset (EDatabaseError otherwise).
class TField : public TComponent {
 public:
  TField(TDataSet* ADataSet, const TFieldDef& Def, TObjectField* AParent);
  ~TField() override;

  const String& GetFieldName() const { return FFieldName; }
  /// Name including the names of enclosing object fields ("Address.City").
  String GetFullName() const;
  TFieldType GetDataType() const { return FDataType; }
  int GetSize() const { return FSize; }
  TDataSet* GetDataSet() const { return FDataSet; }
  /// Enclosing object field, or null for a top-level field.
  TObjectField* GetParentField() const { return FParentField; }
  /// Position among the top-level fields (or among the parent's sub-fields).
  int GetIndex() const { return FIndex; }
  /// True for fields whose value is a byte stream (blobs, memos, graphics).
  virtual bool IsBlob() const { return false; }
  /// The kind of the current value. Most datasets store every value in its field's own
  /// kind, and this is GetDataType(). A dataset whose values carry kinds of their own
  /// (SQLite) may keep a value of another kind rather than lose it; this is then that
  /// value's kind (ftLargeint, ftFloat, ftWideString, ftBoolean, ftDateTime or ftBlob).
  /// A null value gives GetDataType().
  TFieldType GetValueType() const;
  /// The bytes of the current value when it is a byte stream (the value of a blob field, or
  /// bytes that a field of another kind keeps); null otherwise. Valid until the cursor moves.
  virtual const TBytes* GetValueBytes() const;

  virtual bool IsNull() const;
  virtual String GetAsString() const;
  /// The current value's text where the record keeps it, when GetAsString gives exactly
  /// that text (a value held as text by a field that reads it as kept: not a date field);
  /// null otherwise, also for a null value. Valid until the record changes or is dropped.
  const String* PeekString() const {
    if (!FReadsTextAsKept) return nullptr;
    const Variant& v = CurrentValue();
    return v.IsString() ? &v.StringValue() : nullptr;
  }
  std::int32_t GetAsInteger() const;
  std::int64_t GetAsLargeInt() const;
  double GetAsFloat() const;
  TDateTime GetAsDateTime() const;
  bool GetAsBoolean() const;
  /// The stored value (null when the field is null); a date-time field gives a date Variant.
  virtual Variant GetAsVariant() const;

  // Writing needs a record being appended (TDataSet::Append). The value is converted to
  // the field's kind at once, so a bad value raises here and is never stored.
  void SetAsString(const String& Value) { SetAsVariant(Value); }
  void SetAsInteger(std::int32_t Value) { SetAsVariant(Value); }
  void SetAsLargeInt(std::int64_t Value) { SetAsVariant(Value); }
  void SetAsFloat(double Value) { SetAsVariant(Value); }
  void SetAsDateTime(TDateTime Value) { SetAsVariant(Variant::FromDateTime(Value)); }
  void SetAsBoolean(bool Value) { SetAsVariant(Value); }
  /// Null or empty clears the field.
  virtual void SetAsVariant(const Variant& Value);
  virtual void Clear();

 protected:
  friend class TDataSet;
  /// Converts a value to the kind this field stores; raises when it cannot.
  virtual Variant Normalize(const Variant& Value) const;
  const Variant& CurrentValue() const;  // inline below
  Variant& EditValue();
  /// Null (Default) or the value converted by Convert. Fields that keep their value among
  /// the record's values read it in place; the others go through IsNull and GetAsVariant.
  template <typename R, typename C>
  R ReadAs(R Default, C Convert) const {
    if (FStoresValue) {
      const Variant& v = CurrentValue();
      if (!v.IsNull() && !v.IsEmpty()) return Convert(v);
      if (FBytesSlot < 0) return Default;
    }
    return IsNull() ? Default : Convert(GetAsVariant());
  }
  /// The record the field reads (the one being appended in insert state); null when none.
  const TDataRecord* ReadRecord() const;

  TDataSet* FDataSet;  // non-owning: the dataset owns its fields
  TObjectField* FParentField;
  String FFieldName;
  TFieldType FDataType;
  int FSize;
  int FIndex = 0;
  int FSlot = -1;  // index into the record's values (or blobs, or nested stores)
  // FSlot indexes the record's values, and the class reads them as TField does (no
  // IsNull or GetAsVariant of its own).
  bool FStoresValue = false;
  // FStoresValue, and the class gives a kept text as it is (PeekString).
  bool FReadsTextAsKept = false;
  // The dataset keeps values in their own kinds (GetValueType), and bytes in the record's
  // blob slot FBytesSlot when a value of a non-blob field is a byte stream. Those slots come
  // after the blob fields' and exist only in records that hold such bytes.
  bool FKeepsValueKinds = false;
  std::uint8_t FDataFamily = 0;  // the kind family of FDataType, for GetValueType
  int FBytesSlot = -1;
  // GetValueType's answer for a value of each Variant kind, by KindIndex; worked out when
  // the field is laid out.
  std::array<TFieldType, 32> FValueTypes{};

 private:
  static const Variant& NullValue();
  /// The low five bits of VarType, which tell the kinds a Variant holds apart.
  static std::size_t KindIndex(TVarType Kind) noexcept { return Kind & 31u; }
};

class TStringField : public TField { using TField::TField; protected: Variant Normalize(const Variant& V) const override; };
class TWideStringField : public TStringField { using TStringField::TStringField; };

/// ftSmallint, ftInteger, ftWord, ftShortint, ftByte, ftLongWord, ftAutoInc: checked against
/// the range of the data type.
class TIntegerField : public TField { using TField::TField; protected: Variant Normalize(const Variant& V) const override; };
class TLargeintField : public TField { using TField::TField; protected: Variant Normalize(const Variant& V) const override; };
class TBooleanField : public TField { using TField::TField; protected: Variant Normalize(const Variant& V) const override; };
/// ftFloat, ftCurrency, ftBCD, ftFMTBcd, ftExtended, ftSingle.
class TFloatField : public TField { using TField::TField; protected: Variant Normalize(const Variant& V) const override; };
/// ftDate, ftTime, ftDateTime and the time-stamp types; a date field keeps only the
/// date part, a time field only the time of day.
class TDateTimeField : public TField {
  using TField::TField;
 public:
  String GetAsString() const override;
  /// What a field of type Type keeps of the date-time Value (the date part for ftDate, the
  /// time of day for ftTime, all of it otherwise); False for a value that is not finite.
  static bool KeptDateTime(TFieldType Type, double& Value) noexcept;
 protected:
  Variant Normalize(const Variant& V) const override;
};

/// Fields whose value is a byte stream. Memo fields keep text: ftMemo and ftFmtMemo as
/// UTF-8 bytes, ftWideMemo as UTF-16LE bytes; GetAsString decodes them. Other blobs give
/// their bytes one code unit per byte.
class TBlobField : public TField {
  using TField::TField;
 public:
  bool IsBlob() const override { return true; }
  const TBytes* GetValueBytes() const override { return IsNull() ? nullptr : &GetBytes(); }
  bool IsNull() const override;
  String GetAsString() const override;
  /// A string of the bytes for non-memo blobs (one unit per byte), the text for memos.
  Variant GetAsVariant() const override;
  void SetAsVariant(const Variant& Value) override;
  void Clear() override;
  /// The current value's bytes (empty when null).
  const TBytes& GetBytes() const;
  void SetBytes(TBytes Value);
  /// Writes the bytes at Dest's position.
  void SaveToStream(TStream& Dest) const;
  void LoadFromStream(TStream& Source);
  bool IsMemo() const { return FDataType == ftMemo || FDataType == ftFmtMemo || FDataType == ftWideMemo; }
};

/// A field made of ordered sub-fields (ADT and array fields, and the nested-dataset field,
/// which has no sub-fields of its own). It is null when all sub-fields are null.
class TObjectField : public TField {
 public:
  TObjectField(TDataSet* ADataSet, const TFieldDef& Def, TObjectField* AParent);
  ~TObjectField() override;
  int FieldCount() const { return static_cast<int>(FFields.size()); }
  /// Sub-field by index; raises EListError out of range.
  TField* Fields(int Index) const;
  bool IsNull() const override;
  /// "(" + the sub-fields' texts separated by ", " + ")".
  String GetAsString() const override;
  Variant GetAsVariant() const override;
  void SetAsVariant(const Variant& Value) override;

 protected:
  friend class TDataSet;
  std::vector<std::unique_ptr<TField>> FFields;
};

class TADTField : public TObjectField { using TObjectField::TObjectField; };
class TArrayField : public TObjectField { using TObjectField::TObjectField; };

/// A field whose value is a set of detail records. NestedDataSet is a dataset over the
/// detail records of the current record; it is owned by the field and follows the
/// master's cursor.
class TDataSetField : public TObjectField {
 public:
  TDataSetField(TDataSet* ADataSet, const TFieldDef& Def, TObjectField* AParent);
  ~TDataSetField() override;
  TDataSet* GetNestedDataSet() const { return FNestedDataSet.get(); }
  bool IsNull() const override;
  String GetAsString() const override { return u"(DataSet)"; }

 private:
  friend class TDataSet;
  std::unique_ptr<TDataSet> FNestedDataSet;
  std::vector<TFieldDef> FChildDefs;  // the definitions the nested dataset was made from
};

/// Records of a dataset, held by the dataset (or, for nested datasets, by the master
/// record). Values are stored in the kind of their field.
struct TDataRecordStore;
struct TDataRecord {
  std::vector<Variant> Values;
  std::vector<std::optional<TBytes>> Blobs;
  std::vector<std::shared_ptr<TDataRecordStore>> Nested;
};
struct TDataRecordStore {
  std::vector<TDataRecord> Records;
};

/// A cursor over records with fields. Open builds the fields from the field definitions
/// (or from what the dataset finds, for a query) and stands on the first record; Eof is
/// True after Next from the last record (and at once for an empty dataset). Events fire
/// around opening, closing and every cursor move. Misuse (reading a closed dataset, an
/// unknown field name in FieldByName) raises EDatabaseError.
class TDataSet : public TComponent {
 public:
  explicit TDataSet(TComponent* AOwner = nullptr);
  ~TDataSet() override;

  bool GetActive() const { return FState != dsInactive; }
  void SetActive(bool Value);
  /// Opens the dataset (nothing when already open); events BeforeOpen, AfterOpen, AfterScroll.
  void Open();
  /// Closes the dataset (nothing when closed); events BeforeClose, AfterClose.
  void Close();
  TDataSetState GetState() const { return FState; }
  /// Raises EDatabaseError when the dataset is closed.
  void CheckActive() const;

  void First();
  void Next();
  void Prior();
  void Last();
  /// Moves Distance records forward (negative: back); returns the distance moved, which is
  /// smaller than asked when the cursor hit an end.
  int MoveBy(int Distance);
  bool Eof() const { return FEof; }
  bool Bof() const { return FBof; }
  /// True when the active dataset has no records.
  bool IsEmpty() const;
  /// Number of records, or -1 while the dataset does not know it yet (a query whose rows
  /// have not all been read; Last makes it known).
  virtual int GetRecordCount() const;
  /// The number of records, counted without keeping them where the dataset kind can (a
  /// query counts on a statement of its own; the base reads every record, as Last does).
  /// Progress, when given, is asked now and then with the number counted so far; False
  /// stops the count, which then gives -1. The cursor does not move.
  virtual std::int64_t CountRecords(const std::function<bool(std::int64_t Counted)>& Progress);
  /// 0-based index of the current record, -1 when there is none.
  int GetRecNo() const { return HasCurrent() ? FRecNo : -1; }
  /// A dataset that can only move forward: First reads everything again.
  virtual bool IsUniDirectional() const { return false; }
  /// A dataset that forgets the records behind its cursor (ForgetsPassedRecords) does so in
  /// runs of at least this many, so that the rows ahead move once per run, not per record.
  static constexpr std::size_t ForgetRun = 256;

  TFieldDefs& FieldDefs() { return FFieldDefs; }
  const TFieldDefs& FieldDefs() const { return FFieldDefs; }
  /// Top-level fields (valid after Open; kept by Close).
  int FieldCount() const { return static_cast<int>(FFields.size()); }
  TField* Fields(int Index) const;
  /// Top-level field by name (case-insensitive), or a sub-field by its full name; null when none.
  /// Answers are remembered until the fields are rebuilt, so, like the cursor, one dataset
  /// is not for concurrent use.
  TField* FindField(StringView FieldName) const;
  /// As FindField, but raises EDatabaseError "Field 'X' not found" when none.
  TField* FieldByName(StringView FieldName) const;

  /// A new stream over a blob field's current value; the caller owns it. Raises
  /// EDatabaseError for a field that is no blob field of this dataset.
  virtual std::unique_ptr<TStream> CreateBlobStream(TField* Field, TBlobStreamMode Mode);

  /// The master-detail source of this dataset; none unless the dataset kind supports it.
  virtual TDataSource* GetMasterSource() const { return nullptr; }

  /// Values for the parameters of the dataset's statement, used from the next Open on.
  /// False (the base) when the dataset kind has no parameters; the values are then ignored.
  virtual bool SetParamValues(std::vector<Variant> Values) {
    (void)Values;
    return false;
  }
  /// As SetParamValues, taking the items of Values and leaving Values empty, with whatever
  /// room the dataset's earlier values had: a caller that sets values query after query
  /// reuses that room instead of allocating anew. The base hands Values to SetParamValues.
  virtual bool ExchangeParamValues(std::vector<Variant>& Values) { return SetParamValues(std::move(Values)); }

  // Appending: Append starts a new record at the end (state dsInsert); the fields write
  // into it; Post stores it and makes it current; Cancel drops it. AppendRecord does all
  // three with one value per top-level field (fewer values leave the rest null).
  void Append();
  void Post();
  void Cancel();
  void AppendRecord(std::initializer_list<Variant> Values);

  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforeScroll, AfterScroll;

 protected:
  friend class TField;
  friend class TBlobField;
  friend class TDataSource;

  /// Closes without events: for the destructors of derived datasets, whose handlers may
  /// point into objects already gone.
  void CloseForDestruction() {
    FClosingForDestruction = true;
    Close();
  }
  /// Fills FieldDefs when the dataset finds its own fields (queries); the store is made by
  /// the base. Raises to refuse opening.
  virtual void InternalOpen() {}
  virtual void InternalClose() {}
  /// Reads at least one more record into the store; False when there are no more. The base
  /// store is complete, so the base returns False.
  virtual bool FetchNext() { return false; }
  /// Whether Close keeps the records (a memory dataset) or drops them (a query).
  virtual bool KeepsRecordsOnClose() const { return true; }
  /// Whether records may be appended.
  virtual bool CanModify() const { return true; }
  /// Called after records were added or another store was attached (views rebuild here).
  virtual void RecordsChanged() {}
  /// Whether the records behind the cursor are forgotten as it moves on, so that a walk over
  /// a large result holds only the rows around and ahead of the cursor. The cursor cannot
  /// go back to a forgotten record (EDatabaseError); First then closes and opens again
  /// internally, without events. Not with a record view. False in the base.
  virtual bool ForgetsPassedRecords() const { return false; }
  /// Called after Post appended the record at store index Index; the base treats it as
  /// any change.
  virtual void RecordAppended(int Index) { (void)Index; RecordsChanged(); }
  /// The dataset that nested-dataset fields of this dataset show; the base raises.
  virtual std::unique_ptr<TDataSet> CreateNestedDataSet(const TFieldDef& Def);
  /// The indexes of the visible records, or null when every record is visible
  /// (master-detail filtering).
  const std::vector<int>* GetRecordView() const { return FRecordView; }
  /// Shows only the records View lists (null: all). The dataset kind owns the list and
  /// keeps it alive while it is set; every field read looks through it.
  void SetRecordView(const std::vector<int>* View) { FRecordView = View; }
  /// Whether the dataset stores values in the kinds they come in rather than in their
  /// fields' kinds (see TField::GetValueType); its non-blob fields then also get a slot for
  /// bytes (RecordBytes). Asked when the fields are laid out.
  virtual bool ValuesKeepTheirKinds() const { return false; }

  /// The stored value of a non-blob field in a record of this dataset's store.
  static const Variant& RecordValue(const TDataRecord& Record, const TField* Field) {
    return Record.Values[static_cast<std::size_t>(Field->FSlot)];
  }
  static Variant& RecordValue(TDataRecord& Record, const TField* Field) {
    return Record.Values[static_cast<std::size_t>(Field->FSlot)];
  }
  static std::optional<TBytes>& RecordBlob(TDataRecord& Record, const TField* Field) {
    return Record.Blobs[static_cast<std::size_t>(Field->FSlot)];
  }
  /// The bytes slot of a non-blob field of a dataset whose values keep their kinds.
  static std::optional<TBytes>& RecordBytes(TDataRecord& Record, const TField* Field) {
    const auto slot = static_cast<std::size_t>(Field->FBytesSlot);
    if (Record.Blobs.size() <= slot) Record.Blobs.resize(Field->FDataSet->FBlobSlotCount);
    return Record.Blobs[slot];
  }
  /// Whether the field keeps its value among a record's values (every field but blobs and
  /// object fields); its slot is then the next after those of the fields before it.
  static bool StoresValue(const TField* Field) { return Field->FStoresValue; }
  static int ValueSlot(const TField* Field) { return Field->FSlot; }
  /// Top-level field Index without the range check (0 <= Index < FieldCount()).
  TField* FieldAt(int Index) const { return FFields[static_cast<std::size_t>(Index)].get(); }
  /// Values and blob slots of a record laid out by NewRecord.
  int RecordValueCount() const { return FValueCount; }
  int RecordBlobCount() const { return FBlobCount; }
  int RecordNestedCount() const { return FNestedCount; }
  /// Field->Normalize for dataset kinds that store values themselves.
  static Variant NormalizeValue(const TField* Field, const Variant& Value) { return Field->Normalize(Value); }
  TDataRecordStore& Store() { return *FStore; }
  const std::shared_ptr<TDataRecordStore>& StorePtr() const { return FStore; }
  /// Shows another record store (nested datasets follow their master record); rewinds.
  void AttachStore(std::shared_ptr<TDataRecordStore> AStore);
  /// Builds the fields from FieldDefs and lays out the record slots.
  void CreateFields();
  void DestroyFields();
  /// A record laid out for the current fields, every value null.
  TDataRecord NewRecord() const;
  /// Tells linked data sources and nested datasets that the cursor or the data changed.
  void DataChanged() {
    if (!FNestedFields.empty() || !FDataSources.empty()) NotifyDataChanged();
  }
  /// Goes to the first visible record without events and without re-reading.
  void InternalFirst();
  /// Number of visible records available so far.
  int VisibleCount() const;
  bool AllFetched() const { return FAllFetched; }
  void SetAllFetched(bool Value) { FAllFetched = Value; }

 private:
  bool HasCurrent() const;
  bool EnsureRecord(int Index);  // fetches until Index is available
  void FetchAll();
  TDataRecord* CurrentRecord();
  const TDataRecord* CurrentRecord() const;
  void DoBeforeScroll() { if (BeforeScroll) BeforeScroll(this); }
  void DoAfterScroll();
  void LayoutField(TField* Field, int& Values, int& Blobs, int& Nested);
  std::unique_ptr<TField> MakeField(const TFieldDef& Def, TObjectField* Parent);
  TField* FindFieldUncached(StringView FieldName) const;
  /// Whether CreateFields would make Field again from Def (so the field can stay).
  static bool BuiltFrom(const TField& Field, const TFieldDef& Def);
  bool FieldsBuiltFromDefs() const;

  static constexpr std::size_t MaxFieldLookups = 64;
  /// Most records whose room a dataset that drops its records on Close keeps for the next Open.
  static constexpr std::size_t KeptRecordCapacity = 64;
  void DropRecords();
  void ForgetPassedRecords();
  /// Reads the records again from the first, keeping the fields: First after records were
  /// forgotten.
  void Reread();
  /// Raises unless record Index (before the cursor) is still kept.
  void CheckKept(int Index) const;
  void NotifyDataChanged();

  TFieldDefs FFieldDefs;
  std::vector<std::unique_ptr<TField>> FFields;
  std::vector<TField*> FFieldList;        // all fields, sub-fields included, non-owning
  std::vector<TDataSetField*> FNestedFields;
  mutable std::vector<std::pair<String, TField*>> FLookups;  // FindField answers by exact name
  std::vector<TDataSource*> FDataSources;  // sources showing this dataset, non-owning
  std::shared_ptr<TDataRecordStore> FStore;
  const std::vector<int>* FRecordView = nullptr;  // non-owning
  std::optional<TDataRecord> FEditRecord;
  TDataSetState FState = dsInactive;
  int FRecNo = 0;
  int FForgotten = 0;  // records forgotten from the front of the store (ForgetsPassedRecords)
  bool FEof = true;
  bool FBof = true;
  bool FAllFetched = true;
  bool FClosingForDestruction = false;
  int FValueCount = 0, FBlobCount = 0, FNestedCount = 0;
  std::size_t FBlobSlotCount = 0;  // blob slots with the bytes slots of value-kind fields
};

/// The link between a dataset and what shows it; a detail dataset follows its master
/// through the master's data source. Holds its dataset without owning it and forgets it
/// when the dataset is destroyed.
class TDataSource : public TComponent {
 public:
  using TDataChangeEvent = std::function<void(TDataSource* Sender)>;
  explicit TDataSource(TComponent* AOwner = nullptr) : TComponent(AOwner) {}
  ~TDataSource() override;
  TDataSet* GetDataSet() const { return FDataSet; }
  void SetDataSet(TDataSet* Value);

  /// Registers a watcher (keyed by Client) told after the dataset opened, closed, moved or
  /// changed; RemoveLink forgets it.
  void AddLink(const void* Client, TDataChangeEvent Event);
  void RemoveLink(const void* Client);

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  friend class TDataSet;
  void DataChanged();
  TDataSet* FDataSet = nullptr;  // non-owning
  std::vector<std::pair<const void*, TDataChangeEvent>> FLinks;
};

// Every field read comes through these two: kept inline.
inline const TDataRecord* TDataSet::CurrentRecord() const {
  if (FState == dsInactive || FRecNo < 0 || !FStore) return nullptr;
  if (const std::vector<int>* view = FRecordView) {
    const auto recNo = static_cast<std::size_t>(FRecNo);
    return recNo < view->size() ? &FStore->Records[static_cast<std::size_t>((*view)[recNo])] : nullptr;
  }
  const auto at = static_cast<std::size_t>(FRecNo - FForgotten);  // never behind: the cursor cannot go there
  return at < FStore->Records.size() ? &FStore->Records[at] : nullptr;
}

inline int TDataSet::VisibleCount() const {
  if (!FStore) return 0;
  if (const auto* view = FRecordView) return static_cast<int>(view->size());
  return FForgotten + static_cast<int>(FStore->Records.size());
}

inline const TDataRecord* TField::ReadRecord() const {
  const TDataSet& ds = *FDataSet;
  if (ds.FState == dsBrowse) return ds.CurrentRecord();
  ds.CheckActive();
  return &*ds.FEditRecord;  // dsInsert
}

inline const Variant& TField::CurrentValue() const {
  const TDataRecord* rec = ReadRecord();
  return rec ? rec->Values[static_cast<std::size_t>(FSlot)] : NullValue();
}

inline TFieldType TField::GetValueType() const {
  if (!FKeepsValueKinds) return FDataType;
  const TDataRecord* rec = ReadRecord();
  if (!rec) return FDataType;
  const auto bytesSlot = static_cast<std::size_t>(FBytesSlot);
  if (bytesSlot < rec->Blobs.size() && rec->Blobs[bytesSlot]) return ftBlob;
  return FValueTypes[KindIndex(rec->Values[static_cast<std::size_t>(FSlot)].VarType())];
}

}  // namespace qx
