// Dates and times of the run-time layer. A TDateTime counts days from 1899-12-30; its
// fraction is the time of day, taken by magnitude for negative values (-1.25 is
// 1899-12-29 06:00). This unit encodes and decodes such values, formats them with the
// FormatDateTime pattern language and reads them back following the settings' date order.
// Rules are written down in docs/formatting.md.
#pragma once

#include "Rtl/FormatSettings.h"
#include "Rtl/Strings.h"
#include "Rtl/Variant.h"

namespace qx {

constexpr double MinDateTime = -693593.0;  // 0001-01-01
constexpr double MaxDateTime = 2958465.99999999;  // 9999-12-31 23:59:59.999
/// Days from the TDateTime epoch to the Unix epoch (1970-01-01).
constexpr double UnixDateDelta = 25569.0;
/// The Julian day number of the TDateTime epoch (1899-12-30 00:00).
constexpr double JulianDateDelta = 2415018.5;
constexpr double SecsPerDay = 86400.0;

// --- calendar ------------------------------------------------------------------------------
bool IsLeapYear(int Year) noexcept;
/// Days of Month in Year; 0 for a month outside 1..12.
int DaysInAMonth(int Year, int Month) noexcept;

/// Year 1..9999, Month 1..12, Day 1..DaysInAMonth. Raises EConvertError
/// ("Invalid argument to date encode") outside that range.
TDateTime EncodeDate(int Year, int Month, int Day);
bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Value) noexcept;
/// Hour 0..23, Min and Sec 0..59, MSec 0..999 (24:00:00.000 is accepted as 1.0). Raises
/// EConvertError ("Invalid argument to time encode") outside that range.
TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec);
bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime& Value) noexcept;

/// Splits a value rounded to the millisecond. Raises EConvertError for values outside
/// MinDateTime..MaxDateTime or not finite.
void DecodeDate(TDateTime Value, int& Year, int& Month, int& Day);
void DecodeTime(TDateTime Value, int& Hour, int& Min, int& Sec, int& MSec);
void DecodeDateTime(TDateTime Value, int& Year, int& Month, int& Day, int& Hour, int& Min,
                    int& Sec, int& MSec);
/// 1 = Sunday .. 7 = Saturday.
int DayOfWeek(TDateTime Value);
/// 1 = Monday .. 7 = Sunday.
int DayOfTheWeek(TDateTime Value);

/// Date part (truncated toward zero) and time of day (magnitude of the fraction).
TDateTime DateOf(TDateTime Value) noexcept;
TDateTime TimeOf(TDateTime Value) noexcept;

/// Local wall-clock time, today at midnight, and the time of day now.
TDateTime Now();
TDateTime Date();
TDateTime Time();

// --- to text -----------------------------------------------------------------------------
/// Formats Value by Format (empty means "c"). Specifiers, in any letter case: c d dd ddd
/// dddd ddddd dddddd e ee g gg m mm mmm mmmm (minutes right after h or hh) yy yyyy h hh
/// n nn s ss z zzz t tt am/pm a/p ampm / : and 'literal' "literal"; other characters
/// stand for themselves. Raises EConvertError for a value outside the date range.
String FormatDateTime(StringView Format, TDateTime Value);
String FormatDateTime(StringView Format, TDateTime Value, const TFormatSettings& Settings);
/// FormatDateTime into Out, which keeps its room: for callers that format value after value.
void FormatDateTimeInto(String& Out, StringView Format, TDateTime Value, const TFormatSettings& Settings);
/// ShortDateFormat text.
String DateToStr(TDateTime Value);
String DateToStr(TDateTime Value, const TFormatSettings& Settings);
/// LongTimeFormat text.
String TimeToStr(TDateTime Value);
String TimeToStr(TDateTime Value, const TFormatSettings& Settings);
/// Date, then the long time unless the time is midnight.
String DateTimeToStr(TDateTime Value);
String DateTimeToStr(TDateTime Value, const TFormatSettings& Settings);

// --- from text ---------------------------------------------------------------------------
/// Reads two or three numbers separated by the date separator in the order of
/// ShortDateFormat (a missing year is the current one; a two-digit year falls into the
/// settings' century window). Raises EConvertError ("'x' is not a valid date").
TDateTime StrToDate(StringView S);
TDateTime StrToDate(StringView S, const TFormatSettings& Settings);
bool TryStrToDate(StringView S, TDateTime& Value) noexcept;
bool TryStrToDate(StringView S, TDateTime& Value, const TFormatSettings& Settings) noexcept;
/// Reads hour[:min[:sec[.msec]]] with an optional AM/PM marker. Raises EConvertError
/// ("'x' is not a valid time").
TDateTime StrToTime(StringView S);
TDateTime StrToTime(StringView S, const TFormatSettings& Settings);
bool TryStrToTime(StringView S, TDateTime& Value) noexcept;
bool TryStrToTime(StringView S, TDateTime& Value, const TFormatSettings& Settings) noexcept;
/// A date, optionally followed by a time, or a time alone. Raises EConvertError
/// ("'x' is not a valid date and time").
TDateTime StrToDateTime(StringView S);
TDateTime StrToDateTime(StringView S, const TFormatSettings& Settings);
bool TryStrToDateTime(StringView S, TDateTime& Value) noexcept;
bool TryStrToDateTime(StringView S, TDateTime& Value, const TFormatSettings& Settings) noexcept;

}  // namespace qx
