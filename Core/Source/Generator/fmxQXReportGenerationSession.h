// The generation session: the state of one generation. Its heart is a stack of the data
// queries active at the point being filled (innermost on top), each with the report table
// or cell that opened it and the record it stands on; field names, variables, record
// numbers and cross-tab values are resolved against it. The session also holds the hidden
// editor that loads inserted documents, and the document data being filled. One session
// lives for the duration of one generation and is handed to every event and plug-in.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "Data/fmxQXReportDataProvider.h"
#include "Rtl/Object.h"
#include "Rtl/Strings.h"
#include "Rtl/Variant.h"

namespace qx {

class TCustomQXData;
class TCustomQXReportGenerator;
class TQXCrossTabColumn;
class TQXCrossTabRowList;
class TQXCrossTabValues;
class TQXReportHelper;
class TQXReportTableCellData;
class TQXReportTableItemInfo;
class TQXReportTableRuleSpares;
class TStringList;
class IQXReportValueMatrix;

/// One level of the session stack.
class TQXReportGenerationSessionItem : public TObject {
 public:
  /// Takes ownership of AQueryProcessor; RecNo starts at -1.
  TQXReportGenerationSessionItem(std::unique_ptr<TQXReportQueryProcessor> AQueryProcessor,
                                 TQXReportTableItemInfo* ATable, TQXReportTableCellData* ACell,
                                 const String& AName);
  ~TQXReportGenerationSessionItem() override;
  /// Frees what the level holds, in the order the destructor would, and makes it a fresh
  /// level for Push to use again.
  void Release();

  std::unique_ptr<TQXReportQueryProcessor> QueryProcessor;  // owned
  TQXReportTableItemInfo* Table = nullptr;   // report table whose rule opened the level; not owned
  TQXReportTableCellData* Cell = nullptr;    // report cell whose query opened the level; not owned
  String Name;                               // the rule's or cell's name; "" for root and query()
  bool IsRootQuery = false;                  // the level of the document's root data query ({:field})
  bool IsFinished = false;                   // records done; kept only for cross-tab summaries
  int RecNo = -1;                            // zero-based current record; -1 before the first
  std::shared_ptr<IQXReportValueMatrix> CrossTabValuesIfc;  // the level's value matrix, or null
  TQXCrossTabValues* CrossTabValues = nullptr;  // the same matrix as an object; kept alive by the interface
  std::shared_ptr<TQXCrossTabRowList> CrossTabRows;  // owned by the item (shared_ptr only for the deleter)
};

class TQXReportGenerationSession : public TObject {
 public:
  /// A session of AOwner's generation over QXData. Both are not owned and must outlive
  /// the session. Creates the hidden editor for inserted documents.
  TQXReportGenerationSession(TCustomQXReportGenerator* AOwner, TCustomQXData* QXData);
  /// Frees the hidden editor and every remaining item with its processor.
  ~TQXReportGenerationSession() override;
  TQXReportGenerationSession(const TQXReportGenerationSession&) = delete;
  TQXReportGenerationSession& operator=(const TQXReportGenerationSession&) = delete;

  /// Puts a new level on top; the session owns AQueryProcessor from now on.
  void Push(std::unique_ptr<TQXReportQueryProcessor> AQueryProcessor, TQXReportTableItemInfo* ATable,
            TQXReportTableCellData* ACell, const String& AName);
  /// MarkAsFinished False: deletes the top item (and its processor). True: marks the top
  /// item finished (counted once) and leaves it on the stack. No-op on an empty stack.
  void Pop(bool MarkAsFinished);
  /// Takes the top item off the stack without freeing it and hands it to the caller
  /// (null on an empty stack); PushItem puts it back. The finished count follows, so it
  /// always counts the finished items on the stack.
  std::unique_ptr<TQXReportGenerationSessionItem> PopTemporary();
  /// Puts an item (from PopTemporary) back on top; the session owns it again.
  void PushItem(std::unique_ptr<TQXReportGenerationSessionItem> Item);

  /// Processor of a level: "" the innermost active level; K carets the K-th active level
  /// above it; any other name the innermost active level of that name (ignoring case).
  /// Null when there is none. The session keeps ownership.
  TQXReportQueryProcessor* GetQueryProcessor(const String& Name) const;
  /// The active level Depth levels above the innermost (0 = innermost; finished levels are
  /// skipped). False when there is none.
  bool IsFirstRecord(int Depth, bool& Res) const;
  bool GetRecNo(int Depth, int& Res) const;
  /// True when some item below the top (finished ones included) belongs to a table or cell.
  bool IsNestedInTable() const;

  /// Finds a variable line by name (ignoring case): first in the Variables of the tables of
  /// the active levels from the top down, then in the generator's Variables. SL is the list
  /// that holds it (not owned) and Index its line.
  bool FindVariable(const String& Name, TStringList*& SL, int& Index) const;
  /// FindVariable; Value is the line's value part and Obj its object (not owned).
  bool GetVariableValue(const String& Name, String& Value, TObject*& Obj) const;

  /// Value of a field of the current cross-tab column or its parents; False outside a
  /// cross-tab or when no level of the column has that field.
  bool GetCrossTabField(const String& FieldName, Variant& Res) const;
  /// The value matrix of the innermost level that has one (finished levels included) and
  /// the index of FieldName in it. False, with Ifc null, when there is no ready matrix;
  /// False with Ifc set when the matrix has no such field.
  bool GetCrossTabValues(const String& FieldName, std::shared_ptr<IQXReportValueMatrix>& Ifc,
                         int& ValuesIndex) const;

  /// Gives the hidden editor fresh copies of the document's text, paragraph and list styles.
  void ResetTempStyles();

  int Count() const { return static_cast<int>(FItems.size()); }
  /// Item by stack index (0 = bottom); raises EListError out of range.
  TQXReportGenerationSessionItem* GetItems(int Index) const;
  /// Replaces the item at Index, freeing the old one.
  void SetItems(int Index, std::unique_ptr<TQXReportGenerationSessionItem> Item);
  /// Number of items on the stack marked finished.
  int FinishedItemsCount() const { return FFinishedItemsCount; }
  /// Number of active (not finished) items: the nesting depth of the current point.
  int ActiveCount() const { return Count() - FFinishedItemsCount; }

  TCustomQXReportGenerator* ReportGenerator() const { return FReportGenerator; }
  TCustomQXData* QXData() const { return FQXData; }
  TQXReportHelper* ReportHelper() const { return FReportHelper.get(); }
  TQXCrossTabColumn* CrossTab() const { return FCrossTab; }
  void SetCrossTab(TQXCrossTabColumn* Column) { FCrossTab = Column; }

  /// Checks the stack's invariants (the finished count matches the items); for asserts and tests.
  bool CheckInvariants() const;

  /// The own rules of processed tables, kept for the next copies of the same tables.
  TQXReportTableRuleSpares& TableRuleSpares();

 private:
  const TQXReportGenerationSessionItem* ActiveItem(int Depth) const;

  TCustomQXReportGenerator* FReportGenerator;  // not owned
  std::unique_ptr<TQXReportHelper> FReportHelper;
  TCustomQXData* FQXData;                      // not owned
  TQXCrossTabColumn* FCrossTab = nullptr;      // not owned
  int FFinishedItemsCount = 0;
  std::vector<std::unique_ptr<TQXReportGenerationSessionItem>> FItems;
  // Popped levels kept for the next Push: a level opens per rule and per cell query.
  std::vector<std::unique_ptr<TQXReportGenerationSessionItem>> FSpare;
  std::unique_ptr<TQXReportTableRuleSpares> FTableRuleSpares;  // made when first asked for
};

/// A session level held for the extent of a scope: the guard pops it (not marked finished)
/// on every way out unless it was popped before. The session is not owned.
class TQXSessionLevel {
 public:
  /// Pushes a new level (see TQXReportGenerationSession::Push) and guards it.
  TQXSessionLevel(TQXReportGenerationSession* Session, std::unique_ptr<TQXReportQueryProcessor> QueryProcessor,
                  TQXReportTableItemInfo* Table, TQXReportTableCellData* Cell, const String& Name)
      : FSession(Session) {
    Session->Push(std::move(QueryProcessor), Table, Cell, Name);
  }
  /// Guards the level now on top of Session.
  explicit TQXSessionLevel(TQXReportGenerationSession* Session) : FSession(Session) {}
  ~TQXSessionLevel() { Pop(); }
  TQXSessionLevel(const TQXSessionLevel&) = delete;
  TQXSessionLevel& operator=(const TQXSessionLevel&) = delete;

  /// Pops the level now (with MarkAsFinished it stays on the stack as finished, see
  /// TQXReportGenerationSession::Pop); later calls and the destructor do nothing.
  void Pop(bool MarkAsFinished = false) {
    if (TQXReportGenerationSession* session = std::exchange(FSession, nullptr)) session->Pop(MarkAsFinished);
  }
  /// Takes the level off the stack for a while (the level below is the top meanwhile) and
  /// hands it over; PutBack returns it. A way out between the two frees the level with the
  /// returned pointer and leaves the level below alone.
  std::unique_ptr<TQXReportGenerationSessionItem> TakeOff() {
    TQXReportGenerationSession* session = std::exchange(FSession, nullptr);
    FTaken = session;
    return session ? session->PopTemporary() : nullptr;
  }
  void PutBack(std::unique_ptr<TQXReportGenerationSessionItem> Item) {
    if (!FTaken) return;
    FTaken->PushItem(std::move(Item));
    FSession = std::exchange(FTaken, nullptr);
  }

 private:
  TQXReportGenerationSession* FSession;
  TQXReportGenerationSession* FTaken = nullptr;
};

}  // namespace qx
