// Painting of formatted documents (see QXPainter.h).
#include "Quillon/QXPainter.h"

#include <algorithm>
#include <unordered_map>

#include "Graphics/Canvas.h"
#include "Quillon/QXData.h"
#include "Quillon/QXPages.h"
#include "Quillon/QXTable.h"
#include "Quillon/QXTextLayout.Private.h"
#include "Quillon/QXUtils.h"

namespace qx {
namespace {

using namespace layout;

// Draws a formatted document on a canvas, either one page of it (QXPaintPage) or all of it unpaged
// (QXPaintDocument). Both create a TPainter for the call and reach PaintLine, which passes a line
// on to the text, rule or table code. PaintTable finds the rectangle of each visible cell, and
// PaintCell paints the cell's own document through PaintAll, so nested tables recurse through the
// same painter. During the call the painter keeps wrapped canvases and fonts per style and the
// layout of the latest paragraph. DX and DY move document coordinates to the canvas.
class TPainter {
 public:
  TPainter(TCanvas& Canvas, const TQXPaintOptions& Options, bool Printing, int PageNo)
      : FCanvas(Canvas), FCr(Canvas.GetContext()), FOptions(Options), FPrinting(Printing), FPageNo(PageNo),
        FEngine(TTextEngine::ForThread()) {}
  ~TPainter() {
    // Each wrapped canvas goes back to the graphic interface that made it, which is why the two
    // are stored together.
    for (auto& KV : FWrapped) KV.second.GI->ReleaseCanvas(KV.second.Canvas, true);
  }
  // A copy would release the same wrapped canvases a second time.
  TPainter(const TPainter&) = delete;
  TPainter& operator=(const TPainter&) = delete;

  // Paints line Index of Doc moved by (DX, DY); Part is the page part of a table line.
  void PaintLine(const TQXFormattedDocument& Doc, int Index, float DX, float DY, int Part,
                 const TQXMultiDrawItemPartsList* Parts);
  void PaintAll(const TQXFormattedDocument& Doc, float DX, float DY) {
    for (int i = 0; i < static_cast<int>(Doc.Lines.size()); ++i) PaintLine(Doc, i, DX, DY, -1, nullptr);
  }

 private:
  struct TWrapped {
    TQXGraphicInterface* GI;
    TQXFMXCanvas* Canvas;
  };
  // The canvas object of Style's graphic interface, wrapped once per painting.
  TQXFMXCanvas* CanvasFor(const TQXStyle& Style, TQXGraphicInterface*& GI) {
    // A new map entry starts with null pointers, so a null GI means that this style has no wrapped
    // canvas yet.
    auto& W = FWrapped[&Style];
    if (!W.GI) {
      W.GI = &Style.GetGraphicInterface();
      W.Canvas = W.GI->WrapCanvas(&FCanvas, true);
    }
    GI = W.GI;
    return W.Canvas;
  }
  TAlphaColor Back(const TCustomQXData& Data, TAlphaColor C) const {
    return QX_GetBackColor(Data.GetParentControl(), C, FOptions.ColorMode, FOptions.DarkMode);
  }
  TAlphaColor Fore(const TCustomQXData& Data, TAlphaColor C) const {
    return QX_GetColor(Data.GetParentControl(), C, FOptions.ColorMode, FOptions.DarkMode);
  }
  void PaintTextLine(const TQXFormattedDocument& Doc, const TQXFormattedLine& L, float DX, float DY);
  void PaintRule(const TQXFormattedDocument& Doc, const TQXFormattedLine& L, float DX, float DY);
  void PaintTable(const TQXFormattedDocument& Doc, TQXTableItemFormattingInfo& T, float X, float Y,
                  const TQXMultiDrawItemPart* Part, int PartNo);
  void PaintCell(const TQXFormattedDocument& Doc, TQXTableItemFormattingInfo& T, TQXTableCellData& Cell, int Row,
                 int Col, const TRectF& R, float Consumed, bool Continued, int LocalPageNo);

  TCanvas& FCanvas;
  cairo_t* FCr;
  const TQXPaintOptions FOptions;
  const bool FPrinting;
  const int FPageNo;
  TTextEngine& FEngine;
  // Keyed by the address of the style, so the styles must stay alive and in place while the
  // painter exists.
  std::unordered_map<const TQXStyle*, TWrapped> FWrapped;
  std::unordered_map<const TQXStyle*, std::unique_ptr<TFontCache>> FFonts;
  // The paragraph piece whose layout the engine holds now.
  const TQXFormattedDocument* FLayoutDoc = nullptr;
  int FLayoutPara = -1;
  // Valid only for the paragraph named by FLayoutDoc and FLayoutPara; a null FLayoutDoc forces a
  // rebuild.
  PangoLayout* FLayout = nullptr;
  TPieceText FText;
};

void TPainter::PaintLine(const TQXFormattedDocument& Doc, int Index, float DX, float DY, int Part,
                         const TQXMultiDrawItemPartsList* Parts) {
  const TQXFormattedLine& L = Doc.Lines[static_cast<std::size_t>(Index)];
  if (L.Table >= 0) {
    TQXTableItemFormattingInfo& T = *Doc.Tables[static_cast<std::size_t>(L.Table)];
    // Without both a part number and a part list the table is painted whole.
    const TQXMultiDrawItemPart* P = Part >= 0 && Parts ? &(*Parts)[Part] : nullptr;
    PaintTable(Doc, T, DX + T.Left, DY + L.Top, P, Part);
    return;
  }
  if (Doc.Paras[static_cast<std::size_t>(L.Para)].IsText) PaintTextLine(Doc, L, DX, DY);
  else PaintRule(Doc, L, DX, DY);
}

void TPainter::PaintTextLine(const TQXFormattedDocument& Doc, const TQXFormattedLine& L, float DX, float DY) {
  const TCustomQXData& Data = *Doc.Data;
  const TQXStyle& Style = Data.GetStyle();
  const TQXFormattedPara& Para = Doc.Paras[static_cast<std::size_t>(L.Para)];
  // Lines of one paragraph usually follow each other, so a paragraph of five lines is laid out
  // once and then read by IndexInPara. The document is compared too, because cell documents number
  // their paragraphs from zero as well.
  if (FLayoutDoc != &Doc || FLayoutPara != L.Para) {
    auto& Fonts = FFonts[&Style];
    if (!Fonts) Fonts = std::make_unique<TFontCache>(FEngine, Style);
    TColorAdjust Adjust{FOptions.ColorMode, FOptions.DarkMode, Data.GetParentControl()};
    // Colours need adjusting only outside the plain colour mode or in dark mode; otherwise the
    // layout is built without an adjuster.
    const bool Plain = FOptions.ColorMode == qxcmColor && !FOptions.DarkMode;
    FLayout = BuildPieceLayout(FEngine, *Fonts, Data, Para.FirstItem, Para.LastItem, Para.LayoutWidth, Doc.Device,
                               FText, Plain ? nullptr : &Adjust);
    FLayoutDoc = &Doc;
    FLayoutPara = L.Para;
  }
  if (PangoLayoutLine* Line = pango_layout_get_line_readonly(FLayout, L.IndexInPara)) {
    cairo_save(FCr);
    // Pango draws a layout line from the current point, taken as the left end of its baseline, so
    // the baseline is used here and not the line's top.
    cairo_move_to(FCr, DX + L.Left, DY + L.Baseline);
    pango_cairo_show_layout_line(FCr, Line);
    cairo_restore(FCr);
  }
  // Objects of the line paint themselves.
  TQXGraphicInterface* GI;
  TQXFMXCanvas* C = nullptr;
  for (int d = L.FirstDrawItem; d < L.FirstDrawItem + L.DrawItemCount; ++d) {
    const TQXDrawItem& D = Doc.DrawItems[static_cast<std::size_t>(d)];
    TCustomQXItemInfo* It = Data.GetItem(D.ItemNo);
    if (It->IsText() || It->StyleNo == qxsTab || It->AsMarker()) continue;
    // The canvas is wrapped at the first object found, so lines of pure text do not need it.
    if (!C) C = CanvasFor(Style, GI);
    auto& MData = const_cast<TCustomQXData&>(Data);
    // Item rectangles are in document coordinates, so the same DX and DY apply as for the text.
    // Print also receives the right edge of the line and the page number.
    if (FPrinting)
      It->Print(C, DX + D.Rect.Left, DY + D.Rect.Top, DX + L.Left + L.Width, true, FOptions.Preview, false,
                Doc.Device.ScreenAndDevice, nullptr, FOptions.ColorMode, MData, D, FPageNo, false);
    else
      It->Paint(DX + D.Rect.Left, DY + D.Rect.Top, C, {}, D, MData, false, false);
  }
}

void TPainter::PaintRule(const TQXFormattedDocument& Doc, const TQXFormattedLine& L, float DX, float DY) {
  const TCustomQXData& Data = *Doc.Data;
  const TQXDrawItem& D = Doc.DrawItems[static_cast<std::size_t>(L.FirstDrawItem)];
  // An item of another type paints nothing here.
  const auto* B = dynamic_cast<const TQXBreakItemInfo*>(Data.GetItem(D.ItemNo));
  if (!B) return;
  const TQXStyle& Style = Data.GetStyle();
  TQXGraphicInterface* GI;
  TQXFMXCanvas* C = CanvasFor(Style, GI);
  // At least one device pixel, so that a thin rule does not vanish at low resolution.
  const float W = std::max(1.0f, QXLengthToDevice(Style, B->LineWidth, Doc.Device, false));
  const float Top = DY + L.Top + (L.Height - W) / 2;
  // A colour of 0 stands for opaque black, which Fore then adapts to the colour mode.
  GI->FillColorRect(C, {DX + L.Left, Top, DX + L.Left + L.Width, Top + W}, Fore(Data, B->Color ? B->Color : 0xFF000000),
                    255);
}

// Paints the whole table when Part is null, otherwise the rows of that part. Both cases run
// through one loop over Rows and Tops, where k is the position in the part and r the row number in
// the table.
void TPainter::PaintTable(const TQXFormattedDocument& Doc, TQXTableItemFormattingInfo& T, float X, float Y,
                          const TQXMultiDrawItemPart* Part, int PartNo) {
  auto* Table = const_cast<TQXTableItemInfo*>(T.Table);
  if (!Table || T.RowCount() == 0 || T.ColCount() == 0) return;
  const int C = T.ColCount();
  std::vector<int> AllRows;
  std::vector<float> AllTops;
  if (!Part) {
    AllRows.resize(static_cast<std::size_t>(T.RowCount()));
    for (int r = 0; r < T.RowCount(); ++r) AllRows[static_cast<std::size_t>(r)] = r;
    AllTops = T.RowTops;
  }
  const std::vector<int>& Rows = Part ? Part->Rows : AllRows;
  const std::vector<float>& Tops = Part ? Part->RowTops : AllTops;
  if (Rows.empty()) return;
  Table->BeginDraw(FPrinting);
  const int N = static_cast<int>(Rows.size());
  for (int k = 0; k < N; ++k) {
    const int r = Rows[static_cast<std::size_t>(k)];
    for (int c = 0; c < C; ++c) {
      TQXTableCellData* Cell = Table->GetCells(r, c);
      int MainRow = r;
      bool Continued = false;
      // A null cell is covered by a merged area whose main cell lies elsewhere.
      if (!Cell) {
        int MR, MC;
        // For an area over rows 2 to 4, a part beginning with row 4 finds main row 2 and paints
        // the area there as continued. This also works after a repeated heading row 0, as 0 lies
        // before row 2. If the previous row of the part is 2 or 3, the area is already painted and
        // is skipped. Only the area's first column gets through, so it is painted once.
        TQXTableCellData* Main = Table->GetMainCell(r, c, MR, MC);
        // A merged area is painted from its main cell, or from the first row of a part that
        // cuts it.
        if (!Main || MC != c || MR == r || (k > 0 && Rows[static_cast<std::size_t>(k - 1)] >= MR)) continue;
        Cell = Main;
        MainRow = MR;
        Continued = true;
      }
      // The span is cut at the last column, so LC below stays a valid index.
      const int CS = std::min(Cell->GetColSpan(), C - c);
      // K2 becomes the last position that the cell reaches within these rows. A cell over rows 1
      // to 4 in a part ending with row 2 stops at row 2. The test for consecutive numbers also
      // stops it at the jump from repeated headings to later rows.
      int K2 = k;
      while (K2 + 1 < N && Rows[static_cast<std::size_t>(K2 + 1)] < MainRow + Cell->GetRowSpan() &&
             Rows[static_cast<std::size_t>(K2 + 1)] == Rows[static_cast<std::size_t>(K2)] + 1)
        ++K2;
      const auto LC = static_cast<std::size_t>(c + CS - 1);
      // The rectangle lies inside the outer grid lines but covers those between the merged rows
      // and columns.
      const TRectF R(X + T.ColLefts[static_cast<std::size_t>(c)], Y + Tops[static_cast<std::size_t>(k)],
                     X + T.ColLefts[LC] + T.ColWidths[LC],
                     Y + Tops[static_cast<std::size_t>(K2)] + T.RowHeights[static_cast<std::size_t>(Rows[static_cast<std::size_t>(K2)])]);
      // The height of the area above this row in the uncut table. With the main row at 50 and this
      // row at 110, the content is moved up by 60.
      const float Consumed = Continued ? T.RowTops[static_cast<std::size_t>(r)] - T.RowTops[static_cast<std::size_t>(MainRow)] : 0;
      PaintCell(Doc, T, *Cell, MainRow, c, R, Consumed, Continued, Continued ? 2 : 1);
    }
  }
  // Template highlighting and the like get the geometry of the part's own rows: those after
  // the repeated heading rows, where the row numbers jump.
  std::size_t Body = 0;
  // For the rows 0, 5, 6 the jump is at position 1, so Body becomes 1. Without a jump it stays 0.
  for (std::size_t i = 1; Part && PartNo > 0 && i < Rows.size(); ++i)
    if (Rows[i] != Rows[i - 1] + 1) {
      Body = i;
      break;
    }
  TQXGraphicInterface* GI;
  TQXFMXCanvas* Cv = CanvasFor(Doc.Data->GetStyle(), GI);
  // The y at which the uncut table would begin if row Rows[Body] lay where this part shows it.
  // With Y at 0, that row at 22 in the part and at 106 in the table, the origin is -84.
  const float OriginY = Y + Tops[Body] - T.RowTops[static_cast<std::size_t>(Rows[Body])];
  Table->DrawExtra(X, OriginY, Cv, Rows[Body], Rows.back(), T.GridWidth, T.GridWidth, 0, 0);
}

// Paints in layers: background, content, extra drawing, then borders, so later ones cover earlier
// ones. For a continued area Row is the main row, while R is only the piece visible in this part.
void TPainter::PaintCell(const TQXFormattedDocument& Doc, TQXTableItemFormattingInfo& T, TQXTableCellData& Cell,
                         int Row, int Col, const TRectF& R, float Consumed, bool Continued, int LocalPageNo) {
  auto* Table = const_cast<TQXTableItemInfo*>(T.Table);
  const TCustomQXData& Data = *Doc.Data;
  TQXGraphicInterface* GI;
  TQXFMXCanvas* Cv = CanvasFor(Data.GetStyle(), GI);
  // A colour of 0 means no fill, which leaves what lies below visible.
  if (Cell.GetColor())
    GI->FillColorRect(Cv, R, Back(Data, Cell.GetColor()), GetPhysicalOpacity(Cell.GetOpacity()));
  const TQXScreenAndDevice* PSaD = Doc.Device.ScreenAndDevice;
  // The cell's extra background and the table's background hook exclude each other; outside
  // printing the hook is used.
  if (FPrinting && Cell.HasExtraBackground())
    Cell.DrawExtraBackground(Cv, R, true, FOptions.Preview, PSaD, Doc.Device.PixelsPerInchY, T, false, LocalPageNo);
  else
    Table->AfterDrawCellBackground(Cv, R, Row, Col, FPrinting, FOptions.Preview, PSaD, T);
  // Cell documents are stored row by row. With the main row as Row, a continued piece finds the
  // document of its main cell.
  const std::size_t Index = static_cast<std::size_t>(Row * T.ColCount() + Col);
  if (Index < T.CellDocs.size() && T.CellDocs[Index]) {
    const TQXFormattedDocument& CellDoc = *T.CellDocs[Index];
    float Offset = 0;
    if (!Continued) {
      // In a cell 100 high with padding of 5 and content of 50, 40 remain free, so middle
      // alignment moves the content down by 20. Content taller than the cell stays at the top, and
      // continued pieces are placed by Consumed alone.
      const float Free = R.Height() - 2 * T.PadV - CellDoc.Height;
      if (Free > 0 && Cell.VAlign == qxvaAbsMiddle) Offset = Free / 2;
      else if (Free > 0 && Cell.VAlign == qxvaAbsBottom) Offset = Free;
    }
    cairo_save(FCr);
    cairo_rectangle(FCr, R.Left, R.Top, R.Width(), R.Height());
    // The clip hides the content that belongs to other parts of a cut cell, as the whole cell
    // document is painted each time.
    cairo_clip(FCr);
    PaintAll(CellDoc, R.Left + T.PadH, R.Top + T.PadV + Offset - Consumed);
    cairo_restore(FCr);
    FLayoutDoc = nullptr;  // the cell's layouts replaced the one of the document around it
  }
  Table->DrawExtraInCell(Row, Col, R.Left, R.Top, R.Width(), R.Height(), Cv);
  if (Table->GridWidth > 0) {
    const float G = T.GridWidth;
    const TAlphaColor Color = Fore(Data, Table->GridColor);
    // The sides the cell shows (a shared line shows when either neighbour draws it).
    const std::uint8_t Sides = Cell.VisibleBorders;
    // The top and bottom lines reach over the corners by G on both sides, while the left and right
    // lines run only between them. With R from 10 to 50 and G of 1, the top line runs from 9 to
    // 51.
    if (Sides & QXCellBorderTop) GI->FillColorRect(Cv, {R.Left - G, R.Top - G, R.Right + G, R.Top}, Color, 255);
    if (Sides & QXCellBorderBottom) GI->FillColorRect(Cv, {R.Left - G, R.Bottom, R.Right + G, R.Bottom + G}, Color, 255);
    if (Sides & QXCellBorderLeft) GI->FillColorRect(Cv, {R.Left - G, R.Top, R.Left, R.Bottom}, Color, 255);
    if (Sides & QXCellBorderRight) GI->FillColorRect(Cv, {R.Right, R.Top, R.Right + G, R.Bottom}, Color, 255);
  }
}

}  // namespace

void QXPaintPage(const TQXPagedDocument& Paged, int PageNo, TCanvas& Canvas, const TQXPaintOptions& Options) {
  // Checked first, because the page number is used below as an index.
  if (PageNo < 0 || PageNo >= Paged.PageCount()) throw EListError(u"Page index out of range");
  const TQXFormattedDocument& Doc = *Paged.Formatted;
  TPainter P(Canvas, Options, true, PageNo);
  for (const TQXPageLine& PL : Paged.Pages[static_cast<std::size_t>(PageNo)].Lines) {
    const TQXFormattedLine& L = Doc.Lines[static_cast<std::size_t>(PL.Line)];
    // Null for a table that was not split, which makes PaintLine paint it whole.
    const TQXMultiDrawItemPartsList* Parts =
        L.Table >= 0 ? Paged.TableParts[static_cast<std::size_t>(L.Table)].get() : nullptr;
    // PaintLine adds L.Top itself, so it is subtracted here. A line at 1200 in the document and 30
    // on its page, with the content area at 75, ends up at 105.
    P.PaintLine(Doc, PL.Line, Paged.ContentRect.Left, Paged.ContentRect.Top + PL.Top - L.Top, PL.Part, Parts);
  }
}

void QXPaintDocument(const TQXFormattedDocument& Doc, float X, float Y, TCanvas& Canvas,
                     const TQXPaintOptions& Options) {
  // Printing is off, so objects are drawn with Paint instead of Print, and the page number 0 is
  // not used for them.
  TPainter P(Canvas, Options, false, 0);
  P.PaintAll(Doc, X, Y);
}

}  // namespace qx
