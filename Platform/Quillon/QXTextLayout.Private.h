// Text layout of the document package on Pango, shared by the formatter and the painter (not
// installed): the per-thread font map and context, font descriptions per text style with the
// DejaVu fallback for families the machine lacks, and the building of one paragraph piece's
// Pango layout. Formatting and painting build a piece's layout through the same routine, so
// the lines painting finds are the lines formatting measured.
#pragma once

#include <pango/pangocairo.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "Quillon/QXDrawItems.h"
#include "Quillon/QXGraphicInterface.h"
#include "Quillon/QXStyle.h"
#include "Rtl/Strings.h"

namespace qx {
class TCustomQXData;
class TCustomQXItemInfo;
}

namespace qx::layout {

/// Pango's objects for one thread: a font map, a context at the last resolution asked for,
/// and one layout object reused for every paragraph piece. Pango objects must not cross
/// threads, so each thread gets its own engine.
class TTextEngine {
 public:
  static TTextEngine& ForThread();
  ~TTextEngine();
  TTextEngine(const TTextEngine&) = delete;
  TTextEngine& operator=(const TTextEngine&) = delete;

  /// The reused layout, its context set to Ppi (pixels per inch of the device).
  PangoLayout* Layout(float Ppi);
  /// The family that Family resolves to: itself when the font map has it (case-insensitive),
  /// otherwise a DejaVu family (serif, mono or sans by the name).
  const std::string& ResolveFamily(const String& Family);

 private:
  TTextEngine();
  PangoFontMap* FFontMap;
  PangoContext* FContext;
  PangoLayout* FLayout;
  float FPpi = 0;
  std::unordered_map<std::string, bool> FFamilies;  // lower-case names the font map has
  std::unordered_map<std::u16string, std::string> FResolved;
};

/// Font descriptions of one style's text styles for one format or paint run (owned here).
class TFontCache {
 public:
  TFontCache(TTextEngine& Engine, const TQXStyle& Style) : FEngine(Engine), FStyle(Style) {}
  ~TFontCache();
  TFontCache(const TFontCache&) = delete;
  TFontCache& operator=(const TFontCache&) = delete;
  /// The description of text style No (style 0 when No is out of range).
  PangoFontDescription* ForTextStyle(int No);
  /// A description of a family and size (points) with the font styles.
  PangoFontDescription* ForFont(const String& Family, double Size, bool Bold, bool Italic);
  const TQXStyle& Style() const { return FStyle; }

 private:
  TTextEngine& FEngine;
  const TQXStyle& FStyle;
  std::vector<PangoFontDescription*> FByStyle;
  std::unordered_map<std::string, PangoFontDescription*> FByKey;
};

/// Where an item's text lies in a piece's UTF-8 text: Start is where its bytes begin (a line
/// separator for an item that starts a line comes first), ContentStart where its content
/// begins, End where it ends.
struct TSegment {
  int ItemNo = 0;
  int Start = 0;
  int ContentStart = 0;
  int End = 0;
  bool IsText = false;
};

struct TPieceText {
  std::string Text;
  std::vector<TSegment> Segments;
};

/// Lays out the items First..Last of Data (inline items of one paragraph) into the engine's
/// layout: text in its styles, tabs, list markers, pictures and custom items as boxes of
/// their size. LayoutWidth below 0 means no wrapping. Returns the layout (the engine's).
/// Out receives the piece's text and its segments.
/// Colours adjusted for painting (colour mode, dark mode); null: as they are.
struct TColorAdjust {
  TQXColorMode ColorMode = qxcmColor;
  bool DarkMode = false;
  const TCustomQuillon* Control = nullptr;
};
PangoLayout* BuildPieceLayout(TTextEngine& Engine, TFontCache& Fonts, const TCustomQXData& Data, int First, int Last,
                              float LayoutWidth, const TQXFormatDevice& Device, TPieceText& Out,
                              const TColorAdjust* Colors = nullptr);

/// The left offset of the piece's layout and the width of its box for the paragraph's
/// indents (and a list marker's level) within Width.
void PieceGeometry(const TCustomQXData& Data, int First, float Width, const TQXFormatDevice& Device, float& Left,
                   float& BoxWidth);

/// The size of a non-text inline item (picture or custom item) in device pixels, its outer
/// spacing and border included.
TSizeF InlineItemSize(const TCustomQXItemInfo& Item, const TQXStyle& Style, const TQXFormatDevice& Device);

/// Number of UTF-16 units in the UTF-8 bytes [From, To) of Text.
int Utf16Length(const std::string& Text, int From, int To);

inline float FromPango(int V) { return static_cast<float>(V) / PANGO_SCALE; }
inline int ToPango(float V) { return static_cast<int>(V * PANGO_SCALE + (V >= 0 ? 0.5f : -0.5f)); }

}  // namespace qx::layout
