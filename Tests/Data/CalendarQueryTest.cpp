// The calendar query processor: its phrase grammar with record counts, the fields of each
// query type, the week of the month, year 0, the end of the records, and the "calendar"
// prefix registered at start-up.
#include <gtest/gtest.h>

#include <cstdint>

#include "Data/fmxQXReportDateTimeQueryProcessor.h"
#include "Expressions/fmxQXReportPlugins.h"
#include "Quillon/QXTypes.h"
#include "Rtl/Exceptions.h"
#include "Rtl/Strings.h"
#include "Rtl/SysUtils.h"

using namespace qx;

namespace {

struct GrammarCase {
  const char16_t* Query;
  std::int32_t Records;  // -1: invalid
};

TEST(CalendarQuery, GrammarGivesRecordCounts) {
  const GrammarCase cases[] = {
      {u"days in month 2 of 2024", 29},
      {u"Days OF Month 2 In 1900", 28},
      {u"  days   in month 12 of 0", 31},
      {u"days of month 4 of 2023", 30},
      {u"months", 12},
      {u"Week", 7},
      {u"months and more words", 12},
      {u"days in month 2 of 2024 and then some", 29},
      {u"days in month 13 of 2024", -1},
      {u"days in month 0 of 2024", -1},
      {u"days in month 2 in 10000", -1},
      {u"days month 2 in 2024", -1},
      {u"days in month 2", -1},
      {u"days in month 2 of", -1},
      {u"days", -1},
      {u"", -1},
      {u"   ", -1},
      {u"weeks", -1},
      {u"days in month 2 of 2024x", -1},
      {u"days in month 99999999999 of 2024", -1},
      {u"days in month 2 of 20\u00e924", -1},
      {u"days\tin month 2 of 2024", -1},
  };
  for (const GrammarCase& c : cases) {
    TQXReportCalendarQueryProcessor p(c.Query);
    EXPECT_EQ(p.Execute(), c.Records >= 0) << StringToUtf8(c.Query);
    EXPECT_EQ(p.IsValidQuery(), c.Records >= 0) << StringToUtf8(c.Query);
    EXPECT_EQ(p.GetRecordCount(), std::max(c.Records, 0)) << StringToUtf8(c.Query);
    if (c.Records < 0) {
      EXPECT_THROW(p.MoveToFirstRecord(), EQuillonError);
    }
  }
}

std::int64_t IntOf(TQXReportCalendarQueryProcessor& P, const char16_t* Name) { return P.GetAsInteger(P.GetField(Name)); }

TEST(CalendarQuery, DaysOfAMonthStartingOnSunday) {
  TQXReportCalendarQueryProcessor p(u"days in month 9 of 2024");  // 2024-09-01 is a Sunday
  ASSERT_TRUE(p.Execute());
  ASSERT_EQ(p.GetRecordCount(), 30);
  struct Row {
    int Day, DayOfWeek, Week;
  };
  const Row rows[] = {{1, 7, 1}, {2, 1, 2}, {8, 7, 2}, {9, 1, 3}, {29, 7, 5}, {30, 1, 6}};
  for (const Row& r : rows) {
    p.MoveToFirstRecord();
    p.MoveBy(static_cast<std::uint32_t>(r.Day - 1));
    EXPECT_EQ(IntOf(p, u"day"), r.Day);
    EXPECT_EQ(IntOf(p, u"DAY_of_week"), r.DayOfWeek) << r.Day;
    EXPECT_EQ(IntOf(p, u"week"), r.Week) << r.Day;
    EXPECT_EQ(p.GetAsString(p.GetField(u"week")), IntToStr(std::int64_t{r.Week}));  // integers read as text
  }
  EXPECT_EQ(p.GetFieldType(p.GetField(u"day")), qxrftInteger);
  EXPECT_EQ(p.GetField(u"name"), nullptr);
  EXPECT_EQ(p.GetFieldName(p.GetField(2)), u"week");
  EXPECT_EQ(p.GetField(3), nullptr);
  EXPECT_EQ(p.GetFieldCount(), 3);
  EXPECT_FALSE(p.IsFieldEmpty(p.GetField(0)));
  EXPECT_THROW(p.GetFieldName(reinterpret_cast<TQXReportFieldHandle>(std::intptr_t{4})), EQuillonError);
}

TEST(CalendarQuery, MonthsAndWeekdaysHaveNames) {
  TQXReportCalendarQueryProcessor months(u"months");
  ASSERT_TRUE(months.Execute());
  EXPECT_EQ(IntOf(months, u"month"), 1);
  EXPECT_EQ(months.GetAsString(months.GetField(u"name")), u"January");
  EXPECT_EQ(months.GetAsString(months.GetField(u"short_name")), u"Jan");
  EXPECT_EQ(months.GetFieldType(months.GetField(u"name")), qxrftText);
  EXPECT_THROW(months.GetAsInteger(months.GetField(u"name")), EQuillonError);
  months.MoveBy(11);
  EXPECT_EQ(months.GetAsString(months.GetField(u"name")), u"December");

  TQXReportCalendarQueryProcessor week(u"week");
  ASSERT_TRUE(week.Execute());
  EXPECT_EQ(IntOf(week, u"day_of_week"), 1);
  EXPECT_EQ(week.GetAsString(week.GetField(u"name")), u"Monday");
  week.MoveBy(6);
  EXPECT_EQ(week.GetAsString(week.GetField(u"name")), u"Sunday");
  EXPECT_EQ(week.GetAsString(week.GetField(u"short_name")), u"Sun");
}

TEST(CalendarQuery, YearZeroCountsButCannotBeADate) {
  TQXReportCalendarQueryProcessor p(u"days in month 2 of 0");
  ASSERT_TRUE(p.Execute());
  EXPECT_EQ(p.GetRecordCount(), 29);  // year 0 is a leap year
  EXPECT_EQ(IntOf(p, u"day"), 1);
  EXPECT_THROW(IntOf(p, u"day_of_week"), EConvertError);
  EXPECT_THROW(IntOf(p, u"week"), EConvertError);
}

TEST(CalendarQuery, LastRecordAndMoves) {
  TQXReportCalendarQueryProcessor p(u"week");
  EXPECT_THROW(p.MoveToNextRecord(), EQuillonError);  // before Execute
  ASSERT_TRUE(p.Execute());
  EXPECT_TRUE(p.MoveBy(0));
  EXPECT_EQ(IntOf(p, u"day_of_week"), 1);
  for (int i = 1; i < 7; ++i) EXPECT_TRUE(p.MoveToNextRecord());
  EXPECT_EQ(IntOf(p, u"day_of_week"), 7);
  EXPECT_FALSE(p.MoveToNextRecord());
  EXPECT_THROW(IntOf(p, u"day_of_week"), EQuillonError);
  // A huge distance ends past the last record; it never wraps back onto one.
  p.MoveToFirstRecord();
  EXPECT_FALSE(p.MoveBy(UINT32_MAX));
  EXPECT_FALSE(p.MoveBy(UINT32_MAX));
  EXPECT_THROW(IntOf(p, u"day_of_week"), EQuillonError);
  EXPECT_TRUE(p.MoveToFirstRecord());
  EXPECT_EQ(IntOf(p, u"day_of_week"), 1);
}

TEST(CalendarQuery, PrefixIsRegisteredAtStartUp) {
  EXPECT_EQ(QXReportPluginManager()->GetQueryProcessorClassName(u"calendar"), u"TQXReportCalendarQueryProcessor");
}

}  // namespace
