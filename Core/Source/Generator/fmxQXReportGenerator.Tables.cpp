// Report table processing: rule validation and first-row arithmetic, the repetition of a
// rule's template rows per record (or of column blocks side by side), nested rules with the
// merging of their skipped columns, cells with their own data query, and the cells outside
// all rules. Every routine returns the continue flag; False means that a handler asked to
// stop, and the routine returns at once after freeing what it made and popping what it pushed.
#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Generator/fmxQXReportGenerator.CrossTab.h"
#include "Generator/fmxQXReportGenerator.h"
#include "Generator/fmxQXReportTable.h"
#include "Quillon/QXData.h"

namespace qx {

namespace {
/// N values in place up to Inline of them, on the heap beyond: a rule level has few rules
/// and rows, and its bookkeeping is made again for every parent record. Not copyable (the
/// data pointer may point into the object).
template <typename T, std::size_t Inline>
class TLevelArray {
 public:
  TLevelArray() = default;
  TLevelArray(const TLevelArray&) = delete;
  TLevelArray& operator=(const TLevelArray&) = delete;
  void assign(std::size_t N, T Value) {
    if (N > Inline) {
      FHeap.assign(N, Value);
      FData = FHeap.data();
    } else {
      std::fill_n(FInline.begin(), N, Value);
      FData = FInline.data();
    }
    FSize = N;
  }
  T& operator[](std::size_t I) { return FData[I]; }
  const T& operator[](std::size_t I) const { return FData[I]; }
  bool empty() const { return FSize == 0; }

 private:
  std::array<T, Inline> FInline{};
  std::vector<T> FHeap;
  T* FData = FInline.data();
  std::size_t FSize = 0;
};
}  // namespace

/// Bookkeeping of one rule level: the table's top-level rules, or the nested rules of one
/// parent rule while one of its records is processed.
struct TQXRuleApplicationInfo {
  TLevelArray<char, 16> ValidRules;
  /// Rows each rule added beyond its template rows; -RowCount when its rows were deleted.
  TLevelArray<int, 16> InsertedRowCount;
  int InitialRowCount = 0;  // rows of the level's template
  int FirstRow = 0;         // table row where the level's template starts
  int FirstCol = 0, LastCol = 0;
};

/// The work on one report table during a generation.
class TQXReportTableProcessor {
 public:
  TQXReportTableProcessor(TCustomQXReportGenerator& G, TQXReportGenerationSession* S, TQXReportTableItemInfo& T)
      : Gen(G), Session(S), Table(T) {}

  [[nodiscard]] bool Run(TCustomQXData* QXData, int ItemNo, bool& ItemRemoved);

 private:
  [[nodiscard]] bool ValidateRowGenerationRules(TQXRuleApplicationInfo& Info, TCollection& Rules, bool Check);
  int GetRuleActualFirstRow(int Index, int Row, TCollection& Rules, const TQXRuleApplicationInfo& Info) const;
  /// Top: the rule itself when it is a top-level rule (with scripts and column copies),
  /// null for a nested one.
  [[nodiscard]] bool ApplyRowGenerationRule(TQXRowGenerationCustomRule& Rule, TQXRowGenerationRule* Top,
                              TQXReportQueryProcessor& QP, const String& Text,
                              int FirstRow, int FirstCol, int LastCol, int& Generated);
  [[nodiscard]] bool ProcessRuleRecordsVertically(TQXRowGenerationCustomRule& Rule, TQXRowGenerationRule* Top,
                                    TQXReportQueryProcessor& QP,
                                    const String& Text, int FirstRow, int FirstCol, int LastCol, int Level,
                                    TQXTableCellBlock* Template, int Count, int& Generated);
  [[nodiscard]] bool ProcessRuleRecordsHorizontally(TQXRowGenerationRule& Rule, TQXReportQueryProcessor& QP, const String& Text,
                                      int FirstRow, int Level, int Groups, int RecordCount,
                                      TQXTableCellBlock* Template, int& Generated);
  void CopyRuleRectangleHorizontally(TQXRowGenerationRule& Rule, int FirstRow, int RecordCount);
  [[nodiscard]] bool ApplyNestedRules(int Row, int FirstCol, int LastCol, int& Rows, TQXRowGenerationCustomRule& Parent);
  void MergeSkippedColumns(int Row, int Col, int ColCount, int RowCount);
  void MergeSkippedColumnsWithPrevious(int PrevRow, int Row, int Col, int ColCount, int RowCount);
  [[nodiscard]] bool ProcessCellsOutsideRules(const TQXRuleApplicationInfo* Info, TCollection* Rules);
  /// A run of rows outside the rules: with a cross-tab its header cells are skipped (they
  /// were filled with the columns), and with summary levels kept its rows below the header
  /// are summary rows.
  [[nodiscard]] bool ProcessRowsOutsideRules(int FirstRow, int RowCount, int FirstCol, int LastCol, bool TableLevel);
  [[nodiscard]] bool ProcessTableCell(int Row, int Col);
  [[nodiscard]] bool ProcessTableCellRange(int FirstRow, int FirstCol, int ColCount, int RowCount);
  [[nodiscard]] bool ProcessCellDataQuery(TQXReportTableCellData& Cell, bool& HasQuery);
  [[nodiscard]] bool RepeatCellContent(TQXReportTableCellData& Cell, TQXReportQueryProcessor& QP, const String& Text);
  /// Runs a top-level rule's script Index; Rule null (a nested rule, which has none): True.
  [[nodiscard]] bool RuleScript(TQXRowGenerationRule* Rule, int Index);
  bool SubRulesValidDeep(TQXRowGenerationCustomRule& Rule);
  /// Colours every cell with a colour changer from its ColorValue.
  void ApplyCellColorChangers();
  int Level() const { return Session->ActiveCount(); }

  TCustomQXReportGenerator& Gen;
  TQXReportGenerationSession* Session;
  TQXReportTableItemInfo& Table;
  TQXCrossTabProcessor* CrossTab = nullptr;  // the table's cross-tab part; set by Run
};

namespace {
constexpr int ScriptOnStart = QXRuleScriptOnStart, ScriptBeforeRecord = QXRuleScriptBeforeRecord,
              ScriptAfterRecord = QXRuleScriptAfterRecord, ScriptOnEnd = QXRuleScriptOnEnd;

TQXRowGenerationCustomRule& RuleAt(TCollection& Rules, int Index) {
  return *static_cast<TQXRowGenerationCustomRule*>(Rules.Items(Index));
}
}  // namespace

// --- the table ----------------------------------------------------------------------------------

bool TCustomQXReportGenerator::ProcessReportTable(TCustomQXData* QXData, int& ItemNo, TQXReportGenerationSession* Session,
                                                  bool& EnterSubDocs, bool& ItemRemoved) {
  auto* T = ObjectAs<TQXReportTableItemInfo>(QXData->GetItem(ItemNo));
  if (!T) return true;
  EnterSubDocs = false;
  const bool Continue = TQXReportTableProcessor(*this, Session, *T).Run(QXData, ItemNo, ItemRemoved);
  // A table whose rules came through the run unchanged shares them with its copies again.
  if (!ItemRemoved) T->ShareUnchangedProperties(Session ? &Session->TableRuleSpares() : nullptr);
  return Continue;
}

bool TCustomQXReportGenerator::ExecuteRuleScript(TQXRowGenerationRule* Rule, int Index,
                                                 TQXReportGenerationSession* Session) {
  bool Ok = true;
  return ExecuteScript(Rule->GetScriptNoCreate(Index), Session, Ok);
}

bool TQXReportTableProcessor::Run(TCustomQXData* QXData, int ItemNo, bool& ItemRemoved) {
  TQXRowGenerationRules& Rules = *Table.GetRowGenerationRules(Session ? &Session->TableRuleSpares() : nullptr);
  auto Cell = [this](int Row, int Col) { return ProcessTableCell(Row, Col); };
  TQXCrossTabProcessor XT(Gen, Session, Table, TQXCrossTabProcessor::TCellRoutine(Cell));
  CrossTab = &XT;
  // The levels kept for the cross-tab's summaries go when the table is done, on every path.
  struct KeptLevels {
    TQXReportGenerationSession* S;
    TQXCrossTabProcessor& XT;
    ~KeptLevels() {
      for (; XT.KeptSummaryLevels > 0; --XT.KeptSummaryLevels) S->Pop(false);
    }
  } Kept{Session, XT};
  // Once per table and record of the enclosing walk: kept off the heap.
  std::optional<TQXRuleApplicationInfo> Info;
  if (Rules.Count() > 0) {
    Info.emplace();
    Info->InitialRowCount = Table.GetRowCount();
    Info->FirstCol = 0;
    Info->LastCol = Table.GetColCount() - 1;
    if (!ValidateRowGenerationRules(*Info, Rules, true)) return false;
  }
  const bool FirstRuleValid = Info && !Info->ValidRules.empty() && Info->ValidRules[0];
  if (!XT.PrepareCrossTab(FirstRuleValid)) return false;
  for (int i = 0; i < Rules.Count(); ++i) {
    if (!Info->ValidRules[static_cast<std::size_t>(i)]) continue;
    TQXRowGenerationRule& Rule = *Rules.GetItem(i);
    String Text = Rule.GetDataQuery();
    TQXReportQueryParameters Params;
    if (!Gen.ProcessDataQuery(Text, Session, &Params)) return false;
    std::unique_ptr<TQXReportQueryProcessor> QP;
    if (!Gen.CreateQueryProcessor(Text, Session, QP, &Params)) return false;
    if (!QP) {
      Info->ValidRules[static_cast<std::size_t>(i)] = 0;
      if (!Gen.ShowError(qxrgeNoQueryProcessor, &Rule, Text)) return false;
      continue;
    }
    const int First = GetRuleActualFirstRow(i, -1, Rules, *Info);
    if (XT.Failed()) {
      // A cross-tab that could not be built takes its rules' rows with it.
      Table.DeleteRows(First, Rule.GetRowCount());
      Info->InsertedRowCount[static_cast<std::size_t>(i)] -= Rule.GetRowCount();
      continue;
    }
    const int ExecLevel = Session->Count() + 1;
    if (!Gen.ShowDataQueryProgress(&Rule, nullptr, qxrpsExecutingQuery, ExecLevel, 0)) return false;
    bool Proceed = true;
    if (!Gen.ExecuteQueryProcessor(*QP, &Rule, nullptr, ExecLevel, &Rule, Text, Proceed)) {
      QP.reset();
      Info->ValidRules[static_cast<std::size_t>(i)] = 0;
      if (!Proceed) return false;
      continue;
    }
    if (!RuleScript(&Rule, ScriptOnStart)) return false;
    if (i == 0) {
      if (!XT.CollectCrossTabColumnsFromRecords(*QP, FirstRuleValid)) return false;
      if (XT.Root() && !XT.InsertHeaderColumns()) return false;
    }
    TQXReportQueryProcessor* Proc = QP.get();
    TQXSessionLevel RuleLevel(Session, std::move(QP), &Table, nullptr, Rule.GetName());
    const bool CrossTabRule = XT.Ready();
    // A cross-tab rule with summary rows stays on the session, finished, for those rows.
    const bool Keep = CrossTabRule && Rule.GetAllowSummaryRows();
    if (Proc->GetRecordCount() == 0) {
      if (!Gen.ShowDataQueryProgress(&Rule, nullptr, qxrpsFinished, ExecLevel, 100)) return false;
      if (Table.GetRowCount() == Rule.GetRowCount() || Rule.GetEssential()) {
        const bool Go = RuleScript(&Rule, ScriptOnEnd);
        RuleLevel.Pop();
        if (!Go) return false;
        // The table goes away with everything in it; the walk visits the next item.
        QXData->DeleteItems(ItemNo, 1);
        ItemRemoved = true;
        return true;
      }
      Table.DeleteRows(First, Rule.GetRowCount());
      Info->InsertedRowCount[static_cast<std::size_t>(i)] -= Rule.GetRowCount();
    } else if (CrossTabRule) {
      int Groups = 0;
      const bool Go = XT.ApplyCrossTabRule(Rule, Text, First, Groups);
      Info->InsertedRowCount[static_cast<std::size_t>(i)] += (Groups - 1) * Rule.GetRowCount();
      if (!Go) return false;
    } else {
      int Generated = 0;
      if (!ApplyRowGenerationRule(Rule, &Rule, *Proc, Text, First, 0, Table.GetColCount() - 1, Generated)) return false;
      Info->InsertedRowCount[static_cast<std::size_t>(i)] += Generated - Rule.GetRowCount();
    }
    RuleLevel.Pop(Keep);
    if (Keep) ++XT.KeptSummaryLevels;
    if (!RuleScript(&Rule, ScriptOnEnd)) return false;
  }
  if (Info) Info->LastCol = Table.GetColCount() - 1;
  const bool Res = ProcessCellsOutsideRules(Info ? &*Info : nullptr, &Rules);
  XT.FreeTree();
  ApplyCellColorChangers();
  Table.Processed = true;
  return Res;
}

void TQXReportTableProcessor::ApplyCellColorChangers() {
  const TQXReportColorChangers* Changers = Table.BackgroundColorChangersNoCreate();
  if (!Changers || Changers->Count() == 0) return;
  for (int r = 0; r < Table.GetRowCount(); ++r)
    for (int c = 0; c < Table.GetColCount(); ++c) {
      TQXReportTableCellData* Cell = Table.GetReportCells(r, c);
      if (!Cell || Cell->GetColorChangerId() < 0) continue;
      TQXReportColorChangerItem* Changer = Cell->GetColorChanger();
      TAlphaColor Color = 0;
      TQXOpacity Opacity = QXOpaque;
      if (Changer && Changer->GetColor(Cell->GetColorValue(), Color, Opacity)) {
        Cell->SetColor(Color);
        Cell->SetOpacity(Opacity);
      }
    }
}

bool TQXReportTableProcessor::RuleScript(TQXRowGenerationRule* Rule, int Index) {
  if (!Rule || !Rule->GetScriptNoCreate(Index)) return true;
  return Gen.ExecuteRuleScript(Rule, Index, Session);
}

// Nested rules at every depth: a rule whose deeper levels cannot be applied is invalid as a
// whole, instead of failing silently below its first level.
bool TQXReportTableProcessor::SubRulesValidDeep(TQXRowGenerationCustomRule& Rule) {
  if (!Rule.AreSubRulesValid()) return false;
  TQXRowGenerationNestedRules* Sub = Rule.SubRulesNoCreate();
  for (int i = 0; Sub && i < Sub->Count(); ++i)
    if (!SubRulesValidDeep(*Sub->GetItem(i))) return false;
  return true;
}

bool TQXReportTableProcessor::ValidateRowGenerationRules(TQXRuleApplicationInfo& Info, TCollection& Rules, bool Check) {
  const auto N = static_cast<std::size_t>(Rules.Count());
  Info.ValidRules.assign(N, 1);
  Info.InsertedRowCount.assign(N, 0);
  if (!Check) return true;
  const bool HasCrossTab = Table.HasCrossTabLevels();
  for (std::size_t i = 0; i < N; ++i) {
    TQXRowGenerationCustomRule& Rule = RuleAt(Rules, static_cast<int>(i));
    bool Valid = Rule.IsValid();
    if (Valid) Valid = HasCrossTab ? !Rule.HasSubRules() : SubRulesValidDeep(Rule);
    if (!Valid) {
      Info.ValidRules[i] = 0;
      if (!Gen.ShowError(qxrgeRuleInvalidRange, &Rule, String())) return false;
      continue;
    }
    for (std::size_t j = 0; j < i; ++j)
      if (Info.ValidRules[j] && Rule.Overlaps(RuleAt(Rules, static_cast<int>(j)))) {
        Info.ValidRules[i] = 0;
        if (!Gen.ShowError(qxrgeRuleOverlaps, &Rule, String())) return false;
        break;
      }
  }
  return true;
}

int TQXReportTableProcessor::GetRuleActualFirstRow(int Index, int Row, TCollection& Rules,
                                                   const TQXRuleApplicationInfo& Info) const {
  if (Index < Rules.Count()) Row = RuleAt(Rules, Index).GetFirstRow();
  int Res = Row;
  for (int j = 0; j < Index && j < Rules.Count(); ++j) {
    const TQXRowGenerationCustomRule& R = RuleAt(Rules, j);
    if (Info.ValidRules[static_cast<std::size_t>(j)] && R.GetFirstRow() + R.GetRowCount() <= Row)
      Res += Info.InsertedRowCount[static_cast<std::size_t>(j)];
  }
  return Res;
}

// --- applying a rule ------------------------------------------------------------------------------

bool TQXReportTableProcessor::ApplyRowGenerationRule(TQXRowGenerationCustomRule& Rule, TQXRowGenerationRule* Top,
                                                     TQXReportQueryProcessor& QP, const String& Text, int FirstRow,
                                                     int FirstCol, int LastCol, int& Generated) {
  Generated = 0;
  std::int32_t Count = QP.GetRecordCount();
  const bool Copies = Top && Top->GetCopyColCount() > 0 && Top->GetCopyCount() >= 2;
  int RecordCount = Count;
  if (Copies) {
    if (Count == QXReportUnknownRecordCount) {
      if (!QP.ForceRecordCount() || (Count = QP.GetRecordCount()) == QXReportUnknownRecordCount || Count < 0) {
        Generated = Rule.GetRowCount();  // the template rows stay as they are
        return Gen.ShowError(qxrgeRecordCountIsRequired, &QP, String());
      }
    }
    RecordCount = Count;
    const int PerGroup = Top->GetCopyCount();
    Count = (Count + PerGroup - 1) / PerGroup;
  }
  const bool Known = Count != QXReportUnknownRecordCount;
  const int RC = Rule.GetRowCount();
  const int Lvl = Level();
  if (Known && !Gen.ShowDataQueryProgress(&Rule, nullptr, qxrpsApplying, Lvl, 0)) return false;
  // With nested rules the rows of each record are inserted as the record comes, so that the
  // nested rules insert near the end of the table instead of in front of all later copies.
  const bool Ahead = Known && (Copies || !Rule.HasSubRules());
  if (Ahead && Count > 1) Table.InsertRows(FirstRow + RC, RC * (Count - 1), -1, false);
  if (Copies) {
    CopyRuleRectangleHorizontally(*Top, FirstRow, RecordCount);
    // The rows with their column copies, as template of every further group of records.
    std::unique_ptr<TQXTableCellBlock> Template;
    if (Count > 1)
      Template = std::make_unique<TQXTableCellBlock>(Table, FirstRow, 0, FirstRow + RC - 1, Table.GetColCount() - 1,
                                                     true, Table);
    if (!ProcessRuleRecordsHorizontally(*Top, QP, Text, FirstRow, Lvl, Count, RecordCount, Template.get(), Generated))
      return false;
  } else {
    // The template rows as they stand before the first record fills them, for all copies.
    std::unique_ptr<TQXTableCellBlock> Template;
    if (!Known || Count > 1)
      Template = std::make_unique<TQXTableCellBlock>(Table, FirstRow, FirstCol, FirstRow + RC - 1, LastCol, true, Table);
    if (!ProcessRuleRecordsVertically(Rule, Top, QP, Text, FirstRow, FirstCol, LastCol, Lvl, Template.get(),
                                      Ahead ? Count : -1, Generated))
      return false;
  }
  return Gen.ShowDataQueryProgress(&Rule, nullptr, qxrpsFinished, Lvl, 100);
}

bool TQXReportTableProcessor::ProcessRuleRecordsVertically(TQXRowGenerationCustomRule& Rule, TQXRowGenerationRule* Top,
                                                           TQXReportQueryProcessor& QP, const String& Text,
                                                           int FirstRow, int FirstCol, int LastCol, int Lvl,
                                                           TQXTableCellBlock* Template, int InsertedAhead,
                                                           int& Generated) {
  const std::int32_t Count = QP.GetRecordCount();
  const bool Known = Count != QXReportUnknownRecordCount;
  const int RC = Rule.GetRowCount();
  TQXReportGenerationSessionItem* Item = Session->GetItems(Session->Count() - 1);
  int Row = FirstRow;
  Generated = 0;
  int LastPercent = 0, Countdown = 0;
  bool Stopped = false, Answer = true;
  std::int64_t Placed = 0;  // records whose rows are in the table
  for (std::int64_t RecNo = 0, More = 1; More; ++RecNo) {
    Item->RecNo = static_cast<int>(RecNo);
    if (!RuleScript(Top, ScriptBeforeRecord)) {
      Stopped = true;
      break;
    }
    if (RecNo > 0) {
      // Rows inserted here are filled at once, before any handler can see them, so that
      // the block's positions never get empty cells first; rows inserted ahead stood empty.
      // The last record takes the block's own cells.
      const bool Insert = InsertedAhead < 0 || RecNo >= InsertedAhead;
      if (Known && RecNo + 1 == Count) {
        if (Insert) Table.InsertRowsFromCellBlock(std::move(*Template), Row, FirstCol);
        else Table.LoadFromCellBlock(std::move(*Template), Row, FirstCol, true);
      } else if (Insert) {
        Table.InsertRowsFromCellBlock(*Template, Row, FirstCol);
      } else {
        Table.LoadFromCellBlock(*Template, Row, FirstCol, true);
      }
    }
    Placed = RecNo + 1;
    if (Gen.OnProcessRecord) Gen.OnProcessRecord(&Gen, Text, &Rule, nullptr, Session, static_cast<int>(RecNo), &QP);
    int Used = RC;
    if (!Rule.HasSubRules()) {
      if (!ProcessTableCellRange(Row, FirstCol, LastCol - FirstCol + 1, RC)) return false;
    } else if (!ApplyNestedRules(Row, FirstCol, LastCol, Used, Rule)) {
      return false;
    }
    Generated += Used;
    Row += Used;
    if (!RuleScript(Top, ScriptAfterRecord)) {
      Stopped = true;
      break;
    }
    if (!Gen.StepIt(&Rule, nullptr, Lvl, LastPercent, Countdown, RecNo, Count, Known)) {
      Stopped = true;
      break;
    }
    More = (!Known || RecNo + 1 < Count) && QP.MoveToNextRecord();
  }
  // A query that delivers fewer records than it announced leaves rows inserted ahead for
  // records that never came: they go, so that later rows keep their positions.
  if (InsertedAhead > 0 && Placed < InsertedAhead) Table.DeleteRows(Row, static_cast<int>((InsertedAhead - Placed) * RC));
  if (!Stopped) {
    if (Known && LastPercent < 100) Answer = Gen.ShowDataQueryProgress(&Rule, nullptr, qxrpsApplying, Lvl, 100);
    if (Gen.OnRuleFinished) Gen.OnRuleFinished(&Gen, Text, &Rule, Session, FirstRow, Generated, &QP);
  }
  if (Placed > 1 && !Session->IsNestedInTable()) Table.AfterLoadingEx(QXLoadFormatGeneratedRows, FirstRow, Generated);
  return !Stopped && Answer;
}

// --- column copies -----------------------------------------------------------------------------------

void TQXReportTableProcessor::CopyRuleRectangleHorizontally(TQXRowGenerationRule& Rule, int FirstRow, int RecordCount) {
  const int PerGroup = Rule.GetCopyCount();
  const int RC = Rule.GetRowCount();
  const int Groups = (RecordCount + PerGroup - 1) / PerGroup;
  int r = RecordCount % PerGroup;
  if (r == 0) r = PerGroup;
  const int Step = Rule.GetCopyColCount() + Rule.GetCopySpacingColCount();
  const TQXTableCellBlock Block(Table, FirstRow, Rule.GetCopyFirstCol(), FirstRow + RC - 1,
                                Rule.GetCopyFirstCol() + Rule.GetCopyColCount() - 1, true, Table);
  const int n = Groups > 1 ? PerGroup : r;
  for (int k = 1; k < n; ++k) {
    if (Groups > 1 && k == r) {
      // The last group holds exactly r blocks: it takes the rows as they stand now.
      const TQXTableCellBlock Rows(Table, FirstRow, 0, FirstRow + RC - 1, Table.GetColCount() - 1, true, Table);
      Table.LoadFromCellBlock(Rows, FirstRow + (Groups - 1) * RC, 0, true);
    }
    Table.LoadFromCellBlock(Block, FirstRow, Rule.GetCopyFirstCol() + k * Step, false);
  }
}

bool TQXReportTableProcessor::ProcessRuleRecordsHorizontally(TQXRowGenerationRule& Rule, TQXReportQueryProcessor& QP,
                                                             const String& Text, int FirstRow, int Lvl, int Groups,
                                                             int RecordCount, TQXTableCellBlock* Template,
                                                             int& Generated) {
  const int PerGroup = Rule.GetCopyCount();
  const int RC = Rule.GetRowCount();
  int r = RecordCount % PerGroup;
  if (r == 0) r = PerGroup;
  const int LastGroupRow = r < PerGroup ? FirstRow + (Groups - 1) * RC : -1;
  // The last group that takes the template takes the block's own cells.
  const int LastLoadRow = FirstRow + (LastGroupRow < 0 ? Groups - 1 : Groups - 2) * RC;
  const int Step = Rule.GetCopyColCount() + Rule.GetCopySpacingColCount();
  TQXReportGenerationSessionItem* Item = Session->GetItems(Session->Count() - 1);
  int Row = FirstRow, k = 0, LastPercent = 0, Countdown = 0;
  bool Stopped = false, Answer = true;
  std::int64_t Done = 0;
  for (std::int64_t RecNo = 0; RecNo < RecordCount; ++RecNo) {
    Item->RecNo = static_cast<int>(RecNo);
    if (!RuleScript(&Rule, ScriptBeforeRecord)) {
      Stopped = true;
      break;
    }
    if (RecNo > 0 && k == 0) {
      Row += RC;
      if (Row == LastLoadRow) Table.LoadFromCellBlock(std::move(*Template), Row, 0, true);
      else if (Row != LastGroupRow) Table.LoadFromCellBlock(*Template, Row, 0, true);
    }
    if (Gen.OnProcessRecord) Gen.OnProcessRecord(&Gen, Text, &Rule, nullptr, Session, static_cast<int>(RecNo), &QP);
    const int InGroup = Row == LastGroupRow ? r : PerGroup;
    const int C0 = k == 0 ? 0 : Rule.GetCopyFirstCol() + k * Step;
    const int C1 = k == InGroup - 1 ? Table.GetColCount() - 1 : Rule.GetCopyFirstCol() + (k + 1) * Step - 1;
    Done = RecNo + 1;
    if (!ProcessTableCellRange(Row, C0, C1 - C0 + 1, RC)) return false;
    if (!RuleScript(&Rule, ScriptAfterRecord) ||
        !Gen.StepIt(&Rule, nullptr, Lvl, LastPercent, Countdown, RecNo, RecordCount, true)) {
      Stopped = true;
      break;
    }
    k = (k + 1) % PerGroup;
    if (RecNo + 1 < RecordCount && !QP.MoveToNextRecord()) break;
  }
  // Row groups prepared for records that never came go again.
  const int Used = Done == 0 ? 1 : static_cast<int>((Done + PerGroup - 1) / PerGroup);
  if (Used < Groups) {
    Table.DeleteRows(FirstRow + Used * RC, (Groups - Used) * RC);
    Groups = Used;
  }
  Generated = Groups * RC;
  if (!Stopped) {
    if (LastPercent < 100) Answer = Gen.ShowDataQueryProgress(&Rule, nullptr, qxrpsApplying, Lvl, 100);
    if (Gen.OnRuleFinished) Gen.OnRuleFinished(&Gen, Text, &Rule, Session, FirstRow, Generated, &QP);
  }
  if (Groups > 0 && !Session->IsNestedInTable()) Table.AfterLoadingEx(QXLoadFormatGeneratedRows, FirstRow, Generated);
  return !Stopped && Answer;
}

// --- nested rules ----------------------------------------------------------------------------------

bool TQXReportTableProcessor::ApplyNestedRules(int Row, int FirstCol, int LastCol, int& Rows,
                                               TQXRowGenerationCustomRule& Parent) {
  if (!Parent.HasSubRules()) return true;
  TQXRowGenerationNestedRules& Rules = *Parent.SubRulesNoCreate();
  TQXRuleApplicationInfo Info;
  Info.InitialRowCount = Parent.GetRowCount();
  Info.FirstRow = Row;
  Info.FirstCol = FirstCol;
  Info.LastCol = LastCol;
  if (!ValidateRowGenerationRules(Info, Rules, false)) return false;
  int Previous = -1;      // actual first row of the last nested rule applied in this record
  int PreviousRule = -1;  // its index, when it generated rows
  for (int i = 0; i < Rules.Count(); ++i) {
    TQXRowGenerationNestedRule& Rule = *Rules.GetItem(i);
    const auto I = static_cast<std::size_t>(i);
    String Text = Rule.GetDataQuery();
    TQXReportQueryParameters Params;
    if (!Gen.ProcessDataQuery(Text, Session, &Params)) return false;
    std::unique_ptr<TQXReportQueryProcessor> QP;
    if (!Gen.CreateQueryProcessor(Text, Session, QP, &Params)) return false;
    if (!QP) {
      Info.ValidRules[I] = 0;
      if (!Gen.ShowError(qxrgeNoQueryProcessor, &Rule, Text)) return false;
      continue;
    }
    if (!Gen.ShowDataQueryProgress(&Rule, nullptr, qxrpsExecutingQuery, Session->Count() + 1, 0)) return false;
    bool Proceed = true;
    if (!Gen.ExecuteQueryProcessor(*QP, &Rule, nullptr, Session->Count() + 1, &Rule, Text, Proceed)) {
      QP.reset();
      Info.ValidRules[I] = 0;
      if (!Proceed) return false;
      continue;
    }
    const int F = GetRuleActualFirstRow(i, -1, Rules, Info);
    TQXReportQueryProcessor* Proc = QP.get();
    TQXSessionLevel RuleLevel(Session, std::move(QP), &Table, nullptr, Rule.GetName());
    const int RC = Rule.GetRowCount();
    if (Proc->GetRecordCount() == 0) {
      if (!Gen.ShowDataQueryProgress(&Rule, nullptr, qxrpsFinished, Level(), 100)) return false;
      Info.InsertedRowCount[I] -= RC;
      Table.DeleteRows(Row + F, RC);
      PreviousRule = -1;
    } else {
      int G = 0;
      if (!ApplyRowGenerationRule(Rule, nullptr, *Proc, Text, Row + F, FirstCol + Rule.GetSkipLeftColCount(),
                                  LastCol - Rule.GetSkipRightColCount(), G))
        return false;
      // The skipped columns belong to the parent's record: its level is the top while they
      // are filled. A stop meanwhile frees the removed level and leaves the parent's alone.
      std::unique_ptr<TQXReportGenerationSessionItem> Own = RuleLevel.TakeOff();
      const bool Adjacent = PreviousRule == i - 1 && PreviousRule >= 0 && Rule.GetMergeWithPrevious();
      const TQXRowGenerationNestedRule* Prev = Adjacent ? Rules.GetItem(i - 1) : nullptr;
      const bool Touches = Prev && Prev->GetFirstRow() + Prev->GetRowCount() == Rule.GetFirstRow();
      const int SL = Rule.GetSkipLeftColCount(), SR = Rule.GetSkipRightColCount();
      if (SL > 0) {
        if (Touches && Prev->GetSkipLeftColCount() == SL)
          MergeSkippedColumnsWithPrevious(Row + Previous, Row + F, FirstCol, SL, G);
        else
          MergeSkippedColumns(Row + F, FirstCol, SL, G);
      }
      if (SR > 0) {
        if (Touches && Prev->GetSkipRightColCount() == SR)
          MergeSkippedColumnsWithPrevious(Row + Previous, Row + F, LastCol - SR + 1, SR, G);
        else
          MergeSkippedColumns(Row + F, LastCol - SR + 1, SR, G);
      }
      if ((SL > 0 && !ProcessTableCellRange(Row + F, FirstCol, SL, G)) ||
          (SR > 0 && !ProcessTableCellRange(Row + F, LastCol - SR + 1, SR, G)))
        return false;
      RuleLevel.PutBack(std::move(Own));
      Info.InsertedRowCount[I] += G - RC;
      PreviousRule = i;
    }
    RuleLevel.Pop();
    Rows += Info.InsertedRowCount[I];
    Previous = F;
  }
  return ProcessCellsOutsideRules(&Info, &Rules);
}

void TQXReportTableProcessor::MergeSkippedColumns(int Row, int Col, int ColCount, int RowCount) {
  if (RowCount <= 1) return;
  for (int r = Row + 1; r < Row + RowCount; ++r)
    for (int c = Col; c < Col + ColCount; ++c) Table.ClearCell(r, c);
  for (int c = Col; c < Col + ColCount; ++c)
    if (TQXTableCellData* Cell = Table.GetCells(Row, c)) Table.MergeCells(Row, c, Cell->GetColSpan(), RowCount, true);
}

void TQXReportTableProcessor::MergeSkippedColumnsWithPrevious(int PrevRow, int Row, int Col, int ColCount,
                                                              int RowCount) {
  for (int r = Row + 1; r < Row + RowCount; ++r)
    for (int c = Col; c < Col + ColCount; ++c) Table.ClearCell(r, c);
  for (int c = Col; c < Col + ColCount; ++c) {
    TQXTableCellData* Above = Table.GetCells(PrevRow, c);
    TQXTableCellData* Here = Table.GetCells(Row, c);
    if (!Above || !Here || Above->GetRowSpan() != Row - PrevRow) continue;
    // The first row's template cell would join the merged cell unfilled: it goes too.
    Table.ClearCell(Row, c);
    Table.MergeCells(PrevRow, c, Here->GetColSpan(), Row - PrevRow + RowCount, true);
  }
}

// --- cells ---------------------------------------------------------------------------------------

bool TQXReportTableProcessor::ProcessCellsOutsideRules(const TQXRuleApplicationInfo* Info, TCollection* Rules) {
  if (!Info) return ProcessTableCellRange(0, 0, Table.GetColCount(), Table.GetRowCount());
  TLevelArray<char, 64> Covered;
  Covered.assign(static_cast<std::size_t>(std::max(0, Info->InitialRowCount)), 0);
  for (int i = 0; i < Rules->Count(); ++i) {
    if (!Info->ValidRules[static_cast<std::size_t>(i)]) continue;
    const TQXRowGenerationCustomRule& R = RuleAt(*Rules, i);
    for (int r = std::max(0, R.GetFirstRow()); r < R.GetFirstRow() + R.GetRowCount() && r < Info->InitialRowCount; ++r)
      Covered[static_cast<std::size_t>(r)] = 1;
  }
  const bool TableLevel = Rules == Table.GetRowGenerationRules();
  for (int s = 0; s < Info->InitialRowCount;) {
    if (Covered[static_cast<std::size_t>(s)]) {
      ++s;
      continue;
    }
    int n = 0;
    while (s + n < Info->InitialRowCount && !Covered[static_cast<std::size_t>(s + n)]) ++n;
    const int Actual = GetRuleActualFirstRow(Rules->Count(), s, *Rules, *Info) + Info->FirstRow;
    if (!ProcessRowsOutsideRules(Actual, n, Info->FirstCol, Info->LastCol, TableLevel)) return false;
    s += n;
  }
  return true;
}

bool TQXReportTableProcessor::ProcessRowsOutsideRules(int FirstRow, int RowCount, int FirstCol, int LastCol,
                                                      bool TableLevel) {
  if (!TableLevel || !CrossTab || !CrossTab->Ready())
    return ProcessTableCellRange(FirstRow, FirstCol, LastCol - FirstCol + 1, RowCount);
  for (int r = FirstRow; r < FirstRow + RowCount; ++r) {
    if (CrossTab->KeptSummaryLevels > 0 && CrossTab->BelowHeader(r)) {
      if (!CrossTab->ProcessSummaryRow(r)) return false;
      continue;
    }
    // Rows of the header and above it (titles) read no matrix cells.
    if (CrossTab->KeptSummaryLevels > 0) CrossTab->SetValueMatrixColumnRange(0, -1);
    for (int c = FirstCol; c <= LastCol; ++c)
      if (!CrossTab->InHeader(r, c) && !ProcessTableCell(r, c)) return false;
  }
  return true;
}

bool TQXReportTableProcessor::ProcessTableCellRange(int FirstRow, int FirstCol, int ColCount, int RowCount) {
  for (int r = FirstRow; r < FirstRow + RowCount; ++r)
    for (int c = FirstCol; c < FirstCol + ColCount; ++c)
      if (!ProcessTableCell(r, c)) return false;
  return true;
}

bool TQXReportTableProcessor::ProcessTableCell(int Row, int Col) {
  TQXReportTableCellData* Cell = Table.GetReportCells(Row, Col);
  if (!Cell) return true;
  if (Cell->GetDataQuery().empty()) return Gen.WalkItems(Cell, 0, Session);
  bool HasQuery = false;
  if (!ProcessCellDataQuery(*Cell, HasQuery)) return false;
  if (HasQuery) return true;
  return Gen.WalkItems(Cell, 0, Session);
}

bool TQXReportTableProcessor::ProcessCellDataQuery(TQXReportTableCellData& Cell, bool& HasQuery) {
  HasQuery = !Cell.GetDataQuery().empty();
  if (!HasQuery) return true;
  String Text = Cell.GetDataQuery();
  TQXReportQueryParameters Params;
  if (!Gen.ProcessDataQuery(Text, Session, &Params)) return false;
  std::unique_ptr<TQXReportQueryProcessor> QP;
  if (!Gen.CreateQueryProcessor(Text, Session, QP, &Params)) return false;
  if (!QP) {
    HasQuery = false;
    return Gen.ShowError(qxrgeNoQueryProcessor, &Cell, Text);
  }
  if (!Gen.ShowDataQueryProgress(nullptr, &Cell, qxrpsExecutingQuery, Session->Count() + 1, 0)) return false;
  bool Proceed = true;
  if (!Gen.ExecuteQueryProcessor(*QP, nullptr, &Cell, Session->Count() + 1, &Cell, Text, Proceed)) {
    HasQuery = false;
    QP.reset();
    return Proceed;
  }
  TQXReportQueryProcessor* Proc = QP.get();
  TQXSessionLevel CellLevel(Session, std::move(QP), &Table, &Cell, Cell.GetName());
  if (Proc->GetRecordCount() == 0) {
    Cell.Clear();
    return Gen.ShowDataQueryProgress(nullptr, &Cell, qxrpsFinished, Level(), 100);
  }
  return RepeatCellContent(Cell, *Proc, Text);
}

bool TQXReportTableProcessor::RepeatCellContent(TQXReportTableCellData& Cell, TQXReportQueryProcessor& QP,
                                                const String& Text) {
  const std::int32_t Count = QP.GetRecordCount();
  const bool Known = Count != QXReportUnknownRecordCount;
  const int Lvl = Level();
  if (Known && !Gen.ShowDataQueryProgress(nullptr, &Cell, qxrpsApplying, Lvl, 0)) return false;
  // The content as it stands is the template of every further record.
  std::vector<std::unique_ptr<TCustomQXItemInfo>> Saved;
  if (!Known || Count > 1)
    for (int i = 0; i < Cell.ItemCount(); ++i) Saved.push_back(Cell.GetItem(i)->Clone());
  TQXReportGenerationSessionItem* Item = Session->GetItems(Session->Count() - 1);
  int LastPercent = 0, Countdown = 0;
  for (std::int64_t RecNo = 0;; ++RecNo) {
    Item->RecNo = static_cast<int>(RecNo);
    const int First = RecNo == 0 ? 0 : Cell.ItemCount();
    if (RecNo > 0)
      for (const auto& It : Saved) Cell.AddItem(It->Clone());
    if (Gen.OnProcessRecord) Gen.OnProcessRecord(&Gen, Text, nullptr, &Cell, Session, static_cast<int>(RecNo), &QP);
    if (!Gen.WalkItems(&Cell, First, Session)) return false;
    if (!Gen.StepIt(nullptr, &Cell, Lvl, LastPercent, Countdown, RecNo, Count, Known)) return false;
    if ((Known && RecNo + 1 >= Count) || !QP.MoveToNextRecord()) break;
  }
  return Gen.ShowDataQueryProgress(nullptr, &Cell, qxrpsFinished, Lvl, LastPercent);
}

}  // namespace qx
