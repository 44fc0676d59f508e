// Links from the expression functions to the spelling unit.
#include "Expressions/fmxQXReportSpellNumber.h"
#include "Generator/fmxQXReportGenerator.Private.h"

namespace qx {

bool QXReportSpellNumberText(std::int64_t Value, const String& Language, const String& Options, String& Res) {
  Res = SpellNumber(Value, Language, Options);
  return true;
}

bool QXReportSpellCurrencyText(double Value, const String& Language, const String& Currency, const String& Options,
                               String& Res) {
  Res = SpellCurrency(Value, Language, Currency, Options);
  return true;
}

}  // namespace qx
