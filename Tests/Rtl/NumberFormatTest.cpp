// Number to text and text to number: FloatToStr, FloatToStrF, FormatFloat, Format, the
// integer and float parsers, and checked rounding.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <limits>

#include "Rtl/Exceptions.h"
#include "Rtl/SysUtils.h"

using namespace qx;

namespace {

TFormatSettings GermanLike() {
  TFormatSettings fs;
  fs.DecimalSeparator = u',';
  fs.ThousandSeparator = u'.';
  fs.CurrencyString = u"EUR";
  fs.CurrencyFormat = 3;
  fs.NegCurrFormat = 8;
  return fs;
}

}  // namespace

TEST(FloatToStr, GeneralFormWithFifteenSignificantDigits) {
  struct Case { double value; const char16_t* text; };
  const Case cases[] = {
      {0, u"0"},
      {-0.0, u"0"},
      {1.5, u"1.5"},
      {-2.25, u"-2.25"},
      {0.1 + 0.2, u"0.3"},
      {1.0 / 3, u"0.333333333333333"},
      {2.0 / 3, u"0.666666666666667"},
      {123456789012345.0, u"123456789012345"},
      {1e15, u"1E15"},
      {1234567890123456.0, u"1.23456789012346E15"},
      {0.0001, u"0.0001"},
      {0.00001, u"1E-5"},
      {-2.5e-20, u"-2.5E-20"},
      {1.7976931348623157e308, u"1.79769313486232E308"},
      {4.9e-324, u"4.94065645841247E-324"},
      {std::numeric_limits<double>::quiet_NaN(), u"NAN"},
      {std::numeric_limits<double>::infinity(), u"INF"},
      {-std::numeric_limits<double>::infinity(), u"-INF"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.value), c.text) << c.value;
  EXPECT_EQ(FloatToStr(-1234.5, GermanLike()), u"-1234,5");
}

TEST(FloatToStrF, FifteenDigitsAreTheCorrectlyRoundedDigitsOfTheValue) {
  // Against the C library's exact conversion, over values with short and with long texts,
  // near powers of ten and across the whole range.
  std::vector<double> values = {0.1, 0.3, 1.0 / 3, 2.0 / 3, 123.45, 1234.5, 0.995, 9.999999999999999,
                                99999999999999.95, 1e15 - 1, 1e22, 5e-324, 2.2250738585072014e-308,
                                1.7976931348623157e308, 0.30000000000000004, 1e-310, 2.2250738585072009e-308,
                                999999999999999.0, 99999999999.9999, 0.0001, 12345.6789, 1e14 + 0.5, 4503599627370497.0};
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  for (int i = 0; i < 20000; ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    const std::uint64_t bits = state >> 1;  // positive, any exponent
    double v;
    std::memcpy(&v, &bits, sizeof v);
    if (std::isfinite(v) && v != 0) values.push_back(v);
    values.push_back(static_cast<double>(state % 100000000) / 100);  // cents, as money is
    values.push_back(static_cast<double>(state % 1000000000000000) / 10000);
    values.push_back(std::pow(10.0, static_cast<int>(state % 600) - 300) * (1 - 1e-16));
  }
  for (double v : values) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14e", v);
    const std::string text(buf);
    const std::size_t e = text.find('e');
    const int exponent = std::stoi(text.substr(e + 1));
    std::string expected = text.substr(0, e) + "E" + (exponent < 0 ? "-" : "+") + std::to_string(std::abs(exponent));
    ASSERT_EQ(StringToUtf8(FloatToStrF(v, ffExponent, 15, 0)), expected) << buf;
  }
}

TEST(FloatToStrF, EachFormatFollowsPrecisionAndDigits) {
  struct Case { double value; TFloatFormat format; int precision, digits; const char16_t* text; };
  const Case cases[] = {
      {1234.5678, ffGeneral, 6, 0, u"1234.57"},
      {1234.5678, ffGeneral, 3, 2, u"1.23E03"},
      {1234.5678, ffExponent, 4, 2, u"1.235E+03"},
      {-0.00012, ffExponent, 3, 0, u"-1.20E-4"},
      {0, ffExponent, 3, 3, u"0.00E+000"},
      {1234.5678, ffFixed, 15, 2, u"1234.57"},
      {0.5, ffFixed, 15, 0, u"1"},
      {-0.001, ffFixed, 15, 2, u"0.00"},
      {1e16, ffFixed, 15, 2, u"1E16"},
      {-1234567.891, ffNumber, 15, 2, u"-1,234,567.89"},
      {999.999, ffNumber, 15, 2, u"1,000.00"},
      {1234.5, ffCurrency, 15, 2, u"$1,234.50"},
      {-1234.5, ffCurrency, 15, 2, u"($1,234.50)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FloatToStrF(c.value, c.format, c.precision, c.digits), c.text) << c.value;
  EXPECT_EQ(FloatToStrF(-1234.5, ffCurrency, 15, 2, GermanLike()), u"-1.234,50 EUR");
  EXPECT_EQ(FloatToStrF(1234.5, ffCurrency, 15, 2, GermanLike()), u"1.234,50 EUR");
}

TEST(FormatFloat, MasksGiveExactTexts) {
  struct Case { const char16_t* mask; double value; const char16_t* text; };
  const Case cases[] = {
      {u"", 1234, u"1234"},
      {u"0", 0.5, u"1"},
      {u"0", -0.5, u"-1"},
      {u"0", 2.5, u"3"},
      {u"0.00", 1234, u"1234.00"},
      {u"0.00", 1.005, u"1.01"},
      {u"0.00", 0.125, u"0.13"},
      {u"0.00", 0, u"0.00"},
      {u"#.##", 1234, u"1234"},
      {u"#.##", 0.5, u".5"},
      {u"#.##", 0, u""},
      {u"#,##0.00", -1234, u"-1,234.00"},
      {u"#,##0.00", 0.5, u"0.50"},
      {u"#,##0.00;(#,##0.00)", -1234, u"(1,234.00)"},
      {u"#,##0.00;;Zero", 0, u"Zero"},
      {u"0.0;-0.0;'nil'", -0.04, u"nil"},
      {u"0.0", -0.04, u"0.0"},
      {u"0.000E+00", 1234, u"1.234E+03"},
      {u"0.000E+00", 0.5, u"5.000E-01"},
      {u"#.###E-0", 1234, u"1.234E3"},
      {u"#.###E-0", 0.5, u"5E-1"},
      {u"#.###E-0", 0, u"0E0"},
      {u"0000.00E+00", 2222.22, u"2222.22E+00"},
      {u"00.0E+0", 2222.22, u"22.2E+2"},
      {u"000.000", 22.22, u"022.220"},
      {u"0,0.0", 1234567, u"1,234,567.0"},
      {u"#,#.#", 1234567, u"1,234,567"},
      {u"00-00", 1234, u"12-34"},
      {u"'$'#,##0.00", -1234.5, u"-$1,234.50"},
      {u"\"x;y\" 0", 7, u"x;y 7"},
      {u"0 %", 42, u"42 %"},  // '%' is a plain literal, no scaling
      {u"0", 1e17, u"100000000000000000"},
      {u"0", 1e19, u"1E19"},  // beyond 18 integer digits: the general form
      {u"0.00", std::numeric_limits<double>::quiet_NaN(), u"NAN"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFloat(c.mask, c.value), c.text) << StringToUtf8(c.mask) << " " << c.value;
  EXPECT_EQ(FormatFloat(u"#,##0.00", 1234567.891, GermanLike()), u"1.234.567,89");
  // Into one text, over and over: each text replaces the last, longer or shorter.
  String into = u"left over from before, longer than any of the texts";
  for (int pass = 0; pass < 2; ++pass)
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      const Case& c = cases[pass == 0 ? i : std::size(cases) - 1 - i];
      FormatFloatInto(into, c.mask, c.value, FormatSettings());
      EXPECT_EQ(into, c.text) << StringToUtf8(c.mask) << " " << c.value;
    }
}

TEST(Format, FillsTemplates) {
  struct Case { const char16_t* fmt; std::initializer_list<Variant> args; const char16_t* text; };
  const Case cases[] = {
      {u"%d items", {42}, u"42 items"},
      {u"[%5d|%-5d|%.3d|%5.3d]", {1, 2, -3, 4}, u"[    1|2    |-003|  004]"},
      {u"%x %X %u", {255, std::int64_t(-1), -1}, u"FF FFFFFFFFFFFFFFFF 4294967295"},
      {u"%d", {std::int64_t(-9223372036854775807LL - 1)}, u"-9223372036854775808"},
      {u"%s and %s", {u"cats", 3}, u"cats and 3"},
      {u"%.2s|%4s|%-4s|", {u"abc", u"ab", u"ab"}, u"ab|  ab|ab  |"},
      {u"%f %.1f %.0f", {3.14159, 2.25, 2.5}, u"3.14 2.3 3"},
      {u"%e", {1234.5}, u"1.23450000000000E+003"},
      {u"%.3e", {-0.000123}, u"-1.23E-004"},
      {u"%g %g", {0.5, 1e20}, u"0.5 1E20"},
      {u"%n", {1234567.0}, u"1,234,567.00"},
      {u"%m %m", {-12.5, 3}, u"($12.50) $3.00"},
      {u"%%%d%%", {5}, u"%5%"},
      {u"%1:s %0:s %s", {u"a", u"b"}, u"b a b"},
      {u"%*d|%-*d|%.*f", {5, 42, 4, 7, 1, 2.25}, u"   42|7   |2.3"},
      {u"%s|%s", {Variant(), Variant::Null()}, u"|"},
      {u"no specifiers", {}, u"no specifiers"},
  };
  for (const auto& c : cases) EXPECT_EQ(Format(c.fmt, c.args), c.text) << StringToUtf8(c.fmt);
  EXPECT_EQ(Format(u"%.2f", {1234.5}, GermanLike()), u"1234,50");
}

TEST(Format, MalformedTemplatesAndWrongArgumentsRaise) {
  struct Case { const char16_t* fmt; std::initializer_list<Variant> args; const char16_t* message; };
  const Case cases[] = {
      {u"%", {}, u"Format '%' invalid or incompatible with argument"},
      {u"%d", {}, u"No argument for format '%d'"},
      {u"%d %d", {1}, u"No argument for format '%d %d'"},
      {u"%q", {1}, u"Format '%q' invalid or incompatible with argument"},
      {u"%d", {u"12"}, u"Format '%d' invalid or incompatible with argument"},
      {u"%d", {1.5}, u"Format '%d' invalid or incompatible with argument"},
      {u"%f", {u"1.5"}, u"Format '%f' invalid or incompatible with argument"},
      {u"%.d", {1}, u"Format '%.d' invalid or incompatible with argument"},
      {u"%5", {1}, u"Format '%5' invalid or incompatible with argument"},
      {u"%*d", {u"x", 1}, u"Format '%*d' invalid or incompatible with argument"},
      {u"%99999999999d", {1}, u"Format '%99999999999d' invalid or incompatible with argument"},
      {u"%3:d", {1}, u"No argument for format '%3:d'"},
  };
  for (const auto& c : cases) {
    try {
      Format(c.fmt, c.args);
      ADD_FAILURE() << "no error for " << StringToUtf8(c.fmt);
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

TEST(IntegerText, IntToStrAndIntToHex) {
  EXPECT_EQ(IntToStr(std::int32_t(-2147483647 - 1)), u"-2147483648");
  EXPECT_EQ(IntToStr(std::int64_t(9223372036854775807LL)), u"9223372036854775807");
  EXPECT_EQ(IntToHex(255, 4), u"00FF");
  EXPECT_EQ(IntToHex(0x1234ABCD, 2), u"1234ABCD");
  EXPECT_EQ(IntToHex(-1, 0), u"FFFFFFFFFFFFFFFF");
}

TEST(ParseNumbers, IntegersAcceptDecimalTextOnly) {
  struct Good { const char16_t* text; std::int64_t value; };
  const Good good[] = {{u"0", 0}, {u"+17", 17}, {u"  -42", -42}, {u"007", 7},
                       {u"-9223372036854775808", INT64_MIN}, {u"9223372036854775807", INT64_MAX}};
  for (const auto& g : good) EXPECT_EQ(StrToInt64(g.text), g.value) << StringToUtf8(g.text);
  const char16_t* bad[] = {u"", u" ", u"-", u"12 ", u"1.0", u"1e3", u"$FF", u"0x10", u"12a",
                           u"9223372036854775808", u"-9223372036854775809", u"١٢"};
  for (const char16_t* b : bad) {
    std::int64_t v = 5;
    EXPECT_FALSE(TryStrToInt64(b, v)) << StringToUtf8(b);
    EXPECT_EQ(v, 5);
  }
  EXPECT_EQ(StrToInt(u"-2147483648"), INT32_MIN);
  std::int32_t i;
  EXPECT_FALSE(TryStrToInt(u"2147483648", i));
  try {
    StrToInt(u"abc");
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"'abc' is not a valid integer value");
  }
}

TEST(ParseNumbers, FloatsAcceptDecimalFormsAndRejectTheRest) {
  struct Good { const char16_t* text; double value; };
  const Good good[] = {{u"1.5", 1.5},     {u"\t-2.5e3 ", -2500}, {u"+.5", 0.5},   {u"5.", 5},
                       {u"1E-2", 0.01},   {u"1e+2", 100},       {u"0", 0},       {u"1e-400", 0},
                       {u"00012.50", 12.5}};
  for (const auto& g : good) EXPECT_DOUBLE_EQ(StrToFloat(g.text), g.value) << StringToUtf8(g.text);
  const char16_t* bad[] = {u"",   u".",    u"-",       u"1e",    u"1e+",  u"inf", u"NaN",
                           u"0x1A", u"1,5", u"1.5.2", u"1 000", u"1e400", u"--1", u"1.5x",
                           u"Infinity"};
  for (const char16_t* b : bad) {
    double v = 7;
    EXPECT_FALSE(TryStrToFloat(b, v)) << StringToUtf8(b);
    EXPECT_EQ(v, 7);
  }
  EXPECT_DOUBLE_EQ(StrToFloat(u"1,5", GermanLike()), 1.5);
  double v;
  EXPECT_FALSE(TryStrToFloat(u"1.5", v, GermanLike()));
  EXPECT_THROW(StrToFloat(u"abc"), EConvertError);
  // Long digit strings are read to the nearest double, not rejected.
  EXPECT_DOUBLE_EQ(StrToFloat(u"0." + String(900, u'3')), 1.0 / 3);
  EXPECT_EQ(StrToFloat(String(500, u'0') + u"12.5"), 12.5);
  EXPECT_EQ(StrToFloat(u"0." + String(450, u'0') + u"1e450"), 0.1);
  EXPECT_EQ(StrToFloat(u"4.9e-324"), 4.9e-324);
  EXPECT_EQ(StrToFloat(u"-0"), 0.0);
}

TEST(Rounding, HalfToEvenWithRangeCheck) {
  struct Case { double value; std::int64_t rounded, truncated; };
  const Case cases[] = {{0.5, 0, 0},   {1.5, 2, 1},   {2.5, 2, 2},   {-2.5, -2, -2},
                        {-3.5, -4, -3}, {2.4999, 2, 2}, {-0.7, -1, 0}, {9007199254740993.0, 9007199254740992, 9007199254740992}};
  for (const auto& c : cases) {
    EXPECT_EQ(Round(c.value), c.rounded) << c.value;
    EXPECT_EQ(Trunc(c.value), c.truncated) << c.value;
  }
  EXPECT_EQ(Round(-9223372036854775808.0), INT64_MIN);
  const double bad[] = {9223372036854775808.0, -9.3e18, std::nan(""), INFINITY};
  for (double b : bad) {
    std::int64_t r = 1;
    EXPECT_FALSE(TryRound(b, r));
    EXPECT_EQ(r, 1);
    EXPECT_THROW(Round(b), EInvalidOp);
    EXPECT_THROW(Trunc(b), EInvalidOp);
  }
}
