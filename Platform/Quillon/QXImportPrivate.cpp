// Shared machinery of the importers: style cache, document and table builders, commit.
#include "Quillon/QXImportPrivate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Graphics/Picture.h"

namespace qx::qximport {

namespace {

// Builds an import in a scratch document with its own copy of the editor's styles, and moves the
// result into the editor only at the end. Styles are turned into byte keys and looked up in hash
// maps, so equal formatting shares one style number. The document builder appends items carrying
// those numbers and stamps the paragraph number on them when their paragraph ends. Tables are laid
// out from rows of cells first and then filled by moving each cell's items in. Since the editor is
// first changed in Commit, an exception raised while parsing or building leaves it as it was.
void Put(std::string& K, const void* P, std::size_t N) { K.append(static_cast<const char*>(P), N); }
template <typename T>
void Put(std::string& K, const T& V) {
  Put(K, &V, sizeof V);
}
// The length goes in before the characters so that neighbouring strings cannot run together: "ab"
// then "c" and "a" then "bc" give different keys.
void PutStr(std::string& K, const String& S) {
  Put(K, S.size());
  Put(K, S.data(), S.size() * sizeof(Char));
}

// Two text styles count as equal exactly when all bytes put here match. A property left out would
// make styles that differ only in it share one number, so a new property that matters to imports
// belongs here too. Fields go in one by one because the padding of a whole struct has no defined
// value.
std::string KeyOf(const TQXTextStyle& S) {
  std::string K;
  PutStr(K, S.StyleName);
  PutStr(K, S.FontName);
  Put(K, S.Size);
  for (TQXFontStyle F : {qxfsBold, qxfsItalic, qxfsUnderline, qxfsStrikeOut}) Put(K, S.Style.Contains(F));
  Put(K, S.Color);
  Put(K, S.BackColor);
  Put(K, S.Standard);
  Put(K, S.KeepColor);
  Put(K, S.Charset);
  Put(K, S.EmptyWidth);
  return K;
}

std::string KeyOf(const TQXParaStyle& S) {
  std::string K;
  PutStr(K, S.StyleName);
  Put(K, S.Alignment);
  for (TQXStyleLength L : {S.LeftIndent, S.RightIndent, S.FirstIndent, S.SpaceBefore, S.SpaceAfter}) Put(K, L);
  return K;
}

// The order of the levels is part of the key: lists with the same levels in another order stay
// separate styles.
std::string KeyOf(const TQXListStyle& S) {
  std::string K;
  PutStr(K, S.StyleName);
  for (const auto& L : S.Levels) {
    Put(K, L->ListType);
    PutStr(K, L->FormatString);
    Put(K, L->LeftIndent);
    Put(K, L->StartFrom);
    Put(K, L->UsesFont);
    PutStr(K, L->FontName);
    Put(K, L->FontSize);
    Put(K, L->FontColor);
  }
  return K;
}

template <typename T>
void IndexAll(const TQXStyleCollection<T>& C, std::unordered_map<std::string, int>& Map) {
  // emplace keeps an existing entry, so among equal styles the lowest number is the one handed
  // out.
  for (int I = 0; I < C.Count(); ++I) Map.emplace(KeyOf(C[I]), I);
}

template <typename T>
int FindOrAdd(TQXStyleCollection<T>& C, std::unordered_map<std::string, int>& Map, const T& S) {
  // One hash operation both searches and inserts. C.Count() is read before the style is added and
  // is the number it gets at the end of the collection: with three styles, a new one becomes
  // number 3, and an equal one asked for later gets 3 back.
  auto [It, Added] = Map.emplace(KeyOf(S), C.Count());
  if (Added) C.AddCopy(S);
  return It->second;
}

}  // namespace

void TStyleCache::Reindex() {
  // Old entries have to go first, since emplace would keep their numbers, which can mean other
  // styles once the collections were replaced.
  FText.clear();
  FPara.clear();
  FList.clear();
  IndexAll(FStyle.TextStyles, FText);
  IndexAll(FStyle.ParaStyles, FPara);
  IndexAll(FStyle.ListStyles, FList);
}

int TStyleCache::TextStyle(const TQXTextStyle& S) { return FindOrAdd(FStyle.TextStyles, FText, S); }
int TStyleCache::ParaStyle(const TQXParaStyle& S) { return FindOrAdd(FStyle.ParaStyles, FPara, S); }
int TStyleCache::ListStyle(const TQXListStyle& S) { return FindOrAdd(FStyle.ListStyles, FList, S); }

// Returns a copy, so an importer can change it freely without touching style 0. With no text
// styles at all it is a default text style.
TQXTextStyle TStyleCache::BaseText() const {
  TQXTextStyle S;
  if (FStyle.TextStyles.Count() > 0) S.Assign(&FStyle.TextStyles[0]);
  return S;
}

TQXStyleLength TStyleCache::FromTwips(double Twips) const {
  // An inch has 1440 twips: 720 twips at 96 units per inch become 48.
  const double V = Twips / 1440.0 * QXUnitsPerInch(FStyle.GetUnits());
  // clamp does not remove a NaN, and lround has no defined result for one, so it is caught before
  // both.
  if (!std::isfinite(V)) return 0;
  return static_cast<TQXStyleLength>(std::lround(std::clamp(V, -1e9, 1e9)));
}

// --- TDocBuilder -------------------------------------------------------------------------------

void TDocBuilder::Put(std::unique_ptr<TCustomQXItemInfo> Item) {
  // Only the first item of a paragraph takes the paragraph start and a waiting page break. Its
  // index is read before AddItem, while ItemCount() is still the position it will get.
  if (FParaStart < 0) {
    Item->SetStart(qxisParagraph);
    Item->SetPageBreakBefore(FPageBreak);
    FPageBreak = false;
    FParaStart = FData.ItemCount();
  } else {
    Item->SetStart(FLineBreak ? qxisLine : qxisContinue);
  }
  FLineBreak = false;
  // The data owns the item from here on; FLast merely points at it and is cleared whenever the
  // paragraph ends.
  FLast = FData.AddItem(std::move(Item));
}

void TDocBuilder::AddText(StringView Text, int StyleNo) {
  if (Text.empty()) return;
  if (FLast && !FLineBreak && FLast->IsText() && FLast->StyleNo == StyleNo) {
    // InsertText counts positions from 1, so size + 1 appends: after "ab" the new text goes in at
    // 3.
    static_cast<TQXTextItemInfo*>(FLast)->InsertText(static_cast<std::ptrdiff_t>(FLast->GetText().size()) + 1, Text);
    return;
  }
  Put(std::make_unique<TQXTextItemInfo>(StyleNo, String(Text)));
}

void TDocBuilder::AddTab(int StyleNo) { Put(std::make_unique<TQXTabItemInfo>(StyleNo)); }

void TDocBuilder::AddLineBreak(int StyleNo) {
  // A break at the start of a paragraph (or after another break) leaves an empty line.
  if (FParaStart < 0 || FLineBreak) Put(std::make_unique<TQXTextItemInfo>(StyleNo));
  // The break is no item but a mark that makes the next item start a line. It is set after Put,
  // which clears it. Text A, two breaks and text B thus give A, an empty item on a second line and
  // B on a third.
  FLineBreak = true;
}

void TDocBuilder::AddPicture(std::unique_ptr<TQXGraphicFM> Graphic, TQXStyleLength Width, TQXStyleLength Height,
                             String Alt) {
  // A missing or empty picture adds nothing and does not open a paragraph.
  if (!Graphic || Graphic->IsEmpty()) return;
  auto Item = std::make_unique<TQXGraphicItemInfo>(std::move(Graphic));
  Item->ImageWidth = std::max<TQXStyleLength>(Width, 0);
  Item->ImageHeight = std::max<TQXStyleLength>(Height, 0);
  Item->SetHint(std::move(Alt));
  Put(std::move(Item));
}

void TDocBuilder::AddHorizontalLine() {
  // The open paragraph is ended with the number its first item already carries, as no other is
  // known here.
  if (FParaStart >= 0) EndParagraph(FData.GetItemPara(FParaStart));
  Put(std::make_unique<TQXBreakItemInfo>());
  // Closed by hand instead of through EndParagraph, so the line keeps the paragraph number it was
  // made with.
  FParaStart = -1;
  FLast = nullptr;
}

void TDocBuilder::EndParagraph(int ParaNo, int ListNo, int Level, int EmptyStyleNo, int StartFrom, bool Reset) {
  // After these two lines the paragraph has at least one item and FParaStart is valid, which the
  // marker and the loop below rely on.
  if (FParaStart < 0) Put(std::make_unique<TQXTextItemInfo>(EmptyStyleNo));
  else if (FLineBreak) Put(std::make_unique<TQXTextItemInfo>(EmptyStyleNo));  // a break ending the paragraph
  if (ListNo >= 0) {
    auto Marker = std::make_unique<TQXMarkerItemInfo>(ListNo, std::clamp(Level, 0, 8), StartFrom, Reset);
    TCustomQXItemInfo* First = FData.GetItem(FParaStart);
    // The marker becomes the first item, so the page break moves to it. The old first item gives
    // up its break while it still starts a paragraph; changing its start first could carry the
    // break along into its extras.
    Marker->SetPageBreakBefore(First->GetPageBreakBefore());
    First->SetPageBreakBefore(false);
    First->SetStart(qxisContinue);
    FData.InsertItem(FParaStart, std::move(Marker));
  }
  // The open paragraph always reaches to the end of the data, so this covers all its items,
  // including a marker just inserted at FParaStart.
  for (int I = FParaStart; I < FData.ItemCount(); ++I) FData.GetItem(I)->ParaNo = ParaNo;
  FParaStart = -1;
  FLast = nullptr;
  FLineBreak = false;
}

void TDocBuilder::AddTable(std::unique_ptr<TQXTableItemInfo> Table, int ParaNo) {
  // BuildTable returns null for a table without cells, and its result can be passed on unchecked.
  if (!Table) return;
  if (FParaStart >= 0) EndParagraph(ParaNo);
  Table->ParaNo = ParaNo;
  // Put gives the table the paragraph start and a waiting page break like any first item.
  Put(std::move(Table));
  FParaStart = -1;
  FLast = nullptr;
}

void TDocBuilder::Finish(int ParaNo) {
  if (FParaStart >= 0) EndParagraph(ParaNo);
  // True only if nothing was ever added; EndParagraph then puts in the empty text item.
  if (FData.ItemCount() == 0) EndParagraph(ParaNo);
}

void MoveItems(TCustomQXData& From, TCustomQXData& To) {
  while (From.ItemCount() > 0) {
    // Taking the first item makes the next one start a paragraph: its own marks are kept.
    const TQXItemStart NextStart = From.ItemCount() > 1 ? From.GetItem(1)->GetStart() : qxisParagraph;
    auto Item = From.ExtractItem(0);
    if (From.ItemCount() > 0) From.GetItem(0)->SetStart(NextStart);
    To.AddItem(std::move(Item));
  }
}

// --- tables ------------------------------------------------------------------------------------

std::unique_ptr<TCustomQXData> NewCellContent(TStyleCache& Styles) {
  // The cell shares the cache's style object, so style numbers from the cache hold inside the cell
  // as well.
  return std::make_unique<TCustomQXData>(&Styles.GetStyle());
}

// Works in two passes: the first gives each cell a position and its final row span, the second
// cuts overlaps and fills the table. For the rows [A with row span 2, B] and [C], A holds column 0
// of both rows, so C moves on to column 1. The rows are used up: spans and merge marks are
// rewritten and the contents are emptied.
std::unique_ptr<TQXTableItemInfo> BuildTable(std::vector<TImportRow>& Rows) {
  struct TPlaced {
    // Points into Rows, which therefore must not grow or shrink while the table is built.
    TImportCell* Cell;
    int Row, Col;
  };
  const int RowCount = static_cast<int>(Rows.size());
  if (RowCount == 0) return nullptr;
  // Occupancy per row: which columns an area from above covers, and which main cell covers
  // each column of the row above (for vertical merges).
  std::vector<std::vector<int>> Owner(static_cast<std::size_t>(RowCount));
  std::vector<TPlaced> Placed;
  int ColCount = 0;
  std::int64_t Positions = 0;
  for (int R = 0; R < RowCount; ++R) {
    auto& Own = Owner[std::size_t(R)];
    int C = 0;
    for (TImportCell& Cell : Rows[std::size_t(R)]) {
      while (C < static_cast<int>(Own.size()) && Own[std::size_t(C)] >= 0) ++C;
      Cell.ColSpan = std::clamp(Cell.ColSpan, 1, MaxTableColumns);
      // Checked before any row is resized, so no occupancy row exceeds MaxTableColumns.
      if (C + Cell.ColSpan > MaxTableColumns) throw EQuillonError(u"Imported table has too many columns");
      // A merge mark with nothing above it is placed as an ordinary cell further down.
      if (Cell.MergedUp && R > 0 && C < static_cast<int>(Owner[std::size_t(R - 1)].size()) &&
          Owner[std::size_t(R - 1)][std::size_t(C)] >= 0) {
        // Extend the area above over this row.
        TPlaced& Above = Placed[std::size_t(Owner[std::size_t(R - 1)][std::size_t(C)])];
        // The area must end in the row just above. A cell in row 0 with span 1 is extended by a
        // mark in row 1 (0 + 1 == 1) to span 2, and by one in row 2 (0 + 2 == 2) to span 3.
        if (Above.Row + Above.Cell->RowSpan == R) {
          ++Above.Cell->RowSpan;
          const int Index = Owner[std::size_t(R - 1)][std::size_t(C)];
          if (static_cast<int>(Own.size()) < Above.Col + Above.Cell->ColSpan)
            Own.resize(std::size_t(Above.Col + Above.Cell->ColSpan), -1);
          // The whole width of the area is taken over, so that a mark in the next row finds its
          // owner here.
          for (int K = Above.Col; K < Above.Col + Above.Cell->ColSpan; ++K) Own[std::size_t(K)] = Index;
          C = std::max(C, Above.Col + Above.Cell->ColSpan);
          continue;
        }
      }
      Cell.MergedUp = false;
      // A span past the last row is cut: 5 in row 2 of a table with 4 rows becomes 2.
      Cell.RowSpan = std::clamp(Cell.RowSpan, 1, RowCount - R);
      const int Index = static_cast<int>(Placed.size());
      Placed.push_back({&Cell, R, C});
      for (int RR = R; RR < R + Cell.RowSpan; ++RR) {
        auto& O = Owner[std::size_t(RR)];
        if (static_cast<int>(O.size()) < C + Cell.ColSpan) O.resize(std::size_t(C + Cell.ColSpan), -1);
        // Positions held from above keep their owner.
        for (int K = C; K < C + Cell.ColSpan; ++K)
          if (O[std::size_t(K)] < 0) O[std::size_t(K)] = Index;
      }
      C += Cell.ColSpan;
      ColCount = std::max(ColCount, C);
      Positions += std::int64_t(Cell.ColSpan) * Cell.RowSpan;
      if (Positions > MaxTablePositions) throw EQuillonError(u"Imported table has too many cells");
    }
  }
  if (Placed.empty() || ColCount == 0) return nullptr;
  // The sum above counts covered positions only, while the table is padded to a full grid: 5000
  // rows with one of 1000 cells and the rest of one cell cover 5999 positions but need 5,000,000.
  if (std::int64_t(ColCount) * RowCount > MaxTablePositions) throw EQuillonError(u"Imported table has too many cells");
  auto Table = std::make_unique<TQXTableItemInfo>(RowCount, ColCount);
  // Areas that overlap (a row span running into a wider cell below) are cut to what is free.
  std::vector<std::vector<bool>> Used(static_cast<std::size_t>(RowCount), std::vector<bool>(static_cast<std::size_t>(ColCount)));
  for (TPlaced& P : Placed) {
    int RS = P.Cell->RowSpan, CS = P.Cell->ColSpan;
    // A cell whose first position is taken is dropped together with its content.
    if (Used[std::size_t(P.Row)][std::size_t(P.Col)]) continue;
    // The column span ends before the first taken position. If a cell from row 0 reaches down into
    // column 1 of row 1, a cell at column 0 there with span 2 is cut to 1.
    for (int K = 1; K < CS; ++K)
      if (Used[std::size_t(P.Row)][std::size_t(P.Col + K)]) { CS = K; break; }
    // A row counts only if it is free over the whole, possibly shortened, width, so the area stays
    // a rectangle.
    for (int RR = 1; RR < RS; ++RR) {
      bool Free = true;
      for (int K = 0; K < CS && Free; ++K) Free = !Used[std::size_t(P.Row + RR)][std::size_t(P.Col + K)];
      if (!Free) { RS = RR; break; }
    }
    for (int RR = 0; RR < RS; ++RR)
      for (int K = 0; K < CS; ++K) Used[std::size_t(P.Row + RR)][std::size_t(P.Col + K)] = true;
    if (RS > 1 || CS > 1) Table->MergeCells(P.Row, P.Col, CS, RS);
    TQXTableCellData* Cell = Table->GetCells(P.Row, P.Col);
    Cell->SetColor(P.Cell->Color);
    Cell->VAlign = P.Cell->VAlign;
    Cell->VisibleBorders = P.Cell->Borders;
    Cell->SetBestWidth(std::max<TQXStyleLength>(P.Cell->Width, 0));
    if (TCustomQXData* Content = P.Cell->Content.get(); Content && Content->ItemCount() > 0) {
      // The cell's own items are removed first so they do not precede the imported ones. Without
      // content they stay.
      Cell->DeleteItems(0, Cell->ItemCount());
      MoveItems(*Content, *Cell);
    }
  }
  return Table;
}

// --- target ------------------------------------------------------------------------------------

TImportTarget::TImportTarget(TCustomQuillon& Editor)
    : FEditor(Editor), FData(&FStyle), FCache(FStyle), FBuilder(FData, FCache) {
  const TQXStyle& Source = Editor.GetStyle();
  FStyle.SetUnits(Source.GetUnits());
  FStyle.TextStyles.Assign(Source.TextStyles);
  FStyle.ParaStyles.Assign(Source.ParaStyles);
  FStyle.ListStyles.Assign(Source.ListStyles);
  // The cache indexed the style in its constructor, before the editor's styles were copied in, so
  // it has to be built again.
  FCache.Reindex();
}

TImportTarget::~TImportTarget() = default;

void TImportTarget::Commit() {
  FBuilder.Finish();
  FData.LockRecalcMarkers();
  TQXStyle& Target = FEditor.GetStyle();
  FEditor.Clear();
  // The scratch styles began as a copy of the editor's and were only added to, so replacing the
  // collections whole keeps every style number in the moved items right.
  Target.TextStyles.Assign(FStyle.TextStyles);
  Target.ParaStyles.Assign(FStyle.ParaStyles);
  Target.ListStyles.Assign(FStyle.ListStyles);
  TCustomQXData& Data = FEditor.GetData();
  Data.LockRecalcMarkers();
  // Whatever Clear leaves behind is removed, so the import starts at item 0.
  Data.DeleteItems(0, Data.ItemCount());
  MoveItems(FData, Data);
  Data.MarkersChanged();
  Data.UnlockRecalcMarkers();
  FData.UnlockRecalcMarkers();
}

std::vector<std::uint8_t> ReadAll(TStream& Stream) {
  const std::int64_t Size = Stream.GetSize() - Stream.GetPosition();
  std::vector<std::uint8_t> Bytes(static_cast<std::size_t>(std::max<std::int64_t>(Size, 0)));
  // A stream at or past its end gives an empty result without a read.
  if (!Bytes.empty()) Stream.ReadBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
  return Bytes;
}

// Color is written only when the result is true.
bool ParseCssColor(std::string_view T, TAlphaColor& Color) {
  while (!T.empty() && (T.front() == ' ' || T.front() == '\t')) T.remove_prefix(1);
  while (!T.empty() && (T.back() == ' ' || T.back() == '\t')) T.remove_suffix(1);
  auto Hex = [](char C) -> int {
    if (C >= '0' && C <= '9') return C - '0';
    if (C >= 'a' && C <= 'f') return C - 'a' + 10;
    if (C >= 'A' && C <= 'F') return C - 'A' + 10;
    return -1;
  };
  if (!T.empty() && T[0] == '#') {
    T.remove_prefix(1);
    int D[6];
    if (T.size() != 3 && T.size() != 6) return false;
    for (std::size_t I = 0; I < T.size(); ++I)
      if ((D[I] = Hex(T[I])) < 0) return false;
    // A single digit stands for itself doubled, which is a multiplication by 17: 8 becomes 136
    // (0x88) and f becomes 255.
    if (T.size() == 3)
      Color = MakeColor(std::uint8_t(D[0] * 17), std::uint8_t(D[1] * 17), std::uint8_t(D[2] * 17));
    else
      Color = MakeColor(std::uint8_t(D[0] * 16 + D[1]), std::uint8_t(D[2] * 16 + D[3]), std::uint8_t(D[4] * 16 + D[5]));
    return true;
  }
  std::string L(T);
  for (char& C : L) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  if (L.rfind("rgb(", 0) == 0 && L.back() == ')') {
    int V[3] = {0, 0, 0}, N = 0;
    std::size_t I = 4;
    // Numbers have to be separated by commas, since what follows a number is skipped up to the
    // next comma or bracket. "rgb(300, 0, 12)" gives 255, 0 and 12.
    while (N < 3 && I < L.size()) {
      while (I < L.size() && (L[I] == ' ' || L[I] == ',')) ++I;
      // At most four digits are read, so X cannot overflow before it is limited to 255.
      int X = 0, Digits = 0;
      while (I < L.size() && L[I] >= '0' && L[I] <= '9' && Digits < 4) X = X * 10 + (L[I++] - '0'), ++Digits;
      if (!Digits) return false;
      V[N++] = std::min(X, 255);
      while (I < L.size() && L[I] != ',' && L[I] != ')') ++I;
    }
    if (N != 3) return false;
    Color = MakeColor(std::uint8_t(V[0]), std::uint8_t(V[1]), std::uint8_t(V[2]));
    return true;
  }
  static const struct { const char* Name; std::uint32_t Rgb; } Names[] = {
      {"black", 0x000000}, {"silver", 0xC0C0C0}, {"gray", 0x808080}, {"grey", 0x808080}, {"white", 0xFFFFFF},
      {"maroon", 0x800000}, {"red", 0xFF0000}, {"purple", 0x800080}, {"fuchsia", 0xFF00FF}, {"green", 0x008000},
      {"lime", 0x00FF00}, {"olive", 0x808000}, {"yellow", 0xFFFF00}, {"navy", 0x000080}, {"blue", 0x0000FF},
      {"teal", 0x008080}, {"aqua", 0x00FFFF}, {"orange", 0xFFA500}, {"magenta", 0xFF00FF}, {"cyan", 0x00FFFF},
      {"brown", 0xA52A2A}, {"pink", 0xFFC0CB}, {"lightgray", 0xD3D3D3}, {"lightgrey", 0xD3D3D3},
      {"darkgray", 0xA9A9A9}, {"darkgrey", 0xA9A9A9}, {"gold", 0xFFD700}, {"darkred", 0x8B0000},
      {"darkgreen", 0x006400}, {"darkblue", 0x00008B}, {"lightblue", 0xADD8E6}, {"lightgreen", 0x90EE90},
      {"lightyellow", 0xFFFFE0}};
  for (const auto& N : Names)
    if (L == N.Name) {
      // The table holds no alpha, so full opacity is added.
      Color = 0xFF000000 | N.Rgb;
      return true;
    }
  return false;
}

}  // namespace qx::qximport
