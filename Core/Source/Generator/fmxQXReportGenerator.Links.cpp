// Links from the session and the walk to the cross-tab unit. Until that unit exists no
// cross-tab column has fields.
#include "Generator/fmxQXReportGenerator.Private.h"

namespace qx {

bool QXReportGetCrossTabColumnField(TQXCrossTabColumn*, const String&, Variant& Res) {
  Res.Clear();
  return false;
}

}  // namespace qx
