// Insertion of field results into document data: text, pictures and documents.
#include "Generator/fmxQXReportFieldInsert.h"

#include <algorithm>
#include <cmath>

#include "Expressions/fmxQXReportPlugins.h"
#include "Expressions/fmxQXReportValueFormat.h"
#include "Graphics/Picture.h"
#include "Quillon/QXData.h"
#include "Quillon/QXReportHelper.h"
#include "Quillon/Quillon.h"

namespace qx {

void InsertSingleLineText(TCustomQXData* Data, int& ItemNo, int& Offset, const String& Text, TAlphaColor TextColor,
                          TAlphaColor BackColor) {
  QXInsertSingleLineText(*Data, ItemNo, Offset, Text, TextColor, BackColor);
}

void InsertSingleLineTextEx(TCustomQXData* Data, int& ItemNo, int& Offset, const String& Text, int StyleNo) {
  if (Text.empty()) return;
  if (Data->ItemCount() > 0 && Data->GetItemStyle(ItemNo) == StyleNo) {
    Data->InsertTextInItem(ItemNo, Offset, Text);
    Offset = std::max(Offset, 1) + static_cast<int>(Text.size());
    return;
  }
  TQXInsertState state;
  QXBeforeInsertInTextItem(*Data, ItemNo, Offset, state);
  QXInsertStringW(*Data, state.InsertIndex, Text, StyleNo, state.ParaNo);
  QXAfterInsertInTextItem(*Data, state, ItemNo);
  Offset = static_cast<int>(Text.size()) + 1;
}

void InsertMultilineText(TCustomQXData* Data, int& ItemNo, int& Offset, const String& Text) {
  // One line without breaks or tabs goes into the text item in place (the common case of a
  // field value; it must not copy the item's text).
  StringView t(Text);
  if (!t.empty() && t.front() == 0xFEFF) t.remove_prefix(1);
  if (t.empty()) return;
  const bool oneLine =
      std::none_of(t.begin(), t.end(), [](Char c) { return c <= u'\r' && (c == u'\r' || c == u'\n' || c == u'\t'); });
  if (oneLine && Data->ItemCount() > 0 && ItemNo < Data->ItemCount() && Data->GetItem(ItemNo)->IsText()) {
    Data->InsertTextInItem(ItemNo, Offset, t);
    const int len = static_cast<int>(Data->GetItemText(ItemNo).size());
    Offset = std::min(std::max(Offset, 1), len + 1 - static_cast<int>(t.size())) + static_cast<int>(t.size());
    return;
  }
  QXInsertMultilineText(*Data, ItemNo, Offset, t);
}

namespace {

TQXGraphicKind GraphicKindOf(TQXReportFieldType FieldType) {
  switch (FieldType) {
    case qxrftBitmap: return gkBitmap;
    case qxrftGif: return gkGif;
    case qxrftPng: return gkPng;
    case qxrftJpeg: return gkJpeg;
    case qxrftTiff: return gkTiff;
    case qxrftIcon: return gkIcon;
    case qxrftMetafile: return gkMetafile;
    default: return gkUnknown;
  }
}

std::unique_ptr<TQXGraphicFM> CreateGraphicFromStream(TStream& Stream, TQXReportFieldType FieldType) {
  Stream.SetPosition(0);
  const TQXGraphicKind kind = GraphicKindOf(FieldType);
  if (kind == gkUnknown) return QXGraphicHandler().CreateGraphicFromStream(Stream);
  auto graphic = QXGraphicHandler().CreateGraphicByType(kind);
  try {
    graphic->LoadFromStream(Stream);
  } catch (const Exception&) {
    return nullptr;
  }
  return graphic;
}

/// A layout length in the document's units. Pixel documents keep pixels; negative lengths
/// from a format count as 0.
TQXStyleLength PixelsToUnits(const TQXStyle& Style, TQXPixelLength Pixels) {
  if (Pixels <= 0) return 0;
  return TQXStyle::GetAsDifferentUnitsEx(Pixels, qxstuPixels, Style.GetUnits());
}

long RoundHalfAway(double V) { return std::lround(V); }
long RoundHalfEven(double V) { return std::lrint(V); }

/// The size of a picture of W0 x H0 pixels under the layout of a format; False when it keeps
/// its own size.
bool LayoutSize(const TQXReportRectItemProperties& P, int W0, int H0, long& W, long& H) {
  W = W0;
  H = H0;
  if (P.Width > 0) {
    W = P.Width;
    if (P.Height > 0) {
      H = P.Height;
    } else {
      H = RoundHalfAway(static_cast<double>(W) * H0 / W0);
      if (P.MaxHeight > 0 && P.MaxHeight < H) H = P.MaxHeight;
      if (P.MinHeight > H) H = P.MinHeight;
    }
  } else if (P.Height > 0) {
    H = P.Height;
    W = RoundHalfAway(static_cast<double>(H) * W0 / H0);
    if (P.MaxWidth > 0 && P.MaxWidth < W) W = P.MaxWidth;
    if (P.MinWidth > W) W = P.MinWidth;
  } else if (P.MaxWidth > 0 || P.MaxHeight > 0 || P.MinWidth > 0 || P.MinHeight > 0) {
    double s = 1, g = 1;
    if (P.MaxWidth > 0) s = static_cast<double>(P.MaxWidth) / W0;
    if (P.MaxHeight > 0 && (P.MaxWidth <= 0 || static_cast<double>(P.MaxHeight) / H0 < s))
      s = static_cast<double>(P.MaxHeight) / H0;
    if (P.MinWidth > 0) g = static_cast<double>(P.MinWidth) / W0;
    if (P.MinHeight > 0 && (P.MinWidth <= 0 || static_cast<double>(P.MinHeight) / H0 > g))
      g = static_cast<double>(P.MinHeight) / H0;
    if ((P.MinWidth > 0 || P.MinHeight > 0) && s < g) s = g;
    if (g > 1) {
      W = RoundHalfEven(W0 * g);
      H = RoundHalfEven(H0 * g);
    } else if (s < 1) {
      W = RoundHalfEven(W0 * s);
      H = RoundHalfEven(H0 * s);
    }
  }
  // A computed side never vanishes.
  W = std::max(W, 1L);
  H = std::max(H, 1L);
  return W != W0 || H != H0;
}

void InsertGraphicItem(TCustomQXData* Data, int& ItemNo, int& Offset, std::unique_ptr<TQXGraphicFM> Graphic,
                       const TQXReportRectItemProperties& Props, TQXReportCustomFieldObject* FieldObject,
                       void* CustomData) {
  TQXInsertState state;
  QXBeforeInsertInTextItem(*Data, ItemNo, Offset, state);
  TQXStyle& style = Data->GetStyle();
  TAlphaColor back = 0;
  if (state.StyleNo >= 0 && state.StyleNo < style.TextStyles.Count()) back = style.TextStyles[state.StyleNo].BackColor;
  const int w0 = Graphic->GetWidth(), h0 = Graphic->GetHeight();
  TQXGraphicItemInfo* item = QXInsertGraphic(*Data, state.InsertIndex, std::move(Graphic), Props.VAlign);
  item->BackgroundColor = back;
  if (FieldObject) {
    FieldObject->ApplyToImageItem(item, Data, CustomData);
  } else {
    item->Padding = PixelsToUnits(style, Props.Padding);
    item->BorderWidth = PixelsToUnits(style, Props.BorderWidth);
    item->HSpacing = PixelsToUnits(style, Props.HSpacing);
    item->VSpacing = PixelsToUnits(style, Props.VSpacing);
    long w, h;
    if (w0 > 0 && h0 > 0 && LayoutSize(Props, w0, h0, w, h)) {
      // A side computed from the aspect ratio stays within what a format may ask for.
      const long limit = QXReportMaxRectItemLength;
      item->ImageWidth = PixelsToUnits(style, static_cast<TQXPixelLength>(std::min(w, limit)));
      item->ImageHeight = PixelsToUnits(style, static_cast<TQXPixelLength>(std::min(h, limit)));
    }
  }
  QXAfterInsertInTextItem(*Data, state, ItemNo);
  Offset = 1;
}

}  // namespace

bool InsertGraphic(TCustomQXData* Data, int& ItemNo, int& Offset, TStream& Stream, TQXReportFieldType FieldType,
                   const String& Format, TQXReportCustomFieldObject* FieldObject, void* CustomData,
                   bool& FormatValid) {
  FormatValid = true;
  auto graphic = CreateGraphicFromStream(Stream, FieldType);
  if (!graphic || graphic->IsEmpty()) return false;
  TQXReportRectItemProperties props;
  FormatValid = ProcessRectItemString(Format, props);
  InsertGraphicItem(Data, ItemNo, Offset, std::move(graphic), props, FieldObject, CustomData);
  return true;
}

bool InsertObject(TCustomQXData* Data, int& ItemNo, int& Offset, TObject* Obj, const String& Format,
                  bool& FormatValid) {
  FormatValid = true;
  auto* source = dynamic_cast<TQXGraphicFM*>(Obj);
  if (!source) return false;
  TQXReportRectItemProperties props;
  FormatValid = ProcessRectItemString(Format, props);
  InsertGraphicItem(Data, ItemNo, Offset, QXGraphicHandler().Clone(*source), props, nullptr, nullptr);
  return true;
}

namespace {

struct TLoadRule {
  TQXLoadFormats Formats;
  TQXPlainTextUnicode Unicode;
};

bool LoadRuleOf(TQXReportFieldType FieldType, TLoadRule& Rule) {
  switch (FieldType) {
    case qxrftBlob:
    case qxrftDocument:
      Rule = {{qxlfPlainText, qxlfHTML, qxlfRTF, qxlfQXF, qxlfDocX}, qxptDetect};
      return true;
    case qxrftAnsiMemo: Rule = {{qxlfPlainText, qxlfHTML, qxlfRTF}, qxptNotUnicode}; return true;
    case qxrftUnicodeMemo: Rule = {{qxlfPlainText, qxlfHTML, qxlfRTF}, qxptUnicode}; return true;
    case qxrftRTF: Rule = {{qxlfRTF}, qxptNotUnicode}; return true;
    case qxrftDocX: Rule = {{qxlfDocX}, qxptNotUnicode}; return true;
    case qxrftQXF: Rule = {{qxlfQXF}, qxptDetect}; return true;
    case qxrftHTML: Rule = {{qxlfHTML}, qxptNotUnicode}; return true;
    case qxrftMarkdown: Rule = {{qxlfMarkdown}, qxptNotUnicode}; return true;
    default: return false;
  }
}

/// The text style at a position (the tab's text style beside a tab, style 0 beside others).
const TQXTextStyle& TextStyleAt(TCustomQXData* Data, int ItemNo) {
  TQXStyle& style = Data->GetStyle();
  int no = 0;
  if (Data->ItemCount() > 0) {
    TCustomQXItemInfo* it = Data->GetItem(ItemNo);
    no = it->IsText() ? it->StyleNo : it->StyleNo == qxsTab ? static_cast<TQXTabItemInfo*>(it)->TextStyleNo : 0;
  }
  if (no < 0 || no >= style.TextStyles.Count()) no = 0;
  return style.TextStyles[no];
}

void ApplyFontPropertiesToStyles(const TQXTextStyle& Source, TQXStyle& Target, TQXReportFontProperties Props) {
  for (int i = 0; i < Target.TextStyles.Count(); ++i) {
    TQXTextStyle& ts = Target.TextStyles[i];
    if (Props.Contains(qxrfpFontName) && ts.Charset != 2) ts.FontName = Source.FontName;
    if (Props.Contains(qxrfpFontSize)) ts.Size = Source.Size;
    if (Props.Contains(qxrfpTextColor) && !ts.KeepColor) ts.Color = Source.Color;
    if (Props.Contains(qxrfpBackColor)) ts.BackColor = Source.BackColor;
  }
  for (int i = 0; i < Target.ListStyles.Count(); ++i)
    for (auto& level : Target.ListStyles[i].Levels) {
      if (!level->UsesFont) continue;
      if (Props.Contains(qxrfpTextColor)) level->FontColor = Source.Color;
      if (Props.Contains(qxrfpFontSize)) level->FontSize = Source.Size;
    }
}

/// Inserts a native-format stream at the position and mends the paragraph marks around it.
bool InsertDocumentStreamAt(TCustomQXData* Data, int& ItemNo, int& Offset, TStream& Stream) {
  if (Stream.GetSize() == 0) return true;
  // An empty text item at the position gives way to the document (deleted afterwards, so
  // that the paragraph marks can be taken from it first).
  const bool emptyAtPosition = Data->ItemCount() > 0 && Data->GetItem(ItemNo)->IsText() &&
                               Data->GetItemText(ItemNo).empty();
  TQXInsertState state;
  QXBeforeInsertInTextItem(*Data, ItemNo, Offset, state, false);
  const int at = state.InsertIndex;
  const int before = Data->ItemCount();
  Stream.SetPosition(0);
  // The document's own editor merges the styles; a document without one gets a helper
  // editor over its style.
  TCustomQuillon* editor = Data->GetParentControl();
  std::unique_ptr<TCustomQuillon> own;
  if (!editor) {
    own = std::make_unique<TCustomQuillon>();
    own->SetStyle(&Data->GetStyle());
    editor = own.get();
  }
  const bool res = editor->InsertQXFFromStreamEx(*Data, Stream, at);
  state.Active = false;
  int count = Data->ItemCount() - before;
  if (count <= 0) return res;
  int first = at;
  TCustomQXItemInfo* firstItem = Data->GetItem(first);
  const bool firstIsList = firstItem->StyleNo == qxsListMarker || firstItem->GetBoolValue(1);
  if (firstIsList && first > 0 && Data->GetItemStyle(first - 1) == qxsListMarker) {
    // The inserted document brings its own marker. Deleting the one before moves every later
    // index down by one.
    Data->DeleteItems(first - 1, 1);
    --first;
    Data->GetItem(first)->SetStart(qxisParagraph);
  } else {
    firstItem->SetStart(first == 0 ? qxisParagraph : state.Start);
    firstItem->SetPageBreakBefore(state.PageBreakBefore);
    for (int i = first; i < first + count; ++i) {
      TCustomQXItemInfo* it = Data->GetItem(i);
      if (i > first && it->StartsParagraph()) break;
      it->ParaNo = state.ParaNo;
    }
  }
  const int last = first + count - 1;
  ItemNo = last;
  Offset = Data->GetOffsAfterItem(last);
  if (state.TookMarks && last + 1 < Data->ItemCount()) {
    TCustomQXItemInfo* old = Data->GetItem(last + 1);
    old->SetStart(qxisContinue);
    old->SetPageBreakBefore(false);
  }
  if (emptyAtPosition && state.TookMarks && last + 1 < Data->ItemCount() && Data->GetItem(last + 1)->IsText() &&
      Data->GetItemText(last + 1).empty())
    Data->DeleteItems(last + 1, 1);
  // Items after the insertion that continue its last paragraph take that paragraph's style.
  int lastPara = Data->GetItemPara(last);
  for (int i = last + 1; i < Data->ItemCount() && !Data->GetItem(i)->StartsParagraph(); ++i)
    Data->GetItem(i)->ParaNo = lastPara;
  Data->MarkersChanged();
  return res;
}

}  // namespace

bool InsertDocument(TCustomQXData* Data, TQXReportHelper& Helper, int& ItemNo, int& Offset, TStream& Stream,
                    TQXReportFieldType FieldType, const String& Format, bool& FormatValid) {
  FormatValid = true;
  if (Stream.GetSize() == 0) return true;
  TQXReportFontProperties props;
  if (!Trim(Format).empty()) FormatValid = ProcessDocFormatString(Format, props);
  TLoadRule rule;
  if (!LoadRuleOf(FieldType, rule)) return false;
  Stream.SetPosition(0);
  if (FieldType == qxrftQXF && props.Empty()) return InsertDocumentStreamAt(Data, ItemNo, Offset, Stream);
  Helper.Clear();
  Helper.GetEditor().DeleteUnusedStyles();
  TQXLoadFormat found = qxlfNone;
  if (!Helper.LoadFromStreamEx(Stream, rule.Formats, found, rule.Unicode)) return false;
  if (found == qxlfPlainText) {
    InsertMultilineText(Data, ItemNo, Offset, Helper.GetEditor().GetAllText());
    return true;
  }
  if (found == qxlfQXF && props.Empty()) return InsertDocumentStreamAt(Data, ItemNo, Offset, Stream);
  if (found != qxlfHTML && found != qxlfRTF && found != qxlfQXF && found != qxlfDocX && found != qxlfMarkdown)
    return true;
  if (!props.Empty()) ApplyFontPropertiesToStyles(TextStyleAt(Data, ItemNo), Helper.GetStyle(), props);
  TQXMemoryStream doc;
  Helper.SaveQXFToStream(doc);
  return InsertDocumentStreamAt(Data, ItemNo, Offset, doc);
}

}  // namespace qx
