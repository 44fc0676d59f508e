// Formatting documents at a width: lines, draw items, paragraph spacing and alignment, fonts,
// and tables (column widths, row heights with spans, the formatting-info hooks).
#include <gtest/gtest.h>

#include <numeric>

#include "Quillon/QXFormatter.h"
#include "Quillon/QXTable.h"
#include "QuillonTestUtil.h"

namespace qx {
namespace {

// Bodies refer to these styles by position, counted from 0: "text 1" is the family that does not
// exist, "para style=1" is Spaced and "para style=4" is Double. A new style belongs at the end, or
// the numbers in the tests shift.
const std::string Head =
    "qxf 1\nunits pixels\n"
    "textstyle \"Normal text\" font=\"DejaVu Sans\" size=10\n"
    "textstyle \"Missing\" font=\"No Such Family\" size=10\n"
    "parastyle \"Plain\"\n"
    "parastyle \"Spaced\" before=10 after=20\n"
    "parastyle \"Centered\" align=center\n"
    "parastyle \"Right\" align=right\n"
    "parastyle \"Double\" linespacing=200\n";

// Loads Head plus a body into an editor. Each Format call lays the same data out anew, so one Doc
// can be compared at several widths and resolutions.
struct Doc {
  TCustomQuillon Editor;
  explicit Doc(const std::string& Body) { test::LoadText(Editor, Head + Body); }
  TCustomQXData& Data() { return Editor.GetData(); }
  std::unique_ptr<TQXFormattedDocument> Format(float Width, float Ppi = 96) {
    return QXFormatDocument(Data(), Width, TQXFormatDevice{Ppi, Ppi, nullptr});
  }
  // Takes the second result of the measuring call, the width the text needs without wrapping.
  // Tests derive their wrap widths from it, so they hold no font metrics as fixed numbers.
  float MaxWidth() {
    float Min, Max;
    QXMeasureDocument(Data(), TQXFormatDevice{}, Min, Max);
    return Max;
  }
};

// Gives N four-letter words with single blanks between them and none at the end, so the length is
// 5 * N - 1: Words(20) has 99 characters.
std::string Words(int N) {
  std::string S;
  for (int i = 0; i < N; ++i) S += i ? " abcd" : "abcd";
  return S;
}

TEST(QXFormatterText, ParagraphWrapsIntoTheExpectedLinesAndTheNextStartsBelow) {
  const float FiveWords = Doc("text \"" + Words(5) + "\"\n").MaxWidth();
  Doc D("text \"" + Words(20) + "\"\npara\ntext \"next\"\n");
  // The 2 pixels of slack absorb rounding but are too few for a blank and a sixth word. Twenty
  // words at five to a line make the four lines expected below.
  auto F = D.Format(FiveWords + 2);
  ASSERT_EQ(F->Paras.size(), 2u);
  EXPECT_EQ(F->Paras[0].LineCount, 4);
  EXPECT_EQ(F->Paras[1].LineCount, 1);
  const TQXFormattedLine& Last = F->Lines[3];
  const TQXFormattedLine& Next = F->Lines[4];
  EXPECT_GE(Next.Top, Last.Top + Last.Height - 0.01f);
  for (int i = 1; i < 4; ++i) EXPECT_NEAR(F->Lines[i].Top, F->Lines[i - 1].Top + F->Lines[i - 1].Height, 0.01f);
  // The pieces of the one text item cover its text in order.
  int Offset = 1, Total = 0;
  for (int i = 0; i < 4; ++i) {
    const TQXDrawItem& Di = F->DrawItems[static_cast<std::size_t>(i)];
    EXPECT_EQ(Di.ItemNo, 0);
    EXPECT_EQ(Di.LineNo, i);
    EXPECT_EQ(Di.Offset, Offset);
    Offset += Di.Length;
    Total += Di.Length;
    EXPECT_LE(Di.Rect.Right, FiveWords + 2 + 0.01f);
  }
  EXPECT_EQ(Total, static_cast<int>(Words(20).size()));
  // The Plain style has no space after it, so the document ends exactly at the bottom of its last
  // line.
  EXPECT_NEAR(F->Height, Next.Top + Next.Height, 0.01f);
}

TEST(QXFormatterText, LineStartsAndItemsOfALine) {
  // "line" starts a new line inside the same paragraph, so items 0 and 1 share the first line and
  // item 2 stands alone on the second.
  Doc D("text \"one\"\ntext \"two\"\nline\ntext \"three\"\n");
  auto F = D.Format(500);
  ASSERT_EQ(F->Lines.size(), 2u);
  EXPECT_EQ(F->Lines[0].DrawItemCount, 2);
  EXPECT_EQ(F->Lines[1].DrawItemCount, 1);
  EXPECT_EQ(F->DrawItems[2].ItemNo, 2);
  EXPECT_NEAR(F->DrawItems[1].Rect.Left, F->DrawItems[0].Rect.Right, 0.01f);
  EXPECT_EQ(F->FindDrawItem(2), 2);
  // An item number without a draw item gives -1.
  EXPECT_EQ(F->FindDrawItem(7), -1);
}

TEST(QXFormatterText, SpacingAlignmentAndLineSpacing) {
  Doc D("para style=1\ntext \"a\"\npara style=1\ntext \"b\"\npara style=2\ntext \"mid\"\n"
        "para style=3\ntext \"end\"\n");
  auto F = D.Format(400);
  ASSERT_EQ(F->Lines.size(), 4u);
  // The space before a paragraph is kept even at the top of the document.
  EXPECT_NEAR(F->Lines[0].Top, 10, 0.01f);
  // The 20 after the first paragraph and the 10 before the second add up to 30; they do not
  // collapse into the larger one.
  EXPECT_NEAR(F->Lines[1].Top, F->Lines[0].Top + F->Lines[0].Height + 20 + 10, 0.01f);
  EXPECT_NEAR(F->Lines[2].Left, (400 - F->Lines[2].Width) / 2, 0.01f);
  EXPECT_NEAR(F->Lines[3].Left + F->Lines[3].Width, 400, 0.01f);
  Doc Single("text \"" + Words(30) + "\"\n"), Double("para style=4\ntext \"" + Words(30) + "\"\n");
  auto S = Single.Format(100), W = Double.Format(100);
  ASSERT_EQ(S->Lines.size(), W->Lines.size());
  EXPECT_NEAR(W->Lines[2].Top - W->Lines[1].Top, 2 * (S->Lines[2].Top - S->Lines[1].Top), 0.05f);
}

TEST(QXFormatterText, MissingFamilyFallsBackToDejaVuAndLayoutScalesWithResolution) {
  Doc A("text \"Hello world\"\n"), B("text 1 \"Hello world\"\n");
  EXPECT_FLOAT_EQ(A.MaxWidth(), B.MaxWidth());
  // Width and resolution double together, and both layouts stay on one line, so each measure must
  // double too.
  auto F96 = A.Format(1000), F192 = A.Format(2000, 192);
  EXPECT_NEAR(F192->Lines[0].Width, 2 * F96->Lines[0].Width, 0.05f);
  EXPECT_NEAR(F192->Height, 2 * F96->Height, 0.05f);
}

TEST(QXFormatterText, EmptyParagraphHasTheHeightOfItsFont) {
  // A paragraph with an empty text still gets one draw item, and its line is as high as the one
  // holding "x" in the same font.
  Doc D("text \"x\"\npara\ntext \"\"\npara\ntext \"y\"\n");
  auto F = D.Format(300);
  ASSERT_EQ(F->Lines.size(), 3u);
  EXPECT_NEAR(F->Lines[1].Height, F->Lines[0].Height, 0.01f);
  EXPECT_EQ(F->Lines[1].DrawItemCount, 1);
}

// --- tables --------------------------------------------------------------------------------

const std::string Table2x2 =
    "table rows=2 cols=2\n"
    "  row\n"
    "    cell\n      text \"a\"\n      line\n      text \"b\"\n      line\n      text \"c\"\n    end\n"
    "    cell\n      text \"short\"\n    end\n"
    "  row\n"
    "    cell\n      text \"x\"\n    end\n"
    "    cell\n      text \"y\"\n    end\n"
    "end\n";

TEST(QXFormatterTable, RowsAsTallAsTheirTallestCellAndColumnLeftsAddUp) {
  Doc D(Table2x2);
  auto F = D.Format(600);
  ASSERT_EQ(F->Tables.size(), 1u);
  const TQXTableItemFormattingInfo& T = *F->Tables[0];
  // CellDocs, like CellSizes, runs row by row: the index is Row * ColCount + Col, so 0 is the
  // three-line cell and 1 the cell with "short" beside it.
  const auto& Cell00 = *T.CellDocs[0];
  const auto& Cell01 = *T.CellDocs[1];
  ASSERT_EQ(Cell00.Lines.size(), 3u);
  EXPECT_NEAR(T.RowHeights[0], Cell00.Height + 2 * T.PadV, 0.01f);
  EXPECT_GT(T.RowHeights[0], Cell01.Height + 2 * T.PadV + 1);
  EXPECT_NEAR(T.CellSizes[0].Height, Cell00.Height, 0.01f);
  EXPECT_FLOAT_EQ(T.GridWidth, 1);
  EXPECT_FLOAT_EQ(T.ColLefts[0], 1);
  // A grid line of 1 stands before the first column, between the columns and after the last one.
  // The table is therefore 1 + w0 + 1 + w1 + 1 wide, and rows add up the same way.
  EXPECT_FLOAT_EQ(T.ColLefts[1], T.ColLefts[0] + T.ColWidths[0] + 1);
  EXPECT_FLOAT_EQ(T.Width, T.ColLefts[1] + T.ColWidths[1] + 1);
  EXPECT_FLOAT_EQ(T.RowTops[1], T.RowTops[0] + T.RowHeights[0] + 1);
  EXPECT_FLOAT_EQ(T.Height, T.RowTops[1] + T.RowHeights[1] + 1);
  // A table fitted to its content is as wide as its widest texts, not the width available.
  EXPECT_LT(T.Width, 200);
  // CellSizes holds the content area, which is the column less the padding on both sides.
  EXPECT_NEAR(T.CellSizes[1].Width, T.ColWidths[1] - 2 * T.PadH, 0.01f);
  // The table is one line of the document; what follows starts below it.
  EXPECT_EQ(F->Lines[0].Table, 0);
  EXPECT_FLOAT_EQ(F->Lines[0].Height, T.Height);
  EXPECT_FLOAT_EQ(F->Height, T.Height);
}

TEST(QXFormatterTable, CellSpanningRowsMakesTheLastRowTaller) {
  Doc D("table rows=2 cols=2\n"
        "  row\n"
        "    cell rowspan=2\n      text \"1\"\n      line\n      text \"2\"\n      line\n      text \"3\"\n"
        "      line\n      text \"4\"\n    end\n"
        "    cell\n      text \"top\"\n    end\n"
        "  row\n"
        "    cell\n      text \"bottom\"\n    end\n"
        "end\n");
  auto F = D.Format(600);
  const TQXTableItemFormattingInfo& T = *F->Tables[0];
  const float One = T.CellDocs[1]->Height + 2 * T.PadV;
  // The cell over two rows has no say in row 0, which stays as high as the one-line cell beside
  // it. What the four lines still need goes to row 1.
  EXPECT_NEAR(T.RowHeights[0], One, 0.01f);
  // The spanning cell also covers the grid line between its rows, so that line counts toward the
  // height it has.
  EXPECT_NEAR(T.RowHeights[0] + T.GridWidth + T.RowHeights[1], T.CellDocs[0]->Height + 2 * T.PadV, 0.01f);
  EXPECT_GT(T.RowHeights[1], One + 1);
  const TRectF R = T.CellRect(0, 0, 2, 1);
  EXPECT_FLOAT_EQ(R.Bottom, T.RowTops[1] + T.RowHeights[1]);
  // Index 2 is row 1, column 0, which the cell above covers. Covered positions hold null, so code
  // that walks CellDocs has to test for it.
  EXPECT_EQ(T.CellDocs[2], nullptr);  // covered position
}

TEST(QXFormatterTable, WidthSettings) {
  const std::string Cells = " rows=1 cols=2\n  row\n    cell\n      text \"a\"\n    end\n"
                            "    cell\n      text \"bbbbbbbb\"\n    end\nend\n";
  struct Case {
    std::string Attr;
    float Avail, Expected;
  };
  // A positive width is in pixels; a negative one is a percentage of the width available, so -50
  // of 600 gives 300 and -100 of 500 gives 500.
  for (const Case& C : {Case{" width=400", 600, 400}, Case{" width=-50", 600, 300}, Case{" width=-100", 500, 500}}) {
    Doc D("table" + C.Attr + Cells);
    auto F = D.Format(C.Avail);
    EXPECT_NEAR(F->Tables[0]->Width, C.Expected, 0.01f) << C.Attr;
    // Extra width goes to the columns by their content widths: the wide text's column gains more.
    EXPECT_GT(F->Tables[0]->ColWidths[1], F->Tables[0]->ColWidths[0]) << C.Attr;
  }
  // Too little room: columns shrink toward their narrowest widths and text wraps.
  Doc Narrow("table rows=1 cols=2\n  row\n    cell\n      text \"" + Words(10) + "\"\n    end\n"
             "    cell\n      text \"" + Words(10) + "\"\n    end\nend\n");
  auto F = Narrow.Format(150);
  EXPECT_LE(F->Tables[0]->Width, 150.01f);
  EXPECT_GT(F->Tables[0]->CellDocs[0]->Lines.size(), 1u);
  // A cell's fixed width fixes its column.
  Doc Fixed("table rows=1 cols=2\n  row\n    cell width=120\n      text \"a\"\n    end\n"
            "    cell\n      text \"b\"\n    end\nend\n");
  // The cell's width is that of the whole column with its padding, so the column is 120 and the
  // content gets less.
  EXPECT_FLOAT_EQ(Fixed.Format(600)->Tables[0]->ColWidths[0], 120);
}

class TMarkingInfo : public TQXTableItemFormattingInfo {
 public:
  int AfterFormattingCalls = 0;
};

class TMarkingTable : public TQXTableItemInfo {
 public:
  TMarkingTable() : TQXTableItemInfo(2, 3) {}
  // Returns a factory, which lets a table class have the formatter fill an info object of its own
  // type with extra fields.
  TQXTableFormattingInfoClass GetFormattingInfoClass() const override {
    return [] { return std::make_unique<TMarkingInfo>(); };
  }
  // The cast to a reference throws if the formatter made an info of another class. The cell sizes
  // must already be filled in when this hook runs.
  void AfterFormatting(TQXTableItemFormattingInfo& Fmt) override {
    auto& M = dynamic_cast<TMarkingInfo&>(Fmt);
    ++M.AfterFormattingCalls;
    EXPECT_EQ(M.ColCount(), 3);
    EXPECT_EQ(M.RowCount(), 2);
    EXPECT_TRUE(M.HasCellSizes());
  }
};

TEST(QXFormatterTable, InfoOfTheTablesClassAndAfterFormatting) {
  TCustomQuillon E;
  E.GetData().AddItem(std::make_unique<TMarkingTable>());
  auto F = QXFormatDocument(E.GetData(), 500);
  auto& Info = dynamic_cast<TMarkingInfo&>(*F->Tables[0]);
  EXPECT_EQ(Info.AfterFormattingCalls, 1);
  auto* T = static_cast<TQXTableItemInfo*>(E.GetData().GetItem(0));
  // Addresses are compared, so the table must hand out the very object of the last layout, not an
  // equal copy.
  EXPECT_EQ(&T->GetFormattingInfo(), &Info);  // the table keeps its last one
  EXPECT_EQ(T->GetScreenAndDevice(), nullptr);
  EXPECT_FLOAT_EQ(T->GetPixelsPerInch(), 96);
}

TEST(QXFormatterTable, LayoutSettingsRoundTripThroughTheNativeFormat) {
  Doc D("table rows=1 cols=1 hpadding=6 vpadding=3 grid=2 gridcolor=#FF112233 width=-80 headrows=1\n"
        "  row\n    cell\n    end\nend\n");
  const std::string Saved = test::SaveText(D.Editor);
  // The saved attributes must stand in this order with single blanks between them, since the whole
  // run is searched as one string.
  EXPECT_NE(Saved.find("hpadding=6 vpadding=3 grid=2 gridcolor=#FF112233 width=-80 headrows=1"), std::string::npos)
      << Saved;
  auto* T = static_cast<TQXTableItemInfo*>(D.Data().GetItem(0));
  EXPECT_EQ(T->HeadingRowCount, 1);
  auto F = D.Format(500);
  EXPECT_FLOAT_EQ(F->Tables[0]->GridWidth, 2);
  EXPECT_FLOAT_EQ(F->Tables[0]->PadH, 6);
  // The width of -80 is 80 percent of the 500 available, which gives 400.
  EXPECT_NEAR(F->Tables[0]->Width, 400, 0.01f);
}

}  // namespace
}  // namespace qx
