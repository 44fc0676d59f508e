// Undo and redo: records deriving from TQXUndoInfo, grouped into sequences of one undo type,
// kept by an editor in an undo list with a limit. While a sequence is undone, records that the
// undo makes go into the redo list (and redoing moves them back), so an undoable change is
// written once and serves both directions.
#pragma once

#include <memory>
#include <vector>

#include "Quillon/QXTypes.h"

namespace qx {

class TCustomQXData;
class TCustomQuillon;

/// Undo types of sequences.
enum TQXUndoType : int {
  qxutNone = 0,
  qxutInsert = 1,
  qxutDelete = 2,
  qxutModifyItem = 3,
  qxutModifyCell = 10,
  qxutInsertRows = 11,
  qxutDeleteRows = 12,
  qxutInsertCols = 13,
  qxutDeleteCols = 14,
  qxutMergeCells = 15,
  qxutModifyDocSettings = 18,
  qxutModifyTableProps = 26,
  qxutCustom = 100,
};

/// One undoable change. Undo receives the editor's main document data, or for a
/// TQXUndoModifyItemProps the document data that holds its item (found by its Path); it may
/// record the reverse change through that data's undo list.
class TQXUndoInfo : public TObject {
 public:
  /// Action code of the record (for editors that show it; 19 for document settings).
  int Action = 0;
  virtual void Undo(TCustomQXData& Data) = 0;
  /// True when the document must be reformatted after the record is undone.
  virtual bool RequiresFormat() const { return true; }
};

/// An undo record about an item: ItemNo is the item's index in its document data, and the
/// path of cells from the root (pairs of table item number, row and column) finds that data.
class TQXUndoModifyItemProps : public TQXUndoInfo {
 public:
  int ItemNo = -1;
  struct TCellStep { int TableItemNo, Row, Col; };
  std::vector<TCellStep> Path;
  /// The document data that holds the item, found from the root data by Path; raises
  /// EQuillonError when the path no longer leads to a cell.
  TCustomQXData& ResolveData(TCustomQXData& Root) const;
};

/// One sequence of records of one undo type, undone together (last record first).
struct TQXUndoSequence {
  TQXUndoType UndoType = qxutNone;
  std::vector<std::unique_ptr<TQXUndoInfo>> Items;
};

/// The undo and redo lists of an editor. Limit: -1 keeps nothing (every record is dropped),
/// 0 keeps any number of sequences, N > 0 keeps the last N.
class TQXUndoList {
 public:
  int GetLimit() const { return FLimit; }
  /// Sets the limit and drops the oldest sequences beyond it (all of them for -1).
  void SetLimit(int Limit);

  /// Starts a new sequence in the list being recorded; False when nothing is kept (limit -1).
  /// A new sequence outside an undo or redo clears the redo list.
  bool BeginUndoSequence(TQXUndoType UndoType);
  /// Adds Info to the current sequence (starting one of type qxutCustom when none is open);
  /// returns the record, or null when the limit keeps nothing (Info is then freed).
  TQXUndoInfo* AddInfo(std::unique_ptr<TQXUndoInfo> Info);

  int UndoCount() const { return static_cast<int>(FUndo.size()); }
  int RedoCount() const { return static_cast<int>(FRedo.size()); }
  const TQXUndoSequence& GetUndoSequence(int Index) const { return *FUndo.at(static_cast<std::size_t>(Index)); }
  /// Type of the sequence that Undo would undo (qxutNone when empty).
  TQXUndoType CurrentUndoType() const;

  /// Undoes the last sequence (its records last first) on Data; records made meanwhile form a
  /// redo sequence of the same type. False when there is nothing to undo.
  bool Undo(TCustomQXData& Data);
  /// Redoes the last undone sequence; its records form a new undo sequence.
  bool Redo(TCustomQXData& Data);
  /// True while Undo or Redo runs.
  bool Undoing() const { return FMode != 0; }
  void Clear();

 private:
  std::vector<std::unique_ptr<TQXUndoSequence>>& Target();
  void Trim();
  std::vector<std::unique_ptr<TQXUndoSequence>> FUndo, FRedo;
  int FLimit = 0;
  int FMode = 0;  // 0 recording, 1 undoing (into FRedo), 2 redoing (into FUndo)
  bool FSequenceOpen = false;
};

}  // namespace qx
