// Styles of a document: the units of lengths (pixels at 96 per inch, twips, EMU) with their
// conversions, and the collections of text styles (font and colours), paragraph styles and
// list styles that items refer to by index. A TQXStyle is shared by an editor's main document
// and all its cells; style indexes in items stay valid as long as styles are only added.
#pragma once

#include <memory>
#include <vector>

#include "Quillon/QXTypes.h"
#include "Rtl/Classes.h"
#include "Rtl/Set.h"

namespace qx {

class TQXGraphicInterface;

enum TQXStyleUnits { qxstuPixels = 0, qxstuTwips = 1, qxstuEMU = 2 };

/// Units per inch of each kind (96, 1440, 914400).
double QXUnitsPerInch(TQXStyleUnits Units);

enum TQXFontStyle { qxfsBold = 0, qxfsItalic = 1, qxfsUnderline = 2, qxfsStrikeOut = 3 };
using TQXFontStyles = TSet<TQXFontStyle>;

/// A text style: font, size in points, font styles and colours. Flags used by insertion
/// routines: Standard (a style the user picked; copies made by code have it cleared),
/// KeepColor (recolouring leaves the text colour alone), Charset (2 marks a symbol font that
/// keeps its font name), EmptyWidth (a positive value makes an empty item of this style one
/// character wide for positions).
class TQXTextStyle : public TPersistent {
 public:
  String StyleName = u"Normal text";
  String FontName = u"Arial";
  double Size = 10;
  TQXFontStyles Style;
  TAlphaColor Color = 0xFF000000;
  TAlphaColor BackColor = 0;  // 0: none
  bool Standard = true;
  bool KeepColor = false;
  int Charset = 0;
  int EmptyWidth = 0;

  void Assign(const TPersistent* Source) override;
  /// Equal in every property; with IgnoreColors the two colours are not compared.
  bool IsEqual(const TQXTextStyle& Other, bool IgnoreColors = false) const;
};

enum TQXAlignment { qxaLeft = 0, qxaRight = 1, qxaCenter = 2, qxaJustify = 3 };

class TQXParaStyle : public TPersistent {
 public:
  String StyleName = u"Paragraph Style";
  TQXAlignment Alignment = qxaLeft;
  TQXStyleLength LeftIndent = 0, RightIndent = 0, FirstIndent = 0;
  TQXStyleLength SpaceBefore = 0, SpaceAfter = 0;
  /// Line height in per cent of the font's natural line height (100: single spacing).
  int LineSpacing = 100;

  void Assign(const TPersistent* Source) override;
  bool IsEqual(const TQXParaStyle& Other) const;
};

enum TQXListType {
  qxlstBullet = 0,
  qxlstDecimal = 1,
  qxlstLowerAlpha = 2,
  qxlstUpperAlpha = 3,
  qxlstLowerRoman = 4,
  qxlstUpperRoman = 5,
  qxlstLowerGreek = 6,
};

/// One level of a list style. FormatString holds "%s" where the counter goes (bullets use it
/// as the bullet text). The font properties apply when UsesFont is set.
class TQXListLevel : public TPersistent {
 public:
  TQXListType ListType = qxlstBullet;
  String FormatString = u"\u2022";
  TQXStyleLength LeftIndent = 24;
  int StartFrom = 1;
  bool UsesFont = true;
  String FontName = u"Arial";
  double FontSize = 10;
  TAlphaColor FontColor = 0xFF000000;

  void Assign(const TPersistent* Source) override;
  bool IsEqual(const TQXListLevel& Other) const;
  /// The marker text for counter value Value.
  String MarkerText(int Value) const;
};

class TQXListStyle : public TPersistent {
 public:
  String StyleName = u"List";
  std::vector<std::unique_ptr<TQXListLevel>> Levels;

  TQXListLevel& AddLevel();
  int LevelCount() const { return static_cast<int>(Levels.size()); }
  void Assign(const TPersistent* Source) override;
  bool IsEqual(const TQXListStyle& Other) const;
};

/// An indexed, owning collection of styles of one kind.
template <typename T>
class TQXStyleCollection {
 public:
  int Count() const { return static_cast<int>(FItems.size()); }
  /// The style at Index; raises EListError out of range.
  T& operator[](int Index) const {
    if (Index < 0 || Index >= Count()) throw EListError(u"Style index out of range");
    return *FItems[static_cast<std::size_t>(Index)];
  }
  /// Appends a default style and returns it.
  T& Add() { FItems.push_back(std::make_unique<T>()); return *FItems.back(); }
  /// Appends a copy of Source; returns its index.
  int AddCopy(const T& Source) { Add().Assign(&Source); return Count() - 1; }
  void Delete(int Index) { (void)(*this)[Index]; FItems.erase(FItems.begin() + Index); }
  void Clear() { FItems.clear(); }
  void Assign(const TQXStyleCollection& Source) {
    if (&Source == this) return;
    FItems.clear();
    for (int i = 0; i < Source.Count(); ++i) AddCopy(Source[i]);
  }

 private:
  std::vector<std::unique_ptr<T>> FItems;
};

using TQXTextStyles = TQXStyleCollection<TQXTextStyle>;
using TQXParaStyles = TQXStyleCollection<TQXParaStyle>;
using TQXListStyles = TQXStyleCollection<TQXListStyle>;

/// The style object of a document. A new style has one text style and one paragraph style
/// (index 0 of each), so that an empty document can always be given a paragraph.
class TQXStyle : public TComponent {
 public:
  explicit TQXStyle(TComponent* AOwner = nullptr);
  ~TQXStyle() override;

  TQXStyleUnits GetUnits() const { return FUnits; }
  void SetUnits(TQXStyleUnits Value) { FUnits = Value; }
  /// Screen pixels per inch of the pixel unit (always 96).
  static constexpr int PixelsPerInch = 96;
  /// Pixels per inch that lengths in the pixel unit refer to (PixelsPerInch).
  int GetUnitsPixelsPerInch() const { return PixelsPerInch; }
  /// StdPixels standard pixels (96 per inch) as pixels at PixelsPerInchValue.
  static double StandardPixelsToPixels(double StdPixels, double PixelsPerInchValue) {
    return StdPixels * PixelsPerInchValue / PixelsPerInch;
  }

  /// The graphic interface that painting shares (made on first use, owned by the style; not
  /// for use from two threads at once).
  TQXGraphicInterface& GetGraphicInterface() const;

  /// Selection colours: SelColor while the editor has the focus, InactiveSelColor otherwise,
  /// and the opacity (0 to 100000) with which selected items are overlaid.
  TAlphaColor SelColor = 0xFF3399FF;
  TAlphaColor InactiveSelColor = 0xFFB4B4B4;
  TQXOpacity SelOpacity = 40000;
  TQXOpacity GetSelOpacity() const { return SelOpacity; }
  /// SelColor when Focused, else InactiveSelColor; with Opaque its alpha is 255, otherwise
  /// the selection opacity.
  TAlphaColor GetSelectionColor(bool Focused, bool Opaque) const;

  TQXTextStyles TextStyles;
  TQXParaStyles ParaStyles;
  TQXListStyles ListStyles;
  /// Spaces that replace a tabulator in inserted text; 0 keeps tab items.
  int SpacesInTab = 0;
  bool UseStyleTemplates = false;

  /// Value converted from units From to units To, rounded half away from zero.
  static TQXStyleLength GetAsDifferentUnitsEx(TQXStyleLength Value, TQXStyleUnits From,
                                              TQXStyleUnits To);
  /// A length in this style's units as standard pixels (96 per inch), and back.
  double GetAsStandardPixels(TQXStyleLength Value) const;
  TQXStyleLength StandardPixelsToUnits(double Pixels) const;
  /// One device pixel in this style's units (at least 1).
  TQXStyleLength GetOneDevicePixel() const;
  /// Value raised to one device pixel when it is not zero but smaller (sign kept).
  TQXStyleLength AtLeastOneDevicePixel(TQXStyleLength Value) const;

  /// Index of a text style equal to text style BaseStyleNo except for the two colours, which
  /// are TextColor and BackColor; -1 when none. BaseStyleNo itself matches when its colours
  /// already are those.
  int FindStyleWithColor(int BaseStyleNo, TAlphaColor TextColor, TAlphaColor BackColor) const;
  /// FindStyleWithColor, adding a copy of the base style with the colours (and Standard
  /// cleared) when none exists. Returns the style index.
  int FindOrAddStyleWithColor(int BaseStyleNo, TAlphaColor TextColor, TAlphaColor BackColor);

  /// Copies units, all three collections and the tab setting.
  void Assign(const TPersistent* Source) override;

 private:
  TQXStyleUnits FUnits = qxstuPixels;
  mutable std::unique_ptr<TQXGraphicInterface> FGraphicInterface;
};

}  // namespace qx
