// fmxQXReportValueFormat: format-string parsers, colour texts and integer numbering styles.
#include "Expressions/fmxQXReportValueFormat.h"

#include <algorithm>
#include <array>
#include <climits>

#include "Quillon/QXUtils.h"
#include "Rtl/SysUtils.h"

namespace qx {

namespace {

constexpr TAlphaColor Opaque = 0xFF000000;

constexpr std::array<TColorRecord, 140> ColorTable{{
    {u"aliceblue", 0xF0F8FF}, {u"antiquewhite", 0xFAEBD7}, {u"aqua", 0x00FFFF},
    {u"aquamarine", 0x7FFFD4}, {u"azure", 0xF0FFFF}, {u"beige", 0xF5F5DC},
    {u"bisque", 0xFFE4C4}, {u"black", 0x000000}, {u"blanchedalmond", 0xFFEBCD},
    {u"blue", 0x0000FF}, {u"blueviolet", 0x8A2BE2}, {u"brown", 0xA52A2A},
    {u"burlywood", 0xDEB887}, {u"cadetblue", 0x5F9EA0}, {u"chartreuse", 0x7FFF00},
    {u"chocolate", 0xD2691E}, {u"coral", 0xFF7F50}, {u"cornflowerblue", 0x6495ED},
    {u"cornsilk", 0xFFF8DC}, {u"crimson", 0xDC143C}, {u"cyan", 0x00FFFF},
    {u"darkblue", 0x00008B}, {u"darkcyan", 0x008B8B}, {u"darkgoldenrod", 0xB8860B},
    {u"darkgray", 0xA9A9A9}, {u"darkgreen", 0x006400}, {u"darkkhaki", 0xBDB76B},
    {u"darkmagenta", 0x8B008B}, {u"darkolivegreen", 0x556B2F}, {u"darkorange", 0xFF8C00},
    {u"darkorchid", 0x9932CC}, {u"darkred", 0x8B0000}, {u"darksalmon", 0xE9967A},
    {u"darkseagreen", 0x8FBC8F}, {u"darkslateblue", 0x483D8B}, {u"darkslategray", 0x2F4F4F},
    {u"darkturquoise", 0x00CED1}, {u"darkviolet", 0x9400D3}, {u"deeppink", 0xFF1493},
    {u"deepskyblue", 0x00BFFF}, {u"dimgray", 0x696969}, {u"dodgerblue", 0x1E90FF},
    {u"firebrick", 0xB22222}, {u"floralwhite", 0xFFFAF0}, {u"forestgreen", 0x228B22},
    {u"fuchsia", 0xFF00FF}, {u"gainsboro", 0xDCDCDC}, {u"ghostwhite", 0xF8F8FF},
    {u"gold", 0xFFD700}, {u"goldenrod", 0xDAA520}, {u"gray", 0x808080},
    {u"green", 0x008000}, {u"greenyellow", 0xADFF2F}, {u"honeydew", 0xF0FFF0},
    {u"hotpink", 0xFF69B4}, {u"indianred", 0xCD5C5C}, {u"indigo", 0x4B0082},
    {u"ivory", 0xFFFFF0}, {u"khaki", 0xF0E68C}, {u"lavender", 0xE6E6FA},
    {u"lavenderblush", 0xFFF0F5}, {u"lawngreen", 0x7CFC00}, {u"lemonchiffon", 0xFFFACD},
    {u"lightblue", 0xADD8E6}, {u"lightcoral", 0xF08080}, {u"lightcyan", 0xE0FFFF},
    {u"lightgoldenrodyellow", 0xFAFAD2}, {u"lightgreen", 0x90EE90}, {u"lightgrey", 0xD3D3D3},
    {u"lightpink", 0xFFB6C1}, {u"lightsalmon", 0xFFA07A}, {u"lightseagreen", 0x20B2AA},
    {u"lightskyblue", 0x87CEFA}, {u"lightslategray", 0x778899}, {u"lightsteelblue", 0xB0C4DE},
    {u"lightyellow", 0xFFFFE0}, {u"lime", 0x00FF00}, {u"limegreen", 0x32CD32},
    {u"linen", 0xFAF0E6}, {u"magenta", 0xFF00FF}, {u"maroon", 0x800000},
    {u"mediumaquamarine", 0x66CDAA}, {u"mediumblue", 0x0000CD}, {u"mediumorchid", 0xBA55D3},
    {u"mediumpurple", 0x9370DB}, {u"mediumseagreen", 0x3CB371}, {u"mediumslateblue", 0x7B68EE},
    {u"mediumspringgreen", 0x00FA9A}, {u"mediumturquoise", 0x48D1CC}, {u"mediumvioletred", 0xC71585},
    {u"midnightblue", 0x191970}, {u"mintcream", 0xF5FFFA}, {u"mistyrose", 0xFFE4E1},
    {u"moccasin", 0xFFE4B5}, {u"navajowhite", 0xFFDEAD}, {u"navy", 0x000080},
    {u"oldlace", 0xFDF5E6}, {u"olive", 0x808000}, {u"olivedrab", 0x6B8E23},
    {u"orange", 0xFFA500}, {u"orangered", 0xFF4500}, {u"orchid", 0xDA70D6},
    {u"palegoldenrod", 0xEEE8AA}, {u"palegreen", 0x98FB98}, {u"paleturquoise", 0xAFEEEE},
    {u"palevioletred", 0xDB7093}, {u"papayawhip", 0xFFEFD5}, {u"peachpuff", 0xFFDAB9},
    {u"peru", 0xCD853F}, {u"pink", 0xFFC0CB}, {u"plum", 0xDDA0DD},
    {u"powderblue", 0xB0E0E6}, {u"purple", 0x800080}, {u"red", 0xFF0000},
    {u"rosybrown", 0xBC8F8F}, {u"royalblue", 0x4169E1}, {u"saddlebrown", 0x8B4513},
    {u"salmon", 0xFA8072}, {u"sandybrown", 0xF4A460}, {u"seagreen", 0x2E8B57},
    {u"seashell", 0xFFF5EE}, {u"sienna", 0xA0522D}, {u"silver", 0xC0C0C0},
    {u"skyblue", 0x87CEEB}, {u"slateblue", 0x6A5ACD}, {u"slategray", 0x708090},
    {u"snow", 0xFFFAFA}, {u"springgreen", 0x00FF7F}, {u"steelblue", 0x4682B4},
    {u"tan", 0xD2B48C}, {u"teal", 0x008080}, {u"thistle", 0xD8BFD8},
    {u"tomato", 0xFF6347}, {u"turquoise", 0x40E0D0}, {u"violet", 0xEE82EE},
    {u"wheat", 0xF5DEB3}, {u"white", 0xFFFFFF}, {u"whitesmoke", 0xF5F5F5},
    {u"yellow", 0xFFFF00}, {u"yellowgreen", 0x9ACD32},
}};

constexpr std::array<StringView, 8> IntFormatWords{u"decimal", u"roman", u"ROMAN", u"alpha",
                                                   u"ALPHA",   u"hex",   u"HEX",   u"greek"};
constexpr std::array<StringView, 4> FontPropertyWords{u"fontname", u"fontsize", u"color", u"backcolor"};
constexpr std::array<StringView, 12> RectItemWords{u"padding", u"borderwidth", u"vspace",   u"hspace",
                                                   u"bordercolor", u"align",  u"width",    u"height",
                                                   u"minwidth", u"minheight", u"maxwidth", u"maxheight"};
constexpr std::array<StringView, 7> AlignWords{u"baseline", u"middle", u"abstop", u"absbottom",
                                               u"absmiddle", u"left", u"right"};

constexpr Char AsciiLower(Char c) noexcept { return c >= u'A' && c <= u'Z' ? Char(c + 32) : c; }

bool SameAsciiText(StringView A, StringView B) noexcept {
  if (A.size() != B.size()) return false;
  for (std::size_t i = 0; i < A.size(); ++i)
    if (AsciiLower(A[i]) != AsciiLower(B[i])) return false;
  return true;
}

// A before B in the order of their ASCII-lowered code units.
constexpr bool LessThanLowered(StringView A, StringView B) noexcept {
  const std::size_t n = std::min(A.size(), B.size());
  for (std::size_t i = 0; i < n; ++i) {
    const Char a = AsciiLower(A[i]), b = AsciiLower(B[i]);
    if (a != b) return a < b;
  }
  return A.size() < B.size();
}

constexpr bool IsSortedColorTable() noexcept {
  for (std::size_t i = 1; i < ColorTable.size(); ++i)
    if (!LessThanLowered(ColorTable[i - 1].Name, ColorTable[i].Name)) return false;
  return true;
}
static_assert(IsSortedColorTable(), "colour names must stay sorted for the binary search");

// Index of Word in Words compared without regard to ASCII case, or -1.
template <std::size_t N>
int FindWord(const std::array<StringView, N>& Words, StringView Word) noexcept {
  for (std::size_t i = 0; i < N; ++i)
    if (SameAsciiText(Words[i], Word)) return static_cast<int>(i);
  return -1;
}

// Empty or blanks (characters up to U+0020) only, as Trim sees it.
bool IsBlankText(StringView Text) noexcept {
  return std::all_of(Text.begin(), Text.end(), [](Char c) { return c <= u' '; });
}

int HexDigit(Char c) noexcept {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Takes the text before the first ";" off Text (all of it when there is none). Quote-aware
// sections ignore a ";" between double or single quotes; an unclosed quote runs to the end.
StringView ExtractFormatSection(StringView& Text, bool QuoteAware) {
  Char quote = 0;
  std::size_t i = 0;
  for (; i < Text.size(); ++i) {
    const Char c = Text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (QuoteAware && (c == u'"' || c == u'\'')) {
      quote = c;
    } else if (c == u';') {
      break;
    }
  }
  const StringView section = Text.substr(0, i);
  Text.remove_prefix(std::min(i + 1, Text.size()));
  return section;
}

// Takes a leading "[colour]" off Section. Color is 0 unless the bracket names a colour.
// A section without "[" is left alone; a "[" without "]" fails and changes nothing.
bool ExtractColorPrefix(StringView& Section, TAlphaColor& Color) {
  Color = 0;
  if (Section.empty() || Section[0] != u'[') return true;
  const std::size_t close = Section.find(u']');
  if (close == StringView::npos) return false;
  const StringView colorText = Section.substr(1, close - 1);
  Section.remove_prefix(close + 1);
  return StringToColor(colorText, Color);
}

// Takes a leading "[fmt<decimal><thousand>]" off Section; an empty bracket names neither.
bool ExtractSeparatorPrefix(StringView& Section, Char& DecimalSeparator, Char& ThousandSeparator) {
  if (Section.size() < 4 || !SameAsciiText(Section.substr(0, 4), u"[fmt")) return true;
  const std::size_t close = Section.find(u']', 4);
  if (close == StringView::npos) return false;
  if (close > 4) DecimalSeparator = Section[4];
  if (close > 5) ThousandSeparator = Section[5];
  Section.remove_prefix(close + 1);
  return true;
}

// Item scanning shared by ExtractNextItem and the item lists: From is moved past the item
// and the blank that ends it. Returns false when only blanks remain.
bool NextItem(StringView Text, std::size_t& From, StringView& Item) noexcept {
  while (From < Text.size() && Text[From] <= u' ') ++From;
  if (From >= Text.size()) return false;
  bool quoted = false;
  const std::size_t start = From;
  for (std::size_t i = start; i < Text.size(); ++i) {
    if (Text[i] == u'\'') {
      quoted = !quoted;
    } else if (Text[i] == u' ' && !quoted) {
      Item = Text.substr(start, i - start);
      From = i + 1;
      return true;
    }
  }
  Item = Text.substr(start);
  From = Text.size();
  return true;
}

// Decimal or hexadecimal digits of Magnitude, zero-padded to MinDigits, "-" before when Negative.
String PaddedDigits(std::uint64_t Magnitude, bool Negative, unsigned Base, bool Upper, std::int32_t MinDigits) {
  Char digits[64];
  std::size_t n = 0;
  const char16_t* alphabet = Upper ? u"0123456789ABCDEF" : u"0123456789abcdef";
  do {
    digits[n++] = alphabet[Magnitude % Base];
    Magnitude /= Base;
  } while (Magnitude != 0);
  String result;
  const std::size_t width = std::max<std::size_t>(n, static_cast<std::size_t>(MinDigits));
  result.reserve(width + 1);
  if (Negative) result.push_back(u'-');
  result.append(width - n, u'0');
  while (n > 0) result.push_back(digits[--n]);
  return result;
}

String LowerAscii(String S) {
  for (Char& c : S) c = AsciiLower(c);
  return S;
}

// The editor's list numbering of a positive value. It numbers the 32-bit range; beyond that
// the value is written in decimal.
String NumberingText(TQXReportIntValueFormat ValueFormat, std::int64_t Value) {
  if (Value > INT_MAX) return IntToStr(Value);
  const int value = static_cast<int>(Value);
  switch (ValueFormat) {
    case qxrivfLowerRoman: return QXLowerCaseW(QX_IntToRoman(value));
    case qxrivfUpperRoman: return QXUpperCaseW(QX_IntToRoman(value));
    case qxrivfLowerAlpha: return QXLowerCaseW(QX_IntToAlpha(value));
    case qxrivfUpperAlpha: return QXUpperCaseW(QX_IntToAlpha(value));
    default: return QXLowerCaseW(QX_IntToLowerGreek(value));
  }
}

}  // namespace

std::span<const TColorRecord> QXReportColorTable() noexcept { return ColorTable; }

bool StringToColor(StringView Text, TAlphaColor& Color) {
  if (Text.size() < 3) return false;
  if (Text[0] == u'#') {
    if (Text.size() != 7) return false;
    TAlphaColor rgb = 0;
    for (std::size_t i = 1; i < 7; ++i) {
      const int digit = HexDigit(Text[i]);
      if (digit < 0) return false;
      rgb = (rgb << 4) | static_cast<TAlphaColor>(digit);
    }
    Color = Opaque | rgb;
    return true;
  }
  // The table is sorted by name (checked at compile time), and its names are lower case.
  const auto row = std::lower_bound(ColorTable.begin(), ColorTable.end(), Text,
                                    [](const TColorRecord& R, StringView T) { return LessThanLowered(R.Name, T); });
  if (row == ColorTable.end() || !SameAsciiText(row->Name, Text)) return false;
  Color = Opaque | row->Value;
  return true;
}

bool ProcessFloatFormatString(String& Format, TAlphaColor& PositiveColor, TAlphaColor& NegativeColor,
                              TAlphaColor& ZeroColor, Char& ThousandSeparator, Char& DecimalSeparator) {
  PositiveColor = NegativeColor = ZeroColor = 0;
  StringView rest = Format;
  StringView positive = ExtractFormatSection(rest, true);
  StringView negative = ExtractFormatSection(rest, true);
  StringView zero = ExtractFormatSection(rest, true);
  // Every step runs, so the valid parts are kept whatever fails.
  bool ok = ExtractSeparatorPrefix(positive, DecimalSeparator, ThousandSeparator);
  ok = ExtractColorPrefix(positive, PositiveColor) && ok;
  ok = ExtractColorPrefix(negative, NegativeColor) && ok;
  ok = ExtractColorPrefix(zero, ZeroColor) && ok;
  if (ZeroColor == 0) ZeroColor = PositiveColor;
  if (NegativeColor == 0) NegativeColor = PositiveColor;
  const bool withNegative = !negative.empty() || !zero.empty();
  String mask;
  mask.reserve(positive.size() + (withNegative ? 1 + negative.size() : 0) + (zero.empty() ? 0 : 1 + zero.size()));
  mask += positive;
  if (withNegative) {
    mask += u';';
    mask += negative;
  }
  if (!zero.empty()) {
    mask += u';';
    mask += zero;
  }
  Format = std::move(mask);  // the views above point into Format
  return ok;
}

bool ProcessIntFormatString(const String& Format, TAlphaColor& PositiveColor, TAlphaColor& NegativeColor,
                            TAlphaColor& ZeroColor, TQXReportIntValueFormat& ValueFormat,
                            std::int32_t& MinDigits) {
  MinDigits = 1;
  ValueFormat = qxrivfDecimal;
  PositiveColor = NegativeColor = ZeroColor = 0;
  if (Format.empty()) return true;
  StringView rest = Format;
  StringView first = ExtractFormatSection(rest, false);
  StringView negative = ExtractFormatSection(rest, false);
  StringView zero = ExtractFormatSection(rest, false);
  bool ok = ExtractColorPrefix(first, PositiveColor);
  // The second and third sections hold a colour and nothing else.
  ok = ExtractColorPrefix(negative, NegativeColor) && negative.empty() && ok;
  ok = ExtractColorPrefix(zero, ZeroColor) && zero.empty() && ok;
  if (ZeroColor == 0) ZeroColor = PositiveColor;
  if (NegativeColor == 0) NegativeColor = PositiveColor;

  while (!first.empty() && first.front() <= u' ') first.remove_prefix(1);
  while (!first.empty() && first.back() <= u' ') first.remove_suffix(1);
  const StringView word = first;
  if (word.empty()) return ok;
  std::size_t digitsStart = word.size();
  while (digitsStart > 0 && word[digitsStart - 1] >= u'0' && word[digitsStart - 1] <= u'9') --digitsStart;
  if (digitsStart < word.size()) {
    std::int64_t digits = 0;
    for (std::size_t i = digitsStart; i < word.size() && digits <= QXReportMaxIntFormatDigits; ++i)
      digits = digits * 10 + (word[i] - u'0');
    if (digits <= QXReportMaxIntFormatDigits)
      MinDigits = static_cast<std::int32_t>(digits);
    else
      ok = false;  // a template must not be able to ask for megabytes of zeros
  }
  const StringView style = word.substr(0, digitsStart);
  for (std::size_t i = 0; i < IntFormatWords.size(); ++i) {
    if (IntFormatWords[i] == style) {
      ValueFormat = static_cast<TQXReportIntValueFormat>(i);
      return ok;
    }
  }
  return false;
}

bool ProcessBooleanFormatString(const String& Format, const String& DefaultTrueText,
                                const String& DefaultFalseText, TAlphaColor& TrueColor,
                                TAlphaColor& FalseColor, String& TrueText, String& FalseText) {
  TrueColor = FalseColor = 0;
  StringView rest = Format;
  StringView trueText = ExtractFormatSection(rest, false);
  StringView falseText = ExtractFormatSection(rest, false);
  bool ok = ExtractColorPrefix(trueText, TrueColor);
  ok = ExtractColorPrefix(falseText, FalseColor) && ok;
  if (FalseColor == 0) FalseColor = TrueColor;
  // Format may be one of the outputs or a default: both texts are made before either is set.
  String t = IsBlankText(trueText) ? DefaultTrueText : String(trueText);
  String f = IsBlankText(falseText) ? DefaultFalseText : String(falseText);
  TrueText = std::move(t);
  FalseText = std::move(f);
  return ok;
}

bool ProcessDocFormatString(const String& Format, TQXReportFontProperties& Properties) {
  Properties = TQXReportFontProperties();
  bool ok = true;
  std::size_t from = 0;
  StringView item;
  while (NextItem(Format, from, item)) {
    const int index = FindWord(FontPropertyWords, item);
    if (index < 0)
      ok = false;
    else
      Properties.Include(static_cast<TQXReportFontProperty>(index));
  }
  return ok;
}

void ResetRectItemProps(TQXReportRectItemProperties& Properties) { Properties = TQXReportRectItemProperties(); }

bool ProcessRectItemString(const String& Text, TQXReportRectItemProperties& Properties) {
  ResetRectItemProps(Properties);
  const String lower = LowerAscii(Text);
  bool ok = true;
  std::size_t from = 0;
  StringView item;
  while (NextItem(lower, from, item)) {
    const std::size_t eq = item.find(u'=');
    const int id = eq == StringView::npos ? -1 : FindWord(RectItemWords, item.substr(0, eq));
    if (id < 0) {
      ok = false;
      continue;
    }
    const StringView value = item.substr(eq + 1);
    switch (static_cast<TQXReportRectItemPropertyId>(id)) {
      case qxrripBorderColor:
        if (!StringToColor(String(value), Properties.BorderColor)) ok = false;
        break;
      case qxrripVAlign: {
        const int align = FindWord(AlignWords, value);
        if (align < 0)
          ok = false;
        else
          Properties.VAlign = static_cast<TQXVAlign>(align);  // left (5) and right (6) follow absmiddle
        break;
      }
      default: {
        std::int32_t length = 0;
        if (!TryStrToInt(value, length) || length > QXReportMaxRectItemLength ||
            length < -QXReportMaxRectItemLength) {
          ok = false;
          break;
        }
        TQXPixelLength* const fields[] = {&Properties.Padding,  &Properties.BorderWidth, &Properties.VSpacing,
                                          &Properties.HSpacing, nullptr,                 nullptr,
                                          &Properties.Width,    &Properties.Height,      &Properties.MinWidth,
                                          &Properties.MinHeight, &Properties.MaxWidth,   &Properties.MaxHeight};
        *fields[id] = length;
        break;
      }
    }
  }
  return ok;
}

void ExtractNextItem(String& Text, String& Item) {
  std::size_t from = 0;
  StringView item;
  if (!NextItem(Text, from, item)) {
    Item.clear();
    Text.clear();
    return;
  }
  Item = String(item);
  Text.erase(0, from);
}

String GetIntString(TQXReportIntValueFormat ValueFormat, std::int32_t MinDigits, std::int64_t Value) {
  MinDigits = std::clamp(MinDigits, std::int32_t{1}, QXReportMaxIntFormatDigits);
  const bool negative = Value < 0;
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(Value) : static_cast<std::uint64_t>(Value);
  switch (ValueFormat) {
    case qxrivfLowerHex:
    case qxrivfUpperHex:
      return PaddedDigits(magnitude, negative, 16, ValueFormat == qxrivfUpperHex, MinDigits);
    case qxrivfLowerRoman:
    case qxrivfUpperRoman:
    case qxrivfLowerAlpha:
    case qxrivfUpperAlpha:
    case qxrivfLowerGreek:
      if (Value > 0) return NumberingText(ValueFormat, Value);
      return PaddedDigits(magnitude, negative, 10, false, 1);
    case qxrivfDecimal:
    default:
      return PaddedDigits(magnitude, negative, 10, false, MinDigits);
  }
}

}  // namespace qx
