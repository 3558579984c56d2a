// DateUtils: TDateTime and the platform's civil date routines, the date-time
// pattern language of FormatDateTime, and parsing of dates and times by the
// calling thread's format settings.
//
// A TDateTime is a double of days since 30 December 1899; its fraction is the
// time of day. Before that day the value is negative and the fraction still
// counts forwards from midnight: -1.25 is 29 December 1899, 06:00.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/Exception.h"
#include "platform/rtl/FormatSettings.h"

namespace rtl {

using TDateTime = double;

constexpr int HoursPerDay = 24;
constexpr int MinsPerHour = 60;
constexpr int SecsPerMin = 60;
constexpr int MSecsPerSec = 1000;
constexpr int MinsPerDay = HoursPerDay * MinsPerHour;
constexpr int SecsPerDay = MinsPerDay * SecsPerMin;
constexpr int MSecsPerDay = SecsPerDay * MSecsPerSec;
// Days between 1 January 0001 and 30 December 1899.
constexpr int DateDelta = 693594;

// A moment split into whole days since 1 January 0001 (day 1) and
// milliseconds since midnight.
struct TTimeStamp {
  int Time = 0;  // milliseconds since midnight
  int Date = 0;  // day number, 1 = 1 January 0001
};

// Conversion between the two representations. The value is rounded to the
// nearest millisecond. Raises EConvertError for NaN, infinity or values far
// outside the years 1 to 9999.
TTimeStamp DateTimeToTimeStamp(TDateTime aValue);
TDateTime TimeStampToDateTime(const TTimeStamp& aStamp);

// True for the leap years of the Gregorian calendar.
bool IsLeapYear(int aYear) noexcept;
// Days of a month (1..12) in a year; 0 for a month out of range.
int DaysInAMonth(int aYear, int aMonth) noexcept;
// The days of a month in a year, as DaysInAMonth.
int MonthDays(bool aLeapYear, int aMonth) noexcept;
// Days of the month of the given moment.
int DaysInMonth(TDateTime aValue);
// True for a date of the Gregorian calendar with a year from 1 to 9999.
bool IsValidDate(int aYear, int aMonth, int aDay) noexcept;
// True for a time with hour < 24, minute < 60, second < 60, ms < 1000.
bool IsValidTime(int aHour, int aMin, int aSec, int aMSec) noexcept;

// Builds a date; false (and aValue untouched) when the date is not valid.
bool TryEncodeDate(int aYear, int aMonth, int aDay, TDateTime& aValue) noexcept;
// Builds a time of day as a fraction; false when the time is not valid.
bool TryEncodeTime(int aHour, int aMin, int aSec, int aMSec, TDateTime& aValue) noexcept;
bool TryEncodeDateTime(int aYear, int aMonth, int aDay, int aHour, int aMin, int aSec,
                       int aMSec, TDateTime& aValue) noexcept;
// As the Try forms; raise EConvertError for an invalid date or time.
TDateTime EncodeDate(int aYear, int aMonth, int aDay);
TDateTime EncodeTime(int aHour, int aMin, int aSec, int aMSec);
TDateTime EncodeDateTime(int aYear, int aMonth, int aDay, int aHour, int aMin, int aSec,
                         int aMSec);
// Splits a moment. A day before 1 January 0001 decodes as 0/0/0.
void DecodeDate(TDateTime aValue, int& aYear, int& aMonth, int& aDay);
void DecodeTime(TDateTime aValue, int& aHour, int& aMin, int& aSec, int& aMSec);
void DecodeDateTime(TDateTime aValue, int& aYear, int& aMonth, int& aDay, int& aHour,
                    int& aMin, int& aSec, int& aMSec);

// The current local date and time, today at midnight, the time of day now.
TDateTime Now();
TDateTime Date();
TDateTime Time();
// The current local year.
int CurrentYear();

// Day of the week, 1 = Sunday .. 7 = Saturday.
int DayOfWeek(TDateTime aValue);
int YearOf(TDateTime aValue);
int MonthOf(TDateTime aValue);
int DayOf(TDateTime aValue);
int HourOf(TDateTime aValue);
int MinuteOf(TDateTime aValue);
int SecondOf(TDateTime aValue);
int MilliSecondOf(TDateTime aValue);
// The date part (time 00:00) and the time part of a moment.
TDateTime DateOf(TDateTime aValue);
TDateTime TimeOf(TDateTime aValue);
// The first moment (00:00:00.000) and the last (23:59:59.999) of its month.
TDateTime StartOfTheMonth(TDateTime aValue);
TDateTime EndOfTheMonth(TDateTime aValue);

// Moves a moment; the time of day is kept. IncMonth and IncYear keep the day
// when the target month has it and take the month's last day otherwise.
TDateTime IncDay(TDateTime aValue, int64_t aDays = 1);
TDateTime IncMonth(TDateTime aValue, int aMonths = 1);
TDateTime IncYear(TDateTime aValue, int aYears = 1);
TDateTime IncHour(TDateTime aValue, int64_t aHours = 1);
TDateTime IncMinute(TDateTime aValue, int64_t aMinutes = 1);
TDateTime IncSecond(TDateTime aValue, int64_t aSeconds = 1);
TDateTime IncMilliSecond(TDateTime aValue, int64_t aMSecs = 1);
// Whole days between two moments: the absolute difference, truncated.
int DaysBetween(TDateTime aNow, TDateTime aThen);

// Formats a moment by the pattern language:
//   c       short date, then long time unless the time is exactly midnight
//   d dd    day (dd with a leading zero); ddd dddd short and long day name;
//   ddddd   short date format; dddddd long date format
//   e ee    year of the era (the Gregorian year)
//   m mm    month, or minutes right after an h or hh; mmm mmmm month names
//   yy yyyy two- or four-digit year
//   h hh    hour (12-hour clock when an am/pm specifier follows)
//   n nn    minutes; s ss seconds; z zzz milliseconds
//   t tt    short and long time format
//   am/pm a/p  12-hour markers in the case written; ampm the settings' texts
//   /  :    the date and the time separator
//   "..." '...'  literal text
// Letters are recognised in either case; other characters are copied. An
// empty pattern formats as "c".
std::string FormatDateTime(const std::string& aFormat, TDateTime aValue,
                           const TFormatSettings& aSettings = FormatSettings());
std::string DateToStr(TDateTime aValue, const TFormatSettings& aSettings = FormatSettings());
std::string TimeToStr(TDateTime aValue, const TFormatSettings& aSettings = FormatSettings());
std::string DateTimeToStr(TDateTime aValue,
                          const TFormatSettings& aSettings = FormatSettings());

// Parses a date in the order of ShortDateFormat (day, month, year for the
// Brazilian settings) with DateSeparator; a missing year is the current one,
// a two-digit year follows TwoDigitYearCenturyWindow. Times are hours with
// optional minutes, seconds and milliseconds (after DecimalSeparator) and an
// optional AM/PM marker. A date-time is a date optionally followed by a time;
// a time alone is taken too. Blanks around the parts are allowed.
bool TryStrToDate(const std::string& aText, TDateTime& aValue,
                  const TFormatSettings& aSettings = FormatSettings());
bool TryStrToTime(const std::string& aText, TDateTime& aValue,
                  const TFormatSettings& aSettings = FormatSettings());
bool TryStrToDateTime(const std::string& aText, TDateTime& aValue,
                      const TFormatSettings& aSettings = FormatSettings());
// As the Try forms; raise EConvertError "'<text>' não é uma data válida",
// "'<text>' não é um horário válido" or "'<text>' não é uma data e hora válida".
TDateTime StrToDate(const std::string& aText,
                    const TFormatSettings& aSettings = FormatSettings());
TDateTime StrToTime(const std::string& aText,
                    const TFormatSettings& aSettings = FormatSettings());
TDateTime StrToDateTime(const std::string& aText,
                        const TFormatSettings& aSettings = FormatSettings());
// As the Try forms; aDefault when the text does not read.
TDateTime StrToDateDef(const std::string& aText, TDateTime aDefault,
                       const TFormatSettings& aSettings = FormatSettings());
TDateTime StrToTimeDef(const std::string& aText, TDateTime aDefault,
                       const TFormatSettings& aSettings = FormatSettings());
TDateTime StrToDateTimeDef(const std::string& aText, TDateTime aDefault,
                           const TFormatSettings& aSettings = FormatSettings());

}  // namespace rtl
