// The RTF writer: tables of fonts, colours and lists first, then the items paragraph by paragraph.
#include "Quillon/QXRtfWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Graphics/Picture.h"
#include "Quillon/QXTable.h"
#include "Quillon/QXWriterPrivate.h"

namespace qx {

namespace qxwrite {

// Each column gets the largest positive best width, in twips, among its cells that span one
// column; cells spanning more say nothing about a single column and are passed over. Columns left
// without a width share what remains of Total, at no less than 360 twips apiece. With Total 9360,
// three columns and one known width of 1440, the other two get (9360 - 1440) / 2 = 3960. Known
// widths are not shrunk, so the sum can exceed Total.
std::vector<int> ColumnWidthsTwips(const TQXTableItemInfo& Table, const TQXStyle& Style, int Total) {
  const int Cols = Table.GetColCount();
  std::vector<int> W(static_cast<std::size_t>(Cols), 0);
  for (int R = 0; R < Table.GetRowCount(); ++R)
    for (int C = 0; C < Cols; ++C)
      if (const TQXTableCellData* Cell = Table.GetCells(R, C); Cell && Cell->GetColSpan() == 1 && Cell->GetBestWidth() > 0)
        W[std::size_t(C)] = std::max(W[std::size_t(C)],
                                     std::min(TQXStyle::GetAsDifferentUnitsEx(Cell->GetBestWidth(), Style.GetUnits(), qxstuTwips),
                                              31680));
  int Fixed = 0, Free = 0;
  for (int V : W) V > 0 ? Fixed += V : ++Free;
  // Free is tested first because a table whose columns all have a width would divide by zero.
  const int Share = Free ? std::max(360, (Total - Fixed) / Free) : 0;
  for (int& V : W)
    if (V <= 0) V = Share;
  return W;
}

}  // namespace qxwrite

namespace {

using qxwrite::TStringSink;

constexpr int PageTwips = 9360;  // text width of a letter page with one-inch margins
// The text is handed to the stream in pieces that stay in the cache.
constexpr std::size_t FlushSize = std::size_t{64} << 10;

// Null for a list or level number out of range; BeginParagraph then leaves the level's indents
// out.
const TQXListLevel* FindLevel(const TQXStyle& Style, int ListNo, int Level) {
  if (ListNo < 0 || ListNo >= Style.ListStyles.Count()) return nullptr;
  const TQXListStyle& L = Style.ListStyles[ListNo];
  if (Level < 0 || Level >= L.LevelCount()) return nullptr;
  return L.Levels[std::size_t(Level)].get();
}

void AppendInt(std::string& Out, long long V) {
  char Buf[24];
  const int N = std::snprintf(Buf, sizeof Buf, "%lld", V);
  Out.append(Buf, static_cast<std::size_t>(N));
}

// Text as RTF: printable ASCII as it is (escaping \ { }), everything else as \uN with "?" for
// readers without Unicode.
void AppendRtfText(std::string& Out, StringView Text) {
  for (Char C : Text) {
    if (C >= 0x20 && C < 0x7F) {
      if (C == '\\' || C == '{' || C == '}') Out += '\\';
      Out += static_cast<char>(C);
    } else if (C == '\t') {
      // The blank ends the control word and is swallowed by the reader; without it a following
      // letter would become part of the word.
      Out += "\\tab ";
    } else if (C == '\n' || C == '\r') {
      Out += "\\line ";
    } else if (C < 0x20) {
      // other controls have no place in RTF text
    } else {
      Out += "\\u";
      AppendInt(Out, C < 0x8000 ? int(C) : int(C) - 65536);
      Out += '?';
    }
  }
}

// Builds the text in FOut and hands it to the stream in pieces. FillTables has to finish before
// WriteHeader, because the header prints the font and colour tables once and the body refers to
// them by index. Item classes that write themselves go through FSink, which is set over FOut, so
// their output falls in place between the writer's own.
class TRtfWriter {
 public:
  TRtfWriter(const TCustomQXData& Data, TStream& Stream, const TQXRTFSaveOptions& Options)
      : FData(Data), FStyle(Data.GetStyle()), FStream(Stream), FSink(FOut),
        FSaving(FTables, Data.GetRootProperties().RTFOptions, Options.BackgroundColor) {}

  void Run() {
    FillTables();
    WriteHeader();
    WriteDocument(FData, 0);
    if (FParaOpen) FOut += "\\par\n";
    // Closes the outermost group, which WriteHeader opened and left open for the body.
    FOut += "}\n";
    FlushOut();
  }

 private:
  void FillTables();
  void FillFrom(const TCustomQXData& Data, int Depth);
  void WriteHeader();
  void WriteDocument(const TCustomQXData& Data, int Level);
  void WriteItem(const TCustomQXData& Data, int ItemNo, int Level);
  void BeginParagraph(const TCustomQXData& Data, int ItemNo, int Level);
  void WriteTable(const TQXTableItemInfo& Table, int Level);
  void WriteRun(int StyleNo, StringView Text);
  void FlushOut() {
    if (!FOut.empty()) FStream.WriteBuffer(FOut.data(), static_cast<std::int64_t>(FOut.size()));
    FOut.clear();
  }

  const TCustomQXData& FData;
  const TQXStyle& FStyle;
  TStream& FStream;
  // FSink is built over FOut and FSaving over FTables, so these two must stay declared before
  // them.
  std::string FOut;
  TStringSink FSink;
  TQXRTFTables FTables;
  TQXRTFListOverrideCounts FListCounts;
  TQXRTFSavingData FSaving;
  // Each entry opens a group that the caller closes with "}" after the text, which keeps the
  // formatting from reaching the next run.
  std::vector<std::string> FRunOpen;   // "{\fN\fsN..." per text style
  std::vector<std::string> FParaFmt;   // paragraph formatting per paragraph style
  // True from BeginParagraph until the paragraph is ended by \par, \cell or \nestcell; it tells
  // whether a mark is still owed.
  bool FParaOpen = false;
};

void TRtfWriter::FillTables() {
  // Added before the others so that it takes index 0, the default font that \deff0 names in the
  // header.
  FTables.AddFont(u"Arial");
  for (int I = 0; I < FStyle.TextStyles.Count(); ++I) {
    const TQXTextStyle& S = FStyle.TextStyles[I];
    FTables.AddFont(S.FontName);
    FTables.AddColor(S.Color);
    FTables.AddColor(S.BackColor);
  }
  for (int I = 0; I < FStyle.ListStyles.Count(); ++I)
    for (const auto& L : FStyle.ListStyles[I].Levels) {
      if (L->UsesFont) FTables.AddFont(L->FontName);
      FTables.AddColor(L->FontColor);
    }
  // One override per list style, as WriteHeader writes them.
  FListCounts.assign(std::size_t(FStyle.ListStyles.Count()), 1);
  FillFrom(FData, 0);
  // The prefixes are made once per style here, after the fonts and colours are in the tables, so
  // that a run costs one append in WriteRun.
  for (int I = 0; I < FStyle.TextStyles.Count(); ++I) {
    const TQXTextStyle& S = FStyle.TextStyles[I];
    std::string R = "{\\f";
    AppendInt(R, FTables.GetFontIndex(S.FontName));
    R += "\\fs";
    // \fs counts half points: a size of 10.5 becomes 21. The limits 2 and 3276 stand for 1 and
    // 1638 points.
    AppendInt(R, std::clamp<long long>(std::llround(S.Size * 2), 2, 3276));
    if (S.Style.Contains(qxfsBold)) R += "\\b";
    if (S.Style.Contains(qxfsItalic)) R += "\\i";
    if (S.Style.Contains(qxfsUnderline)) R += "\\ul";
    if (S.Style.Contains(qxfsStrikeOut)) R += "\\strike";
    // Index 0 is the empty first entry of the colour table, the automatic colour, so no word is
    // written for it.
    if (const int C = FTables.GetColorIndex(S.Color)) R += "\\cf" + std::to_string(C);
    if (const int C = FTables.GetColorIndex(S.BackColor)) R += "\\chcbpat" + std::to_string(C);
    // Ends the last control word; otherwise text "5" after \fs24 would read as \fs245.
    R += ' ';
    FRunOpen.push_back(std::move(R));
  }
  for (int I = 0; I < FStyle.ParaStyles.Count(); ++I) {
    const TQXParaStyle& P = FStyle.ParaStyles[I];
    static const char* const Align[] = {"\\ql", "\\qr", "\\qc", "\\qj"};
    // An alignment outside the known range is written as left, which also keeps the array index
    // valid.
    std::string F = Align[P.Alignment >= qxaLeft && P.Alignment <= qxaJustify ? P.Alignment : 0];
    auto Tw = [this](TQXStyleLength V) { return QXGetAsTwipsEx(FStyle, V); };
    // Zero values can be left out because BeginParagraph writes \pard first, which resets them.
    if (P.LeftIndent) F += "\\li" + std::to_string(Tw(P.LeftIndent));
    if (P.RightIndent) F += "\\ri" + std::to_string(Tw(P.RightIndent));
    if (P.FirstIndent) F += "\\fi" + std::to_string(Tw(P.FirstIndent));
    if (P.SpaceBefore) F += "\\sb" + std::to_string(Tw(P.SpaceBefore));
    if (P.SpaceAfter) F += "\\sa" + std::to_string(Tw(P.SpaceAfter));
    FParaFmt.push_back(std::move(F));
  }
}

// Goes down through the subdocuments of items, so that colours and fonts used in nested cells are
// known before the header is written. Text items are skipped, since theirs come from the text
// styles already added.
void TRtfWriter::FillFrom(const TCustomQXData& Data, int Depth) {
  for (int I = 0; I < Data.ItemCount(); ++I) {
    const TCustomQXItemInfo& It = *Data.GetItem(I);
    if (It.IsText()) continue;
    It.FillRTFTables(&FTables, &FListCounts, Data);
    if (const auto* Line = dynamic_cast<const TQXBreakItemInfo*>(&It)) FTables.AddColor(Line->Color);
    for (int S = 0; S < It.SubDocumentCount(); ++S)
      if (const TCustomQXData* Sub = It.GetSubDocument(S)) {
        if (const TQXTableCellData* Cell = dynamic_cast<const TQXTableCellData*>(Sub)) FTables.AddColor(Cell->GetColor());
        FillFrom(*Sub, Depth + 1);
      }
  }
}

void TRtfWriter::WriteHeader() {
  FOut += "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl";
  for (std::size_t I = 0; I < FTables.GetFonts().size(); ++I) {
    FOut += "{\\f";
    AppendInt(FOut, static_cast<long long>(I));
    FOut += "\\fnil\\fcharset0 ";
    AppendRtfText(FOut, FTables.GetFonts()[I]);
    FOut += ";}";
  }
  // The semicolon straight after \colortbl is the empty entry 0, so real colours count from 1.
  FOut += "}\n{\\colortbl;";
  for (TAlphaColor C : FTables.GetColors()) {
    char Buf[48];
    std::snprintf(Buf, sizeof Buf, "\\red%d\\green%d\\blue%d;", RedOf(C), GreenOf(C), BlueOf(C));
    FOut += Buf;
  }
  FOut += "}\n";
  if (FStyle.ListStyles.Count() > 0) {
    FOut += "{\\*\\listtable";
    for (int L = 0; L < FStyle.ListStyles.Count(); ++L) {
      const TQXListStyle& List = FStyle.ListStyles[L];
      FOut += "\n{\\list\\listtemplateid" + std::to_string(L + 1);
      // Nine levels are written for each list, whatever it defines; a missing one becomes a bullet
      // indented by 360 twips per level, 1080 for the third.
      for (int V = 0; V < 9; ++V) {
        const TQXListLevel* Level = V < List.LevelCount() ? List.Levels[std::size_t(V)].get() : nullptr;
        static const int Nfc[] = {23, 0, 4, 3, 2, 1, 0};  // by TQXListType
        const int Type = Level ? std::clamp<int>(Level->ListType, 0, 6) : 0;
        FOut += "{\\listlevel\\levelnfc" + std::to_string(Nfc[Type]) + "\\levelnfcn" + std::to_string(Nfc[Type]) +
                "\\leveljc0\\levelfollow0\\levelstartat" + std::to_string(Level ? Level->StartFrom : 1);
        // The level text: its length, then the text with \'00 where the number goes.
        String Text = Level ? Level->FormatString : String(u"\u2022");
        std::string Body;
        int Len = 0;
        if (Type == qxlstBullet) {
          AppendRtfText(Body, Text.empty() ? String(u"\u2022") : Text.substr(0, 1));
          Len = 1;
        } else {
          // "%s." at the first level gives Before empty and After ".", so the body is \'00. and
          // Len is 0 + 1 + 1 = 2: the placeholder counts as one character although it takes four
          // in the file. Without "%s" the number goes in front of the whole text, as in
          // TQXListLevel::MarkerText.
          const std::size_t At = Text.find(u"%s");
          const String Before = At == String::npos ? String() : Text.substr(0, At);
          const String After = At == String::npos ? Text : Text.substr(At + 2);
          AppendRtfText(Body, Before);
          Body += "\\'" + std::string(1, char('0' + V / 10)) + char('0' + V % 10);
          AppendRtfText(Body, After);
          Len = static_cast<int>(Before.size() + 1 + After.size());
        }
        char Hex[8];
        // The length has two hex digits, hence the limit of 255.
        std::snprintf(Hex, sizeof Hex, "\\'%02x", std::clamp(Len, 0, 255));
        FOut += "{\\leveltext" + std::string(Hex) + Body + ";}";
        FOut += Type == qxlstBullet ? "{\\levelnumbers;}" : "{\\levelnumbers\\'01;}";
        const int Li = Level ? QXGetAsTwipsEx(FStyle, Level->LeftIndent) : 360 * (V + 1);
        FOut += "\\fi-360\\li" + std::to_string(Li) + "}";
      }
      FOut += "{\\listname ;}\\listid" + std::to_string(L + 1) + "}";
    }
    FOut += "}\n{\\*\\listoverridetable";
    // \ls numbers are the list index plus 1, which is what BeginParagraph writes for a marker.
    for (int L = 0; L < FStyle.ListStyles.Count(); ++L)
      FOut += "{\\listoverride\\listid" + std::to_string(L + 1) + "\\listoverridecount0\\ls" + std::to_string(L + 1) +
              "}";
    FOut += "}\n";
  }
}

// Ends the paragraph still open, then states the new one's formatting from scratch. \pard has to
// come before \intbl and the rest, since it would clear them. Level is the table depth: 0 outside
// tables, 1 in a top-level cell, where \intbl is enough, and \itap is added from 2.
void TRtfWriter::BeginParagraph(const TCustomQXData& Data, int ItemNo, int Level) {
  if (FParaOpen) FOut += "\\par\n";
  const TCustomQXItemInfo& It = *Data.GetItem(ItemNo);
  FOut += "\\pard\\plain";
  if (Level > 0) FOut += "\\intbl";
  if (Level > 1) FOut += "\\itap" + std::to_string(Level);
  if (It.GetPageBreakBefore()) FOut += "\\pagebb";
  const int P = It.ParaNo >= 0 && It.ParaNo < static_cast<int>(FParaFmt.size()) ? It.ParaNo : -1;
  // A paragraph begun by a marker takes its list, level and indents from the marker in place of
  // the paragraph style's words.
  if (const TQXMarkerItemInfo* M = const_cast<TCustomQXItemInfo&>(It).AsMarker()) {
    FOut += "\\ls" + std::to_string(M->ListNo + 1) + "\\ilvl" + std::to_string(std::clamp(M->Level, 0, 8));
    if (const TQXListLevel* L = FindLevel(FStyle, M->ListNo, M->Level))
      FOut += "\\fi-360\\li" + std::to_string(QXGetAsTwipsEx(FStyle, L->LeftIndent));
  } else if (P >= 0) {
    FOut += FParaFmt[std::size_t(P)];
  }
  FOut += ' ';
  FParaOpen = true;
  if (FOut.size() >= FlushSize) FlushOut();
}

void TRtfWriter::WriteRun(int StyleNo, StringView Text) {
  // A style number out of range falls back to style 0; with no text styles at all the run gets a
  // plain group.
  const int S = StyleNo >= 0 && StyleNo < static_cast<int>(FRunOpen.size()) ? StyleNo : 0;
  if (FRunOpen.empty()) FOut += "{";
  else FOut += FRunOpen[std::size_t(S)];
  AppendRtfText(FOut, Text);
  FOut += '}';
}

void TRtfWriter::WriteDocument(const TCustomQXData& Data, int Level) {
  for (int I = 0; I < Data.ItemCount(); ++I) WriteItem(Data, I, Level);
}

void TRtfWriter::WriteItem(const TCustomQXData& Data, int ItemNo, int Level) {
  const TCustomQXItemInfo& It = *Data.GetItem(ItemNo);
  // Tables are taken out before the paragraph logic below, because their cells open paragraphs of
  // their own.
  TQXTableItemInfo* Table = It.IsText() ? nullptr : const_cast<TCustomQXItemInfo&>(It).AsTable();
  if (Table) {
    if (It.SaveRTF(FSink, Data, ItemNo, Level, FSaving, Level ? qxrdtCell : qxrdtMain, false)) return;
    // The text before the table must end here, or it would be drawn into the first cell.
    if (FParaOpen) FOut += "\\par\n";
    FParaOpen = false;
    WriteTable(*Table, Level + 1);
    return;
  }
  // The second test covers the first item of a cell and an item right after a table, where no
  // paragraph is open even if the item does not start one.
  if (It.StartsParagraph() || !FParaOpen) BeginParagraph(Data, ItemNo, Level);
  else if (It.GetBR()) FOut += "\\line ";
  if (It.IsText()) {
    // An empty text item has still opened its paragraph above, so blank lines survive.
    if (!It.GetText().empty()) WriteRun(It.StyleNo, It.GetText());
    return;
  }
  // The item's own output has precedence; the branches below serve classes whose SaveRTF returns
  // false.
  if (It.SaveRTF(FSink, Data, ItemNo, Level, FSaving, Level ? qxrdtCell : qxrdtMain, false)) return;
  if (const auto* Tab = dynamic_cast<const TQXTabItemInfo*>(&It)) {
    FOut += FRunOpen.empty() ? "{" : FRunOpen[std::size_t(std::clamp(Tab->TextStyleNo, 0, int(FRunOpen.size()) - 1))];
    FOut += "\\tab}";
  } else if (const auto* M = dynamic_cast<const TQXMarkerItemInfo*>(&It)) {
    // For readers without lists; list-aware readers number the paragraph themselves.
    FOut += "{\\listtext\\pard\\plain ";
    AppendRtfText(FOut, M->MarkerText);
    FOut += "\\tab}";
  } else if (const auto* Line = dynamic_cast<const TQXBreakItemInfo*>(&It)) {
    // A break is drawn as the bottom border of its paragraph. The width is at least 1 twip, so
    // that a line of zero width stays visible.
    FOut += "\\brdrb\\brdrs\\brdrw" + std::to_string(std::max(1, QXGetAsTwipsEx(FStyle, Line->LineWidth))) +
            "\\brsp20";
    if (const int C = FTables.GetColorIndex(Line->Color)) FOut += "\\brdrcf" + std::to_string(C);
    FOut += ' ';
  } else if (const auto* Pic = dynamic_cast<const TQXGraphicItemInfo*>(&It)) {
    if (const TQXGraphicFM* G = Pic->GetGraphic()) {
      bool HasId = false;
      const int Id = FSaving.GetRTFObjectId(HasId);
      FOut += '{';
      QXSaveImageToRTF(FSink, FStyle, *G, Pic->ImageWidth, Pic->ImageHeight, FSaving.GetRTFOptions(), &It, 0xFFFFFFFF,
                       Id, HasId);
      FOut += '}';
    }
  } else if (!It.GetText().empty()) {
    WriteRun(0, It.GetText());
  }
}

void TRtfWriter::WriteTable(const TQXTableItemInfo& Table, int Level) {
  const std::vector<int> Widths = qxwrite::ColumnWidthsTwips(Table, FStyle, PageTwips / Level);
  std::vector<int> Edges(Widths.size() + 1, 0);
  // Running sums, as \cellx wants right edges and not widths: 1440 and 3960 give edges 0, 1440 and
  // 5400.
  for (std::size_t C = 0; C < Widths.size(); ++C) Edges[C + 1] = Edges[C] + Widths[C];
  for (int R = 0; R < Table.GetRowCount(); ++R) {
    std::string Row = "\\trowd\\trgaph108\\trleft0";
    // The break is carried by an empty paragraph ahead of the first row, at top level only.
    if (R == 0 && Table.GetPageBreakBefore() && Level == 1) Row = "\\pard\\pagebb\\par" + Row;
    struct TSlot {
      const TQXTableCellData* Cell;  // null: continues a vertical merge
    };
    std::vector<TSlot> Slots;
    for (int C = 0; C < Table.GetColCount();) {
      int MR = R, MC = C;
      // For a place covered by a merge, MR and MC come back as the row and column of the main
      // cell.
      const TQXTableCellData* Main = Table.GetMainCell(R, C, MR, MC);
      const int Span = Main ? std::max(1, Main->GetColSpan()) : 1;
      const int Right = Edges[std::size_t(std::min(MC + Span, Table.GetColCount()))];
      if (Main && MR == R) {
        if (Main->GetRowSpan() > 1) Row += "\\clvmgf";
        if (const int Color = FTables.GetColorIndex(Main->GetColor())) Row += "\\clcbpat" + std::to_string(Color);
        if (Main->VAlign == qxvaAbsMiddle || Main->VAlign == qxvaMiddle) Row += "\\clvertalc";
        else if (Main->VAlign == qxvaAbsBottom) Row += "\\clvertalb";
        Slots.push_back({Main});
      } else {
        // A lower row of a vertical merge still needs its own \cellx and an empty cell, hence the
        // null slot.
        Row += "\\clvmrg";
        Slots.push_back({nullptr});
      }
      // A hidden side is named as none, so that a row without any border reads back as such; the
      // pieces of a vertical merge take the main cell's sides.
      const std::uint8_t Sides = Main ? Main->VisibleBorders : QXCellBordersAll;
      for (const auto& [Bit, Word] : {std::pair{QXCellBorderTop, "\\clbrdrt"}, std::pair{QXCellBorderLeft, "\\clbrdrl"},
                                      std::pair{QXCellBorderBottom, "\\clbrdrb"}, std::pair{QXCellBorderRight, "\\clbrdrr"}})
        Row += std::string(Word) + (Sides & Bit ? "\\brdrs\\brdrw10" : "\\brdrnone");
      Row += "\\cellx" + std::to_string(Right);
      // Steps over the whole span, so a horizontal merge comes out as one wide cell: a main cell
      // at column 1 spanning 2 moves C to 3. C + 1 guarantees progress.
      C = std::max(C + 1, MC + Span);
    }
    // A top-level row states its cells first; a nested one after them, as RTF readers expect.
    if (Level == 1) FOut += Row + '\n';
    const std::string Itap = Level > 1 ? "\\itap" + std::to_string(Level) : "";
    for (const TSlot& S : Slots) {
      FParaOpen = false;
      if (S.Cell) WriteDocument(*S.Cell, Level);
      // An empty cell, a continued merge or a cell ending in a nested table has no open paragraph,
      // and the cell mark needs one to belong to.
      if (!FParaOpen) FOut += "\\pard\\plain\\intbl" + Itap + " ";
      FOut += Level == 1 ? "\\cell\n" : "\\nestcell\n";
      FParaOpen = false;
    }
    // A nested row keeps its definition in a group that older readers skip, and \nonesttables
    // gives those readers a paragraph end instead.
    if (Level == 1) FOut += "\\row\n";
    else FOut += "{\\*\\nesttableprops" + Row + "\\nestrow}{\\nonesttables\\par}\n";
    if (FOut.size() >= FlushSize) FlushOut();
  }
  // Leaves the table's depth, back to \itap2 after a table at level 3. FParaOpen stays false, so
  // the next item begins its own paragraph.
  FOut += Level == 1 ? "\\pard\\plain " : "\\pard\\plain\\intbl\\itap" + std::to_string(Level - 1) + " ";
}

}  // namespace

// Since the text goes out in pieces, a stream error can leave the first part of the document
// already written.
void QXSaveRTF(const TCustomQXData& Data, TStream& Stream, const TQXRTFSaveOptions& Options) {
  TRtfWriter Writer(Data, Stream, Options);
  Writer.Run();
}

}  // namespace qx
