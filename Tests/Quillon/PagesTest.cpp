// Page splitting: lines and table rows on pages, page parts of split tables with their row
// tops, continuation flags and repeated heading rows, page breaks, page sizes and the
// AfterPageSplitting hook.
#include <gtest/gtest.h>

#include <set>

#include "Quillon/QXFormatter.h"
#include "Quillon/QXPages.h"
#include "Quillon/QXTable.h"
#include "QuillonTestUtil.h"

namespace qx {
namespace {

// Lays out small documents written as QXF text, splits them into pages and checks what landed
// where. Paged runs the whole path: load, format at a width, split at a content height. Lines go
// to the pages in order; a split table has one part for each page it reaches, and a page line
// names its part, or -1 for a table left whole. The later tests use QXPaginateDocument, which
// takes paper and margins instead of a bare height, and check that page settings survive saving
// and loading.
const std::string Head = "qxf 1\nunits pixels\ntextstyle \"Normal text\" font=\"DejaVu Sans\" size=10\n"
                         "parastyle \"Plain\"\nparastyle \"Spaced\" before=8 after=8\n";

// A table of Rows rows and 2 columns; the cell at (SpanRow, 0) spans SpanRows rows.
std::string TableText(int Rows, int SpanRow = -1, int SpanRows = 1, int HeadRows = 0) {
  // The defaults SpanRow -1 and SpanRows 1 match no row, so no cell is merged.
  std::string S = "table rows=" + std::to_string(Rows) + " cols=2" +
                  (HeadRows ? " headrows=" + std::to_string(HeadRows) : "") + "\n";
  for (int r = 0; r < Rows; ++r) {
    S += "  row\n";
    // A row under the spanning cell lists only its second cell, as column 0 is already taken: with
    // SpanRow 5 and SpanRows 4 that holds for rows 6, 7 and 8.
    if (r > SpanRow && r < SpanRow + SpanRows) {
      S += "    cell\n      text \"b" + std::to_string(r) + "\"\n    end\n";
      continue;
    }
    S += r == SpanRow ? "    cell rowspan=" + std::to_string(SpanRows) + "\n" : "    cell\n";
    S += "      text \"a" + std::to_string(r) + "\"\n    end\n";
    S += "    cell\n      text \"b" + std::to_string(r) + "\"\n    end\n";
  }
  return S + "end\n";
}

struct Paged {
  // Declared before P and so destroyed after it, because the layout in P points to tables that the
  // editor's data owns.
  TCustomQuillon Editor;
  TQXPagedDocument P;
  Paged(const std::string& Body, float ContentHeight, float Width = 400) {
    test::LoadText(Editor, Head + Body);
    P.Formatted = QXFormatDocument(Editor.GetData(), Width);
    QXSplitIntoPages(P, ContentHeight);
  }
  const TQXTableItemFormattingInfo& Table(int i = 0) { return *P.Formatted->Tables[static_cast<std::size_t>(i)]; }
};

TEST(QXPagesText, LinesFillPagesInOrderAndEachLineIsOnOnePage) {
  std::string Body;
  for (int i = 0; i < 40; ++i) Body += "para style=1\ntext \"Paragraph " + std::to_string(i) + "\"\n";
  Paged D(Body, 200);
  const auto& Lines = D.P.Formatted->Lines;
  ASSERT_GT(D.P.PageCount(), 2);
  // Runs on across the pages, so a line that is lost, doubled or out of order breaks the count.
  int Next = 0;
  for (const TQXPage& Page : D.P.Pages) {
    ASSERT_FALSE(Page.Lines.empty());
    EXPECT_FLOAT_EQ(Page.Lines.front().Top, 0);  // the space before is dropped at a page's top
    for (const TQXPageLine& PL : Page.Lines) {
      EXPECT_EQ(PL.Line, Next++);
      EXPECT_LE(PL.Top + Lines[static_cast<std::size_t>(PL.Line)].Height, 200.01f);
    }
    // Within a page the spacing between paragraphs is kept.
    for (std::size_t i = 1; i < Page.Lines.size(); ++i)
      EXPECT_NEAR(Page.Lines[i].Top - Page.Lines[i - 1].Top,
                  Lines[static_cast<std::size_t>(Page.Lines[i].Line)].Top -
                      Lines[static_cast<std::size_t>(Page.Lines[i - 1].Line)].Top,
                  0.01f);
  }
  EXPECT_EQ(Next, static_cast<int>(Lines.size()));
}

TEST(QXPagesText, PageBreaksStartNewPages) {
  Paged D("text \"one\"\npara pagebreak\ntext \"two\"\npara\ntext \"still two\"\npara pagebreak\ntext \"three\"\n",
          1000);
  ASSERT_EQ(D.P.PageCount(), 3);
  EXPECT_EQ(D.P.Pages[0].Lines.size(), 1u);
  EXPECT_EQ(D.P.Pages[1].Lines.size(), 2u);
  EXPECT_EQ(D.P.Pages[2].Lines.front().Line, 3);
  // A page break before the first paragraph makes no empty page.
  Paged First("para pagebreak\ntext \"only\"\n", 1000);
  EXPECT_EQ(First.P.PageCount(), 1);
  // A document without text still gets one page.
  Paged Empty("", 1000);
  EXPECT_EQ(Empty.P.PageCount(), 1);
}

TEST(QXPagesTable, SplitTablePutsEveryRowOnOnePage) {
  Paged D(TableText(30), 150);
  const auto& T = D.Table();
  const auto* Parts = D.P.TableParts[0].get();
  ASSERT_NE(Parts, nullptr);
  ASSERT_GT(Parts->Count(), 2);
  EXPECT_EQ(D.P.PageCount(), Parts->Count());
  // Collects the rows in part order, so one comparison with 0 to 29 shows that none is missing,
  // repeated or moved.
  std::vector<int> Seen;
  for (int p = 0; p < Parts->Count(); ++p) {
    const TQXMultiDrawItemPart& Part = (*Parts)[p];
    EXPECT_EQ(Part.PageNo, p);
    // The extra entry is the lower end of the part, behind its closing grid line. Neighbouring
    // entries therefore differ by one row height plus one grid line, for the last row too.
    ASSERT_EQ(Part.RowTops.size(), Part.Rows.size() + 1);
    EXPECT_LE(Part.Height, 150.01f);
    EXPECT_FLOAT_EQ(Part.RowTops.front(), T.GridWidth);
    EXPECT_FLOAT_EQ(Part.RowTops.back(), Part.Height);
    for (std::size_t i = 0; i < Part.Rows.size(); ++i) {
      Seen.push_back(Part.Rows[i]);
      EXPECT_FLOAT_EQ(Part.RowTops[i + 1] - Part.RowTops[i],
                      T.RowHeights[static_cast<std::size_t>(Part.Rows[i])] + T.GridWidth);
    }
    EXPECT_FALSE(Part.HasColFlags());
    // Each part is the one line of its page.
    ASSERT_EQ(D.P.Pages[static_cast<std::size_t>(p)].Lines.size(), 1u);
    EXPECT_EQ(D.P.Pages[static_cast<std::size_t>(p)].Lines[0].Part, p);
  }
  std::vector<int> All(30);
  for (int i = 0; i < 30; ++i) All[static_cast<std::size_t>(i)] = i;
  EXPECT_EQ(Seen, All);
}

TEST(QXPagesTable, CellSpanningTheSplitIsFlaggedOnTheNextPart) {
  // Rows of about 19 pixels: rows 0..6 fit the first part, the cell of rows 5..8 is cut.
  Paged Probe(TableText(12), 1e6f);
  const auto& PT = Probe.Table();
  // The probe's page is too high to split, so its row tops give the real heights for the font in
  // use. RowTops[7] is where row 7 begins; one more pixel is slack for rounding and too little for
  // another row.
  const float Room = PT.RowTops[7] + 1;  // rows 0..6 and their grid lines, not row 7
  Paged D(TableText(12, 5, 4), Room);
  const auto* Parts = D.P.TableParts[0].get();
  ASSERT_NE(Parts, nullptr);
  ASSERT_GE(Parts->Count(), 2);
  const TQXMultiDrawItemPart& First = (*Parts)[0];
  const TQXMultiDrawItemPart& Second = (*Parts)[1];
  ASSERT_EQ(First.Rows.back(), 6);
  EXPECT_FALSE(First.HasColFlags());
  ASSERT_EQ(Second.Rows.front(), 7);
  ASSERT_TRUE(Second.HasColFlags());
  // There is one flag per column. Column 0 continues from the part before, since its cell covers
  // rows 5 to 8 and this part begins at row 7; the cells of column 1 end with their rows.
  EXPECT_EQ(Second.ColFlags, (std::vector<int>{1, 0}));
}

TEST(QXPagesTable, HeadingRowsRepeatOnEveryPartAfterTheFirst) {
  Paged D(TableText(20, -1, 1, 2), 120);
  const auto* Parts = D.P.TableParts[0].get();
  ASSERT_NE(Parts, nullptr);
  ASSERT_GE(Parts->Count(), 2);
  std::multiset<int> Seen;
  for (int p = 0; p < Parts->Count(); ++p) {
    const auto& Rows = (*Parts)[p].Rows;
    // Two heading rows and at least one other: a part with headings alone would not move the table
    // forward.
    ASSERT_GE(Rows.size(), 3u);
    EXPECT_EQ(Rows[0], 0);
    EXPECT_EQ(Rows[1], 1);
    // From the second part on, the first two entries are repeated headings and are skipped, so
    // each of the 20 rows must be counted exactly once.
    for (std::size_t i = p ? 2 : 0; i < Rows.size(); ++i) Seen.insert(Rows[i]);
  }
  EXPECT_EQ(Seen.size(), 20u);
  for (int r = 0; r < 20; ++r) EXPECT_EQ(Seen.count(r), 1u) << r;
}

TEST(QXPagesTable, TableMovesToTheNextPageWhenItsFirstRowDoesNotFit) {
  std::string Body;
  for (int i = 0; i < 6; ++i) Body += "para\ntext \"line " + std::to_string(i) + "\"\n";
  Paged Probe(Body, 1e6f);
  const float TextHeight = Probe.P.Formatted->Height;
  // Five pixels remain under the six lines, less than a row of text needs. The table then moves as
  // a whole and is not split, so its TableParts entry stays null.
  Paged D(Body + TableText(3), TextHeight + 5);
  ASSERT_EQ(D.P.PageCount(), 2);
  EXPECT_EQ(D.P.Pages[1].Lines[0].Part, -1);  // whole, on the second page
  EXPECT_EQ(D.P.TableParts[0], nullptr);
}

// A table of 40 rows and one column that notes each AfterPageSplitting call, so a test can see how
// often the hook ran and what it was given.
class TSplitWatcher : public TQXTableItemInfo {
 public:
  TSplitWatcher() : TQXTableItemInfo(40, 1) {}
  int Calls = 0;
  int PartCount = 0;
  const TQXScreenAndDevice* Seen = nullptr;
  void AfterPageSplitting(TQXTableItemFormattingInfo& Fmt, TQXMultiDrawItemPartsList& Parts,
                          const TQXScreenAndDevice* PSaD) override {
    ++Calls;
    PartCount = Parts.Count();
    Seen = PSaD;
    EXPECT_EQ(Fmt.Table, this);
  }
};

TEST(QXPagesTable, AfterPageSplittingGetsThePartsAndTheDevice) {
  TCustomQuillon E;
  // The document owns the item; the raw pointer is only for reading the counters while E is alive.
  auto* T = static_cast<TSplitWatcher*>(E.GetData().AddItem(std::make_unique<TSplitWatcher>()));
  const TQXScreenAndDevice Device{96, 96, 192, 192};
  TQXPageSettings Settings;
  Settings.PaperSize = qxpsA5;
  auto P = QXPaginateDocument(E.GetData(), Settings, TQXFormatDevice{192, 192, &Device});
  EXPECT_EQ(T->Calls, 1);
  EXPECT_GE(T->PartCount, 2);
  // The table is the only item, so every page holds exactly one part of it.
  EXPECT_EQ(T->PartCount, P->PageCount());
  EXPECT_EQ(T->Seen, &Device);
  EXPECT_EQ(T->GetScreenAndDevice(), &Device);
  // A table that fits is not split and the hook does not run.
  TCustomQuillon Small;
  auto* S = static_cast<TSplitWatcher*>(Small.GetData().AddItem(std::make_unique<TSplitWatcher>()));
  // Two of the 40 rows remain, which fit on one page.
  S->DeleteRows(2, 38);
  QXPaginateDocument(Small.GetData(), Settings, TQXFormatDevice{192, 192, &Device});
  EXPECT_EQ(S->Calls, 0);
}

TEST(QXPages, PageSizesOrientationAndMargins) {
  struct Case {
    TQXPaperSize Paper;
    bool Landscape;
    double W, H;
  };
  for (const Case& C : {Case{qxpsA4, false, 210, 297}, Case{qxpsA4, true, 297, 210},
                        Case{qxpsLetter, false, 215.9, 279.4}, Case{qxpsLetter, true, 279.4, 215.9}}) {
    TQXPageSettings S;
    S.PaperSize = C.Paper;
    S.Landscape = C.Landscape;
    EXPECT_DOUBLE_EQ(S.PageWidthMM(), C.W);
    EXPECT_DOUBLE_EQ(S.PageHeightMM(), C.H);
    TCustomQuillon E;
    E.GetData().AddText(u"x");
    auto P = QXPaginateDocument(E.GetData(), S, TQXFormatDevice{});
    // For upright A4, 210 / 25.4 * 96 is about 793.7 pixels. The default margins of 20 mm leave
    // 170 mm, about 642.5 pixels, as the formatting width.
    EXPECT_NEAR(P->PageWidth, C.W / 25.4 * 96, 0.01);
    EXPECT_NEAR(P->ContentRect.Left, 20 / 25.4 * 96, 0.01);
    EXPECT_NEAR(P->Formatted->Width, (C.W - 40) / 25.4 * 96, 0.01);
  }
  TQXPageSettings Bad;
  // Together 220 mm, more than a 210 mm page is wide, so no room is left for content.
  Bad.LeftMarginMM = Bad.RightMarginMM = 110;
  TCustomQuillon E;
  EXPECT_THROW(QXPaginateDocument(E.GetData(), Bad, TQXFormatDevice{}), EQuillonError);
}

}  // namespace
}  // namespace qx

namespace qx {
namespace {

TEST(QXPages, PageSettingsAreStoredWithTheDocument) {
  TCustomQuillon E;
  test::LoadText(E, "qxf 1\npage paper=letter landscape left=10 top=12.5 right=10 bottom=15\ntext \"x\"\n");
  const TQXPageSettings& P = E.GetData().GetRootProperties().PageSettings;
  EXPECT_EQ(P.PaperSize, qxpsLetter);
  EXPECT_TRUE(P.Landscape);
  EXPECT_DOUBLE_EQ(P.TopMarginMM, 12.5);
  EXPECT_DOUBLE_EQ(P.BottomMarginMM, 15);
  const std::string Saved = test::SaveText(E);
  EXPECT_NE(Saved.find("page paper=letter landscape left=10 top=12.5 right=10 bottom=15"), std::string::npos) << Saved;
  // The binary encoding keeps them too; a document with the defaults stores none.
  TMemoryStream M;
  E.SaveQXFToStream(M);
  // Saving leaves the position at the end, and loading has to start at the first byte.
  M.SetPosition(0);
  TCustomQuillon Back;
  Back.LoadQXFFromStream(M);
  EXPECT_EQ(Back.GetData().GetRootProperties().PageSettings.PaperSize, qxpsLetter);
  EXPECT_DOUBLE_EQ(Back.GetData().GetRootProperties().PageSettings.TopMarginMM, 12.5);
  TCustomQuillon Plain;
  test::LoadText(Plain, "qxf 1\ntext \"x\"\n");
  // The space in the search text tells a page line from words that merely begin the same way, such
  // as pagebreak.
  EXPECT_EQ(test::SaveText(Plain).find("page "), std::string::npos);
  test::LoadText(Plain, "qxf 1\npage paper=custom width=100 height=50\n");
  // Without the word landscape the page stands upright, so the shorter side, 50, is the width
  // although the file gives width=100.
  EXPECT_DOUBLE_EQ(Plain.GetData().GetRootProperties().PageSettings.PageWidthMM(), 50);
  // An unknown paper, a negative margin, a zero width and an unknown key must each make the load
  // fail.
  for (const char* Bad : {"page paper=a3\n", "page left=-1\n", "page width=0 paper=custom\n", "page colour=1\n"})
    EXPECT_THROW(test::LoadText(Plain, std::string("qxf 1\n") + Bad), EQuillonError) << Bad;
}

}  // namespace
}  // namespace qx
