// Links from the session and the walk to the report table and cross-tab units. Until those
// units exist a table has no variables and no cross-tab column has fields.
#include "Generator/fmxQXReportGenerator.Private.h"

namespace qx {

TStringList* QXReportTableVariables(TQXReportTableItemInfo*) { return nullptr; }

bool QXReportGetCrossTabColumnField(TQXCrossTabColumn*, const String&, Variant& Res) {
  Res.Clear();
  return false;
}

String QXReportGetCrossTabColumnLevelFieldName(TQXCrossTabColumn*) { return String(); }

}  // namespace qx
