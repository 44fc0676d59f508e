// fmxQXReportCrossTab: the working structures of a cross-tab while it is generated. The
// column tree (TQXCrossTabColumn) holds the values of each level and the width of each column
// group; the row list (TQXCrossTabRowList) holds one entry per combination of key values with
// the record placed in each final column; the value matrix (TQXCrossTabValues) keeps the
// numeric field values of every record and lets aggregates read them (IQXReportValueMatrix).
// The generator's table walk (fmxQXReportGenerator.CrossTab.cpp) builds and fills them; the
// session item of a cross-tab rule keeps the row list and the matrix for summaries.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "Data/fmxQXReportDataProvider.h"
#include "Expressions/fmxQXReportFunctions.h"
#include "Expressions/fmxQXReportTypes.h"
#include "Generator/fmxQXReportTable.h"
#include "Rtl/Object.h"
#include "Rtl/Strings.h"
#include "Rtl/Variant.h"

namespace qx {

using TQXReportFieldTypeArray = std::vector<TQXReportFieldType>;

/// One generated row group of a cross-tab.
class TQXCrossTabRowInfo {
 public:
  /// Both arrays sized; key values unassigned, every map entry -1.
  TQXCrossTabRowInfo(int KeyFieldCount, int CrossTabColCount);

  TQXReportVariantArray KeyFieldValues;  // in the order of the key field list
  TQXReportIntegerArray CrossTabRecordMap;  // per final data column: record index, -1 when none
  int FirstRecord = 0;  // index of the first record that produced this row

 private:
  friend class TQXCrossTabRowList;
  // The row list's index: the key hash and the next row of the same bucket (-1: none).
  std::size_t FHash = 0;
  int FNextInBucket = -1;
};

/// The rows of a cross-tab, in the order of their first records; owns its rows. Rows are
/// found through a hash of their key values, so that matching a record costs the same
/// whatever the number of rows; the answer is the one of a linear search by IsEqual.
class TQXCrossTabRowList {
 public:
  TQXCrossTabRowList();
  ~TQXCrossTabRowList();
  TQXCrossTabRowList(const TQXCrossTabRowList&) = delete;
  TQXCrossTabRowList& operator=(const TQXCrossTabRowList&) = delete;

  /// The hash of a record's key values, as GetIndexOfRecord found it, so that AddItem can
  /// file the same record without reading its keys again.
  struct TRecordKey {
    std::size_t Hash = 0;
    bool Linear = false;  // a key field was empty: the row is found by a linear search
    bool Known = false;   // Hash and Linear are set
    /// The key values read for the hash (text, integer and Boolean keys; empty where none
    /// was read), which the new row takes over. A key kept across records keeps its room.
    TQXReportVariantArray Values;
    /// Texts the processor keeps, read in place by the lookup and valid only within it;
    /// when no row matches they are copied into Values.
    std::vector<const String*> Kept;
  };

  /// Appends a row whose key values are read from QueryProcessor's current record (a
  /// negative index leaves its value unassigned), with CrossTabColCount map entries of -1.
  /// Key: what GetIndexOfRecord gave for that record, or null.
  void AddItem(const TQXReportIntegerArray& KeyFieldIndexes, TQXReportQueryProcessor& QueryProcessor,
               int CrossTabColCount, int FirstRecord, TRecordKey* Key = nullptr);
  /// Index of the first row whose every key value equals the current record's (IsEqual with
  /// CaseSensitive); -1 when none. Without key fields every record matches the first row.
  /// Conversion errors of the processor pass to the caller. Key (optional) receives the
  /// record's key hash for AddItem.
  int GetIndexOfRecord(const TQXReportIntegerArray& KeyFieldIndexes, TQXReportQueryProcessor& QueryProcessor,
                       bool CaseSensitive, TRecordKey* Key = nullptr);

  int Count() const { return static_cast<int>(FItems.size()); }
  /// Raises EListError out of range. The pointer is valid until the next AddItem.
  TQXCrossTabRowInfo* GetItem(int Index) const;
  /// Replaces the row at Index (its key values must stay those of the old row's slot).
  void SetItem(int Index, std::unique_ptr<TQXCrossTabRowInfo> Item);

 private:
  int FirstInBucket(std::size_t Hash) const { return FHeads[Hash & (FBucketCount - 1)]; }
  void File(int Index);
  // Rows by value and buckets chained through the rows: a cross-tab of a few rows costs
  // no allocation beyond the rows' own arrays. The buckets live in place up to 16.
  mutable std::vector<TQXCrossTabRowInfo> FItems;
  std::array<int, 16> FInlineHeads;
  std::vector<int> FHeapHeads;
  int* FHeads = FInlineHeads.data();
  std::size_t FBucketCount = 16;  // a power of two
  int FHashed = 0;                // rows filed in buckets
};

class TQXCrossTabColumn;

/// An owning list of column nodes.
class TQXCrossTabColumns {
 public:
  int Count() const { return static_cast<int>(FItems.size()); }
  /// Raises EListError out of range.
  TQXCrossTabColumn* GetItem(int Index) const;
  void SetItem(int Index, std::unique_ptr<TQXCrossTabColumn> Item);
  TQXCrossTabColumn* Add(std::unique_ptr<TQXCrossTabColumn> Item);
  TQXCrossTabColumn* Insert(int Index, std::unique_ptr<TQXCrossTabColumn> Item);
  /// Frees the node at Index.
  void Delete(int Index);
  void Exchange(int A, int B);

 private:
  std::vector<std::unique_ptr<TQXCrossTabColumn>> FItems;
};

/// One node of the column tree: the values of one level inside one value of the level above
/// (the root: the values of level 0). A node with a ChildrenSource shares that node's values
/// and children (levels that do not depend on each other share one subtree).
class TQXCrossTabColumn {
 public:
  /// A node of level ALevel (not owned) below AParent (null for the root).
  TQXCrossTabColumn(TQXCrossTabLevel* ALevel, TQXCrossTabColumn* AParent);
  ~TQXCrossTabColumn();
  TQXCrossTabColumn(const TQXCrossTabColumn&) = delete;
  TQXCrossTabColumn& operator=(const TQXCrossTabColumn&) = delete;

  TQXReportVariantArray FieldValues;    // the level's values in this group, in column order
  TQXReportStringArray FieldCaptions;   // their captions; empty when the level has none
  TQXCrossTabColumn* ChildrenSource = nullptr;  // not owned
  TQXCrossTabLevel* CrossTab = nullptr;         // the level definition; not owned
  int CurrentValueIndex = -1;  // the value being processed; -1 before any
  TQXCrossTabColumn* Parent = nullptr;          // not owned
  int SummaryColCount = 0;  // summary columns after this group's value columns
  int TotalColCount = 0;    // table columns of the group, summaries included
  int TotalDataCount = 0;   // final data columns of the group

  /// ChildrenSource when set (followed to its end), else the node itself.
  TQXCrossTabColumn* GetChildrenSource();
  const TQXCrossTabColumn* GetChildrenSource() const;
  /// The children of the children source, created empty on first call.
  TQXCrossTabColumns& GetChildren();
  /// The children source has at least one child.
  bool HasChildren() const;
  /// Final data columns under the node: without children the number of values of its
  /// children source, else the sum over the children.
  int GetFinalDescendantCount() const;
  /// Where V goes among FieldValues kept in SortType's order (see the comparison rules of
  /// TQXReportQueryProcessor). Insertion False: V is there already, at the result; with
  /// ForInsertionOnly that case gives -1 instead. -1 also for a SortType out of range.
  /// Conversion errors of the comparisons pass to the caller.
  int GetValueInsertionIndex(TQXReportFieldType FieldType, const Variant& V, TQXReportSortType SortType,
                             bool CaseSensitive, bool ForInsertionOnly, bool& Insertion) const;
  /// Inserts V at Index (and an empty caption when InsertCaption, for the caller to set).
  void InsertValue(int Index, const Variant& V, bool InsertCaption);
  /// Sorts the values by caption by the level's case rule and caption order; values (and,
  /// with SortChildren, the children entries, when there is one per value) move with
  /// their captions. Nothing without captions.
  void SortByCaptions(bool SortChildren);
  /// Sets the value being processed on the node and on its children source, so that the
  /// nodes below a shared subtree find it when they walk up by Parent.
  void SetCurrentValueIndex(int Index);

 private:
  int CompareCaptions(const String& A, const String& B) const;
  std::unique_ptr<TQXCrossTabColumns> FChildren;
};

/// The value of FieldName for Column or its parents: a level's field gives the value at the
/// column's current index, its caption field the caption there. False when no level has
/// the name or the index is not one of the values (or captions).
bool QXReportGetCrossTabColumnField(TQXCrossTabColumn* Column, const String& FieldName, Variant& Res);
/// The field name of Column's own level ("" when Column is null).
String QXReportGetCrossTabColumnLevelFieldName(TQXCrossTabColumn* Column);

/// The values of the records of a cross-tab rule, as aggregates read them. Held by
/// std::shared_ptr (the session item keeps one reference).
class TQXCrossTabValues : public TObject, public IQXReportValueMatrix {
 public:
  TQXReportStringArray FieldNames;       // the value fields (numeric fields of the rule's query)
  TQXReportIntegerArray FieldIndexes;    // their indexes in the query
  TQXReportFieldTypeArray FieldTypes;    // their kinds
  std::vector<TQXReportVariantArray> FieldValues;  // per value field, per record index
  int RowIndex = -1;   // the row aggregates read; -1 for all rows
  int RangeStart = 0;  // first final data column aggregates read
  int RangeEnd = -1;   // last one (-1 with RangeStart 0: none)
  std::shared_ptr<TQXCrossTabRowList> Rows;  // null until the records have been collected

  /// One array of RecordCount values (unassigned) per value field.
  void AllocateValuesArray(int RecordCount);
  /// Stores the current record's value of every value field at RecNo (null when empty).
  /// RecNo outside the allocated arrays is ignored.
  void FillRecord(TQXReportQueryProcessor& QueryProcessor, int RecNo);

  void GetRange(int& R1, int& R2, int& C1, int& C2) override;
  /// The record map of row R; empty outside the rows.
  const TQXReportIntegerArray& GetIndexes(int R) override;
  /// The values of value field ValueID; empty for an unknown ID.
  const TQXReportVariantArray& GetValues(int ValueID) override;
  TQXReportFieldType GetFieldType(int ValueID) override;
  bool IsReady() override { return Rows != nullptr; }
  /// The value field named ValueName (AnsiCompareText), -1 when none.
  int GetValueID(const String& ValueName) override;
};

}  // namespace qx
