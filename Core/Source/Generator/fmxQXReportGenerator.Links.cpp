// Links from the session and the walk to the cross-tab and spelling units. Until those
// units exist no cross-tab column has fields and nothing is spelled.
#include "Generator/fmxQXReportGenerator.Private.h"

namespace qx {

bool QXReportGetCrossTabColumnField(TQXCrossTabColumn*, const String&, Variant& Res) {
  Res.Clear();
  return false;
}

String QXReportGetCrossTabColumnLevelFieldName(TQXCrossTabColumn*) { return String(); }

bool QXReportSpellNumberText(std::int64_t, const String&, const String&, String& Res) {
  Res.clear();
  return false;
}

bool QXReportSpellCurrencyText(double, const String&, const String&, const String&, String& Res) {
  Res.clear();
  return false;
}

}  // namespace qx
