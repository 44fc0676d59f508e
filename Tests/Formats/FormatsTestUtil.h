// Helpers of the document format tests: a sample document with every kind of content the
// readers and writers handle, a text outline of a document's structure (paragraphs, runs with
// their formatting, lists, tables with spans, pictures), and loading bytes through an editor.
#pragma once

#include <zip.h>

#include <string>
#include <vector>

#include "Graphics/Picture.h"
#include "Quillon/QXData.h"
#include "Quillon/QXTable.h"
#include "Quillon/Quillon.h"
#include "Support/PictureSamples.h"

namespace qx::test {

inline std::vector<std::uint8_t> Bytes(const std::string& S) { return {S.begin(), S.end()}; }

/// word/document.xml of a DocX package (empty when the package does not open).
inline std::string DocumentXml(const std::vector<std::uint8_t>& Package) {
  zip_error_t E;
  zip_error_init(&E);
  zip_source_t* Src = zip_source_buffer_create(Package.data(), Package.size(), 0, &E);
  zip_t* Z = zip_open_from_source(Src, ZIP_RDONLY, &E);
  std::string Xml;
  if (Z) {
    zip_stat_t St;
    zip_stat(Z, "word/document.xml", 0, &St);
    Xml.resize(St.size);
    zip_file_t* F = zip_fopen(Z, "word/document.xml", 0);
    zip_fread(F, Xml.data(), St.size);
    zip_fclose(F);
    zip_discard(Z);
  }
  zip_error_fini(&E);
  return Xml;
}

inline std::string StreamText(const TMemoryStream& M) {
  return std::string(reinterpret_cast<const char*>(M.Memory()), M.Bytes().size());
}

/// Loads Bytes into E as Format; returns the loader's result.
inline bool Load(TCustomQuillon& E, const std::vector<std::uint8_t>& Data, TQXLoadFormats Allowed,
                 TQXLoadFormat* Found = nullptr) {
  TMemoryStream M;
  if (!Data.empty()) M.WriteBuffer(Data.data(), static_cast<std::int64_t>(Data.size()));
  M.SetPosition(0);
  TQXLoadFormat F = qxlfNone;
  const bool R = E.LoadFromStreamEx(M, Allowed, F);
  if (Found) *Found = F;
  return R;
}

/// The structure of a document as text: "|" starts a paragraph, "/" a line; a run shows its
/// text with "*" around bold, "_" around italic; "#" a list marker with its level; tables show
/// "[r x c: ...]" with each main cell as "(row,col span rxc: content)".
inline std::string Outline(const TCustomQXData& D, bool Formatting = true) {
  const TQXStyle& St = D.GetStyle();
  std::string S;
  for (int i = 0; i < D.ItemCount(); ++i) {
    const TCustomQXItemInfo* It = D.GetItem(i);
    if (It->StartsParagraph()) S += '|';
    else if (It->GetBR()) S += '/';
    if (It->IsText()) {
      const TQXTextStyle& T = St.TextStyles[It->StyleNo];
      std::string Mark;
      if (Formatting && T.Style.Contains(qxfsBold)) Mark += '*';
      if (Formatting && T.Style.Contains(qxfsItalic)) Mark += '_';
      S += Mark + StringToUtf8(It->GetText()) + std::string(Mark.rbegin(), Mark.rend());
    } else if (It->StyleNo == qxsTab) {
      S += "\\t";
    } else if (const auto* M = dynamic_cast<const TQXMarkerItemInfo*>(It)) {
      S += "#" + std::to_string(M->Level) + " ";
    } else if (It->StyleNo == qxsPicture) {
      const auto* P = static_cast<const TQXGraphicItemInfo*>(It);
      S += "[pic " + std::to_string(P->GetGraphic() ? P->GetGraphic()->GetWidth() : 0) + "x" +
           std::to_string(P->GetGraphic() ? P->GetGraphic()->GetHeight() : 0) + "]";
    } else if (const auto* T = dynamic_cast<const TQXTableItemInfo*>(It)) {
      S += "[" + std::to_string(T->GetRowCount()) + "x" + std::to_string(T->GetColCount()) + ":";
      for (int r = 0; r < T->GetRowCount(); ++r)
        for (int c = 0; c < T->GetColCount(); ++c)
          if (const TQXTableCellData* Cell = T->GetCells(r, c)) {
            S += " (" + std::to_string(r) + "," + std::to_string(c);
            if (Cell->GetRowSpan() > 1 || Cell->GetColSpan() > 1)
              S += " " + std::to_string(Cell->GetRowSpan()) + "x" + std::to_string(Cell->GetColSpan());
            S += ": " + Outline(*Cell, Formatting) + ")";
          }
      S += "]";
    } else {
      S += "[" + std::to_string(It->StyleNo) + "]";
    }
  }
  return S;
}

/// A document with formatted runs, an aligned paragraph, a two-level list, a table with a row
/// span, a column span and a cell background, a tab, a line break and a 4 x 2 picture.
inline void MakeSample(TCustomQuillon& E) {
  TQXStyle& St = E.GetStyle();
  St.TextStyles[0].FontName = u"Arial";
  TQXTextStyle& Bold = St.TextStyles.Add();
  Bold.Assign(&St.TextStyles[0]);
  Bold.Style.Include(qxfsBold);
  Bold.Color = 0xFFCC0000;
  TQXTextStyle& Italic = St.TextStyles.Add();
  Italic.Assign(&St.TextStyles[0]);
  Italic.Style.Include(qxfsItalic);
  Italic.FontName = u"Courier New";
  Italic.Size = 14;
  TQXParaStyle& Center = St.ParaStyles.Add();
  Center.Alignment = qxaCenter;
  TQXListStyle& List = St.ListStyles.Add();
  List.AddLevel().ListType = qxlstDecimal;
  List.Levels[0]->FormatString = u"%s.";
  List.AddLevel().ListType = qxlstBullet;

  TCustomQXData& D = E.GetData();
  D.AddText(u"Plain ", 0);
  D.AddText(u"bold", 1, 0, qxisContinue);
  D.AddText(u" and ", 0, 0, qxisContinue);
  D.AddText(u"italic \u00e9\u20ac", 2, 0, qxisContinue);
  D.AddText(u"Centred", 0, 1);
  D.AddItem(std::make_unique<TQXMarkerItemInfo>(0, 0));
  D.AddText(u"first", 0, 0, qxisContinue);
  D.AddItem(std::make_unique<TQXMarkerItemInfo>(0, 1));
  D.AddText(u"nested", 0, 0, qxisContinue);
  D.AddText(u"a", 0);
  D.AddItem(std::make_unique<TQXTabItemInfo>(0))->SetStart(qxisContinue);
  D.AddText(u"b", 0, 0, qxisContinue);
  D.AddText(u"line", 0, 0, qxisLine);

  auto T = std::make_unique<TQXTableItemInfo>(3, 3);
  auto Put = [&](int r, int c, const char16_t* Text) { T->GetCells(r, c)->SetItemText(0, Text); };
  Put(0, 0, u"A1");
  Put(0, 1, u"B1");
  Put(0, 2, u"C1");
  Put(1, 0, u"A2");
  Put(1, 1, u"wide");
  Put(2, 1, u"B3");
  Put(2, 2, u"C3");
  T->MergeCells(1, 0, 1, 2);  // A2 over two rows
  T->MergeCells(1, 1, 2, 1);  // "wide" over two columns
  T->GetCells(0, 1)->SetColor(0xFF00CC00);
  D.AddItem(std::move(T));

  auto G = std::make_unique<TQXGraphicFM>();
  G->LoadFromBytes(EncodePng(4, 2, std::vector<std::uint32_t>(8, 0xFF0000FF)));
  D.AddText(u"Picture: ", 0);
  D.AddItem(std::make_unique<TQXGraphicItemInfo>(std::move(G)))->SetStart(qxisContinue);
  D.RecalcMarkers();
}

inline const char* SampleOutline() {
  return "|Plain *bold* and _italic \xc3\xa9\xe2\x82\xac_|Centred|#0 first|#1 nested|a\\tb/line"
         "|[3x3: (0,0: |A1) (0,1: |B1) (0,2: |C1) (1,0 2x1: |A2) (1,1 1x2: |wide) (2,1: |B3) (2,2: |C3)]"
         "|Picture: [pic 4x2]";
}

}  // namespace qx::test
