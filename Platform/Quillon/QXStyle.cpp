// Styles and units of documents.
#include "Quillon/QXStyle.h"

#include <cmath>

#include "Quillon/QXGraphicInterface.h"
#include "Quillon/QXUtils.h"

namespace qx {

// The common measure for conversions: a length times the target's count, divided by the source's,
// gives the target length. An unknown unit counts as pixels, 96 to the inch.
double QXUnitsPerInch(TQXStyleUnits Units) {
  switch (Units) {
    case qxstuTwips: return 1440;
    case qxstuEMU: return 914400;
    case qxstuPixels: break;
  }
  return 96;
}

// Copies the whole style when the source is a text style; any other source is left to
// TPersistent::Assign.
void TQXTextStyle::Assign(const TPersistent* Source) {
  if (auto* S = dynamic_cast<const TQXTextStyle*>(Source)) {
    if (S != this) *this = *S;
    return;
  }
  TPersistent::Assign(Source);
}

// IgnoreColors leaves out Color and BackColor only; KeepColor is compared either way.
bool TQXTextStyle::IsEqual(const TQXTextStyle& O, bool IgnoreColors) const {
  return SameUnits(StyleName, O.StyleName) && SameUnits(FontName, O.FontName) && Size == O.Size && Style == O.Style &&
         (IgnoreColors || (Color == O.Color && BackColor == O.BackColor)) && Standard == O.Standard &&
         KeepColor == O.KeepColor && Charset == O.Charset && EmptyWidth == O.EmptyWidth;
}

void TQXParaStyle::Assign(const TPersistent* Source) {
  if (auto* S = dynamic_cast<const TQXParaStyle*>(Source)) {
    if (S != this) *this = *S;
    return;
  }
  TPersistent::Assign(Source);
}

bool TQXParaStyle::IsEqual(const TQXParaStyle& O) const {
  return SameUnits(StyleName, O.StyleName) && Alignment == O.Alignment && LeftIndent == O.LeftIndent &&
         RightIndent == O.RightIndent && FirstIndent == O.FirstIndent && SpaceBefore == O.SpaceBefore &&
         SpaceAfter == O.SpaceAfter && LineSpacing == O.LineSpacing;
}

void TQXListLevel::Assign(const TPersistent* Source) {
  if (auto* S = dynamic_cast<const TQXListLevel*>(Source)) {
    if (S != this) *this = *S;
    return;
  }
  TPersistent::Assign(Source);
}

bool TQXListLevel::IsEqual(const TQXListLevel& O) const {
  return ListType == O.ListType && FormatString == O.FormatString && LeftIndent == O.LeftIndent &&
         StartFrom == O.StartFrom && UsesFont == O.UsesFont && FontName == O.FontName &&
         FontSize == O.FontSize && FontColor == O.FontColor;
}

// Turns Value into a number in the level's notation and puts it where "%s" stands: decimal 3 with
// "(%s)" gives "(3)". A bullet returns its text unchanged and ignores Value.
String TQXListLevel::MarkerText(int Value) const {
  String Number;
  switch (ListType) {
    case qxlstBullet: return FormatString;
    case qxlstDecimal: Number = AsciiToString(std::to_string(Value)); break;
    case qxlstLowerAlpha: Number = QXLowerCaseW(QX_IntToAlpha(Value)); break;
    case qxlstUpperAlpha: Number = QX_IntToAlpha(Value); break;
    case qxlstLowerRoman: Number = QXLowerCaseW(QX_IntToRoman(Value)); break;
    case qxlstUpperRoman: Number = QX_IntToRoman(Value); break;
    case qxlstLowerGreek: Number = QX_IntToLowerGreek(Value); break;
  }
  // Without a placeholder the number goes first, so 3 with "." gives "3.". The RTF writer's level
  // text follows the same rule.
  if (Pos(u"%s", FormatString) == 0) return Number + FormatString;
  return QXFormatW(FormatString, {Number});
}

// The reference stays good while further levels are added, as each level is an object of its own
// on the heap; clearing Levels, as Assign does, ends it.
TQXListLevel& TQXListStyle::AddLevel() {
  Levels.push_back(std::make_unique<TQXListLevel>());
  return *Levels.back();
}

void TQXListStyle::Assign(const TPersistent* Source) {
  if (auto* S = dynamic_cast<const TQXListStyle*>(Source)) {
    // Needed before the clear below, which would otherwise destroy the levels about to be copied.
    if (S == this) return;
    StyleName = S->StyleName;
    Levels.clear();
    for (const auto& L : S->Levels) AddLevel().Assign(L.get());
    return;
  }
  TPersistent::Assign(Source);
}

bool TQXListStyle::IsEqual(const TQXListStyle& O) const {
  // Equal counts are settled first, so the loop can index both lists.
  if (StyleName != O.StyleName || Levels.size() != O.Levels.size()) return false;
  for (std::size_t i = 0; i < Levels.size(); ++i)
    if (!Levels[i]->IsEqual(*O.Levels[i])) return false;
  return true;
}

// A new style starts with one text and one paragraph style, so index 0 can serve as a fallback.
TQXStyle::TQXStyle(TComponent* AOwner) : TComponent(AOwner) {
  TextStyles.Add();
  ParaStyles.Add();
}

TQXStyleLength TQXStyle::GetAsDifferentUnitsEx(TQXStyleLength Value, TQXStyleUnits From, TQXStyleUnits To) {
  if (From == To) return Value;
  double V = std::round(static_cast<double>(Value) * QXUnitsPerInch(To) / QXUnitsPerInch(From));
  // Held to the 32-bit range before the cast, since converting a double that does not fit is
  // undefined.
  if (V > 2147483647.0) V = 2147483647.0;
  if (V < -2147483648.0) V = -2147483648.0;
  return static_cast<TQXStyleLength>(V);
}

double TQXStyle::GetAsStandardPixels(TQXStyleLength Value) const {
  return static_cast<double>(Value) * 96.0 / QXUnitsPerInch(FUnits);
}

TQXStyleLength TQXStyle::StandardPixelsToUnits(double Pixels) const {
  double V = std::round(Pixels * QXUnitsPerInch(FUnits) / 96.0);
  // Written as a negated test so that NaN, which fails every comparison, also ends up at the upper
  // limit instead of reaching the cast.
  if (!(V < 2147483647.0)) V = 2147483647.0;
  if (!(V > -2147483648.0)) V = -2147483648.0;
  return static_cast<TQXStyleLength>(V);
}

// 15 in twips and 9525 in EMU; never less than 1.
TQXStyleLength TQXStyle::GetOneDevicePixel() const {
  TQXStyleLength P = GetAsDifferentUnitsEx(1, qxstuPixels, FUnits);
  return P < 1 ? 1 : P;
}

// Keeps a thin but nonzero length visible: in twips 4 becomes 15 and -4 becomes -15, while 0 stays
// 0.
TQXStyleLength TQXStyle::AtLeastOneDevicePixel(TQXStyleLength Value) const {
  TQXStyleLength P = GetOneDevicePixel();
  if (Value > 0 && Value < P) return P;
  if (Value < 0 && Value > -P) return -P;
  return Value;
}

// The base itself is preferred when its colours already fit, then the first style equal to it but
// for colours; -1 when there is none. BaseStyleNo must be a valid index.
int TQXStyle::FindStyleWithColor(int BaseStyleNo, TAlphaColor TextColor, TAlphaColor BackColor) const {
  const TQXTextStyle& Base = TextStyles[BaseStyleNo];
  if (Base.Color == TextColor && Base.BackColor == BackColor) return BaseStyleNo;
  for (int i = 0; i < TextStyles.Count(); ++i) {
    const TQXTextStyle& S = TextStyles[i];
    if (S.Color != TextColor || S.BackColor != BackColor) continue;
    // A code-made copy differs from the base in Standard only.
    if (S.StyleName == Base.StyleName && S.FontName == Base.FontName && S.Size == Base.Size &&
        S.Style == Base.Style && S.KeepColor == Base.KeepColor && S.Charset == Base.Charset &&
        S.EmptyWidth == Base.EmptyWidth)
      return i;
  }
  return -1;
}

int TQXStyle::FindOrAddStyleWithColor(int BaseStyleNo, TAlphaColor TextColor, TAlphaColor BackColor) {
  int Found = FindStyleWithColor(BaseStyleNo, TextColor, BackColor);
  if (Found >= 0) return Found;
  int Index = TextStyles.AddCopy(TextStyles[BaseStyleNo]);
  TQXTextStyle& S = TextStyles[Index];
  S.Color = TextColor;
  S.BackColor = BackColor;
  // Marks the copy as made by code. The search above does not compare Standard, so a second call
  // with the same colours finds this copy and adds no other.
  S.Standard = false;
  return Index;
}

TQXStyle::~TQXStyle() = default;

TQXGraphicInterface& TQXStyle::GetGraphicInterface() const {
  // Created at the first request and kept for later ones.
  if (!FGraphicInterface) FGraphicInterface = QXGraphicInterfaceFactory().CreateDrawingGraphicInterface();
  return *FGraphicInterface;
}

TAlphaColor TQXStyle::GetSelectionColor(bool Focused, bool Opaque) const {
  const TAlphaColor C = Focused ? SelColor : InactiveSelColor;
  const std::uint32_t Alpha = Opaque ? 255 : GetPhysicalOpacity(SelOpacity);
  // The colour's own alpha is dropped and replaced by 255 or by the one derived from SelOpacity.
  return (C & 0x00FFFFFFu) | Alpha << 24;
}

void TQXStyle::Assign(const TPersistent* Source) {
  if (auto* S = dynamic_cast<const TQXStyle*>(Source)) {
    if (S == this) return;
    // The units travel with the styles, whose lengths are plain numbers in those units and would
    // change meaning without them. The graphic interface is not copied.
    FUnits = S->FUnits;
    TextStyles.Assign(S->TextStyles);
    ParaStyles.Assign(S->ParaStyles);
    ListStyles.Assign(S->ListStyles);
    SpacesInTab = S->SpacesInTab;
    UseStyleTemplates = S->UseStyleTemplates;
    SelColor = S->SelColor;
    InactiveSelColor = S->InactiveSelColor;
    SelOpacity = S->SelOpacity;
    return;
  }
  TPersistent::Assign(Source);
}

}  // namespace qx
