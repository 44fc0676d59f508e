// Conversions and formatting: Format, integer and float to text, FormatFloat masks, and
// text to numbers with EConvertError on bad text.
#include "Rtl/SysUtils.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "Rtl/Exceptions.h"

namespace qx {

namespace {

// --- decimal digits of a double ---------------------------------------------------------

/// A non-negative decimal 0.d1d2...dn * 10^Exponent (no digits: zero); the sign aside.
struct TDecimal {
  bool Negative = false;
  int Count = 0;
  int Exponent = 0;
  char Digits[20] = {};
};

/// Writes n, a number of exactly 15 digits, two digits at a time.
void WriteFifteenDigits(char* out, std::uint64_t n) noexcept {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  auto four = [&](char* at, std::uint32_t v) {  // v < 10000
    std::memcpy(at, kPairs + 2 * (v / 100), 2);
    std::memcpy(at + 2, kPairs + 2 * (v % 100), 2);
  };
  const auto high = static_cast<std::uint32_t>(n / 100000000);  // 7 digits
  const auto low = static_cast<std::uint32_t>(n % 100000000);   // 8 digits
  out[0] = static_cast<char>('0' + high / 1000000);
  std::memcpy(out + 1, kPairs + 2 * (high / 10000 % 100), 2);
  four(out + 3, high % 10000);
  four(out + 7, low / 10000);
  four(out + 11, low % 10000);
}

/// The 15 significant digits of a value in [1e-8, 1e15), correctly rounded (half to even on
/// the exact binary value, as to_chars gives them), without a general conversion: a * 10^k,
/// with k putting it in [1e14, 1e15), is formed exactly as hi + lo (powers of ten up to
/// 10^22 are exact doubles; the product's error is exact by Dekker's splitting), and hi + lo
/// is rounded to a whole number. False outside that range, to_chars then does the work.
bool FifteenDigits(double a, char (&Digits)[20], int& Count, int& Exponent) noexcept {
  static constexpr double kPow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (!(a >= 1e-8 && a < 1e15)) return false;
  // floor(log10(2^e)) from the binary exponent e (78913 / 2^18 ~ log10 2): the decimal
  // exponent or one less, corrected by the range check.
  std::uint64_t bits;
  std::memcpy(&bits, &a, sizeof bits);
  const int e2 = static_cast<int>((bits >> 52) & 0x7FF) - 1023;
  int k = std::min(22, 14 - ((e2 * 78913) >> 18));
  double hi = 0;
  for (int tries = 0;; ++tries) {
    if (tries == 3 || k < 0 || k > 22) return false;
    hi = a * kPow10[k];
    if (hi < 1e14) ++k;
    else if (hi >= 1e15) --k;
    else break;
  }
  constexpr double kSplit = 134217729.0;  // 2^27 + 1
  const double b = kPow10[k];
  const double ca = kSplit * a, ah = ca - (ca - a), al = a - ah;
  const double cb = kSplit * b, bh = cb - (cb - b), bl = b - bh;
  const double lo = ((ah * bh - hi) + ah * bl + al * bh) + al * bl;  // a * b - hi, exactly
  // hi is a multiple of at least 2^-6 here and |lo| at most half of that: only when hi lies
  // exactly halfway does lo decide (a zero lo is a true tie, sent to even). Adding and
  // taking away 2^52 rounds hi to a whole number, half to even (the default mode).
  constexpr double kTwo52 = 4503599627370496.0;
  double r = (hi + kTwo52) - kTwo52;
  if (std::fabs(hi - r) == 0.5 && lo != 0) r = lo > 0 ? hi + 0.5 : hi - 0.5;
  auto n = static_cast<std::uint64_t>(r);
  if (n == 1000000000000000ULL) {  // rounded up to the next power of ten
    Digits[0] = '1';
    Count = 1;
    Exponent = 16 - k;
    return true;
  }
  WriteFifteenDigits(Digits, n);
  Count = 15;
  Exponent = 15 - k;
  return true;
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
  if (sig > 15 || !FifteenDigits(a, digits, count, exponent)) {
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

constexpr int kMaxFormatSize = 1 << 16;  // width and precision bound of Format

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
    if (FSpill.empty()) return String(FBuf, static_cast<std::size_t>(FLen));
    String s(FBuf, FLen);
    s += FSpill;
    return s;
  }
  void AssignTo(String& s) const {
    s.resize(static_cast<std::size_t>(FLen));  // within the room s keeps
    std::char_traits<Char>::copy(s.data(), FBuf, static_cast<std::size_t>(FLen));
    if (!FSpill.empty()) s += FSpill;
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

}  // namespace

// --- integers ------------------------------------------------------------------------

String IntToStr(std::int32_t Value) { return IntToStr(static_cast<std::int64_t>(Value)); }

String IntToStr(std::int64_t Value) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, Value);
  return String(buf, r.ptr);
}

String IntToHex(std::int64_t Value, int Digits) {
  Digits = std::clamp(Digits, 0, 32);
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, static_cast<std::uint64_t>(Value), 16);
  int n = static_cast<int>(r.ptr - buf);
  String out;
  out.reserve(static_cast<std::size_t>(std::max(n, Digits)));
  out.append(static_cast<std::size_t>(std::max(0, Digits - n)), u'0');
  for (int i = 0; i < n; ++i)
    out.push_back(static_cast<Char>(buf[i] >= 'a' ? buf[i] - 'a' + 'A' : buf[i]));
  return out;
}

// --- floats to text ---------------------------------------------------------------------

String FloatToStr(double Value) { return FloatToStr(Value, FormatSettings()); }

String FloatToStr(double Value, const TFormatSettings& Settings) {
  return GeneralText(Value, 15, 0, Settings.DecimalSeparator);
}

String FloatToStrF(double Value, TFloatFormat Format, int Precision, int Digits) {
  return FloatToStrF(Value, Format, Precision, Digits, FormatSettings());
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

// --- FormatFloat ------------------------------------------------------------------------

namespace {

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

// One step of a section written out: what a run of its characters stands for. A section's
// steps depend on the mask only, so they are made once per mask.
struct TMaskStep {
  enum TKind : std::uint8_t {
    mskLiteral,   // Lits[A, A + B)
    mskIntAll,    // every integer digit (a point or exponent with no integer places before it)
    mskIntRun,    // integer places A..B (0-based from the left)
    mskDecRun,    // decimal places A..B (1-based), as far as they are shown
    mskDecPoint,  // the decimal separator, when fraction digits are shown
    mskExponent,  // letter C, sign (B: always), at least A digits
  };
  TKind Kind = mskLiteral;
  Char C = 0;
  int A = 0, B = 0;
};

// A mask split into its sections, scanned and made into steps; the sections' texts point
// into Mask, the steps' literal runs into Lits.
struct TParsedMask {
  String Mask;
  String Lits;
  int Count = 0;
  TMaskSection Sections[3];
  std::vector<TMaskStep> Steps[3];
};

// The steps of section s, as the character walk of the mask would take them.
void CompileSection(const TMaskSection& s, String& lits, std::vector<TMaskStep>& steps) {
  steps.clear();
  auto literal = [&](StringView v) {
    if (v.empty()) return;
    if (!steps.empty() && steps.back().Kind == TMaskStep::mskLiteral &&
        static_cast<std::size_t>(steps.back().A + steps.back().B) == lits.size()) {
      steps.back().B += static_cast<int>(v.size());
    } else {
      steps.push_back({TMaskStep::mskLiteral, 0, static_cast<int>(lits.size()), static_cast<int>(v.size())});
    }
    lits.append(v);
  };
  auto place = [&](TMaskStep::TKind kind, int at) {
    if (!steps.empty() && steps.back().Kind == kind && steps.back().B + 1 == at) ++steps.back().B;
    else steps.push_back({kind, 0, at, at});
  };
  int intPlace = 0;
  int decPlace = 0;
  bool afterPoint = false;
  bool inExponent = false;
  const StringView t = s.Text;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const Char c = t[i];
    if (c == u'\'' || c == u'"') {
      const std::size_t close = t.find(c, i + 1);
      const std::size_t end = close == StringView::npos ? t.size() : close;
      literal(t.substr(i + 1, end - i - 1));
      i = end;
      continue;
    }
    if (inExponent) {  // the exponent's digits are written; what follows stands as it is
      literal(t.substr(i, 1));
      continue;
    }
    if (c == u'0' || c == u'#') {
      if (!afterPoint) place(TMaskStep::mskIntRun, intPlace++);
      else place(TMaskStep::mskDecRun, ++decPlace);
    } else if (c == u'.') {
      if (afterPoint) continue;
      afterPoint = true;
      if (s.IntPlaces == 0) steps.push_back({TMaskStep::mskIntAll});
      steps.push_back({TMaskStep::mskDecPoint});
    } else if (c == u',') {
      // only switches thousand separators on
    } else if (s.Scientific && (c == u'E' || c == u'e') && i + 1 < t.size() &&
               (t[i + 1] == u'+' || t[i + 1] == u'-')) {
      if (!afterPoint && s.IntPlaces == 0) steps.push_back({TMaskStep::mskIntAll});
      int zeros = 0;
      std::size_t j = i + 2;
      while (j < t.size() && t[j] == u'0') ++zeros, ++j;
      steps.push_back({TMaskStep::mskExponent, c, std::min(zeros, 4), t[i + 1] == u'+' ? 1 : 0});
      i = j - 1;
      inExponent = true;
    } else {
      literal(t.substr(i, 1));
    }
  }
}

void ParseMaskInto(StringView mask, TParsedMask& p) {
  StringView texts[3];
  p.Count = SplitSections(mask, texts);
  p.Lits.clear();
  for (int i = 0; i < p.Count; ++i) {
    p.Sections[i] = ScanSection(texts[i]);
    CompileSection(p.Sections[i], p.Lits, p.Steps[i]);
  }
}

bool SameText16(StringView a, StringView b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Char)) == 0;
}

/// The parse of a mask. A report formats many values with a few masks, so the thread keeps
/// the last few parses (of masks of ordinary length); the result is valid until the next call.
const TParsedMask& ParsedMask(StringView mask) {
  constexpr std::size_t kKept = 8, kLongestKept = 128;
  thread_local std::array<TParsedMask, kKept> kept;
  thread_local std::size_t next = 0;  // the oldest, replaced next
  thread_local std::size_t last = 0;  // the one found last: values come in runs of one mask
  thread_local TParsedMask uncached;
  if (kept[last].Count > 0 && SameText16(kept[last].Mask, mask)) return kept[last];
  for (std::size_t i = 0; i < kKept; ++i)
    if (kept[i].Count > 0 && SameText16(kept[i].Mask, mask)) {
      last = i;
      return kept[i];
    }
  if (mask.size() > kLongestKept) {
    uncached.Mask.assign(mask);
    ParseMaskInto(uncached.Mask, uncached);
    return uncached;
  }
  last = next;
  TParsedMask& p = kept[next];
  next = (next + 1) % kKept;
  p.Count = 0;
  p.Mask.assign(mask);
  ParseMaskInto(p.Mask, p);
  return p;
}

// Writes one section for a non-negative decimal value d (already rounded for it).
void WriteSection(TShortText& out, const TMaskSection& s, const std::vector<TMaskStep>& steps, StringView lits,
                  const TDecimal& d, const TFormatSettings& fs) {
  // Integer digits: all of them in fixed notation, IntPlaces of them in scientific, after the
  // leading zeros that '0' places ask for.
  int intCount;
  int exponent = 0;
  int fracStart;  // index in d of the first fraction digit
  if (s.Scientific) {
    intCount = (s.IntPlaces == 0 && s.DecPlaces == 0) ? 1 : s.IntPlaces;
    exponent = d.Count > 0 ? d.Exponent - intCount : 0;
    fracStart = intCount;
  } else {
    intCount = std::max(0, d.Exponent);
    fracStart = d.Exponent;
  }
  const int pad = std::max(0, s.LeadingZeros - intCount);
  const int len = intCount + pad;
  // Fraction digits shown: up to the last '0' place or the last non-zero digit.
  int fracShown = s.LastDecZero;
  for (int i = s.DecPlaces; i > fracShown; --i) {
    if (DigitAt(d, fracStart + i - 1) != u'0') {
      fracShown = i;
      break;
    }
  }

  const bool grouped = s.Thousands && !s.Scientific;
  const Char thousandSep = fs.ThousandSeparator;
  auto emitInt = [&](int from, int to) {  // integer digits [from, to)
    for (int i = from; i < to; ++i) {
      out.push_back(i < pad ? u'0' : DigitAt(d, i - pad));
      const int fromRight = len - 1 - i;
      if (grouped && fromRight > 0 && fromRight % 3 == 0) out.push_back(thousandSep);
    }
  };
  // Integer place k stands for digit position IntPlaces-1-k from the right; the first place
  // also takes every digit beyond the places.
  const int first = len - s.IntPlaces;
  for (const TMaskStep& step : steps) {
    switch (step.Kind) {
      case TMaskStep::mskLiteral:
        out.append(lits.substr(static_cast<std::size_t>(step.A), static_cast<std::size_t>(step.B)));
        break;
      case TMaskStep::mskIntAll: emitInt(0, len); break;
      case TMaskStep::mskIntRun: {
        const int from = step.A == 0 ? 0 : std::max(0, first + step.A);
        emitInt(from, first + step.B + 1);
        break;
      }
      case TMaskStep::mskDecRun:
        for (int k = step.A, to = std::min(step.B, fracShown); k <= to; ++k)
          out.push_back(DigitAt(d, fracStart + k - 1));
        break;
      case TMaskStep::mskDecPoint:
        if (fracShown > 0) out.push_back(fs.DecimalSeparator);
        break;
      case TMaskStep::mskExponent:
        out.push_back(step.C);
        AppendExponent(out, exponent, step.A, step.B != 0);
        break;
    }
  }
}

}  // namespace

String FormatFloat(StringView Format, double Value) {
  return FormatFloat(Format, Value, FormatSettings());
}

String FormatFloat(StringView Format, double Value, const TFormatSettings& Settings) {
  String s;
  FormatFloatInto(s, Format, Value, Settings);
  return s;
}

void FormatFloatInto(String& Out, StringView Format, double Value, const TFormatSettings& Settings) {
  if (std::isnan(Value)) return void(Out.assign(u"NAN"));
  if (std::isinf(Value)) return void(Out.assign(Value < 0 ? u"-INF" : u"INF"));
  const TParsedMask& mask = ParsedMask(Format);
  const int n = mask.Count;
  if (n == 0 || mask.Sections[0].Text.empty()) return void(Out = FloatToStr(Value, Settings));
  bool negative = Value < 0;
  int index = (negative && n >= 2 && !mask.Sections[1].Text.empty()) ? 1 : 0;
  const TMaskSection* s = &mask.Sections[index];
  TDecimal d = ToDecimal(std::fabs(Value), s->Scientific ? std::max(1, std::min(15, s->IntPlaces + s->DecPlaces)) : 15,
                         s->Scientific ? 9999 : s->DecPlaces);
  if (!s->Scientific && d.Exponent > 18) return void(Out = FloatToStr(Value, Settings));
  if (d.Count == 0) {
    // A value that rounds to zero takes the zero section, else the positive one, unsigned.
    if (n >= 3 && !mask.Sections[2].Text.empty()) s = &mask.Sections[2];
    else if (index == 1) s = &mask.Sections[0];
    index = 0;
    negative = false;
    d = TDecimal{};
  }
  TShortText out;
  if (negative && index == 0) out.push_back(u'-');
  WriteSection(out, *s, mask.Steps[s - mask.Sections], mask.Lits, d, Settings);
  out.AssignTo(Out);
}

// --- text to numbers --------------------------------------------------------------------

namespace {

bool IsBlank(Char c) { return c == u' ' || c == u'\t'; }

template <class T>
bool ParseInteger(StringView S, T& Value) noexcept {
  std::size_t i = 0;
  while (i < S.size() && IsBlank(S[i])) ++i;
  bool negative = false;
  if (i < S.size() && (S[i] == u'+' || S[i] == u'-')) negative = S[i++] == u'-';
  if (i == S.size()) return false;
  using U = std::make_unsigned_t<T>;
  const U limit = negative ? U(std::numeric_limits<T>::max()) + 1 : U(std::numeric_limits<T>::max());
  U acc = 0;
  for (; i < S.size(); ++i) {
    Char c = S[i];
    if (c < u'0' || c > u'9') return false;
    U digit = static_cast<U>(c - u'0');
    if (acc > (limit - digit) / 10) return false;
    acc = acc * 10 + digit;
  }
  Value = negative ? static_cast<T>(U(0) - acc) : static_cast<T>(acc);
  return true;
}

[[noreturn]] void RaiseConvert(const char* pre, StringView S, const char* post) {
  String msg = AsciiToString(pre);
  msg.append(S);
  msg += AsciiToString(post);
  throw EConvertError(std::move(msg));
}

}  // namespace

bool TryStrToInt(StringView S, std::int32_t& Value) noexcept { return ParseInteger(S, Value); }
bool TryStrToInt64(StringView S, std::int64_t& Value) noexcept { return ParseInteger(S, Value); }

std::int32_t StrToInt(StringView S) {
  std::int32_t v;
  if (!TryStrToInt(S, v)) RaiseConvert("'", S, "' is not a valid integer value");
  return v;
}

std::int64_t StrToInt64(StringView S) {
  std::int64_t v;
  if (!TryStrToInt64(S, v)) RaiseConvert("'", S, "' is not a valid integer value");
  return v;
}

bool TryStrToFloat(StringView S, double& Value) noexcept {
  return TryStrToFloat(S, Value, FormatSettings());
}

bool TryStrToFloat(StringView S, double& Value, const TFormatSettings& Settings) noexcept {
  std::size_t i = 0, e = S.size();
  while (i < e && IsBlank(S[i])) ++i;
  while (e > i && IsBlank(S[e - 1])) --e;
  bool negative = false;
  if (i < e && (S[i] == u'+' || S[i] == u'-')) negative = S[i++] == u'-';
  // The value is 0.d1d2...dn * 10^scale: significant digits without leading zeros (more
  // than kMaxDigits cannot change the nearest double), scale from the point's place.
  constexpr int kMaxDigits = 800;
  char digits[kMaxDigits + 32];
  int n = 0;
  long scale = 0;
  bool anyDigit = false, point = false;
  for (; i < e; ++i) {
    const Char c = S[i];
    if (c >= u'0' && c <= u'9') {
      anyDigit = true;
      if (n == 0 && c == u'0') {
        if (point) --scale;  // a leading zero after the point
        continue;
      }
      if (n < kMaxDigits) digits[n++] = static_cast<char>(c);
      if (!point) ++scale;
    } else if (c == Settings.DecimalSeparator && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!anyDigit) return false;
  long exp10 = 0;
  if (i < e && (S[i] == u'e' || S[i] == u'E')) {
    ++i;
    bool expNeg = false;
    if (i < e && (S[i] == u'+' || S[i] == u'-')) expNeg = S[i++] == u'-';
    if (i == e) return false;
    for (; i < e; ++i) {
      const Char c = S[i];
      if (c < u'0' || c > u'9') return false;
      if (exp10 < 1000000) exp10 = exp10 * 10 + (c - u'0');
    }
    if (expNeg) exp10 = -exp10;
  }
  if (i != e) return false;
  double v = 0;
  if (n > 0) {
    const long magnitude = scale + exp10;  // the value lies in [0.1, 1) * 10^magnitude
    if (magnitude > 310) return false;
    if (magnitude >= -330) {
      digits[n] = 'e';
      const auto r = std::to_chars(digits + n + 1, digits + sizeof digits, magnitude - n);
      const auto parsed = std::from_chars(digits, r.ptr, v);
      if (parsed.ec == std::errc::result_out_of_range) {
        if (magnitude > 0) return false;
        v = 0;
      } else if (parsed.ec != std::errc() || !std::isfinite(v)) {
        return false;
      }
    }
  }
  Value = negative ? -v : v;
  return true;
}

double StrToFloat(StringView S) { return StrToFloat(S, FormatSettings()); }

double StrToFloat(StringView S, const TFormatSettings& Settings) {
  double v;
  if (!TryStrToFloat(S, v, Settings)) RaiseConvert("'", S, "' is not a valid floating point value");
  return v;
}

// --- floats to integers -------------------------------------------------------------------

namespace {
bool FitsInt64(double r) noexcept {
  return r >= -9223372036854775808.0 && r < 9223372036854775808.0;
}
}  // namespace

bool TryRound(double Value, std::int64_t& Result) noexcept {
  if (!std::isfinite(Value)) return false;
  double r = std::nearbyint(Value);  // the default rounding mode rounds half to even
  if (!FitsInt64(r)) return false;
  Result = static_cast<std::int64_t>(r);
  return true;
}

bool TryTrunc(double Value, std::int64_t& Result) noexcept {
  if (!std::isfinite(Value)) return false;
  double r = std::trunc(Value);
  if (!FitsInt64(r)) return false;
  Result = static_cast<std::int64_t>(r);
  return true;
}

std::int64_t Round(double Value) {
  std::int64_t r;
  if (!TryRound(Value, r)) throw EInvalidOp(u"Invalid floating point operation");
  return r;
}

std::int64_t Trunc(double Value) {
  std::int64_t r;
  if (!TryTrunc(Value, r)) throw EInvalidOp(u"Invalid floating point operation");
  return r;
}

// --- Format ----------------------------------------------------------------------------

String Format(StringView Fmt, std::initializer_list<Variant> Args) {
  return Format(Fmt, std::span<const Variant>(Args.begin(), Args.size()), FormatSettings());
}

String Format(StringView Fmt, std::initializer_list<Variant> Args, const TFormatSettings& Settings) {
  return Format(Fmt, std::span<const Variant>(Args.begin(), Args.size()), Settings);
}

String Format(StringView Fmt, std::span<const Variant> Args) {
  return Format(Fmt, Args, FormatSettings());
}

namespace {

[[noreturn]] void RaiseFormat(StringView Fmt, bool missing) {
  RaiseConvert(missing ? "No argument for format '" : "Format '", Fmt,
               missing ? "'" : "' invalid or incompatible with argument");
}

String UnsignedText(std::uint64_t v, int base) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v, base);
  String out;
  for (char* p = buf; p != r.ptr; ++p)
    out.push_back(static_cast<Char>(*p >= 'a' ? *p - 'a' + 'A' : *p));
  return out;
}

}  // namespace

String Format(StringView Fmt, std::span<const Variant> Args, const TFormatSettings& Settings) {
  String out;
  out.reserve(Fmt.size() + 16);
  std::size_t argIndex = 0;
  std::size_t i = 0;
  const std::size_t n = Fmt.size();
  auto nextArg = [&]() -> const Variant& {
    if (argIndex >= Args.size()) RaiseFormat(Fmt, true);
    return Args[argIndex++];
  };
  // A number of the specifier: digits (bounded) or '*' (from the next integer argument).
  auto readNumber = [&](int& value) -> bool {
    if (i < n && Fmt[i] == u'*') {
      ++i;
      const Variant& a = nextArg();
      if (!a.IsOrdinal()) RaiseFormat(Fmt, false);
      std::int64_t v = a.OrdinalValue();
      if (v > kMaxFormatSize || v < -kMaxFormatSize) RaiseFormat(Fmt, false);
      value = static_cast<int>(v);
      return true;
    }
    if (i >= n || Fmt[i] < u'0' || Fmt[i] > u'9') return false;
    long v = 0;
    while (i < n && Fmt[i] >= u'0' && Fmt[i] <= u'9') {
      v = v * 10 + (Fmt[i++] - u'0');
      if (v > kMaxFormatSize) RaiseFormat(Fmt, false);
    }
    value = static_cast<int>(v);
    return true;
  };
  while (i < n) {
    Char c = Fmt[i++];
    if (c != u'%') {
      out.push_back(c);
      continue;
    }
    if (i >= n) RaiseFormat(Fmt, false);
    if (Fmt[i] == u'%') {
      out.push_back(u'%');
      ++i;
      continue;
    }
    bool left = false;
    int width = -1, prec = -1, num = 0;
    // [index ":"] ["-"] [width]: a leading number is the index when a ':' follows.
    bool haveNum = readNumber(num);
    if (haveNum && i < n && Fmt[i] == u':') {
      if (num < 0) RaiseFormat(Fmt, false);
      argIndex = static_cast<std::size_t>(num);
      ++i;
      haveNum = false;
    }
    if (!haveNum) {
      if (i < n && Fmt[i] == u'-') {
        left = true;
        ++i;
      }
      haveNum = readNumber(num);
    }
    if (haveNum) {
      if (num < 0) {  // a negative '*' width left-justifies
        left = true;
        num = -num;
      }
      width = num;
    }
    if (i < n && Fmt[i] == u'.') {
      ++i;
      if (!readNumber(num)) RaiseFormat(Fmt, false);
      prec = num < 0 ? -1 : num;
    }
    if (i >= n) RaiseFormat(Fmt, false);
    Char type = Fmt[i++];
    if (type >= u'A' && type <= u'Z') type = static_cast<Char>(type - u'A' + u'a');
    String item;
    switch (type) {
      case u'd':
      case u'u':
      case u'x': {
        const Variant& a = nextArg();
        if (!a.IsOrdinal()) RaiseFormat(Fmt, false);
        std::int64_t v = a.OrdinalValue();
        bool neg = false;
        std::uint64_t mag;
        if (type == u'd') {
          neg = v < 0;
          mag = neg ? std::uint64_t(0) - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
        } else {
          // Negative values show their two's complement in the width of their kind.
          mag = a.IsInt32() ? static_cast<std::uint32_t>(v) : static_cast<std::uint64_t>(v);
        }
        String digits = UnsignedText(mag, type == u'x' ? 16 : 10);
        if (neg) item.push_back(u'-');
        if (prec > static_cast<int>(digits.size()))
          item.append(static_cast<std::size_t>(prec) - digits.size(), u'0');
        item += digits;
        break;
      }
      case u'e':
      case u'f':
      case u'g':
      case u'n':
      case u'm': {
        const Variant& a = nextArg();
        double v;
        if (a.IsDouble()) v = a.DoubleValue();
        else if (a.IsOrdinal()) v = static_cast<double>(a.OrdinalValue());
        else RaiseFormat(Fmt, false);
        switch (type) {
          case u'e': item = FloatToStrF(v, ffExponent, prec < 0 ? 15 : prec, 3, Settings); break;
          case u'f': item = FloatToStrF(v, ffFixed, 15, prec < 0 ? 2 : prec, Settings); break;
          case u'g': item = FloatToStrF(v, ffGeneral, prec < 0 ? 15 : prec, 0, Settings); break;
          case u'n': item = FloatToStrF(v, ffNumber, 15, prec < 0 ? 2 : prec, Settings); break;
          default:
            item = FloatToStrF(v, ffCurrency, 15, prec < 0 ? Settings.CurrencyDecimals : prec, Settings);
        }
        break;
      }
      case u's': {
        item = VarToStr(nextArg(), Settings);
        if (prec >= 0 && static_cast<std::size_t>(prec) < item.size()) item.resize(static_cast<std::size_t>(prec));
        break;
      }
      default:
        RaiseFormat(Fmt, false);
    }
    if (width > static_cast<int>(item.size())) {
      std::size_t pad = static_cast<std::size_t>(width) - item.size();
      if (left) item.append(pad, u' ');
      else item.insert(0, pad, u' ');
    }
    out += item;
  }
  return out;
}

}  // namespace qx
