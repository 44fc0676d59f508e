// Private to the generator unit: the cross-tab part of a report table's processing. The table
// walk (fmxQXReportGenerator.Tables.cpp) makes one TQXCrossTabProcessor per table and calls it
// in this order: PrepareCrossTab, then for the first rule CollectCrossTabColumnsFromRecords
// and InsertHeaderColumns, ApplyCrossTabRule for the rules while a column tree exists, and the
// summary rows while it processes the cells outside rules. Cells are filled through the walk's
// own cell routine, handed in as ProcessCell.
#pragma once

#include <memory>
#include <type_traits>
#include <vector>

#include "Generator/fmxQXReportCrossTab.h"
#include "Generator/fmxQXReportGenerator.h"

namespace qx {

class TQXCrossTabProcessor {
 public:
  /// Processes the report cell at (Row, Col) as an ordinary cell; the continue flag. A
  /// borrowed callable (it must outlive the processor): the cell loops call it per cell.
  class TCellRoutine {
   public:
    template <typename F>
      requires(!std::is_same_v<std::remove_cvref_t<F>, TCellRoutine>)
    explicit TCellRoutine(F& Fn) noexcept
        : FObject(&Fn), FCall([](void* O, int Row, int Col) { return (*static_cast<F*>(O))(Row, Col); }) {}
    bool operator()(int Row, int Col) const { return FCall(FObject, Row, Col); }

   private:
    void* FObject;
    bool (*FCall)(void*, int, int);
  };

  TQXCrossTabProcessor(TCustomQXReportGenerator& G, TQXReportGenerationSession* S, TQXReportTableItemInfo& T,
                       TCellRoutine ProcessCell);
  ~TQXCrossTabProcessor();

  /// The table has cross-tab levels (otherwise nothing here does anything).
  bool HasLevels() const { return FLevelCount > 0; }
  /// The cross-tab could not be built: the rules' rows go and the cells are ordinary ones.
  bool Failed() const { return FFailed; }
  /// The column tree exists and its header columns are in the table: rules go through
  /// ApplyCrossTabRule.
  bool Ready() const { return FRoot && FHeaderInserted; }
  TQXCrossTabColumn* Root() const { return FRoot.get(); }

  /// Validates the definition and, in the data-query and range modes, builds the tree.
  /// FirstRuleValid: the table has rules and its first one is valid.
  bool PrepareCrossTab(bool FirstRuleValid);
  /// The automatic modes: the tree from the first rule's executed processor, which is
  /// rewound afterwards.
  bool CollectCrossTabColumnsFromRecords(TQXReportQueryProcessor& QueryProcessor, bool FirstRuleValid);
  /// Records the header rectangle and widens the table by the tree's columns.
  bool InsertHeaderColumns();
  /// Fills the rule (the top session item's processor, query text Text, first row F) as
  /// cross-tab rows; RowGroupCount is set on every path.
  bool ApplyCrossTabRule(TQXRowGenerationRule& Rule, const String& Text, int F, int& RowGroupCount);

  /// (Row, Col) lies in the header rectangle (only once the header columns are in).
  bool InHeader(int Row, int Col) const;
  /// The row is below the header rectangle.
  bool BelowHeader(int Row) const { return FHeaderInserted && Row > FLastHeaderRow; }
  /// A summary row: the cross-tab's column totals and group totals, then the grand totals
  /// in the cells left and right of it.
  bool ProcessSummaryRow(int Row);
  /// Sets the column range of the value matrices kept for this table's summaries.
  void SetValueMatrixColumnRange(int RangeStart, int RangeEnd);
  /// Drops the column tree (the walk does so when the table is done).
  void FreeTree() { FRoot.reset(); }

  /// Session items kept as finished for the summaries of this table.
  int KeptSummaryLevels = 0;

 private:
  TQXCrossTabLevel* LevelAt(int i) const;
  int SummaryCount(int LevelIndex) const;
  bool Fail(TQXReportGeneratorError Code, TObject* Related, const String& Text = String());

  bool CollectSeparateColumnsFromRecords(TQXReportQueryProcessor& QP);
  bool CollectGroupedColumnsFromRecords(TQXReportQueryProcessor& QP);
  struct TLevelFields;
  bool LookUpLevelFields(TQXReportQueryProcessor& QP, std::vector<TLevelFields>& Fields);
  bool AddSharedChildren(TQXCrossTabColumn* Node, int LevelIndex,
                         bool (TQXCrossTabProcessor::*Build)(TQXCrossTabColumn*, int));
  bool BuildColumnsFromSeparateQueries(TQXCrossTabColumn* Node, int LevelIndex);
  bool BuildColumnsFromCascadeQueries(std::unique_ptr<TQXCrossTabColumn>& Node, int LevelIndex);
  bool BuildRangeColumns(TQXCrossTabColumn* Node, int LevelIndex);
  bool CollectCrossTabLevelValues(int LevelIndex, TQXCrossTabColumn* Node, bool& Done);
  void SortCrossTabColumns(TQXCrossTabColumn* Node, bool SortChildren);
  bool InsertCrossTabHeaderColumns(int Row, int Col, TQXCrossTabColumn* Node);
  void ReplicateColumnMerges(int FirstRow, int Col, int W, int N);

  bool GetKeyFieldIndexes(TQXRowGenerationRule& Rule, TQXReportQueryProcessor& QP, TQXReportIntegerArray& Keys);
  void GetValueFieldNamesAndIndexes(TQXRowGenerationRule& Rule, TQXReportQueryProcessor& QP,
                                    const TQXReportIntegerArray& Keys, TQXCrossTabValues& Values);
  bool FindCrossTabColumn(TQXReportQueryProcessor& QP, const std::vector<TQXReportFieldHandle>& LevelFields,
                          int& Col, int& DataIndex);
  bool FillCrossTabRowCells(int RC, const TQXCrossTabRowInfo& RowInfo, TQXCrossTabColumn* Node, int Row, int Level,
                            int& Col, int& DataIndex, TQXCrossTabValues& Values);
  void FillEmptyCrossTabCell(int Row, int Col);
  bool ProcessSummaryColumnCells(TQXCrossTabColumn* Node, int Row, int Level, int& DataIndex, int& Col);
  bool ProcessCellRange(int FirstRow, int FirstCol, int ColCount, int RowCount);

  TCustomQXReportGenerator& Gen;
  TQXReportGenerationSession* Session;
  TQXReportTableItemInfo& Table;
  TQXCrossTab* CT;  // null: the table has no cross-tab; read only while FLevelCount > 0
  TCellRoutine ProcessCell;
  int FLevelCount = 0;
  std::vector<int> FSpans;  // template column span of each level's header cell
  std::unique_ptr<TQXCrossTabColumn> FRoot;
  bool FFailed = false;
  bool FHeaderInserted = false;
  // The cross-tab region: first and last column, first and last header row; the width W
  // of one final column block.
  int FFirstCol = 0, FLastCol = -1, FFirstHeaderRow = 0, FLastHeaderRow = -1, FBlockWidth = 1;
};

}  // namespace qx
