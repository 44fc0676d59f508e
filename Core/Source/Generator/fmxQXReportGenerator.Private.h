// Private declarations shared by the sources of the generator unit; not for callers.
#pragma once

#include <memory>

#include "Data/fmxQXReportDataProvider.h"
#include "Rtl/Strings.h"
#include "Rtl/Variant.h"

namespace qx {

class TQXCrossTabColumn;
class TQXReportTableItemInfo;
class TStringList;

/// A new processor of the registered query-processor class ClassName over Text, owned by
/// the caller; null when the registry knows no query-processor class of that name.
std::unique_ptr<TQXReportQueryProcessor> CreateRegisteredQueryProcessor(const String& ClassName,
                                                                        const String& Text);

/// The Variables of a report table (not owned), or null; linked to the report table unit.
TStringList* QXReportTableVariables(TQXReportTableItemInfo* Table);
/// The value of FieldName for Column or its parents (a level's field gives the value at
/// the column's current index, its caption field the caption); False when no level has
/// the name. Linked to the cross-tab unit.
bool QXReportGetCrossTabColumnField(TQXCrossTabColumn* Column, const String& FieldName, Variant& Res);

}  // namespace qx
