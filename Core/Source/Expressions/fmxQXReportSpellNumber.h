// Number and currency spelling: a whole number or an amount of money written out in words,
// in English, Russian, or Portuguese as written in Brazil or in Portugal. The expression
// functions spellnumber() and spellcurrency() hand their text arguments to SpellNumber and
// SpellCurrency; the language routines below take typed arguments. The words come from the
// tables of the English, Brazilian and Russian language units. No state, no exceptions.
#pragma once

#include <atomic>
#include <cstdint>

#include "Expressions/fmxQXReportTypes.h"
#include "Rtl/Set.h"
#include "Rtl/Strings.h"

namespace qx {

enum TQXSpellCurrencyOption : int {
  qxscoCentsAsNumbers = 0,  // the fractional part in digits
  qxscoNoZeroCents,         // nothing for a fractional part of zero
};
using TQXSpellCurrencyOptions = TSet<TQXSpellCurrencyOption>;

/// When True, English groups of thousands are joined by ", " instead of a blank. False at
/// start; nothing in the library sets it.
extern std::atomic<bool> ZKSpellNumber_UseComma;

/// Value in words. Language (any letter case): "ru" or "ru-..." Russian, "pt" or "pt-br"
/// Brazilian Portuguese, "pt-pt" Portuguese of Portugal, anything else English. Options
/// (any case): "f" female, else "n" neuter, else male (Russian and Portuguese); "$" check
/// style (English: hyphenated tens, no "and").
String SpellNumber(std::int64_t Value, const String& Language, const String& Options);

/// Amount in words with its currency. Language as for SpellNumber. Currency (any case):
/// "usd" or "$"; "rub", "rur", "sur" or "₽"; "eur", "euro" or "€"; "brl" or "r$"; anything
/// else the language's default (dollars, roubles, reais for Brazil, euros for Portugal).
/// Options: "#" cents in digits, "0" nothing for zero cents. "?" when the amount is not
/// finite or its whole part does not fit a signed 64-bit integer.
String SpellCurrency(long double Value, const String& Language, const String& Currency, const String& Options);

// --- the language routines ---------------------------------------------------------------
// The (units, cents) overloads give "?" for cents outside 0..100. The float overloads take
// the whole part toward zero and the cents as the fraction times 100, rounded half to even;
// an amount between -1 and 0 keeps its sign through the language's minus word.

/// English words; CheckStyle writes "forty-two" and leaves out "and".
String SpellNumber_En(std::int64_t Value, bool CheckStyle);
String SpellCurrency_En(std::int64_t Units, std::int64_t Cents, TQXSpellCurrencyOptions Options, TQXCurrency Currency);
String SpellCurrency_En(long double Value, TQXSpellCurrencyOptions Options, TQXCurrency Currency);

/// Russian words in Gender (thousands are always female, larger groups male).
String SpellNumber_Ru(std::int64_t Value, TQXGrammaticalGender Gender);
String SpellCurrency_Ru(std::int64_t Units, std::int64_t Cents, TQXSpellCurrencyOptions Options, TQXCurrency Currency);
String SpellCurrency_Ru(long double Value, TQXSpellCurrencyOptions Options, TQXCurrency Currency);

/// Portuguese words in Gender (neuter counts as male); Brazil False writes the teens of
/// Portugal (dezasseis, dezassete, dezanove).
String SpellNumber_Pt(std::int64_t Value, TQXGrammaticalGender Gender, bool Brazil);
String SpellCurrency_Pt(std::int64_t Units, std::int64_t Cents, bool Brazil, TQXSpellCurrencyOptions Options,
                        TQXCurrency Currency);
String SpellCurrency_Pt(long double Value, bool Brazil, TQXSpellCurrencyOptions Options, TQXCurrency Currency);

// Start-up and shut-down (nothing to do beyond the package's counting).
void QXInit_fmxQXReportSpellNumber();
void QXFinal_fmxQXReportSpellNumber();

}  // namespace qx
