// Tables and cells. Structural changes go through a list of areas (main cell, position and
// spans) that is transformed and then laid back into the grid, so that every operation keeps
// the rule "each position is covered by exactly one area".
#include "Quillon/QXTable.h"

#include <algorithm>
#include <string>
#include <typeinfo>

#include "Quillon/QXFormat.h"
#include "Quillon/QXSlabs.h"
#include "Quillon/Quillon.h"
#include "Rtl/PropertyStreaming.h"
#include "Rtl/Streams.h"
#include "Rtl/SysUtils.h"

namespace qx {

namespace {

// One cell lifted out of the grid, with the position and spans it is to have next. The row and
// column operations edit these numbers while the cell itself still carries its old spans;
// QX_LAY_AREAS writes them back into the cell. An area whose Cell is null counts as deleted and is
// passed over there.
struct TArea {
  std::unique_ptr<TQXTableCellData> Cell;
  int Row, Col, RowSpan, ColSpan;
};

// A cleared cell still holds one text item with an empty string, so a count of zero is not enough
// as a test. Two empty paragraphs do count as content.
bool IsEmptyContent(const TCustomQXData& D) {
  return D.ItemCount() == 0 || (D.ItemCount() == 1 && D.GetItem(0)->IsText() && D.GetItem(0)->GetText().empty());
}

// Undo record of a cell property change.
class TQXUndoCellProperty : public TQXUndoModifyItemProps {
 public:
  // The cell is remembered by grid position and not by pointer; Undo looks it up again through
  // ItemNo and these two.
  int Row = 0, Col = 0;
  String Name;
  // Selects which of OldStr and OldInt holds the old value; the other keeps its default.
  bool IsString = false;
  String OldStr;
  std::int64_t OldInt = 0;
  // Puts the old value back through the same setters that made the record. In an editor those
  // setters hand a new record, with the value they replace, to the undo list.
  void Undo(TCustomQXData& Data) override {
    TCustomQXData& D = Data;
    // The range test comes before GetItem, and the cast turns an item of another kind into null,
    // so a stale ItemNo ends in the exception below and not in a wrong cast.
    auto* T = ItemNo >= 0 && ItemNo < D.ItemCount() ? dynamic_cast<TQXTableItemInfo*>(D.GetItem(ItemNo)) : nullptr;
    if (!T) throw EQuillonError(u"Undo record refers to a table that no longer exists");
    if (IsString) T->SetCellStrProperty(ItemNo, Name, OldStr, Row, Col);
    else T->SetCellIntProperty(ItemNo, Name, OldInt, Row, Col);
  }
  bool RequiresFormat() const override { return false; }
};

// Path of cells from the absolute root to Data.
std::vector<TQXUndoModifyItemProps::TCellStep> PathOf(TCustomQXData& Data) {
  // Climbs from Data to the root: a cell leads to its table, the table to the document that owns
  // it, and so on until the document is not a cell.
  std::vector<TQXUndoModifyItemProps::TCellStep> Path;
  TCustomQXData* D = &Data;
  while (auto* Cell = dynamic_cast<TQXTableCellData*>(D)) {
    TQXTableItemInfo* T = Cell->GetTable();
    TCustomQXData* Owner = T ? T->GetOwnerData() : nullptr;
    int R = 0, C = 0;
    // A cell that has no owner above it, or that no longer stands in its table's grid, ends the
    // climb; the path then holds the steps found so far.
    if (!Owner || !T->GetCellPosition(Cell, R, C)) break;
    // The climb meets the innermost cell first, so steps go in at the front. For cell (0, 0) of a
    // table at item 0 inside cell (1, 2) of a table at item 4 of the root, {0, 0, 0} is added
    // first and {4, 1, 2} is then put before it.
    Path.insert(Path.begin(), {Owner->FindItem(T), R, C});
    D = Owner;
  }
  return Path;
}
}  // namespace

// --- cells ---------------------------------------------------------------------------------------

TQXTableCellData::~TQXTableCellData() = default;

// A generated report holds a great many cells: the document data (its kept word is the
// table link) and the fixed attributes.
static_assert(sizeof(TQXTableCellData) <= 40, "the fixed attributes share the document data's last word");

namespace {
using TCellSlabs = TQXSlabs<sizeof(TQXTableCellData), alignof(TQXTableCellData), TQXTableCellData>;
}  // namespace

// Size is passed on because descendants inherit this operator and may be larger than the slab's
// element size.
void* TQXTableCellData::operator new(std::size_t Size) { return TCellSlabs::New(Size); }
// Pairs with operator new above: the size given here has to be the one the block was allocated
// with.
void TQXTableCellData::operator delete(void* P, std::size_t Size) noexcept { TCellSlabs::Delete(P, Size); }

std::size_t QXTableCellSlabBytes() { return TCellSlabs::Mapped(); }

// Gives a cell extras of its own type, which have room for the Hint; SetHint depends on that.
std::unique_ptr<TCustomQXData::TDataExtras> TQXTableCellData::NewExtras() const { return std::make_unique<TExtras>(); }

void TQXTableCellData::SetHint(const String& Value) {
  // An empty hint on a cell without extras changes nothing, so no extras are allocated for it.
  // Where extras exist the value is written even when empty, which is how a hint is removed.
  if (GetExtras() || !Value.empty()) Extras().Hint.Set(Value);
}

// The parent of a cell is the document that holds its table; null while the cell has no table.
TCustomQXData* TQXTableCellData::GetParentData() const {
  TQXTableItemInfo* T = GetTable();
  return T ? T->GetOwnerData() : nullptr;
}

// False means the name is unknown here. The names accepted must match those of GetStrProperty,
// which SetCellStrProperty asks first to check the name and to get the old value.
bool TQXTableCellData::SetStrProperty(const String& Name, const String& Value) {
  if (Name == u"Hint") { SetHint(Value); return true; }
  return false;
}

bool TQXTableCellData::GetStrProperty(const String& Name, String& Value) const {
  if (Name == u"Hint") { Value = GetHint(); return true; }
  return false;
}

// Out-of-range values are brought into range and not refused: Opacity -5 becomes 0, and
// VisibleBorders loses the bits outside QXCellBordersAll. An unknown name returns false and
// changes nothing. Names must match those of GetIntProperty, since SetCellIntProperty checks a
// name there before it writes here.
bool TQXTableCellData::SetIntProperty(const String& Name, std::int64_t Value) {
  if (Name == u"Color") FColor = static_cast<TAlphaColor>(Value);
  else if (Name == u"Opacity") SetOpacity(static_cast<TQXOpacity>(std::clamp<std::int64_t>(Value, 0, QXOpaque)));
  else if (Name == u"BestWidth") SetBestWidth(static_cast<TQXStyleLength>(Value));
  else if (Name == u"BestHeight") SetBestHeight(static_cast<TQXStyleLength>(Value));
  else if (Name == u"VAlign") VAlign = static_cast<TQXVAlign>(std::clamp<std::int64_t>(Value, 0, qxvaAbsMiddle));
  else if (Name == u"VisibleBorders") VisibleBorders = static_cast<std::uint8_t>(Value & QXCellBordersAll);
  else return false;
  return true;
}

// Value is left untouched when the name is unknown.
bool TQXTableCellData::GetIntProperty(const String& Name, std::int64_t& Value) const {
  if (Name == u"Color") Value = FColor;
  else if (Name == u"Opacity") Value = GetOpacity();
  else if (Name == u"BestWidth") Value = GetBestWidth();
  else if (Name == u"BestHeight") Value = GetBestHeight();
  else if (Name == u"VAlign") Value = VAlign;
  else if (Name == u"VisibleBorders") Value = VisibleBorders;
  else return false;
  return true;
}

// Copies attributes but neither content nor spans. The preferred sizes come along only with
// IncludeSize, divided by the two divisors, so that a cell spanning 3 columns with a width of 300
// hands 100 to each single column. Division truncates: 100 over 3 gives 33.
void TQXTableCellData::AssignAttributesFrom(const TQXTableCellData& Source, bool IncludeSize, int DivColSpan,
                                            int DivRowSpan) {
  // Most cells of a copy: no hint, opaque, lengths in the narrow fields on both sides.
  if (!Source.GetExtras() && !GetExtras()) {
    FColor = Source.FColor;
    VAlign = Source.VAlign;
    VisibleBorders = Source.VisibleBorders;
    if (IncludeSize) {
      // Dividing by 2 or more can only bring the value nearer to zero, so the cast back to 16 bits
      // loses nothing.
      FBestWidth = DivColSpan > 1 ? static_cast<std::int16_t>(Source.FBestWidth / DivColSpan) : Source.FBestWidth;
      FBestHeight = DivRowSpan > 1 ? static_cast<std::int16_t>(Source.FBestHeight / DivRowSpan) : Source.FBestHeight;
    }
    return;
  }
  // A target without extras is given them only when the source really has a hint; a target that
  // has extras gets its old hint cleared when the source has none.
  if (const TExtras* E = Source.GetExtras(); E && !E->Hint.Get().empty()) Extras().Hint = E->Hint;
  else if (GetExtras()) Extras().Hint.Set({});
  FColor = Source.FColor;
  // From here the getters and setters are used, not the raw fields, because either side may keep
  // these values in its extras.
  SetOpacity(Source.GetOpacity());
  VAlign = Source.VAlign;
  VisibleBorders = Source.VisibleBorders;
  if (IncludeSize) {
    // The lower limit of 1 makes a divisor of 0 mean no division.
    SetBestWidth(Source.GetBestWidth() / std::max(1, DivColSpan));
    SetBestHeight(Source.GetBestHeight() / std::max(1, DivRowSpan));
  }
}

// Brings the attributes back to their defaults; items and spans stay as they are.
void TQXTableCellData::ResetProperties() {
  SetHint({});
  FColor = 0;
  SetOpacity(QXOpaque);
  SetBestWidth(0);
  SetBestHeight(0);
  VAlign = qxvaAbsTop;
  VisibleBorders = QXCellBordersAll;
}

// Hides the base version so that a cleared cell still has one empty paragraph. Code that wants a
// cell with no items at all has to call TCustomQXData::Clear by its qualified name, as
// NewCellWithoutContent does.
void TQXTableCellData::Clear() {
  TCustomQXData::Clear();
  AddText(u"");
}

// Hook for descendants; a plain cell stores nothing of its own. Block copies feed what is written
// here to ReadQXFProperty of the new cell, so an override has to be matched by one that reads the
// same names.
void TQXTableCellData::WriteQXFProperties(TQXFProperties&) const {}

// Works by name and value, so the two cells may be of different classes: a name the target does
// not know makes ReadQXFProperty return false, and that result is ignored.
void TQXTableCellData::CopyQXFPropertiesFrom(const TQXTableCellData& Source) {
  TQXFProperties Props;
  Source.WriteQXFProperties(Props);
  for (auto& P : Props) ReadQXFProperty(P.Name, P.Value);
}
// Compares the exact type, so a plain cell answers false and PublishedText skips the property
// round for it, while a descendant answers true unless it overrides this.
bool TQXTableCellData::MayPublishProperties() const { return typeid(*this) != typeid(TQXTableCellData); }

void TQXTableCellData::DrawExtraBackground(TQXFMXCanvas*, const TRectF&, bool, bool, const TQXScreenAndDevice*, float,
                                           TQXTableItemFormattingInfo&, bool, int) {}
bool TQXTableCellData::ReadQXFProperty(const String&, const TQXFValue&) { return false; }

// --- table ---------------------------------------------------------------------------------------

TQXTableItemInfo::TQXTableItemInfo() : TCustomQXItemInfo(qxsTable) {}

// An override of GetCellClass in a descendant is not reached while this constructor runs; a
// descendant with its own cell class has to call InitCells itself once it is constructed that far.
TQXTableItemInfo::TQXTableItemInfo(int Rows, int Cols) : TCustomQXItemInfo(qxsTable) { InitCells(Rows, Cols); }

TQXTableItemInfo::~TQXTableItemInfo() = default;

// Returns a maker and not a cell, so that loops fetch it once and call it per position. Its result
// may be null, which the callers test.
TQXTableCellClass TQXTableItemInfo::GetCellClass() const {
  return [](TQXTableItemInfo& T) { return std::make_unique<TQXTableCellData>(&T); };
}

std::unique_ptr<TQXTableCellData> TQXTableItemInfo::NewCell() { return NewCell(GetCellClass()); }

// The table link is set here whatever the maker did, so cells from this function are ready to go
// into a slot.
std::unique_ptr<TQXTableCellData> TQXTableItemInfo::NewCell(const TQXTableCellClass& Maker) {
  auto C = Maker(*this);
  if (!C) throw EQuillonError(u"Cell class made no cell");
  C->SetTable(this);
  return C;
}

std::unique_ptr<TQXTableCellData> TQXTableItemInfo::NewCellWithoutContent() {
  return NewCellWithoutContent(GetCellClass());
}

// The result may be null and has no guaranteed table link; both are left to the caller.
std::unique_ptr<TQXTableCellData> TQXTableItemInfo::NewCellWithoutContent(const TQXTableCellClass& Maker) {
  // The flag tells code that runs inside Maker that no content is wanted. It has to drop again on
  // each way out, a throwing maker included, or the next ordinary cell would be made under it too.
  FMakingCellWithoutContent = true;
  std::unique_ptr<TQXTableCellData> C;
  try {
    C = Maker(*this);
  } catch (...) {
    FMakingCellWithoutContent = false;
    throw;
  }
  FMakingCellWithoutContent = false;
  // What a descendant's constructor added goes; without items, Clear would only mark the
  // markers for recalculation.
  if (C && C->ItemCount() > 0) C->TCustomQXData::Clear();
  else if (C) C->MarkersChanged();
  return C;
}

std::unique_ptr<TQXTableCellData> TQXTableItemInfo::NewAttributeTemplate(const TQXTableCellData& Src,
                                                                          const TQXTableCellClass& Maker) {
  // It only lends its attributes to new cells: no content.
  auto T = NewCellWithoutContent(Maker);
  if (!T) throw EQuillonError(u"Cell class made no cell");
  // NewCellWithoutContent does not set the link as NewCell does.
  T->SetTable(this);
  // Sizes are divided by the source's spans, so the template describes one column and one row: a
  // cell over 2 columns with a width of 200 gives 100. Cells made from the template are therefore
  // assigned with divisors of 1.
  T->AssignAttributesFrom(Src, true, Src.GetColSpan(), Src.GetRowSpan());
  return T;
}

// Drops the old grid and fills a new one with single cells. Columns without rows are accepted,
// rows without columns are not; DeleteRows and DeleteCols keep to the same rule.
void TQXTableItemInfo::InitCells(int Rows, int Cols) {
  if (Rows < 0 || Cols < 0 || (Rows > 0 && Cols == 0)) throw EQuillonError(u"Invalid table size");
  FCells.clear();
  // The counts go to zero together with the cells, because the makers below receive this table and
  // must find counts and grid in agreement. If one of them throws, the table is left empty at 0 x
  // 0 and not half filled.
  FRowCount = FColCount = 0;
  const TQXTableCellClass Maker = GetCellClass();
  std::vector<TSlot> Cells;
  Cells.reserve(static_cast<std::size_t>(Rows) * static_cast<std::size_t>(Cols));
  for (int i = 0; i < Rows * Cols; ++i) Cells.push_back(NewCell(Maker));
  FCells = std::move(Cells);
  FRowCount = Rows;
  FColCount = Cols;
}

void TQXTableItemInfo::PositionError(int Row, int Col) const {
  throw EQuillonError(u"Cell (" + IntToStr(Row) + u", " + IntToStr(Col) + u") is outside the table of " + IntToStr(GetRowCount()) +
                      u" x " + IntToStr(FColCount));
}

// Searches upwards and to the left from the position for a cell whose spans reach it. As one area
// covers each position, the first hit is the right one; covered positions hold null and are passed
// over. For (3, 2) under a 2 x 2 cell at (2, 1), row 3 gives nothing, and then at (2, 1) both 2 +
// 2 > 3 and 1 + 2 > 2 hold.
TQXTableCellData* TQXTableItemInfo::FindMainCell(int Row, int Col, int& MainRow, int& MainCol) const {
  CheckPos(Row, Col);
  for (int r = Row; r >= 0; --r)
    for (int c = Col; c >= 0; --c) {
      TQXTableCellData* Cell = Slot(r, c).get();
      if (Cell && r + Cell->GetRowSpan() > Row && c + Cell->GetColSpan() > Col) {
        MainRow = r;
        MainCol = c;
        return Cell;
      }
    }
  throw EQuillonError(u"Table position without a cell");
}

// A plain scan of the grid, so its cost grows with the table; the test of the table link settles
// foreign cells at once. Row and Col are written only on success.
bool TQXTableItemInfo::GetCellPosition(const TQXTableCellData* Cell, int& Row, int& Col) const {
  if (!Cell || Cell->GetTable() != this) return false;
  for (int r = 0; r < GetRowCount(); ++r)
    for (int c = 0; c < FColCount; ++c)
      if (Slot(r, c).get() == Cell) {
        Row = r;
        Col = c;
        return true;
      }
  return false;
}

// Decides whether property changes are recorded for undo: the outermost document must be a main
// document, and the owning one must have a control.
bool TQXTableItemInfo::IsInEditor() const {
  TCustomQXData* D = GetOwnerData();
  return D && (D->GetAbsoluteRootData()->GetFlags() & qxdfMainDocument) && D->GetParentControl();
}

// Gives -1 for a table outside a document; the property setters read a negative number as no place
// for an undo record.
int TQXTableItemInfo::GetMyItemNo() const {
  TCustomQXData* D = GetOwnerData();
  return D ? D->FindItem(this) : -1;
}

namespace {
// Cells holds Cols positions per row.
std::vector<TArea> TakeAreas(std::vector<std::unique_ptr<TQXTableCellData>>& Cells, int Cols) {
  // Empties the grid into a list. The position follows from the index: with 3 columns, index 7 is
  // row 2, column 1. Until QX_LAY_AREAS puts the areas back the table has no cells, so nothing in
  // between may look one up.
  std::vector<TArea> Areas;
  for (std::size_t i = 0; i < Cells.size(); ++i) {
    auto& P = Cells[i];
    if (!P) continue;
    // Read before the push below, which moves the cell out of P as its first step.
    int RS = P->GetRowSpan(), CS = P->GetColSpan();
    Areas.push_back({std::move(P), static_cast<int>(i / static_cast<std::size_t>(Cols)),
                     static_cast<int>(i % static_cast<std::size_t>(Cols)), RS, CS});
  }
  Cells.clear();
  return Areas;
}

// True when no merged area crosses the border of the block [Top, Bottom) x [Left, Right):
// an area from outside that reaches in covers a position of the block's top row or left
// column, and an area starting inside must end inside. Costs the block, not the table.
bool BlockIsSelfContained(const TQXTableItemInfo& T, int Top, int Left, int Bottom, int Right) {
  // Two passes along the edges find areas that reach in from outside, a third finds those that
  // reach out. With a block starting at row 1, a cell at row 0 spanning 2 rows is the main cell of
  // a position in row 1, and 0 < 1 gives false.
  int MR, MC;
  for (int c = Left; c < Right; ++c) {
    T.GetMainCell(Top, c, MR, MC);
    if (MR < Top || MC < Left) return false;
  }
  for (int r = Top; r < Bottom; ++r) {
    T.GetMainCell(r, Left, MR, MC);
    if (MR < Top || MC < Left) return false;
  }
  // An area that starts inside may end on the border but not beyond it: with Bottom 3, a cell at
  // row 2 may span 1 row, while 2 rows would end at 4.
  for (int r = Top; r < Bottom; ++r)
    for (int c = Left; c < Right; ++c)
      if (const TQXTableCellData* Cell = T.GetCells(r, c))
        if (r + Cell->GetRowSpan() > Bottom || c + Cell->GetColSpan() > Right) return false;
  return true;
}
}  // namespace

// Lays Areas into a Rows x Cols grid; positions left uncovered get new cells.
#define QX_LAY_AREAS(Areas, Rows, Cols)                                                                 \
  do {                                                                                                  \
    FCells.clear();                                                                                     \
    FRowCount = (Rows);                                                                                 \
    FColCount = (Cols);                                                                                 \
    const std::size_t Positions = static_cast<std::size_t>(Rows) * static_cast<std::size_t>(Cols);     \
    std::vector<char> Covered(Positions, 0);                                                            \
    FCells.resize(Positions);                                                                           \
    const TQXTableCellClass Maker = GetCellClass();                                                     \
    for (TArea & A : (Areas)) {                                                                         \
      if (!A.Cell) continue;                                                                            \
      for (int r = A.Row; r < A.Row + A.RowSpan; ++r)                                                   \
        for (int c = A.Col; c < A.Col + A.ColSpan; ++c) {                                               \
          char& Cov = Covered[static_cast<std::size_t>(r) * static_cast<std::size_t>(Cols) +            \
                              static_cast<std::size_t>(c)];                                             \
          if (Cov) throw EQuillonError(u"Internal error: overlapping table areas");                     \
          Cov = 1;                                                                                      \
        }                                                                                               \
      A.Cell->SetRowSpan(A.RowSpan);                                                                    \
      A.Cell->SetColSpan(A.ColSpan);                                                                    \
      A.Cell->SetTable(this);                                                                         \
      Slot(A.Row, A.Col) = std::move(A.Cell);   \
    }                                                                                                   \
    for (std::size_t i = 0; i < Positions; ++i)                                                         \
      if (!Covered[i]) FCells[i] = NewCell(Maker);                                                      \
  } while (0)

// The empty range 0 to 0 skips no column, so the new rows are filled completely.
void TQXTableItemInfo::InsertRows(int Index, int Count, int CopyIndex, bool AllowMerges) {
  InsertRowsSkipping(Index, Count, CopyIndex, AllowMerges, 0, 0);
}

// Columns SkipFirst up to but not including SkipEnd of the new rows are left null. The caller has
// to fill them at once, as InsertRowsWithBlockCells does; until then those positions are covered
// by nothing. Index may equal the row count, which appends.
void TQXTableItemInfo::InsertRowsSkipping(int Index, int Count, int CopyIndex, bool AllowMerges, int SkipFirst,
                                          int SkipEnd) {
  if (Index < 0 || Index > GetRowCount()) throw EQuillonError(u"Row index " + IntToStr(Index) + u" out of range");
  if (Count <= 0) return;
  if (FColCount == 0) throw EQuillonError(u"Rows cannot be added to a table without columns");
  // Work stays local to the new rows and the areas they cut, so that inserting row blocks
  // one after another costs time in proportion to the rows inserted.
  const TQXTableCellClass Maker = GetCellClass();
  // One template per column, taken before any row moves because CopyIndex counts the old rows. An
  // index outside the table, such as -1, leaves the list empty and the new cells get their
  // defaults.
  std::vector<std::unique_ptr<TQXTableCellData>> Templates;
  if (CopyIndex >= 0 && CopyIndex < GetRowCount())
    for (int c = 0; c < FColCount; ++c) {
      int MR, MC;
      TQXTableCellData* Src = GetMainCell(CopyIndex, c, MR, MC);
      Templates.push_back(NewAttributeTemplate(*Src, Maker));
    }
  // An area that starts above Index and reaches across it. The pointer survives the shifting of
  // slots, since only the owning pointers move and not the cells; Row stays right because it lies
  // above the insertion.
  struct TCut { TQXTableCellData* Cell; int Row, Col; };
  std::vector<TCut> Cuts;
  // No area can cross the top or the bottom edge of the table.
  if (Index > 0 && Index < GetRowCount())
    for (int c = 0; c < FColCount; ++c) {
      // A filled slot in row Index starts its own area there, so nothing reaches this column from
      // above.
      if (Slot(Index, c)) continue;
      int MR, MC;
      TQXTableCellData* Main = GetMainCell(Index, c, MR, MC);
      // A wide area is recorded once, at its first column: for a cell at (0, 1) over 3 columns and
      // 2 rows with Index 1, column 1 records it and columns 2 and 3 do not. The row test leaves
      // out areas that start in row Index itself.
      if (MR < Index && MC == c) Cuts.push_back({Main, MR, MC});
    }
  {
    // Empty positions for the new rows; growing the one vector of positions is amortised.
    const std::size_t Cols = static_cast<std::size_t>(FColCount), Old = FCells.size();
    FCells.resize(Old + static_cast<std::size_t>(Count) * Cols);
    // Source and target can overlap, so the move runs from the back. With 4 rows of 3 columns,
    // Index 1 and Count 2, slots 3 to 11 go to 9 to 17, and 3 to 8 are null and free for the new
    // rows.
    std::move_backward(FCells.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(Index) * Cols),
                       FCells.begin() + static_cast<std::ptrdiff_t>(Old), FCells.end());
    FRowCount += Count;
  }
  // Columns under an area that grows over the new rows; none without merges or cuts.
  std::vector<char> Covered;
  // Left empty when no area grows; the test in the filling loop therefore asks for emptiness
  // before it indexes.
  if (AllowMerges && !Cuts.empty()) Covered.assign(static_cast<std::size_t>(FColCount), 0);
  for (const TCut& C : Cuts) {
    if (AllowMerges) {
      // The new positions under the grown area stay null, as covered positions must.
      C.Cell->SetRowSpan(C.Cell->GetRowSpan() + Count);
      for (int cc = C.Col; cc < C.Col + C.Cell->GetColSpan(); ++cc) Covered[static_cast<std::size_t>(cc)] = 1;
    } else {  // split at Index: the lower part gets a cell of its own
      // Example: a cell at row 1 spanning 4 rows, with Index 3 and Count 2. The upper part keeps 3
      // - 1 = 2 rows and the content; the lower part gets 1 + 4 - 3 = 2 rows, the attributes
      // without sizes, and row 5 as its place.
      auto Lower = NewCell(Maker);
      Lower->AssignAttributesFrom(*C.Cell, false, 1, 1);
      Lower->SetRowSpan(C.Row + C.Cell->GetRowSpan() - Index);
      Lower->SetColSpan(C.Cell->GetColSpan());
      // Shortened only after Lower's span has been worked out from the full one.
      C.Cell->SetRowSpan(Index - C.Row);
      Slot(Index + Count, C.Col) = std::move(Lower);
    }
  }
  // Fills what is neither under a grown area nor in the skipped columns.
  for (int r = Index; r < Index + Count; ++r)
    for (int c = 0; c < FColCount; ++c) {
      if ((!Covered.empty() && Covered[static_cast<std::size_t>(c)]) || (c >= SkipFirst && c < SkipEnd)) continue;
      auto Cell = NewCell(Maker);
      if (!Templates.empty()) Cell->AssignAttributesFrom(*Templates[static_cast<std::size_t>(c)], true, 1, 1);
      Slot(r, c) = std::move(Cell);
    }
}

// The range is cut to the table and never refused: Index -1 with Count 3 deletes rows 0 and 1, and
// a range wholly outside does nothing.
void TQXTableItemInfo::DeleteRows(int Index, int Count) {
  if (Index < 0) { Count += Index; Index = 0; }
  Count = std::min(Count, GetRowCount() - Index);
  if (Count <= 0) return;
  if (Count == GetRowCount()) {
    FCells.clear();
    // Without rows the columns go too; InsertRows then refuses the table until it has columns
    // again.
    FRowCount = FColCount = 0;
    return;
  }
  // Only the areas that touch the deleted rows change, so the work is local to them.
  int End = Index + Count;
  // Visits the areas that cover row Index, whether they start there or above.
  for (int c = 0; c < FColCount;) {
    int MR, MC;
    TQXTableCellData* Main = GetMainCell(Index, c, MR, MC);
    // Steps past the whole area, so that a cell 3 columns wide is shortened once and not three
    // times.
    int Step = Main->GetColSpan() - (c - MC);
    // The deleted part of the area. With rows 2 and 3 going (End 4), a cell at row 1 spanning 4
    // rows has Lo 2 and Hi 4, so it loses 2 rows and keeps 2.
    int Lo = std::max(MR, Index), Hi = std::min(MR + Main->GetRowSpan(), End);
    // An area left without rows goes with them.
    if (const int Left = Main->GetRowSpan() - (Hi - Lo); Left > 0) {
      Main->SetRowSpan(Left);
      if (MR >= Index)  // the main row goes: the cell moves below the rows
        Slot(End, MC) =
            std::move(Slot(MR, MC));
    }
    c += Step;
  }
  // Areas starting inside the deleted rows (below Index) that reach beyond them.
  for (int r = Index + 1; r < End; ++r)
    for (int c = 0; c < FColCount; ++c) {
      auto& P = Slot(r, c);
      if (!P) continue;
      // Such an area starts at r, so only its lower end needs clipping. With rows 2 to 4 going
      // (End 5), a cell at row 4 spanning 3 loses one row, keeps 2 and moves to row 5, where its
      // own area had left the slot null.
      int Lo = r, Hi = std::min(r + P->GetRowSpan(), End);
      if (const int Left = P->GetRowSpan() - (Hi - Lo); Left > 0) {
        P->SetRowSpan(Left);
        Slot(End, c) = std::move(P);
      }
    }
  const auto Cols = static_cast<std::ptrdiff_t>(FColCount);
  // Must come after both loops: it destroys the cells still standing in those rows, and the ones
  // that live on have been moved below by then. Rows lie one after another in the vector, so one
  // range is enough.
  FCells.erase(FCells.begin() + Index * Cols, FCells.begin() + End * Cols);
  FRowCount -= Count;
}

// Inserting a column shifts positions in each row of the row-by-row vector, so here the whole grid
// is taken apart and laid again, unlike the local work of row insertion.
void TQXTableItemInfo::InsertCols(int Index, int Count, int CopyIndex, bool AllowMerges) {
  if (Index < 0 || Index > FColCount) throw EQuillonError(u"Column index " + IntToStr(Index) + u" out of range");
  if (Count <= 0) return;
  // One template per row, from column CopyIndex in the old numbering; they have to be made before
  // TakeAreas empties the grid.
  std::vector<std::unique_ptr<TQXTableCellData>> Templates;
  if (CopyIndex >= 0 && CopyIndex < FColCount) {
    const TQXTableCellClass TemplateMaker = GetCellClass();
    for (int r = 0; r < GetRowCount(); ++r) {
      int MR, MC;
      TQXTableCellData* Src = GetMainCell(r, CopyIndex, MR, MC);
      Templates.push_back(NewAttributeTemplate(*Src, TemplateMaker));
    }
  }
  int Rows = GetRowCount(), Cols = FColCount + Count;
  auto Areas = TakeAreas(FCells, FColCount);
  // Right-hand parts of split areas wait here, because adding to Areas inside the loop could move
  // its elements away from under the reference A.
  std::vector<TArea> Extra;
  for (TArea& A : Areas) {
    // An area starting at or after Index shifts as a whole; one that crosses Index grows or is
    // split; the rest stay as they are.
    if (A.Col >= Index) {
      A.Col += Count;
    } else if (A.Col + A.ColSpan > Index) {
      if (AllowMerges) {
        A.ColSpan += Count;
      } else {
        // Example: a cell at column 1 spanning 3, with Index 2 and Count 1. The left part keeps 2
        // - 1 = 1 column and the content; the right part starts at column 3 and gets 1 + 3 - 2 = 2
        // columns.
        auto Right = NewCell();
        Right->AssignAttributesFrom(*A.Cell, false, 1, 1);
        Extra.push_back({std::move(Right), A.Row, Index + Count, A.RowSpan, A.Col + A.ColSpan - Index});
        // Cut after the line above has used the full span.
        A.ColSpan = Index - A.Col;
      }
    }
  }
  for (auto& E : Extra) Areas.push_back(std::move(E));
  QX_LAY_AREAS(Areas, Rows, Cols);
  // By now the new columns hold the default cells that the laying made. Positions under a grown
  // area are null there and get no template.
  if (!Templates.empty())
    for (int r = 0; r < GetRowCount(); ++r)
      for (int c = Index; c < Index + Count; ++c)
        if (auto* Cell = Slot(r, c).get())
          if (Cell->GetRowSpan() == 1 && Cell->GetColSpan() == 1) Cell->AssignAttributesFrom(*Templates[static_cast<std::size_t>(r)], true, 1, 1);
}

// Cuts the range to the table as DeleteRows does: Index -1 with Count 2 deletes column 0 alone.
void TQXTableItemInfo::DeleteCols(int Index, int Count) {
  if (Index < 0) { Count += Index; Index = 0; }
  Count = std::min(Count, FColCount - Index);
  if (Count <= 0) return;
  int Rows = GetRowCount(), Cols = FColCount - Count;
  auto Areas = TakeAreas(FCells, FColCount);
  for (TArea& A : Areas) {
    // For an area beside the range Hi - Lo is negative, which the lower limit of 0 turns into no
    // overlap. With columns 1 and 2 going, a cell at column 0 spanning 4 has Lo 1 and Hi 3 and
    // keeps 2 columns.
    int Lo = std::max(A.Col, Index), Hi = std::min(A.Col + A.ColSpan, Index + Count);
    int Overlap = std::max(0, Hi - Lo);
    A.ColSpan -= Overlap;
    // Nothing is left of the area: its cell is destroyed with its content, and the null pointer
    // makes the laying pass over it.
    if (A.ColSpan <= 0) { A.Cell.reset(); continue; }
    // Areas to the right move left by Count. One that starts inside the range but reaches beyond
    // it begins at Index: with columns 1 and 2 going, a cell at column 2 spanning 3 ends up at
    // column 1 spanning 2.
    if (A.Col >= Index + Count) A.Col -= Count;
    else if (A.Col >= Index) A.Col = Index;
  }
  // Rows without columns are not a valid size, so the table becomes 0 x 0.
  if (Cols == 0) Rows = 0;
  QX_LAY_AREAS(Areas, Rows, Cols);
}

// Answers false, with the table unchanged, when the block leaves the table or a merged area
// crosses its border. Otherwise the top left cell keeps its attributes and receives the content of
// the others in reading order. A block of one cell is already merged and answers true.
bool TQXTableItemInfo::MergeCells(int TopRow, int LeftCol, int ColSpan, int RowSpan, bool) {
  if (TopRow < 0 || LeftCol < 0 || ColSpan < 1 || RowSpan < 1 || TopRow + RowSpan > GetRowCount() ||
      LeftCol + ColSpan > FColCount)
    return false;
  int Bottom = TopRow + RowSpan, Right = LeftCol + ColSpan;
  // Also guarantees that the top left slot is filled: its main cell can start neither above nor to
  // the left of the block, so it starts right there and Main below is not null.
  if (!BlockIsSelfContained(*this, TopRow, LeftCol, Bottom, Right)) return false;
  if (ColSpan == 1 && RowSpan == 1) return true;
  // The areas inside are gathered in place, row by row, into the main cell.
  TQXTableCellData* Main = GetCells(TopRow, LeftCol);
  for (int r = TopRow; r < Bottom; ++r)
    for (int c = LeftCol; c < Right; ++c) {
      auto& P = Slot(r, c);
      if (!P || P.get() == Main) continue;
      // Empty cells are dropped without adding blank paragraphs.
      if (!IsEmptyContent(*P)) {
        bool First = true;
        while (P->ItemCount() > 0) {
          // Taking item 0 again and again keeps the order. The first item of each cell is made to
          // start a paragraph, so that its text does not run on in the last line of the cell
          // before.
          auto Item = P->ExtractItem(0);
          if (First) Item->SetStart(qxisParagraph);
          First = false;
          Main->AddItem(std::move(Item));
        }
        if (IsEmptyContent(*Main) == false && Main->ItemCount() > 1) {
          // An empty first paragraph of the main cell gives way to the merged content.
          TCustomQXItemInfo* F = Main->GetItem(0);
          // Item 1 must start a paragraph itself; otherwise the deletion would leave the cell
          // beginning in the middle of one.
          if (F->IsText() && F->GetText().empty() && Main->GetItem(1)->StartsParagraph()) Main->DeleteItems(0, 1);
        }
      }
      // The position becomes null, as covered positions are; the spans set after the loop close
      // the gap this leaves in the grid.
      P.reset();
    }
  Main->SetRowSpan(RowSpan);
  Main->SetColSpan(ColSpan);
  return true;
}

// Row and Col may be any position of the area. The main cell keeps all the content; the other
// positions get new cells with its attributes but not its sizes.
void TQXTableItemInfo::UnmergeCell(int Row, int Col) {
  int MR, MC;
  TQXTableCellData* Main = GetMainCell(Row, Col, MR, MC);
  if (Main->GetRowSpan() == 1 && Main->GetColSpan() == 1) return;
  for (int r = MR; r < MR + Main->GetRowSpan(); ++r)
    for (int c = MC; c < MC + Main->GetColSpan(); ++c) {
      if (r == MR && c == MC) continue;
      auto Cell = NewCell();
      Cell->AssignAttributesFrom(*Main, false, 1, 1);
      Slot(r, c) = std::move(Cell);
    }
  // Set last, because the loops above run on the old spans.
  Main->SetRowSpan(1);
  Main->SetColSpan(1);
}

void TQXTableItemInfo::ClearCell(int Row, int Col) {
  // A position covered by another cell holds null and is ignored.
  if (TQXTableCellData* Cell = GetCells(Row, Col)) Cell->Clear();
}

// True when no area crosses the border between rows Row - 1 and Row. A cell at row 1 spanning 2
// rows blocks Row 2, since 1 + 2 > 2, but not Row 3. The outer borders of the table, and anything
// beyond them, can always be split.
bool TQXTableItemInfo::CanSplitAboveRow(int Row) const {
  if (Row <= 0 || Row >= GetRowCount()) return true;
  for (int r = 0; r < Row; ++r)
    for (int c = 0; c < FColCount; ++c)
      if (auto* Cell = Slot(r, c).get())
        if (r + Cell->GetRowSpan() > Row) return false;
  return true;
}

// The border below a row is the one above the next row.
bool TQXTableItemInfo::CanSplitBelowRow(int Row) const { return CanSplitAboveRow(Row + 1); }

// The column counterpart of CanSplitAboveRow: the cells to the left of Col must end at or before
// it.
bool TQXTableItemInfo::CanSplitToTheLeftFromCol(int Col) const {
  if (Col <= 0 || Col >= FColCount) return true;
  for (int r = 0; r < GetRowCount(); ++r)
    for (int c = 0; c < Col; ++c)
      if (auto* Cell = Slot(r, c).get())
        if (c + Cell->GetColSpan() > Col) return false;
  return true;
}

bool TQXTableItemInfo::CanSplitToTheRightFromCol(int Col) const { return CanSplitToTheLeftFromCol(Col + 1); }

// Completes the record with the place of the table, ItemNo counting within Data and Path leading
// to Data from the root, and hands it over to the undo list. False means that nothing was kept: no
// list, no record, or a list that gave back null.
bool TQXTableItemInfo::AddTableUndoInfoEx(TCustomQXData& Data, int ItemNo, std::unique_ptr<TQXUndoModifyItemProps> Info,
                                          bool, bool) {
  TQXUndoList* L = Data.GetUndoList();
  if (!L || !Info) return false;
  Info->ItemNo = ItemNo;
  Info->Path = PathOf(Data);
  return L->AddInfo(std::move(Info)) != nullptr;
}

// Goes in the order check, record, write. An unknown name or a position without a cell of its own
// raises before any undo record exists.
void TQXTableItemInfo::SetCellStrProperty(int ItemNo, const String& PropName, const String& Value, int Row, int Col) {
  TQXTableCellData* Cell = GetCells(Row, Col);
  if (!Cell) throw EQuillonError(u"No cell at (" + IntToStr(Row) + u", " + IntToStr(Col) + u")");
  String Old;
  if (!Cell->GetStrProperty(PropName, Old)) throw EQuillonError(u"Unknown cell property \"" + PropName + u"\"");
  // A negative ItemNo asks for a lookup. Undo passes the number it already has and is spared the
  // search.
  if (ItemNo < 0) ItemNo = GetMyItemNo();
  // Tables outside an editor change without a record.
  if (TCustomQXData* D = GetOwnerData(); D && IsInEditor() && ItemNo >= 0) {
    auto Info = std::make_unique<TQXUndoCellProperty>();
    Info->Row = Row;
    Info->Col = Col;
    Info->Name = PropName;
    Info->IsString = true;
    Info->OldStr = Old;
    AddTableUndoInfoEx(*D, ItemNo, std::move(Info), false, false);
  }
  Cell->SetStrProperty(PropName, Value);
}

// Works as SetCellStrProperty does, but leaves IsString false, so that Undo restores from OldInt.
void TQXTableItemInfo::SetCellIntProperty(int ItemNo, const String& PropName, std::int64_t Value, int Row, int Col, bool,
                                          bool) {
  TQXTableCellData* Cell = GetCells(Row, Col);
  if (!Cell) throw EQuillonError(u"No cell at (" + IntToStr(Row) + u", " + IntToStr(Col) + u")");
  std::int64_t Old = 0;
  if (!Cell->GetIntProperty(PropName, Old)) throw EQuillonError(u"Unknown cell property \"" + PropName + u"\"");
  if (ItemNo < 0) ItemNo = GetMyItemNo();
  if (TCustomQXData* D = GetOwnerData(); D && IsInEditor() && ItemNo >= 0) {
    auto Info = std::make_unique<TQXUndoCellProperty>();
    Info->Row = Row;
    Info->Col = Col;
    Info->Name = PropName;
    Info->OldInt = Old;
    AddTableUndoInfoEx(*D, ItemNo, std::move(Info), false, false);
  }
  Cell->SetIntProperty(PropName, Value);
}

void TQXTableItemInfo::Changed() {
  if (TCustomQXData* D = GetOwnerData())
    if (TCustomQuillon* E = D->GetParentControl()) E->Change();
}

// The last row is inclusive, so FirstRow 2 with RowCount 3 saves rows 2 to 4. A count of 0 puts
// the last row before the first, which the rectangle check refuses.
void TQXTableItemInfo::SaveRowsToStream(TStream& Stream, int FirstRow, int RowCount, bool AsText) const {
  SaveRectangleToStream(Stream, FirstRow, 0, FirstRow + RowCount - 1, FColCount - 1, AsText, true);
}

void TQXTableItemInfo::SaveRectangleToStream(TStream& Stream, int TopRow, int LeftCol, int BottomRow, int RightCol,
                                             bool AsText, bool WithSpans) const {
  if (TopRow < 0 || LeftCol < 0 || BottomRow < TopRow || RightCol < LeftCol || BottomRow >= GetRowCount() ||
      RightCol >= FColCount)
    throw EQuillonError(u"Cell block outside the table");
  // Describes the block to the writer; Table is a plain pointer to this table. Both corners are
  // inclusive.
  TQXFWriteSource S;
  S.Table = this;
  S.TopRow = TopRow;
  S.LeftCol = LeftCol;
  S.BottomRow = BottomRow;
  S.RightCol = RightCol;
  S.WithSpans = WithSpans;
  SaveQXF(Stream, S, AsText);
}

namespace {
// A block may end exactly at the table's edge: 2 rows at row 3 fit into 5 rows, since 3 + 2 is not
// greater than 5.
void CheckBlockFits(int BlockRows, int BlockCols, int Row, int Col, int RowCount, int ColCount) {
  if (Row < 0 || Col < 0 || Row + BlockRows > RowCount || Col + BlockCols > ColCount)
    throw EQuillonError(u"The block of " + IntToStr(BlockRows) + u" x " + IntToStr(BlockCols) + u" cells does not fit at (" +
                        IntToStr(Row) + u", " + IntToStr(Col) + u")");
}
}  // namespace

// Published property text and native-format properties of a block cell: the parts of a copy
// that take a serialising round, made once per block instead of once per placed copy.
struct TQXTableCellBlock::TCellProps {
  String Published;  // empty when the cell has none
  TQXFProperties Props;
};

namespace {
// A cell as reading Src's own record again would make it (Src came from a stream itself);
// Published and Props are those of Src.
std::unique_ptr<TQXTableCellData> CopyReadCell(const TQXTableCellData& Src, const String& Published,
                                               const TQXFProperties& Props, TQXTableItemInfo& Owner,
                                               const TQXTableCellClass& Maker) {
  // A cell with items is made bare and filled with clones. One without items is made by the plain
  // maker and keeps whatever content its class gives a new cell, as it would after reading.
  const bool WithItems = Src.ItemCount() > 0;
  auto C = WithItems ? Owner.NewCellWithoutContent(Maker) : Maker(Owner);
  if (!C) throw EQuillonError(u"the table's cell class made no cell");
  C->SetSpansForStreaming(Src.GetRowSpan(), Src.GetColSpan());
  C->AssignAttributesFrom(Src, true, 1, 1);
  if (!Published.empty()) {
    try {
      // Applied after the fixed attributes, so a published property can still change them. A
      // reading error is passed on as EQuillonError, the exception type the rest of this code
      // raises.
      TextToProperties(Published, *C);
    } catch (const EReadError& E) {
      throw EQuillonError(E.Message());
    }
  }
  // Names the new cell does not know are ignored.
  for (const auto& P : Props) C->ReadQXFProperty(P.Name, P.Value);
  if (WithItems)
    for (int i = 0; i < Src.ItemCount(); ++i) C->AddItem(Src.GetItem(i)->Clone());
  return C;
}

// Text of nothing but white space counts as none, which lets PrepareCopies recognise cells that
// need no record.
String PublishedText(const TQXTableCellData& Obj) {
  if (!Obj.MayPublishProperties()) return String();
  String Text = PropertiesToText(Obj);
  if (Trim(Text).empty()) Text.clear();
  return Text;
}

// True when the native format carries Item unchanged, so that a clone is what reading its
// record back would give: plain text, tabulators and lines with values the reader accepts.
// List markers (their counters are not stored), pictures, tables and custom items go
// through the stream.
bool ItemCopiesFaithfully(const TCustomQXItemInfo& Item) {
  // A negative paragraph style index, or a page break on an item that does not start a paragraph,
  // sends the cell through the stream.
  if (Item.ParaNo < 0 || (Item.GetPageBreakBefore() && !Item.StartsParagraph())) return false;
  // The exact type is compared: a descendant of the text item may hold more than its base does and
  // falls through to false.
  const std::type_info& Type = typeid(Item);
  if (Type == typeid(TQXTextItemInfo)) return true;
  if (Type == typeid(TQXTabItemInfo)) return static_cast<const TQXTabItemInfo&>(Item).TextStyleNo >= 0;
  if (Type == typeid(TQXBreakItemInfo)) return static_cast<const TQXBreakItemInfo&>(Item).LineWidth >= 0;
  return false;
}

bool CellCopiesFaithfully(const TQXTableCellData& Cell) {
  // One attribute out of range, or one unsuitable item, is enough to send the whole block through
  // the stream.
  if (Cell.GetBestWidth() < 0 || Cell.GetBestHeight() < 0 || Cell.GetOpacity() > QXOpaque || Cell.VAlign < qxvaBaseline ||
      Cell.VAlign > qxvaAbsMiddle)
    return false;
  for (int i = 0; i < Cell.ItemCount(); ++i)
    if (!ItemCopiesFaithfully(*Cell.GetItem(i))) return false;
  return true;
}

// What writing the record of a block position whose area has Main as its main cell (with
// the content when the area starts there) and reading it back makes.
std::unique_ptr<TQXTableCellData> CellAsRead(const TQXTableCellData& Main, int RowSpan, int ColSpan, bool WithContent,
                                             TQXTableItemInfo& Owner, const TQXTableCellClass& Maker) {
  // The writer leaves out a lone empty paragraph in the default styles; the reader then keeps
  // the new cell's own content, and so it does for a cell without items.
  const TCustomQXItemInfo* First = Main.ItemCount() == 1 ? Main.GetItem(0) : nullptr;
  const bool Default = First && First->IsText() && First->StyleNo == 0 && First->GetText().empty() &&
                       First->ParaNo == 0 && First->GetTag().empty() && First->GetHint().empty() && !First->GetCheckpoint() &&
                       !First->GetPageBreakBefore();
  // WithContent is false for the part of an area whose main cell lies outside the block: it looks
  // like the main cell but holds none of its text.
  const bool CopyItems = WithContent && !Default && Main.ItemCount() > 0;
  auto C = CopyItems ? Owner.NewCellWithoutContent(Maker) : Maker(Owner);
  if (!C) throw EQuillonError(u"the table's cell class made no cell");
  // The spans as cut to the block, which can be smaller than those of Main.
  C->SetSpansForStreaming(RowSpan, ColSpan);
  C->SetColor(Main.GetColor());
  C->SetOpacity(Main.GetOpacity());
  C->SetHint(Main.GetHint());
  C->SetBestWidth(Main.GetBestWidth());
  C->SetBestHeight(Main.GetBestHeight());
  C->VAlign = Main.VAlign;
  C->VisibleBorders = Main.VisibleBorders;
  if (const String Published = PublishedText(Main); !Published.empty()) {
    try {
      TextToProperties(Published, *C);
    } catch (const EReadError& E) {
      throw EQuillonError(E.Message());
    }
  }
  TQXFProperties Props;
  Main.WriteQXFProperties(Props);
  for (const auto& P : Props) C->ReadQXFProperty(P.Name, P.Value);
  if (CopyItems)
    for (int i = 0; i < Main.ItemCount(); ++i) C->AddItem(Main.GetItem(i)->Clone());
  return C;
}
}  // namespace

// Owner supplies the cell class for loading and is remembered without being owned; TakeBlockCells
// compares it to find out whether the cells can be moved into a table or have to be copied.
TQXTableCellBlock::TQXTableCellBlock(TStream& Stream, TQXTableItemInfo& Owner)
    : FOwner(&Owner), FContent(std::make_unique<TQXFContent>()) {
  LoadQXF(Stream, *FContent, &Owner);
  if (!FContent->IsCellBlock) throw EQuillonError(u"The stream holds no block of table cells");
  PrepareCopies();
}

// Makes the same block as saving the rectangle and loading it again, but skips the stream when
// each cell it holds can be copied without a difference.
TQXTableCellBlock::TQXTableCellBlock(const TQXTableItemInfo& Source, int TopRow, int LeftCol, int BottomRow,
                                     int RightCol, bool WithSpans, TQXTableItemInfo& Owner)
    : FOwner(&Owner), FContent(std::make_unique<TQXFContent>()) {
  if (TopRow < 0 || LeftCol < 0 || BottomRow < TopRow || RightCol < LeftCol || BottomRow >= Source.GetRowCount() ||
      RightCol >= Source.GetColCount())
    throw EQuillonError(u"Cell block outside the table");
  const int Rows = BottomRow - TopRow + 1, Cols = RightCol - LeftCol + 1;
  // The positions are walked as the writer walks them: each area that the block holds or
  // cuts gives one cell, and a part of an area that starts outside the block comes without
  // content.
  struct TPlace {
    // Stays null for a position that another cell of the block covers; such a position gives a
    // null cell.
    const TQXTableCellData* Main = nullptr;
    int RowSpan = 0, ColSpan = 0;
    bool Own = false;
    bool Covered = false;  // by an area met earlier in the walk
  };
  const auto At = [Cols](int r, int c) {
    return static_cast<std::size_t>(r) * static_cast<std::size_t>(Cols) + static_cast<std::size_t>(c);
  };
  // At(Rows, 0) is the index just past the last row, hence the number of positions.
  std::vector<TPlace> Places(At(Rows, 0));  // Rows x Cols
  // Part of both loop conditions, so the first unsuitable cell ends the whole walk.
  bool Faithful = true;
  for (int r = 0; r < Rows && Faithful; ++r)
    for (int c = 0; c < Cols && Faithful; ++c) {
      if (Places[At(r, c)].Covered) continue;
      int MR, MC;
      const TQXTableCellData* Main = Source.GetMainCell(TopRow + r, LeftCol + c, MR, MC);
      // What the block holds of the area, from this position on. For an area over rows 1 to 4 and
      // a block over rows 3 to 6, the first row gives min(5, 7) - 3 = 2.
      int RS = std::min(MR + Main->GetRowSpan(), BottomRow + 1) - (TopRow + r);
      int CS = std::min(MC + Main->GetColSpan(), RightCol + 1) - (LeftCol + c);
      // Each position then stands alone: a merged cell yields one single cell per position, and
      // only the one at its start takes the content.
      if (!WithSpans) RS = CS = 1;
      for (int rr = r; rr < r + RS; ++rr)
        for (int cc = c; cc < c + CS; ++cc) Places[At(rr, cc)].Covered = true;
      Places[At(r, c)] = {Main, RS, CS, MR == TopRow + r && MC == LeftCol + c, true};
      Faithful = CellCopiesFaithfully(*Main);
    }
  if (Faithful) {
    // Fills in by hand the fields that loading a stream would have set.
    FContent->IsCellBlock = true;
    FContent->BlockRows = Rows;
    FContent->BlockCols = Cols;
    FContent->Cells.reserve(Places.size());
    const TQXTableCellClass Maker = Owner.GetCellClass();
    // Covered positions give null entries, which keeps the index of a cell equal to its position
    // in the block.
    for (const TPlace& P : Places)
      FContent->Cells.push_back(P.Main ? CellAsRead(*P.Main, P.RowSpan, P.ColSpan, P.Own, Owner, Maker) : nullptr);
  } else {
    TMemoryStream Stream;
    Source.SaveRectangleToStream(Stream, TopRow, LeftCol, BottomRow, RightCol, false, WithSpans);
    // Writing left the position at the end; reading has to start at the beginning.
    Stream.SetPosition(0);
    LoadQXF(Stream, *FContent, &Owner);
  }
  PrepareCopies();
}

TQXTableCellBlock::~TQXTableCellBlock() = default;

// Leaves FProps either empty or with one entry per position; PropsAt relies on there being no
// third case.
void TQXTableCellBlock::PrepareCopies() {
  // Most blocks' cells publish and store nothing: they keep no record per position.
  FProps.clear();
  for (std::size_t i = 0; i < FContent->Cells.size(); ++i)
    if (const TQXTableCellData* Cell = FContent->Cells[i].get()) {
      TCellProps P{PublishedText(*Cell), {}};
      Cell->WriteQXFProperties(P.Props);
      if (P.Published.empty() && P.Props.empty()) continue;
      // Sized at the first cell that has something to record; the entries of the others stay
      // blank.
      if (FProps.empty()) FProps.resize(FContent->Cells.size());
      FProps[i] = std::move(P);
    }
}

const TQXTableCellBlock::TCellProps& TQXTableCellBlock::PropsAt(std::size_t Index) const {
  // One shared empty record, static so that the returned reference stays valid.
  static const TCellProps None;
  return FProps.empty() ? None : FProps[Index];
}

// Everything is loaded and checked before the grid is touched, so a bad stream or a block that
// does not fit leaves the table as it was. A block without rows answers false.
bool TQXTableItemInfo::LoadFromStreamEx(TStream& Stream, int Row, int Col, bool WithSpans) {
  TQXFContent Content;
  LoadQXF(Stream, Content, this);
  if (!Content.IsCellBlock) throw EQuillonError(u"The stream holds no block of table cells");
  if (Content.BlockRows == 0) return false;
  CheckBlockFits(Content.BlockRows, Content.BlockCols, Row, Col, GetRowCount(), FColCount);
  return PlaceBlock(Content.Cells, Content.BlockRows, Content.BlockCols, Row, Col, WithSpans);
}

// Leaves the block whole, so the same block can be placed again and again. Null entries are copied
// as null to keep the positions.
std::vector<std::unique_ptr<TQXTableCellData>> TQXTableItemInfo::CopyBlockCells(const TQXTableCellBlock& Block) {
  const TQXFContent& Source = *Block.FContent;
  std::vector<std::unique_ptr<TQXTableCellData>> Cells;
  Cells.reserve(Source.Cells.size());
  const TQXTableCellClass Maker = GetCellClass();
  for (std::size_t i = 0; i < Source.Cells.size(); ++i) {
    const TQXTableCellData* Cell = Source.Cells[i].get();
    if (!Cell) { Cells.emplace_back(); continue; }
    const TQXTableCellBlock::TCellProps& P = Block.PropsAt(i);
    Cells.push_back(CopyReadCell(*Cell, P.Published, P.Props, *this, Maker));
  }
  return Cells;
}

bool TQXTableItemInfo::LoadFromCellBlock(const TQXTableCellBlock& Block, int Row, int Col, bool WithSpans) {
  const TQXFContent& Source = *Block.FContent;
  if (Source.BlockRows == 0) return false;
  CheckBlockFits(Source.BlockRows, Source.BlockCols, Row, Col, GetRowCount(), FColCount);
  // All copies exist before the first slot changes, so a copy that fails does not disturb the
  // grid.
  auto Cells = CopyBlockCells(Block);
  return PlaceBlock(Cells, Source.BlockRows, Source.BlockCols, Row, Col, WithSpans);
}

// Moves the cells out where that gives the same result as copying. A block made for another table
// is copied and stays filled, since its cells came from that table's cell class.
std::vector<std::unique_ptr<TQXTableCellData>> TQXTableItemInfo::TakeBlockCells(TQXTableCellBlock& Block) {
  if (Block.FOwner != this) return CopyBlockCells(Block);
  TQXFContent& Source = *Block.FContent;
  // A cell without items would come back with its class's own content when copied: it is
  // copied, before anything is taken, so that a failing copy leaves the block whole.
  std::vector<std::unique_ptr<TQXTableCellData>> Cells(Source.Cells.size());
  for (std::size_t i = 0; i < Cells.size(); ++i)
    if (const TQXTableCellData* Cell = Source.Cells[i].get(); Cell && Cell->ItemCount() == 0)
      Cells[i] = CopyReadCell(*Cell, Block.PropsAt(i).Published, Block.PropsAt(i).Props, *this, GetCellClass());
  // Takes what the loop above did not copy; null entries stay null.
  for (std::size_t i = 0; i < Cells.size(); ++i)
    if (!Cells[i]) Cells[i] = std::move(Source.Cells[i]);
  Source.Cells.clear();
  // A block with 0 rows is one that later loads and insertions pass over, so an emptied block does
  // no harm when used again.
  Source.BlockRows = Source.BlockCols = 0;
  Block.FProps.clear();
  return Cells;
}

bool TQXTableItemInfo::LoadFromCellBlock(TQXTableCellBlock&& Block, int Row, int Col, bool WithSpans) {
  const TQXFContent& Source = *Block.FContent;
  // Copied out first, because TakeBlockCells sets the block's own counts to zero and Source refers
  // to that same block.
  const int Rows = Source.BlockRows, Cols = Source.BlockCols;
  if (Rows == 0) return false;
  CheckBlockFits(Rows, Cols, Row, Col, GetRowCount(), FColCount);
  auto Cells = TakeBlockCells(Block);
  return PlaceBlock(Cells, Rows, Cols, Row, Col, WithSpans);
}

// Run before cells are taken or rows inserted, so a refusal changes neither block nor table.
void TQXTableItemInfo::CheckRowsForBlock(const TQXTableCellBlock& Block, int Row, int Col) const {
  const TQXFContent& Source = *Block.FContent;
  if (Row < 0 || Row > GetRowCount()) throw EQuillonError(u"Row index " + IntToStr(Row) + u" out of range");
  if (FColCount == 0) throw EQuillonError(u"Rows cannot be added to a table without columns");
  // Counts the rows as they will be after the insertion: 2 rows at row 5 of a 5-row table give 5 +
  // 2 <= 7. Once Row has been checked, only the column can fail.
  CheckBlockFits(Source.BlockRows, Source.BlockCols, Row, Col, GetRowCount() + Source.BlockRows, FColCount);
}

void TQXTableItemInfo::InsertRowsWithBlockCells(std::vector<std::unique_ptr<TQXTableCellData>> Cells, int BlockRows,
                                                int BlockCols, int Row, int Col) {
  // Without merges the new rows hold only cells of their own, so no area crosses the
  // block's border and its positions can be filled as they are.
  InsertRowsSkipping(Row, BlockRows, -1, false, Col, Col + BlockCols);
  // Fills the columns that the insertion left null; spans inside the block are kept.
  PutBlockCells(Cells, BlockRows, BlockCols, Row, Col, true);
}

// The copying form: the block can be inserted again afterwards. An empty block returns before any
// check.
void TQXTableItemInfo::InsertRowsFromCellBlock(const TQXTableCellBlock& Block, int Row, int Col) {
  const TQXFContent& Source = *Block.FContent;
  if (Source.BlockRows == 0) return;
  CheckRowsForBlock(Block, Row, Col);
  InsertRowsWithBlockCells(CopyBlockCells(Block), Source.BlockRows, Source.BlockCols, Row, Col);
}

void TQXTableItemInfo::InsertRowsFromCellBlock(TQXTableCellBlock&& Block, int Row, int Col) {
  const TQXFContent& Source = *Block.FContent;
  // Needed after TakeBlockCells has emptied the block, so they are read before it.
  const int Rows = Source.BlockRows, Cols = Source.BlockCols;
  if (Rows == 0) return;
  CheckRowsForBlock(Block, Row, Col);
  InsertRowsWithBlockCells(TakeBlockCells(Block), Rows, Cols, Row, Col);
}

bool TQXTableItemInfo::PlaceBlock(std::vector<std::unique_ptr<TQXTableCellData>>& Cells, int BlockRows,
                                  int BlockCols, int Row, int Col, bool WithSpans) {
  int Bottom = Row + BlockRows, Right = Col + BlockCols;
  // Areas crossing the block's border are unmerged first; then every area touching the block
  // lies inside it and the block's positions can simply be replaced.
  for (int r = Row; r < Bottom; ++r)
    for (int c = Col; c < Right; ++c) {
      int MR, MC;
      TQXTableCellData* Main = GetMainCell(r, c, MR, MC);
      // True for an area that the block replaces as a whole.
      bool Inside = MR >= Row && MC >= Col && MR + Main->GetRowSpan() <= Bottom && MC + Main->GetColSpan() <= Right;
      // Afterwards the position holds a single cell, so the area's other positions in the block
      // pass the test. With a block from row 2 on, a cell at row 1 spanning 2 rows keeps its
      // content in row 1, and only the new cell in row 2 is replaced.
      if (!Inside) UnmergeCell(MR, MC);
    }
  PutBlockCells(Cells, BlockRows, BlockCols, Row, Col, WithSpans);
  return true;
}

// Moves the cells into the slots and destroys what stood there. No area may cross the block's
// border when this is called; PlaceBlock unmerges such areas first, and InsertRowsWithBlockCells
// has none.
void TQXTableItemInfo::PutBlockCells(std::vector<std::unique_ptr<TQXTableCellData>>& Cells, int BlockRows,
                                     int BlockCols, int Row, int Col, bool WithSpans) {
  for (int r = 0; r < BlockRows; ++r)
    for (int c = 0; c < BlockCols; ++c) {
      auto& Target = Slot(Row + r, Col + c);
      auto& Cell = Cells[static_cast<std::size_t>(r * BlockCols + c)];
      if (Cell) {
        // The cells may have been made by a maker that set no link.
        Cell->SetTable(this);
        if (!WithSpans) {
          Cell->SetRowSpan(1);
          Cell->SetColSpan(1);
        }
        Target = std::move(Cell);
      } else if (WithSpans) {
        // A null entry lies under a cell of the block whose span is kept, so the slot has to be
        // null as well.
        Target.reset();
      } else {
        // With all spans reduced to 1 nothing covers this position any more, so it needs a cell of
        // its own.
        Target = NewCell();
      }
    }
}

void TQXTableItemInfo::AfterLoadingEx(int, int FirstRow, int RowCount) {
  // The row range is cut to the table on both sides, so too large a count is harmless.
  for (int r = std::max(0, FirstRow); r < std::min(GetRowCount(), FirstRow + RowCount); ++r)
    for (int c = 0; c < FColCount; ++c)
      if (auto* Cell = Slot(r, c).get()) Cell->RecalcMarkers();
  // Generated rows are mostly the last the table gets: the room that growing left goes back
  // (a report holds many tables). A later insertion grows the vector by doubling again.
  if (FCells.capacity() - FCells.size() > FCells.size() / 8) FCells.shrink_to_fit();
}

void TQXTableItemInfo::AssignProperties(const TQXTableItemInfo&) {}

TQXTableFormattingInfoClass TQXTableItemInfo::GetFormattingInfoClass() const {
  return [] { return std::make_unique<TQXTableItemFormattingInfo>(); };
}

void TQXTableItemInfo::AfterFormatting(TQXTableItemFormattingInfo&) {}
void TQXTableItemInfo::BeginDraw(bool) {}
void TQXTableItemInfo::AfterDrawCellBackground(TQXFMXCanvas*, const TRectF&, int, int, bool, bool,
                                               const TQXScreenAndDevice*, TQXTableItemFormattingInfo&) {}
void TQXTableItemInfo::DrawExtraInCell(int, int, float, float, float, float, TQXFMXCanvas*) {}
void TQXTableItemInfo::DrawExtra(float, float, TQXFMXCanvas*, int, int, float, float, float, float) {}
// Without an override there is no second image, which two empty strings report.
void TQXTableItemInfo::GetSecondCellBackgroundImage(int, int, TQXHTMLSavingData&, std::string& ImageStr,
                                                    std::string& PositionStr) {
  ImageStr.clear();
  PositionStr.clear();
}

void TQXTableItemInfo::AfterPageSplitting(TQXTableItemFormattingInfo&, TQXMultiDrawItemPartsList&,
                                          const TQXScreenAndDevice*) {}

// Remembers the device and the layout of the latest formatting; the holder is made on first use,
// so a table that was never formatted carries none. The layout is shared with whoever else holds
// the pointer.
void TQXTableItemInfo::FormattedFor(const TQXFormatDevice& Device, std::shared_ptr<TQXTableItemFormattingInfo> Info) {
  if (!FFormatted) FFormatted = std::make_unique<TFormatted>();
  FFormatted->ScreenAndDevice = Device.ScreenAndDevice;
  FFormatted->PixelsPerInch = Device.PixelsPerInchX;
  FFormatted->Info = std::move(Info);
}

// Like AssignAttributesFrom for an existing cell, but through the property setters, so that in an
// editor each attribute leaves an undo record of its own.
void TQXTableItemInfo::DoAssignCellAttributes(int ItemNo, int Row, int Col, const TQXTableCellData& SourceCell,
                                              bool IncludeSize, int DivColSpan, int DivRowSpan) {
  TQXTableCellData* Cell = GetCells(Row, Col);
  // The setters raise for a covered position, so it is left out here before they are reached.
  if (!Cell) return;
  SetCellStrProperty(ItemNo, u"Hint", SourceCell.GetHint(), Row, Col);
  SetCellIntProperty(ItemNo, u"Color", SourceCell.GetColor(), Row, Col);
  SetCellIntProperty(ItemNo, u"Opacity", SourceCell.GetOpacity(), Row, Col);
  SetCellIntProperty(ItemNo, u"VAlign", SourceCell.VAlign, Row, Col);
  if (IncludeSize) {
    SetCellIntProperty(ItemNo, u"BestWidth", SourceCell.GetBestWidth() / std::max(1, DivColSpan), Row, Col);
    SetCellIntProperty(ItemNo, u"BestHeight", SourceCell.GetBestHeight() / std::max(1, DivRowSpan), Row, Col);
  }
}

void TQXTableItemInfo::ConvertToDifferentUnits(TQXStyle& Style, TQXStyleUnits OldUnits, TQXStyleUnits NewUnits,
                                               bool Recursive) {
  for (TQXStyleLength* L : {&CellHPadding, &CellVPadding, &GridWidth})
    *L = TQXStyle::GetAsDifferentUnitsEx(*L, OldUnits, NewUnits);
  // Zero and negative values are kept as they are and not treated as lengths.
  if (BestWidth > 0) BestWidth = TQXStyle::GetAsDifferentUnitsEx(BestWidth, OldUnits, NewUnits);
  for (auto& Cell : FCells) {
    if (!Cell) continue;
    Cell->SetBestWidth(TQXStyle::GetAsDifferentUnitsEx(Cell->GetBestWidth(), OldUnits, NewUnits));
    Cell->SetBestHeight(TQXStyle::GetAsDifferentUnitsEx(Cell->GetBestHeight(), OldUnits, NewUnits));
    // Items inside the cells convert themselves, which carries the change on into nested tables.
    if (Recursive)
      for (int i = 0; i < Cell->ItemCount(); ++i) Cell->GetItem(i)->ConvertToDifferentUnits(Style, OldUnits, NewUnits, true);
  }
}

// Counts positions and not cells, so GetSubDocument can return null for an index within the range,
// namely where a merged cell covers the position.
int TQXTableItemInfo::SubDocumentCount() const { return GetRowCount() * FColCount; }

TCustomQXData* TQXTableItemInfo::GetSubDocument(int Index) const {
  if (FColCount == 0 || Index < 0 || Index >= SubDocumentCount()) return nullptr;
  // Row by row: with 3 columns, index 7 is row 2, column 1.
  return Slot(Index / FColCount, Index % FColCount).get();
}

namespace {
std::unique_ptr<TQXTableCellData> CloneCell(const TQXTableCellData& Src, TQXTableItemInfo& Dst,
                                            const TQXTableCellClass& Maker) {
  // Starts from a cell without items so that the clones are its whole content. Table link and
  // spans are left to Assign.
  auto C = Dst.NewCellWithoutContent(Maker);
  if (!C) throw EQuillonError(u"the table's cell class made no cell");
  C->AssignAttributesFrom(Src, true, 1, 1);
  C->CopyQXFPropertiesFrom(Src);
  for (int i = 0; i < Src.ItemCount(); ++i) C->AddItem(Src.GetItem(i)->Clone());
  return C;
}
}  // namespace

// Copies another table; a source of another type goes to the base class. The new cells come from
// this table's own cell class, whatever class the source uses.
void TQXTableItemInfo::Assign(const TPersistent* Source) {
  auto* S = AssignSourceAs<TQXTableItemInfo>(Source, *this);
  if (!S) return TCustomQXItemInfo::Assign(Source);
  if (S == this) return;
  TCustomQXItemInfo::Assign(Source);
  // Collected aside and moved in at the end, so that the old cells stay in place if making a copy
  // throws.
  std::vector<TSlot> Cells;
  Cells.reserve(S->FCells.size());
  const TQXTableCellClass Maker = GetCellClass();
  for (const TSlot& P : S->FCells) {
    const TQXTableCellData* Src = P.get();
    if (!Src) { Cells.emplace_back(); continue; }
    auto C = CloneCell(*Src, *this, Maker);
    C->SetTable(this);
    C->SetRowSpan(Src->GetRowSpan());
    C->SetColSpan(Src->GetColSpan());
    Cells.push_back(std::move(C));
  }
  FCells = std::move(Cells);
  FRowCount = S->FRowCount;
  FColCount = S->FColCount;
  CellHPadding = S->CellHPadding;
  CellVPadding = S->CellVPadding;
  GridWidth = S->GridWidth;
  GridColor = S->GridColor;
  BestWidth = S->BestWidth;
  HeadingRowCount = S->HeadingRowCount;
  // Comes last, so an override finds grid and fixed properties already copied.
  AssignProperties(*S);
}

// A table with a style number of its own is first made through the item factory, so that the clone
// is of the registered class.
std::unique_ptr<TCustomQXItemInfo> TQXTableItemInfo::CloneItem() const {
  std::unique_ptr<TCustomQXItemInfo> Item = StyleNo != qxsTable ? CreateQuillonItem(StyleNo) : nullptr;
  // Covers both cases with one cast: no item made at all, and an item that is not a table.
  if (!dynamic_cast<TQXTableItemInfo*>(Item.get())) Item = std::make_unique<TQXTableItemInfo>();
  static_cast<TQXTableItemInfo*>(Item.get())->Assign(this);
  return Item;
}

// Each cell adds 1 to the positions its spans take up; afterwards all counts must be 1. A 0 is a
// hole, a 2 an overlap.
void TQXTableItemInfo::CheckTableInvariants() const {
  std::vector<std::vector<int>> Cover(static_cast<std::size_t>(GetRowCount()), std::vector<int>(static_cast<std::size_t>(FColCount), 0));
  for (int r = 0; r < GetRowCount(); ++r) {
    for (int c = 0; c < FColCount; ++c) {
      const TQXTableCellData* Cell = Slot(r, c).get();
      if (!Cell) continue;
      if (Cell->GetTable() != this) throw EQuillonError(u"Cell (" + IntToStr(r) + u", " + IntToStr(c) + u") belongs to another table");
      // Tested before the counting below, which would otherwise write outside Cover.
      if (Cell->GetRowSpan() < 1 || Cell->GetColSpan() < 1 || r + Cell->GetRowSpan() > GetRowCount() || c + Cell->GetColSpan() > FColCount)
        throw EQuillonError(u"Cell (" + IntToStr(r) + u", " + IntToStr(c) + u") spans outside the table");
      for (int rr = r; rr < r + Cell->GetRowSpan(); ++rr)
        for (int cc = c; cc < c + Cell->GetColSpan(); ++cc) ++Cover[static_cast<std::size_t>(rr)][static_cast<std::size_t>(cc)];
    }
  }
  for (int r = 0; r < GetRowCount(); ++r)
    for (int c = 0; c < FColCount; ++c)
      if (Cover[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] != 1)
        throw EQuillonError(u"Position (" + IntToStr(r) + u", " + IntToStr(c) + u") is covered " +
                            IntToStr(Cover[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]) + u" times");
}

void TQXTableItemInfo::WriteQXFProperties(TQXFProperties&) const {}
bool TQXTableItemInfo::ReadQXFProperty(const String&, const TQXFValue&) { return false; }

// Flattens rows read one by one into the single vector, covered positions included as null. A
// missing row counts as having 0 positions, so it passes only when ColCount is 0.
void TQXTableItemInfo::SetRowsFromStreaming(std::vector<std::unique_ptr<TRow>> Rows, int ColCount) {
  for (std::size_t r = 0; r < Rows.size(); ++r)
    if ((Rows[r] ? static_cast<int>(Rows[r]->size()) : 0) != ColCount)
      throw EQuillonError(u"Row " + IntToStr(static_cast<int>(r)) + u" has a wrong number of positions");
  std::vector<TSlot> Cells;
  Cells.reserve(Rows.size() * static_cast<std::size_t>(std::max(0, ColCount)));
  for (auto& Row : Rows)
    if (Row)
      for (auto& Cell : *Row) {
        if (Cell) Cell->SetTable(this);
        Cells.push_back(std::move(Cell));
      }
  FCells = std::move(Cells);
  FRowCount = static_cast<int>(Rows.size());
  FColCount = ColCount;
  // Has to follow the three assignments above, since it examines the installed grid and not the
  // rows that were passed in.
  CheckTableInvariants();
}

}  // namespace qx
