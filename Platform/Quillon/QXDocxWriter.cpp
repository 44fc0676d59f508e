// The DocX writer: document, styles and numbering parts as text, then the zip package.
#include "Quillon/QXDocxWriter.h"

#include <zip.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Graphics/Picture.h"
#include "Quillon/QXTable.h"
#include "Quillon/QXWriterPrivate.h"

namespace qx {

namespace {

using qxwrite::TStringSink;

// Turns an editor document into a word processing package: the parts are built as strings and then
// zipped in memory. TDocxWriter::Run writes the body first, because pictures met on the way add
// their names and bytes to FSaving, and the relations part and the media entries are made from
// these. WriteBlocks splits the items into paragraph stretches and tables, and WriteTable calls it
// again for each cell's content. Body and style parts are tied by index alone ("qxp" and "qxs"
// plus the style's index, list index plus one), so the style must not change during a run.
constexpr int PageTwips = 9360;
// Each root element carries these declarations. The prefixes here must cover the ones used in the
// strings below, or the part is not well formed.
constexpr const char* Namespaces =
    " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
    " xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\""
    " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
    " xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"";

std::string Str(long long V) { return std::to_string(V); }

// Serves the document defaults and the character styles alike. The elements are added in the
// sequence the schema demands, so a new property has to go in at its proper place.
std::string RunProperties(const TQXTextStyle& S) {
  std::string R = "<w:rFonts w:ascii=\"" + QX_MakeOOXMLStrW(S.FontName) + "\" w:hAnsi=\"" +
                  QX_MakeOOXMLStrW(S.FontName) + "\" w:cs=\"" + QX_MakeOOXMLStrW(S.FontName) + "\"/>";
  if (S.Style.Contains(qxfsBold)) R += "<w:b/>";
  if (S.Style.Contains(qxfsItalic)) R += "<w:i/>";
  if (S.Style.Contains(qxfsStrikeOut)) R += "<w:strike/>";
  // A colour of 0 means that none is set, and the element is left out.
  if (S.Color != 0) R += "<w:color w:val=\"" + QX_GetColorHex(S.Color, false) + "\"/>";
  // Sizes are written in half points: 11.5 becomes 23. The limits 2 and 3276 are the ones the
  // reader applies.
  R += "<w:sz w:val=\"" + Str(std::clamp<long long>(std::llround(S.Size * 2), 2, 3276)) + "\"/>";
  if (S.Style.Contains(qxfsUnderline)) R += "<w:u w:val=\"single\"/>";
  if (S.BackColor != 0) R += "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"" + QX_GetColorHex(S.BackColor, false) + "\"/>";
  return R;
}

const char* NumFmt(TQXListType T) {
  switch (T) {
    case qxlstBullet: return "bullet";
    case qxlstDecimal: return "decimal";
    case qxlstLowerAlpha: return "lowerLetter";
    case qxlstUpperAlpha: return "upperLetter";
    case qxlstLowerRoman: return "lowerRoman";
    case qxlstUpperRoman: return "upperRoman";
    // Greek numbering is written as decimal: it leaves the switch and reaches the return below, as
    // would a value outside the enumeration.
    case qxlstLowerGreek: break;
  }
  return "decimal";
}

class TDocxWriter {
 public:
  // The writer keeps references to the data and its style, so both must outlive it. An object is
  // meant for one Run, since the pictures and counters in FSaving are not reset.
  TDocxWriter(const TCustomQXData& Data, const TQXDocXSaveOptions& Options)
      : FData(Data), FStyle(Data.GetStyle()), FSaving(Options.BackgroundColor) {}

  void Run(TStream& Stream);

 private:
  std::string StylesPart() const;
  std::string NumberingPart() const;
  void WriteBlocks(const TCustomQXData& Data, int Depth);
  void WriteParagraphs(const TCustomQXData& Data, int First, int End);
  void WriteTable(const TQXTableItemInfo& Table, int Depth);
  void WriteInline(const TCustomQXData& Data, int ItemNo);
  void WriteText(int StyleNo, StringView Text);
  void WritePicture(const TQXGraphicItemInfo& Pic);

  const TCustomQXData& FData;
  const TQXStyle& FStyle;
  // Collects picture names, picture bytes and id counters while the body is written; Run reads
  // them afterwards.
  TQXDocXSavingData FSaving;
  // The main document part as it grows. WriteBlocks and the methods below it append here, so the
  // order of calls is the order in the file.
  std::string FOut;
};

std::string TDocxWriter::StylesPart() const {
  std::string S = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:styles" + std::string(Namespaces) +
                  "><w:docDefaults><w:rPrDefault><w:rPr>";
  // The first text style doubles as the document default. Without any text style the defaults stay
  // empty.
  if (FStyle.TextStyles.Count() > 0) S += RunProperties(FStyle.TextStyles[0]);
  S += "</w:rPr></w:rPrDefault><w:pPrDefault><w:pPr><w:spacing w:after=\"0\" w:line=\"240\" w:lineRule=\"auto\"/>"
       "</w:pPr></w:pPrDefault></w:docDefaults>";
  // Indexed by the numeric value of TQXAlignment, so this order must match the enumeration. The
  // check further down sends values outside it to "left".
  static const char* const Jc[] = {"left", "right", "center", "both"};
  for (int I = 0; I < FStyle.ParaStyles.Count(); ++I) {
    const TQXParaStyle& P = FStyle.ParaStyles[I];
    auto Tw = [this](TQXStyleLength V) { return Str(QXGetAsTwipsEx(FStyle, V)); };
    // The style's index forms its id, which WriteParagraphs uses to refer to it, and index 0 is
    // the default. The index is also added to the visible name, so two styles with equal names
    // stay distinct.
    S += "<w:style w:type=\"paragraph\"" + std::string(I == 0 ? " w:default=\"1\"" : "") + " w:styleId=\"qxp" + Str(I) +
         "\"><w:name w:val=\"" + QX_MakeOOXMLStrW(P.StyleName) + " " + Str(I) + "\"/><w:qFormat/><w:pPr>";
    S += "<w:spacing w:before=\"" + Tw(P.SpaceBefore) + "\" w:after=\"" + Tw(P.SpaceAfter) + "\"/>";
    S += "<w:ind w:left=\"" + Tw(P.LeftIndent) + "\" w:right=\"" + Tw(P.RightIndent) + "\"";
    // The format has no negative first line indent: -360 twips is written as a hanging indent of
    // 360.
    if (P.FirstIndent >= 0) S += " w:firstLine=\"" + Tw(P.FirstIndent) + "\"/>";
    else S += " w:hanging=\"" + Tw(-P.FirstIndent) + "\"/>";
    S += "<w:jc w:val=\"" + std::string(Jc[P.Alignment >= qxaLeft && P.Alignment <= qxaJustify ? P.Alignment : 0]) +
         "\"/></w:pPr></w:style>";
  }
  for (int I = 0; I < FStyle.TextStyles.Count(); ++I) {
    const TQXTextStyle& T = FStyle.TextStyles[I];
    // The same scheme for character styles: WriteText refers to text style 3 as "qxs3".
    S += "<w:style w:type=\"character\" w:customStyle=\"1\" w:styleId=\"qxs" + Str(I) + "\"><w:name w:val=\"" +
         QX_MakeOOXMLStrW(T.StyleName) + " " + Str(I) + "\"/><w:rPr>" + RunProperties(T) + "</w:rPr></w:style>";
  }
  // Gives cells 108 twips of padding on the left and right. WriteTable names this style in its
  // tables.
  S += "<w:style w:type=\"table\" w:default=\"1\" w:styleId=\"qxtable\"><w:name w:val=\"Table\"/><w:tblPr>"
       "<w:tblCellMar><w:left w:w=\"108\" w:type=\"dxa\"/><w:right w:w=\"108\" w:type=\"dxa\"/></w:tblCellMar>"
       "</w:tblPr></w:style></w:styles>";
  return S;
}

std::string TDocxWriter::NumberingPart() const {
  std::string S =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:numbering" + std::string(Namespaces) + ">";
  // Every list style yields one abstract definition and, in the second loop, one number that
  // points to it. The schema wants all abstract definitions before the first number, hence two
  // loops.
  for (int L = 0; L < FStyle.ListStyles.Count(); ++L) {
    const TQXListStyle& List = FStyle.ListStyles[L];
    S += "<w:abstractNum w:abstractNumId=\"" + Str(L) + "\"><w:multiLevelType w:val=\"hybridMultilevel\"/>";
    for (int V = 0; V < 9; ++V) {
      // Nine levels are written even if the list has fewer. The missing ones become round bullets,
      // indented by 360 twips per level.
      const TQXListLevel* Level = V < List.LevelCount() ? List.Levels[std::size_t(V)].get() : nullptr;
      const TQXListType Type = Level ? Level->ListType : qxlstBullet;
      String Text = Level ? Level->FormatString : String(u"\u2022");
      if (Type != qxlstBullet) {
        const std::size_t At = Text.find(u"%s");
        const String Number = u"%" + AsciiToString(std::to_string(V + 1));
        // Puts the level's own reference in place of "%s": on the second level (V = 1) "(%s)"
        // becomes "(%2)". A format without the placeholder gets the number in front, so "."
        // becomes "%2.". At + 2 skips the two characters of "%s".
        Text = At == String::npos ? Number + Text : Text.substr(0, At) + Number + Text.substr(At + 2);
      }
      const int Left = Level ? QXGetAsTwipsEx(FStyle, Level->LeftIndent) : 360 * (V + 1);
      // The text is indented by at least 360 twips because the marker hangs 360 to its left; a
      // smaller indent would push the marker into the page margin.
      S += "<w:lvl w:ilvl=\"" + Str(V) + "\"><w:start w:val=\"" + Str(Level ? Level->StartFrom : 1) +
           "\"/><w:numFmt w:val=\"" + NumFmt(Type) + "\"/><w:lvlText w:val=\"" + QX_MakeOOXMLStrW(Text) +
           "\"/><w:lvlJc w:val=\"left\"/><w:pPr><w:ind w:left=\"" + Str(std::max(Left, 360)) +
           "\" w:hanging=\"360\"/></w:pPr>";
      if (Level && Level->UsesFont) {
        S += "<w:rPr><w:rFonts w:ascii=\"" + QX_MakeOOXMLStrW(Level->FontName) + "\" w:hAnsi=\"" +
             QX_MakeOOXMLStrW(Level->FontName) + "\"/>";
        if (Level->FontColor) S += "<w:color w:val=\"" + QX_GetColorHex(Level->FontColor, false) + "\"/>";
        S += "<w:sz w:val=\"" + Str(std::clamp<long long>(std::llround(Level->FontSize * 2), 2, 3276)) +
             "\"/></w:rPr>";
      }
      S += "</w:lvl>";
    }
    S += "</w:abstractNum>";
  }
  // List numbers start at 1, since 0 means "no list" in the format. WriteParagraphs adds the same
  // 1.
  for (int L = 0; L < FStyle.ListStyles.Count(); ++L)
    S += "<w:num w:numId=\"" + Str(L + 1) + "\"><w:abstractNumId w:val=\"" + Str(L) + "\"/></w:num>";
  return S + "</w:numbering>";
}

void TDocxWriter::WriteText(int StyleNo, StringView Text) {
  // A style number outside the table falls back to style 0, so the run does not refer to a style
  // that StylesPart did not write.
  const int S = StyleNo >= 0 && StyleNo < FStyle.TextStyles.Count() ? StyleNo : 0;
  FOut += "<w:r><w:rPr><w:rStyle w:val=\"qxs" + Str(S) + "\"/></w:rPr>";
  std::size_t From = 0;
  // The loop goes one step past the end so that the last piece is written too. "a\tb" gives the
  // text "a" at I = 1, then a tab, and the text "b" at I = 3.
  for (std::size_t I = 0; I <= Text.size(); ++I) {
    if (I < Text.size() && Text[I] != '\t' && Text[I] != '\n' && Text[I] != '\r') continue;
    // Leading and trailing spaces survive just because of the preserve attribute. Two control
    // characters in a row leave an empty piece, which is skipped.
    if (I > From) FOut += "<w:t xml:space=\"preserve\">" + QX_MakeOOXMLStrW(Text.substr(From, I - From)) + "</w:t>";
    if (I < Text.size()) FOut += Text[I] == '\t' ? "<w:tab/>" : "<w:br/>";
    From = I + 1;
  }
  FOut += "</w:r>";
}

void TDocxWriter::WritePicture(const TQXGraphicItemInfo& Pic) {
  const TQXGraphicFM* G = Pic.GetGraphic();
  // A picture item without image data leaves no trace in the file, and no counter moves.
  if (!G || G->IsEmpty()) return;
  ++FSaving.PictureCounter;
  ++FSaving.DrawingIdCounter;
  // The running number makes the name unique in the package, even when the same picture occurs
  // twice.
  const std::string Name = "img" + Str(FSaving.PictureCounter) + "." + QXGraphicFileExtension(*G);
  auto& Images = FSaving.GetCurCatalog().GetImages();
  // The name's position in this list is the relation id: the third picture is "prId3" below, and
  // Run numbers the relations from the same list. Entries must therefore be appended and not
  // reordered.
  Images.push_back(AsciiToString(Name));
  FSaving.AddGraphic(Name, G->GetBytes());
  const TQXObjectExportProperties Props = Pic.GetObjectPropertiesForSaving(FData, qxsfDocX, FSaving.DrawingIdCounter);
  auto Emu = [this](TQXStyleLength V) { return QXGetAsEMUEx(FStyle, V); };
  // An explicit size is converted from style units. Otherwise the pixel size counts at 96 per
  // inch, which is 9525 EMU per pixel: 100 pixels give 952500.
  const std::int64_t W = Pic.ImageWidth > 0 ? Emu(Pic.ImageWidth) : std::int64_t(G->GetWidth()) * 9525;
  const std::int64_t H = Pic.ImageHeight > 0 ? Emu(Pic.ImageHeight) : std::int64_t(G->GetHeight()) * 9525;
  FOut += "<w:r>";
  // The sink appends to FOut, so the drawing lands between the opening and closing of the run.
  TStringSink Sink(FOut);
  QX_SaveDocXImage(Sink, QX_MakeOOXMLStrW(AsciiToString(Name)), "prId" + Str(static_cast<long long>(Images.size())),
                   Props.Description, {}, W, H, Pic.VAlign, Emu(Pic.VSpacing), Emu(Pic.HSpacing),
                   FSaving.DrawingIdCounter, Emu(Pic.BorderWidth), 0);
  FOut += "</w:r>";
}

void TDocxWriter::WriteInline(const TCustomQXData& Data, int ItemNo) {
  const TCustomQXItemInfo& It = *Data.GetItem(ItemNo);
  // A line break inside a paragraph is a property of the item that follows it. The very first item
  // has no line before it to end.
  if (It.GetBR() && ItemNo > 0) FOut += "<w:r><w:br/></w:r>";
  if (It.IsText()) {
    if (!It.GetText().empty()) WriteText(It.StyleNo, It.GetText());
    return;
  }
  // The item's own output goes to a buffer first, because it must follow the run properties and is
  // dropped when the item declines.
  std::string Own;
  TStringSink Sink(Own);
  // An item that can write itself takes precedence over the handling by type below.
  if (It.SaveOOXML(Sink, Data, ItemNo, FSaving, false)) {
    FOut += "<w:r><w:rPr>" + It.GetAdditionalOOXMLRunProperties(Data, ItemNo, FSaving) + "</w:rPr>" + Own + "</w:r>";
    return;
  }
  if (const auto* Tab = dynamic_cast<const TQXTabItemInfo*>(&It)) {
    FOut += "<w:r><w:rPr><w:rStyle w:val=\"qxs" + Str(std::clamp(Tab->TextStyleNo, 0, FStyle.TextStyles.Count() - 1)) +
            "\"/></w:rPr><w:tab/></w:r>";
  } else if (It.StyleNo == qxsListMarker) {
    // numbered by the paragraph's numbering
  } else if (const auto* Pic = dynamic_cast<const TQXGraphicItemInfo*>(&It)) {
    WritePicture(*Pic);
  } else if (It.StyleNo != qxsBreak && !It.GetText().empty()) {
    // Other items are reduced to their text in style 0. A horizontal line is left out here because
    // WriteParagraphs draws it as a paragraph border.
    WriteText(0, It.GetText());
  }
}

// Items First..End-1 are paragraphs (no tables); each paragraph becomes one <w:p>.
void TDocxWriter::WriteParagraphs(const TCustomQXData& Data, int First, int End) {
  for (int I = First; I < End;) {
    int J = I + 1;
    while (J < End && !Data.GetItem(J)->StartsParagraph()) ++J;
    const TCustomQXItemInfo& Head = *Data.GetItem(I);
    const int P = Head.ParaNo >= 0 && Head.ParaNo < FStyle.ParaStyles.Count() ? Head.ParaNo : 0;
    FOut += "<w:p><w:pPr><w:pStyle w:val=\"qxp" + Str(P) + "\"/>";
    // The property elements from here on follow the schema's order: style, page break, numbering,
    // border.
    if (Head.GetPageBreakBefore()) FOut += "<w:pageBreakBefore/>";
    // A list paragraph starts with a marker item. Its ListNo is the index of the list style, so
    // list 0 is written as number 1, matching NumberingPart.
    if (const auto* M = dynamic_cast<const TQXMarkerItemInfo*>(&Head))
      FOut += "<w:numPr><w:ilvl w:val=\"" + Str(std::clamp(M->Level, 0, 8)) + "\"/><w:numId w:val=\"" +
              Str(M->ListNo + 1) + "\"/></w:numPr>";
    // A horizontal line becomes the bottom border of an otherwise empty paragraph. Border widths
    // are in eighths of a point and a point has 20 twips: 15 twips give 15 * 8 / 20 = 6. Two is
    // the least that is written.
    if (const auto* Line = dynamic_cast<const TQXBreakItemInfo*>(&Head))
      FOut += "<w:pBdr><w:bottom w:val=\"single\" w:sz=\"" +
              Str(std::max(2, QXGetAsTwipsEx(FStyle, Line->LineWidth) * 8 / 20)) + "\" w:space=\"1\" w:color=\"" +
              QX_GetColorHex(Line->Color, true) + "\"/></w:pBdr>";
    FOut += "</w:pPr>";
    for (int K = I; K < J; ++K) WriteInline(Data, K);
    FOut += "</w:p>";
    I = J;
  }
}

void TDocxWriter::WriteBlocks(const TCustomQXData& Data, int Depth) {
  int From = 0;
  const int N = Data.ItemCount();
  for (int I = 0; I < N; ++I) {
    const TCustomQXItemInfo& It = *Data.GetItem(I);
    // AsTable is not const, hence the cast; the table is merely read here.
    TQXTableItemInfo* Table = It.IsText() ? nullptr : const_cast<TCustomQXItemInfo&>(It).AsTable();
    if (!Table) continue;
    // The paragraphs before the table must go out first to keep the document's order. For two
    // tables in a row the stretch is empty and adds nothing.
    WriteParagraphs(Data, From, I);
    std::string Own;
    TStringSink Sink(Own);
    // A table may write itself. If it declines, its buffer is ignored and the general form is
    // used, one level deeper.
    if (It.SaveOOXML(Sink, Data, I, FSaving, false)) FOut += Own;
    else WriteTable(*Table, Depth + 1);
    From = I + 1;
  }
  WriteParagraphs(Data, From, N);
}

void TDocxWriter::WriteTable(const TQXTableItemInfo& Table, int Depth) {
  // The width available is divided by the nesting depth: 9360 twips for a table in the body, 4680
  // for one inside a cell. Depth is at least 1, because WriteBlocks adds 1 before the call.
  const std::vector<int> Widths = qxwrite::ColumnWidthsTwips(Table, FStyle, PageTwips / Depth);
  FOut += "<w:tbl><w:tblPr><w:tblStyle w:val=\"qxtable\"/><w:tblW w:w=\"0\" w:type=\"auto\"/><w:tblBorders>";
  for (const char* Side : {"top", "left", "bottom", "right", "insideH", "insideV"})
    FOut += "<w:" + std::string(Side) + " w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"C0C0C0\"/>";
  // With a fixed layout the column widths below are binding, and the reading program does not fit
  // them to the content.
  FOut += "</w:tblBorders><w:tblLayout w:type=\"fixed\"/></w:tblPr><w:tblGrid>";
  for (int W : Widths) FOut += "<w:gridCol w:w=\"" + Str(W) + "\"/>";
  FOut += "</w:tblGrid>";
  for (int R = 0; R < Table.GetRowCount(); ++R) {
    FOut += "<w:tr>";
    for (int C = 0; C < Table.GetColCount();) {
      // GetMainCell reports the cell that covers this position and where it starts. Without such a
      // cell both values stay at the current position and a plain empty cell is written.
      int MR = R, MC = C;
      const TQXTableCellData* Main = Table.GetMainCell(R, C, MR, MC);
      // The span is cut at the table's right edge, so the width sum below stays inside Widths.
      const int Span = Main ? std::clamp(Main->GetColSpan(), 1, Table.GetColCount() - MC) : 1;
      int Width = 0;
      for (int K = MC; K < MC + Span; ++K) Width += Widths[std::size_t(K)];
      // The cell's properties also have a fixed order in the schema: width, column span, vertical
      // merge, borders, shading, vertical alignment.
      FOut += "<w:tc><w:tcPr><w:tcW w:w=\"" + Str(Width) + "\" w:type=\"dxa\"/>";
      if (Span > 1) FOut += "<w:gridSpan w:val=\"" + Str(Span) + "\"/>";
      // The covering cell starts in a row above. For a cell in row 0 with a row span of 2, row 0
      // writes "restart" and row 1 writes the continuation without content.
      const bool Continues = Main && MR < R;
      if (Main && Main->GetRowSpan() > 1) FOut += Continues ? "<w:vMerge/>" : "<w:vMerge w:val=\"restart\"/>";
      // A nil side yields to a neighbour's border, as a hidden side does in painting.
      if (Main && Main->VisibleBorders != QXCellBordersAll) {
        FOut += "<w:tcBorders>";
        for (const auto& [Bit, Side] : {std::pair{QXCellBorderTop, "top"}, std::pair{QXCellBorderLeft, "left"},
                                        std::pair{QXCellBorderBottom, "bottom"}, std::pair{QXCellBorderRight, "right"}})
          if (!(Main->VisibleBorders & Bit)) FOut += "<w:" + std::string(Side) + " w:val=\"nil\"/>";
        FOut += "</w:tcBorders>";
      }
      if (Main && !Continues && Main->GetColor() != 0)
        FOut += "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"" + QX_GetColorHex(Main->GetColor(), false) + "\"/>";
      if (Main && (Main->VAlign == qxvaAbsMiddle || Main->VAlign == qxvaMiddle)) FOut += "<w:vAlign w:val=\"center\"/>";
      else if (Main && Main->VAlign == qxvaAbsBottom) FOut += "<w:vAlign w:val=\"bottom\"/>";
      FOut += "</w:tcPr>";
      // Remembers where the content starts, to tell below whether the cell wrote anything.
      const std::size_t Start = FOut.size();
      if (Main && !Continues) WriteBlocks(*Main, Depth);
      // A cell ends with a paragraph.
      if (FOut.size() == Start || FOut.compare(FOut.size() - 6, 6, "</w:p>") != 0) FOut += "<w:p/>";
      FOut += "</w:tc>";
      // Jumps behind the columns this cell covers: a cell at column 1 with a span of 2 leads to
      // column 3. The maximum makes sure that the loop moves on.
      C = std::max(C + 1, MC + Span);
    }
    FOut += "</w:tr>";
  }
  FOut += "</w:tbl>";
}

// --- the package -------------------------------------------------------------------------------

struct TZipWriter {
  zip_error_t Error;
  // The memory buffer that receives the finished archive. This object holds its own reference to
  // it.
  zip_source_t* Source = nullptr;
  // The open archive, or null once Finish has closed it.
  zip_t* Zip = nullptr;
  TZipWriter() {
    zip_error_init(&Error);
    Source = zip_source_buffer_create(nullptr, 0, 0, &Error);
    if (!Source) Fail();
    Zip = zip_open_from_source(Source, ZIP_TRUNCATE, &Error);
    if (!Zip) {
      // After a failed open the source still belongs to this object. It is freed by hand because
      // the destructor does not run when a constructor throws.
      zip_source_free(Source);
      Source = nullptr;
      Fail();
    }
    // Closing the archive drops its reference to the source. The extra one taken here keeps the
    // bytes readable in Finish, and the destructor gives it back.
    zip_source_keep(Source);
  }
  ~TZipWriter() {
    // Reached with an archive still open when an exception came before or during the close; the
    // unfinished package is then thrown away.
    if (Zip) zip_discard(Zip);
    if (Source) zip_source_free(Source);
    zip_error_fini(&Error);
  }
  [[noreturn]] void Fail() { throw EQuillonError(u"DocX package could not be made: " + Utf8ToString(zip_error_strerror(&Error))); }
  // Data must stay alive until Finish. XML parts are deflated at the fastest level (they are
  // most of the work of a large document); pictures are stored as they are.
  void Add(const std::string& Name, const void* Data, std::size_t Size, bool Compress = true) {
    // The last argument 0 leaves the data with the caller, and no copy is made; libzip reads it
    // when the archive is closed.
    zip_source_t* S = zip_source_buffer(Zip, Data, Size, 0);
    const zip_int64_t Index = S ? zip_file_add(Zip, Name.c_str(), S, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) : -1;
    if (Index < 0) {
      // The archive takes over the source when the add succeeds. On failure it is still ours to
      // free.
      if (S) zip_source_free(S);
      throw EQuillonError(u"DocX package could not be made: " + Utf8ToString(zip_strerror(Zip)));
    }
    zip_set_file_compression(Zip, zip_uint64_t(Index), Compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, Compress ? 1 : 0);
  }
  void Finish(TStream& Stream) {
    // The parts are read, compressed and written into the buffer at this point. If that fails, Zip
    // stays set and the destructor discards it.
    if (zip_close(Zip) < 0) throw EQuillonError(u"DocX package could not be made: " + Utf8ToString(zip_strerror(Zip)));
    // The handle is gone after a successful close, so the destructor must not discard it again.
    Zip = nullptr;
    if (zip_source_open(Source) < 0) Fail();
    zip_source_seek(Source, 0, SEEK_END);
    // The position at the end is the size of the package; the second seek returns to the start for
    // copying.
    const zip_int64_t Size = zip_source_tell(Source);
    zip_source_seek(Source, 0, SEEK_SET);
    // The package is copied to the stream in pieces of up to 64 KB.
    std::vector<char> Buf(1 << 16);
    zip_int64_t Left = Size;
    while (Left > 0) {
      const zip_int64_t N = zip_source_read(Source, Buf.data(), std::min<zip_int64_t>(Left, zip_int64_t(Buf.size())));
      if (N <= 0) break;
      Stream.WriteBuffer(Buf.data(), N);
      Left -= N;
    }
    zip_source_close(Source);
  }
};

void TDocxWriter::Run(TStream& Stream) {
  FOut = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document" + std::string(Namespaces) +
         "><w:body>";
  // Must come before the relations and the media entries are made, because it fills FSaving. Depth
  // 0 stands for the body.
  WriteBlocks(FData, 0);
  // A page of 12240 twips less two margins of 1440 leaves 9360, the value of PageTwips. Change
  // them together, or tables no longer fit the text width.
  FOut += "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" "
          "w:left=\"1440\" w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/></w:sectPr></w:body></w:document>";
  const std::string Styles = StylesPart(), Numbering = NumberingPart();
  std::string Rels =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rIdStyles\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/>"
      "<Relationship Id=\"rIdNumbering\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering\" Target=\"numbering.xml\"/>";
  const auto& Images = FSaving.GetCurCatalog().GetImages();
  // Rebuilds the ids that WritePicture used: index 0 is "prId1". Targets are relative to the
  // directory of the main part, so the files belong under "word/media/".
  for (std::size_t I = 0; I < Images.size(); ++I)
    Rels += "<Relationship Id=\"prId" + Str(static_cast<long long>(I + 1)) +
            "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" Target=\"media/" +
            QX_MakeOOXMLStrW(Images[I]) + "\"/>";
  Rels += "</Relationships>";
  // Each extension in the package needs a content type. A new picture format must be added here as
  // well, or programs may refuse the file.
  static const std::string Types =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Types "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Default Extension=\"png\" ContentType=\"image/png\"/><Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/>"
      "<Default Extension=\"gif\" ContentType=\"image/gif\"/><Default Extension=\"bmp\" ContentType=\"image/bmp\"/>"
      "<Default Extension=\"tiff\" ContentType=\"image/tiff\"/><Default Extension=\"ico\" ContentType=\"image/x-icon\"/>"
      "<Default Extension=\"wmf\" ContentType=\"image/x-wmf\"/><Default Extension=\"bin\" "
      "ContentType=\"application/octet-stream\"/>"
      "<Override PartName=\"/word/document.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
      "<Override PartName=\"/word/styles.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
      "<Override PartName=\"/word/numbering.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml\"/></Types>";
  static const std::string PackageRels =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
      "Target=\"word/document.xml\"/></Relationships>";
  // Declared after the part strings, which it refers to without copying. They must stay unchanged
  // until Finish has closed the archive.
  TZipWriter Zip;
  Zip.Add("[Content_Types].xml", Types.data(), Types.size());
  Zip.Add("_rels/.rels", PackageRels.data(), PackageRels.size());
  Zip.Add("word/document.xml", FOut.data(), FOut.size());
  Zip.Add("word/styles.xml", Styles.data(), Styles.size());
  Zip.Add("word/numbering.xml", Numbering.data(), Numbering.size());
  Zip.Add("word/_rels/document.xml.rels", Rels.data(), Rels.size());
  // Pictures are stored without compression, since common picture formats are already compressed
  // and would gain little.
  for (const TQXDocXPackageFile& F : FSaving.GetFiles()) Zip.Add(F.Name, F.Bytes.data(), F.Bytes.size(), false);
  Zip.Finish(Stream);
}

}  // namespace

void QXSaveDocX(const TCustomQXData& Data, TStream& Stream, const TQXDocXSaveOptions& Options) {
  // The stream gets its first byte in Finish, after the package is complete in memory. An error
  // while the parts are built leaves it untouched.
  TDocxWriter Writer(Data, Options);
  Writer.Run(Stream);
}

}  // namespace qx
