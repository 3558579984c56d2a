// DateUtils: civil date arithmetic on day numbers, the date-time pattern
// formatter and the date and time scanners.
#include "platform/rtl/DateUtils.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace rtl {

namespace {

// Turns date-time doubles into calendar fields and text, and back, by way of whole numbers. A
// double is first rounded to milliseconds and split into a TTimeStamp; the decoders, the formatter
// and the Inc functions start from that stamp, so they agree on the rounding. The way back joins
// day and time again, subtracting the time when the day is negative. Formatting runs a
// TDateFormatter over the pattern, while parsing moves a TDateScanner forward through the text and
// accepts the result only when nothing is left over. Both helpers live for one call and keep
// references to the caller's settings.
constexpr int64_t kMSecsPerDay = MSecsPerDay;
// Day numbers the converters accept: a little beyond 1 January 0001 ..
// 31 December 9999 so that rounding near the ends never overflows.
constexpr double kMaxAbsDays = 3.0e6;

// The row is 0 for a common year and 1 for a leap year; the column is the month minus one.
const int kMonthDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                               {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

// Milliseconds since 30 December 1899, rounded to the nearest millisecond.
int64_t ToMSecs(TDateTime aValue) {
  // The test must come before the rounding, because llround has no defined result for NaN,
  // infinity or a product beyond 64 bits. At the limit the product is about 2.6e14, which a double
  // still holds exactly and whose day number fits an int.
  if (!std::isfinite(aValue) || std::fabs(aValue) > kMaxAbsDays)
    throw EConvertError("Valor de data e hora fora do intervalo válido");
  return std::llround(aValue * static_cast<double>(kMSecsPerDay));
}

// Day number (1 = 1 January 0001) and milliseconds since midnight to a value;
// before 30 December 1899 the time is subtracted, as the platform stores it.
TDateTime Compose(int64_t aDate, int64_t aTime) {
  // The sign of the day decides the direction: day 693593 at 06:00 gives days = -1 and frac =
  // 0.25, hence -1.25. Adding would give -0.75, which reads back as 18:00 on 30 December 1899.
  const double days = static_cast<double>(aDate - DateDelta);
  const double frac = static_cast<double>(aTime) / static_cast<double>(kMSecsPerDay);
  return days < 0 ? days - frac : days + frac;
}

// Splits a day number (1 = 1 January 0001) into year, month and day.
void DecodeDayNumber(int64_t aDays, int& aYear, int& aMonth, int& aDay) {
  // Days before 1 January 0001 have no calendar date here; the zeros tell callers so, and a zero
  // month must not be used as an index.
  if (aDays <= 0) {
    aYear = aMonth = aDay = 0;
    return;
  }
  // Lengths in days of 1, 4, 100 and 400 years: 365, 1461, 36524 and 146097. The century loses one
  // leap day and the 400-year cycle gets it back.
  constexpr int64_t D1 = 365, D4 = D1 * 4 + 1, D100 = D4 * 25 - 1, D400 = D100 * 4 + 1;
  // Counting from zero lets the divisions below yield whole elapsed cycles.
  int64_t t = aDays - 1;
  int64_t y = 1;
  y += (t / D400) * 400;
  t %= D400;
  int64_t i = t / D100;
  int64_t d = t % D100;
  // The last day of a 400-year cycle divides into a fifth century that does not exist. Day 146097
  // gives t = 146096, i = 4 and d = 0; stepping back to i = 3 and d = 36524 keeps it in year 400.
  if (i == 4) {
    --i;
    d += D100;
  }
  y += i * 100;
  i = d / D4;
  d %= D4;
  y += i * 4;
  i = d / D1;
  d %= D1;
  // The same correction for the 366th day of a leap year: d = 1460 gives i = 4 and d = 0, which
  // becomes i = 3 and d = 365, that is 31 December.
  if (i == 4) {
    --i;
    d += D1;
  }
  y += i;
  const int leap = IsLeapYear(static_cast<int>(y)) ? 1 : 0;
  int m = 0;
  // Here d is the zero-based day of the year. It reaches 365 only in a leap year, so the loop
  // stops within the twelve months.
  while (d >= kMonthDays[leap][m]) {
    d -= kMonthDays[leap][m];
    ++m;
  }
  aYear = static_cast<int>(y);
  aMonth = m + 1;
  aDay = static_cast<int>(d) + 1;
}

// The day number of a valid date.
int64_t DayNumber(int aYear, int aMonth, int aDay) {
  // The month must be 1 to 12, since it bounds the table lookups; TryEncodeDate checks the date
  // before calling.
  const int leap = IsLeapYear(aYear) ? 1 : 0;
  int64_t days = aDay;
  for (int m = 0; m < aMonth - 1; ++m) days += kMonthDays[leap][m];
  const int64_t i = aYear - 1;
  // Adds the days of the full years before aYear with their leap days. For 30 December 1899, i =
  // 1898 gives 692770 + 474 - 18 + 4 = 693230, and day 364 of the year makes 693594, which is
  // DateDelta.
  return i * 365 + i / 4 - i / 100 + i / 400 + days;
}

// Milliseconds on one continuous line (day number * ms per day + time), so
// that moments before 1899 can be moved and compared like later ones.
int64_t LinearMSecs(TDateTime aValue) {
  // Going through the stamp removes the fold at negative days. -1.25 plus 18 hours is 06:00 on day
  // 693593 plus 18 hours, so midnight of day 693594, or 0.0; adding 0.75 to the double would give
  // -0.5, which reads as noon.
  const TTimeStamp s = DateTimeToTimeStamp(aValue);
  return static_cast<int64_t>(s.Date) * kMSecsPerDay + s.Time;
}

TDateTime FromLinearMSecs(int64_t aMSecs) {
  int64_t date = aMSecs / kMSecsPerDay;
  int64_t time = aMSecs % kMSecsPerDay;
  // Division truncates towards zero, so a negative total leaves a negative time. Borrowing a day
  // restores a time from midnight onwards: -1 ms becomes day -1 at 86399999 ms.
  if (time < 0) {
    time += kMSecsPerDay;
    --date;
  }
  return Compose(date, time);
}

// Replaces each "%s" by the text. The inserted text is not scanned again, so percent signs typed
// by a user stay as they are.
std::string Replace1(const char* aFormat, const std::string& aText) {
  std::string out;
  for (const char* p = aFormat; *p; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      out += aText;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

}  // namespace

// The day comes from the signed total and the time from its magnitude. -1.25 is -108000000 ms: the
// quotient -1 gives day 693593 and the remainder 21600000 ms is 06:00. On day zero the sign
// carries nothing, so -0.25 and 0.25 give the same stamp.
TTimeStamp DateTimeToTimeStamp(TDateTime aValue) {
  const int64_t ms = ToMSecs(aValue);
  TTimeStamp stamp;
  stamp.Date = static_cast<int>(DateDelta + ms / kMSecsPerDay);
  stamp.Time = static_cast<int>((ms < 0 ? -ms : ms) % kMSecsPerDay);
  return stamp;
}

// The fields are taken as they are, without a range check.
TDateTime TimeStampToDateTime(const TTimeStamp& aStamp) {
  return Compose(aStamp.Date, aStamp.Time);
}

bool IsLeapYear(int aYear) noexcept {
  // 1900 is no leap year, being divisible by 100 but not by 400; 2000 is one.
  return aYear % 4 == 0 && (aYear % 100 != 0 || aYear % 400 == 0);
}

int DaysInAMonth(int aYear, int aMonth) noexcept {
  // The month is tested before it becomes an index. The 0 returned also makes a date check against
  // it fail for days from 1 upwards.
  if (aMonth < 1 || aMonth > 12) return 0;
  return kMonthDays[IsLeapYear(aYear) ? 1 : 0][aMonth - 1];
}

int MonthDays(bool aLeapYear, int aMonth) noexcept {
  if (aMonth < 1 || aMonth > 12) return 0;
  return kMonthDays[aLeapYear ? 1 : 0][aMonth - 1];
}

int DaysInMonth(TDateTime aValue) {
  int y, m, d;
  DecodeDate(aValue, y, m, d);
  return DaysInAMonth(y, m);
}

bool IsValidDate(int aYear, int aMonth, int aDay) noexcept {
  return aYear >= 1 && aYear <= 9999 && aMonth >= 1 && aMonth <= 12 && aDay >= 1 &&
         aDay <= DaysInAMonth(aYear, aMonth);
}

bool IsValidTime(int aHour, int aMin, int aSec, int aMSec) noexcept {
  return aHour >= 0 && aHour < HoursPerDay && aMin >= 0 && aMin < MinsPerHour && aSec >= 0 &&
         aSec < SecsPerMin && aMSec >= 0 && aMSec < MSecsPerSec;
}

bool TryEncodeDate(int aYear, int aMonth, int aDay, TDateTime& aValue) noexcept {
  if (!IsValidDate(aYear, aMonth, aDay)) return false;
  // 31 December 1899 has day number 693595 and so becomes 1.0; earlier dates than 30 December come
  // out negative.
  aValue = static_cast<double>(DayNumber(aYear, aMonth, aDay) - DateDelta);
  return true;
}

bool TryEncodeTime(int aHour, int aMin, int aSec, int aMSec, TDateTime& aValue) noexcept {
  if (!IsValidTime(aHour, aMin, aSec, aMSec)) return false;
  // Whole milliseconds are summed first and divided once, so the fraction carries a single
  // rounding. 06:00 is 21600000 / 86400000 = 0.25.
  const int64_t ms =
      ((static_cast<int64_t>(aHour) * MinsPerHour + aMin) * SecsPerMin + aSec) * MSecsPerSec +
      aMSec;
  aValue = static_cast<double>(ms) / static_cast<double>(kMSecsPerDay);
  return true;
}

bool TryEncodeDateTime(int aYear, int aMonth, int aDay, int aHour, int aMin, int aSec,
                       int aMSec, TDateTime& aValue) noexcept {
  // Both parts go to locals, so aValue stays untouched when either one is invalid.
  TDateTime date, time;
  if (!TryEncodeDate(aYear, aMonth, aDay, date) || !TryEncodeTime(aHour, aMin, aSec, aMSec, time))
    return false;
  // As in Compose, a negative day takes its time by subtraction: 29 December 1899 at 06:00 is -1 -
  // 0.25 = -1.25.
  aValue = date < 0 ? date - time : date + time;
  return true;
}

TDateTime EncodeDate(int aYear, int aMonth, int aDay) {
  TDateTime v;
  if (!TryEncodeDate(aYear, aMonth, aDay, v))
    throw EConvertError("Argumento inválido para codificar a data");
  return v;
}

TDateTime EncodeTime(int aHour, int aMin, int aSec, int aMSec) {
  TDateTime v;
  if (!TryEncodeTime(aHour, aMin, aSec, aMSec, v))
    throw EConvertError("Argumento inválido para codificar a hora");
  return v;
}

TDateTime EncodeDateTime(int aYear, int aMonth, int aDay, int aHour, int aMin, int aSec,
                         int aMSec) {
  // The date is checked first, so its message is the one raised when both parts are wrong.
  const TDateTime date = EncodeDate(aYear, aMonth, aDay);
  const TDateTime time = EncodeTime(aHour, aMin, aSec, aMSec);
  return date < 0 ? date - time : date + time;
}

void DecodeDate(TDateTime aValue, int& aYear, int& aMonth, int& aDay) {
  DecodeDayNumber(DateTimeToTimeStamp(aValue).Date, aYear, aMonth, aDay);
}

void DecodeTime(TDateTime aValue, int& aHour, int& aMin, int& aSec, int& aMSec) {
  // Peels off the smallest unit at each step: 45296789 leaves 789 ms, then 45296 gives 56 s, and
  // 754 gives 34 min and 12 h.
  int t = DateTimeToTimeStamp(aValue).Time;
  aMSec = t % MSecsPerSec;
  t /= MSecsPerSec;
  aSec = t % SecsPerMin;
  t /= SecsPerMin;
  aMin = t % MinsPerHour;
  aHour = t / MinsPerHour;
}

void DecodeDateTime(TDateTime aValue, int& aYear, int& aMonth, int& aDay, int& aHour,
                    int& aMin, int& aSec, int& aMSec) {
  // Both calls round the same value alike, so a time that rounds up to midnight shows as 00:00 of
  // the following day in both parts.
  DecodeDate(aValue, aYear, aMonth, aDay);
  DecodeTime(aValue, aHour, aMin, aSec, aMSec);
}

TDateTime Now() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t secs = std::chrono::system_clock::to_time_t(now);
  // The milliseconds come from the same clock reading as the seconds, as time_t carries whole
  // seconds.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      now.time_since_epoch()).count() % 1000;
  std::tm local{};
#ifdef _WIN32
  // The two platforms take the arguments in opposite order; both fill the caller's struct instead
  // of a shared one.
  localtime_s(&local, &secs);
#else
  localtime_r(&secs, &local);
#endif
  // tm counts years from 1900 and months from 0. A leap second of 60 is held at 59, because
  // EncodeDateTime would raise for it.
  return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                        local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec,
                        static_cast<int>(ms < 0 ? 0 : ms));
}

// Date and Time each read the clock. Code needing both should split one Now(), or midnight may
// fall between the two calls.
TDateTime Date() { return DateOf(Now()); }

TDateTime Time() { return TimeOf(Now()); }

int CurrentYear() { return YearOf(Now()); }

// Day 1 was a Monday: 1 % 7 + 1 = 2. Adding 7 before the second remainder keeps day numbers below
// zero in the range 1 to 7.
int DayOfWeek(TDateTime aValue) { return (DateTimeToTimeStamp(aValue).Date % 7 + 7) % 7 + 1; }

// Gives 0 for a moment before 1 January 0001, as do MonthOf and DayOf.
int YearOf(TDateTime aValue) {
  int y, m, d;
  DecodeDate(aValue, y, m, d);
  return y;
}

int MonthOf(TDateTime aValue) {
  int y, m, d;
  DecodeDate(aValue, y, m, d);
  return m;
}

int DayOf(TDateTime aValue) {
  int y, m, d;
  DecodeDate(aValue, y, m, d);
  return d;
}

// The divisor is the milliseconds of an hour. This and the next three work from the rounded stamp,
// so they match DecodeTime.
int HourOf(TDateTime aValue) { return DateTimeToTimeStamp(aValue).Time / 3600000; }

int MinuteOf(TDateTime aValue) { return DateTimeToTimeStamp(aValue).Time / 60000 % 60; }

int SecondOf(TDateTime aValue) { return DateTimeToTimeStamp(aValue).Time / 1000 % 60; }

int MilliSecondOf(TDateTime aValue) { return DateTimeToTimeStamp(aValue).Time % 1000; }

TDateTime DateOf(TDateTime aValue) {
  // Rebuilding from the day number makes -1.25 give -1.
  return Compose(DateTimeToTimeStamp(aValue).Date, 0);
}

TDateTime TimeOf(TDateTime aValue) {
  // The result is a plain fraction from 0 up to but not including 1, even for dates before 1899:
  // -1.25 gives 0.25.
  return static_cast<double>(DateTimeToTimeStamp(aValue).Time) /
         static_cast<double>(kMSecsPerDay);
}

TDateTime StartOfTheMonth(TDateTime aValue) {
  int y, m, d;
  DecodeDate(aValue, y, m, d);
  // EncodeDate raises EConvertError when the value decoded to year 0 or lies beyond 9999;
  // EndOfTheMonth behaves likewise.
  return EncodeDate(y, m, 1);
}

TDateTime EndOfTheMonth(TDateTime aValue) {
  int y, m, d;
  DecodeDate(aValue, y, m, d);
  return EncodeDateTime(y, m, DaysInAMonth(y, m), 23, 59, 59, 999);
}

TDateTime IncMilliSecond(TDateTime aValue, int64_t aMSecs) {
  // The other fixed-length steps, from seconds to days, end here, so they all cross 30 December
  // 1899 correctly.
  return FromLinearMSecs(LinearMSecs(aValue) + aMSecs);
}

TDateTime IncDay(TDateTime aValue, int64_t aDays) {
  // Two days after -1.25 is 1.25, 31 December at 06:00; adding 2 to the double would give 0.75, or
  // 18:00 a day early.
  return IncMilliSecond(aValue, aDays * kMSecsPerDay);
}

TDateTime IncHour(TDateTime aValue, int64_t aHours) {
  return IncMilliSecond(aValue, aHours * 3600000);
}

TDateTime IncMinute(TDateTime aValue, int64_t aMinutes) {
  return IncMilliSecond(aValue, aMinutes * 60000);
}

TDateTime IncSecond(TDateTime aValue, int64_t aSeconds) {
  return IncMilliSecond(aValue, aSeconds * 1000);
}

TDateTime IncMonth(TDateTime aValue, int aMonths) {
  const TTimeStamp stamp = DateTimeToTimeStamp(aValue);
  int y, m, d;
  DecodeDayNumber(stamp.Date, y, m, d);
  // Months are counted from zero on one line so that division carries the year. January 2024 less
  // one is 24288 - 1 = 24287, giving year 2023 and remainder 11, December.
  int64_t months = static_cast<int64_t>(y) * 12 + (m - 1) + aMonths;
  const int ny = static_cast<int>(months / 12);
  const int nm = static_cast<int>(months % 12) + 1;
  const int days = DaysInAMonth(ny, nm);
  // 31 January 2024 plus one month finds 29 days in February and becomes the 29th. The shortened
  // day is not remembered, so going back a month gives 29 January.
  if (d > days) d = days;
  // Raises when the target year is outside 1 to 9999; the month arithmetic above relies on this
  // check.
  const TDateTime date = EncodeDate(ny, nm, d);
  // The time is joined by Compose because the new date may be negative even when the old one was
  // not.
  return Compose(static_cast<int64_t>(date) + DateDelta, stamp.Time);
}

// 29 February 2024 plus one year becomes 28 February 2025 through the month-end rule of IncMonth.
TDateTime IncYear(TDateTime aValue, int aYears) { return IncMonth(aValue, aYears * 12); }

int DaysBetween(TDateTime aNow, TDateTime aThen) {
  // Counts full 24-hour spans, not changes of date: 23:00 to 01:00 the next day gives 0.
  int64_t span = LinearMSecs(aNow) - LinearMSecs(aThen);
  if (span < 0) span = -span;
  return static_cast<int>(span / kMSecsPerDay);
}

// ---------------------------------------------------------------------------
// FormatDateTime

namespace {

// Maps ASCII letters and no others, independent of the locale, so the bytes of accented UTF-8
// characters pass unchanged.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Text that ends before the word does not match. An empty word matches anywhere, which
// TDateScanner::Word has to rule out.
bool StartsWithNoCase(const std::string& s, size_t pos, const char* what) {
  for (size_t i = 0; what[i]; ++i) {
    if (pos + i >= s.size() || Upper(s[pos + i]) != Upper(what[i])) return false;
  }
  return true;
}

// Decodes the moment once, then interprets the pattern and gathers the output in FOut. Append
// calls itself for patterns that stand for a settings format.
class TDateFormatter {
 public:
  TDateFormatter(TDateTime aValue, const TFormatSettings& aSettings)
      : FSettings(aSettings), FStamp(DateTimeToTimeStamp(aValue)) {
    DecodeDayNumber(FStamp.Date, FYear, FMonth, FDay);
    int t = FStamp.Time;
    FMSec = t % 1000;
    t /= 1000;
    FSec = t % 60;
    t /= 60;
    FMin = t % 60;
    FHour = t / 60;
  }

  std::string Run(const std::string& aFormat) {
    // FOut is never cleared, so one formatter serves one Run.
    Append(aFormat.empty() ? std::string("C") : aFormat, 0);
    return FOut;
  }

 private:
  void Number(int aValue, int aDigits) {
    char buf[16];
    // The width is a minimum: 12 with one digit still prints "12", and 5 with two prints "05".
    std::snprintf(buf, sizeof buf, "%0*d", aDigits, aValue);
    FOut += buf;
  }

  // True when an am/pm specifier follows position aPos outside quotes.
  static bool TwelveHourClockAhead(const std::string& f, size_t aPos) {
    for (size_t i = aPos; i < f.size(); ++i) {
      const char c = f[i];
      // Quoted text is skipped, so a literal "a/p" does not switch to the 12-hour clock. After an
      // unclosed quote the rest is literal and there is nothing more to find.
      if (c == '"' || c == '\'') {
        const size_t close = f.find(c, i + 1);
        if (close == std::string::npos) return false;
        i = close;
      } else if (Upper(c) == 'A' &&
                 (StartsWithNoCase(f, i, "AM/PM") || StartsWithNoCase(f, i, "A/P") ||
                  StartsWithNoCase(f, i, "AMPM"))) {
        return true;
      }
    }
    return false;
  }

  void Append(const std::string& f, int aDepth) {
    // The caller's pattern is depth 0 and a settings format depth 1. That format may name another
    // at depth 2; anything deeper adds nothing, which ends the recursion.
    if (aDepth > 2) return;  // nested formats that name themselves
    char lastToken = ' ';
    size_t i = 0;
    bool use12 = false;
    bool use12Known = false;
    while (i < f.size()) {
      char c = f[i];
      char token = Upper(c);
      if (token >= 'A' && token <= 'Z') {
        // Separators and quoted text leave lastToken alone, so in "hh:mm" the m still follows the
        // h and means minutes. Any letter in between, even one without a meaning, breaks the link:
        // in "hh:nn mm" the mm is the month.
        if (token == 'M' && lastToken == 'H') token = 'N';
        lastToken = token;
      }
      size_t count = 1;
      // Extends count over the same letter in either case, so "Dd" is one run of two.
      auto takeRun = [&] {
        while (i + count < f.size() && Upper(f[i + count]) == Upper(c)) ++count;
      };
      switch (token) {
        case 'Y':
          takeRun();
          // 2005 prints "05" for one or two letters and "2005" for more.
          if (count <= 2)
            Number(FYear % 100, 2);
          else
            Number(FYear, 4);
          break;
        case 'E':
          takeRun();
          // The width is a minimum, so both forms print a four-digit year in full.
          Number(FYear, count <= 1 ? 1 : 2);
          break;
        case 'M':
          takeRun();
          // Month names need a month of at least 1, because a day before year 1 decodes as month 0
          // and would index before the table.
          if (count <= 2)
            Number(FMonth, static_cast<int>(count));
          else if (FMonth >= 1)
            FOut += count == 3 ? FSettings.ShortMonthNames[FMonth - 1]
                               : FSettings.LongMonthNames[FMonth - 1];
          break;
        case 'D':
          takeRun();
          if (count <= 2) {
            Number(FDay, static_cast<int>(count));
          } else if (count <= 4) {
            const int dow = (FStamp.Date % 7 + 7) % 7;  // 0 = Sunday
            FOut += count == 3 ? FSettings.ShortDayNames[dow] : FSettings.LongDayNames[dow];
          } else {
            // Five letters take the short date format, six or more the long one.
            Append(count == 5 ? FSettings.ShortDateFormat : FSettings.LongDateFormat,
                   aDepth + 1);
          }
          break;
        case 'H': {
          takeRun();
          // Looked up once, at the first hour in this pattern. The search stays within that
          // pattern, so a marker in an enclosing or nested format has no influence.
          if (!use12Known) {
            use12 = TwelveHourClockAhead(f, i + count);
            use12Known = true;
          }
          int h = FHour;
          if (use12) {
            // On the 12-hour clock 0 and 12 both show as 12, and 13 shows as 1.
            h %= 12;
            if (h == 0) h = 12;
          }
          Number(h, count <= 1 ? 1 : 2);
          break;
        }
        case 'N':
          takeRun();
          Number(FMin, count <= 1 ? 1 : 2);
          break;
        case 'S':
          takeRun();
          Number(FSec, count <= 1 ? 1 : 2);
          break;
        case 'Z':
          takeRun();
          // 7 ms prints "7" for z or zz and "007" from three letters on.
          Number(FMSec, count <= 2 ? 1 : 3);
          break;
        case 'T':
          takeRun();
          Append(count == 1 ? FSettings.ShortTimeFormat : FSettings.LongTimeFormat, aDepth + 1);
          break;
        case 'C':
          takeRun();
          // A run of c counts as one. The time is left out only when the rounded stamp is exactly
          // midnight.
          Append(FSettings.ShortDateFormat, aDepth + 1);
          if (FStamp.Time != 0) {
            FOut += ' ';
            Append(FSettings.LongTimeFormat, aDepth + 1);
          }
          break;
        case 'A': {
          // Noon counts as pm. A marker is consumed whole by setting count; a lone a is copied as
          // ordinary text.
          const bool pm = FHour >= 12;
          if (StartsWithNoCase(f, i, "AM/PM")) {
            // The marker takes the case of its first letter as written.
            const size_t at = pm ? i + 3 : i;
            FOut += f[at];
            FOut += f[at + 1];
            count = 5;
          } else if (StartsWithNoCase(f, i, "A/P")) {
            FOut += pm ? f[i + 2] : f[i];
            count = 3;
          } else if (StartsWithNoCase(f, i, "AMPM")) {
            FOut += pm ? FSettings.TimePMString : FSettings.TimeAMString;
            count = 4;
          } else {
            FOut += c;
          }
          break;
        }
        case '/':
          FOut += FSettings.DateSeparator;
          break;
        case ':':
          FOut += FSettings.TimeSeparator;
          break;
        case '"':
        case '\'': {
          const size_t close = f.find(c, i + 1);
          // Without a closing quote the rest of the pattern is literal and ends the loop. An empty
          // pair of quotes prints nothing.
          if (close == std::string::npos) {
            FOut.append(f, i + 1, std::string::npos);
            count = f.size() - i;
          } else {
            FOut.append(f, i + 1, close - i - 1);
            count = close - i + 1;
          }
          break;
        }
        default:
          FOut += c;
          break;
      }
      // count is 1 unless the branch consumed a longer run, marker or quoted text.
      i += count;
    }
  }

  // Held by reference, so the settings must outlive the formatter.
  const TFormatSettings& FSettings;
  TTimeStamp FStamp;
  int FYear = 0, FMonth = 0, FDay = 0, FHour = 0, FMin = 0, FSec = 0, FMSec = 0;
  std::string FOut;
};

}  // namespace

std::string FormatDateTime(const std::string& aFormat, TDateTime aValue,
                           const TFormatSettings& aSettings) {
  return TDateFormatter(aValue, aSettings).Run(aFormat);
}

std::string DateToStr(TDateTime aValue, const TFormatSettings& aSettings) {
  return FormatDateTime("ddddd", aValue, aSettings);
}

std::string TimeToStr(TDateTime aValue, const TFormatSettings& aSettings) {
  return FormatDateTime("tt", aValue, aSettings);
}

std::string DateTimeToStr(TDateTime aValue, const TFormatSettings& aSettings) {
  return FormatDateTime("c", aValue, aSettings);
}

// ---------------------------------------------------------------------------
// Parsing

namespace {

// Reads a text from left to right with Pos as the cursor. The readers skip blanks first, advance
// past what they accept and return false otherwise. A true result covers only the part read, so
// callers must also check AtEnd.
class TDateScanner {
 public:
  TDateScanner(const std::string& aText, const TFormatSettings& aSettings)
      : FText(aText), FSettings(aSettings) {}

  size_t Pos = 0;

  bool AtEnd() {
    // Trailing blanks are passed over, so they do not count as leftover text.
    Blanks();
    return Pos >= FText.size();
  }

  void Blanks() {
    while (Pos < FText.size() && FText[Pos] == ' ') ++Pos;
  }

  // A run of at most four digits (a longer run fails).
  bool Number(int& aValue, int& aDigits) {
    Blanks();
    size_t p = Pos;
    int v = 0;
    while (p < FText.size() && FText[p] >= '0' && FText[p] <= '9') {
      // A fifth digit rejects the whole run instead of leaving it for the next reader. It also
      // keeps v at 9999 or less.
      if (p - Pos >= 4) return false;
      v = v * 10 + (FText[p] - '0');
      ++p;
    }
    if (p == Pos) return false;
    aDigits = static_cast<int>(p - Pos);
    aValue = v;
    Pos = p;
    return true;
  }

  bool Char(char aChar) {
    Blanks();
    if (Pos < FText.size() && FText[Pos] == aChar) {
      ++Pos;
      return true;
    }
    return false;
  }

  bool Word(const std::string& aWord) {
    Blanks();
    // An empty marker in the settings would match everywhere without consuming anything and turn
    // each time into an AM time.
    if (aWord.empty() || !StartsWithNoCase(FText, Pos, aWord.c_str())) return false;
    Pos += aWord.size();
    return true;
  }

  // The order of day, month and year in the short date format.
  char DateOrder() const {
    // The first day, month or year letter decides the order; a year in front implies year, month,
    // day. Without such a letter the day comes first.
    for (char c : FSettings.ShortDateFormat) {
      const char u = Upper(c);
      if (u == 'D') return 'D';
      if (u == 'M') return 'M';
      if (u == 'Y' || u == 'E') return 'Y';
    }
    return 'D';
  }

  bool ScanDate(TDateTime& aValue) {
    int n1, n2, n3 = 0, l1, l2, l3 = 0;
    const char sep = FSettings.DateSeparator;
    if (!Number(n1, l1) || !Char(sep) || !Number(n2, l2)) return false;
    int y, m, d;
    int yearDigits;
    const char order = DateOrder();
    // The third part is optional. Whatever follows a date without a year, such as a time, is left
    // for the caller.
    if (Char(sep)) {
      if (!Number(n3, l3)) return false;
      switch (order) {
        case 'M': m = n1; d = n2; y = n3; yearDigits = l3; break;
        case 'Y': y = n1; m = n2; d = n3; yearDigits = l1; break;
        default: d = n1; m = n2; y = n3; yearDigits = l3; break;
      }
      // The count of digits typed decides, not the value: "24" is expanded, while "0024" stays
      // year 24.
      if (yearDigits <= 2) {
        const int window = FSettings.TwoDigitYearCenturyWindow;
        // The first year of the 100-year window. With current year 2024 and window 50 it is 1974:
        // 24 becomes 1924, lies before it and moves to 2024, while 80 becomes 1980 and stays.
        const int century = CurrentYear() - window;
        y += century / 100 * 100;
        if (window > 0 && y < century) y += 100;
      }
    } else {
      y = CurrentYear();
      // With two numbers, a year-first order reads month and day, like the month-first order.
      if (order == 'D') {
        d = n1;
        m = n2;
      } else {
        m = n1;
        d = n2;
      }
    }
    // Impossible dates such as 31 February, or a month of 13, are rejected here.
    return TryEncodeDate(y, m, d, aValue);
  }

  bool ScanTime(TDateTime& aValue) {
    // -1 means no marker was read. The marker may stand before or after the time; a second one is
    // not consumed and so fails the caller's end check.
    int baseHour = -1;
    if (Word(FSettings.TimeAMString) || Word("AM"))
      baseHour = 0;
    else if (Word(FSettings.TimePMString) || Word("PM"))
      baseHour = 12;
    int hour, min = 0, sec = 0, msec = 0, digits;
    if (!Number(hour, digits)) return false;
    if (Char(FSettings.TimeSeparator)) {
      if (!Number(min, digits)) return false;
      if (Char(FSettings.TimeSeparator)) {
        if (!Number(sec, digits)) return false;
        // The number is a count of milliseconds, not a decimal fraction: "10:20:30,5" is 5 ms. A
        // separator without digits fails.
        if (Char(FSettings.DecimalSeparator) && !Number(msec, digits)) return false;
      }
    }
    if (baseHour < 0) {
      if (Word(FSettings.TimeAMString) || Word("AM"))
        baseHour = 0;
      else if (Word(FSettings.TimePMString) || Word("PM"))
        baseHour = 12;
    }
    if (baseHour >= 0) {
      // With a marker the hour must be 1 to 12. 12 becomes 0 before the base is added, so 12 AM is
      // 0, 12 PM is 12 and 1 PM is 13.
      if (hour == 0 || hour > 12) return false;
      if (hour == 12) hour = 0;
      hour += baseHour;
    }
    return TryEncodeTime(hour, min, sec, msec, aValue);
  }

 private:
  // Text and settings are referenced, not copied, and must outlive the scanner.
  const std::string& FText;
  const TFormatSettings& FSettings;
};

}  // namespace

bool TryStrToDate(const std::string& aText, TDateTime& aValue,
                  const TFormatSettings& aSettings) {
  TDateScanner scan(aText, aSettings);
  TDateTime v;
  // Scans into a local, so aValue keeps its old content when the date is wrong or text follows it.
  if (!scan.ScanDate(v) || !scan.AtEnd()) return false;
  aValue = v;
  return true;
}

bool TryStrToTime(const std::string& aText, TDateTime& aValue,
                  const TFormatSettings& aSettings) {
  TDateScanner scan(aText, aSettings);
  TDateTime v;
  if (!scan.ScanTime(v) || !scan.AtEnd()) return false;
  aValue = v;
  return true;
}

bool TryStrToDateTime(const std::string& aText, TDateTime& aValue,
                      const TFormatSettings& aSettings) {
  TDateScanner scan(aText, aSettings);
  // time starts at 0 so that a date alone means midnight.
  TDateTime date, time = 0;
  if (scan.ScanDate(date) && (scan.AtEnd() || (scan.ScanTime(time) && scan.AtEnd()))) {
    aValue = date < 0 ? date - time : date + time;
    return true;
  }
  // Starts again from the beginning of the text with a new scanner, because the first one may have
  // moved on before failing.
  return TryStrToTime(aText, aValue, aSettings);
}

TDateTime StrToDate(const std::string& aText, const TFormatSettings& aSettings) {
  TDateTime v;
  if (!TryStrToDate(aText, v, aSettings))
    throw EConvertError(Replace1("'%s' não é uma data válida", aText));
  return v;
}

TDateTime StrToTime(const std::string& aText, const TFormatSettings& aSettings) {
  TDateTime v;
  if (!TryStrToTime(aText, v, aSettings))
    throw EConvertError(Replace1("'%s' não é um horário válido", aText));
  return v;
}

TDateTime StrToDateTime(const std::string& aText, const TFormatSettings& aSettings) {
  TDateTime v;
  if (!TryStrToDateTime(aText, v, aSettings))
    throw EConvertError(Replace1("'%s' não é uma data e hora válida", aText));
  return v;
}

TDateTime StrToDateDef(const std::string& aText, TDateTime aDefault,
                       const TFormatSettings& aSettings) {
  TDateTime v;
  // The default is returned unchecked, and the caller cannot tell it from a date that was read.
  return TryStrToDate(aText, v, aSettings) ? v : aDefault;
}

TDateTime StrToTimeDef(const std::string& aText, TDateTime aDefault,
                       const TFormatSettings& aSettings) {
  TDateTime v;
  return TryStrToTime(aText, v, aSettings) ? v : aDefault;
}

TDateTime StrToDateTimeDef(const std::string& aText, TDateTime aDefault,
                           const TFormatSettings& aSettings) {
  TDateTime v;
  return TryStrToDateTime(aText, v, aSettings) ? v : aDefault;
}

}  // namespace rtl
