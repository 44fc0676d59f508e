// fmxQXReportValueFormat: the small format languages written after a field's type word.
// Number formats with colours by sign and optional separators, integer formats with
// numbering styles, Boolean texts with colours, the font properties taken over when a
// document is inserted, and the layout of an inserted picture; plus colour texts (#RRGGBB or
// a colour name) and integers written in the numbering styles. The routines only parse and
// format: none raises for bad input, each returns False and keeps what it could parse.
// Every colour produced here is opaque; 0 means that no colour was given.
#pragma once

#include <cstdint>
#include <span>

#include "Graphics/Colors.h"
#include "Rtl/Set.h"
#include "Rtl/Strings.h"
#include "Quillon/QXItems.h"

namespace qx {

/// A length in pixels, as the editor measures inline items.
using TQXPixelLength = std::int32_t;

/// One row of the named-colour table: a lower-case name and its colour as 0xRRGGBB.
struct TColorRecord {
  StringView Name;
  std::uint32_t Value;
};

/// The 140 colour keywords of the CSS colour list, in alphabetical order (the "gray"
/// spellings, plus "lightgrey").
std::span<const TColorRecord> QXReportColorTable() noexcept;

/// Numbering styles of integer formats; words "decimal", "roman", "ROMAN", "alpha",
/// "ALPHA", "hex", "HEX", "greek" (case-sensitive).
enum TQXReportIntValueFormat : std::uint8_t {
  qxrivfDecimal = 0,
  qxrivfLowerRoman = 1,
  qxrivfUpperRoman = 2,
  qxrivfLowerAlpha = 3,
  qxrivfUpperAlpha = 4,
  qxrivfLowerHex = 5,
  qxrivfUpperHex = 6,
  qxrivfLowerGreek = 7,
};

/// Font properties taken over by an inserted document; words "fontname", "fontsize",
/// "color", "backcolor" (case-insensitive).
enum TQXReportFontProperty : std::uint8_t {
  qxrfpFontName = 0,
  qxrfpFontSize = 1,
  qxrfpTextColor = 2,
  qxrfpBackColor = 3,
};
using TQXReportFontProperties = TSet<TQXReportFontProperty>;

/// Layout settings of an inserted picture; words in order "padding", "borderwidth",
/// "vspace", "hspace", "bordercolor", "align", "width", "height", "minwidth", "minheight",
/// "maxwidth", "maxheight" (case-insensitive).
enum TQXReportRectItemPropertyId : std::uint8_t {
  qxrripPadding = 0,
  qxrripBorderWidth = 1,
  qxrripVSpacing = 2,
  qxrripHSpacing = 3,
  qxrripBorderColor = 4,
  qxrripVAlign = 5,
  qxrripWidth = 6,
  qxrripHeight = 7,
  qxrripMinWidth = 8,
  qxrripMinHeight = 9,
  qxrripMaxWidth = 10,
  qxrripMaxHeight = 11,
};

/// The layout of an inserted picture, in pixels. The defaults are the reset state.
struct TQXReportRectItemProperties {
  TQXPixelLength Padding = 0;
  TQXPixelLength BorderWidth = 0;
  TQXPixelLength VSpacing = 0;
  TQXPixelLength HSpacing = 0;
  TAlphaColor BorderColor = 0xFF000000;
  TQXVAlign VAlign = TQXVAlign(0);
  TQXPixelLength Width = 0;
  TQXPixelLength Height = 0;
  TQXPixelLength MinWidth = 0;
  TQXPixelLength MinHeight = 0;
  TQXPixelLength MaxWidth = 0;
  TQXPixelLength MaxHeight = 0;
};

/// Largest minimum digit count of an integer format (and of GetIntString).
constexpr std::int32_t QXReportMaxIntFormatDigits = 255;
/// Largest magnitude of a length in a picture's layout text, in pixels.
constexpr std::int32_t QXReportMaxRectItemLength = 16384;

/// Reads a colour text: "#RRGGBB" (exactly 7 characters, hexadecimal digits of either case)
/// or a colour name of QXReportColorTable (any letter case, no blanks). True with the opaque
/// colour in Color; False for anything else, Color unchanged.
bool StringToColor(StringView Text, TAlphaColor& Color);

/// Parses a float format "[fmt<decimal><thousand>][colour]positive;[colour]negative;[colour]zero"
/// (";" inside quotes does not split; sections beyond the third are dropped). Format becomes
/// the mask for FormatFloat; the separators are written only when the format names them, so
/// the caller presets them. Colours not given are 0; missing negative and zero colours take
/// the positive one. False when a prefix is malformed or names no colour.
bool ProcessFloatFormatString(String& Format, TAlphaColor& PositiveColor, TAlphaColor& NegativeColor,
                              TAlphaColor& ZeroColor, Char& ThousandSeparator, Char& DecimalSeparator);

/// Parses an integer format "[colour]<style word><minimum digits>;[colour];[colour]". An empty
/// format is decimal with 1 digit. False for an unknown style word, text after the colour of
/// the second or third section, a bad colour, or a digit count above
/// QXReportMaxIntFormatDigits (which then stays 1).
bool ProcessIntFormatString(const String& Format, TAlphaColor& PositiveColor, TAlphaColor& NegativeColor,
                            TAlphaColor& ZeroColor, TQXReportIntValueFormat& ValueFormat,
                            std::int32_t& MinDigits);

/// Parses a Boolean format "[colour]true text;[colour]false text". A text that is empty or
/// blank is replaced by the default; a missing false colour takes the true one. False when a
/// colour prefix fails.
bool ProcessBooleanFormatString(const String& Format, const String& DefaultTrueText,
                                const String& DefaultFalseText, TAlphaColor& TrueColor,
                                TAlphaColor& FalseColor, String& TrueText, String& FalseText);

/// Parses a blank-separated list of font property words into Properties (emptied first).
/// False when an item is no such word; the other items are still taken.
bool ProcessDocFormatString(const String& Format, TQXReportFontProperties& Properties);

/// Parses a picture layout text of word=value items (no blanks around "="): lengths are
/// 32-bit pixel counts within +-QXReportMaxRectItemLength, "bordercolor" a colour text,
/// "align" one of baseline, middle, abstop, absbottom, absmiddle, left, right. Properties is
/// reset first; a later item overwrites an earlier one. False when an item is malformed, its
/// word unknown or its value bad (that field then keeps its previous value).
bool ProcessRectItemString(const String& Text, TQXReportRectItemProperties& Properties);

/// Sets the reset state: lengths 0, border colour opaque black, alignment baseline.
void ResetRectItemProps(TQXReportRectItemProperties& Properties);

/// Takes the next item off the front of Text: leading blanks are skipped and the item runs to
/// the first blank outside single quotes (the quotes stay in the item); Text keeps what
/// follows that blank, or becomes empty.
void ExtractNextItem(String& Text, String& Item);

/// Writes Value in a numbering style. Decimal and hexadecimal pad the digits of the magnitude
/// to MinDigits (clamped to 1..QXReportMaxIntFormatDigits) and put "-" before a negative
/// value; the Roman, alphabetic and Greek styles number positive values and write zero and
/// negative values in decimal.
String GetIntString(TQXReportIntValueFormat ValueFormat, std::int32_t MinDigits, std::int64_t Value);

}  // namespace qx
