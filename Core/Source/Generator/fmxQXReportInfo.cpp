/*
 * Builds the info table in a fixed order: MakeInfoTable creates a one-row table, lets the item
 * enumeration call Enum, and writes the header texts only afterwards. Enum picks out report tables
 * and passes their cross-tab, rules and cell queries to a TRowBuilder, which appends a row to the
 * shared table and then fills it column by column. The settings of the run and a raw pointer to
 * the table travel in TQXMakeInfoTableData, so the table must outlive the enumeration. Swatches
 * are painted on off-screen bitmaps and end up owned by the picture items in the cells.
 */
#include "Generator/fmxQXReportInfo.h"

#include <vector>

#include "Generator/fmxQXReportDocObject.h"
#include "Generator/fmxQXReportGenerator.Private.h"
#include "Generator/fmxQXReportGenerator.h"
#include "Generator/fmxQXReportTable.h"
#include "Graphics/Bitmap.h"
#include "Graphics/Picture.h"
#include "Localization/fmxQXReportLocalize.h"
#include "Quillon/QXGraphicInterface.h"
#include "Quillon/QXItems.h"
#include "Quillon/QXUtils.h"
#include "Rtl/SysUtils.h"
#include "Quillon/Quillon.h"

namespace qx {

namespace {

constexpr int kSwatchSize = 32;
// kValidCol exists only in a table made with ShowValidity, which has three columns instead of two.
constexpr int kSwatchCol = 0, kTextCol = 1, kValidCol = 2;

String Msg(const TQXMakeInfoTableData& D, TZKMessageID Id) { return ZKA_GetS(Id, D.ControlPanel); }

// Callers list the preferred name first and a placeholder last; without a placeholder the result
// may be empty.
String GetFirstNonEmpty(std::initializer_list<String> Texts) {
  for (const String& T : Texts)
    if (!T.empty()) return T;
  return String();
}

String VariantToInfoText(const Variant& V) { return VarIsClearOrNull(V) ? String(u"?") : VarToUStr(V); }

std::unique_ptr<TQXGraphicFM> ToGraphic(const TBitmap& Bitmap) {
  auto G = std::make_unique<TQXGraphicFM>(gkPng);
  QXGraphicHandler().AssignBitmap(*G, Bitmap);
  return G;
}

// Fills R with Color at a fifth of its opacity and frames it one pixel short at the right and
// bottom in Color at half its luminance.
void DrawSwatchSquare(TQXGraphicInterface& GI, TQXFMXCanvas* C, TAlphaColor Color, float L, float T, float R,
                      float B) {
  GI.SetAntialiasing(C, false);
  GI.SetPen(C, 0, 0, psClear);
  // 20000 on a scale of 100000 becomes 20000 * 255 / 100000 = 51 of 255. Multiplying first keeps
  // the integer division from giving 0.
  GI.SetBrush(C, Color, static_cast<std::uint8_t>(20000 * 255 / 100000));
  GI.Rectangle(C, L, T, R, B);
  // The second pass uses a brush of zero opacity, so framing the square does not tint it again.
  GI.SetBrush(C, 0, 0);
  GI.SetPen(C, QX_ChangeColorLuminance(Color, 0.5), 1, psInsideFrame);
  GI.Rectangle(C, L, T, R, B);
}

// The cell at (Row, Col) emptied of items, for new paragraphs.
TQXTableCellData* EmptyCell(TQXTableItemInfo& T, int Row, int Col) {
  TQXTableCellData* Cell = T.GetCells(Row, Col);
  if (Cell) Cell->TCustomQXData::Clear();
  return Cell;
}

// The cell takes over the graphic, and the picture opens a paragraph of its own in style ParaNo.
void AddPicture(TCustomQXData& Cell, std::unique_ptr<TQXGraphicFM> Graphic, int ParaNo) {
  auto Item = std::make_unique<TQXGraphicItemInfo>(std::move(Graphic));
  Item->ParaNo = ParaNo;
  Item->SetStart(qxisParagraph);
  Cell.AddItem(std::move(Item));
}

// Appends rows for one run. AddInfoTableRow comes first for each row, and the other methods find
// their cells by the index it returns. Repeated captions and plain texts add further paragraphs to
// the same text cell.
class TRowBuilder {
 public:
  // AData.Table is dereferenced here, so it must be set before a builder is made. The builder
  // keeps references and owns nothing.
  explicit TRowBuilder(TQXMakeInfoTableData& AData) : D(AData), T(*AData.Table) {}

  int AddInfoTableRow() {
    // The old row count is the index of the appended row: with the header alone it is 1, directly
    // below the header.
    const int Row = T.GetRowCount();
    T.InsertRows(Row, 1, -1, false);
    for (int c = 0; c < T.GetColCount(); ++c) EmptyCell(T, Row, c);
    // The swatch and its description read as one: no border between them.
    T.GetCells(Row, kSwatchCol)->VisibleBorders &= static_cast<std::uint8_t>(~QXCellBorderRight);
    T.GetCells(Row, kTextCol)->VisibleBorders &= static_cast<std::uint8_t>(~QXCellBorderLeft);
    return Row;
  }
  void AddSwatch(int Row, std::unique_ptr<TQXGraphicFM> Graphic) {
    TQXTableCellData* Cell = T.GetCells(Row, kSwatchCol);
    Cell->VAlign = qxvaMiddle;
    AddPicture(*Cell, std::move(Graphic), D.CenterParaNo);
    Cell->SetBestWidth(kSwatchSize);
  }
  void AddValidityText(int Row, bool Valid) {
    // Without ShowValidity there is no cell at kValidCol to write to.
    if (!D.ShowValidity) return;
    TQXTableCellData* Cell = T.GetCells(Row, kValidCol);
    Cell->VAlign = qxvaMiddle;
    Cell->AddNLW(Msg(D, Valid ? zkm_ri_Yes : zkm_ri_No), D.NormalStyleNo, D.CenterParaNo);
  }
  TQXTableCellData& Text(int Row) { return *T.GetCells(Row, kTextCol); }
  void AddCaption(int Row, const String& Caption) { Text(Row).AddNLW(Caption, D.StrongStyleNo, D.ParaNo); }
  void AddPlain(int Row, const String& S) { Text(Row).AddNLW(S, D.NormalStyleNo, D.ParaNo); }

  /// The query in quotes, cut by the field syntax into normal text and fields.
  void AddQueryTextWithFields(int Row, const String& Query, int FirstParaNo, int OtherParaNo) {
    TCustomQXData& Cell = Text(Row);
    bool First = true;
    // An empty piece leaves First as it is, so FirstParaNo goes to the first text really added.
    // Later pieces get -1 and continue that paragraph.
    auto AddTextFragment = [&](const String& Piece, int StyleNo) {
      if (Piece.empty()) return;
      Cell.AddTextNLW(Piece, StyleNo, First ? FirstParaNo : -1, OtherParaNo);
      First = false;
    };
    // The quotation marks are joined to the query before scanning, so they come out in the plain
    // pieces: the query {A} gives the opening mark, the field {A} and the closing mark.
    TQXFieldScanner Scanner(Msg(D, zkm_ri_OQ) + Query + Msg(D, zkm_ri_CQ));
    for (;;) {
      String Plain, Field;
      const TQXFieldScanner::TStop Stop = Scanner.Next(Plain, Field);
      AddTextFragment(Plain, D.NormalStyleNo);
      // The plain text before the stop has been added by now, so the tail after the last field,
      // with the closing mark, is kept.
      if (Stop != TQXFieldScanner::fssField) break;
      AddTextFragment(u"{" + Field + u"}", D.FieldStyleNo);
    }
  }

  // Puts the whole cross-tab into one row: how its columns are generated, then for each level a
  // numbered caption and the source of its values. Enum calls this only when there is at least one
  // level.
  void AddCrossTabRow(TQXCrossTab& X) {
    const int Row = AddInfoTableRow();
    AddSwatch(Row, QXReportMakeColorSwatch(X.HighlightColor));
    AddCaption(Row, Msg(D, zkm_ri_CrossTabHeaderAndColumns));
    TQXCrossTabLevels& Levels = *X.GetLevels();
    // Separate, grouped and cascading describe how levels relate to each other, so a single level
    // gets the plain wording in either mode of a pair.
    const bool Several = Levels.Count() > 1;
    TZKMessageID Kind = zkm_ri_ColsRange;
    switch (X.ColumnGenerationType) {
      case qxcgtAutoSeparate: Kind = Several ? zkm_ri_ColsFromSourceDataIndep : zkm_ri_ColsFromSourceData; break;
      case qxcgtAutoGroup: Kind = Several ? zkm_ri_ColsFromSourceDataGroup : zkm_ri_ColsFromSourceData; break;
      case qxcgtDataQuerySeparate: Kind = Several ? zkm_ri_ColsDataQueryIndep : zkm_ri_ColsDataQuery; break;
      case qxcgtDataQueryCascade: Kind = Several ? zkm_ri_ColsDataQueryCascade : zkm_ri_ColsDataQuery; break;
      case qxcgtRange: Kind = zkm_ri_ColsRange; break;
    }
    AddPlain(Row, Msg(D, Kind));
    const String Undefined = Msg(D, zkm_ri_UndefinedField);
    for (int i = 0; i < Levels.Count(); ++i) {
      const TQXCrossTabLevel& L = *Levels.GetItem(i);
      AddCaption(Row, QXFormatW(Msg(D, zkm_ri_CrossTabLevelN), {IntToStr(i + 1)}));
      const String Caption =
          L.CaptionFieldName.empty() ? String() : QXFormatW(Msg(D, zkm_ri_AndCaptionField_), {L.CaptionFieldName});
      switch (X.ColumnGenerationType) {
        case qxcgtAutoSeparate:
        case qxcgtAutoGroup:
          AddPlain(Row, QXFormatW(Msg(D, zkm_ri_Field_), {GetFirstNonEmpty({L.FieldName, Undefined})}) + Caption +
                            Msg(D, zkm_ri_From1stRGR));
          break;
        case qxcgtDataQuerySeparate:
        case qxcgtDataQueryCascade:
          // DataQueryFieldName is preferred, then FieldName, then the undefined text. The match
          // line after the query names FieldName alone.
          AddPlain(Row, QXFormatW(Msg(D, zkm_ri_Field_),
                                  {GetFirstNonEmpty({L.DataQueryFieldName, L.FieldName, Undefined})}) +
                            Caption + Msg(D, zkm_ri_From));
          // The -1 lets the query continue the paragraph that ends with the From text.
          AddQueryTextWithFields(Row, L.DataQuery, -1, D.ParaNo);
          AddPlain(Row, QXFormatW(Msg(D, zkm_ri_FieldMatch), {GetFirstNonEmpty({L.FieldName, Undefined})}));
          break;
        case qxcgtRange:
          AddPlain(Row, QXFormatW(Msg(D, zkm_ri_ValuesFromRange),
                                  {VariantToInfoText(L.MinValue), VariantToInfoText(L.MaxValue),
                                   VariantToInfoText(L.Step), GetFirstNonEmpty({L.FieldName, Undefined})}));
          break;
      }
    }
    AddValidityText(Row, X.IsValidPosition() && X.IsValid());
  }

  // Writes a rule and then its sub-rules depth first, so nested rows follow their parent's row and
  // Level grows by one per generation. A rule named Orders at level 2 is captioned with the rule
  // text, Orders and the level text for 2; at level 1 the level is left out.
  void AddNestedRuleRows(TQXRowGenerationCustomRule& Rule, int Level, bool CrossTab) {
    const int Row = AddInfoTableRow();
    AddSwatch(Row, QXReportMakeRuleColorSwatch(&Rule, Level));
    String Caption = Msg(D, zkm_ri_RowGenerationRule);
    if (!Rule.GetName().empty()) Caption += u" " + Rule.GetName();
    if (Level >= 2) Caption += u" " + QXFormatW(Msg(D, zkm_ri_LevelN), {IntToStr(Level)});
    AddCaption(Row, Caption);
    AddQueryTextWithFields(Row, Rule.GetDataQuery(), D.ParaNo, D.ParaNo);
    // CrossTab is passed down unchanged, so the level test is what keeps this line off nested
    // rules.
    if (Level == 1 && CrossTab)
      if (auto* Top = dynamic_cast<TQXRowGenerationRule*>(&Rule))
        AddPlain(Row, Msg(D, zkm_ri_KeyFieldsForCrossTab) + u": " + Top->GetKeyFieldNames());
    AddValidityText(Row, Rule.IsValid());
    TQXRowGenerationNestedRules* Sub = Rule.SubRulesNoCreate();
    for (int i = 0; Sub && i < Sub->Count(); ++i) AddNestedRuleRows(*Sub->GetItem(i), Level + 1, CrossTab);
  }

  // Serves the root query and the cells' own queries. It writes no validity, so that cell stays
  // empty until MakeInfoTable gives it a paragraph.
  void AddQueryRow(TAlphaColor Color, const String& Caption, const String& Query) {
    const int Row = AddInfoTableRow();
    AddSwatch(Row, QXReportMakeColorSwatch(Color));
    AddCaption(Row, Caption);
    AddQueryTextWithFields(Row, Query, D.ParaNo, D.ParaNo);
  }

 private:
  TQXMakeInfoTableData& D;
  TQXTableItemInfo& T;
};

}  // namespace

std::unique_ptr<TQXGraphicFM> QXReportMakeColorSwatch(TAlphaColor Color) {
  const TQXGraphicHandler& Handler = QXGraphicHandler();
  std::unique_ptr<TBitmap> Bitmap = Handler.CreateBitmap(kSwatchSize, kSwatchSize, Color == 0);
  if (Color != 0) {
    const auto GI = QXGraphicInterfaceFactory().CreateDrawingGraphicInterface();
    TQXCanvasScope Scope(*GI, &Handler.GetBitmapCanvas(*Bitmap), false);
    DrawSwatchSquare(*GI, Scope.Get(), Color, 0, 0, kSwatchSize, kSwatchSize);
  }
  return ToGraphic(*Bitmap);
}

std::unique_ptr<TQXGraphicFM> QXReportMakeRuleColorSwatch(TQXRowGenerationCustomRule* Rule, int Level) {
  const TQXGraphicHandler& Handler = QXGraphicHandler();
  std::unique_ptr<TBitmap> Bitmap = Handler.CreateBitmap(kSwatchSize, kSwatchSize, false);
  // The colours from the top-level rule (outermost square) down to this rule.
  std::vector<TAlphaColor> Colors;
  // Each parent is put in front: a level 3 rule gives C3, then C2 C3, then C1 C2 C3. Level caps
  // the walk, and a null Rule leaves the list empty and the swatch without squares.
  for (TQXRowGenerationCustomRule* R = Rule; R && static_cast<int>(Colors.size()) < Level; R = R->GetParentRule())
    Colors.insert(Colors.begin(), R->GetHighlightColor());
  const auto GI = QXGraphicInterfaceFactory().CreateDrawingGraphicInterface();
  TQXCanvasScope Scope(*GI, &Handler.GetBitmapCanvas(*Bitmap), false);
  for (std::size_t k = 0; k < Colors.size(); ++k) {
    // The squares have sides of 32, 24, 16 and 8. A fifth would have 32 - 2 * 16 = 0 and ends the
    // loop, so from level 5 on the rule's own colour is not shown.
    const float Inset = static_cast<float>(4 * k);
    // Deep nesting would turn the squares inside out.
    if (kSwatchSize - 2 * Inset < 2) break;
    DrawSwatchSquare(*GI, Scope.Get(), Colors[k], Inset, Inset, kSwatchSize - Inset, kSwatchSize - Inset);
  }
  return ToGraphic(*Bitmap);
}

void TQXMakeInfoTableData::Enum(TCustomQXData* Data, int& ItemNo, void*&, bool&, bool&, bool& ItemDeleted) {
  ItemDeleted = false;
  TRowBuilder B(*this);
  // The root query belongs to the document rather than to an item, so its row is tied to item 0 of
  // the main data, whatever kind of item that is. Without the flag test, nested data with an item
  // 0 of its own could repeat the row.
  if (ItemNo == 0 && (Data->GetFlags() & qxdfMainDocument) != 0) {
    const String Root = QXReportGetRootDataQuery(Data->GetParentControl());
    if (!Root.empty()) B.AddQueryRow(0, ZKA_GetS(zkm_ri_WholeDocument, ControlPanel), Root);
  }
  auto* RT = dynamic_cast<TQXReportTableItemInfo*>(Data->GetItem(ItemNo));
  if (!RT) return;
  TQXCrossTab* X = RT->CrossTabulationNoCreate();
  // A cross-tab without levels counts as absent, both for its own row and for the key fields line
  // of the rules.
  const bool HasCrossTab = X && X->GetLevels()->Count() > 0;
  if (HasCrossTab) B.AddCrossTabRow(*X);
  TQXRowGenerationRules& Rules = *RT->GetRowGenerationRules();
  for (int i = 0; i < Rules.Count(); ++i) B.AddNestedRuleRows(*Rules.GetItem(i), 1, HasCrossTab);
  for (int r = 0; r < RT->GetRowCount(); ++r)
    for (int c = 0; c < RT->GetColCount(); ++c) {
      TQXReportTableCellData* Cell = RT->GetReportCells(r, c);
      if (Cell && !Cell->GetDataQuery().empty())
        B.AddQueryRow(Cell->GetHighlightColor(), ZKA_GetS(zkm_ri_Cell, ControlPanel), Cell->GetDataQuery());
    }
}

std::unique_ptr<TQXTableItemInfo> MakeInfoTable(TCustomQXData* Data, TCustomQuillon*, int NormalStyleNo,
                                                int StrongStyleNo, int TitleStyleNo, int FieldStyleNo, int ParaNo,
                                                int CenterParaNo, bool ShowValidity,
                                                TCustomQXReportGenerator* ControlPanel) {
  auto Table = std::make_unique<TQXTableItemInfo>(1, ShowValidity ? 3 : 2);
  TQXMakeInfoTableData D;
  D.Table = Table.get();
  D.NormalStyleNo = NormalStyleNo;
  D.StrongStyleNo = StrongStyleNo;
  D.TitleStyleNo = TitleStyleNo;
  D.FieldStyleNo = FieldStyleNo;
  D.ParaNo = ParaNo;
  D.CenterParaNo = CenterParaNo;
  D.ShowValidity = ShowValidity;
  D.ControlPanel = ControlPanel;
  // Without data the result is the header row alone.
  if (Data)
    Data->EnumItemsEx(
        [&D](TCustomQXData* AData, int& ItemNo, void*& UserData, bool& Inside, bool& Go, bool& Deleted) {
          D.Enum(AData, ItemNo, UserData, Inside, Go, Deleted);
        },
        0, nullptr);
  // Clears the header cells before their texts go in, so nothing is left above the titles.
  for (int c = 0; c < Table->GetColCount(); ++c) EmptyCell(*Table, 0, c);
  // The title spans the swatch and text columns; the validity column is still addressed as 2 after
  // the merge.
  Table->MergeCells(0, 0, 2, 1);
  Table->GetCells(0, 0)->AddNLW(ZKA_GetS(zkm_ri_ReportQueries, ControlPanel), TitleStyleNo, CenterParaNo);
  if (ShowValidity) {
    TQXTableCellData* Valid = Table->GetCells(0, kValidCol);
    Valid->AddNLW(ZKA_GetS(zkm_ri_Valid, ControlPanel), TitleStyleNo, CenterParaNo);
    Valid->SetBestWidth(40);
  }
  // A cell left without items (an empty validity cell) keeps one empty paragraph.
  for (int r = 0; r < Table->GetRowCount(); ++r)
    for (int c = 0; c < Table->GetColCount(); ++c)
      if (TQXTableCellData* Cell = Table->GetCells(r, c); Cell && Cell->ItemCount() == 0)
        Cell->AddText(String(), NormalStyleNo, ParaNo);
  return Table;
}

std::unique_ptr<TQXTableItemInfo> MakeInfoTable(TCustomQuillon* Source, TCustomQuillon* Editor, int NormalStyleNo,
                                                int StrongStyleNo, int TitleStyleNo, int FieldStyleNo, int ParaNo,
                                                int CenterParaNo, bool ShowValidity,
                                                TCustomQXReportGenerator* ControlPanel) {
  return MakeInfoTable(Source ? &Source->GetData() : nullptr, Editor, NormalStyleNo, StrongStyleNo, TitleStyleNo,
                       FieldStyleNo, ParaNo, CenterParaNo, ShowValidity, ControlPanel);
}

}  // namespace qx
