// Cross-tabs of report tables: validating the definition, building the column tree in its five
// modes, widening the table by the generated header columns, placing the records of a rule in
// row groups and final columns, filling empty cells and the summaries of groups, rows and
// summary rows with the value matrix narrowed to what each summarises. Every routine returns
// the continue flag of the generation.
#include "Generator/fmxQXReportGenerator.CrossTab.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>

#include "Generator/fmxQXReportGenerationSession.h"
#include "Generator/fmxQXReportGenerator.Private.h"
#include "Quillon/QXTable.h"
#include "Visualizers/fmxQXReportColorChanger.h"
#include "Visualizers/fmxQXReportValueVisualizer.h"

namespace qx {

namespace {
// Accepts level fields read from a rule's records (LookUpLevelFields) and the key fields of a rule
// (GetKeyFieldIndexes). It takes whatever QXReportIsDateTimeFieldType counts as a date or time, so
// it is wider than the check for a level's own query.
bool IsKeyKind(TQXReportFieldType T) {
  return T == qxrftText || T == qxrftInteger || T == qxrftFloat || T == qxrftBoolean || QXReportIsDateTimeFieldType(T);
}
// Level values read from a level's own query: minutes, seconds and milliseconds are refused.
bool IsLevelQueryKind(TQXReportFieldType T) {
  return T == qxrftText || T == qxrftInteger || T == qxrftFloat || T == qxrftBoolean || T == qxrftDateTime ||
         T == qxrftDate || T == qxrftTime;
}
// Levels with these sort types get their final order in SortCrossTabColumns, after the records
// have been read.
bool IsCaptionSort(TQXReportSortType S) { return S == qxrstCaptionsAscending || S == qxrstCaptionsDescending; }

// IsEqual(Field, Val, CaseSensitive) of the current record's field against many values: the
// field's kind and a number, Boolean or date value are read once, when a comparison first
// needs them; texts and the other kinds go to IsEqual as they come.
class TFieldMatcher {
 public:
  // A matcher answers for the record that is current when it first reads the field, and it keeps
  // that answer. FindCrossTabColumn therefore makes a new one per record and level; reusing one
  // after the query has moved would compare the old value.
  TFieldMatcher(TQXReportQueryProcessor& AQP, TQXReportFieldHandle AField, bool ACaseSensitive)
      : QP(AQP), Field(AField), CaseSensitive(ACaseSensitive) {}

  // A null value matches an empty field and nothing else. For other values the field's kind
  // decides: numbers, Booleans and dates are compared from the cached FValue, the rest through the
  // query processor.
  bool Equals(const Variant& Val) {
    if (Val.IsNull()) {
      if (FEmpty < 0) FEmpty = QP.IsFieldEmpty(Field) ? 1 : 0;
      return FEmpty == 1;
    }
    if (!FTyped) {
      FType = QP.GetFieldType(Field);
      FTyped = true;
    }
    // Boolean fields share the integer class, and the date and time kinds share the date-time
    // class, so three classes cover the values that can be cached.
    TQXReportFieldType Class;
    if (FType == qxrftInteger || FType == qxrftBoolean) Class = qxrftInteger;
    else if (FType == qxrftFloat) Class = qxrftFloat;
    else if (QXReportIsDateTimeFieldType(FType)) Class = qxrftDateTime;
    else return QP.IsEqual(Field, Val, CaseSensitive);
    if (!FRead) {
      if (FType == qxrftInteger) FValue = Variant(QP.GetAsInteger(Field));
      else if (FType == qxrftBoolean) FValue = Variant(QP.GetAsBoolean(Field));
      else if (FType == qxrftFloat) FValue = Variant(QP.GetAsFloat(Field));
      else FValue = Variant::FromDateTime(QP.GetAsDateTime(Field));
      FRead = true;
    }
    // Two integers: equal when their numbers are, as the integer comparison finds.
    if (FValue.IsOrdinal() && Val.IsOrdinal()) return FValue.OrdinalValue() == Val.OrdinalValue();
    // Case sensitivity is passed as False because the classes that reach this call are numbers and
    // dates.
    return TQXReportQueryProcessor::AreEqualVariants(Class, FValue, Val, false);
  }

 private:
  TQXReportQueryProcessor& QP;
  TQXReportFieldHandle Field;
  bool CaseSensitive;
  // Three states: -1 before the first null comparison, then 0 for a field with content or 1 for an
  // empty one.
  int FEmpty = -1;  // not asked yet
  // Kept apart because a text field has its type read but leaves FValue unread.
  bool FTyped = false, FRead = false;
  TQXReportFieldType FType = qxrftUnknown;
  Variant FValue;
};
}  // namespace

// What a level needs from the records' query, looked up once before the record loop so that field
// names are not searched again for each record.
struct TQXCrossTabProcessor::TLevelFields {
  TQXReportFieldHandle Field = nullptr;
  TQXReportFieldHandle Caption = nullptr;  // null: no captions
  TQXReportFieldType Kind = qxrftUnknown;
};

// A table without a cross-tab leaves CT null and the level count at 0. PrepareCrossTab and
// CollectCrossTabColumnsFromRecords return early on that count, and FRoot then stays null. LevelAt
// uses CT unchecked, so it needs a count above 0.
TQXCrossTabProcessor::TQXCrossTabProcessor(TCustomQXReportGenerator& G, TQXReportGenerationSession* S,
                                           TQXReportTableItemInfo& T, TCellRoutine ACellRoutine)
    : Gen(G), Session(S), Table(T), CT(T.CrossTabulationNoCreate()), ProcessCell(ACellRoutine) {
  FLevelCount = CT ? CT->GetLevels()->Count() : 0;
}

TQXCrossTabProcessor::~TQXCrossTabProcessor() = default;

TQXCrossTabLevel* TQXCrossTabProcessor::LevelAt(int i) const { return CT->GetLevels()->GetItem(i); }

// The summary columns of a level are what its header cell leaves uncovered under the header cell
// one level up. With spans 4, 3 and 1, level 1 has 4 - 3 = 1 summary column and level 2 has 3 - 1
// = 2. Level 0 has no parent cell and gets 0. FSpans must have been filled by PrepareCrossTab.
int TQXCrossTabProcessor::SummaryCount(int LevelIndex) const {
  if (LevelIndex <= 0 || LevelIndex >= static_cast<int>(FSpans.size())) return 0;
  return std::max(0, FSpans[static_cast<std::size_t>(LevelIndex - 1)] - FSpans[static_cast<std::size_t>(LevelIndex)]);
}

// Failure and stopping are separate: FFailed says that the cross-tab cannot be built, the result
// says whether the report goes on. A caller can get True back from a failed step, so it has to
// look at FFailed as well.
bool TQXCrossTabProcessor::Fail(TQXReportGeneratorError Code, TObject* Related, const String& Text) {
  FFailed = true;
  return Gen.ShowError(Code, Related, Text);
}

// The column count comes before the row count here, unlike the order of the first two parameters.
// A count of 0 or less processes nothing and returns True, which the calls for cells beside the
// cross-tab rely on when it touches the table's edge.
bool TQXCrossTabProcessor::ProcessCellRange(int FirstRow, int FirstCol, int ColCount, int RowCount) {
  for (int r = FirstRow; r < FirstRow + RowCount; ++r)
    for (int c = FirstCol; c < FirstCol + ColCount; ++c)
      if (!ProcessCell(r, c)) return false;
  return true;
}

// --- preparing and building -----------------------------------------------------------------------

bool TQXCrossTabProcessor::PrepareCrossTab(bool FirstRuleValid) {
  if (FLevelCount == 0) return true;
  if (Table.GetRowGenerationRules()->Count() == 0 || !FirstRuleValid) return Fail(qxrgeCrossTabNoRules, &Table);
  if (!CT->IsValid()) return Fail(qxrgeCrossTabInvalid, &Table);
  if (!CT->IsValidPosition()) return Fail(qxrgeCrossTabInvalidPosition, &Table);
  // The spans are read before columns are inserted, while the header still has its designed
  // widths. A position without a cell counts as one column wide.
  FSpans.resize(static_cast<std::size_t>(FLevelCount));
  for (int i = 0; i < FLevelCount; ++i) {
    const TQXTableCellData* Cell = Table.GetCells(CT->FirstRow + i, CT->Column);
    FSpans[static_cast<std::size_t>(i)] = Cell ? Cell->GetColSpan() : 1;
  }
  const TQXColGenerationType Mode = CT->ColumnGenerationType;
  // In these two modes the columns depend on the rule's own records, so FRoot stays null until
  // CollectCrossTabColumnsFromRecords builds it.
  if (Mode == qxcgtAutoSeparate || Mode == qxcgtAutoGroup) return true;
  auto Root = std::make_unique<TQXCrossTabColumn>(LevelAt(0), nullptr);
  bool Go = true;
  if (Mode == qxcgtDataQuerySeparate) {
    Go = BuildColumnsFromSeparateQueries(Root.get(), 0);
  } else if (Mode == qxcgtDataQueryCascade) {
    // The cascade points the session at the node whose query is being run and may then free that
    // node. Restoring the earlier pointer keeps the session from holding a deleted column.
    TQXCrossTabColumn* Saved = Session->CrossTab();
    Go = BuildColumnsFromCascadeQueries(Root, 0);
    Session->SetCrossTab(Saved);
    // The cascade takes Root by reference and empties it when no value survives. That is reported
    // here if the report is to go on; when the report stops, the next line still records the
    // failure.
    if (Go && !Root) Go = Fail(qxrgeCrossTabNoCrossTabColumns, &Table);
    if (!Root) FFailed = true;
  } else {
    Go = BuildRangeColumns(Root.get(), 0);
  }
  if (Go && !FFailed && Root && Root->GetFinalDescendantCount() > CT->MaxColCount)
    Go = Fail(qxrgeCrossTabTooManyTotalColumns, &Table);
  // The tree is handed over once it is complete and within the limit, so a non-null FRoot tells
  // the later steps that there are columns to insert.
  if (Go && !FFailed) FRoot = std::move(Root);
  return Go;
}

// Does for the two automatic modes what PrepareCrossTab does for the others, so it needs the
// rule's query to be open. It reads through the records and leaves the query at the first one for
// ApplyCrossTabRule.
bool TQXCrossTabProcessor::CollectCrossTabColumnsFromRecords(TQXReportQueryProcessor& QP, bool FirstRuleValid) {
  if (FLevelCount == 0 || Table.GetRowGenerationRules()->Count() == 0 || !FirstRuleValid || FFailed) return true;
  const TQXColGenerationType Mode = CT->ColumnGenerationType;
  if (Mode != qxcgtAutoSeparate && Mode != qxcgtAutoGroup) return true;
  // An empty query marks the cross-tab as failed without an error message, and the table's columns
  // stay as they are.
  if (QP.GetRecordCount() == 0) {
    FFailed = true;
    return true;
  }
  bool Go = Mode == qxcgtAutoSeparate ? CollectSeparateColumnsFromRecords(QP) : CollectGroupedColumnsFromRecords(QP);
  // Data may combine into more columns than the cross-tab allows, whatever the mode.
  if (Go && !FFailed && FRoot && FRoot->GetFinalDescendantCount() > CT->MaxColCount)
    Go = Fail(qxrgeCrossTabTooManyTotalColumns, &Table);
  // A failed cross-tab takes its designed columns out of the table. The width is that of the top
  // header cell, which covers the lower levels and their summary columns; nothing has been
  // inserted yet, so this is still the designed width.
  if (FFailed) Table.DeleteCols(CT->Column, FSpans.empty() ? 1 : FSpans[0]);
  if (!Go || FFailed) FRoot.reset();
  return Go;
}

// Callers test FFailed rather than the result, since the result may be True after a failure. A
// caption field that is not found leaves Caption null, and the level then goes without captions.
bool TQXCrossTabProcessor::LookUpLevelFields(TQXReportQueryProcessor& QP, std::vector<TLevelFields>& Fields) {
  Fields.assign(static_cast<std::size_t>(FLevelCount), TLevelFields());
  for (int i = 0; i < FLevelCount; ++i) {
    TQXCrossTabLevel* L = LevelAt(i);
    TLevelFields& F = Fields[static_cast<std::size_t>(i)];
    F.Field = QP.GetField(L->FieldName);
    if (!F.Field) return Fail(qxrgeCrossTabUnknownField, L, L->FieldName);
    F.Kind = QP.GetFieldType(F.Field);
    if (!IsKeyKind(F.Kind)) return Fail(qxrgeFieldUnsupportedType, L, L->FieldName);
    if (!L->CaptionFieldName.empty()) F.Caption = QP.GetField(L->CaptionFieldName);
  }
  return true;
}

// Each level gathers its distinct values independently of the others, so the columns are all
// combinations. Records (A, x), (A, y) and (B, x) give A and B on level 0 and x and y on level 1,
// hence four final columns, although (B, y) has no record.
bool TQXCrossTabProcessor::CollectSeparateColumnsFromRecords(TQXReportQueryProcessor& QP) {
  std::vector<TLevelFields> Fields;
  const bool Looked = LookUpLevelFields(QP, Fields);
  if (FFailed) return Looked;
  auto Root = std::make_unique<TQXCrossTabColumn>(LevelAt(0), nullptr);
  // One node per level collects the values. Chain[i + 1] is the first child of Chain[i], so it
  // already serves the first value of its parent.
  std::vector<TQXCrossTabColumn*> Chain{Root.get()};
  for (int i = 1; i < FLevelCount; ++i) {
    TQXCrossTabColumn* Prev = Chain.back();
    Chain.push_back(Prev->GetChildren().Add(std::make_unique<TQXCrossTabColumn>(LevelAt(i), Prev)));
    Chain.back()->SummaryColCount = SummaryCount(i);
  }
  if (QP.GetRecordCount() > 0) {
    do {
      for (int i = 0; i < FLevelCount; ++i) {
        TQXCrossTabLevel* L = LevelAt(i);
        const TLevelFields& F = Fields[static_cast<std::size_t>(i)];
        TQXCrossTabColumn* Node = Chain[static_cast<std::size_t>(i)];
        const Variant V = QP.GetAsVariant(F.Field, true);
        bool Insertion = false;
        // A negative index means that there is nothing to insert. Insertion is not looked at in
        // this mode; the index alone decides.
        const int At = Node->GetValueInsertionIndex(F.Kind, V, L->SortType, L->CaseSensitive, true, Insertion);
        if (At < 0) continue;
        // A value over the level's limit is dropped if the report goes on, and the same record is
        // still read for the remaining levels.
        if (static_cast<int>(Node->FieldValues.size()) >= L->MaxColCount) {
          if (!Gen.ShowError(qxrgeCrossTabTooManyColumns, L, String())) return false;
          continue;
        }
        Node->InsertValue(At, V, F.Caption != nullptr);
        if (F.Caption) Node->FieldCaptions[static_cast<std::size_t>(At)] = QP.GetAsString(F.Caption);
      }
    } while (QP.MoveToNextRecord());
  }
  QP.MoveToFirstRecord();
  // The children are not sorted along with the values because a node has just one child at this
  // point. It has to stay first, whichever value ends up there.
  SortCrossTabColumns(Root.get(), false);
  // Every level needs values: a level left without any (all refused) would have no column.
  for (int i = 0; i < FLevelCount; ++i)
    if (Chain[static_cast<std::size_t>(i)]->FieldValues.empty()) return Fail(qxrgeCrossTabNoCrossTabColumns, LevelAt(i));
  // The first value already has its child from the chain, so k starts at 1. The further children
  // are nodes of their own, since parent and column totals differ by node, but they take values
  // and descendants from the chain. Three values give one full child and two sharing ones.
  for (int i = 0; i + 1 < FLevelCount; ++i) {
    TQXCrossTabColumn* Node = Chain[static_cast<std::size_t>(i)];
    for (std::size_t k = 1; k < Node->FieldValues.size(); ++k) {
      auto Child = std::make_unique<TQXCrossTabColumn>(LevelAt(i + 1), Node);
      Child->ChildrenSource = Chain[static_cast<std::size_t>(i + 1)];
      Child->SummaryColCount = SummaryCount(i + 1);
      Node->GetChildren().Add(std::move(Child));
    }
  }
  FRoot = std::move(Root);
  return true;
}

// Each record walks down the tree, and a value gets just the children that occur with it. Records
// (A, x), (A, y) and (B, x) give three final columns: x and y under A, x under B.
bool TQXCrossTabProcessor::CollectGroupedColumnsFromRecords(TQXReportQueryProcessor& QP) {
  std::vector<TLevelFields> Fields;
  const bool Looked = LookUpLevelFields(QP, Fields);
  if (FFailed) return Looked;
  auto Root = std::make_unique<TQXCrossTabColumn>(LevelAt(0), nullptr);
  if (QP.GetRecordCount() > 0) {
    do {
      TQXCrossTabColumn* Node = Root.get();
      for (int i = 0; i < FLevelCount && Node; ++i) {
        TQXCrossTabLevel* L = LevelAt(i);
        const TLevelFields& F = Fields[static_cast<std::size_t>(i)];
        const Variant V = QP.GetAsVariant(F.Field, true);
        bool Insertion = false;
        // Here a value already present gives its own index with Insertion false, because the walk
        // needs that index to go down to the value's child.
        const int At = Node->GetValueInsertionIndex(F.Kind, V, L->SortType, L->CaseSensitive, false, Insertion);
        if (At < 0) break;
        if (Insertion) {
          if (static_cast<int>(Node->FieldValues.size()) >= L->MaxColCount) {
            if (!Gen.ShowError(qxrgeCrossTabTooManyColumns, L, String())) return false;
            // The record's lower levels get no group: they belong to no value of this one.
            break;
          }
          Node->InsertValue(At, V, F.Caption != nullptr);
          if (F.Caption) Node->FieldCaptions[static_cast<std::size_t>(At)] = QP.GetAsString(F.Caption);
          if (i + 1 < FLevelCount) {
            auto Child = std::make_unique<TQXCrossTabColumn>(LevelAt(i + 1), Node);
            Child->SummaryColCount = SummaryCount(i + 1);
            // The child goes in at the index of its value, which keeps the children parallel to
            // FieldValues. The step down to the next level picks the child by that index.
            Node->GetChildren().Insert(At, std::move(Child));
          }
        }
        Node = i + 1 < FLevelCount ? Node->GetChildren().GetItem(At) : nullptr;
      }
    } while (QP.MoveToNextRecord());
  }
  // Values already have their own children here, so a caption sort has to move the children too;
  // otherwise a value would end up above another value's columns.
  SortCrossTabColumns(Root.get(), true);
  QP.MoveToFirstRecord();
  if (Root->FieldValues.empty()) return Fail(qxrgeCrossTabNoCrossTabColumns, LevelAt(0));
  FRoot = std::move(Root);
  return true;
}

// Nodes that share another node's children are skipped, as the source is sorted where it stands in
// the tree. Other sort types need no work here because their order was applied when the values
// were inserted.
void TQXCrossTabProcessor::SortCrossTabColumns(TQXCrossTabColumn* Node, bool SortChildren) {
  if (!Node || Node->ChildrenSource) return;
  if (Node->CrossTab && IsCaptionSort(Node->CrossTab->SortType)) Node->SortByCaptions(SortChildren);
  if (!Node->HasChildren()) return;
  TQXCrossTabColumns& Kids = Node->GetChildren();
  for (int i = 0; i < Kids.Count(); ++i) SortCrossTabColumns(Kids.GetItem(i), SortChildren);
}

// Reads the distinct values of one level from its own query, in the order the query returns them;
// the level's sort type is not applied. Done becomes True once the records have been read. An
// earlier exit leaves it False, even when the result says that the report goes on.
bool TQXCrossTabProcessor::CollectCrossTabLevelValues(int LevelIndex, TQXCrossTabColumn* Node, bool& Done) {
  Done = false;
  TQXCrossTabLevel* L = LevelAt(LevelIndex);
  String Text = L->DataQuery;
  TQXReportQueryParameters Params;
  if (!Gen.ProcessDataQuery(Text, Session, &Params)) return false;
  std::unique_ptr<TQXReportQueryProcessor> QP;
  if (!Gen.CreateQueryProcessor(Text, Session, QP, &Params)) return false;
  if (!QP) return Gen.ShowError(qxrgeNoQueryProcessor, L, Text);
  bool Proceed = true;
  if (!Gen.ExecuteQueryProcessor(*QP, nullptr, nullptr, Session->Count() + 1, L, Text, Proceed)) {
    QP.reset();
    return Proceed;
  }
  const String ValueName = L->DataQueryFieldName.empty() ? L->FieldName : L->DataQueryFieldName;
  TQXReportFieldHandle F = QP->GetField(ValueName);
  if (!F) return Gen.ShowError(qxrgeCrossTabUnknownField, L, ValueName);
  TQXReportFieldHandle CF = nullptr;
  if (!L->CaptionFieldName.empty()) {
    CF = QP->GetField(L->CaptionFieldName);
    // A missing caption field is reported, and if the report goes on the level is built without
    // captions.
    if (!CF && !Gen.ShowError(qxrgeCrossTabUnknownField, L, L->CaptionFieldName)) return false;
  }
  const TQXReportFieldType Kind = QP->GetFieldType(F);
  if (!IsLevelQueryKind(Kind)) return Gen.ShowError(qxrgeFieldUnsupportedType, L, ValueName);
  const std::int32_t Count = QP->GetRecordCount();
  const bool Known = Count != QXReportUnknownRecordCount;
  bool Go = true;
  // With a known count the loop runs that many times at most; with an unknown one it ends when the
  // query has no next record. A count of 0 skips the loop, so no field is read from an empty
  // query.
  for (std::int64_t R = 0; Count != 0 && (!Known || R < Count); ++R) {
    const Variant V = QP->GetAsVariant(F, true);
    bool Seen = false;
    // Repeated values are dropped and the first occurrence keeps its place and caption. The search
    // looks through the values found so far, so its cost grows with the number of columns.
    for (const Variant& Earlier : Node->FieldValues)
      if (TQXReportQueryProcessor::AreEqualVariants(Kind, V, Earlier, L->CaseSensitive)) {
        Seen = true;
        break;
      }
    if (!Seen) {
      // The first new value over the limit ends the reading. Done is still set below, so the
      // values found up to then make the columns if the report goes on.
      if (static_cast<int>(Node->FieldValues.size()) >= L->MaxColCount) {
        Go = Gen.ShowError(qxrgeCrossTabTooManyColumns, L, String());
        break;
      }
      Node->FieldValues.push_back(V);
      if (CF) Node->FieldCaptions.push_back(QP->GetAsString(CF));
    }
    if (!QP->MoveToNextRecord()) break;
  }
  Done = true;
  return Go;
}

// One child per value of Node; the first child's subtree is built by Build, and the other
// children share it (their values are the same in these modes).
bool TQXCrossTabProcessor::AddSharedChildren(TQXCrossTabColumn* Node, int LevelIndex,
                                             bool (TQXCrossTabProcessor::*Build)(TQXCrossTabColumn*, int)) {
  TQXCrossTabColumn* First = nullptr;
  for (std::size_t j = 0; j < Node->FieldValues.size(); ++j) {
    // Each value gets a node even when the subtree is shared, because parent, current value and
    // column totals are kept per node.
    TQXCrossTabColumn* Child =
        Node->GetChildren().Add(std::make_unique<TQXCrossTabColumn>(LevelAt(LevelIndex + 1), Node));
    Child->SummaryColCount = SummaryCount(LevelIndex + 1);
    if (j == 0) {
      First = Child;
      if (!(this->*Build)(Child, LevelIndex + 1)) return false;
      // The result stays True so that the report goes on; callers see the failure in FFailed.
      if (FFailed) return true;
    } else {
      Child->ChildrenSource = First;
    }
  }
  return true;
}

bool TQXCrossTabProcessor::BuildColumnsFromSeparateQueries(TQXCrossTabColumn* Node, int LevelIndex) {
  bool Done = false;
  if (!CollectCrossTabLevelValues(LevelIndex, Node, Done)) return false;
  // A level query that could not run leaves the level without values, as in the cascade.
  if (!Done || Node->FieldValues.empty()) return Fail(qxrgeCrossTabNoCrossTabColumns, LevelAt(LevelIndex));
  if (LevelIndex + 1 >= FLevelCount) return true;
  // AddSharedChildren calls this method for the first child alone, so a level's query runs once
  // however many values the level above has.
  return AddSharedChildren(Node, LevelIndex, &TQXCrossTabProcessor::BuildColumnsFromSeparateQueries);
}

// Runs a level's query again for each value above it, so the values can differ from parent to
// parent. Node comes back null when it has no columns, which tells the caller to drop the value it
// was built for.
bool TQXCrossTabProcessor::BuildColumnsFromCascadeQueries(std::unique_ptr<TQXCrossTabColumn>& Node, int LevelIndex) {
  Session->SetCrossTab(Node.get());
  bool Done = false;
  const bool Go = CollectCrossTabLevelValues(LevelIndex, Node.get(), Done);
  if (!Go || !Done || Node->FieldValues.empty()) {
    Node.reset();
    return Go;
  }
  if (LevelIndex + 1 >= FLevelCount) return true;
  // Going from last to first lets a value be removed without shifting those still to be visited,
  // and inserting children at 0 restores their order. With values a, b, c where b's query finds
  // nothing, c is added, b is deleted and a goes in front, leaving a and c with their children.
  for (int j = static_cast<int>(Node->FieldValues.size()) - 1; j >= 0; --j) {
    // Set before the child's query is run, so that the session's column chain shows the value the
    // query belongs to.
    Node->SetCurrentValueIndex(j);
    auto Child = std::make_unique<TQXCrossTabColumn>(LevelAt(LevelIndex + 1), Node.get());
    Child->SummaryColCount = SummaryCount(LevelIndex + 1);
    if (!BuildColumnsFromCascadeQueries(Child, LevelIndex + 1)) return false;
    if (!Child) {
      DeleteItemFromArray(Node->FieldValues, static_cast<std::uint32_t>(j));
      if (static_cast<std::size_t>(j) < Node->FieldCaptions.size())
        DeleteItemFromArray(Node->FieldCaptions, static_cast<std::uint32_t>(j));
    } else {
      Node->GetChildren().Insert(0, std::move(Child));
    }
  }
  // When no value kept a child, this node goes too, and its parent drops the matching value in
  // turn. An empty cascade can thus reach the root.
  if (Node->FieldValues.empty()) Node.reset();
  return true;
}

// Makes the values from the level's minimum, maximum and step without a query. The kind of the
// minimum decides how they are counted and computed.
bool TQXCrossTabProcessor::BuildRangeColumns(TQXCrossTabColumn* Node, int LevelIndex) {
  using P = TQXReportQueryProcessor;
  TQXCrossTabLevel* L = LevelAt(LevelIndex);
  const TQXReportFieldType T = P::GetVariantType(L->MinValue);
  const bool IsDate = T == qxrftDateTime || T == qxrftTime;
  const bool Single = P::AreEqualVariants(T, L->MinValue, L->MaxValue, false);
  std::int64_t n = Single ? 1 : 2;
  if (!Single && T != qxrftBoolean) {
    // The small addition absorbs rounding. For 0 to 0.3 by 0.1 the division gives slightly less
    // than 3, which would lose the last value; with it the result is 3, plus 1 for the minimum, so
    // 4 values. Quotients that are not finite or are too large become 2^40, which avoids an
    // overflowing conversion and exceeds every possible limit below.
    const double Cols = std::floor((L->MaxValue.ToDouble() - L->MinValue.ToDouble()) / L->Step.ToDouble() + 1e-8) + 1;
    n = std::isfinite(Cols) && Cols < 1e12 ? std::max<std::int64_t>(1, static_cast<std::int64_t>(Cols))
                                           : std::int64_t{1} << 40;
  }
  // If the report goes on after the error, the range is cut to the level's limit, keeping the
  // values from the minimum up.
  if (n > L->MaxColCount) {
    if (!Gen.ShowError(qxrgeCrossTabTooManyColumns, L, String())) return false;
    n = std::max(0, L->MaxColCount);
  }
  // More values than the whole cross-tab may have fail the total check anyway; making them
  // would only cost memory.
  n = std::min<std::int64_t>(n, std::int64_t{CT->MaxColCount} + 1);
  Node->FieldValues.clear();
  Node->FieldValues.reserve(static_cast<std::size_t>(std::max<std::int64_t>(0, n)));
  for (std::int64_t k = 0; k < n; ++k) {
    // Values are computed from the minimum and k rather than from the value before, so rounding
    // errors do not add up along the range. A Boolean range has just its two ends.
    if (k == 0) Node->FieldValues.push_back(L->MinValue);
    else if (T == qxrftBoolean) Node->FieldValues.push_back(L->MaxValue);
    else if (IsDate)
      Node->FieldValues.push_back(
          Variant::FromDateTime(L->MinValue.ToDateTime() + static_cast<double>(k) * L->Step.ToDouble()));
    else Node->FieldValues.push_back(L->MinValue + Variant(k) * L->Step);
  }
  if (Node->FieldValues.empty()) return Fail(qxrgeCrossTabNoCrossTabColumns, L);
  if (LevelIndex + 1 >= FLevelCount) return true;
  return AddSharedChildren(Node, LevelIndex, &TQXCrossTabProcessor::BuildRangeColumns);
}

// --- header columns ----------------------------------------------------------------------------

bool TQXCrossTabProcessor::InsertHeaderColumns() {
  if (!FRoot) return true;
  // These are the bounds of the designed header. FLastCol starts at its right edge, for example 4
  // for column 2 with a span of 3, and grows with each insertion that follows.
  FFirstCol = CT->Column;
  FFirstHeaderRow = CT->FirstRow;
  FLastHeaderRow = CT->FirstRow + FLevelCount - 1;
  const TQXTableCellData* Head = Table.GetCells(CT->FirstRow, CT->Column);
  FLastCol = CT->Column + (Head ? Head->GetColSpan() : 1) - 1;
  FHeaderInserted = true;
  // Clears the session's column on every way out, including a stop in the middle of the header.
  struct ResetCrossTab {
    TQXReportGenerationSession* S;
    ~ResetCrossTab() { S->SetCrossTab(nullptr); }
  } Reset{Session};
  return InsertCrossTabHeaderColumns(CT->FirstRow, CT->Column, FRoot.get());
}

// Turns the header cell at (Row, Col) into one copy per value of Node, then does the same one row
// lower inside each copy. It also sets the node's totals, which FindCrossTabColumn and the filling
// of rows use to find their columns.
bool TQXCrossTabProcessor::InsertCrossTabHeaderColumns(int Row, int Col, TQXCrossTabColumn* Node) {
  if (!Node) return true;
  TQXCrossTabColumn* Src = Node->GetChildrenSource();
  const int N = static_cast<int>(Src->FieldValues.size());
  const TQXTableCellData* Head = Table.GetCells(Row, Col);
  const int W = Head ? Head->GetColSpan() : 1;
  // Overwritten by each call. Lower levels are handled last, so what remains is the width of a
  // last-level header cell, that is, the table columns taken by one data value.
  FBlockWidth = W;
  std::unique_ptr<TQXTableCellBlock> Block;
  if (N > 1) {
    // The block is copied from the header row to the table's last row before the insertion, so
    // each value gets the rule and summary cells below its header as well.
    Block = std::make_unique<TQXTableCellBlock>(Table, Row, Col, Table.GetRowCount() - 1, Col + W - 1, true, Table);
    FLastCol += (N - 1) * W;
    Table.InsertCols(Col + W, (N - 1) * W, Col, true);
    ReplicateColumnMerges(Row, Col, W, N - 1);
  }
  int mr, mc;
  // Header cells above must reach over all the copies. A cell starting at column 2 above three
  // copies of width 2 that also start at column 2 needs a span of 3 * 2 + 2 - 2 = 6. Cells that
  // are already wide enough are left alone.
  for (int r = CT->FirstRow; r < Row; ++r) {
    const TQXTableCellData* M = Table.GetMainCell(r, Col, mr, mc);
    const int Wanted = N * W + Col - mc;
    if (M && M->GetColSpan() < Wanted) Table.MergeCells(mr, mc, Wanted, M->GetRowSpan(), true);
  }
  for (int i = 0; i < N; ++i) {
    const int c = Col + i * W;
    if (i > 0) {
      // The last copy takes over the block's contents, so the block must not be used after it. The
      // first value uses the original cells.
      if (i + 1 == N) Table.LoadFromCellBlock(std::move(*Block), Row, c, true);
      else Table.LoadFromCellBlock(*Block, Row, c, true);
    }
    Session->SetCrossTab(Node);
    Node->SetCurrentValueIndex(i);
    if (Table.GetCells(Row, c) && !ProcessCell(Row, c)) return false;
  }
  // Summary columns belong to the value one level up, so their header cells are processed with the
  // parent as the session's column. For the root that is null.
  Session->SetCrossTab(Node->Parent);
  for (int j = 0; j < Src->SummaryColCount; ++j) {
    const int c = Col + N * W + j;
    if (c < Table.GetColCount() && Table.GetCells(Row, c) && !ProcessCell(Row, c)) return false;
  }
  Session->SetCrossTab(nullptr);
  // Cells above the cross-tab that end exactly at its right edge are stretched over the new
  // columns. A title over columns 0 to 4 above a block in columns 2 to 4 gets (N - 1) * 3 more
  // columns.
  if (Row == CT->FirstRow && N > 1) {
    for (int r = 0; r < Row; ++r) {
      const TQXTableCellData* M = Table.GetMainCell(r, Col, mr, mc);
      if (M && mc + M->GetColSpan() - 1 == Col + W - 1)
        Table.MergeCells(mr, mc, M->GetColSpan() + (N - 1) * W, M->GetRowSpan(), false);
    }
  }
  // On the last level each value is one data column of W table columns. With W = 2, three values
  // and one summary column the totals are 7 table columns and 3 data columns.
  if (!Src->HasChildren()) {
    Node->TotalColCount = W * N + Src->SummaryColCount;
    Node->TotalDataCount = N;
    return true;
  }
  Node->TotalColCount = Src->SummaryColCount;
  Node->TotalDataCount = 0;
  TQXCrossTabColumns& Kids = Src->GetChildren();
  // Children are expanded from right to left because each expansion pushes the columns to its
  // right. In this order Col + j * W still holds for the children to come.
  for (int j = std::min(N, Kids.Count()) - 1; j >= 0; --j) {
    Node->SetCurrentValueIndex(j);
    TQXCrossTabColumn* Child = Kids.GetItem(j);
    if (!InsertCrossTabHeaderColumns(Row + 1, Col + j * W, Child)) return false;
    Node->TotalColCount += Child->TotalColCount;
    Node->TotalDataCount += Child->TotalDataCount;
  }
  return true;
}

// Repeats the merges inside the first block at each of the N copies. With W = 2 and N = 2, a
// two-column merge at c is made again at c + 2 and c + 4. A block one column wide has no merge
// across columns to repeat.
void TQXCrossTabProcessor::ReplicateColumnMerges(int FirstRow, int Col, int W, int N) {
  if (W == 1) return;
  for (int r = FirstRow; r < Table.GetRowCount(); ++r)
    for (int c = Col; c < Col + W; ++c) {
      const TQXTableCellData* Cell = Table.GetCells(r, c);
      if (!Cell || Cell->GetColSpan() <= 1) continue;
      const int Cs = Cell->GetColSpan(), Rs = Cell->GetRowSpan();
      for (int k = 1; k <= N; ++k) Table.MergeCells(r, c + W * k, Cs, Rs, false);
    }
}

// False until InsertHeaderColumns has set the bounds; after that it covers the generated columns
// too.
bool TQXCrossTabProcessor::InHeader(int Row, int Col) const {
  return FHeaderInserted && Row >= FFirstHeaderRow && Row <= FLastHeaderRow && Col >= FFirstCol && Col <= FLastCol;
}

// --- applying a rule ---------------------------------------------------------------------------

bool TQXCrossTabProcessor::GetKeyFieldIndexes(TQXRowGenerationRule& Rule, TQXReportQueryProcessor& QP,
                                              TQXReportIntegerArray& Keys) {
  // Names that cannot serve as keys are reported and left out if the report goes on, so Keys may
  // be shorter than the rule's list. False means just that the report stops.
  Keys.clear();
  std::vector<String> Names;
  SplitByDelimiter(Rule.GetKeyFieldNames(), u';', Names);
  for (const String& Name : Names) {
    bool IsLevel = false;
    // A level field cannot be a key: its values are spread over columns, and using it for grouping
    // would put them into separate rows as well.
    for (int i = 0; i < FLevelCount && !IsLevel; ++i) IsLevel = AnsiSameText(Name, LevelAt(i)->FieldName);
    if (IsLevel) {
      if (!Gen.ShowError(qxrgeCrossTabKeyFieldInCrossTabColumn, &Rule, Name)) return false;
      continue;
    }
    int Index = -1;
    for (std::int32_t i = 0; i < QP.GetFieldCount(); ++i) {
      TQXReportFieldHandle F = QP.GetField(i);
      if (!F || !AnsiSameText(QP.GetFieldName(F), Name)) continue;
      if (IsKeyKind(QP.GetFieldType(F))) Index = i;
      else if (!Gen.ShowError(qxrgeFieldUnsupportedType, &Rule, Name)) return false;
      break;
    }
    if (Index < 0) {
      if (!Gen.ShowError(qxrgeFieldUnknown, &Rule, Name)) return false;
      continue;
    }
    Keys.push_back(Index);
  }
  return true;
}

void TQXCrossTabProcessor::GetValueFieldNamesAndIndexes(TQXRowGenerationRule& Rule, TQXReportQueryProcessor& QP,
                                                        const TQXReportIntegerArray& Keys, TQXCrossTabValues& Values) {
  const std::int32_t FieldCount = QP.GetFieldCount();
  // An upper bound for the value fields, since key and level fields are not among them. With 6
  // fields, 1 key and 2 levels at most 3 are left. Without summary rows or columns no values are
  // collected.
  const std::int64_t Room = std::int64_t{FieldCount} - static_cast<std::int64_t>(Keys.size()) - FLevelCount;
  if ((!Rule.GetAllowSummaryRows() && !Rule.GetAllowSummaryCols()) || Room <= 0) return;
  const auto Most = static_cast<std::size_t>(Room);
  Values.FieldNames.reserve(Most);
  Values.FieldIndexes.reserve(Most);
  Values.FieldTypes.reserve(Most);
  for (std::int32_t i = 0; i < FieldCount && static_cast<std::int64_t>(Values.FieldNames.size()) < Room; ++i) {
    TQXReportFieldHandle F = QP.GetField(i);
    if (!F) continue;
    const TQXReportFieldType Kind = QP.GetFieldType(F);
    if (Kind != qxrftInteger && Kind != qxrftFloat) continue;
    if (std::find(Keys.begin(), Keys.end(), i) != Keys.end()) continue;
    const String Name = QP.GetFieldName(F);
    bool IsLevel = false;
    for (int l = 0; l < FLevelCount && !IsLevel; ++l) IsLevel = AnsiSameText(Name, LevelAt(l)->FieldName);
    if (IsLevel) continue;
    Values.FieldNames.push_back(Name);
    Values.FieldIndexes.push_back(i);
    Values.FieldTypes.push_back(Kind);
  }
}

// Works in two passes. The first puts each record into its row group and data column and processes
// those cells. The second goes through the finished row groups for the cells beside the cross-tab,
// the empty ones and the summaries, which need the whole row to be known. FRoot and the header
// columns must be ready.
bool TQXCrossTabProcessor::ApplyCrossTabRule(TQXRowGenerationRule& Rule, const String& Text, int F,
                                             int& RowGroupCount) {
  RowGroupCount = 0;
  TQXReportGenerationSessionItem* Item = Session->GetItems(Session->Count() - 1);
  TQXReportQueryProcessor& QP = *Item->QueryProcessor;
  const int RC = Rule.GetRowCount();
  auto Rows = std::make_shared<TQXCrossTabRowList>();
  // Sets the caller's count on every exit, so rows inserted before a stop are counted too.
  struct SetCount {
    int& Count;
    const TQXCrossTabRowList& Rows;
    ~SetCount() { Count = Rows.Count(); }
  } CountOnExit{RowGroupCount, *Rows};

  TQXReportIntegerArray Keys;
  if (!GetKeyFieldIndexes(Rule, QP, Keys)) return false;
  auto Values = std::make_shared<TQXCrossTabValues>();
  // The session item shares ownership of both objects, which keeps its plain CrossTabValues
  // pointer valid after this method returns; summary rows use it then.
  Item->CrossTabRows = Rows;
  Item->CrossTabValuesIfc = Values;
  Item->CrossTabValues = Values.get();
  GetValueFieldNamesAndIndexes(Rule, QP, Keys, *Values);

  std::int32_t N = QP.GetRecordCount();
  if (N == QXReportUnknownRecordCount) {
    // A count that stays unknown would size the value arrays for 2^31 records.
    if (!QP.ForceRecordCount() || (N = QP.GetRecordCount()) == QXReportUnknownRecordCount || N < 0)
      return Gen.ShowError(qxrgeRecordCountIsRequired, &QP, String());
  }
  Values->AllocateValuesArray(N);
  const int Lvl = Session->ActiveCount();
  int LastPercent = 0, Countdown = 0;
  // Progress counts one step per record plus one per row group for the second pass. Total grows as
  // groups appear: 100 records in 8 groups make 108 steps.
  std::int64_t Position = 0, Total = N;
  if (!Gen.ShowDataQueryProgress(&Rule, nullptr, qxrpsApplying, Lvl, 0)) return false;

  // The rule's rows before the first record fills them, for every further row group; a
  // single record makes no second group.
  std::optional<TQXTableCellBlock> Template;
  if (N > 1) Template.emplace(Table, F, 0, F + RC - 1, Table.GetColCount() - 1, true, Table);
  std::vector<TQXReportFieldHandle> LevelFields(static_cast<std::size_t>(FLevelCount));
  for (int i = 0; i < FLevelCount; ++i) LevelFields[static_cast<std::size_t>(i)] = QP.GetField(LevelAt(i)->FieldName);
  const int W = FBlockWidth;
  const int DataCount = FRoot->TotalDataCount;

  TQXCrossTabRowList::TRecordKey Key;  // kept across records for its room
  for (std::int32_t R = 0; R < N; ++R) {
    Item->RecNo = R;
    // Key is handed on to AddItem below, so the record's key is worked out once.
    int Index = Rows->GetIndexOfRecord(Keys, QP, Rule.GetCaseSensitive(), &Key);
    int Col = -1, DataIndex = 0;
    if (!FindCrossTabColumn(QP, LevelFields, Col, DataIndex)) return false;
    // The column is checked before a row group is made, so a record that fits no column adds no
    // empty rows.
    if (Col < 0) {
      if (!Gen.ShowError(qxrgeCrossTabRecordDoesNotMatch, Session, String())) return false;
    } else {
      if (Index < 0) {
        // The last record takes the block's own cells.
        if (Rows->Count() > 0) {
          if (R + 1 == N) Table.InsertRowsFromCellBlock(std::move(*Template), F + RC * Rows->Count(), 0);
          else Table.InsertRowsFromCellBlock(*Template, F + RC * Rows->Count(), 0);
        }
        // Groups are added in the order of their first records. The insertion row above and the
        // forward moves of the second pass depend on this order.
        Rows->AddItem(Keys, QP, DataCount, R, &Key);
        Index = Rows->Count() - 1;
        ++Total;
      }
      TQXCrossTabRowInfo& Row = *Rows->GetItem(Index);
      std::int32_t& Slot = Row.CrossTabRecordMap[static_cast<std::size_t>(DataIndex)];
      // A slot holds the number of its record, or a negative value while it is empty. When two
      // records fall on the same slot, the first stays and the second is reported and skipped.
      if (Slot >= 0) {
        if (!Gen.ShowError(qxrgeCrossTabDuplicateRecords, &QP, String())) return false;
      } else {
        Slot = R;
        // The record's values enter the matrix before its cells are processed.
        Values->FillRecord(QP, R);
        if (Gen.OnProcessRecord) Gen.OnProcessRecord(&Gen, Text, &Rule, nullptr, Session, R, &QP);
        if (!ProcessCellRange(F + RC * Index, Col, W, RC)) return false;
      }
    }
    if (!Gen.StepIt(&Rule, nullptr, Lvl, LastPercent, Countdown, Position++, Total, true)) return false;
    if (!QP.MoveToNextRecord()) break;
  }

  QP.MoveToFirstRecord();
  Values->Rows = Rows;
  int Previous = 0;
  for (int i = 0; i < Rows->Count(); ++i) {
    const TQXCrossTabRowInfo& Row = *Rows->GetItem(i);
    // Set again for each row group because the summaries of the previous group narrowed it. The
    // cells beside the cross-tab are processed with the whole row.
    Values->RangeStart = 0;
    Values->RangeEnd = DataCount - 1;
    // First records rise from group to group, so moving forward is enough: first records 0, 4 and
    // 9 need moves of 4 and 5.
    if (Row.FirstRecord > Previous) QP.MoveBy(static_cast<std::uint32_t>(Row.FirstRecord - Previous));
    Previous = Row.FirstRecord;
    if (Gen.OnProcessRecord) Gen.OnProcessRecord(&Gen, Text, &Rule, nullptr, Session, Row.FirstRecord, &QP);
    Values->RowIndex = i;
    const int Top = F + RC * i;
    if (!ProcessCellRange(Top, 0, FFirstCol, RC) ||
        !ProcessCellRange(Top, FLastCol + 1, Table.GetColCount() - FLastCol - 1, RC))
      return false;
    int Col = FFirstCol, DataIndex = 0;
    if (!FillCrossTabRowCells(RC, Row, FRoot.get(), Top, 0, Col, DataIndex, *Values)) return false;
    if (!Gen.StepIt(&Rule, nullptr, Lvl, LastPercent, Countdown, Position++, Total, true)) return false;
  }
  if (LastPercent < 100 && !Gen.ShowDataQueryProgress(&Rule, nullptr, qxrpsApplying, Lvl, 100)) return false;
  // No row group is selected any more and the range is empty. SetValueMatrixColumnRange sets the
  // range again for summary rows.
  Values->RowIndex = -1;
  Values->RangeStart = 0;
  Values->RangeEnd = -1;
  if (Rows->Count() > 1 && !Session->IsNestedInTable()) Table.AfterLoadingEx(QXLoadFormatGeneratedRows, F + RC, RC * (Rows->Count() - 1));
  // The rule's own rows hold the first row group; if no record was placed, they are taken out.
  if (Rows->Count() == 0) Table.DeleteRows(F, RC);
  const bool Res = Gen.ShowDataQueryProgress(&Rule, nullptr, qxrpsFinished, Lvl, LastPercent);
  if (Gen.OnRuleFinished) Gen.OnRuleFinished(&Gen, Text, &Rule, Session, F, RC * Rows->Count(), &QP);
  return Res;
}

// Adds up the widths of the columns that come before the record's. With A and B over x and y, one
// column per value and one summary column after y, A takes 3 columns and 2 data columns. From
// first column 1, record (B, y) gets column 1 + 3 + 1 = 5 and data index 2 + 1 = 3. No match gives
// Col = -1 with a True result.
bool TQXCrossTabProcessor::FindCrossTabColumn(TQXReportQueryProcessor& QP,
                                              const std::vector<TQXReportFieldHandle>& LevelFields, int& Col,
                                              int& DataIndex) {
  Col = FFirstCol;
  DataIndex = 0;
  TQXCrossTabColumn* Node = FRoot.get();
  for (int i = 0; i < FLevelCount; ++i) {
    TQXCrossTabLevel* L = LevelAt(i);
    TQXReportFieldHandle F = LevelFields[static_cast<std::size_t>(i)];
    if (!F) {
      Col = -1;
      return Gen.ShowError(qxrgeCrossTabUnknownField, L, L->FieldName);
    }
    TQXCrossTabColumn* Src = Node->GetChildrenSource();
    const bool Last = i + 1 == FLevelCount;
    TQXCrossTabColumns* Kids = Last ? nullptr : &Src->GetChildren();
    int Found = -1;
    TFieldMatcher Value(QP, F, L->CaseSensitive);
    for (int k = 0; k < static_cast<int>(Src->FieldValues.size()); ++k) {
      if (Value.Equals(Src->FieldValues[static_cast<std::size_t>(k)])) {
        Found = k;
        break;
      }
      if (Last) {
        Col += FBlockWidth;
        DataIndex += 1;
      } else if (k < Kids->Count()) {
        Col += Kids->GetItem(k)->TotalColCount;
        DataIndex += Kids->GetItem(k)->TotalDataCount;
      }
    }
    if (Found < 0 || (!Last && Found >= Kids->Count())) {
      Col = -1;
      return true;
    }
    if (!Last) Node = Kids->GetItem(Found);
  }
  return true;
}

// Walks the tree in the order in which the columns stand. Col and DataIndex are passed by
// reference, so after a node's subtree they point just past it and the next sibling starts there.
bool TQXCrossTabProcessor::FillCrossTabRowCells(int RC, const TQXCrossTabRowInfo& RowInfo, TQXCrossTabColumn* Node,
                                                int Row, int Level, int& Col, int& DataIndex,
                                                TQXCrossTabValues& Values) {
  const int First = DataIndex;
  TQXCrossTabColumn* Src = Node->GetChildrenSource();
  const bool Last = Level + 1 >= FLevelCount;
  const int N = static_cast<int>(Src->FieldValues.size());
  for (int k = 0; k < N; ++k) {
    if (Last) {
      // Cells with a record were filled in the first pass, so just the empty ones are written
      // here.
      if (RowInfo.CrossTabRecordMap[static_cast<std::size_t>(DataIndex)] < 0)
        for (int r = Row; r < Row + RC; ++r)
          for (int c = Col; c < Col + FBlockWidth; ++c) FillEmptyCrossTabCell(r, c);
      Col += FBlockWidth;
      DataIndex += 1;
    } else if (k < Src->GetChildren().Count()) {
      if (!FillCrossTabRowCells(RC, RowInfo, Src->GetChildren().GetItem(k), Row, Level + 1, Col, DataIndex, Values))
        return false;
    }
  }
  const int S = Src->SummaryColCount;
  if (S <= 0) return true;
  bool Empty = false;
  // With this option the summary cells are blanked when none of the data columns they summarise
  // has a record; one record among them is enough to process them.
  if (Node->CrossTab && Node->CrossTab->ClearEmptySummaryCols) {
    Empty = true;
    for (int d = First; d < DataIndex && Empty; ++d) Empty = RowInfo.CrossTabRecordMap[static_cast<std::size_t>(d)] < 0;
  }
  // Set after the inner levels, which have used the range for their own summaries. Both ends are
  // inclusive: if the node began at data column 2 and covered two, DataIndex is now 4 and the
  // range is 2 to 3.
  Values.RangeStart = First;
  Values.RangeEnd = DataIndex - 1;
  for (int r = Row; r < Row + RC; ++r)
    for (int c = Col; c < Col + S; ++c) {
      if (Empty) FillEmptyCrossTabCell(r, c);
      else if (!ProcessCell(r, c)) return false;
    }
  Col += S;
  return true;
}

// Replaces the cell's content with the text for empty cells. Positions without a cell of their own
// are passed over.
void TQXCrossTabProcessor::FillEmptyCrossTabCell(int Row, int Col) {
  TQXReportTableCellData* Cell = Table.GetReportCells(Row, Col);
  if (!Cell) return;
  // One paragraph in the default styles holding the text.
  Cell->TCustomQXData::Clear();
  Cell->AddText(CT->TextForEmptyCells);
  // An empty cell counts as 0 for its visualizer and colour changer (a negative id names
  // none, so the look-up is left out).
  if (TQXReportCustomValueVisualizer* Viz = Cell->GetVisualizerId() >= 0 ? Cell->GetVisualizer() : nullptr) {
    Cell->SetValue(Variant(0));
    Viz->ProcessValue(Cell->GetValue());
  }
  if (TQXReportColorChangerItem* Changer = Cell->GetColorChangerId() >= 0 ? Cell->GetColorChanger() : nullptr) {
    Cell->SetColorValue(Variant(0));
    Changer->ProcessValue(Cell->GetColorValue());
  }
}

// --- summary rows ---------------------------------------------------------------------------------

void TQXCrossTabProcessor::SetValueMatrixColumnRange(int RangeStart, int RangeEnd) {
  // A table can have several finished rules, and a summary row may draw on each of them, so their
  // matrices are narrowed together. Unfinished items and those of other tables keep their ranges.
  for (int i = 0; i < Session->Count(); ++i) {
    TQXReportGenerationSessionItem* Item = Session->GetItems(i);
    if (!Item->IsFinished || Item->Table != &Table || !Item->CrossTabValues) continue;
    Item->CrossTabValues->RangeStart = RangeStart;
    Item->CrossTabValues->RangeEnd = RangeEnd;
  }
}

// Processes a row outside the rules' records: first the cells under the cross-tab's columns, then
// those beside it. Without a column tree there is nothing to do.
bool TQXCrossTabProcessor::ProcessSummaryRow(int Row) {
  if (!FRoot) return true;
  int Col = FFirstCol, DataIndex = 0;
  if (!ProcessSummaryColumnCells(FRoot.get(), Row, 0, DataIndex, Col)) return false;
  // The walk leaves the range at the last part it processed, so it is widened to all data columns
  // for the cells on either side.
  SetValueMatrixColumnRange(0, FRoot->TotalDataCount - 1);
  return ProcessCellRange(Row, 0, FFirstCol, 1) &&
         ProcessCellRange(Row, FLastCol + 1, Table.GetColCount() - FLastCol - 1, 1);
}

// Follows the same column order as FillCrossTabRowCells, but processes every data column, with or
// without records. For one parent over x and y the ranges are 0 to 0, 1 to 1 and then 0 to 1 for
// its summary.
bool TQXCrossTabProcessor::ProcessSummaryColumnCells(TQXCrossTabColumn* Node, int Row, int Level, int& DataIndex,
                                                     int& Col) {
  const int First = DataIndex;
  TQXCrossTabColumn* Src = Node->GetChildrenSource();
  const bool Last = Level + 1 >= FLevelCount;
  const int N = static_cast<int>(Src->FieldValues.size());
  for (int k = 0; k < N; ++k) {
    if (Last) {
      SetValueMatrixColumnRange(DataIndex, DataIndex);
      if (!ProcessCellRange(Row, Col, FBlockWidth, 1)) return false;
      Col += FBlockWidth;
      DataIndex += 1;
    } else if (k < Src->GetChildren().Count()) {
      if (!ProcessSummaryColumnCells(Src->GetChildren().GetItem(k), Row, Level + 1, DataIndex, Col)) return false;
    }
  }
  const int S = Src->SummaryColCount;
  if (S > 0) {
    SetValueMatrixColumnRange(First, DataIndex - 1);
    if (!ProcessCellRange(Row, Col, S, 1)) return false;
    Col += S;
  }
  return true;
}

}  // namespace qx
