// The calendar query processor: records generated from a short English phrase instead of a
// data source ("days in month 2 of 2024", "months", "week"), for calendar tables. Reached
// through the query prefix "calendar", which the unit registers with the plug-in manager at
// start-up (and removes at shut-down).
#pragma once

#include <cstdint>

#include "Data/fmxQXReportDataProvider.h"

namespace qx {

enum TQXReportCalendarQueryType : std::uint8_t {
  qxrcqtDaysInMonth = 0,
  qxrcqtMonths = 1,
  qxrcqtWeek = 2,
};

/// The query prefix of the calendar processor.
inline constexpr const char16_t* QXReportCalendarQueryPrefix = u"calendar";

/// Records of a calendar phrase. The grammar, in any letter case, words separated by spaces:
///   days (in|of) month M (in|of) Y   the days of month M (1-12) of year Y (0-9999):
///                                    day, day_of_week (Monday 1 .. Sunday 7), week (of the
///                                    month, weeks starting on Monday)
///   months                           12 records: month, name, short_name
///   week                             7 records, Monday first: day_of_week, name, short_name
/// Words after a complete phrase are ignored. Names come from the global format settings.
/// Misuse raises EQuillonError: "Data query is invalid" (any use before a successful
/// Execute), "Invalid record index" (a value read off the records), "Invalid field for a
/// calendar query processor" (a handle or getter that does not fit the query).
class TQXReportCalendarQueryProcessor : public TQXReportStandardQueryProcessor {
 public:
  explicit TQXReportCalendarQueryProcessor(const String& DataQuery) : TQXReportStandardQueryProcessor(DataQuery) {}

  /// Parses the query text; False when it is not a calendar phrase.
  bool Execute() override;
  std::int32_t GetRecordCount() override;
  bool MoveToFirstRecord() override;
  bool MoveToNextRecord() override;
  /// Moves Distance records forward, never past the end (the index does not wrap).
  bool MoveBy(std::uint32_t Distance) override;
  TQXReportFieldHandle GetField(const String& FieldName) override;
  TQXReportFieldHandle GetField(std::int32_t Index) override;
  TQXReportFieldType GetFieldType(TQXReportFieldHandle Field) override;
  String GetFieldName(TQXReportFieldHandle Field) override;
  /// A text field's text, or an integer field's decimal text (captions read fields so).
  String GetAsString(TQXReportFieldHandle Field) override;
  std::int64_t GetAsInteger(TQXReportFieldHandle Field) override;
  bool IsFieldEmpty(TQXReportFieldHandle Field) override;
  std::int32_t GetFieldCount() override;
  bool IsValidQuery() override { return FValidQuery; }

  TQXReportCalendarQueryType GetQueryType() const { return FQueryType; }

  /// The week of the month of a date, weeks starting on Monday: week 1 runs from the 1st to
  /// the first Sunday. Raises EConvertError for a date that cannot be encoded (year 0).
  static int GetWeekOfMonth(int Year, int Month, int Day);

 protected:
  void ParseQuery(const String& Query);
  [[noreturn]] void RaiseInvalidField() const;
  void CheckForInvalidQuery() const;
  void CheckRecordIndex() const;

 private:
  /// The field number 1-3 of a handle; raises for any other handle.
  int FieldNo(TQXReportFieldHandle Field) const;

  TQXReportCalendarQueryType FQueryType = qxrcqtDaysInMonth;
  std::int32_t FRecordIndex = 0;
  int FMonth = 0;
  int FYear = 0;
  std::int32_t FRecordCount = 0;
  bool FValidQuery = false;
};

void QXInit_fmxQXReportDateTimeQueryProcessor();
void QXFinal_fmxQXReportDateTimeQueryProcessor();

}  // namespace qx
