// Locale data of the run-time layer: separators, date and time formats, month and day
// names and currency layout. One global instance with fixed English (US) defaults serves
// every formatting routine that is not handed a settings object of its own; copies are
// plain values, so a caller can take one, change it and pass it explicitly.
#pragma once

#include <array>
#include <cstdint>

#include "Rtl/Strings.h"

namespace qx {

struct TFormatSettings {
  Char DecimalSeparator = u'.';
  Char ThousandSeparator = u',';
  Char DateSeparator = u'/';
  Char TimeSeparator = u':';
  Char ListSeparator = u',';
  // Date and time patterns in the FormatDateTime language.
  String ShortDateFormat = u"M/d/yyyy";
  String LongDateFormat = u"dddd, MMMM d, yyyy";
  String ShortTimeFormat = u"h:mm AMPM";
  String LongTimeFormat = u"h:mm:ss AMPM";
  String TimeAMString = u"AM";
  String TimePMString = u"PM";
  /// Index 0 is January.
  std::array<String, 12> ShortMonthNames{u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                         u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
  std::array<String, 12> LongMonthNames{u"January", u"February", u"March",     u"April",
                                        u"May",     u"June",     u"July",      u"August",
                                        u"September", u"October", u"November", u"December"};
  /// Index 0 is Sunday (DayOfWeek - 1).
  std::array<String, 7> ShortDayNames{u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
  std::array<String, 7> LongDayNames{u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                     u"Thursday", u"Friday", u"Saturday"};
  String CurrencyString = u"$";
  /// Positive currency layout: 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $".
  std::uint8_t CurrencyFormat = 0;
  /// Negative currency layout, 0..15: 0 "($1)", 1 "-$1", 2 "$-1", 3 "$1-", 4 "(1$)",
  /// 5 "-1$", 6 "1-$", 7 "1$-", 8 "-1 $", 9 "-$ 1", 10 "1 $-", 11 "$ 1-", 12 "$ -1",
  /// 13 "1- $", 14 "($ 1)", 15 "(1 $)".
  std::uint8_t NegCurrFormat = 0;
  std::uint8_t CurrencyDecimals = 2;
  /// Two-digit years fall into the 100 years starting this many years before the current one.
  std::uint16_t TwoDigitYearCenturyWindow = 50;
};

/// The process-wide settings (English (US) until the application changes them). The
/// application must not change them while another thread formats.
TFormatSettings& FormatSettings() noexcept;

/// A fresh copy of the fixed English (US) defaults, whatever the global holds now.
TFormatSettings DefaultFormatSettings();

}  // namespace qx
