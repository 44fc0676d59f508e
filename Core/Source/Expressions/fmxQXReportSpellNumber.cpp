// Number and currency spelling: parsing the text arguments of spellnumber() and
// spellcurrency() and composing the words of the supported languages.
#include "Expressions/fmxQXReportSpellNumber.h"
#include "Rtl/SysUtils.h"

#include <array>
#include <cmath>

#include "Localization/Fmxzkalutf8_engus.h"
#include "Localization/Fmxzkalutf8_ptbr.h"
#include "Localization/Fmxzkalutf8_rus.h"

namespace qx {

// Turns whole numbers and money amounts into words for English, Russian and two forms of
// Portuguese. SpellNumber and SpellCurrency decode the text arguments and pass typed values to the
// routine of the chosen language. A float amount goes through SpellAmount, which splits it into
// units and cents and hands both to the overload that takes integers. Each language cuts the
// magnitude into groups of three digits and writes the sign outside that step. This flag is the
// one state kept between calls, and the English code reads it once per number.
std::atomic<bool> ZKSpellNumber_UseComma{false};

namespace {

enum TNumLanguage { lEnglish, lRussian, lPortuguesePt, lPortugueseBr };

// A group is three digits counted from the right: group 1 holds 0..999, group 7 the
// quintillions, as far as 64 bits reach.
constexpr int kMaxGroups = 7;

// Magnitudes are unsigned, so that the most negative 64-bit value is spelled too.
std::uint64_t Magnitude(std::int64_t V) {
  // Subtracting from an unsigned zero wraps modulo 2^64, so -5 gives 5 and the minimum gives 2^63.
  // Negating the signed minimum directly would overflow, which is undefined.
  return V < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(V) : static_cast<std::uint64_t>(V);
}

// Puts a blank only between two non-empty parts, so the Portuguese code can start from an empty
// text: 1000 gives "mil" without a leading blank.
void Join(String& S, const String& Word) {
  if (Word.empty()) return;
  if (!S.empty()) S += u' ';
  S += Word;
}


// Pads to two digits: 5 gives "05". The value 100, which ValidCents admits, keeps its three
// digits.
String TwoDigits(std::int64_t V) { return V < 10 ? u"0" + IntToStr(V) : IntToStr(V); }

TNumLanguage GetSpellLanguage(const String& Language) {
  const String s = AnsiLowerCase(Language);
  // The prefix test includes the hyphen: "ru-RU" is Russian, but "rus" falls through to English.
  if (s == u"ru" || s.starts_with(u"ru-")) return lRussian;
  if (s == u"pt" || s == u"pt-br") return lPortugueseBr;
  if (s == u"pt-pt") return lPortuguesePt;
  return lEnglish;
}

// A letter counts wherever it stands in the text, and f is tested first, so "nf" is female. The
// text must already be in lower case, which SpellNumber sees to.
TQXGrammaticalGender GetGrammaticalGender(const String& LowerOptions) {
  if (LowerOptions.find(u'f') != String::npos) return qxggFemale;
  if (LowerOptions.find(u'n') != String::npos) return qxggNeuter;
  return qxggMale;
}

// An unmatched name is no error: it gives qxcDefault, which CurrencyIndex resolves once the
// language is known.
TQXCurrency GetCurrencyByName(const String& Currency) {
  const String s = AnsiLowerCase(Currency);
  if (s == u"usd" || s == u"$") return qxcUSD;
  if (s == u"sur" || s == u"rur" || s == u"rub" || s == u"\u20BD") return qxcRUB;
  if (s == u"eur" || s == u"euro" || s == u"\u20AC") return qxcEUR;
  if (s == u"brl" || s == u"r$") return qxcBRL;
  return qxcDefault;
}

// 100 is allowed because SplitAmount can round a fraction up to it: 0.996 gives 99.6 and then 100.
bool ValidCents(std::int64_t Cents) { return Cents >= 0 && Cents <= 100; }

// The table index of a currency; the default (and a value outside the enumeration) is the
// language's own currency.
int CurrencyIndex(TQXCurrency Currency, TQXCurrency LanguageDefault) {
  // The result indexes the currency tables directly, so the range test keeps other values out of
  // them. A new currency needs a higher limit here and an entry in each table indexed by it,
  // kUnitGender_Ru and kCentsGender_Ru included.
  return Currency > qxcDefault && Currency <= qxcBRL ? Currency : LanguageDefault;
}

// x >= 0 to the nearest integer, a half to the even neighbour, whatever the rounding mode.
long double RoundHalfEven(long double X) {
  const long double f = std::floor(X);
  const long double d = X - f;
  if (d > 0.5L) return f + 1;
  if (d < 0.5L) return f;
  // Only an exact half gets here: 12.5 has the even floor 12 and stays 12, 13.5 has the odd floor
  // 13 and becomes 14.
  return std::fmod(f, 2.0L) == 0 ? f : f + 1;
}

// Splits an amount into whole units (toward zero) and cents 0..100. False when the amount
// is not finite or its whole part does not fit 64 bits.
bool SplitAmount(long double Value, std::int64_t& Units, std::int64_t& Cents) {
  if (!std::isfinite(Value)) return false;
  long double whole = 0;
  const long double fraction = std::modf(Value, &whole);
  if (std::fabs(whole) >= 9223372036854775808.0L) return false;  // 2^63
  // The finite and range tests must stay ahead of this cast, since converting a float that does
  // not fit the integer type is undefined.
  Units = static_cast<std::int64_t>(whole);
  // The absolute value keeps the cents non-negative, as ValidCents demands; the sign stays with
  // the units: -2.25 gives -2 and 25.
  Cents = static_cast<std::int64_t>(RoundHalfEven(std::fabs(fraction) * 100));
  return true;
}

// The float overloads share this: the sign of an amount between -1 and 0 lives only in its
// value, since its units are zero; it is written as the language's minus word.
template <typename F>
String SpellAmount(long double Value, const char16_t* Minus, F&& SpellUnitsAndCents) {
  std::int64_t units = 0, cents = 0;
  if (!SplitAmount(Value, units, cents)) return u"?";
  String res = SpellUnitsAndCents(units, cents);
  // -0.5 arrives as units 0 and cents 50, so the minus word is put in front here. -0.001 rounds to
  // no cents and reads as plain zero. With non-zero units the integer overload has already written
  // the sign.
  if (Value < 0 && units == 0 && cents > 0 && res != u"?") res = String(Minus) + u" " + res;
  return res;
}

// Words of a magnitude, group by group from group 1 upward; zero groups add nothing.
// Group(g, value) gives the words of one non-zero group with its group word.
template <typename F>
String SpellGroups(std::uint64_t N, const String& Separator, F&& Group) {
  // Each higher group is put in front of the words gathered so far. An N of 0 gives an empty text,
  // so the caller has to handle zero itself.
  String lower;
  for (int g = 1; g <= kMaxGroups && N > 0; ++g, N /= 1000) {
    const int value = static_cast<int>(N % 1000);
    if (value == 0) continue;
    String text = Group(g, value);
    if (!lower.empty()) text += Separator + lower;
    lower = std::move(text);
  }
  return lower;
}

// --- English -------------------------------------------------------------------------
// The words are appended to one text: a letter's amount in words is spelled per record.

// The words of 1..999.
void AppendHundreds_En(String& Out, int N, bool CheckStyle) {
  // For 234 the parts are 2 and 34: "two hundred and thirty four", or "two hundred thirty-four" in
  // check style.
  const int h = N / 100, rest = N % 100;
  if (h > 0) {
    Out.append(SpellNumber_Digits_En[h - 1]).append(u" ").append(SpellNumber_Large_En[0]);
    // Round hundreds end here; otherwise 200 would finish with a dangling " and ".
    if (rest == 0) return;
    Out.append(CheckStyle ? u" " : u" and ");
  }
  if (rest >= 10 && rest <= 19) {
    Out.append(SpellNumber_Teens_En[rest - 10]);
    return;
  }
  const int d = rest % 10, t = rest / 10;
  if (t > 0) {
    // The values 10..19 have returned above, so t is at least 2 and the table starts at twenty: 42
    // reads entry 2.
    Out.append(SpellNumber_Tens_En[t - 2]);
    if (d > 0) Out.append(CheckStyle ? u"-" : u" ");
  }
  if (d > 0) Out.append(SpellNumber_Digits_En[d - 1]);
}

// The groups from the highest down, each with its group word, joined by the separator.
void AppendMagnitude_En(String& Out, std::uint64_t N, bool CheckStyle) {
  if (N == 0) {
    Out.append(u"zero");
    return;
  }
  std::array<int, kMaxGroups + 1> groups{};  // groups[g], g = 1..7
  int top = 0;
  // Division yields the lowest group first while the words run from the highest down, hence the
  // array. 1000005 fills groups 1 to 3 with 5, 0 and 1 and leaves top at 3.
  for (int g = 1; g <= kMaxGroups && N > 0; ++g, N /= 1000) {
    groups[static_cast<std::size_t>(g)] = static_cast<int>(N % 1000);
    top = g;
  }
  // Read once, so a change made by another thread cannot mix two separators within one number.
  const StringView separator = ZKSpellNumber_UseComma.load() ? u", " : u" ";
  bool first = true;
  for (int g = top; g >= 1; --g) {
    const int value = groups[static_cast<std::size_t>(g)];
    if (value == 0) continue;
    // The separator goes before each written group except the first. Skipped zero groups add none:
    // 1000005 is "one million five".
    if (!first) Out.append(separator);
    first = false;
    AppendHundreds_En(Out, value, CheckStyle);
    // Entry 0 of this table is the word AppendHundreds_En uses for the hundreds, so group 2 takes
    // entry 1.
    if (g > 1) Out.append(u" ").append(SpellNumber_Large_En[g - 1]);
  }
}

void AppendNumber_En(String& Out, std::int64_t Value, bool CheckStyle) {
  if (Value < 0) Out.append(u"minus ");
  AppendMagnitude_En(Out, Magnitude(Value), CheckStyle);
}

void AppendPlural_En(String& Out, const char16_t* Word, bool One) {
  Out.append(Word);
  if (!One) Out.push_back(u's');
}

// --- Russian -------------------------------------------------------------------------

enum TCaseForm { cfOne, cfFew, cfMany };

// Chooses among the three Russian plural forms: 1 and 21 take cfOne, 2 and 34 take cfFew, 5 and 11
// take cfMany. The last two digits must be tested first, or 11 would be treated like 1 and 12 like
// 2.
TCaseForm CaseForm_Ru(std::uint64_t A) {
  if (A % 100 >= 10 && A % 100 <= 20) return cfMany;
  const std::uint64_t d = A % 10;
  if (d == 1) return cfOne;
  if (d >= 2 && d <= 4) return cfFew;
  return cfMany;
}

String WithEnding_Ru(const char16_t* Root, std::uint64_t A, const char16_t* One, const char16_t* Few,
                     const char16_t* Many) {
  const TCaseForm form = CaseForm_Ru(A);
  return Root + String(form == cfOne ? One : form == cfFew ? Few : Many);
}

// Both gender tables are indexed by the result of CurrencyIndex, so their order must follow the
// currency enumeration. The gender selects the form of a final 1 or 2 in SpellHundreds_Ru.
constexpr TQXGrammaticalGender kUnitGender_Ru[5] = {qxggNeuter, qxggMale, qxggMale, qxggMale, qxggMale};
constexpr TQXGrammaticalGender kCentsGender_Ru[5] = {qxggNeuter, qxggMale, qxggMale, qxggFemale, qxggMale};

// Builds the words from right to left: for 342 the digit 2 comes first, then the tens and the
// hundreds are put in front. Expects 1..999; 0 would give an empty text.
String SpellHundreds_Ru(int N, TQXGrammaticalGender Gender) {
  String r;
  if (N % 100 >= 10 && N % 100 <= 19) {
    r = SpellNumber_Teens_Ru[N % 100 - 10];
  } else {
    const int d = N % 10, t = N / 10 % 10;
    if (d > 0) {
      // Only 1 and 2 have a female form and only 1 a neuter one; the other digits use the common
      // table for each gender.
      if (Gender == qxggFemale && d <= 2) r = SpellNumber_Digits_Fem_Ru[d - 1];
      else if (Gender == qxggNeuter && d == 1) r = SpellNumber_Digits_Neu_Ru[0];
      else r = SpellNumber_Digits_Ru[d - 1];
    }
    if (t > 0) r = r.empty() ? String(SpellNumber_Tens_Ru[t - 2]) : SpellNumber_Tens_Ru[t - 2] + String(u" ") + r;
  }
  if (const int h = N / 100; h > 0) r = r.empty() ? String(SpellNumber_Hundreds_Ru[h - 1]) : SpellNumber_Hundreds_Ru[h - 1] + String(u" ") + r;
  return r;
}

String SpellMagnitude_Ru(std::uint64_t N, TQXGrammaticalGender Gender) {
  if (N == 0) return u"ноль";
  return SpellGroups(N, u" ", [&](int g, int value) {
    // Gender reaches group 1 alone: 2002 with a male Gender takes the female two before the
    // thousands and the male two at the end.
    const TQXGrammaticalGender gender = g == 1 ? Gender : g == 2 ? qxggFemale : qxggMale;
    String text = SpellHundreds_Ru(value, gender);
    // The tables of large words start at the thousand, hence g - 2. The ending follows the value
    // of this group: 21000 takes the form for one, 5000 the form for many.
    if (g > 1)
      text += u" " + WithEnding_Ru(SpellNumber_Large_Root_Ru[g - 2], static_cast<std::uint64_t>(value),
                                   SpellNumber_Large_1_Ru[g - 2], SpellNumber_Large_234_Ru[g - 2],
                                   SpellNumber_Large_Ru[g - 2]);
    return text;
  });
}

// The sign is dropped because the ending depends on the last two digits only: -2 takes the same
// form as 2.
String GetCurrencyWord_Ru(std::int64_t Units, int C) {
  return WithEnding_Ru(Currency_Root_Ru[C], Magnitude(Units), Currency_1_Ru[C], Currency_234_Ru[C], Currency_Ru[C]);
}

String GetSmallCurrencyWord_Ru(std::int64_t Cents, int C) {
  return WithEnding_Ru(Currency_Small_Root_Ru[C], Magnitude(Cents), Currency_Small_1_Ru[C], Currency_Small_234_Ru[C],
                       Currency_Small_Ru[C]);
}

// --- Portuguese ----------------------------------------------------------------------

String SpellHundreds_Pt(int N, TQXGrammaticalGender Gender, bool Brazil) {
  // "cem" is for exactly 100; with anything after it the hundred becomes "cento", as in "cento e
  // um" for 101.
  if (N == 100) return u"cem";
  const bool female = Gender == qxggFemale;
  String r;
  const int rest = N % 100;
  if (rest >= 10 && rest <= 19) {
    r = SpellNumber_Teens_PtBr[rest - 10];
    if (!Brazil && (rest == 16 || rest == 17 || rest == 19)) r[3] = u'a';  // dezasseis, dezassete, dezanove
  } else {
    const int d = N % 10, t = N / 10 % 10;
    if (d > 0) r = female && d <= 2 ? SpellNumber_Digits_Fem_Pt[d - 1] : SpellNumber_Digits_Pt[d - 1];
    if (t > 0) r = r.empty() ? String(SpellNumber_Tens_Pt[t - 2]) : SpellNumber_Tens_Pt[t - 2] + String(u" e ") + r;
  }
  const int h = N / 100;
  if (h > 0) {
    // The table of roots starts at 200, hence h - 2, and the ending carries the gender; "cento"
    // has none.
    const String hundreds = h == 1 ? String(u"cento") : SpellNumber_Hundreds_Root_Pt[h - 2] + String(female ? u"as" : u"os");
    r = r.empty() ? hundreds : hundreds + u" e " + r;
  }
  return r;
}

String SpellMagnitude_Pt(std::uint64_t N, TQXGrammaticalGender Gender, bool Brazil) {
  if (N == 0) return u"zero";
  std::array<int, kMaxGroups + 1> groups{};  // groups[g], g = 1..7
  // All groups are filled before any words are made, because the choice of "e" below looks at the
  // next lower group.
  for (int g = 1; g <= kMaxGroups; ++g, N /= 1000) groups[static_cast<std::size_t>(g)] = static_cast<int>(N % 1000);
  String lower;
  for (int g = 1; g <= kMaxGroups; ++g) {
    const int value = groups[static_cast<std::size_t>(g)];
    if (value == 0) continue;
    String text;
    if (!(g == 2 && value == 1)) text = SpellHundreds_Pt(value, Gender, Brazil);  // "mil", not "um mil"
    if (g == 2) Join(text, u"mil");
    if (g >= 3) Join(text, SpellNumber_Large_Root_Pt[g - 3] + String(value == 1 ? u"hão" : u"hões"));
    if (!lower.empty()) {
      const int below = groups[static_cast<std::size_t>(g - 1)];
      // For the thousands, "e" precedes a rest below 100 or a round hundred: 1005 is "mil e
      // cinco", 1200 "mil e duzentos", but 1234 is "mil duzentos e trinta e quatro".
      const bool joiner = g == 2 ? below < 100 || below % 100 == 0 : below < 100;
      if (joiner) Join(text, u"e");
      Join(text, lower);
    }
    lower = std::move(text);
  }
  return lower;
}

String CentsText_Pt(std::int64_t Cents, bool AsNumbers, bool Brazil) {
  return AsNumbers ? IntToStr(Cents) : SpellNumber_Pt(Cents, qxggMale, Brazil);
}

}  // namespace

// --- entry routines ----------------------------------------------------------------------

String SpellNumber(std::int64_t Value, const String& Language, const String& Options) {
  const String options = AnsiLowerCase(Options);
  switch (GetSpellLanguage(Language)) {
    case lRussian: return SpellNumber_Ru(Value, GetGrammaticalGender(options));
    case lPortuguesePt: return SpellNumber_Pt(Value, GetGrammaticalGender(options), false);
    case lPortugueseBr: return SpellNumber_Pt(Value, GetGrammaticalGender(options), true);
    case lEnglish: break;
  }
  // English is also the fallback for unknown languages. It looks only for "$", so gender letters
  // have no effect here.
  return SpellNumber_En(Value, options.find(u'$') != String::npos);
}

String SpellCurrency(long double Value, const String& Language, const String& Currency, const String& Options) {
  const TQXCurrency currency = GetCurrencyByName(Currency);
  const String options = AnsiLowerCase(Options);
  TQXSpellCurrencyOptions set;
  // The two marks are independent and may stand anywhere in the text: "#0" sets both, which gives
  // digits for non-zero cents and nothing for zero cents.
  if (options.find(u'#') != String::npos) set.Include(qxscoCentsAsNumbers);
  if (options.find(u'0') != String::npos) set.Include(qxscoNoZeroCents);
  switch (GetSpellLanguage(Language)) {
    case lRussian: return SpellCurrency_Ru(Value, set, currency);
    case lPortuguesePt: return SpellCurrency_Pt(Value, false, set, currency);
    case lPortugueseBr: return SpellCurrency_Pt(Value, true, set, currency);
    case lEnglish: break;
  }
  return SpellCurrency_En(Value, set, currency);
}

// --- English -----------------------------------------------------------------------------

String SpellNumber_En(std::int64_t Value, bool CheckStyle) {
  String res;
  AppendNumber_En(res, Value, CheckStyle);
  return res;
}

String SpellCurrency_En(std::int64_t Units, std::int64_t Cents, TQXSpellCurrencyOptions Options, TQXCurrency Currency) {
  if (!ValidCents(Cents)) return u"?";
  const int c = CurrencyIndex(Currency, qxcUSD);
  const bool asNumbers = Options.Contains(qxscoCentsAsNumbers);
  String res;
  res.reserve(96);  // most amounts in words fit: one allocation
  // Zero needs its own branch: further down, units of 0 lead to "only ", which is meant for
  // amounts made of cents alone.
  if (Units == 0 && Cents == 0) {
    res.append(u"zero ");
    AppendPlural_En(res, Currency_1_En[c], false);
    if (!Options.Contains(qxscoNoZeroCents)) {
      if (asNumbers) {
        res.append(u" and 00/100");
      } else {
        res.append(u" and zero ");
        AppendPlural_En(res, Currency_Small_1_En[c], false);
      }
    }
    return res;
  }
  if (Units != 0) {
    // Money is spelled in check style, so the only "and" in the result is the one between units
    // and cents.
    AppendNumber_En(res, Units, true);
    res.push_back(u' ');
    // -1 counts as singular too, since the minus sign is already part of the number words.
    AppendPlural_En(res, Currency_1_En[c], Units == 1 || Units == -1);
  } else {
    res.append(u"only ");
  }
  // Has to return before " and " is added, or the text would end with it.
  if (Cents == 0 && Options.Contains(qxscoNoZeroCents)) return res;
  if (Units != 0) res.append(u" and ");
  if (asNumbers) {
    // Cents in digits are at least two wide and are followed by no small currency word: 5 gives
    // "05/100".
    if (Cents < 10) res.push_back(u'0');
    res.append(IntToStr(Cents)).append(u"/100");
  } else {
    AppendNumber_En(res, Cents, true);
    res.push_back(u' ');
    AppendPlural_En(res, Currency_Small_1_En[c], Cents == 1);
  }
  return res;
}

String SpellCurrency_En(long double Value, TQXSpellCurrencyOptions Options, TQXCurrency Currency) {
  // The lambda passes units and cents separately, which selects the integer overload and not this
  // one again. The Russian and Portuguese float overloads work the same way.
  return SpellAmount(Value, u"minus", [&](std::int64_t u, std::int64_t c) { return SpellCurrency_En(u, c, Options, Currency); });
}

// --- Russian -----------------------------------------------------------------------------

String SpellNumber_Ru(std::int64_t Value, TQXGrammaticalGender Gender) {
  const String words = SpellMagnitude_Ru(Magnitude(Value), Gender);
  return Value < 0 ? u"минус " + words : words;
}

String SpellCurrency_Ru(std::int64_t Units, std::int64_t Cents, TQXSpellCurrencyOptions Options, TQXCurrency Currency) {
  if (!ValidCents(Cents)) return u"?";
  const int c = CurrencyIndex(Currency, qxcRUB);
  // A zero amount shows its cents as "00" whether or not qxscoCentsAsNumbers is set.
  if (Units == 0 && Cents == 0) {
    String res = u"ноль " + GetCurrencyWord_Ru(0, c);
    if (!Options.Contains(qxscoNoZeroCents)) res += u" 00 " + GetSmallCurrencyWord_Ru(0, c);
    return res;
  }
  // Units of 0 are spelled out here as well, so an amount of cents alone starts with "ноль",
  // unlike in English and Portuguese.
  const String units = SpellNumber_Ru(Units, kUnitGender_Ru[c]) + u" " + GetCurrencyWord_Ru(Units, c);
  if (Cents == 0 && Options.Contains(qxscoNoZeroCents)) return units;
  // Words are used only for non-zero cents without the digits option; otherwise two digits appear,
  // "00" for none and "05" for five.
  const String cents = Cents != 0 && !Options.Contains(qxscoCentsAsNumbers) ? SpellNumber_Ru(Cents, kCentsGender_Ru[c])
                                                                           : TwoDigits(Cents);
  return units + u" " + cents + u" " + GetSmallCurrencyWord_Ru(Cents, c);
}

String SpellCurrency_Ru(long double Value, TQXSpellCurrencyOptions Options, TQXCurrency Currency) {
  return SpellAmount(Value, u"минус", [&](std::int64_t u, std::int64_t c) { return SpellCurrency_Ru(u, c, Options, Currency); });
}

// --- Portuguese --------------------------------------------------------------------------

String SpellNumber_Pt(std::int64_t Value, TQXGrammaticalGender Gender, bool Brazil) {
  const String words = SpellMagnitude_Pt(Magnitude(Value), Gender, Brazil);
  return Value < 0 ? u"menos " + words : words;
}

String SpellCurrency_Pt(std::int64_t Units, std::int64_t Cents, bool Brazil, TQXSpellCurrencyOptions Options,
                        TQXCurrency Currency) {
  if (!ValidCents(Cents)) return u"?";
  const int c = CurrencyIndex(Currency, Brazil ? qxcBRL : qxcEUR);
  const bool asNumbers = Options.Contains(qxscoCentsAsNumbers);
  const bool noZeroCents = Options.Contains(qxscoNoZeroCents);
  auto smallWord = [&](std::int64_t cents) { return String(cents == 1 ? Currency_Small_1_Pt[c] : Currency_Small_Pt[c]); };
  if (Units == 0 && Cents == 0) {
    String res = u"zero " + String(Currency_Pt[c]);
    if (!noZeroCents) res += (asNumbers ? String(u" e 0 ") : String(u" e zero ")) + Currency_Small_Pt[c];
    return res;
  }
  // Cents alone are not preceded by zero units; the currency follows them after "de" in its
  // singular form. Both being zero was handled above, so Cents is at least 1 here.
  if (Units == 0) return CentsText_Pt(Cents, asNumbers, Brazil) + u" " + smallWord(Cents) + u" de " + Currency_1_Pt[c];
  String res = SpellNumber_Pt(Units, qxggMale, Brazil) + u" " +
               (Units == 1 || Units == -1 ? Currency_1_Pt[c] : Currency_Pt[c]);
  // Zero cents are still written, as "zero" or "0", unless qxscoNoZeroCents is set. Digits are not
  // padded here: 5 gives "5".
  if (!(Cents == 0 && noZeroCents)) res += u" e " + CentsText_Pt(Cents, asNumbers, Brazil) + u" " + smallWord(Cents);
  return res;
}

String SpellCurrency_Pt(long double Value, bool Brazil, TQXSpellCurrencyOptions Options, TQXCurrency Currency) {
  return SpellAmount(Value, u"menos",
                     [&](std::int64_t u, std::int64_t c) { return SpellCurrency_Pt(u, c, Brazil, Options, Currency); });
}

void QXInit_fmxQXReportSpellNumber() {}
void QXFinal_fmxQXReportSpellNumber() {}

}  // namespace qx
