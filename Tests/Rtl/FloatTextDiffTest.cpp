// Float to text against the previous implementation, kept below verbatim as the reference:
// FormatFloat, FloatToStr and FloatToStrF must give the same text for every mask, value and
// separator setting, over a table of masks and values and over pseudo-random values.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "Rtl/FormatSettings.h"
#include "Rtl/Strings.h"
#include "Rtl/SysUtils.h"

namespace ref {
using namespace qx;
enum TFloatFormat { ffGeneral = 0, ffExponent = 1, ffFixed = 2, ffNumber = 3, ffCurrency = 4 };

/// A non-negative decimal 0.d1d2...dn * 10^Exponent (no digits: zero); the sign aside.
struct TDecimal {
  bool Negative = false;
  int Count = 0;
  int Exponent = 0;
  char Digits[20] = {};
};

/// The digits of a (positive, finite) value that is a whole number once its point is moved at
/// most four places, as most amounts are: the digits of that number, and the exponent of
/// 0.d1d2... Then, with at most 15 digits, they are the value rounded to 15 digits: the one
/// rounding of the product is within half an ulp, less than half a unit of the 15th digit.
/// False for any other value (and for subnormal ones, which have fewer bits).
bool ShortDecimalDigits(double a, char (&Digits)[20], int& Count, int& Exponent) noexcept {
  static constexpr double kPow10[] = {1, 10, 100, 1000, 10000};
  if (a < std::numeric_limits<double>::min()) return false;
  for (int k = 0; k < 5; ++k) {
    const double scaled = a * kPow10[k];
    if (!(scaled < 1e15)) return false;
    if (scaled >= 1 && scaled == std::floor(scaled)) {
      const auto r = std::to_chars(Digits, Digits + sizeof Digits, static_cast<std::uint64_t>(scaled));
      Count = static_cast<int>(r.ptr - Digits);
      Exponent = Count - k;
      return true;
    }
  }
  return false;
}

/// Digits of Value rounded to at most Precision significant digits and at most Decimals
/// digits after the point (9999: no limit), half away from zero; trailing zeros dropped.
TDecimal ToDecimal(double Value, int Precision, int Decimals) noexcept {
  TDecimal d;
  d.Negative = std::signbit(Value);
  double a = std::fabs(Value);
  if (a == 0.0) return d;
  // The value's digits: 15 significant ones (17 when more are asked for, which shows the
  // binary value); the rounding below is then half away from zero on those digits.
  int sig = Precision > 15 ? 17 : 15;
  char digits[20];
  int count = 0;
  int exponent = 0;
  if (sig > 15 || !ShortDecimalDigits(a, digits, count, exponent)) {
    char buf[40];
    auto res = std::to_chars(buf, buf + sizeof buf - 1, a, std::chars_format::scientific, sig - 1);
    if (res.ec != std::errc()) return d;
    *res.ptr = 0;
    const char* e = std::strchr(buf, 'e');
    int exp10 = 0;
    std::from_chars(e + (e[1] == '+' ? 2 : 1), res.ptr, exp10);
    for (const char* p = buf; p != e; ++p)
      if (*p >= '0' && *p <= '9') digits[count++] = *p;
    exponent = exp10 + 1;
  }
  int keep = std::min(std::min(Precision, sig), count);
  if (Decimals < 9999) keep = std::min(keep, exponent + Decimals);
  if (keep < 0) return TDecimal{};
  bool roundUp = keep < count && digits[keep] >= '5';
  count = keep;
  if (roundUp) {
    int i = count - 1;
    while (i >= 0 && digits[i] == '9') --i;
    if (i < 0) {
      digits[0] = '1';
      count = 1;
      ++exponent;
    } else {
      ++digits[i];
      count = i + 1;
    }
  }
  while (count > 0 && digits[count - 1] == '0') --count;
  if (count == 0) return TDecimal{false, 0, 0, {}};
  d.Count = count;
  d.Exponent = exponent;
  std::memcpy(d.Digits, digits, static_cast<std::size_t>(count));
  return d;
}
/// Digit i (0-based from the first significant one) of d, zero beyond its digits.
Char DigitAt(const TDecimal& d, int i) {
  return i >= 0 && i < d.Count ? static_cast<Char>(d.Digits[i]) : u'0';
}

bool NonFinite(double Value, String& out) {
  if (std::isnan(Value)) {
    out = u"NAN";
    return true;
  }
  if (std::isinf(Value)) {
    out = Value < 0 ? u"-INF" : u"INF";
    return true;
  }
  return false;
}

// Integer and fraction digits of d in fixed notation with Decimals decimals (pad with zeros).
void AppendFixed(String& out, const TDecimal& d, int Decimals, Char decimalSep, Char thousandSep) {
  if (d.Exponent <= 0 || d.Count == 0) {
    out.push_back(u'0');
  } else {
    for (int i = 0; i < d.Exponent; ++i) {
      int fromRight = d.Exponent - 1 - i;
      out.push_back(DigitAt(d, i));
      if (thousandSep != 0 && fromRight > 0 && fromRight % 3 == 0) out.push_back(thousandSep);
    }
  }
  if (Decimals > 0) {
    out.push_back(decimalSep);
    for (int i = 0; i < Decimals; ++i) out.push_back(DigitAt(d, d.Exponent + i));
  }
}

// A small text built on the stack, so that a result is allocated once at its final size.
class TShortText {
 public:
  void push_back(Char c) {
    if (FLen < kCap) FBuf[FLen++] = c;
    else FSpill.push_back(c);
  }
  void append(StringView v) {
    for (Char c : v) push_back(c);
  }
  String str() const {
    String s(FBuf, FLen);
    s += FSpill;
    return s;
  }

 private:
  static constexpr int kCap = 48;
  Char FBuf[kCap];
  int FLen = 0;
  String FSpill;  // only for unusually long texts
};

/// Appends an exponent with its sign (always, or only when negative) and at least minDigits digits.
template <class Text>
void AppendExponent(Text& out, int exponent, int minDigits, bool alwaysSign) {
  if (exponent < 0)
    out.push_back(u'-');
  else if (alwaysSign)
    out.push_back(u'+');
  char buf[8];
  const int n = static_cast<int>(std::to_chars(buf, buf + sizeof buf, std::abs(exponent)).ptr - buf);
  for (int i = n; i < minDigits; ++i) out.push_back(u'0');
  for (int i = 0; i < n; ++i) out.push_back(static_cast<Char>(buf[i]));
}

String GeneralText(double Value, int Precision, int Digits, Char decimalSep) {
  {
    String special;
    if (NonFinite(Value, special)) return special;
  }
  TShortText out;
  TDecimal d = ToDecimal(Value, Precision, 9999);
  if (d.Count == 0) return u"0";
  if (d.Negative) out.push_back(u'-');
  if (d.Exponent > Precision || d.Exponent < -3) {
    out.push_back(static_cast<Char>(d.Digits[0]));
    if (d.Count > 1) {
      out.push_back(decimalSep);
      for (int i = 1; i < d.Count; ++i) out.push_back(static_cast<Char>(d.Digits[i]));
    }
    out.push_back(u'E');
    AppendExponent(out, d.Exponent - 1, Digits, false);
    return out.str();
  }
  if (d.Exponent <= 0) {
    out.push_back(u'0');
    out.push_back(decimalSep);
    for (int i = d.Exponent; i < 0; ++i) out.push_back(u'0');
    for (int i = 0; i < d.Count; ++i) out.push_back(static_cast<Char>(d.Digits[i]));
    return out.str();
  }
  for (int i = 0; i < std::max(d.Exponent, d.Count); ++i) {
    if (i == d.Exponent) out.push_back(decimalSep);
    out.push_back(DigitAt(d, i));
  }
  return out.str();
}

void AppendCurrency(String& out, const TDecimal& d, int Decimals, const TFormatSettings& fs) {
  String number;
  AppendFixed(number, d, Decimals, fs.DecimalSeparator, fs.ThousandSeparator);
  const String& cur = fs.CurrencyString;
  bool negative = d.Negative && d.Count > 0;
  if (!negative) {
    switch (fs.CurrencyFormat) {
      case 1: out += number; out += cur; break;
      case 2: out += cur; out += u' '; out += number; break;
      case 3: out += number; out += u' '; out += cur; break;
      default: out += cur; out += number; break;
    }
    return;
  }
  // Layouts 0..15 of a negative amount; '$' stands for the currency text, '1' for the number.
  static constexpr const char* kLayouts[16] = {"($1)", "-$1", "$-1", "$1-", "(1$)", "-1$",
                                               "1-$", "1$-", "-1 $", "-$ 1", "1 $-", "$ 1-",
                                               "$ -1", "1- $", "($ 1)", "(1 $)"};
  for (const char* p = kLayouts[fs.NegCurrFormat < 16 ? fs.NegCurrFormat : 0]; *p; ++p) {
    if (*p == '$')
      out += cur;
    else if (*p == '1')
      out += number;
    else
      out.push_back(static_cast<Char>(*p));
  }
}

String FloatToStr(double Value, const TFormatSettings& Settings) {
  return GeneralText(Value, 15, 0, Settings.DecimalSeparator);
}

String FloatToStrF(double Value, TFloatFormat Format, int Precision, int Digits,
                   const TFormatSettings& Settings) {
  Precision = std::clamp(Precision, 1, 18);
  const Char sep = Settings.DecimalSeparator;
  if (Format == ffGeneral) return GeneralText(Value, Precision, std::clamp(Digits, 0, 4), sep);
  String out;
  if (NonFinite(Value, out)) return out;
  if (Format == ffExponent) {
    TDecimal d = ToDecimal(Value, Precision, 9999);
    if (d.Negative && d.Count > 0) out.push_back(u'-');
    out.push_back(DigitAt(d, 0));
    if (Precision > 1) out.push_back(sep);
    for (int i = 1; i < Precision; ++i) out.push_back(DigitAt(d, i));
    out.push_back(u'E');
    AppendExponent(out, d.Count > 0 ? d.Exponent - 1 : 0, std::clamp(Digits, 0, 4), true);
    return out;
  }
  Digits = std::clamp(Digits, 0, 18);
  TDecimal d = ToDecimal(Value, Precision, Digits);
  if (d.Exponent > Precision) return GeneralText(Value, Precision, 0, sep);
  if (Format == ffCurrency) {
    AppendCurrency(out, d, Digits, Settings);
    return out;
  }
  if (d.Negative && d.Count > 0) out.push_back(u'-');
  AppendFixed(out, d, Digits, sep, Format == ffNumber ? Settings.ThousandSeparator : Char(0));
  return out;
}

// One section of a FormatFloat mask, with the counts that decide the layout.
struct TMaskSection {
  StringView Text;
  int IntPlaces = 0;       // 0 and # before the decimal point
  int LeadingZeros = 0;    // integer places from the first '0' on
  int DecPlaces = 0;       // 0 and # after the decimal point
  int LastDecZero = 0;     // 1-based position of the last '0' after the point
  bool HasPoint = false;
  bool Thousands = false;
  bool Scientific = false;
};

TMaskSection ScanSection(StringView text) {
  TMaskSection s;
  s.Text = text;
  bool afterPoint = false;
  bool seenZero = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    Char c = text[i];
    if (c == u'\'' || c == u'"') {
      std::size_t close = text.find(c, i + 1);
      i = close == StringView::npos ? text.size() : close;
      continue;
    }
    if (c == u'0' || c == u'#') {
      if (afterPoint) {
        ++s.DecPlaces;
        if (c == u'0') s.LastDecZero = s.DecPlaces;
      } else {
        ++s.IntPlaces;
        if (c == u'0' && !seenZero) seenZero = true;
        if (seenZero) ++s.LeadingZeros;
      }
    } else if (c == u'.') {
      if (!afterPoint) s.HasPoint = afterPoint = true;
    } else if (c == u',') {
      s.Thousands = true;
    } else if ((c == u'E' || c == u'e') && i + 1 < text.size() &&
               (text[i + 1] == u'+' || text[i + 1] == u'-')) {
      s.Scientific = true;
      break;
    }
  }
  return s;
}

// Splits a mask into at most three sections at ';' outside quotes.
int SplitSections(StringView mask, StringView (&out)[3]) {
  int n = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= mask.size(); ++i) {
    if (i < mask.size() && (mask[i] == u'\'' || mask[i] == u'"')) {
      std::size_t close = mask.find(mask[i], i + 1);
      i = close == StringView::npos ? mask.size() - 1 : close;
      continue;
    }
    if (i == mask.size() || mask[i] == u';') {
      out[n++] = mask.substr(start, i - start);
      start = i + 1;
      if (n == 3) break;
    }
  }
  return n;
}

// Writes one section for a non-negative decimal value d (already rounded for it).
void WriteSection(TShortText& out, const TMaskSection& s, const TDecimal& d, const TFormatSettings& fs) {
  // Integer digits: all of them in fixed notation, IntPlaces of them in scientific.
  String intDigits;
  int exponent = 0;
  int fracStart;  // index in d of the first fraction digit
  if (s.Scientific) {
    int places = (s.IntPlaces == 0 && s.DecPlaces == 0) ? 1 : s.IntPlaces;
    for (int i = 0; i < places; ++i) intDigits.push_back(DigitAt(d, i));
    exponent = d.Count > 0 ? d.Exponent - places : 0;
    fracStart = places;
  } else {
    for (int i = 0; i < d.Exponent; ++i) intDigits.push_back(DigitAt(d, i));
    fracStart = d.Exponent;
  }
  // Leading zeros asked for by '0' places.
  if (static_cast<int>(intDigits.size()) < s.LeadingZeros)
    intDigits.insert(0, static_cast<std::size_t>(s.LeadingZeros) - intDigits.size(), u'0');
  const int len = static_cast<int>(intDigits.size());
  // Fraction digits shown: up to the last '0' place or the last non-zero digit.
  int fracShown = s.LastDecZero;
  for (int i = s.DecPlaces; i > fracShown; --i) {
    if (DigitAt(d, fracStart + i - 1) != u'0') {
      fracShown = i;
      break;
    }
  }

  int intPlace = 0;
  int decPlace = 0;
  bool afterPoint = false;
  bool inExponent = false;
  auto emitInt = [&](int from, int to) {  // digits [from, to) of intDigits
    for (int i = from; i < to; ++i) {
      out.push_back(intDigits[static_cast<std::size_t>(i)]);
      int fromRight = len - 1 - i;
      if (s.Thousands && !s.Scientific && fromRight > 0 && fromRight % 3 == 0)
        out.push_back(fs.ThousandSeparator);
    }
  };
  const StringView t = s.Text;
  for (std::size_t i = 0; i < t.size(); ++i) {
    Char c = t[i];
    if (c == u'\'' || c == u'"') {
      std::size_t close = t.find(c, i + 1);
      std::size_t end = close == StringView::npos ? t.size() : close;
      out.append(t.substr(i + 1, end - i - 1));
      i = end;
      continue;
    }
    if (inExponent) {
      out.push_back(c);
      continue;
    }
    if ((c == u'0' || c == u'#') && !afterPoint) {
      // Place k from the left stands for digit position IntPlaces-1-k from the right; the
      // first place also takes every digit beyond the places.
      int fromRight = s.IntPlaces - 1 - intPlace;
      if (intPlace == 0) emitInt(0, std::max(0, len - s.IntPlaces));
      int idx = len - 1 - fromRight;
      if (idx >= 0) emitInt(idx, idx + 1);
      ++intPlace;
    } else if ((c == u'0' || c == u'#') && afterPoint) {
      ++decPlace;
      if (decPlace <= fracShown) out.push_back(DigitAt(d, fracStart + decPlace - 1));
    } else if (c == u'.') {
      if (afterPoint) continue;
      afterPoint = true;
      if (s.IntPlaces == 0) emitInt(0, len);
      if (fracShown > 0) out.push_back(fs.DecimalSeparator);
    } else if (c == u',') {
      // only switches thousand separators on
    } else if (s.Scientific && (c == u'E' || c == u'e') && i + 1 < t.size() &&
               (t[i + 1] == u'+' || t[i + 1] == u'-')) {
      if (!afterPoint && s.IntPlaces == 0) emitInt(0, len);
      afterPoint = true;
      bool alwaysSign = t[i + 1] == u'+';
      int zeros = 0;
      std::size_t j = i + 2;
      while (j < t.size() && t[j] == u'0') ++zeros, ++j;
      out.push_back(c);
      AppendExponent(out, exponent, std::min(zeros, 4), alwaysSign);
      i = j - 1;
      inExponent = true;
    } else {
      out.push_back(c);
    }
  }
}


String FormatFloat(StringView Format, double Value, const TFormatSettings& Settings) {
  {
    String special;
    if (NonFinite(Value, special)) return special;
  }
  StringView sections[3];
  int n = SplitSections(Format, sections);
  if (n == 0 || sections[0].empty()) return ref::FloatToStr(Value, Settings);
  bool negative = Value < 0;
  int index = (negative && n >= 2 && !sections[1].empty()) ? 1 : 0;
  TMaskSection s = ScanSection(sections[index]);
  TDecimal d = ToDecimal(std::fabs(Value), s.Scientific ? std::max(1, std::min(15, s.IntPlaces + s.DecPlaces)) : 15,
                         s.Scientific ? 9999 : s.DecPlaces);
  if (!s.Scientific && d.Exponent > 18) return ref::FloatToStr(Value, Settings);
  if (d.Count == 0) {
    // A value that rounds to zero takes the zero section, else the positive one, unsigned.
    if (n >= 3 && !sections[2].empty()) s = ScanSection(sections[2]);
    else if (index == 1) s = ScanSection(sections[0]);
    index = 0;
    negative = false;
    d = TDecimal{};
  }
  TShortText out;
  if (negative && index == 0) out.push_back(u'-');
  WriteSection(out, s, d, Settings);
  return out.str();
}

}  // namespace ref

namespace {

using qx::String;
using qx::TFormatSettings;

std::string Utf8(const String& s) { return std::string(s.begin(), s.end()); }

std::vector<TFormatSettings> Settings() {
  std::vector<TFormatSettings> all(3);
  all[1].DecimalSeparator = u',';
  all[1].ThousandSeparator = u'.';
  all[1].CurrencyString = u"EUR";
  all[1].CurrencyFormat = 3;
  all[1].NegCurrFormat = 8;
  all[2].DecimalSeparator = u'\u066B';
  all[2].ThousandSeparator = u'\u00A0';
  all[2].CurrencyString = u"\u20AC";
  all[2].CurrencyFormat = 1;
  all[2].NegCurrFormat = 15;
  return all;
}

// Values whose text is easy to get wrong: halves at every place, carries through nines,
// negatives, both zeros, non-finite values, the edges of the fast digit paths (1e-8, 1e15,
// powers of ten and their neighbours), huge, tiny and subnormal values.
std::vector<double> EdgeValues() {
  std::vector<double> v = {0.0, -0.0, 1.0, -1.0, 0.5, -0.5, 1.5, 2.5, -2.5, 0.05, 0.15, 0.25, 0.35,
                           0.005, 0.015, 0.025, 0.125, 0.375, 1.005, 1.015, 1.025, 1.045, 2.675,
                           9.995, 99.995, 999.9995, 0.9999999, 9.5, 99.5, 999.5, 12345.678,
                           -12345.678, 1234567.891, 0.1 + 0.2, 1.0 / 3, 2.0 / 3, -2.0 / 3, 100.0,
                           1000.0, 1e6, 123456789012345.0, 999999999999999.0, 999999999999999.5,
                           1e15, 1e15 - 1, 1e15 + 1, 1234567890123455.0, 1e16, 1e17, 1e18, 1e19,
                           9.99999999999999e18, 1e20, 1e21, 1e22, 1e23, 1e100, 1e300, 1.7976931348623157e308,
                           1e-3, 1e-4, 1e-5, 1e-7, 1e-8, 1e-9, 9.9999999999999995e-9, 1.00000000000000005e-8,
                           1e-15, 1e-20, 1e-300, 5e-324, 2.2250738585072014e-308, 0.1, 0.7, 0.07,
                           4.35, 4.345, 8.325, 0.045, 1.45, 14.5, 145.0, 1450.0, 0.000123, 65536.0,
                           std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()};
  for (double x = 1e-9; x < 1e20; x *= 10) {
    v.push_back(x);
    v.push_back(std::nextafter(x, 0.0));
    v.push_back(std::nextafter(x, 1e300));
    v.push_back(-x * 5);
  }
  for (int i = 0; i < 200; ++i) v.push_back((i * 7919 % 100000) / 100.0 + 0.005);
  for (int i = 0; i < 200; ++i) v.push_back(-(i * 104729 % 1000000) / 1000.0);
  return v;
}

const std::vector<String>& Masks() {
  static const std::vector<String> masks = {
      u"", u"0", u"#", u"0.00", u"#.##", u"#,##0.00", u"#,##0", u"0.00 \u20AC", u"#,##0.00 'EUR'",
      u"\"$\"#,##0.00", u"#,##0.00;(#,##0.00)", u"#,##0.00;(#,##0.00);'-'", u"0.00;-0.00;zero",
      u";(0.0)", u"0.0;;", u"0;;'nil'", u"000000", u"00.000", u"#0.0#", u"0.###", u"#.0",
      u".00", u"0.", u"#", u",0", u"0,000,000.00", u"##,##,##0", u"0.000E+00", u"0.00E-000",
      u"#.##E+0", u"0E+0", u"E+00", u"00.0e-00 'x'", u"0.0E+00'E'", u"#,##0.0E+0", u"0.0000000000",
      u"0.000000000000000000", u"#.##################", u"0'.'00", u"'a;b'0.0;'c;d'0.0",
      u"\"unterminated 0.00", u"0.00'unterminated", u"% 0.0 %", u"0.0.0", u"0E", u"0E5", u"0e+",
      u"##0.00 m\u00B2", u"-0.00", u"+0.00;-0.00", u"0.00;;", u";;", u";", u"0;0;0;0",
      u"00000000000000000000000000000.0", u"0.0000000000000000000000000000001",
      // literals between places, marks after the exponent
      u"0-0-0", u"#'x'#'y'0.0'z'0", u"00 00.00", u"#,#-#0.0,0", u"0.00E+00E+00", u"0.0E+0'q'0.#,", u".#'.'#0"};
  return masks;
}

TEST(FloatTextDiff, MasksOverEdgeValuesAndSettings) {
  const auto values = EdgeValues();
  int compared = 0;
  for (const TFormatSettings& fs : Settings())
    for (const String& mask : Masks())
      for (double v : values) {
        const String want = ref::FormatFloat(mask, v, fs);
        const String got = qx::FormatFloat(mask, v, fs);
        if (want != got) {
          ADD_FAILURE() << "mask '" << Utf8(mask) << "' value " << std::hexfloat << v << ": want '" << Utf8(want)
                        << "' got '" << Utf8(got) << "'";
          if (++compared > 20) return;
        }
      }
}

TEST(FloatTextDiff, GeneralAndFixedFormsOverEdgeValues) {
  const auto values = EdgeValues();
  int failures = 0;
  for (const TFormatSettings& fs : Settings())
    for (double v : values) {
      ASSERT_EQ(Utf8(ref::FloatToStr(v, fs)), Utf8(qx::FloatToStr(v, fs))) << std::hexfloat << v;
      for (int f = 0; f <= 4; ++f)
        for (int prec : {1, 2, 7, 14, 15, 16, 18})
          for (int digits : {0, 1, 2, 4, 9, 18}) {
            const String want = ref::FloatToStrF(v, ref::TFloatFormat(f), prec, digits, fs);
            const String got = qx::FloatToStrF(v, qx::TFloatFormat(f), prec, digits, fs);
            if (want != got) {
              ADD_FAILURE() << "form " << f << " precision " << prec << " digits " << digits << " value "
                            << std::hexfloat << v << ": want '" << Utf8(want) << "' got '" << Utf8(got) << "'";
              if (++failures > 20) return;
            }
          }
    }
}

// Pseudo-random doubles of every magnitude and random amounts with few decimals, through a
// handful of masks and the general form: the digit paths must agree with the exact conversion.
TEST(FloatTextDiff, PseudoRandomValues) {
  std::mt19937_64 rng(20261228);
  std::uniform_int_distribution<std::uint64_t> bits;
  std::uniform_real_distribution<double> unit(-1, 1);
  std::uniform_int_distribution<int> scale(-12, 17);
  const String masks[] = {u"0.00", u"#,##0.00;(#,##0.00)", u"0.000E+00", u"#.##############", u"0"};
  const TFormatSettings fs;
  int failures = 0;
  for (int i = 0; i < 300000; ++i) {
    double v;
    switch (i % 3) {
      case 0: {
        const std::uint64_t b = bits(rng);
        std::memcpy(&v, &b, sizeof v);
        break;
      }
      case 1: v = unit(rng) * std::pow(10.0, scale(rng)); break;
      default: v = static_cast<double>(static_cast<std::int64_t>(unit(rng) * 1e9)) / std::pow(10.0, i % 7);
    }
    const String& mask = masks[i % 5];
    const String want = ref::FormatFloat(mask, v, fs), got = qx::FormatFloat(mask, v, fs);
    const String wantG = ref::FloatToStr(v, fs), gotG = qx::FloatToStr(v, fs);
    if (want != got || wantG != gotG) {
      ADD_FAILURE() << "mask '" << Utf8(mask) << "' value " << std::hexfloat << v << ": want '" << Utf8(want)
                    << "' / '" << Utf8(wantG) << "' got '" << Utf8(got) << "' / '" << Utf8(gotG) << "'";
      if (++failures > 20) return;
    }
  }
}

// More masks in turn than the parses a thread keeps, and one long mask: every call still
// formats with its own mask.
TEST(FloatTextDiff, ManyMasksInTurn) {
  const TFormatSettings fs;
  String longMask(300, u'#');
  longMask += u"0.00";
  for (int round = 0; round < 3; ++round)
    for (const String& mask : Masks()) {
      EXPECT_EQ(Utf8(ref::FormatFloat(mask, -1234.565, fs)), Utf8(qx::FormatFloat(mask, -1234.565, fs)))
          << Utf8(mask);
      EXPECT_EQ(Utf8(ref::FormatFloat(longMask, 98765.4321, fs)), Utf8(qx::FormatFloat(longMask, 98765.4321, fs)));
    }
}

}  // namespace
