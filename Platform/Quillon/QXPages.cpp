// Page splitting (see QXPages.h).
#include "Quillon/QXPages.h"

#include <algorithm>

#include "Quillon/QXData.h"
#include "Quillon/QXFormatter.h"
#include "Quillon/QXTable.h"

namespace qx {

// Works out page sizes and distributes the lines of a formatted document over pages.
// QXPaginateDocument turns millimetres into device pixels, formats the data to the content width
// and hands the result to QXSplitIntoPages. There a TSplitter goes through the lines once in
// document order, tracking the height used on the current page, and opens a page when something
// does not fit. Tables that cannot be placed whole are cut between rows into parts, which are
// stored per table beside the pages.
double TQXPageSettings::PageWidthMM() const {
  double W = CustomWidthMM, H = CustomHeightMM;
  switch (PaperSize) {
    case qxpsA4: W = 210; H = 297; break;
    case qxpsLetter: W = 215.9; H = 279.4; break;
    case qxpsLegal: W = 215.9; H = 355.6; break;
    case qxpsA5: W = 148; H = 210; break;
    case qxpsCustom: break;
  }
  // The sides are compared, not taken as given: A4 is 210 wide upright and 297 in landscape, and a
  // custom 300 by 200 paper is 200 wide upright.
  return Landscape ? std::max(W, H) : std::min(W, H);
}

// Picks the side that PageWidthMM leaves, so the sizes in both switches have to agree.
double TQXPageSettings::PageHeightMM() const {
  double W = CustomWidthMM, H = CustomHeightMM;
  switch (PaperSize) {
    case qxpsA4: W = 210; H = 297; break;
    case qxpsLetter: W = 215.9; H = 279.4; break;
    case qxpsLegal: W = 215.9; H = 355.6; break;
    case qxpsA5: W = 148; H = 210; break;
    case qxpsCustom: break;
  }
  return Landscape ? std::min(W, H) : std::max(W, H);
}

TQXPagedDocument::TQXPagedDocument() = default;
// The unique_ptr members need their types complete where the destructor is defined.
TQXPagedDocument::~TQXPagedDocument() = default;

namespace {

// Holds the position while splitting. FY is the height used on the current page, while FPrevBottom
// is the bottom of the previous line in document coordinates; the two must not be mixed.
class TSplitter {
 public:
  // Requires P.Formatted to be set. Old results are dropped: one empty page remains, and each
  // table starts with a null part list, meaning not split.
  TSplitter(TQXPagedDocument& P, float ContentHeight) : FP(P), FDoc(*P.Formatted), FHeight(ContentHeight) {
    FP.Pages.assign(1, TQXPage{});
    FP.TableParts.clear();
    FP.TableParts.resize(FDoc.Tables.size());
  }

  void Run() {
    for (int i = 0; i < static_cast<int>(FDoc.Lines.size()); ++i) {
      const TQXFormattedLine& L = FDoc.Lines[static_cast<std::size_t>(i)];
      // A break on a page that is still empty is ignored, so a break before the first line makes
      // no blank page.
      if (L.PageBreakBefore && !Page().Lines.empty()) NewPage();
      if (L.Table >= 0) PlaceTable(i, L);
      else PlaceLine(i, L);
    }
  }

 private:
  TQXPage& Page() { return FP.Pages.back(); }
  const TQXPage& Page() const { return FP.Pages.back(); }
  void NewPage() {
    FP.Pages.emplace_back();
    FY = 0;
  }
  // The gap kept above a line: what lies between it and the line before it in the document
  // (paragraph spacing), dropped at the top of a page.
  float Gap(const TQXFormattedLine& L) const {
    return Page().Lines.empty() ? 0 : std::max(0.0f, L.Top - FPrevBottom);
  }

  void PlaceLine(int Index, const TQXFormattedLine& L) {
    float G = Gap(L);
    // With a page height of 100, FY at 90, a gap of 4 and a line of 10, the sum of 104 opens a new
    // page and the gap is dropped. A line taller than the page is placed on an empty page anyway,
    // as another page would not help.
    if (!Page().Lines.empty() && FY + G + L.Height > FHeight) {
      NewPage();
      G = 0;
    }
    Page().Lines.push_back({Index, -1, FY + G});
    FY += G + L.Height;
    FPrevBottom = L.Top + L.Height;
  }

  // A table is placed whole where it fits; otherwise it is cut between rows, starting on this
  // page when its first row fits here.
  void PlaceTable(int Index, const TQXFormattedLine& L) {
    float G = Gap(L);
    // The table moves on only when neither the whole of it nor its first row fits. At FY 80 of
    // 100, a table of 50 with a first row of 15 stays and is cut; with a first row of 30 it starts
    // on the next page.
    if (FY + G + L.Height > FHeight && !Page().Lines.empty() && FY + G + FirstRowsHeight(L) > FHeight) {
      NewPage();
      G = 0;
    }
    if (FY + G + L.Height <= FHeight) {
      Page().Lines.push_back({Index, -1, FY + G});
      FY += G + L.Height;
    } else {
      Split(Index, L, G);
    }
    FPrevBottom = L.Top + L.Height;
  }

  // Height of the table's first row (with the grid lines around it): what must fit for the
  // table to start on the current page.
  float FirstRowsHeight(const TQXFormattedLine& L) const {
    const TQXTableItemFormattingInfo& T = *FDoc.Tables[static_cast<std::size_t>(L.Table)];
    if (T.RowCount() == 0) return L.Height;
    return T.RowTops[0] + T.RowHeights[0] + T.GridWidth;
  }

  // Fills one part per page, beginning below the gap G on the current page. Row tops count from
  // the top of the part: with a grid line of 1 and two rows of 20 they are 1 and 22, and the part
  // is 43 high.
  void Split(int Index, const TQXFormattedLine& L, float G) {
    TQXTableItemFormattingInfo& T = *FDoc.Tables[static_cast<std::size_t>(L.Table)];
    auto Parts = std::make_unique<TQXMultiDrawItemPartsList>();
    const int R = T.RowCount();
    const int Heads = T.Table ? std::clamp(T.Table->HeadingRowCount, 0, R) : 0;
    const float Grid = T.GridWidth;
    int Row = 0;
    bool FirstPart = true;
    while (Row < R) {
      TQXMultiDrawItemPart Part;
      Part.PageNo = static_cast<int>(FP.Pages.size()) - 1;
      float Y = Grid;
      const float Room = FHeight - FY - (FirstPart ? G : 0);
      auto Add = [&](int r) {
        Part.Rows.push_back(r);
        Part.RowTops.push_back(Y);
        Y += T.RowHeights[static_cast<std::size_t>(r)] + Grid;
      };
      if (!FirstPart)
        for (int h = 0; h < Heads && h < Row; ++h) Add(h);
      // Repeated headings do not count as the part's own rows. Without this mark a part could hold
      // headings alone and the outer loop would not advance.
      const std::size_t BodyStart = Part.Rows.size();
      while (Row < R) {
        const float Next = Y + T.RowHeights[static_cast<std::size_t>(Row)] + Grid;
        // Every part shows at least one row of its own, even one taller than a page.
        if (Next > Room && Part.Rows.size() > BodyStart) break;
        Add(Row++);
      }
      // The closing entry is the part's bottom, so RowTops has one entry more than Rows.
      Part.RowTops.push_back(Y);
      Part.Height = Y;
      if (!FirstPart && T.Table) SetContinuationFlags(T, Part);
      // Count() is read before the part is added, so it is the index the part will get.
      Page().Lines.push_back({Index, Parts->Count(), FY + (FirstPart ? G : 0)});
      FY += (FirstPart ? G : 0) + Part.Height;
      Parts->Parts.push_back(std::move(Part));
      FirstPart = false;
      // No page is opened after the last part, so the next line can follow on the same page.
      if (Row < R) NewPage();
    }
    // Runs after the loop, when the list of parts is complete.
    if (T.Table) const_cast<TQXTableItemInfo*>(T.Table)->AfterPageSplitting(T, *Parts, FDoc.Device.ScreenAndDevice);
    FP.TableParts[static_cast<std::size_t>(L.Table)] = std::move(Parts);
  }

  // Flags the columns whose cell on the part's first row belongs to a merged area that began
  // on an earlier row.
  static void SetContinuationFlags(const TQXTableItemFormattingInfo& T, TQXMultiDrawItemPart& Part) {
    const int First = Part.Rows.front(), C = T.ColCount();
    std::vector<int> Flags(static_cast<std::size_t>(C), 0);
    bool Any = false;
    for (int c = 0; c < C; ++c) {
      int MR, MC;
      T.Table->GetMainCell(First, c, MR, MC);
      if (MR < First) {
        Flags[static_cast<std::size_t>(c)] = 1;
        Any = true;
      }
    }
    if (Any) Part.ColFlags = std::move(Flags);
  }

  TQXPagedDocument& FP;
  TQXFormattedDocument& FDoc;
  const float FHeight;
  float FY = 0;
  float FPrevBottom = 0;
};

}  // namespace

void QXSplitIntoPages(TQXPagedDocument& Paged, float ContentHeight) {
  // A height below one pixel is raised to 1.
  TSplitter(Paged, std::max(1.0f, ContentHeight)).Run();
}

std::unique_ptr<TQXPagedDocument> QXPaginateDocument(const TCustomQXData& Data, const TQXPageSettings& Settings,
                                                     const TQXFormatDevice& Device) {
  auto P = std::make_unique<TQXPagedDocument>();
  P->Settings = Settings;
  // An inch is 25.4 mm, so at 96 pixels per inch A4 is about 794 pixels wide, and 20 mm margins
  // leave about 643 for content.
  const double InX = Device.PixelsPerInchX / 25.4, InY = Device.PixelsPerInchY / 25.4;
  P->PageWidth = static_cast<float>(Settings.PageWidthMM() * InX);
  P->PageHeight = static_cast<float>(Settings.PageHeightMM() * InY);
  P->ContentRect = {static_cast<float>(Settings.LeftMarginMM * InX), static_cast<float>(Settings.TopMarginMM * InY),
                    P->PageWidth - static_cast<float>(Settings.RightMarginMM * InX),
                    P->PageHeight - static_cast<float>(Settings.BottomMarginMM * InY)};
  // Checked before formatting, which needs a usable width.
  if (P->ContentRect.Width() < 1 || P->ContentRect.Height() < 1)
    throw EQuillonError(u"The page margins leave no room for the document");
  P->Formatted = QXFormatDocument(Data, P->ContentRect.Width(), Device);
  QXSplitIntoPages(*P, P->ContentRect.Height());
  return P;
}

}  // namespace qx
