// Links from the expression functions to the spelling unit. Until it exists nothing is
// spelled.
#include "Generator/fmxQXReportGenerator.Private.h"

namespace qx {

bool QXReportSpellNumberText(std::int64_t, const String&, const String&, String& Res) {
  Res.clear();
  return false;
}

bool QXReportSpellCurrencyText(double, const String&, const String&, const String&, String& Res) {
  Res.clear();
  return false;
}

}  // namespace qx
