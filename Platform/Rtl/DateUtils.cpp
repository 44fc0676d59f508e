// Dates and times: encoding and decoding, FormatDateTime patterns, and reading dates and
// times back in the order the format settings give.
#include "Rtl/DateUtils.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>

#include "Rtl/Exceptions.h"

namespace qx {

namespace {

constexpr std::int64_t kMSecsPerDay = 86400000;
constexpr std::int64_t kUnixEpochDays = 25569;  // 1970-01-01 as a TDateTime

// Days from 1970-01-01 of a proleptic Gregorian date, and back (after H. Hinnant).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) noexcept {
  // Years are counted from March, so January and February belong to the year before and the leap
  // day falls at the year's end.
  y -= m <= 2;
  // An era is 400 years or 146097 days. The adjustment for negative years makes the division round
  // down instead of toward zero.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the day count from 0000-03-01 to 1970-01-01. For 1970-01-01: y 1969, era 4, yoe 369,
  // doy 306, doe 135080, and 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& y, int& m, int& d) noexcept {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing by 365, so the last day of a leap year does not spill
  // into the next year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // mp is the month counted from March as 0. Day 306 of the year gives (1530 + 2) / 153 = 10,
  // which becomes January with d = 1.
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

/// Splits Value, rounded to the millisecond, into whole days (toward zero) and the
/// milliseconds of the time of day. False for values outside the date range.
bool Split(TDateTime Value, std::int64_t& days, std::int64_t& msec) noexcept {
  // NaN, infinities and far-off values are refused before the cast to an integer, which would be
  // undefined for them. The one-day margins let the times of day on the first and last dates
  // through.
  if (!std::isfinite(Value) || Value <= MinDateTime - 1 || Value >= MaxDateTime + 1) return false;
  const std::int64_t total = static_cast<std::int64_t>(std::nearbyint(Value * double(kMSecsPerDay)));
  days = total / kMSecsPerDay;
  // The time of day counts away from zero on both sides of day 0: -1.25 gives total -108000000, so
  // days -1 and msec 21600000, which is 06:00.
  msec = (total < 0 ? -total : total) % kMSecsPerDay;
  // Checked again after rounding, which can carry a value just before midnight into the next day.
  return days >= static_cast<std::int64_t>(MinDateTime) && days <= static_cast<std::int64_t>(MaxDateTime);
}

[[noreturn]] void RaiseRange() {
  throw EConvertError(u"Invalid date/time value");
}

void SplitOrRaise(TDateTime Value, std::int64_t& days, std::int64_t& msec) {
  if (!Split(Value, days, msec)) RaiseRange();
}

TDateTime Combine(TDateTime date, TDateTime time) noexcept {
  // The inverse of Split: for a negative date the time is subtracted, so -1 and 0.25 make -1.25.
  return date < 0 ? date - time : date + time;
}

}  // namespace

// --- calendar ------------------------------------------------------------------------------

bool IsLeapYear(int Year) noexcept {
  return Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0);
}

int DaysInAMonth(int Year, int Month) noexcept {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // A month outside 1..12 has 0 days, which also keeps the table index in range.
  if (Month < 1 || Month > 12) return 0;
  return Month == 2 && IsLeapYear(Year) ? 29 : kDays[Month - 1];
}

bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Value) noexcept {
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 ||
      Day > DaysInAMonth(Year, Month))
    return false;
  // Value is written only for a valid date. 1970-01-01 gives 0 + 25569.
  Value = static_cast<double>(DaysFromCivil(Year, static_cast<unsigned>(Month),
                                            static_cast<unsigned>(Day)) + kUnixEpochDays);
  return true;
}

TDateTime EncodeDate(int Year, int Month, int Day) {
  TDateTime v;
  if (!TryEncodeDate(Year, Month, Day, v)) throw EConvertError(u"Invalid argument to date encode");
  return v;
}

bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime& Value) noexcept {
  // 24:00:00.000 is accepted as the end of the day and gives a full day; any other time with hour
  // 24 is refused below.
  if (Hour == 24 && Min == 0 && Sec == 0 && MSec == 0) {
    Value = 1.0;
    return true;
  }
  if (Hour < 0 || Hour > 23 || Min < 0 || Min > 59 || Sec < 0 || Sec > 59 || MSec < 0 || MSec > 999)
    return false;
  // The sum is formed in whole milliseconds and divided once, so 06:00 is 21600000 / 86400000 =
  // 0.25.
  Value = static_cast<double>(((Hour * 60 + Min) * 60 + Sec) * 1000 + MSec) / double(kMSecsPerDay);
  return true;
}

TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec) {
  TDateTime v;
  if (!TryEncodeTime(Hour, Min, Sec, MSec, v)) throw EConvertError(u"Invalid argument to time encode");
  return v;
}

void DecodeDateTime(TDateTime Value, int& Year, int& Month, int& Day, int& Hour, int& Min,
                    int& Sec, int& MSec) {
  std::int64_t days, ms;
  SplitOrRaise(Value, days, ms);
  CivilFromDays(days - kUnixEpochDays, Year, Month, Day);
  // Peels off the smallest unit first. For 45296789 ms: MSec 789, then 45296 s gives Sec 56, then
  // 754 min gives Min 34 and Hour 12.
  MSec = static_cast<int>(ms % 1000);
  ms /= 1000;
  Sec = static_cast<int>(ms % 60);
  ms /= 60;
  Min = static_cast<int>(ms % 60);
  Hour = static_cast<int>(ms / 60);
}

void DecodeDate(TDateTime Value, int& Year, int& Month, int& Day) {
  int h, n, s, z;
  DecodeDateTime(Value, Year, Month, Day, h, n, s, z);
}

void DecodeTime(TDateTime Value, int& Hour, int& Min, int& Sec, int& MSec) {
  int y, m, d;
  DecodeDateTime(Value, y, m, d, Hour, Min, Sec, MSec);
}

int DayOfWeek(TDateTime Value) {
  std::int64_t days, ms;
  SplitOrRaise(Value, days, ms);
  // 1899-12-30 (day 0) was a Saturday.
  std::int64_t r = (days + 6) % 7;
  // The remainder of a negative day is negative in C++; day -7 gives -1, moved to 6, and so 7, a
  // Saturday like day 0.
  if (r < 0) r += 7;
  return static_cast<int>(r) + 1;
}

int DayOfTheWeek(TDateTime Value) {
  // Turns Sunday = 1 .. Saturday = 7 into Monday = 1 .. Sunday = 7.
  int d = DayOfWeek(Value);
  return d == 1 ? 7 : d - 1;
}

TDateTime DateOf(TDateTime Value) noexcept { return std::trunc(Value); }

// Truncation goes toward zero, so -1.25 has the date -1 and the time 0.25, in line with Split.
TDateTime TimeOf(TDateTime Value) noexcept { return std::fabs(Value - std::trunc(Value)); }

TDateTime Now() {
  using namespace std::chrono;
  // A single clock reading supplies the date, the time and the milliseconds, so the parts cannot
  // straddle a tick.
  const auto now = system_clock::now();
  const std::time_t t = system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  const int ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  // The date is given in local time. A leap second reported as 60 is held at 59, because
  // EncodeTime would raise for it.
  return EncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) +
         EncodeTime(tm.tm_hour, tm.tm_min, std::min(tm.tm_sec, 59), ms < 0 ? 0 : ms);
}

TDateTime Date() { return DateOf(Now()); }

TDateTime Time() { return TimeOf(Now()); }

// --- to text -----------------------------------------------------------------------------

namespace {

struct TDateParts {
  int Year, Month, Day, Hour, Min, Sec, MSec, Dow;
  bool HasTime;
};

void AppendNumber(String& out, int value, int minDigits) {
  char buf[16];
  const int n = static_cast<int>(std::to_chars(buf, buf + sizeof buf, value).ptr - buf);
  // Pads with zeros but does not cut: 7 with two digits is "07", 2024 with two digits stays
  // "2024".
  for (int i = n; i < minDigits; ++i) out.push_back(u'0');
  for (int i = 0; i < n; ++i) out.push_back(static_cast<Char>(buf[i]));
}

Char Upper(Char c) { return c >= u'a' && c <= u'z' ? static_cast<Char>(c - 32) : c; }

// Only the text is folded to upper case, so what must be given in capitals. A match that would run
// past the end of s fails.
bool StartsWithNoCase(StringView s, std::size_t at, const char* what) {
  for (std::size_t k = 0; what[k]; ++k) {
    if (at + k >= s.size() || Upper(s[at + k]) != static_cast<Char>(what[k])) return false;
  }
  return true;
}

// Whether an h at position 'at' shows the 12-hour clock: an am/pm marker follows before
// the next h (quoted text skipped).
bool TwelveHourAfter(StringView f, std::size_t at) {
  for (std::size_t p = at; p < f.size(); ++p) {
    Char c = f[p];
    if (c == u'\'' || c == u'"') {
      std::size_t close = f.find(c, p + 1);
      // An unclosed quote makes the rest of the format literal text, so no marker can follow.
      if (close == StringView::npos) return false;
      p = close;
    } else if (c == u'h' || c == u'H') {
      return false;
    } else if (c == u'a' || c == u'A') {
      if (StartsWithNoCase(f, p, "AM/PM") || StartsWithNoCase(f, p, "A/P") ||
          StartsWithNoCase(f, p, "AMPM"))
        return true;
    }
  }
  return false;
}

// Walks the format once and appends the text of each token to out. Tokens that stand for a format
// of the settings call this again one level deeper, up to depth 2; a ShortDateFormat that contains
// "ddddd" would otherwise recurse without end.
void AppendFormat(String& out, StringView f, const TDateParts& t, const TFormatSettings& fs,
                  int depth) {
  if (depth > 2) return;  // settings formats that refer to each other end here
  Char last = 0;
  std::size_t i = 0;
  while (i < f.size()) {
    const Char starter = f[i];
    Char token = Upper(starter);
    if (token >= u'A' && token <= u'Z') {
      // An m whose previous letter token was h means minutes. In "hh:mm" the colon is no letter
      // and leaves last at H; after that last is N, so a further m is a month again.
      if (token == u'M' && last == u'H') token = u'N';
      last = token;
    }
    // Measures the run of the same letter in either case and moves i past it. It compares with
    // starter and not with token, since an m read as minutes still has to count m's.
    auto count = [&]() {
      std::size_t j = i + 1;
      while (j < f.size() && Upper(f[j]) == Upper(starter)) ++j;
      int c = static_cast<int>(j - i);
      i = j;
      return c;
    };
    switch (token) {
      case u'Y': {
        int c = count();
        if (c <= 2) AppendNumber(out, t.Year % 100, 2);
        else AppendNumber(out, t.Year, 4);
        break;
      }
      case u'M': {
        int c = count();
        if (c <= 2) AppendNumber(out, t.Month, c);
        else if (c == 3) out += fs.ShortMonthNames[static_cast<std::size_t>(t.Month - 1)];
        else out += fs.LongMonthNames[static_cast<std::size_t>(t.Month - 1)];
        break;
      }
      case u'D': {
        int c = count();
        // One or two letters give the day number, three and four the day name, five the short date
        // format and more the long one. Dow is 1 for Sunday, hence the - 1 for the name tables.
        switch (c) {
          case 1: case 2: AppendNumber(out, t.Day, c); break;
          case 3: out += fs.ShortDayNames[static_cast<std::size_t>(t.Dow - 1)]; break;
          case 4: out += fs.LongDayNames[static_cast<std::size_t>(t.Dow - 1)]; break;
          case 5: AppendFormat(out, fs.ShortDateFormat, t, fs, depth + 1); break;
          default: AppendFormat(out, fs.LongDateFormat, t, fs, depth + 1); break;
        }
        break;
      }
      case u'E': {
        int c = count();
        if (c == 1) AppendNumber(out, t.Year, 1);
        else AppendNumber(out, t.Year % 100, 2);
        break;
      }
      case u'G': {
        // Called only to step over the run; without it the loop would not advance.
        count();
        out += u"AD";
        break;
      }
      case u'H': {
        int c = std::min(count(), 2);
        // count() has already moved i behind this run, so the search does not stop at the same h.
        const bool twelve = TwelveHourAfter(f, i);
        int h = t.Hour;
        if (twelve) {
          // On the 12-hour clock 0 becomes 12, 12 stays 12 and 13 becomes 1.
          h %= 12;
          if (h == 0) h = 12;
        }
        AppendNumber(out, h, c);
        break;
      }
      case u'N': AppendNumber(out, t.Min, std::min(count(), 2)); break;
      case u'S': AppendNumber(out, t.Sec, std::min(count(), 2)); break;
      case u'Z': AppendNumber(out, t.MSec, std::min(count(), 3)); break;
      case u'T': {
        int c = count();
        AppendFormat(out, c == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, t, fs, depth + 1);
        break;
      }
      case u'C': {
        count();
        AppendFormat(out, fs.ShortDateFormat, t, fs, depth + 1);
        // A time of exactly midnight is left out, so such a value shows as the date alone.
        if (t.HasTime) {
          out.push_back(u' ');
          AppendFormat(out, fs.LongTimeFormat, t, fs, depth + 1);
        }
        break;
      }
      case u'A': {
        const bool pm = t.Hour >= 12;
        // The marker text is copied from the format, which keeps its case: "am/pm" at 15:00 gives
        // "pm", taken from i + 3. Only AMPM uses the strings of the settings. An a that starts no
        // marker is copied as it stands.
        if (StartsWithNoCase(f, i, "AM/PM")) {
          out.append(f.substr(pm ? i + 3 : i, 2));
          i += 5;
        } else if (StartsWithNoCase(f, i, "A/P")) {
          out.push_back(f[pm ? i + 2 : i]);
          i += 3;
        } else if (StartsWithNoCase(f, i, "AMPM")) {
          out += pm ? fs.TimePMString : fs.TimeAMString;
          i += 4;
        } else {
          out.push_back(starter);
          ++i;
        }
        break;
      }
      case u'/':
        out.push_back(fs.DateSeparator);
        ++i;
        break;
      case u':':
        out.push_back(fs.TimeSeparator);
        ++i;
        break;
      case u'\'':
      case u'"': {
        // The text runs to the next quote of the same kind, so the other kind can stand inside it.
        // Without a closing quote everything up to the end is literal.
        std::size_t close = f.find(starter, i + 1);
        std::size_t end = close == StringView::npos ? f.size() : close;
        out.append(f.substr(i + 1, end - i - 1));
        i = end == f.size() ? end : end + 1;
        break;
      }
      default:
        // Other characters are copied. A letter that is no token still went into last, so in "h x
        // mm" the mm is a month.
        out.push_back(starter);
        ++i;
    }
  }
}

}  // namespace

String FormatDateTime(StringView Format, TDateTime Value) {
  return FormatDateTime(Format, Value, FormatSettings());
}

void FormatDateTimeInto(String& Out, StringView Format, TDateTime Value, const TFormatSettings& Settings) {
  TDateParts t{};
  // Decoding comes before Out is cleared, so a value out of range raises and leaves Out as it was.
  DecodeDateTime(Value, t.Year, t.Month, t.Day, t.Hour, t.Min, t.Sec, t.MSec);
  t.Dow = DayOfWeek(Value);
  t.HasTime = t.Hour != 0 || t.Min != 0 || t.Sec != 0 || t.MSec != 0;
  // Format must not be a view into Out, whose text is discarded here.
  Out.clear();
  // An empty format counts as "C": the short date, followed by the long time unless it is
  // midnight.
  AppendFormat(Out, Format.empty() ? StringView(u"C") : Format, t, Settings, 0);
}

String FormatDateTime(StringView Format, TDateTime Value, const TFormatSettings& Settings) {
  // Built in the thread's scratch text, which keeps its room, so that the result is
  // allocated once at its final size and not grown character by character.
  thread_local String scratch;
  FormatDateTimeInto(scratch, Format, Value, Settings);
  return String(scratch);
}

String DateToStr(TDateTime Value) { return DateToStr(Value, FormatSettings()); }
String DateToStr(TDateTime Value, const TFormatSettings& Settings) {
  // Five d's select ShortDateFormat of the settings.
  return FormatDateTime(u"ddddd", Value, Settings);
}
String TimeToStr(TDateTime Value) { return TimeToStr(Value, FormatSettings()); }
String TimeToStr(TDateTime Value, const TFormatSettings& Settings) {
  // Two t's select LongTimeFormat; a single one would select the short format.
  return FormatDateTime(u"tt", Value, Settings);
}
String DateTimeToStr(TDateTime Value) { return DateTimeToStr(Value, FormatSettings()); }
String DateTimeToStr(TDateTime Value, const TFormatSettings& Settings) {
  return FormatDateTime(u"c", Value, Settings);
}

// --- from text ---------------------------------------------------------------------------

namespace {

// A cursor P over the text S, which is only viewed and must outlive the scanner. Each read skips
// spaces first, and a failed read may still have moved P past them or past digits, so a caller
// that wants to try something else has to save and restore P.
class TScanner {
 public:
  explicit TScanner(StringView s) : S(s) {}
  void Blanks() {
    while (P < S.size() && S[P] == u' ') ++P;
  }
  bool AtEnd() {
    Blanks();
    return P >= S.size();
  }
  /// Up to 9 digits after blanks; Digits tells how many were read.
  bool Number(int& value, int& digits) {
    Blanks();
    std::size_t start = P;
    value = 0;
    // Nine digits reach at most 999999999, which fits an int, so value cannot overflow.
    while (P < S.size() && S[P] >= u'0' && S[P] <= u'9' && P - start < 9)
      value = value * 10 + (S[P++] - u'0');
    // A tenth digit fails the read instead of being left over as the start of another number.
    if (P < S.size() && S[P] >= u'0' && S[P] <= u'9') return false;
    digits = static_cast<int>(P - start);
    return digits > 0;
  }
  bool Char1(Char c) {
    Blanks();
    if (P < S.size() && S[P] == c) {
      ++P;
      return true;
    }
    return false;
  }
  bool Word(StringView w) {
    Blanks();
    // An empty word is refused, since it would otherwise match anywhere; this matters when the
    // settings hold an empty AM or PM string.
    if (w.empty() || S.size() - P < w.size()) return false;
    if (!AnsiSameText(S.substr(P, w.size()), w)) return false;
    P += w.size();
    return true;
  }
  StringView S;
  std::size_t P = 0;
};

enum TDateOrder { doMDY, doDMY, doYMD };

// The first d, m or y outside quotes decides: "dd.mm.yyyy" gives doDMY, "yyyy-mm-dd" gives doYMD.
// A format with none of them counts as month first.
TDateOrder DateOrder(StringView f) {
  for (std::size_t i = 0; i < f.size(); ++i) {
    Char c = Upper(f[i]);
    if (c == u'\'' || c == u'"') {
      std::size_t close = f.find(f[i], i + 1);
      if (close == StringView::npos) break;
      i = close;
    } else if (c == u'D') {
      return doDMY;
    } else if (c == u'Y') {
      return doYMD;
    } else if (c == u'M') {
      return doMDY;
    }
  }
  return doMDY;
}

int CurrentYear() {
  int y, m, d;
  DecodeDate(Now(), y, m, d);
  return y;
}

bool ScanDate(TScanner& sc, TDateTime& value, const TFormatSettings& fs) {
  int n1, n2, n3, l1, l2, l3 = 0;
  if (!sc.Number(n1, l1) || !sc.Char1(fs.DateSeparator) || !sc.Number(n2, l2)) return false;
  bool three = false;
  std::size_t save = sc.P;
  // Optional third number. When no separator follows, P goes back to where it was before the
  // blanks, so that a time can be scanned from there.
  if (sc.Char1(fs.DateSeparator)) {
    if (!sc.Number(n3, l3)) return false;
    three = true;
  } else {
    sc.P = save;
  }
  int y, m, d, yl;
  TDateOrder order = DateOrder(fs.ShortDateFormat);
  // Two numbers mean day and month of the current year, with the month first unless the format
  // starts with the day.
  if (!three) {
    y = CurrentYear();
    yl = 4;
    if (order == doDMY) {
      d = n1;
      m = n2;
    } else {
      m = n1;
      d = n2;
    }
  } else {
    switch (order) {
      case doDMY: d = n1; m = n2; y = n3; yl = l3; break;
      case doYMD: y = n1; yl = l1; m = n2; d = n3; break;
      default: m = n1; d = n2; y = n3; yl = l3; break;
    }
    // Only a year written with one or two digits is moved into a century; "0045" stays the year
    // 45.
    if (y <= 99 && yl <= 2) {
      // The window sets the earliest year meant. With the current year 2030 and a window of 50,
      // base is 1980: 85 becomes 1985, while 30 becomes 1930, lies before base and ends as 2030. A
      // window of 0 keeps the century of base.
      const int base = CurrentYear() - fs.TwoDigitYearCenturyWindow;
      y += base / 100 * 100;
      if (fs.TwoDigitYearCenturyWindow > 0 && y < base) y += 100;
    }
  }
  // No range was checked so far; an impossible date such as 31 April is refused here.
  return TryEncodeDate(y, m, d, value);
}

bool ScanTime(TScanner& sc, TDateTime& value, const TFormatSettings& fs) {
  // Minutes, seconds and milliseconds are optional and stay 0 when absent, but a separator must be
  // followed by a number.
  int h, n = 0, s = 0, z = 0, len;
  if (!sc.Number(h, len)) return false;
  if (sc.Char1(fs.TimeSeparator)) {
    if (!sc.Number(n, len)) return false;
    if (sc.Char1(fs.TimeSeparator)) {
      if (!sc.Number(s, len)) return false;
      if (sc.Char1(fs.DecimalSeparator)) {
        if (!sc.Number(z, len)) return false;
      }
    }
  }
  int half = -1;  // 0 AM, 1 PM
  // The marker strings of the settings are tried before the plain AM and PM.
  if (sc.Word(fs.TimeAMString) || sc.Word(u"AM")) half = 0;
  else if (sc.Word(fs.TimePMString) || sc.Word(u"PM")) half = 1;
  if (half >= 0) {
    // With a marker the hour must not exceed 12: 12 AM becomes 0, 12 PM stays 12 and 3 PM becomes
    // 15.
    if (h > 12) return false;
    if (half == 1 && h != 12) h += 12;
    if (half == 0 && h == 12) h = 0;
  }
  return TryEncodeTime(h, n, s, z, value);
}

[[noreturn]] void RaiseParse(StringView S, const char* what) {
  String msg = u"'";
  msg.append(S);
  msg += u"' is not a valid ";
  msg += AsciiToString(what);
  throw EConvertError(std::move(msg));
}

}  // namespace

bool TryStrToDate(StringView S, TDateTime& Value) noexcept {
  return TryStrToDate(S, Value, FormatSettings());
}

bool TryStrToDate(StringView S, TDateTime& Value, const TFormatSettings& Settings) noexcept {
  // The function is noexcept, so an exception that got out would end the program; it becomes a
  // plain false instead.
  try {
    TScanner sc(S);
    TDateTime v;
    // Text left after the date makes the whole string invalid. Value is written only after both
    // tests, so a failure leaves it unchanged.
    if (!ScanDate(sc, v, Settings) || !sc.AtEnd()) return false;
    Value = v;
    return true;
  } catch (...) {
    return false;
  }
}

bool TryStrToTime(StringView S, TDateTime& Value) noexcept {
  return TryStrToTime(S, Value, FormatSettings());
}

bool TryStrToTime(StringView S, TDateTime& Value, const TFormatSettings& Settings) noexcept {
  try {
    TScanner sc(S);
    TDateTime v;
    if (!ScanTime(sc, v, Settings) || !sc.AtEnd()) return false;
    Value = v;
    return true;
  } catch (...) {
    return false;
  }
}

bool TryStrToDateTime(StringView S, TDateTime& Value) noexcept {
  return TryStrToDateTime(S, Value, FormatSettings());
}

bool TryStrToDateTime(StringView S, TDateTime& Value, const TFormatSettings& Settings) noexcept {
  try {
    TScanner sc(S);
    TDateTime date, time = 0;
    if (ScanDate(sc, date, Settings)) {
      // A date alone is enough and leaves the time 0. If anything follows, it must be a complete
      // time with nothing behind it; there is no second attempt as a time alone.
      if (!sc.AtEnd() && (!ScanTime(sc, time, Settings) || !sc.AtEnd())) return false;
      Value = Combine(date, time);
      return true;
    }
    // The text does not start with a date, so it is read again from its beginning as a time only,
    // with a new scanner.
    return TryStrToTime(S, Value, Settings);
  } catch (...) {
    return false;
  }
}

TDateTime StrToDate(StringView S) { return StrToDate(S, FormatSettings()); }
// The raising form of TryStrToDate: the error message quotes the text that could not be read.
TDateTime StrToDate(StringView S, const TFormatSettings& Settings) {
  TDateTime v;
  if (!TryStrToDate(S, v, Settings)) RaiseParse(S, "date");
  return v;
}
TDateTime StrToTime(StringView S) { return StrToTime(S, FormatSettings()); }
TDateTime StrToTime(StringView S, const TFormatSettings& Settings) {
  TDateTime v;
  if (!TryStrToTime(S, v, Settings)) RaiseParse(S, "time");
  return v;
}
TDateTime StrToDateTime(StringView S) { return StrToDateTime(S, FormatSettings()); }
TDateTime StrToDateTime(StringView S, const TFormatSettings& Settings) {
  TDateTime v;
  if (!TryStrToDateTime(S, v, Settings)) RaiseParse(S, "date and time");
  return v;
}

}  // namespace qx
