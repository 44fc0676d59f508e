// Tables: structure changes with merged areas, split tests, cell properties with undo, and
// copies of rows and cell blocks through streams.
#include <gtest/gtest.h>

#include <random>

#include "Quillon/QXFormat.h"
#include "Quillon/QXTable.h"
#include "Quillon/Quillon.h"
#include "Rtl/PropertyStreaming.h"
#include "QuillonTestUtil.h"

namespace qx {
namespace {

// Rows separated by "/", positions by ","; a main cell shows its text (and "RxC" when it
// spans), a covered position "-".
std::string Grid(const TQXTableItemInfo& T) {
  T.CheckTableInvariants();
  std::string S;
  for (int r = 0; r < T.GetRowCount(); ++r) {
    if (r) S += '/';
    for (int c = 0; c < T.GetColCount(); ++c) {
      if (c) S += ',';
      const TQXTableCellData* Cell = T.GetCells(r, c);
      if (!Cell) { S += '-'; continue; }
      S += StringToUtf8(Cell->GetAllText());
      if (Cell->GetRowSpan() > 1 || Cell->GetColSpan() > 1)
        S += std::to_string(Cell->GetRowSpan()) + "x" + std::to_string(Cell->GetColSpan());
    }
  }
  return S;
}

// A Rows x Cols table whose cells hold "rc" (row and column digits).
std::unique_ptr<TQXTableItemInfo> Numbered(int Rows, int Cols) {
  auto T = std::make_unique<TQXTableItemInfo>(Rows, Cols);
  for (int r = 0; r < Rows; ++r)
    for (int c = 0; c < Cols; ++c) T->GetCells(r, c)->SetItemText(0, AsciiToString(std::to_string(r) + std::to_string(c)));
  return T;
}

TEST(QXTableMerge, MergeKeepsMainCellAndAppendsOtherContent) {
  auto T = Numbered(3, 3);
  ASSERT_TRUE(T->MergeCells(0, 0, 2, 2));
  EXPECT_EQ(Grid(*T), "00\r\n01\r\n10\r\n112x2,-,02/-,-,12/20,21,22");
  int MR, MC;
  EXPECT_EQ(T->GetMainCell(1, 1, MR, MC), T->GetCells(0, 0));
  EXPECT_EQ(MR, 0);
  EXPECT_EQ(T->GetCells(1, 1), nullptr);
}

TEST(QXTableMerge, MergeRefusesToCutAnArea) {
  auto T = Numbered(3, 3);
  ASSERT_TRUE(T->MergeCells(0, 1, 2, 1));  // 01 over two columns
  std::string Before = Grid(*T);
  EXPECT_FALSE(T->MergeCells(0, 0, 2, 2));  // would take half of it
  EXPECT_FALSE(T->MergeCells(2, 2, 2, 1));  // leaves the table
  EXPECT_EQ(Grid(*T), Before);
  EXPECT_TRUE(T->MergeCells(0, 0, 3, 2));  // containing it wholly is fine
  EXPECT_EQ(T->GetCells(0, 0)->GetColSpan(), 3);
}

TEST(QXTableMerge, MergeRefusesAreasReachingInFromAboveOrTheLeft) {
  auto T = Numbered(4, 4);
  ASSERT_TRUE(T->MergeCells(0, 2, 1, 2));  // 02 down over row 1
  ASSERT_TRUE(T->MergeCells(2, 0, 2, 1));  // 20 right over column 1
  const std::string Before = Grid(*T);
  EXPECT_FALSE(T->MergeCells(1, 1, 2, 2));  // takes the lower half of 02's area
  EXPECT_FALSE(T->MergeCells(2, 1, 2, 2));  // takes the right half of 20's area
  EXPECT_EQ(Grid(*T), Before);
  EXPECT_TRUE(T->MergeCells(2, 2, 2, 2));
  T->CheckTableInvariants();
}

TEST(QXTableMerge, SplitTestsSeeMergedAreas) {
  auto T = Numbered(4, 4);
  T->MergeCells(1, 1, 2, 2);  // rows 1-2, columns 1-2
  EXPECT_TRUE(T->CanSplitAboveRow(1));
  EXPECT_FALSE(T->CanSplitAboveRow(2));
  EXPECT_FALSE(T->CanSplitBelowRow(1));
  EXPECT_TRUE(T->CanSplitBelowRow(2));
  EXPECT_FALSE(T->CanSplitToTheLeftFromCol(2));
  EXPECT_TRUE(T->CanSplitToTheLeftFromCol(1));
  EXPECT_FALSE(T->CanSplitToTheRightFromCol(1));
  EXPECT_TRUE(T->CanSplitToTheRightFromCol(2));
}

struct TRowCase {
  const char* Name;
  void (*Op)(TQXTableItemInfo&);
  const char* Expected;
};

class QXTableRows : public ::testing::TestWithParam<TRowCase> {};

TEST_P(QXTableRows, InsertionsAndDeletionsAroundMergedAreas) {
  // 00,01,02 / 10 spans rows 1-2 in column 0 / ...
  auto T = Numbered(4, 3);
  T->MergeCells(1, 0, 1, 2);
  GetParam().Op(*T);
  EXPECT_EQ(Grid(*T), GetParam().Expected) << GetParam().Name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QXTableRows,
    ::testing::Values(
        TRowCase{"insert inside an area grows it", [](TQXTableItemInfo& T) { T.InsertRows(2, 1); },
                 "00,01,02/10\r\n203x1,11,12/-,,/-,21,22/30,31,32"},
        TRowCase{"insert at the area's first row moves it", [](TQXTableItemInfo& T) { T.InsertRows(1, 1); },
                 "00,01,02/,,/10\r\n202x1,11,12/-,21,22/30,31,32"},
        TRowCase{"insert without merges splits the area", [](TQXTableItemInfo& T) { T.InsertRows(2, 1, -1, false); },
                 "00,01,02/10\r\n20,11,12/,,/,21,22/30,31,32"},
        TRowCase{"delete the main row moves the main cell down", [](TQXTableItemInfo& T) { T.DeleteRows(1, 1); },
                 "00,01,02/10\r\n20,21,22/30,31,32"},
        TRowCase{"delete the whole area", [](TQXTableItemInfo& T) { T.DeleteRows(1, 2); }, "00,01,02/30,31,32"},
        TRowCase{"delete a row below the area leaves it", [](TQXTableItemInfo& T) { T.DeleteRows(3, 5); },
                 "00,01,02/10\r\n202x1,11,12/-,21,22"},
        TRowCase{"insert columns inside a row area adds cells",
                 [](TQXTableItemInfo& T) { T.InsertCols(1, 1); }, "00,,01,02/10\r\n202x1,,11,12/-,,21,22/30,,31,32"},
        TRowCase{"delete the area's column", [](TQXTableItemInfo& T) { T.DeleteCols(0, 1); },
                 "01,02/11,12/21,22/31,32"}),
    [](const auto& I) { return "Case" + std::to_string(I.index); });

TEST(QXTableMerge, RandomEditsKeepEveryPositionCoveredOnce) {
  auto T = Numbered(6, 5);
  std::mt19937 Rng(11);
  auto Pick = [&](int N) { return N <= 0 ? 0 : static_cast<int>(Rng() % static_cast<unsigned>(N)); };
  for (int Step = 0; Step < 600; ++Step) {
    int Rows = T->GetRowCount(), Cols = T->GetColCount();
    switch (Pick(7)) {
      case 0: T->InsertRows(Pick(Rows + 1), 1 + Pick(2), Pick(Rows) - 1, Pick(2) == 0); break;
      case 1: if (Rows > 2) T->DeleteRows(Pick(Rows), 1 + Pick(2)); break;
      case 2: T->InsertCols(Pick(Cols + 1), 1, Pick(Cols) - 1, Pick(2) == 0); break;
      case 3: if (Cols > 2) T->DeleteCols(Pick(Cols), 1); break;
      case 4: case 5: T->MergeCells(Pick(Rows), Pick(Cols), 1 + Pick(3), 1 + Pick(3)); break;
      default: if (Rows && Cols) T->UnmergeCell(Pick(Rows), Pick(Cols)); break;
    }
    ASSERT_NO_THROW(T->CheckTableInvariants()) << "step " << Step;
    if (T->GetRowCount() == 0) T = Numbered(6, 5);
  }
}

// A cell keeps spans up to 65535 in narrow fields and larger ones out of line: an area
// crossing that bound either way keeps its span, its hint and every position covered once.
TEST(QXTableMerge, SpansBeyondTheNarrowRangeSurviveEdits) {
  constexpr int Big = 65537;
  TQXTableItemInfo T(Big, 2);
  T.GetCells(0, 0)->SetHint(u"tall");
  ASSERT_TRUE(T.MergeCells(0, 0, 1, Big));
  const auto Main = [&T] { return T.GetCells(0, 0) ? T.GetCells(0, 0) : T.GetCells(1, 0); };
  EXPECT_EQ(Main()->GetRowSpan(), Big);
  T.InsertRows(5, 2);  // grows the area
  EXPECT_EQ(Main()->GetRowSpan(), Big + 2);
  T.DeleteRows(0, 4);  // the main row goes: the cell moves down
  EXPECT_EQ(T.GetCells(0, 0)->GetRowSpan(), Big - 2);
  EXPECT_EQ(T.GetCells(0, 0)->GetHint(), u"tall");
  T.CheckTableInvariants();
  TQXTableItemInfo Copy;
  Copy.Assign(&T);
  EXPECT_EQ(Copy.GetCells(0, 0)->GetRowSpan(), Big - 2);
  EXPECT_EQ(Copy.GetCells(0, 0)->GetHint(), u"tall");
  Copy.CheckTableInvariants();
  T.DeleteRows(1, 1);  // back into the narrow range
  EXPECT_EQ(T.GetCells(0, 0)->GetRowSpan(), Big - 3);
  T.UnmergeCell(0, 0);
  EXPECT_EQ(T.GetCells(0, 0)->GetRowSpan(), 1);
  EXPECT_EQ(T.GetCells(Big - 4, 0)->GetHint(), u"tall");
  T.CheckTableInvariants();
}

// A cell outside any document is its own root: its root properties and its rare attributes
// share one out-of-line block, in either order of first use.
TEST(QXTableClass, DetachedCellKeepsRootPropertiesBesideItsHint) {
  for (bool HintFirst : {true, false}) {
    TQXTableItemInfo T(1, 1);
    TQXTableCellData& Cell = *T.GetCells(0, 0);
    if (HintFirst) Cell.SetHint(u"h");
    Cell.GetRootProperties().DocumentPixelsPerInch = 120;
    Cell.SetFlags(qxdfMainDocument);
    if (!HintFirst) Cell.SetHint(u"h");
    EXPECT_EQ(Cell.GetTable(), &T);
    Cell.SetSpansForStreaming(70000, 1);
    EXPECT_EQ(Cell.GetHint(), u"h");
    EXPECT_EQ(Cell.GetRootProperties().DocumentPixelsPerInch, 120);
    EXPECT_EQ(Cell.GetFlags(), qxdfMainDocument);
    EXPECT_EQ(Cell.GetRowSpan(), 70000);
    Cell.SetSpansForStreaming(1, 1);
  }
}

TEST(QXTableClass, LengthsAndOpacityKeepEveryValueThroughCopies) {
  // Small lengths sit in the cell and others in its out-of-line block: each must come back
  // exactly through a clone, a copy of attributes, a stream and a reset.
  const struct {
    TQXStyleLength Width, Height;
    TQXOpacity Opacity;
  } Cases[] = {{0, 0, QXOpaque},          {40, 12, 50000},       {-100, 0, 0},
               {32767, -32767, QXOpaque}, {-32768, 32768, 100},  {70000, -70000, 99999},
               {INT32_MAX, INT32_MIN, 1}};
  for (const auto& K : Cases)
    for (const String Hint : {u"", u"h"}) {
      SCOPED_TRACE(K.Width);
      TQXTableItemInfo T(1, 3);
      TQXTableCellData& Cell = *T.GetCells(0, 0);
      Cell.SetBestWidth(K.Width);
      Cell.SetBestHeight(K.Height);
      Cell.SetOpacity(K.Opacity);
      Cell.SetHint(Hint);
      // Each cell also still knows its table, which moves into the block when one is made.
      const auto Check = [&](const TQXTableCellData& C, TQXStyleLength W, TQXStyleLength H) {
        ASSERT_NE(C.GetTable(), nullptr);
        bool InItsTable = false;
        for (int Col = 0; Col < C.GetTable()->GetColCount(); ++Col) InItsTable |= C.GetTable()->GetCells(0, Col) == &C;
        EXPECT_TRUE(InItsTable);
        EXPECT_EQ(C.GetBestWidth(), W);
        EXPECT_EQ(C.GetBestHeight(), H);
        EXPECT_EQ(C.GetOpacity(), K.Opacity);
        EXPECT_EQ(C.GetHint(), Hint);
      };
      Check(Cell, K.Width, K.Height);
      auto Copy = T.Clone();
      Check(*static_cast<TQXTableItemInfo&>(*Copy).GetCells(0, 0), K.Width, K.Height);
      // Into a fresh cell and into one with a block of its own that the copy must clear.
      TQXTableCellData& Fresh = *T.GetCells(0, 2);
      Fresh.AssignAttributesFrom(Cell, true, 2, 3);
      Check(Fresh, K.Width / 2, K.Height / 3);
      TQXTableCellData& Other = *T.GetCells(0, 1);
      Other.SetHint(u"x");
      Other.AssignAttributesFrom(Cell, true, 2, 3);
      Check(Other, K.Width / 2, K.Height / 3);
      std::int64_t V = 0;
      ASSERT_TRUE(Other.GetIntProperty(u"BestWidth", V));
      EXPECT_EQ(V, K.Width / 2);
      // The format stores lengths of at least 0 (the reader clamps the rest).
      if (K.Width >= 0 && K.Height >= 0) {
        TMemoryStream M;
        T.SaveRowsToStream(M, 0, 1);
        M.SetPosition(0);
        TQXTableItemInfo Read(1, 3);
        ASSERT_TRUE(Read.LoadFromStreamEx(M, 0, 0));
        Check(*Read.GetCells(0, 0), K.Width, K.Height);
      }
      Cell.ResetProperties();
      EXPECT_EQ(Cell.GetBestWidth(), 0);
      EXPECT_EQ(Cell.GetBestHeight(), 0);
      EXPECT_EQ(Cell.GetOpacity(), QXOpaque);
    }
}

TEST(QXTableCols, InsertInsideAColumnAreaGrowsItAndCopiesAttributes) {
  auto T = Numbered(2, 3);
  T->MergeCells(0, 0, 2, 1);
  T->GetCells(1, 1)->SetColor(0xFF00FF00);
  T->InsertCols(1, 1, 1);  // copy attributes of column 1
  EXPECT_EQ(Grid(*T), "00\r\n011x3,-,-,02/10,,11,12");
  EXPECT_EQ(T->GetCells(1, 1)->GetColor(), 0xFF00FF00u);
  EXPECT_EQ(T->GetCells(1, 1)->GetAllText(), u"");  // attributes, not content
}

TEST(QXTableStreams, RowsCopiedThroughAStreamKeepSpansAndContent) {
  auto T = Numbered(3, 3);
  T->MergeCells(0, 1, 2, 1);  // "01" over columns 1-2 of row 0
  T->GetCells(0, 0)->SetColor(0xFF112233);
  TMemoryStream M;
  T->SaveRowsToStream(M, 0, 1);
  T->InsertRows(3, 2);
  for (int Row : {3, 4}) {
    M.SetPosition(0);
    ASSERT_TRUE(T->LoadFromStreamEx(M, Row, 0));
  }
  EXPECT_EQ(Grid(*T), "00,01\r\n021x2,-/10,11,12/20,21,22/00,01\r\n021x2,-/00,01\r\n021x2,-");
  EXPECT_EQ(T->GetCells(4, 0)->GetColor(), 0xFF112233u);
  EXPECT_EQ(T->GetCells(4, 0)->GetTable(), T.get());
}

TEST(QXTableStreams, BlockLoadUnmergesAreasCrossingItsBorder) {
  auto T = Numbered(3, 3);
  T->MergeCells(0, 0, 1, 3);  // column 0 over all rows
  auto Src = Numbered(1, 2);
  TMemoryStream M;
  Src->SaveRectangleToStream(M, 0, 0, 0, 1);
  M.SetPosition(0);
  T->LoadFromStreamEx(M, 1, 0);
  EXPECT_EQ(Grid(*T), "00\r\n10\r\n20,01,02/00,01,12/,21,22");
  M.SetPosition(0);
  EXPECT_THROW(T->LoadFromStreamEx(M, 2, 2), EQuillonError);  // does not fit
  EXPECT_EQ(Grid(*T), "00\r\n10\r\n20,01,02/00,01,12/,21,22");
}

TEST(QXTableStreams, RectangleCutsSpansAtItsBorder) {
  auto T = Numbered(3, 3);
  T->MergeCells(0, 0, 2, 2);
  TMemoryStream M;
  T->SaveRectangleToStream(M, 1, 1, 2, 2, true);  // text form: readable for the check
  std::string Text(reinterpret_cast<const char*>(M.Memory()), M.Bytes().size());
  EXPECT_NE(Text.find("block rows=2 cols=2"), std::string::npos);
  auto Dst = Numbered(2, 2);
  M.SetPosition(0);
  Dst->LoadFromStreamEx(M, 0, 0);
  EXPECT_EQ(Grid(*Dst), ",12/21,22");  // the part of the area is an empty cell of its own
}

// A descendant table whose cells carry a property of their own.
class TTaggedCell : public TQXTableCellData {
 public:
  using TQXTableCellData::TQXTableCellData;
  String Label;
  bool SetStrProperty(const String& N, const String& V) override {
    if (N == u"Label") { Label = V; return true; }
    return TQXTableCellData::SetStrProperty(N, V);
  }
  bool GetStrProperty(const String& N, String& V) const override {
    if (N == u"Label") { V = Label; return true; }
    return TQXTableCellData::GetStrProperty(N, V);
  }
  void WriteQXFProperties(TQXFProperties& P) const override {
    if (!Label.empty()) QXFAdd(P, u"Label", Label);
  }
  bool ReadQXFProperty(const String& N, const TQXFValue& V) override {
    if (N != u"Label") return false;
    Label = QXFAsString(V);
    return true;
  }
  void AssignAttributesFrom(const TQXTableCellData& S, bool IncludeSize, int DC, int DR) override {
    TQXTableCellData::AssignAttributesFrom(S, IncludeSize, DC, DR);
    if (auto* T = dynamic_cast<const TTaggedCell*>(&S)) Label = T->Label;
  }
};

class TTaggedTable : public TQXTableItemInfo {
 public:
  static constexpr int StyleNumber = -77;
  TTaggedTable() { StyleNo = StyleNumber; }
  TTaggedTable(int Rows, int Cols) : TTaggedTable() { InitCells(Rows, Cols); }
  TQXTableCellClass GetCellClass() const override {
    return [](TQXTableItemInfo& T) { return std::make_unique<TTaggedCell>(&T); };
  }
};

// The whole table in the text form, for comparing two tables exactly.
std::string RowsAsText(const TQXTableItemInfo& T) {
  TMemoryStream M;
  T.SaveRowsToStream(M, 0, T.GetRowCount(), true);
  return std::string(reinterpret_cast<const char*>(M.Memory()), M.Bytes().size());
}

TEST(QXTableStreams, CellBlockReadOncePlacesWhatTheStreamWouldPlace) {
  // Two twin tables: one gets copies from the stream each time, the other from a block read once.
  auto Make = [] {
    auto T = std::make_unique<TTaggedTable>(2, 3);
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 3; ++c) T->GetCells(r, c)->SetItemText(0, AsciiToString(std::to_string(r) + std::to_string(c)));
    T->MergeCells(0, 1, 2, 1);
    TQXTableCellData& Cell = *T->GetCells(0, 0);
    Cell.SetColor(0xFF112233);
    Cell.SetHint(u"hint");
    Cell.VAlign = qxvaAbsMiddle;
    Cell.SetBestWidth(40);
    Cell.AddText(u"second paragraph", 0, 0, qxisParagraph);
    static_cast<TTaggedCell&>(Cell).Label = u"label";
    T->InsertRows(2, 4);
    return T;
  };
  auto ByStream = Make(), ByBlock = Make();
  TMemoryStream M;
  ByStream->SaveRowsToStream(M, 0, 2);
  M.SetPosition(0);
  TQXTableCellBlock Block(M, *ByBlock);
  for (int Row : {2, 4}) {
    M.SetPosition(0);
    ASSERT_TRUE(ByStream->LoadFromStreamEx(M, Row, 0));
    ASSERT_TRUE(ByBlock->LoadFromCellBlock(Block, Row, 0));
  }
  const std::string Rows = "00\r\nsecond paragraph,01\r\n021x2,-/10,11,12";
  EXPECT_EQ(Grid(*ByBlock), Rows + "/" + Rows + "/" + Rows);
  EXPECT_EQ(RowsAsText(*ByBlock), RowsAsText(*ByStream));
  EXPECT_NE(dynamic_cast<TTaggedCell*>(ByBlock->GetCells(4, 0)), nullptr);
  EXPECT_EQ(ByBlock->GetCells(4, 0)->GetTable(), ByBlock.get());
  EXPECT_THROW(ByBlock->LoadFromCellBlock(Block, 5, 0), EQuillonError);  // does not fit
  EXPECT_EQ(RowsAsText(*ByBlock), RowsAsText(*ByStream));

  TMemoryStream Items;  // document items, not cells
  TQXStyle Style;
  TCustomQXData Data(&Style);
  Data.AddText(u"text", 0, 0, qxisParagraph);
  SaveQXF(Items, TQXFWriteSource{nullptr, &Data}, false);
  Items.SetPosition(0);
  EXPECT_THROW(TQXTableCellBlock(Items, *ByBlock), EQuillonError);
}

// A cell class that publishes a property: every way of copying a block carries it, also when
// the class derives from one that publishes nothing.
class TWeightedCell : public TQXTableCellData {
 public:
  using TQXTableCellData::TQXTableCellData;
  int Weight = 0;
  static const TPropertyTable& ClassProperties() {
    static auto table = TPropertyTable::Build<TWeightedCell>(&TPersistent::ClassProperties(), [](auto& b) {
      b.Integer(u"Weight", [](const TWeightedCell& c) { return c.Weight; }, [](TWeightedCell& c, int v) { c.Weight = v; });
    });
    return *table;
  }
  const TPropertyTable& PublishedProperties() const override { return ClassProperties(); }
};

class TWeightedTable : public TQXTableItemInfo {
 public:
  TWeightedTable(int Rows, int Cols) { InitCells(Rows, Cols); }
  TQXTableCellClass GetCellClass() const override {
    return [](TQXTableItemInfo& T) { return std::make_unique<TWeightedCell>(&T); };
  }
};

TEST(QXTableStreams, CellBlocksCarryPublishedPropertiesOfDescendantCells) {
  TWeightedTable T(1, 2);
  static_cast<TWeightedCell*>(T.GetCells(0, 0))->Weight = 7;
  T.InsertRows(1, 3);
  const TQXTableCellBlock Copied(T, 0, 0, 0, 1, true, T);
  TMemoryStream M;
  T.SaveRowsToStream(M, 0, 1);
  M.SetPosition(0);
  const TQXTableCellBlock Read(M, T);
  T.LoadFromCellBlock(Copied, 1, 0);
  T.LoadFromCellBlock(Read, 2, 0);
  T.InsertRowsFromCellBlock(Copied, 3, 0);
  for (int r = 0; r < 4; ++r) {
    EXPECT_EQ(static_cast<TWeightedCell*>(T.GetCells(r, 0))->Weight, 7) << r;
    EXPECT_EQ(static_cast<TWeightedCell*>(T.GetCells(r, 1))->Weight, 0) << r;
  }
  EXPECT_EQ(static_cast<TWeightedCell*>(T.GetCells(4, 0))->Weight, 0);  // inserted empty
}

// A 4 x 4 table with two merged areas, cells in every kind of content the block copy meets
// (attributes, tab and line items, tags, a page break, no items at all, a lone empty
// paragraph that is not the default one) and a list marker in the bottom-right cell.
std::unique_ptr<TQXTableItemInfo> RichTable() {
  auto T = Numbered(4, 4);
  T->MergeCells(0, 0, 2, 2);
  T->MergeCells(2, 1, 2, 2);
  TQXTableCellData& A = *T->GetCells(0, 0);
  A.AddItem(std::make_unique<TQXTabItemInfo>(0));
  A.AddItem(std::make_unique<TQXBreakItemInfo>())->SetStart(qxisLine);
  A.AddText(u"tagged", 0, 0, qxisParagraph)->SetTag(u"t");
  A.AddText(u"next page", 0, 0, qxisParagraph)->SetPageBreakBefore(true);
  A.SetColor(0xFF102030);
  A.SetHint(u"area");
  TQXTableCellData& B = *T->GetCells(1, 3);
  B.SetBestWidth(30);
  B.SetOpacity(100);
  B.VAlign = qxvaAbsBottom;
  T->GetCells(3, 0)->TCustomQXData::Clear();
  T->GetCells(0, 3)->SetItemText(0, u"");
  T->GetCells(0, 3)->GetItem(0)->SetHint(u"h");
  TQXTableCellData& M = *T->GetCells(3, 3);
  M.TCustomQXData::Clear();
  auto Marker = std::make_unique<TQXMarkerItemInfo>(0, 0);
  Marker->Counter = 5;
  M.AddItem(std::move(Marker));
  M.AddText(u"listed", 0, 0, qxisContinue);
  return T;
}

TEST(QXTableStreams, CellBlockCopiedFromTheTablePlacesWhatItsStreamWouldPlace) {
  struct TCase { int Top, Left, Bottom, Right; bool WithSpans; };
  const TCase Cases[] = {
      {0, 0, 2, 2, true},  {0, 0, 2, 2, false},  // whole areas and areas cut at the border
      {1, 1, 2, 3, true},  {1, 1, 2, 3, false},  // areas reaching in from above and the left
      {0, 1, 0, 1, true},                        // one covered position
      {0, 0, 3, 3, true},                        // with the list marker: through the stream
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::to_string(C.Top) + "," + std::to_string(C.Left) + " " + std::to_string(C.Bottom) + "," +
                 std::to_string(C.Right) + (C.WithSpans ? " spans" : " no spans"));
    auto Source = RichTable(), ByStream = RichTable(), ByCopy = RichTable();
    TMemoryStream M;
    Source->SaveRectangleToStream(M, C.Top, C.Left, C.Bottom, C.Right, false, C.WithSpans);
    M.SetPosition(0);
    TQXTableCellBlock Read(M, *ByStream);
    TQXTableCellBlock Copied(*Source, C.Top, C.Left, C.Bottom, C.Right, C.WithSpans, *ByCopy);
    // Below the block, so that the copies do not overwrite the source positions they mirror.
    ByStream->InsertRows(4, 4);
    ByCopy->InsertRows(4, 4);
    ASSERT_TRUE(ByStream->LoadFromCellBlock(Read, 4, C.Left, C.WithSpans));
    ASSERT_TRUE(ByCopy->LoadFromCellBlock(Copied, 4, C.Left, C.WithSpans));
    EXPECT_EQ(Grid(*ByCopy), Grid(*ByStream));
    EXPECT_EQ(RowsAsText(*ByCopy), RowsAsText(*ByStream));
    if (C.Bottom == 3 && C.Right == 3) {
      const TCustomQXItemInfo* Marker = ByCopy->GetCells(7, 3)->GetItem(0);
      ASSERT_EQ(Marker->StyleNo, qxsListMarker);
      EXPECT_EQ(static_cast<const TQXMarkerItemInfo*>(Marker)->Counter, 0);  // not stored, so not copied
    }
  }
  auto T = RichTable();
  EXPECT_THROW(TQXTableCellBlock(*T, 2, 0, 4, 3, true, *T), EQuillonError);
}

TEST(QXTableStreams, RowsInsertedFromCellBlockEqualInsertingThenLoading) {
  struct TCase { int Top, Left, Bottom, Right, Row; };
  const TCase Cases[] = {
      {0, 0, 1, 3, 4},  // whole rows at the end
      {2, 1, 3, 2, 3},  // inside the columns, the new rows cut a merged area apart
      {0, 2, 0, 3, 1},  // right-hand columns, cutting the top-left area
      {0, 0, 3, 3, 0},  // with the list marker (through the stream), at the top
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::to_string(C.Top) + "," + std::to_string(C.Left) + " at row " + std::to_string(C.Row));
    auto Stepwise = RichTable(), AtOnce = RichTable();
    const TQXTableCellBlock A(*Stepwise, C.Top, C.Left, C.Bottom, C.Right, true, *Stepwise);
    const TQXTableCellBlock B(*AtOnce, C.Top, C.Left, C.Bottom, C.Right, true, *AtOnce);
    Stepwise->InsertRows(C.Row, C.Bottom - C.Top + 1, -1, false);
    ASSERT_TRUE(Stepwise->LoadFromCellBlock(A, C.Row, C.Left));
    AtOnce->InsertRowsFromCellBlock(B, C.Row, C.Left);
    AtOnce->CheckTableInvariants();
    EXPECT_EQ(Grid(*AtOnce), Grid(*Stepwise));
    EXPECT_EQ(RowsAsText(*AtOnce), RowsAsText(*Stepwise));
  }
  auto T = RichTable();
  const TQXTableCellBlock Wide(*T, 0, 1, 0, 3, true, *T);
  const std::string Before = RowsAsText(*T);
  EXPECT_THROW(T->InsertRowsFromCellBlock(Wide, 1, 2), EQuillonError);  // one column too far right
  EXPECT_THROW(T->InsertRowsFromCellBlock(Wide, 5, 0), EQuillonError);  // below the table
  EXPECT_EQ(RowsAsText(*T), Before);
}

TEST(QXTableStreams, LastCopyTakesTheBlocksOwnCells) {
  struct TCase { int Top, Left, Bottom, Right; bool WithSpans, Insert; };
  const TCase Cases[] = {
      {0, 0, 2, 2, true, false}, {0, 0, 2, 2, false, false},  // copied from the table
      {0, 0, 3, 3, true, false},                                 // read through the stream
      {2, 1, 3, 2, true, true},  {0, 0, 3, 3, true, true},      // inserting rows
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::to_string(C.Top) + "," + std::to_string(C.Left) + (C.Insert ? " inserting" : " loading"));
    auto Copied = RichTable(), Moved = RichTable();
    const TQXTableCellBlock A(*Copied, C.Top, C.Left, C.Bottom, C.Right, C.WithSpans, *Copied);
    TQXTableCellBlock B(*Moved, C.Top, C.Left, C.Bottom, C.Right, C.WithSpans, *Moved);
    if (C.Insert) {
      Copied->InsertRowsFromCellBlock(A, 4, C.Left);
      Moved->InsertRowsFromCellBlock(std::move(B), 4, C.Left);
    } else {
      Copied->InsertRows(4, 4);
      Moved->InsertRows(4, 4);
      ASSERT_TRUE(Copied->LoadFromCellBlock(A, 4, C.Left, C.WithSpans));
      ASSERT_TRUE(Moved->LoadFromCellBlock(std::move(B), 4, C.Left, C.WithSpans));
    }
    Moved->CheckTableInvariants();
    EXPECT_EQ(Grid(*Moved), Grid(*Copied));
    EXPECT_EQ(RowsAsText(*Moved), RowsAsText(*Copied));
    const std::string After = RowsAsText(*Moved);
    EXPECT_FALSE(Moved->LoadFromCellBlock(B, 0, 0));  // the block is empty now
    Moved->InsertRowsFromCellBlock(B, 0, 0);
    EXPECT_EQ(RowsAsText(*Moved), After);
  }
  // A block made for another table leaves its cells where they are.
  auto Source = RichTable(), Other = RichTable();
  TQXTableCellBlock Block(*Source, 0, 0, 1, 3, true, *Source);
  ASSERT_TRUE(Other->LoadFromCellBlock(std::move(Block), 2, 0));
  EXPECT_EQ(Other->GetCells(2, 0)->GetTable(), Other.get());
  EXPECT_TRUE(Source->LoadFromCellBlock(Block, 2, 0));
  EXPECT_EQ(RowsAsText(*Source), RowsAsText(*Other));
}

TEST(QXTableClass, CellsMadeForCopiesHoldOnlyTheCopiedItems) {
  TTaggedTable T(1, 2);
  T.GetCells(0, 0)->SetItemText(0, u"first");
  T.GetCells(0, 0)->AddText(u"second", 0, 0, qxisParagraph);
  auto Bare = T.NewCellWithoutContent();
  ASSERT_NE(dynamic_cast<TTaggedCell*>(Bare.get()), nullptr);
  EXPECT_EQ(Bare->ItemCount(), 0);
  T.InsertRows(1, 1);  // cells made afterwards get their empty paragraph again
  EXPECT_EQ(T.GetCells(1, 0)->ItemCount(), 1);
  TQXTableItemInfo Copy;
  Copy.Assign(&T);
  EXPECT_EQ(Grid(Copy), Grid(T));
  EXPECT_EQ(Copy.GetCells(0, 0)->ItemCount(), 2);
  EXPECT_EQ(Copy.GetCells(1, 1)->ItemCount(), 1);
}

TEST(QXTableClass, DescendantGetsItsOwnCellsEverywhere) {
  RegisterQuillonItemClass<TTaggedTable>(TTaggedTable::StyleNumber);
  TTaggedTable T(1, 2);
  static_cast<TTaggedCell*>(T.GetCells(0, 0))->Label = String(1, u'L');
  T.InsertRows(1, 1, 0);
  T.InsertCols(2, 1);
  for (int r = 0; r < T.GetRowCount(); ++r)
    for (int c = 0; c < T.GetColCount(); ++c) EXPECT_NE(dynamic_cast<TTaggedCell*>(T.GetCells(r, c)), nullptr);
  EXPECT_EQ(static_cast<TTaggedCell*>(T.GetCells(1, 0))->Label, u"L");  // attributes copied from row 0
  TMemoryStream M;
  T.SaveRowsToStream(M, 0, 1);
  M.SetPosition(0);
  T.LoadFromStreamEx(M, 1, 0);
  EXPECT_EQ(static_cast<TTaggedCell*>(T.GetCells(1, 0))->Label, u"L");
  auto Copy = T.Clone();
  EXPECT_NE(dynamic_cast<TTaggedCell*>(static_cast<TQXTableItemInfo*>(Copy.get())->GetCells(1, 1)), nullptr);
  UnRegisterQuillonItemClass(TTaggedTable::StyleNumber);
}

TEST(QXTableProps, CellPropertyChangesAreUndoneInAnEditor) {
  TCustomQuillonEdit E;
  auto* T = static_cast<TQXTableItemInfo*>(E.GetData().AddItem(std::make_unique<TTaggedTable>(1, 1)));
  EXPECT_TRUE(T->IsInEditor());
  E.GetData().BeginUndoSequence(qxutModifyCell, true);
  T->SetCellStrProperty(-1, u"Label", u"one", 0, 0);
  T->SetCellIntProperty(-1, u"Color", 0xFF0000FF, 0, 0);
  EXPECT_THROW(T->SetCellStrProperty(-1, u"NoSuch", u"x", 0, 0), EQuillonError);
  auto* Cell = static_cast<TTaggedCell*>(T->GetCells(0, 0));
  EXPECT_EQ(Cell->Label, u"one");
  ASSERT_TRUE(E.Undo());
  EXPECT_EQ(Cell->Label, u"");
  EXPECT_EQ(Cell->GetColor(), 0u);
  ASSERT_TRUE(E.Redo());
  EXPECT_EQ(Cell->Label, u"one");
  EXPECT_EQ(Cell->GetColor(), 0xFF0000FFu);
}

TEST(QXTableProps, UndoFindsATableInsideACell) {
  TCustomQuillonEdit E;
  E.GetData().AddText(u"before");
  auto* Outer = static_cast<TQXTableItemInfo*>(E.GetData().AddItem(std::make_unique<TQXTableItemInfo>(2, 2)));
  TQXTableCellData* Host = Outer->GetCells(1, 1);
  Host->AddText(u"x");
  auto* Inner = static_cast<TQXTableItemInfo*>(Host->AddItem(std::make_unique<TQXTableItemInfo>(1, 1)));
  E.GetData().BeginUndoSequence(qxutModifyCell, true);
  Inner->SetCellStrProperty(-1, u"Hint", u"inner hint", 0, 0);
  EXPECT_EQ(Inner->GetCells(0, 0)->GetHint(), u"inner hint");
  ASSERT_TRUE(E.Undo());
  EXPECT_EQ(Inner->GetCells(0, 0)->GetHint(), u"");
  ASSERT_TRUE(E.Redo());
  EXPECT_EQ(Inner->GetCells(0, 0)->GetHint(), u"inner hint");
}

TEST(QXTableProps, NoUndoRecordOutsideAnEditor) {
  TCustomQXData D;
  auto* T = static_cast<TQXTableItemInfo*>(D.AddItem(std::make_unique<TQXTableItemInfo>(1, 1)));
  EXPECT_FALSE(T->IsInEditor());
  T->SetCellStrProperty(-1, u"Hint", u"h", 0, 0);
  EXPECT_EQ(T->GetCells(0, 0)->GetHint(), u"h");
}

}  // namespace
}  // namespace qx
