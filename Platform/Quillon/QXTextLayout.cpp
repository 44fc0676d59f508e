// Pango text layout of paragraph pieces (see QXTextLayout.Private.h).
#include "Quillon/QXTextLayout.Private.h"

#include <algorithm>
#include <cmath>

#include "Graphics/Picture.h"
#include "Quillon/QXData.h"
#include "Quillon/QXItems.h"
#include "Quillon/QXStyle.h"

namespace qx {

float QXLengthToDevice(const TQXStyle& Style, std::int32_t Length, const TQXFormatDevice& Device, bool Horizontal) {
  if (Length == 0) return 0;
  const double Ppi = Horizontal ? Device.PixelsPerInchX : Device.PixelsPerInchY;
  float V = static_cast<float>(Length / QXUnitsPerInch(Style.GetUnits()) * Ppi);
  if (std::fabs(V) < 1) V = Length > 0 ? 1.0f : -1.0f;
  return V;
}

}  // namespace qx

namespace qx::layout {

namespace {

std::string Lower(std::string S) {
  for (char& C : S)
    if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
  return S;
}

// The default tab step: half an inch.
constexpr float TabStepInches = 0.5f;

}  // namespace

TTextEngine& TTextEngine::ForThread() {
  thread_local TTextEngine Engine;
  return Engine;
}

TTextEngine::TTextEngine() {
  FFontMap = pango_cairo_font_map_new();
  FContext = pango_font_map_create_context(FFontMap);
  // Unhinted metrics: a layout at any resolution is the same layout scaled, so that line and
  // page breaks do not depend on the device.
  cairo_font_options_t* Options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(Options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(Options, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(FContext, Options);
  cairo_font_options_destroy(Options);
  pango_context_set_round_glyph_positions(FContext, FALSE);
  FLayout = pango_layout_new(FContext);
  PangoFontFamily** Families = nullptr;
  int Count = 0;
  pango_font_map_list_families(FFontMap, &Families, &Count);
  for (int i = 0; i < Count; ++i) FFamilies[Lower(pango_font_family_get_name(Families[i]))] = true;
  g_free(Families);
}

TTextEngine::~TTextEngine() {
  g_object_unref(FLayout);
  g_object_unref(FContext);
  g_object_unref(FFontMap);
}

PangoLayout* TTextEngine::Layout(float Ppi) {
  if (Ppi != FPpi) {
    pango_cairo_context_set_resolution(FContext, Ppi);
    pango_layout_context_changed(FLayout);
    FPpi = Ppi;
  }
  return FLayout;
}

const std::string& TTextEngine::ResolveFamily(const String& Family) {
  auto It = FResolved.find(Family);
  if (It != FResolved.end()) return It->second;
  std::string Name = StringToUtf8(Family);
  std::string Key = Lower(Name);
  if (!FFamilies.count(Key)) {
    if (Key.find("mono") != std::string::npos || Key.find("courier") != std::string::npos ||
        Key.find("consol") != std::string::npos)
      Name = "DejaVu Sans Mono";
    else if (Key.find("serif") != std::string::npos && Key.find("sans") == std::string::npos)
      Name = "DejaVu Serif";
    else if (Key.find("times") != std::string::npos || Key.find("georgia") != std::string::npos ||
             Key.find("garamond") != std::string::npos || Key.find("roman") != std::string::npos ||
             Key.find("cambria") != std::string::npos || Key.find("book") != std::string::npos)
      Name = "DejaVu Serif";
    else
      Name = "DejaVu Sans";
  }
  return FResolved.emplace(Family, std::move(Name)).first->second;
}

TFontCache::~TFontCache() {
  for (auto* D : FByStyle)
    if (D) pango_font_description_free(D);
  for (auto& KV : FByKey) pango_font_description_free(KV.second);
}

PangoFontDescription* TFontCache::ForFont(const String& Family, double Size, bool Bold, bool Italic) {
  const std::string& Resolved = FEngine.ResolveFamily(Family);
  std::string Key = Resolved + '\x01' + std::to_string(Size) + (Bold ? "b" : "") + (Italic ? "i" : "");
  auto It = FByKey.find(Key);
  if (It != FByKey.end()) return It->second;
  PangoFontDescription* D = pango_font_description_new();
  pango_font_description_set_family(D, Resolved.c_str());
  const double Points = Size > 0 && Size < 10000 ? Size : 10;
  pango_font_description_set_size(D, static_cast<int>(std::lround(Points * PANGO_SCALE)));
  pango_font_description_set_weight(D, Bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(D, Italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  FByKey.emplace(std::move(Key), D);
  return D;
}

PangoFontDescription* TFontCache::ForTextStyle(int No) {
  if (No < 0 || No >= FStyle.TextStyles.Count()) No = 0;
  if (FStyle.TextStyles.Count() == 0) return ForFont(u"DejaVu Sans", 10, false, false);
  if (static_cast<std::size_t>(No) >= FByStyle.size()) FByStyle.resize(static_cast<std::size_t>(No) + 1, nullptr);
  auto& Slot = FByStyle[static_cast<std::size_t>(No)];
  if (!Slot) {
    const TQXTextStyle& S = FStyle.TextStyles[No];
    Slot = pango_font_description_copy(
        ForFont(S.FontName, S.Size, S.Style.Contains(qxfsBold), S.Style.Contains(qxfsItalic)));
  }
  return Slot;
}

int Utf16Length(const std::string& Text, int From, int To) {
  int N = 0;
  for (int i = From; i < To; ++i) {
    const auto C = static_cast<unsigned char>(Text[static_cast<std::size_t>(i)]);
    if ((C & 0xC0) != 0x80) N += C >= 0xF0 ? 2 : 1;
  }
  return N;
}

TSizeF InlineItemSize(const TCustomQXItemInfo& Item, const TQXStyle& Style, const TQXFormatDevice& Device) {
  if (auto* G = dynamic_cast<const TQXGraphicItemInfo*>(&Item)) {
    // Pictures keep fractional pixels: a picture scaled to a resolution is not rounded.
    const TSizeF S = G->GetImageSize(Style, Device.PixelsPerInchX, Device.PixelsPerInchY);
    return {S.Width + 2 * QXLengthToDevice(Style, G->GetBorderWidth(), Device, true),
            S.Height + 2 * QXLengthToDevice(Style, G->GetBorderHeight(), Device, false)};
  }
  const int Ppi = static_cast<int>(std::lround(Device.PixelsPerInchX));
  return {std::max(0.0f, Item.GetWidthEx(Style, Device.ScreenAndDevice, Ppi, 1)),
          std::max(0.0f, Item.GetHeightEx(Style, Device.ScreenAndDevice, Ppi, 1))};
}

void PieceGeometry(const TCustomQXData& Data, int First, float Width, const TQXFormatDevice& Device, float& Left,
                   float& BoxWidth) {
  const TQXStyle& Style = Data.GetStyle();
  const TCustomQXItemInfo* Item = Data.GetItem(First);
  Left = 0;
  float Right = 0;
  if (Item->ParaNo >= 0 && Item->ParaNo < Style.ParaStyles.Count()) {
    const TQXParaStyle& P = Style.ParaStyles[Item->ParaNo];
    Left = QXLengthToDevice(Style, P.LeftIndent, Device, true);
    Right = QXLengthToDevice(Style, P.RightIndent, Device, true);
  }
  if (auto* M = const_cast<TCustomQXItemInfo*>(Item)->AsMarker()) {
    if (M->ListNo >= 0 && M->ListNo < Style.ListStyles.Count()) {
      const TQXListStyle& L = Style.ListStyles[M->ListNo];
      if (L.LevelCount() > 0) {
        const TQXListLevel& Lv = *L.Levels[static_cast<std::size_t>(std::clamp(M->Level, 0, L.LevelCount() - 1))];
        Left += QXLengthToDevice(Style, Lv.LeftIndent, Device, true) * static_cast<float>(M->Level);
      }
    }
  }
  BoxWidth = std::max(1.0f, Width - Left - Right);
}

namespace {

void AddAttr(PangoAttrList* List, PangoAttribute* A, int Start, int End) {
  A->start_index = static_cast<guint>(Start);
  A->end_index = static_cast<guint>(End);
  pango_attr_list_insert(List, A);
}

guint16 Channel(TAlphaColor C, int Shift) { return static_cast<guint16>(((C >> Shift) & 0xFF) * 257); }

void AddColors(PangoAttrList* List, TAlphaColor Color, TAlphaColor Back, int Start, int End,
               const TColorAdjust* Adjust) {
  if (Adjust) {
    Color = QX_GetColor(Adjust->Control, Color, Adjust->ColorMode, Adjust->DarkMode);
    Back = QX_GetBackColor(Adjust->Control, Back, Adjust->ColorMode, Adjust->DarkMode);
  }
  AddAttr(List, pango_attr_foreground_new(Channel(Color, 16), Channel(Color, 8), Channel(Color, 0)), Start, End);
  if ((Color >> 24) != 0xFF) AddAttr(List, pango_attr_foreground_alpha_new(Channel(Color, 24)), Start, End);
  if (Back) {
    AddAttr(List, pango_attr_background_new(Channel(Back, 16), Channel(Back, 8), Channel(Back, 0)), Start, End);
    if ((Back >> 24) != 0xFF) AddAttr(List, pango_attr_background_alpha_new(Channel(Back, 24)), Start, End);
  }
}

void AddTextStyle(PangoAttrList* List, TFontCache& Fonts, int StyleNo, int Start, int End,
                  const TColorAdjust* Adjust) {
  const TQXStyle& Style = Fonts.Style();
  AddAttr(List, pango_attr_font_desc_new(Fonts.ForTextStyle(StyleNo)), Start, End);
  if (StyleNo < 0 || StyleNo >= Style.TextStyles.Count()) return;
  const TQXTextStyle& S = Style.TextStyles[StyleNo];
  AddColors(List, S.Color, S.BackColor, Start, End, Adjust);
  if (S.Style.Contains(qxfsUnderline)) AddAttr(List, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), Start, End);
  if (S.Style.Contains(qxfsStrikeOut)) AddAttr(List, pango_attr_strikethrough_new(TRUE), Start, End);
}

// The vertical place of an inline box of height H against the text around it: its top
// relative to the baseline (negative: above), in Pango units.
int BoxTop(TQXVAlign VAlign, int H, int Ascent, int Descent) {
  switch (VAlign) {
    case qxvaMiddle: return -H / 2 - Ascent / 4;
    case qxvaAbsTop: return -Ascent;
    case qxvaAbsBottom: return Descent - H;
    case qxvaAbsMiddle: return (Descent - Ascent - H) / 2;
    case qxvaBaseline: break;
  }
  return -H;
}

}  // namespace

PangoLayout* BuildPieceLayout(TTextEngine& Engine, TFontCache& Fonts, const TCustomQXData& Data, int First, int Last,
                              float LayoutWidth, const TQXFormatDevice& Device, TPieceText& Out,
                              const TColorAdjust* Colors) {
  const TQXStyle& Style = Data.GetStyle();
  PangoLayout* Layout = Engine.Layout(Device.PixelsPerInchY);
  Out.Text.clear();
  Out.Segments.clear();
  PangoAttrList* Attrs = pango_attr_list_new();
  const TCustomQXItemInfo* FirstItem = Data.GetItem(First);
  const TQXParaStyle* Para =
      FirstItem->ParaNo >= 0 && FirstItem->ParaNo < Style.ParaStyles.Count() ? &Style.ParaStyles[FirstItem->ParaNo] : nullptr;

  // The font of the first text decides the height of an empty piece.
  int BaseStyle = 0;
  for (int i = First; i <= Last; ++i) {
    const TCustomQXItemInfo* It = Data.GetItem(i);
    if (It->IsText()) { BaseStyle = It->StyleNo; break; }
    if (It->StyleNo == qxsTab) { BaseStyle = static_cast<const TQXTabItemInfo*>(It)->TextStyleNo; break; }
  }
  PangoFontDescription* BaseFont = Fonts.ForTextStyle(BaseStyle);
  pango_layout_set_font_description(Layout, BaseFont);
  // Font metrics of the base font place inline boxes against the text (asked for only when
  // the piece holds one: they are not cheap).
  int Ascent = -1, Descent = 0;

  float MarkerTab = 0;
  for (int i = First; i <= Last; ++i) {
    const TCustomQXItemInfo* It = Data.GetItem(i);
    TSegment Seg;
    Seg.ItemNo = i;
    Seg.Start = static_cast<int>(Out.Text.size());
    if (i > First && It->StartsLine()) Out.Text += "\u2028";
    Seg.ContentStart = static_cast<int>(Out.Text.size());
    if (It->IsText()) {
      Seg.IsText = true;
      Out.Text += StringToUtf8(It->GetText());
      AddTextStyle(Attrs, Fonts, It->StyleNo, Seg.ContentStart, static_cast<int>(Out.Text.size()), Colors);
    } else if (It->StyleNo == qxsTab) {
      Out.Text += '\t';
      AddTextStyle(Attrs, Fonts, static_cast<const TQXTabItemInfo*>(It)->TextStyleNo, Seg.ContentStart,
                   static_cast<int>(Out.Text.size()), Colors);
    } else if (auto* M = const_cast<TCustomQXItemInfo*>(It)->AsMarker()) {
      Out.Text += StringToUtf8(M->MarkerText);
      Out.Text += '\t';
      const int End = static_cast<int>(Out.Text.size());
      const TQXListLevel* Lv = nullptr;
      if (M->ListNo >= 0 && M->ListNo < Style.ListStyles.Count()) {
        const TQXListStyle& L = Style.ListStyles[M->ListNo];
        if (L.LevelCount() > 0) Lv = L.Levels[static_cast<std::size_t>(std::clamp(M->Level, 0, L.LevelCount() - 1))].get();
      }
      if (Lv && Lv->UsesFont) {
        AddAttr(Attrs, pango_attr_font_desc_new(Fonts.ForFont(Lv->FontName, Lv->FontSize, false, false)), Seg.ContentStart, End);
        AddColors(Attrs, Lv->FontColor, 0, Seg.ContentStart, End, Colors);
      } else {
        AddTextStyle(Attrs, Fonts, BaseStyle, Seg.ContentStart, End, Colors);
      }
      MarkerTab = Lv ? QXLengthToDevice(Style, Lv->LeftIndent, Device, true) : 24 * Device.PixelsPerInchX / 96;
    } else {
      // Pictures and custom items: an object replacement character shaped as a box.
      Out.Text += "\uFFFC";
      const TSizeF Size = InlineItemSize(*It, Style, Device);
      if (Ascent < 0) {
        PangoFontMetrics* Metrics = pango_context_get_metrics(pango_layout_get_context(Layout), BaseFont, nullptr);
        Ascent = pango_font_metrics_get_ascent(Metrics);
        Descent = pango_font_metrics_get_descent(Metrics);
        pango_font_metrics_unref(Metrics);
      }
      TQXVAlign VAlign = qxvaBaseline;
      if (auto* R = dynamic_cast<const TQXRectItemInfo*>(It)) VAlign = R->VAlign;
      const int W = ToPango(Size.Width), H = ToPango(Size.Height);
      PangoRectangle R{0, BoxTop(VAlign, H, Ascent, Descent), W, H};
      AddAttr(Attrs, pango_attr_shape_new(&R, &R), Seg.ContentStart, static_cast<int>(Out.Text.size()));
    }
    Seg.End = static_cast<int>(Out.Text.size());
    Out.Segments.push_back(Seg);
  }
  pango_layout_set_text(Layout, Out.Text.data(), static_cast<int>(Out.Text.size()));
  pango_layout_set_attributes(Layout, Attrs);
  pango_attr_list_unref(Attrs);

  pango_layout_set_width(Layout, LayoutWidth < 0 ? -1 : std::max(1, ToPango(LayoutWidth)));
  pango_layout_set_wrap(Layout, PANGO_WRAP_WORD_CHAR);
  pango_layout_set_alignment(Layout, PANGO_ALIGN_LEFT);
  pango_layout_set_justify(Layout, Para && Para->Alignment == qxaJustify && LayoutWidth >= 0);
  pango_layout_set_line_spacing(Layout, Para && Para->LineSpacing != 100 ? Para->LineSpacing / 100.0f : 0.0f);
  int Indent = 0;
  const float Step = TabStepInches * Device.PixelsPerInchX;
  PangoTabArray* Tabs = pango_tab_array_new(2, FALSE);
  if (MarkerTab > 0) {
    // A list paragraph hangs its marker: the first line starts a level's indent further left.
    Indent = -ToPango(MarkerTab);
    pango_tab_array_set_tab(Tabs, 0, PANGO_TAB_LEFT, ToPango(MarkerTab));
    pango_tab_array_set_tab(Tabs, 1, PANGO_TAB_LEFT, ToPango(MarkerTab + Step));
  } else {
    if (Para) Indent = ToPango(QXLengthToDevice(Style, Para->FirstIndent, Device, true));
    pango_tab_array_set_tab(Tabs, 0, PANGO_TAB_LEFT, ToPango(Step));
    pango_tab_array_set_tab(Tabs, 1, PANGO_TAB_LEFT, ToPango(2 * Step));
  }
  pango_layout_set_tabs(Layout, Tabs);
  pango_tab_array_free(Tabs);
  pango_layout_set_indent(Layout, Indent);
  return Layout;
}

}  // namespace qx::layout
