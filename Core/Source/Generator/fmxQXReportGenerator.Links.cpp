// Links from the session and the walk to the cross-tab and spelling units. Until the
// cross-tab unit exists no cross-tab column has fields.
#include "Expressions/fmxQXReportSpellNumber.h"
#include "Generator/fmxQXReportGenerator.Private.h"

namespace qx {

bool QXReportGetCrossTabColumnField(TQXCrossTabColumn*, const String&, Variant& Res) {
  Res.Clear();
  return false;
}

String QXReportGetCrossTabColumnLevelFieldName(TQXCrossTabColumn*) { return String(); }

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
