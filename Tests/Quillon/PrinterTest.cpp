// Painting and printing: pages rendered to bitmaps (text, cell colours, grid lines, pictures,
// colour modes), PDF output checked with poppler, the table and cell drawing hooks with their
// rectangles and page parts, and the printer's argument checks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Graphics/Bitmap.h"
#include "Graphics/Picture.h"
#include "Quillon/QXPages.h"
#include "Quillon/QXPrinter.h"
#include "Quillon/QXTable.h"
#include "QuillonTestUtil.h"
#include "Support/PictureSamples.h"
#include "Support/Render.h"

namespace qx {
namespace {

namespace fs = std::filesystem;

// Renders documents to bitmaps and PDF through TQXDocumentPrinter and checks pixels, rectangles
// and hook calls. The printer paginates the editor's document, and GetPages gives that layout; a
// test adds the corner of ContentRect to a layout rectangle to find the pixel to probe. This works
// without scaling where printer and rendering both use 96 pixels per inch. The hook tests place
// logging tables and cells in the document, which write into a THookLog held by the test. PDF
// output is read back with command line tools.
const std::string Head = "qxf 1\nunits pixels\n"
                         "textstyle \"Normal text\" font=\"DejaVu Sans\" size=12\n"
                         "textstyle \"Red\" font=\"DejaVu Sans\" size=40 bold color=#FFFF0000\n"
                         "parastyle \"Plain\"\n";

// Red, green and blue sit in bits 16, 8 and 0, and alpha is ignored. Neighbouring channels may
// differ by up to 7, which lets small rounding differences pass; pure red differs by 255 and
// fails.
bool IsGrey(TAlphaColor C) {
  const int R = (C >> 16) & 0xFF, G = (C >> 8) & 0xFF, B = C & 0xFF;
  return std::abs(R - G) < 8 && std::abs(G - B) < 8;
}

// Pixels of B in the rectangle (device pixels) whose colour satisfies Test.
template <typename F>
int Count(const TBitmap& B, int L, int T, int R, int Bo, F&& Test) {
  // The right and bottom edges are exclusive. The rectangle is clipped to the bitmap, so callers
  // may pass one that sticks out, and one wholly outside gives 0.
  int N = 0;
  for (int y = std::max(0, T); y < std::min(B.GetHeight(), Bo); ++y)
    for (int x = std::max(0, L); x < std::min(B.GetWidth(), R); ++x) N += Test(B.GetPixel(x, y)) ? 1 : 0;
  return N;
}

TEST(QXPrinterRender, PageBitmapShowsTextCellColoursGridAndPictures) {
  TCustomQuillon E;
  test::LoadText(E, Head + "text 1 \"Big red\"\n"
                           "table rows=1 cols=2 grid=2 gridcolor=#FF0000FF\n  row\n"
                           "    cell width=100 height=60 color=#FF00FF00\n    end\n"
                           "    cell width=100\n      text \"x\"\n    end\nend\n");
  TQXDocumentPrinter P(E, 96);
  ASSERT_EQ(P.GetPageCount(), 1);
  auto B = P.RenderPage(0, 96);
  // 210 mm gives 793.7 pixels and 297 mm gives 1122.5, each rounded to a whole pixel.
  EXPECT_EQ(B->GetWidth(), 794);  // A4 at 96 pixels per inch
  EXPECT_EQ(B->GetHeight(), 1123);
  const TQXPagedDocument& Pages = P.GetPages();
  const int L = static_cast<int>(Pages.ContentRect.Left), T = static_cast<int>(Pages.ContentRect.Top);
  const auto& Line0 = Pages.Formatted->Lines[0];
  // The red text in its line.
  EXPECT_GT(Count(*B, L, T, L + static_cast<int>(Line0.Width), T + static_cast<int>(Line0.Height),
                  [](TAlphaColor C) { return ((C >> 16) & 0xFF) > 200 && ((C >> 8) & 0xFF) < 60; }),
            100);
  // The green cell and the blue grid around it.
  const auto& Table = *Pages.Formatted->Tables[0];
  const int TX = L + static_cast<int>(Table.Left), TY = T + static_cast<int>(Pages.Formatted->Lines[1].Top);
  const TRectF Cell = Table.CellRect(0, 0, 1, 1);
  // The first cell has no text and its centre is far from the grid, so the pixel must be the plain
  // fill colour.
  EXPECT_EQ(B->GetPixel(TX + static_cast<int>(Cell.CenterPoint().X), TY + static_cast<int>(Cell.CenterPoint().Y)),
            0xFF00FF00u);
  EXPECT_EQ(B->GetPixel(TX + 1, TY + 20), 0xFF0000FFu);  // the page's margin is no whole pixel
}

// A shared line shows when either neighbour draws it; a side neither draws stays blank.
TEST(QXPrinterRender, CellsDrawOnlyTheGridSidesTheyShow) {
  struct TCase {
    const char* Name;
    // The cases show the bits: 1 is the left side, 2 the top, 4 the right and 8 the bottom. So 11
    // lacks the right side, 14 the left and 13 the top. With 11 beside 14 neither cell draws the
    // shared line; with 11 beside 15 the right cell still does.
    int Left, Right;  // borders= of the two cells
    bool Shared, Outer, Top;
  } Cases[] = {
      {"all", 15, 15, true, true, true},
      {"one-neighbour-draws", 11, 15, true, true, true},
      {"neither-draws", 11, 14, false, true, true},
      {"no-outer-right", 15, 11, true, false, true},
      {"no-tops", 13, 13, true, true, false},
  };
  for (const TCase& Case : Cases) {
    TCustomQuillon E;
    test::LoadText(E, Head + "table rows=1 cols=2 grid=2 gridcolor=#FF0000FF\n  row\n    cell width=100 height=60 borders=" +
                          std::to_string(Case.Left) + "\n    end\n    cell width=100 height=60 borders=" +
                          std::to_string(Case.Right) + "\n    end\nend\n");
    TQXDocumentPrinter P(E, 96);
    auto B = P.RenderPage(0, 96);
    const TQXPagedDocument& Pages = P.GetPages();
    const auto& Table = *Pages.Formatted->Tables[0];
    const float TX = Pages.ContentRect.Left + Table.Left, TY = Pages.ContentRect.Top + Pages.Formatted->Lines[0].Top;
    const TRectF A = Table.CellRect(0, 0, 1, 1), Z = Table.CellRect(0, 1, 1, 1);
    // Takes a point in table coordinates. The grid is 2 pixels wide, so the checks step one pixel
    // out from a cell edge to land on the line.
    const auto Blue = [&](float X, float Y) { return B->GetPixel(int(TX + X), int(TY + Y)) == 0xFF0000FFu; };
    const float MidY = A.CenterPoint().Y;
    EXPECT_EQ(Blue(A.Right + 1, MidY), Case.Shared) << Case.Name;
    EXPECT_EQ(Blue(Z.Right + 1, MidY), Case.Outer) << Case.Name;
    EXPECT_EQ(Blue(A.CenterPoint().X, A.Top - 1), Case.Top) << Case.Name;
    // Every left cell in the cases has bit 1 and every right cell has bit 8, so these two sides
    // are expected each time.
    EXPECT_TRUE(Blue(A.Left - 1, MidY)) << Case.Name;
    EXPECT_TRUE(Blue(Z.CenterPoint().X, Z.Bottom + 1)) << Case.Name;
    // HasFailure covers the whole test, so after one failed case the later ones are saved as well.
    // Setting QX_RENDER_ALL saves every case.
    if (::testing::Test::HasFailure() || std::getenv("QX_RENDER_ALL"))
      test::SaveRender(*B, std::string("cell-borders-") + Case.Name);
  }
}

TEST(QXPrinterRender, PictureIsDrawnAtItsPlaceAndGreyModeDropsColour) {
  std::vector<std::uint32_t> Red(20 * 10, 0xFFFF0000);
  auto Bytes = test::EncodePng(20, 10, Red);
  TCustomQuillon E;
  test::LoadText(E, Head + "text 1 \"Red\"\n");
  auto G = std::make_unique<TQXGraphicFM>();
  G->LoadFromBytes(Bytes);
  auto Pic = std::make_unique<TQXGraphicItemInfo>(std::move(G));
  Pic->ImageWidth = 40;  // height follows: 20
  // Keeps the picture in the paragraph of the text, so that it stands to the right of the word and
  // the area left of it holds the text alone.
  Pic->SetStart(qxisContinue);
  E.GetData().AddItem(std::move(Pic));
  TQXDocumentPrinter P(E, 96);
  const auto& F = *P.GetPages().Formatted;
  ASSERT_EQ(F.DrawItems.size(), 2u);
  const TRectF R = F.DrawItems[1].Rect;
  EXPECT_FLOAT_EQ(R.Width(), 40);
  EXPECT_FLOAT_EQ(R.Height(), 20);
  auto B = P.RenderPage(0, 96);
  const int X = static_cast<int>(P.GetPages().ContentRect.Left + R.CenterPoint().X);
  const int Y = static_cast<int>(P.GetPages().ContentRect.Top + R.CenterPoint().Y);
  EXPECT_EQ(B->GetPixel(X, Y), 0xFFFF0000u);
  // The colour mode is read when a page is rendered, so the same printer can draw both versions
  // from one layout.
  P.Options.ColorMode = qxcmGrayScale;
  auto Grey = P.RenderPage(0, 96);
  // The text turns grey; pictures keep their colours.
  const int PicLeft = static_cast<int>(P.GetPages().ContentRect.Left + R.Left);
  // Only the strip left of the picture is searched, over the full page height, because the picture
  // itself stays red.
  EXPECT_EQ(Count(*Grey, 0, 0, PicLeft, Grey->GetHeight(), [](TAlphaColor C) { return !IsGrey(C); }), 0);
  EXPECT_EQ(Grey->GetPixel(X, Y), 0xFFFF0000u);
}

TEST(QXPrinterRender, ResolutionsAndPagesAreChecked) {
  TCustomQuillon E;
  EXPECT_THROW(TQXDocumentPrinter(E, 10), EQuillonError);
  TQXDocumentPrinter P(E);
  EXPECT_EQ(P.GetPageCount(), 1);
  // Without a resolution argument the printer works at 300 pixels per inch.
  EXPECT_EQ(P.GetScreenAndDevice().DevicePpiX, 300);
  // A page number past the end and a resolution out of range raise different exceptions. With one
  // page, 0 is the only valid number.
  EXPECT_THROW(P.RenderPage(1, 96), EListError);
  EXPECT_THROW(P.RenderPage(0, 5000), EQuillonError);
  auto Small = P.RenderPage(0, 30);
  EXPECT_EQ(Small->GetWidth(), 248);  // 210 mm at 30 pixels per inch
}

// --- hooks -----------------------------------------------------------------------------------

struct THookLog {
  // The tables and cells keep a plain pointer to the log. Each test declares it before the editor,
  // so it is still there when the editor destroys its items.
  int BeginDraw = 0;
  bool BeginDrawPrinting = false;
  std::vector<std::pair<int, int>> AfterBackground;
  std::vector<TRectF> AfterBackgroundRects;
  std::vector<std::pair<int, int>> InCell;
  std::vector<std::pair<int, int>> Extra;  // first and last row
  std::vector<int> ExtraBackgroundPages;
  const TQXScreenAndDevice* PSaD = nullptr;
};

class TLoggedCell : public TQXTableCellData {
 public:
  TLoggedCell(TQXTableItemInfo* T, THookLog* L, bool Extra) : TQXTableCellData(T), FLog(L), FExtra(Extra) {}
  bool HasExtraBackground() const override { return FExtra; }
  void DrawExtraBackground(TQXFMXCanvas*, const TRectF&, bool, bool, const TQXScreenAndDevice*, float,
                           TQXTableItemFormattingInfo&, bool, int LocalPageNo) override {
    // Records which part of the cell is being drawn. The count starts at 1, so a 2 means that the
    // cell continues from an earlier page.
    FLog->ExtraBackgroundPages.push_back(LocalPageNo);
  }

 private:
  THookLog* FLog;
  bool FExtra;
};

class TLoggedTable : public TQXTableItemInfo {
 public:
  // The cells are made here and not through a base constructor argument. By now FLog and FExtra
  // are set and a virtual call reaches this class's GetCellClass; during the base constructor it
  // would reach the base version.
  TLoggedTable(int Rows, THookLog* L, bool Extra) : FLog(L), FExtra(Extra) { InitCells(Rows, 2); }
  TQXTableCellClass GetCellClass() const override {
    // Captures the log pointer and the flag by value, so the returned function does not depend on
    // this table object.
    return [L = FLog, X = FExtra](TQXTableItemInfo& T) { return std::make_unique<TLoggedCell>(&T, L, X); };
  }
  void BeginDraw(bool Printing) override {
    ++FLog->BeginDraw;
    FLog->BeginDrawPrinting = Printing;
  }
  void AfterDrawCellBackground(TQXFMXCanvas* Canvas, const TRectF& R, int Row, int Col, bool, bool,
                               const TQXScreenAndDevice* PSaD, TQXTableItemFormattingInfo&) override {
    EXPECT_NE(Canvas, nullptr);
    FLog->AfterBackground.emplace_back(Row, Col);
    FLog->AfterBackgroundRects.push_back(R);
    FLog->PSaD = PSaD;
  }
  void DrawExtraInCell(int Row, int Col, float, float, float, float, TQXFMXCanvas*) override {
    FLog->InCell.emplace_back(Row, Col);
  }
  void DrawExtra(float, float, TQXFMXCanvas*, int FirstRow, int LastRow, float, float, float, float) override {
    FLog->Extra.emplace_back(FirstRow, LastRow);
  }

 private:
  THookLog* FLog;
  bool FExtra;
};

TEST(QXPrinterHooks, TableHooksRunPerCellWithTheCellRectangles) {
  THookLog Log;
  TCustomQuillon E;
  auto* T = static_cast<TLoggedTable*>(E.GetData().AddItem(std::make_unique<TLoggedTable>(2, &Log, false)));
  // The arguments are row, column, column span and row span.
  T->MergeCells(0, 0, 2, 1);  // row 0: one cell over both columns
  TQXDocumentPrinter P(E, 96);
  P.RenderPage(0, 96);
  EXPECT_EQ(Log.BeginDraw, 1);
  EXPECT_TRUE(Log.BeginDrawPrinting);
  // The covered cell (0, 1) gets no call of its own, so three calls remain of four grid positions,
  // in row order.
  EXPECT_EQ(Log.AfterBackground, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {1, 1}}));
  EXPECT_EQ(Log.InCell, Log.AfterBackground);
  // The table is not split, so a single call covers rows 0 to 1.
  EXPECT_EQ(Log.Extra, (std::vector<std::pair<int, int>>{{0, 1}}));
  EXPECT_EQ(Log.PSaD, &P.GetScreenAndDevice());
  const auto& Fmt = *P.GetPages().Formatted->Tables[0];
  const float X0 = P.GetPages().ContentRect.Left, Y0 = P.GetPages().ContentRect.Top;
  const TRectF Spanned = Log.AfterBackgroundRects[0];
  EXPECT_FLOAT_EQ(Spanned.Left, X0 + Fmt.ColLefts[0]);
  // The merged rectangle runs to the right edge of column 1 and takes in the grid line between the
  // columns; adding up the two widths would come out short.
  EXPECT_FLOAT_EQ(Spanned.Right, X0 + Fmt.ColLefts[1] + Fmt.ColWidths[1]);
  EXPECT_FLOAT_EQ(Spanned.Top, Y0 + Fmt.RowTops[0]);
  EXPECT_FLOAT_EQ(Log.AfterBackgroundRects[2].Bottom, Y0 + Fmt.RowTops[1] + Fmt.RowHeights[1]);
}

TEST(QXPrinterHooks, CellsWithAnExtraBackgroundDrawItOnTheirFirstPartOnly) {
  THookLog Log;
  TCustomQuillon E;
  auto* T = static_cast<TLoggedTable*>(E.GetData().AddItem(std::make_unique<TLoggedTable>(80, &Log, true)));
  // A column span of 1 and a row span of 50.
  T->MergeCells(30, 0, 1, 50);  // rows 30..79 of column 0: cut by the page end
  TQXDocumentPrinter P(E, 96);
  ASSERT_EQ(P.GetPageCount(), 2);
  const auto& Second = (*P.GetPages().TableParts[0])[1];
  ASSERT_TRUE(Second.HasColFlags());
  EXPECT_EQ(Second.ColFlags[0], 1);
  P.RenderPage(0, 50);
  P.RenderPage(1, 50);
  EXPECT_TRUE(Log.AfterBackground.empty());  // the cells draw their own background
  // Every cell once, and the merged area once more where page 2 continues it.
  EXPECT_EQ(Log.ExtraBackgroundPages.size(), 80u + 31u + 1u);
  EXPECT_EQ(std::count(Log.ExtraBackgroundPages.begin(), Log.ExtraBackgroundPages.end(), 2), 1);
}

// --- PDF ---------------------------------------------------------------------------------------

std::string Output(const std::string& Cmd) {
  std::string Out;
  if (FILE* P = popen(Cmd.c_str(), "r")) {
    char Buf[4096];
    while (std::size_t N = std::fread(Buf, 1, sizeof Buf, P)) Out.append(Buf, N);
    // A failed command yields an empty string, so the searches in its output fail too instead of
    // matching partial text.
    if (pclose(P) != 0) Out.clear();
  }
  return Out;
}

TEST(QXPrinterPdf, PdfKeepsTheTextSearchableOnePagePerBreak) {
  if (std::system("command -v pdftotext >/dev/null 2>&1") != 0) GTEST_SKIP() << "poppler-utils missing";
  TCustomQuillon E;
  test::LoadText(E, Head + "text \"First page text\"\npara pagebreak\ntext \"Zweite Seite: ünïcødé\"\n"
                           "para pagebreak\ntext 1 \"Third\"\n");
  // Set before the printer is made, so that its pages are laid out for this paper.
  E.GetData().GetRootProperties().PageSettings.PaperSize = qxpsLetter;
  E.GetData().GetRootProperties().PageSettings.Landscape = true;
  // The process id keeps test processes that run at the same time from writing to one file.
  const fs::path File = fs::temp_directory_path() / ("qxprinter-" + std::to_string(getpid()) + ".pdf");
  TQXDocumentPrinter P(E);
  P.PrintToPDF(Utf8ToString(File.string()));
  const std::string Info = Output("pdfinfo \"" + File.string() + "\"");
  EXPECT_NE(Info.find("Pages:           3"), std::string::npos) << Info;
  // PDF sizes are in points, 72 to the inch: 279.4 mm is 11 inches or 792 points, and 215.9 mm is
  // 8.5 inches or 612.
  EXPECT_NE(Info.find("792 x 612 pts (letter)"), std::string::npos) << Info;
  const std::string Text = Output("pdftotext \"" + File.string() + "\" -");
  const std::size_t A = Text.find("First page text"), B = Text.find("Zweite Seite: ünïcødé"), C = Text.find("Third");
  EXPECT_NE(A, std::string::npos) << Text;
  EXPECT_NE(B, std::string::npos) << Text;
  EXPECT_NE(C, std::string::npos) << Text;
  EXPECT_LT(A, B);
  EXPECT_LT(B, C);
  // The tool writes a form feed at the end of each page.
  EXPECT_NE(Text.substr(A, B - A).find('\f'), std::string::npos);  // a page ends between them
  // The checks above use EXPECT, which carries on after a failure, so the file is removed in that
  // case too.
  fs::remove(File);
  // Into a stream: the same document.
  TMemoryStream M;
  P.PrintToPDF(M);
  // ASSERT stops the test here, so the five bytes below are read only when the stream holds them.
  ASSERT_GT(M.GetSize(), 100);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(M.Memory()), 5), "%PDF-");
}

}  // namespace
}  // namespace qx

namespace qx {
namespace {

// A rectangular custom item of a fixed picture size, painted by the default frame painting.
class TBoxItem : public TQXRectItemInfo {
 public:
  TBoxItem() : TQXRectItemInfo(-301) {}
  // Sizes are given for 96 pixels per inch and scaled in whole numbers: at 192 the width is 30 *
  // 192 / 96 = 60.
  int GetImageWidth(const TQXStyle&, int Ppi) const override { return 30 * Ppi / 96; }
  int GetImageHeight(const TQXStyle&, int Ppi) const override { return 10 * Ppi / 96; }
  int Printed = 0;
  void Print(TQXFMXCanvas* Canvas, float X, float Y, float X2, bool Printing, bool Preview, bool Correction,
             const TQXScreenAndDevice* PSaD, const TQXMultiDrawItemPart* Part, TQXColorMode ColorMode,
             TCustomQXData& Data, const TQXDrawItem& DrawItem, int PageNo, bool ForMetafile) override {
    ++Printed;
    EXPECT_EQ(PageNo, 0);
    EXPECT_NE(PSaD, nullptr);
    // The frame and background come from the base class. Without this call the item would be
    // counted but leave no pixels to check.
    TQXRectItemInfo::Print(Canvas, X, Y, X2, Printing, Preview, Correction, PSaD, Part, ColorMode, Data, DrawItem,
                           PageNo, ForMetafile);
  }

 protected:
  std::unique_ptr<TCustomQXItemInfo> CloneItem() const override { return std::make_unique<TBoxItem>(); }
};

TEST(QXPrinterItems, RectangleItemsTakeTheirFrameAndPaintIt) {
  TCustomQuillon E;
  E.GetData().AddText(u"x");
  auto Box = std::make_unique<TBoxItem>();
  Box->SetStart(qxisContinue);
  Box->Padding = 2;
  Box->BorderWidth = 3;
  Box->HSpacing = 5;
  Box->VSpacing = 1;
  Box->BorderColor = 0xFFFF00FF;
  Box->BackgroundColor = 0xFF00FFFF;
  // Box is empty after the move; the document owns the item and B only points to it.
  auto* B = static_cast<TBoxItem*>(E.GetData().AddItem(std::move(Box)));
  // At 192 pixels per inch every length doubles.
  EXPECT_FLOAT_EQ(B->GetWidth(E.GetStyle(), 192, 1), 60 + 2 * 20);
  // The two directions have separate resolutions: only the horizontal one is doubled, so the width
  // scales to 100 while the height stays 10 + 12 = 22.
  const TQXScreenAndDevice Device{96, 96, 192, 96};
  EXPECT_FLOAT_EQ(B->GetWidthEx(E.GetStyle(), &Device, 96, 1), 60 + 2 * 20);
  EXPECT_FLOAT_EQ(B->GetHeightEx(E.GetStyle(), &Device, 96, 1), 10 + 2 * 6);

  TQXDocumentPrinter P(E, 96);
  const auto& F = *P.GetPages().Formatted;
  ASSERT_EQ(F.DrawItems.size(), 2u);
  const TRectF R = F.DrawItems[1].Rect;
  EXPECT_FLOAT_EQ(R.Width(), 30 + 2 * 10);
  EXPECT_FLOAT_EQ(R.Height(), 10 + 2 * 6);
  auto Bitmap = P.RenderPage(0, 96);
  EXPECT_EQ(B->Printed, 1);
  const float X0 = P.GetPages().ContentRect.Left + R.Left, Y0 = P.GetPages().ContentRect.Top + R.Top;
  // Outer spacing (5 across, 1 down), then 3 pixels of border, then the background.
  auto At = [&](float DX, float DY) {
    // The page margin of 20 mm is about 75.6 pixels, so the sum is fractional and is rounded down
    // to the pixel that contains the point.
    return Bitmap->GetPixel(static_cast<int>(std::floor(X0 + DX)), static_cast<int>(std::floor(Y0 + DY)));
  };
  // Across, the border covers 5 to 8, so 6.5 is inside it; down, it covers 1 to 4, so 2.5 is. The
  // point (25, 11) is the centre of the 50 by 22 item, and 2 across lies in the outer spacing,
  // where the white page shows.
  EXPECT_EQ(At(6.5f, 8), 0xFFFF00FFu);
  EXPECT_EQ(At(25, 2.5f), 0xFFFF00FFu);
  EXPECT_EQ(At(25, 11), 0xFF00FFFFu);
  EXPECT_EQ(At(2, 11), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace qx
