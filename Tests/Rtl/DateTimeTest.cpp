// Dates and times: encoding and decoding, the calendar helpers, FormatDateTime and the
// text readers.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Rtl/DateUtils.h"
#include "Rtl/Exceptions.h"
#include "Rtl/SysUtils.h"

using namespace qx;

namespace {

TFormatSettings DayMonthYear() {
  TFormatSettings fs;
  fs.ShortDateFormat = u"dd.mm.yyyy";
  fs.DateSeparator = u'.';
  fs.LongTimeFormat = u"hh:nn:ss";
  fs.ShortMonthNames[0] = u"Jän";
  return fs;
}

// Tuesday 2024-03-05 14:07:09.045
const TDateTime kSample = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 45);

}  // namespace

TEST(DateEncoding, KnownDaysAndRange) {
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
  EXPECT_EQ(EncodeDate(1900, 1, 1), 2);
  EXPECT_EQ(EncodeDate(2000, 1, 1), 36526);
  EXPECT_EQ(EncodeDate(1, 1, 1), MinDateTime);
  EXPECT_EQ(EncodeDate(9999, 12, 31), 2958465);
  EXPECT_DOUBLE_EQ(EncodeTime(18, 0, 0, 0), 0.75);
  EXPECT_EQ(EncodeTime(24, 0, 0, 0), 1.0);

  struct Bad { int y, m, d; };
  const Bad bad[] = {{0, 1, 1}, {10000, 1, 1}, {2023, 2, 29}, {2024, 13, 1}, {2024, 4, 31}, {2024, 1, 0}};
  for (const auto& b : bad) {
    TDateTime v = 9;
    EXPECT_FALSE(TryEncodeDate(b.y, b.m, b.d, v));
    EXPECT_EQ(v, 9);
    EXPECT_THROW(EncodeDate(b.y, b.m, b.d), EConvertError);
  }
  TDateTime v;
  EXPECT_TRUE(TryEncodeDate(2024, 2, 29, v));
  EXPECT_FALSE(TryEncodeTime(23, 60, 0, 0, v));
  EXPECT_FALSE(TryEncodeTime(-1, 0, 0, 0, v));
  EXPECT_FALSE(TryEncodeTime(24, 0, 0, 1, v));
  EXPECT_THROW(EncodeTime(0, 0, 0, 1000), EConvertError);
}

TEST(DateEncoding, DecodeRoundTripsAndHandlesNegativeValues) {
  int y, m, d, h, n, s, z;
  DecodeDateTime(kSample, y, m, d, h, n, s, z);
  EXPECT_EQ((std::vector<int>{y, m, d, h, n, s, z}), (std::vector<int>{2024, 3, 5, 14, 7, 9, 45}));
  // Before day 0 the fraction is the time of day by magnitude: -1.25 is 29 Dec, 06:00.
  DecodeDateTime(-1.25, y, m, d, h, n, s, z);
  EXPECT_EQ((std::vector<int>{y, m, d, h}), (std::vector<int>{1899, 12, 29, 6}));
  DecodeDate(MinDateTime, y, m, d);
  EXPECT_EQ((std::vector<int>{y, m, d}), (std::vector<int>{1, 1, 1}));
  // Rounding to the millisecond may carry into the next day.
  DecodeDateTime(EncodeDate(2024, 12, 31) + 0.99999999999, y, m, d, h, n, s, z);
  EXPECT_EQ((std::vector<int>{y, m, d, h, n, s, z}), (std::vector<int>{2025, 1, 1, 0, 0, 0, 0}));
  EXPECT_THROW(DecodeDate(1e10, y, m, d), EConvertError);
  EXPECT_THROW(DecodeDate(MaxDateTime + 0.5, y, m, d), EConvertError);
  EXPECT_THROW(DecodeDate(EncodeDate(9999, 12, 31) + 0.9999999999, y, m, d), EConvertError);  // rounds into year 10000
  EXPECT_THROW(DecodeDate(std::nan(""), y, m, d), EConvertError);
}

TEST(Calendar, WeekdaysLeapYearsAndParts) {
  EXPECT_EQ(DayOfWeek(0), 7);  // 1899-12-30 was a Saturday
  EXPECT_EQ(DayOfWeek(kSample), 3);
  EXPECT_EQ(DayOfWeek(-1), 6);
  EXPECT_EQ(DayOfTheWeek(EncodeDate(2024, 3, 10)), 7);
  EXPECT_EQ(DayOfTheWeek(EncodeDate(2024, 3, 11)), 1);
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_TRUE(IsLeapYear(2024));
  EXPECT_EQ(DaysInAMonth(2024, 2), 29);
  EXPECT_EQ(DaysInAMonth(2023, 2), 28);
  EXPECT_EQ(DaysInAMonth(2023, 13), 0);
  EXPECT_EQ(DateOf(-1.25), -1);
  EXPECT_DOUBLE_EQ(TimeOf(-1.25), 0.25);
  EXPECT_DOUBLE_EQ(TimeOf(2.75), 0.75);
  EXPECT_EQ(DateOf(2.75), 2);
}

TEST(FormatDateTime, EverySpecifier) {
  struct Case { const char16_t* format; const char16_t* text; };
  const Case cases[] = {
      {u"", u"3/5/2024 2:07:09 PM"},
      {u"c", u"3/5/2024 2:07:09 PM"},
      {u"d dd ddd dddd", u"5 05 Tue Tuesday"},
      {u"ddddd", u"3/5/2024"},
      {u"dddddd", u"Tuesday, March 5, 2024"},
      {u"m mm mmm mmmm", u"3 03 Mar March"},
      {u"MMMM", u"March"},
      {u"yy yyyy", u"24 2024"},
      {u"e ee g gg", u"2024 24 AD AD"},
      {u"h hh n nn s ss z zzz", u"14 14 7 07 9 09 45 045"},
      {u"h:m", u"14:7"},
      {u"hh:mm", u"14:07"},
      {u"yyyy-mm-dd hh:mm:ss.zzz", u"2024-03-05 14:07:09.045"},
      {u"t", u"2:07 PM"},
      {u"tt", u"2:07:09 PM"},
      {u"h:nn am/pm", u"2:07 pm"},
      {u"h:nn AM/PM", u"2:07 PM"},
      {u"h:nn Am/Pm", u"2:07 Pm"},
      {u"h:nn a/p", u"2:07 p"},
      {u"hh ampm", u"02 PM"},
      {u"h 'h' am/pm", u"2 h pm"},
      {u"dd/mm", u"05/03"},
      {u"'yyyy' \"mm\" yyyy", u"yyyy mm 2024"},
      {u"'open", u"open"},
      {u"[x]", u"[x]"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.format, kSample), c.text) << StringToUtf8(c.format);
  // Into one text, over and over: each text replaces the last, longer or shorter.
  String into = u"left over from before, longer than any of the texts";
  for (const auto& c : cases) {
    FormatDateTimeInto(into, c.format, kSample, FormatSettings());
    EXPECT_EQ(into, c.text) << StringToUtf8(c.format);
  }

  const TDateTime morning = EncodeDate(2024, 1, 9) + EncodeTime(0, 5, 0, 0);
  EXPECT_EQ(FormatDateTime(u"h:nn ampm", morning), u"12:05 AM");
  EXPECT_EQ(FormatDateTime(u"h:nn", morning), u"0:05");
  EXPECT_EQ(FormatDateTime(u"c", morning, DayMonthYear()), u"09.01.2024 00:05:00");
  EXPECT_EQ(FormatDateTime(u"mmm", morning, DayMonthYear()), u"Jän");
}

TEST(FormatDateTime, SelfReferringSettingsEndInsteadOfRecursing) {
  TFormatSettings fs;
  fs.ShortDateFormat = u"c";
  fs.LongTimeFormat = u"tt";
  EXPECT_NO_THROW(FormatDateTime(u"c", kSample, fs));
  EXPECT_THROW(FormatDateTime(u"c", 3e6), EConvertError);
}

TEST(DateText, ShortFormsLeaveMidnightOut) {
  EXPECT_EQ(DateToStr(kSample), u"3/5/2024");
  EXPECT_EQ(TimeToStr(kSample), u"2:07:09 PM");
  EXPECT_EQ(DateTimeToStr(kSample), u"3/5/2024 2:07:09 PM");
  EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 3, 5)), u"3/5/2024");
  EXPECT_EQ(DateTimeToStr(0), u"12/30/1899");
  EXPECT_EQ(TimeToStr(0), u"12:00:00 AM");
}

TEST(DateText, ReadersFollowTheDateOrder) {
  struct Case { const char16_t* text; bool dmy; TDateTime value; };
  const Case cases[] = {
      {u"3/5/2024", false, EncodeDate(2024, 3, 5)},
      {u" 12/31/1999 ", false, EncodeDate(1999, 12, 31)},
      {u"05.03.2024", true, EncodeDate(2024, 3, 5)},
      {u"3/5/2024 2:07 PM", false, EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 0, 0)},
      {u"3/5/2024 12:00:01 am", false, EncodeDate(2024, 3, 5) + EncodeTime(0, 0, 1, 0)},
      {u"05.03.2024 23:59:58.5", true, EncodeDate(2024, 3, 5) + EncodeTime(23, 59, 58, 5)},
      {u"14:07:09", false, EncodeTime(14, 7, 9, 0)},
  };
  for (const auto& c : cases) {
    TFormatSettings fs = c.dmy ? DayMonthYear() : TFormatSettings{};
    EXPECT_DOUBLE_EQ(StrToDateTime(c.text, fs), c.value) << StringToUtf8(c.text);
  }
  TFormatSettings ymd;
  ymd.ShortDateFormat = u"yyyy-mm-dd";
  ymd.DateSeparator = u'-';
  EXPECT_EQ(StrToDate(u"2024-03-05", ymd), EncodeDate(2024, 3, 5));
  EXPECT_DOUBLE_EQ(StrToTime(u"5 PM"), EncodeTime(17, 0, 0, 0));
}

TEST(DateText, TwoDigitYearsAndMissingYearsUseTheCurrentYear) {
  int year, m, d;
  DecodeDate(Date(), year, m, d);
  EXPECT_EQ(StrToDate(u"2/3"), EncodeDate(year, 2, 3));
  // The 100-year window starts 50 years back.
  int y2;
  DecodeDate(StrToDate(u"1/1/" + IntToStr(year % 100)), y2, m, d);
  EXPECT_EQ(y2, year);
  DecodeDate(StrToDate(u"1/1/" + IntToStr((year - 51) % 100)), y2, m, d);
  EXPECT_EQ(y2, year - 51 + 100);
  DecodeDate(StrToDate(u"1/1/0099"), y2, m, d);
  EXPECT_EQ(y2, 99);  // four digits typed: taken as written
}

TEST(DateText, ReadersRejectBadText) {
  const char16_t* bad[] = {u"",          u"3/5/",        u"13/1/2024", u"2/30/2024", u"3-5-2024",
                           u"3/5/2024 x", u"3/5/2024 25:00", u"1/1/10000", u"1234567890/1/1", u"/5/2024",
                           u"13:00 PM",  u"12:60"};
  for (const char16_t* b : bad) {
    TDateTime v = 3;
    EXPECT_FALSE(TryStrToDateTime(b, v)) << StringToUtf8(b);
    EXPECT_EQ(v, 3);
  }
  try {
    StrToDate(u"soon");
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"'soon' is not a valid date");
  }
  EXPECT_THROW(StrToTime(u"noon"), EConvertError);
  TDateTime v;
  EXPECT_FALSE(TryStrToDate(u"3/5/2024 10:00", v));  // a time is not a date
}
