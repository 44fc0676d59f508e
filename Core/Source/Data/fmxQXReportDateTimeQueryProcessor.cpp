// The calendar query processor: the phrase grammar, the generated records and the
// registration of the "calendar" prefix.
#include "Data/fmxQXReportDateTimeQueryProcessor.h"

#include <algorithm>

#include "Expressions/fmxQXReportPlugins.h"
#include "Quillon/QXTypes.h"
#include "Rtl/ClassRegistry.h"
#include "Rtl/DateUtils.h"
#include "Rtl/FormatSettings.h"
#include "Rtl/Strings.h"
#include "Rtl/SysUtils.h"

namespace qx {

namespace {

// Turns a short calendar phrase into a small set of records that are computed on demand rather
// than stored. Execute lower-cases and parses the phrase word by word, which fixes the query kind,
// the month and year where needed, and the record count. From then on the only moving state is a
// 0-based record index, and the getters derive a value from that index, the query kind and the
// field number carried in the handle. Execute must succeed before fields are looked up or records
// are moved or read; until then those calls raise. The prefix registration at the end makes the
// processor reachable.
enum TQXCalendarToken { qxctUnknown, qxctDays, qxctMonth, qxctMonths, qxctWeek, qxctIn, qxctNumber };

// The row is the numeric value of TQXReportCalendarQueryType and the column is the field number
// minus one, so the rows must stay in the order of that enum.
const char16_t* const kFieldNames[3][3] = {
    {u"day", u"day_of_week", u"week"},
    {u"month", u"name", u"short_name"},
    {u"day_of_week", u"name", u"short_name"},
};

// The next word of Text from Position (spaces skipped) and its kind; Number holds a number
// word's value. Position is left after the word. A number too long for 32 bits is no number.
TQXCalendarToken ReadCalendarToken(std::size_t& Position, const String& Text, std::int64_t& Number) {
  while (Position < Text.size() && Text[Position] == u' ') ++Position;
  // Trailing spaces count as an unknown token, so "days " fails in ParseQuery, while "months "
  // passes because parsing stops right after the complete phrase.
  if (Position >= Text.size()) return qxctUnknown;
  const std::size_t start = Position;
  bool digits = true;
  for (; Position < Text.size() && Text[Position] != u' '; ++Position) {
    const Char c = Text[Position];
    const bool digit = c >= u'0' && c <= u'9';
    // Capitals are rejected here too, which is why ParseQuery lower-cases the whole text before
    // reading tokens.
    if (!digit && !(c >= u'a' && c <= u'z')) return qxctUnknown;
    digits = digits && digit;
  }
  const StringView word = StringView(Text).substr(start, Position - start);
  if (word == u"days") return qxctDays;
  if (word == u"month") return qxctMonth;
  if (word == u"months") return qxctMonths;
  if (word == u"week") return qxctWeek;
  if (word == u"in" || word == u"of") return qxctIn;
  // Nine digits give at most 999999999, which fits in 32 bits. A mixed word such as "2nd" also
  // ends here, because its letters cleared the digits flag.
  if (!digits || word.size() > 9) return qxctUnknown;
  Number = 0;
  for (Char c : word) Number = Number * 10 + (c - u'0');
  return qxctNumber;
}

// The platform's day-name tables begin with Sunday.
int ISODayToDayNameIndex(int Day) { return Day == 7 ? 1 : Day + 1; }

}  // namespace

void TQXReportCalendarQueryProcessor::ParseQuery(const String& Query) {
  // Cleared first so that each early return below leaves the query marked invalid, even when an
  // earlier Execute had succeeded.
  FValidQuery = false;
  enum { sStart, sAfterDays, sBeforeMonthWord, sBeforeMonthNumber, sAfterMonth, sBeforeYear, sDone } state = sStart;
  const String text = AnsiLowerCase(Query);
  std::size_t position = 0;
  while (state != sDone && position < text.size()) {
    std::int64_t number = 0;
    const TQXCalendarToken token = ReadCalendarToken(position, text, number);
    if (token == qxctUnknown) return;
    switch (state) {
      case sStart:
        if (token == qxctDays) {
          FQueryType = qxrcqtDaysInMonth;
          state = sAfterDays;
        } else if (token == qxctMonths || token == qxctWeek) {
          FQueryType = token == qxctMonths ? qxrcqtMonths : qxrcqtWeek;
          // These phrases are one word long, so the loop ends here and the rest of the text is
          // never tokenized.
          state = sDone;
        } else {
          return;
        }
        break;
      case sAfterDays:
        if (token != qxctIn) return;
        state = sBeforeMonthWord;
        break;
      case sBeforeMonthWord:
        if (token != qxctMonth) return;
        state = sBeforeMonthNumber;
        break;
      case sBeforeMonthNumber:
        if (token != qxctNumber || number < 1 || number > 12) return;
        FMonth = static_cast<int>(number);
        state = sAfterMonth;
        break;
      case sAfterMonth:
        if (token != qxctIn) return;
        state = sBeforeYear;
        break;
      case sBeforeYear:
        if (token != qxctNumber || number < 0 || number > 9999) return;
        FYear = static_cast<int>(number);
        state = sDone;
        break;
      case sDone:
        break;
    }
  }
  // The text ran out in the middle of a phrase: "days in month 2" stops in sAfterMonth and stays
  // invalid because the year is missing.
  if (state != sDone) return;
  // The count follows from the phrase alone: "days in month 2 of 2024" gives 29 records, "months"
  // 12 and "week" 7.
  FRecordCount = FQueryType == qxrcqtDaysInMonth ? DaysInAMonth(FYear, FMonth) : FQueryType == qxrcqtMonths ? 12 : 7;
  FValidQuery = true;
}

bool TQXReportCalendarQueryProcessor::Execute() {
  // Index and count are reset before parsing, so a repeated Execute starts on the first record and
  // a failed one reports 0 records.
  FRecordIndex = 0;
  FRecordCount = 0;
  ParseQuery(FDataQuery);
  return FValidQuery;
}

void TQXReportCalendarQueryProcessor::RaiseInvalidField() const {
  throw EQuillonError(u"Invalid field for a calendar query processor");
}

void TQXReportCalendarQueryProcessor::CheckForInvalidQuery() const {
  if (!FValidQuery) throw EQuillonError(u"Data query is invalid");
}

void TQXReportCalendarQueryProcessor::CheckRecordIndex() const {
  // After the last MoveToNextRecord the index equals FRecordCount, so a read past the end raises
  // here instead of computing a value for a record that does not exist.
  if (FRecordIndex < 0 || FRecordIndex >= FRecordCount) throw EQuillonError(u"Invalid record index");
}

std::int32_t TQXReportCalendarQueryProcessor::GetRecordCount() { return FRecordCount; }

bool TQXReportCalendarQueryProcessor::MoveToFirstRecord() {
  CheckForInvalidQuery();
  FRecordIndex = 0;
  return true;
}

bool TQXReportCalendarQueryProcessor::MoveToNextRecord() { return MoveBy(1); }

// A Distance of 0 keeps the position and only tells whether it is on a record. With 7 records,
// moving 10 from index 5 clamps to 7 and returns False; a further move stays at 7.
bool TQXReportCalendarQueryProcessor::MoveBy(std::uint32_t Distance) {
  CheckForInvalidQuery();
  // In 64 bits and clamped at the end, so a huge distance never wraps to a valid index.
  const std::int64_t index = std::min<std::int64_t>(std::int64_t{FRecordIndex} + Distance, FRecordCount);
  FRecordIndex = static_cast<std::int32_t>(index);
  return FRecordIndex < FRecordCount;
}

// The handle is the column number plus one, not a pointer to anything. Starting at 1 keeps null
// free to mean "no such field", and since no record is encoded, the handle survives record moves.
TQXReportFieldHandle TQXReportCalendarQueryProcessor::GetField(const String& FieldName) {
  CheckForInvalidQuery();
  for (int i = 0; i < 3; ++i)
    if (AnsiSameText(FieldName, kFieldNames[FQueryType][i]))
      return reinterpret_cast<TQXReportFieldHandle>(static_cast<std::intptr_t>(i + 1));
  return nullptr;
}

TQXReportFieldHandle TQXReportCalendarQueryProcessor::GetField(std::int32_t Index) {
  CheckForInvalidQuery();
  if (Index < 0 || Index > 2) return nullptr;
  return reinterpret_cast<TQXReportFieldHandle>(static_cast<std::intptr_t>(Index + 1));
}

int TQXReportCalendarQueryProcessor::FieldNo(TQXReportFieldHandle Field) const {
  const auto n = reinterpret_cast<std::intptr_t>(Field);
  // Handles are plain numbers, so null or a handle outside 1 to 3 is caught here before it can
  // index kFieldNames.
  if (n < 1 || n > 3) RaiseInvalidField();
  return static_cast<int>(n);
}

TQXReportFieldType TQXReportCalendarQueryProcessor::GetFieldType(TQXReportFieldHandle Field) {
  CheckForInvalidQuery();
  const int n = FieldNo(Field);
  // The conditional operator binds last: all three columns of a days query are integers, while in
  // the other two queries only the first column is.
  return FQueryType == qxrcqtDaysInMonth || n == 1 ? qxrftInteger : qxrftText;
}

String TQXReportCalendarQueryProcessor::GetFieldName(TQXReportFieldHandle Field) {
  CheckForInvalidQuery();
  return kFieldNames[FQueryType][FieldNo(Field) - 1];
}

std::int64_t TQXReportCalendarQueryProcessor::GetAsInteger(TQXReportFieldHandle Field) {
  CheckForInvalidQuery();
  CheckRecordIndex();
  const int n = FieldNo(Field);
  // The 1-based record number is itself the value of the first column: day of the month, month
  // number, or weekday with Monday as 1.
  const int r = FRecordIndex + 1;
  if (FQueryType != qxrcqtDaysInMonth) {
    if (n != 1) RaiseInvalidField();
    return r;
  }
  switch (n) {
    case 1: return r;
    case 2: return DayOfTheWeek(EncodeDate(FYear, FMonth, r));
    // Only field 3 gets here, because FieldNo has already refused anything outside 1 to 3.
    default: return GetWeekOfMonth(FYear, FMonth, r);
  }
}

String TQXReportCalendarQueryProcessor::GetAsString(TQXReportFieldHandle Field) {
  CheckForInvalidQuery();
  CheckRecordIndex();
  const int n = FieldNo(Field);
  // Integer columns leave here as decimal text, so the code below deals only with fields 2 and 3
  // of the months and week queries.
  if (GetFieldType(Field) == qxrftInteger) return IntToStr(GetAsInteger(Field));
  const int r = FRecordIndex + 1;
  const TFormatSettings& settings = FormatSettings();
  // The year 2000 is only a carrier for the month; day 1 exists in every month, so the date can
  // always be encoded.
  if (FQueryType == qxrcqtMonths) return FormatDateTime(n == 2 ? u"mmmm" : u"mmm", EncodeDate(2000, r, 1), settings);
  // Record 1 (Monday) maps to name index 2 and so to element 1; record 7 (Sunday) maps to 1 and so
  // to element 0.
  const std::size_t day = static_cast<std::size_t>(ISODayToDayNameIndex(r) - 1);
  return n == 2 ? settings.LongDayNames[day] : settings.ShortDayNames[day];
}

bool TQXReportCalendarQueryProcessor::IsFieldEmpty(TQXReportFieldHandle) {
  CheckForInvalidQuery();
  return false;
}

std::int32_t TQXReportCalendarQueryProcessor::GetFieldCount() { return 3; }

// The first week ends on day 8 - first, the first Sunday. February 2024 begins on a Thursday (4),
// so days 1 to 4 are week 1, day 5 gives (5 - 4 - 1) / 7 + 2 = 2, and day 29 gives 24 / 7 + 2 = 5.
int TQXReportCalendarQueryProcessor::GetWeekOfMonth(int Year, int Month, int Day) {
  const int first = DayOfTheWeek(EncodeDate(Year, Month, 1));
  if (Day <= 8 - first) return 1;
  return (Day - (8 - first) - 1) / 7 + 2;
}

// The plug-in manager is given the class by name, so the class is registered before the prefix
// that refers to it; the final routine undoes both in reverse order.
void QXInit_fmxQXReportDateTimeQueryProcessor() {
  RegisterClass<TQXReportCalendarQueryProcessor>();
  QXReportPluginManager()->RegisterQueryProcessor(QXReportCalendarQueryPrefix, u"TQXReportCalendarQueryProcessor");
}

void QXFinal_fmxQXReportDateTimeQueryProcessor() {
  QXReportPluginManager()->UnRegisterQueryProcessor(QXReportCalendarQueryPrefix, u"TQXReportCalendarQueryProcessor");
  UnRegisterClass<TQXReportCalendarQueryProcessor>();
}

}  // namespace qx
