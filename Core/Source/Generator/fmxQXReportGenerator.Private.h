// Private declarations shared by the sources of the generator unit; not for callers.
#pragma once

#include <cstdint>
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

/// The field name of the level of Column (the value "#" alone stands for); "" when
/// Column is null. Linked to the cross-tab unit.
String QXReportCrossTabColumnLevelFieldName(TQXCrossTabColumn* Column);

// --- word splitting and spelling, shared by commands, scripts and expression services ----

/// Splits the first word off S: leading blanks and control characters are skipped; a word
/// in apostrophes (doubled ones standing for one) may hold blanks and runs to the closing
/// apostrophe (or the end); otherwise the word ends before the first blank. S keeps the rest.
void QXReportExtractFirstWord(String& S, String& Word);
/// The TQXReportCommand of a lower-case command word (exact match); 0 for any other word.
int QXReportGetCommandByName(const String& Word);

/// The words of Value in Language with Options, for the spellnumber() function; False
/// when spelling is not available. Linked to the spelling unit.
bool QXReportSpellNumberText(std::int64_t Value, const String& Language, const String& Options, String& Res);
/// The words of an amount for spellcurrency(); False when spelling is not available.
bool QXReportSpellCurrencyText(double Value, const String& Language, const String& Currency,
                               const String& Options, String& Res);

}  // namespace qx
