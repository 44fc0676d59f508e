// Format strings of fields and colour texts: what each parser returns for good and bad input.
#include <gtest/gtest.h>

#include <climits>

#include "Expressions/fmxQXReportValueFormat.h"

namespace qx {
namespace {

constexpr TAlphaColor Red = 0xFFFF0000, Blue = 0xFF0000FF, Green = 0xFF008000, Gray = 0xFF808080;
constexpr TAlphaColor Untouched = 0x12345678;

std::string Utf8(const String& S) { return StringToUtf8(S); }

TEST(StringToColor, ReadsHexCodesAndColourNames) {
  struct Case {
    String Text;
    bool Result;
    TAlphaColor Color;
  } cases[] = {
      {u"#FF8000", true, 0xFFFF8000}, {u"#ff8000", true, 0xFFFF8000}, {u"#000000", true, 0xFF000000},
      {u"#FF80", false, Untouched},   {u"#FF80001", false, Untouched}, {u"#GG0000", false, Untouched},
      {u"#12345z", false, Untouched}, {u"Red", true, Red},           {u"RED", true, Red},
      {u" red", false, Untouched},    {u"red ", false, Untouched},   {u"re", false, Untouched},
      {u"", false, Untouched},        {u"green", true, Green},       {u"lime", true, 0xFF00FF00},
      {u"gray", true, Gray},          {u"grey", false, Untouched},   {u"lightgrey", true, 0xFFD3D3D3},
      {u"lightgray", false, Untouched}, {u"tomato", true, 0xFFFF6347}, {u"ivory", true, 0xFFFFFFF0},
      {u"peachpuff", true, 0xFFFFDAB9}, {u"blanchedalmond", true, 0xFFFFEBCD},
      {u"black", true, 0xFF000000},   {u"white", true, 0xFFFFFFFF},  {u"yellowgreen", true, 0xFF9ACD32},
  };
  for (const Case& c : cases) {
    TAlphaColor color = Untouched;
    EXPECT_EQ(StringToColor(c.Text, color), c.Result) << Utf8(c.Text);
    EXPECT_EQ(color, c.Color) << Utf8(c.Text);
  }
}

TEST(StringToColor, EveryTableNameReadsAsItsOpaqueValue) {
  const auto table = QXReportColorTable();
  ASSERT_EQ(table.size(), 140u);
  for (std::size_t i = 0; i < table.size(); ++i) {
    const String name(table[i].Name);
    if (i > 0) {
      EXPECT_LT(table[i - 1].Name, table[i].Name) << "order at " << Utf8(name);
    }
    EXPECT_LE(table[i].Value, 0xFFFFFFu);
    TAlphaColor color = 0;
    ASSERT_TRUE(StringToColor(name, color)) << Utf8(name);
    // aqua/cyan and fuchsia/magenta share values, so the first equal name decides.
    EXPECT_EQ(color, 0xFF000000u | table[i].Value) << Utf8(name);
  }
}

TEST(ProcessFloatFormatString, SplitsSectionsAndTakesPrefixes) {
  struct Case {
    String Format, Mask;
    TAlphaColor Positive, Negative, Zero;
    Char Decimal, Thousand;
    bool Result;
  } cases[] = {
      {u"[red]0.00;[blue](0.00)", u"0.00;(0.00)", Red, Blue, Red, u'd', u't', true},
      {u"0.00;;[gray]zero", u"0.00;;zero", 0, 0, Gray, u'd', u't', true},
      {u"[fmt,.]#,##0.00", u"#,##0.00", 0, 0, 0, u',', u'.', true},
      {u"[FMT.]0.0", u"0.0", 0, 0, 0, u'.', u't', true},
      {u"[fmt]0", u"0", 0, 0, 0, u'd', u't', true},
      {u"[fmt,0.00", u"[fmt,0.00", 0, 0, 0, u'd', u't', false},
      {u"[fmt,.][red]#,##0.00;[blue]-#", u"#,##0.00;-#", Red, Blue, Red, u',', u'.', true},
      {u"\"a;b\"0;'c;d'0", u"\"a;b\"0;'c;d'0", 0, 0, 0, u'd', u't', true},
      {u"0\"unclosed;x", u"0\"unclosed;x", 0, 0, 0, u'd', u't', true},
      {u"0;1;2;3", u"0;1;2", 0, 0, 0, u'd', u't', true},
      {u";;", u"", 0, 0, 0, u'd', u't', true},
      {u"", u"", 0, 0, 0, u'd', u't', true},
      {u"[nosuch]0;[blue]1", u"0;1", 0, Blue, 0, u'd', u't', false},
      {u"[red0", u"[red0", 0, 0, 0, u'd', u't', false},
      {u"0;[red", u"0;[red", 0, 0, 0, u'd', u't', false},
  };
  for (const Case& c : cases) {
    String mask = c.Format;
    TAlphaColor positive = Untouched, negative = Untouched, zero = Untouched;
    Char decimal = u'd', thousand = u't';
    EXPECT_EQ(ProcessFloatFormatString(mask, positive, negative, zero, thousand, decimal), c.Result)
        << Utf8(c.Format);
    EXPECT_EQ(mask, c.Mask) << Utf8(c.Format);
    EXPECT_EQ(positive, c.Positive) << Utf8(c.Format);
    EXPECT_EQ(negative, c.Negative) << Utf8(c.Format);
    EXPECT_EQ(zero, c.Zero) << Utf8(c.Format);
    EXPECT_EQ(decimal, c.Decimal) << Utf8(c.Format);
    EXPECT_EQ(thousand, c.Thousand) << Utf8(c.Format);
  }
}

TEST(ProcessIntFormatString, ReadsStyleDigitsAndColours) {
  struct Case {
    String Format;
    TQXReportIntValueFormat Style;
    std::int32_t Digits;
    TAlphaColor Positive, Negative, Zero;
    bool Result;
  } cases[] = {
      {u"", qxrivfDecimal, 1, 0, 0, 0, true},
      {u"[red]HEX8", qxrivfUpperHex, 8, Red, Red, Red, true},
      {u"roman;[blue]", qxrivfLowerRoman, 1, 0, Blue, 0, true},
      {u"alpha;[red];[green]", qxrivfLowerAlpha, 1, 0, Red, Green, true},
      {u"decimal3", qxrivfDecimal, 3, 0, 0, 0, true},
      {u"  greek  ", qxrivfLowerGreek, 1, 0, 0, 0, true},
      {u"ALPHA", qxrivfUpperAlpha, 1, 0, 0, 0, true},
      {u"[blue]", qxrivfDecimal, 1, Blue, Blue, Blue, true},
      {u"hex007", qxrivfLowerHex, 7, 0, 0, 0, true},
      {u"Roman", qxrivfDecimal, 1, 0, 0, 0, false},
      {u"decimal;[red]x", qxrivfDecimal, 1, 0, Red, 0, false},
      {u"decimal;;x", qxrivfDecimal, 1, 0, 0, 0, false},
      {u"[nosuch]hex", qxrivfLowerHex, 1, 0, 0, 0, false},
      // Digit counts are bounded: a template cannot ask for gigabytes of zeros.
      {u"decimal255", qxrivfDecimal, 255, 0, 0, 0, true},
      {u"decimal256", qxrivfDecimal, 1, 0, 0, 0, false},
      {u"HEX99999999999999999999", qxrivfUpperHex, 1, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    TAlphaColor positive = Untouched, negative = Untouched, zero = Untouched;
    TQXReportIntValueFormat style = qxrivfUpperRoman;
    std::int32_t digits = -5;
    EXPECT_EQ(ProcessIntFormatString(c.Format, positive, negative, zero, style, digits), c.Result)
        << Utf8(c.Format);
    EXPECT_EQ(style, c.Style) << Utf8(c.Format);
    EXPECT_EQ(digits, c.Digits) << Utf8(c.Format);
    EXPECT_EQ(positive, c.Positive) << Utf8(c.Format);
    EXPECT_EQ(negative, c.Negative) << Utf8(c.Format);
    EXPECT_EQ(zero, c.Zero) << Utf8(c.Format);
  }
}

TEST(GetIntString, WritesEveryNumberingStyle) {
  struct Case {
    TQXReportIntValueFormat Style;
    std::int32_t Digits;
    std::int64_t Value;
    String Text;
  } cases[] = {
      {qxrivfDecimal, 1, 42, u"42"},
      {qxrivfDecimal, 4, -42, u"-0042"},
      {qxrivfDecimal, 0, -5, u"-5"},
      {qxrivfDecimal, 1, 3000000000, u"3000000000"},
      {qxrivfDecimal, 1, LLONG_MIN, u"-9223372036854775808"},
      {qxrivfDecimal, 3, LLONG_MAX, u"9223372036854775807"},
      {qxrivfLowerHex, 4, -255, u"-00ff"},
      {qxrivfUpperHex, 8, 48879, u"0000BEEF"},
      {qxrivfUpperHex, 1, LLONG_MIN, u"-8000000000000000"},
      {qxrivfUpperRoman, 1, 14, u"XIV"},
      {qxrivfLowerRoman, 6, 1994, u"mcmxciv"},
      {qxrivfUpperRoman, 1, 0, u"0"},
      {qxrivfLowerRoman, 3, -7, u"-7"},
      {qxrivfUpperAlpha, 1, 27, u"AA"},
      {qxrivfLowerAlpha, 1, 2, u"b"},
      {qxrivfLowerGreek, 1, 2, u"\u03B2"},
      {qxrivfUpperAlpha, 1, 5000000000, u"5000000000"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GetIntString(c.Style, c.Digits, c.Value), c.Text) << c.Value << " style " << int(c.Style);
  // A huge minimum digit count is clamped rather than allocated.
  EXPECT_EQ(GetIntString(qxrivfDecimal, INT_MAX, 7).size(), std::size_t(QXReportMaxIntFormatDigits));
}

TEST(ProcessBooleanFormatString, TakesTextsColoursAndDefaults) {
  struct Case {
    String Format, True, False;
    TAlphaColor TrueColor, FalseColor;
    bool Result;
  } cases[] = {
      {u"Yes;No", u"Yes", u"No", 0, 0, true},
      {u"[green];[red]", u"T", u"F", Green, Red, true},
      {u"", u"T", u"F", 0, 0, true},
      {u"[green] yes", u" yes", u"F", Green, Green, true},
      {u"on;off;ignored", u"on", u"off", 0, 0, true},
      {u"[red]   ;no", u"T", u"no", Red, Red, true},
      {u"[bad]a;b", u"a", u"b", 0, 0, false},
      {u"a;[red", u"a", u"[red", 0, 0, false},
  };
  for (const Case& c : cases) {
    TAlphaColor trueColor = Untouched, falseColor = Untouched;
    String trueText = u"?", falseText = u"?";
    EXPECT_EQ(ProcessBooleanFormatString(c.Format, u"T", u"F", trueColor, falseColor, trueText, falseText),
              c.Result)
        << Utf8(c.Format);
    EXPECT_EQ(trueText, c.True) << Utf8(c.Format);
    EXPECT_EQ(falseText, c.False) << Utf8(c.Format);
    EXPECT_EQ(trueColor, c.TrueColor) << Utf8(c.Format);
    EXPECT_EQ(falseColor, c.FalseColor) << Utf8(c.Format);
  }
}

TEST(ProcessBooleanFormatString, FormatMayBeOneOfTheTextsItFills) {
  String text = u"[green]yes;no", other;
  TAlphaColor trueColor = 0, falseColor = 0;
  EXPECT_TRUE(ProcessBooleanFormatString(text, u"T", u"F", trueColor, falseColor, text, other));
  EXPECT_EQ(text, u"yes");
  EXPECT_EQ(other, u"no");
  String blank = u" ;";
  EXPECT_TRUE(ProcessBooleanFormatString(blank, u"T", u"F", trueColor, falseColor, other, blank));
  EXPECT_EQ(other, u"T");
  EXPECT_EQ(blank, u"F");
}

TEST(ProcessDocFormatString, CollectsFontPropertyWords) {
  struct Case {
    String Format;
    TQXReportFontProperties Properties;
    bool Result;
  } cases[] = {
      {u"FontName  Color", {qxrfpFontName, qxrfpTextColor}, true},
      {u"fontname bold", {qxrfpFontName}, false},
      {u"  backcolor fontsize ", {qxrfpBackColor, qxrfpFontSize}, true},
      {u"", {}, true},
      {u"color,fontsize", {}, false},
  };
  for (const Case& c : cases) {
    TQXReportFontProperties properties{qxrfpBackColor};
    EXPECT_EQ(ProcessDocFormatString(c.Format, properties), c.Result) << Utf8(c.Format);
    EXPECT_EQ(properties, c.Properties) << Utf8(c.Format);
  }
}

TEST(ExtractNextItem, SplitsAtBlanksOutsideSingleQuotes) {
  struct Case {
    String Text, Item, Rest;
  } cases[] = {
      {u"  a b", u"a", u"b"},      {u"a  b", u"a", u" b"}, {u"'x y' z", u"'x y'", u"z"},
      {u"single", u"single", u""}, {u"   ", u"", u""},     {u"it's a test", u"it's a test", u""},
  };
  for (const Case& c : cases) {
    String text = c.Text, item = u"?";
    ExtractNextItem(text, item);
    EXPECT_EQ(item, c.Item) << Utf8(c.Text);
    EXPECT_EQ(text, c.Rest) << Utf8(c.Text);
  }
}

TEST(ProcessRectItemString, ReadsLayoutItemsAndKeepsTheValidOnes) {
  TQXReportRectItemProperties p;
  p.Width = 99;
  EXPECT_FALSE(ProcessRectItemString(u"padding=5 BorderColor=#ff0000 align=middle width=x", p));
  EXPECT_EQ(p.Padding, 5);
  EXPECT_EQ(p.BorderColor, Red);
  EXPECT_EQ(p.VAlign, qxvaMiddle);
  EXPECT_EQ(p.Width, 0);  // reset first, then the bad value left it alone

  EXPECT_TRUE(ProcessRectItemString(
      u"borderwidth=2 vspace=3 hspace=4 width=10 height=-3 minwidth=1 minheight=2 maxwidth=30 maxheight=40 "
      u"align=right width=20",
      p));
  EXPECT_EQ(p.BorderWidth, 2);
  EXPECT_EQ(p.VSpacing, 3);
  EXPECT_EQ(p.HSpacing, 4);
  EXPECT_EQ(p.Width, 20);  // the later item wins
  EXPECT_EQ(p.Height, -3);
  EXPECT_EQ(p.MinWidth, 1);
  EXPECT_EQ(p.MinHeight, 2);
  EXPECT_EQ(p.MaxWidth, 30);
  EXPECT_EQ(p.MaxHeight, 40);
  EXPECT_EQ(static_cast<int>(p.VAlign), 6);
  EXPECT_EQ(p.BorderColor, 0xFF000000u);
}

TEST(ProcessRectItemString, RejectsMalformedItems) {
  const TQXReportRectItemProperties reset;
  const String bad[] = {u"padding = 5",       u"foo=1",           u"=3",
                        u"padding",           u"align=top",       u"bordercolor=nosuch",
                        u"width=100000",      u"height=-16385",   u"borderwidth=99999999999",
                        u"padding=5px"};
  for (const String& text : bad) {
    TQXReportRectItemProperties p;
    p.Padding = 77;
    EXPECT_FALSE(ProcessRectItemString(text, p)) << Utf8(text);
    EXPECT_EQ(p.Padding, 0) << Utf8(text);
    EXPECT_EQ(p.Width, 0) << Utf8(text);
    EXPECT_EQ(p.Height, 0) << Utf8(text);
    EXPECT_EQ(p.BorderWidth, 0) << Utf8(text);
    EXPECT_EQ(p.BorderColor, reset.BorderColor) << Utf8(text);
    EXPECT_EQ(p.VAlign, qxvaBaseline) << Utf8(text);
  }
  TQXReportRectItemProperties p;
  EXPECT_TRUE(ProcessRectItemString(u"width=16384 height=-16384", p));
  EXPECT_EQ(p.Width, 16384);
  EXPECT_EQ(p.Height, -16384);
}

}  // namespace
}  // namespace qx
