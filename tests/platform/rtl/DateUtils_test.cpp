/*
 * Checks dates held as a double: whole days counted from 30 December 1899, with the time of day as
 * the fraction. The tests go from encoding and decoding single dates to moving moments, formatting
 * by pattern and parsing text. Negative values run through many of them, because there the
 * fraction still counts forward from midnight and plain addition or flooring gives wrong answers.
 * Formatting and parsing take their separators and field order from settings, either passed in or
 * belonging to the thread. The Try forms return false and leave the output untouched, while the
 * plain forms raise EConvertError.
 */
#include "platform/rtl/DateUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace rtl {
namespace {

// Days of the week run from 1 for Sunday to 7 for Saturday. 1 March 1900 is 61, that is 2 for 1
// January plus 31 and 28 days, since 1900 has no leap day.
TEST(DateUtils, KnownDayNumbers) {
  struct Case {
    int y, m, d;
    double value;
    int dayOfWeek;
  };
  const Case cases[] = {
      {1899, 12, 30, 0, 7},      {1900, 1, 1, 2, 2},        {1899, 12, 29, -1, 6},
      {2000, 1, 1, 36526, 7},    {2024, 2, 29, 45351, 5},   {1, 1, 1, -693593, 2},
      {9999, 12, 31, 2958465, 6}, {1900, 3, 1, 61, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d);
    EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.value);
    EXPECT_EQ(DayOfWeek(c.value), c.dayOfWeek);
  }
}

TEST(DateUtils, EveryDayRoundTripsAndFollowsTheCalendar) {
  // Walk every day of years 1..9999: each decodes to the date that encodes
  // to it, and the next day is the calendar successor.
  TDateTime v = EncodeDate(1, 1, 1);
  // A calendar kept by hand beside the day number; it depends on DaysInAMonth for where each month
  // ends.
  int y = 1, m = 1, d = 1;
  int checked = 0;
  while (true) {
    int dy, dm, dd;
    DecodeDate(v, dy, dm, dd);
    // Stops at the first mismatch, since later days would most likely fail too and flood the
    // output.
    if (dy != y || dm != m || dd != d) {
      ADD_FAILURE() << "value " << v << " decodes to " << dy << "-" << dm << "-" << dd
                    << ", expected " << y << "-" << m << "-" << d;
      break;
    }
    ++checked;
    // Tested before stepping on, so the last day is counted and year 10000 is never reached.
    if (y == 9999 && m == 12 && d == 31) break;
    if (++d > DaysInAMonth(y, m)) {
      d = 1;
      if (++m > 12) {
        m = 1;
        ++y;
      }
    }
    v += 1;
  }
  // Days below zero, days above zero, and day zero itself.
  EXPECT_EQ(checked, 2958465 + 693593 + 1);
}

TEST(DateUtils, LeapYearsAndMonthLengths) {
  // 2000 divides by 400 and is a leap year; 1900 and 2100 divide by 100 but not by 400 and are
  // not.
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_TRUE(IsLeapYear(2024));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_FALSE(IsLeapYear(2100));
  EXPECT_FALSE(IsLeapYear(2023));
  EXPECT_EQ(DaysInAMonth(1900, 2), 28);
  EXPECT_EQ(DaysInAMonth(2000, 2), 29);
  EXPECT_EQ(DaysInAMonth(2024, 4), 30);
  // A month outside 1 to 12 gives 0 days rather than an exception.
  EXPECT_EQ(DaysInAMonth(2024, 13), 0);
  EXPECT_EQ(MonthDays(true, 2), 29);
  EXPECT_EQ(DaysInMonth(EncodeDate(2100, 2, 10)), 28);
  EXPECT_TRUE(IsValidDate(2000, 2, 29));
  EXPECT_FALSE(IsValidDate(1900, 2, 29));
  // Years run from 1 to 9999.
  EXPECT_FALSE(IsValidDate(0, 1, 1));
  EXPECT_FALSE(IsValidDate(10000, 1, 1));
}

TEST(DateUtils, EncodeErrorsAndTryForms) {
  EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
  EXPECT_THROW(EncodeDate(2024, 0, 1), EConvertError);
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  EXPECT_THROW(EncodeTime(10, 60, 0, 0), EConvertError);
  EXPECT_THROW(EncodeDateTime(2024, 1, 1, 0, 0, 0, 1000), EConvertError);
  // Must survive both failed calls below unchanged.
  TDateTime v = 123;
  EXPECT_FALSE(TryEncodeDate(2024, 2, 30, v));
  EXPECT_FALSE(TryEncodeTime(-1, 0, 0, 0, v));
  EXPECT_EQ(v, 123);
  // 18 of 24 hours is 0.75 of a day.
  EXPECT_TRUE(TryEncodeTime(18, 0, 0, 0, v));
  EXPECT_EQ(v, 0.75);
  int y, m, d;
  // Neither NaN nor a huge value can be turned into a day number, so decoding raises an error.
  EXPECT_THROW(DecodeDate(std::nan(""), y, m, d), EConvertError);
  EXPECT_THROW(DecodeDate(1e300, y, m, d), EConvertError);
}

TEST(DateUtils, TimeOfDayBeforeAndAfterTheEpoch) {
  // Before 30 December 1899 the fraction is subtracted but still means the
  // time of day counted from midnight.
  EXPECT_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1.25);
  EXPECT_EQ(EncodeDateTime(1899, 12, 30, 6, 0, 0, 0), 0.25);
  struct Case {
    double value;
    int y, mo, d, h, mi, s, ms;
  };
  // Decoding truncates the day toward zero and reads the size of the fraction as the time: -2.5 is
  // day -2 at noon, where flooring would give day -3. Times go to the nearest millisecond, and a
  // carry may move the date on.
  const Case cases[] = {
      {-1.25, 1899, 12, 29, 6, 0, 0, 0},
      {-2.5, 1899, 12, 28, 12, 0, 0, 0},
      {45351 + 86399999.0 / 86400000.0, 2024, 2, 29, 23, 59, 59, 999},
      // 23:59:59.9996 rounds to the next midnight, not to a 24th hour.
      {45351 + (86400000.0 - 0.4) / 86400000.0, 2024, 3, 1, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(c.value, y, mo, d, h, mi, s, ms);
    // Compared as vectors so that a failure prints all seven fields at once.
    EXPECT_EQ((std::vector<int>{y, mo, d, h, mi, s, ms}),
              (std::vector<int>{c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms}));
  }
  // The date and time fields all differ, so an accessor that returned the wrong one would be
  // noticed.
  const TDateTime t = EncodeDateTime(2024, 3, 5, 14, 7, 9, 45);
  EXPECT_EQ(YearOf(t), 2024);
  EXPECT_EQ(MonthOf(t), 3);
  EXPECT_EQ(DayOf(t), 5);
  EXPECT_EQ(HourOf(t), 14);
  EXPECT_EQ(MinuteOf(t), 7);
  EXPECT_EQ(SecondOf(t), 9);
  EXPECT_EQ(MilliSecondOf(t), 45);
  EXPECT_EQ(DateOf(t), EncodeDate(2024, 3, 5));
  EXPECT_DOUBLE_EQ(TimeOf(t), EncodeTime(14, 7, 9, 45));
  // The date part is cut toward zero, giving -1 and not -2, and the time part comes back positive.
  EXPECT_EQ(DateOf(-1.25), -1);
  EXPECT_DOUBLE_EQ(TimeOf(-1.25), 0.25);
}

TEST(DateUtils, MovingMoments) {
  // Seconds and milliseconds are zero, and the time defaults to midnight.
  const auto dt = [](int y, int mo, int d, int h = 0, int mi = 0) {
    return EncodeDateTime(y, mo, d, h, mi, 0, 0);
  };
  struct Case {
    const char* what;
    TDateTime got, want;
  };
  // Month steps keep the day and clamp it to the length of the target month, so 31 January goes to
  // 29 February 2024. Day steps across the epoch cannot simply add: -1.25 + 2 is 0.75, which reads
  // as 18:00 on 30 December, while the right answer is 1.25, 06:00 on 31 December.
  const Case cases[] = {
      {"month end to short month", IncMonth(dt(2024, 1, 31)), dt(2024, 2, 29)},
      {"back over a year end", IncMonth(dt(2024, 1, 15, 10, 30), -2), dt(2023, 11, 15, 10, 30)},
      {"forward over a year end", IncMonth(dt(2023, 12, 15, 10, 30)), dt(2024, 1, 15, 10, 30)},
      {"leap day plus a year", IncYear(dt(2024, 2, 29)), dt(2025, 2, 28)},
      {"leap day plus four years", IncYear(dt(2024, 2, 29), 4), dt(2028, 2, 29)},
      {"days keep the time", IncDay(dt(2024, 2, 28, 9), 2), dt(2024, 3, 1, 9)},
      {"days across the epoch", IncDay(dt(1899, 12, 29, 6), 2), dt(1899, 12, 31, 6)},
      {"days back across the epoch", IncDay(dt(1899, 12, 31, 6), -3), dt(1899, 12, 28, 6)},
      {"hours over midnight", IncHour(dt(2024, 12, 31, 23), 2), dt(2025, 1, 1, 1)},
      {"minutes", IncMinute(dt(2024, 1, 1, 0, 59), 2), dt(2024, 1, 1, 1, 1)},
      {"seconds back", IncSecond(dt(2024, 1, 1), -1), EncodeDateTime(2023, 12, 31, 23, 59, 59, 0)},
      {"start of month", StartOfTheMonth(dt(2024, 2, 17, 13)), dt(2024, 2, 1)},
      {"end of month", EndOfTheMonth(dt(2024, 2, 17, 13)),
       EncodeDateTime(2024, 2, 29, 23, 59, 59, 999)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Compared as text down to the millisecond, because doubles reached by different arithmetic
    // may differ in their last bits.
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", c.got),
              FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", c.want));
  }
}

// From 1 March 11:00 to 5 March 10:00 is 3 days and 23 hours, so 3, in either argument order.
// Across the epoch the raw values mislead: -1.25 and about 1.21 lie some 2.46 apart, though less
// than two days have passed.
TEST(DateUtils, DaysBetweenTruncatesTheAbsoluteSpan) {
  const TDateTime a = EncodeDateTime(2024, 3, 5, 10, 0, 0, 0);
  const TDateTime b = EncodeDateTime(2024, 3, 1, 11, 0, 0, 0);
  EXPECT_EQ(DaysBetween(a, b), 3);
  EXPECT_EQ(DaysBetween(b, a), 3);
  EXPECT_EQ(DaysBetween(EncodeDate(2024, 3, 1), EncodeDate(2024, 2, 1)), 29);
  EXPECT_EQ(DaysBetween(a, a), 0);
  // 29 Dec 1899 06:00 to 31 Dec 1899 05:00 is one day and 23 hours.
  EXPECT_EQ(DaysBetween(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0),
                        EncodeDateTime(1899, 12, 31, 5, 0, 0, 0)),
            1);
}

TEST(DateUtils, FormatDateTimePatterns) {
  const TDateTime t = EncodeDateTime(2024, 3, 5, 14, 7, 9, 45);  // a Tuesday
  struct Case {
    const char* pattern;
    const char* text;
  };
  // The length of a letter run picks the form: d and dd give numbers, ddd and dddd names, ddddd
  // and dddddd whole dates. A run of m means minutes when it follows hours, even across quoted
  // text, and the month otherwise, so "mm hh mm" gives 03 14 07; n is minutes in any place. An
  // am/pm marker switches even the hours before it to the 12-hour clock, and an unclosed quote
  // runs to the end.
  const Case cases[] = {
      {"dd/mm/yyyy", "05/03/2024"},
      {"d/m/yy", "5/3/24"},
      {"y yyy", "24 2024"},
      {"e", "2024"},
      {"ddd dddd", "ter terça-feira"},
      {"mmm mmmm", "mar março"},
      {"ddddd", "05/03/2024"},
      {"dddddd", "terça-feira, 5 de março de 2024"},
      {"hh:mm:ss", "14:07:09"},
      {"hh'h'mm", "14h07"},
      {"mm hh mm", "03 14 07"},
      {"h:n:s.z", "14:7:9.45"},
      {"hh:nn:ss.zzz", "14:07:09.045"},
      {"t", "14:07"},
      {"tt", "14:07:09"},
      {"c", "05/03/2024 14:07:09"},
      {"", "05/03/2024 14:07:09"},
      {"hh:nn am/pm", "02:07 pm"},
      {"HH:NN AM/PM", "02:07 PM"},
      {"h A/P", "2 P"},
      {"h ampm", "2 PM"},
      {"YYYY-MM-DD\"T\"hh:mm:ss.zzz", "2024-03-05T14:07:09.045"},
      {"\"dia\" d 'de' mmmm", "dia 5 de março"},
      {"DD.MM.YYYY x", "05.03.2024 x"},
      {"'aberto", "aberto"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(FormatDateTime(c.pattern, t), c.text);
  }
  // Midnight: "c" leaves the time out; 12-hour clock shows 12 for hour 0.
  EXPECT_EQ(FormatDateTime("c", EncodeDate(2024, 3, 5)), "05/03/2024");
  EXPECT_EQ(FormatDateTime("h:nn a/p", EncodeTime(0, 30, 0, 0)), "12:30 a");
  // Day -1 plus a quarter of a day, so the time is 06:00 and not 18:00.
  EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn", -1.25), "29/12/1899 06:00");
}

TEST(DateUtils, FormattingFollowsTheGivenAndTheThreadSettings) {
  const TDateTime t = EncodeDateTime(2024, 3, 5, 14, 7, 9, 0);
  // Slash and colon in a pattern stand for the separators of the settings, which is why "dd/mm"
  // prints with a dash and "hh:nn" with a point below.
  TFormatSettings fs;
  fs.DateSeparator = '-';
  fs.TimeSeparator = '.';
  fs.ShortDateFormat = "yyyy/mm/dd";
  fs.LongTimeFormat = "hh:nn";
  EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn", t, fs), "05-03-2024 14.07");
  // Joins ShortDateFormat and LongTimeFormat of the given settings.
  EXPECT_EQ(DateTimeToStr(t, fs), "2024-03-05 14.07");
  EXPECT_EQ(DateToStr(t), "05/03/2024");
  EXPECT_EQ(TimeToStr(t), "14:07:09");
  // Must come before the change to the thread's settings: later tests parse dates with slashes and
  // rely on the defaults.
  TFormatSettingsGuard guard;
  FormatSettings().DateSeparator = '.';
  EXPECT_EQ(DateToStr(t), "05.03.2024");
}

TEST(DateUtils, ParsingDatesAndTimes) {
  const auto d = [](int y, int m, int dd) { return EncodeDate(y, m, dd); };
  struct Case {
    const char* text;
    bool ok;
    TDateTime value;
  };
  // The whole text must be used up, apart from blanks around it. Day and month may have one digit,
  // but a five-digit year, a date missing in the calendar or the wrong separator is refused.
  const Case dates[] = {
      {"05/03/2024", true, d(2024, 3, 5)},
      {" 5/3/2024 ", true, d(2024, 3, 5)},
      {"29/02/2024", true, d(2024, 2, 29)},
      {"29/02/2023", false, 0},
      {"31/04/2024", false, 0},
      {"2024-03-05", false, 0},
      {"05/03/2024x", false, 0},
      {"05/03/20245", false, 0},
      {"05/", false, 0},
      {"", false, 0},
  };
  for (const Case& c : dates) {
    SCOPED_TRACE(c.text);
    // A marker no case expects, so a failed parse can be shown to leave it alone.
    TDateTime v = -7;
    EXPECT_EQ(TryStrToDate(c.text, v), c.ok);
    EXPECT_EQ(v, c.ok ? c.value : -7);
  }
  const auto t = [](int h, int m, int s, int ms) { return EncodeTime(h, m, s, ms); };
  // Milliseconds follow the decimal separator, a comma here, so the form with a point fails. The
  // am/pm marker may stand before or after the time; 12:00 am is hour 0, and 13:00 with a marker
  // is refused.
  const Case times[] = {
      {"14:07", true, t(14, 7, 0, 0)},
      {"14:07:09", true, t(14, 7, 9, 0)},
      {"14:07:09,045", true, t(14, 7, 9, 45)},
      {"2:07 PM", true, t(14, 7, 0, 0)},
      {"12:00 am", true, t(0, 0, 0, 0)},
      {"AM 9:15", true, t(9, 15, 0, 0)},
      {"13:00 PM", false, 0},
      {"24:00", false, 0},
      {"10:60", false, 0},
      {"14:", false, 0},
      {"14:07:09.045", false, 0},
  };
  for (const Case& c : times) {
    SCOPED_TRACE(c.text);
    TDateTime v = -7;
    EXPECT_EQ(TryStrToTime(c.text, v), c.ok);
    EXPECT_EQ(v, c.ok ? c.value : -7);
  }
  EXPECT_EQ(StrToDateTime("05/03/2024 14:07:09"), EncodeDateTime(2024, 3, 5, 14, 7, 9, 0));
  EXPECT_EQ(StrToDateTime("05/03/2024"), d(2024, 3, 5));
  // A time alone falls on day zero, so the value is just the fraction.
  EXPECT_EQ(StrToDateTime("14:07"), t(14, 7, 0, 0));
  EXPECT_EQ(StrToDateTime("29/12/1899 06:00"), -1.25);
  TDateTime v = 3;
  // A good date does not save a bad time: the whole text is refused and v keeps its 3.
  EXPECT_FALSE(TryStrToDateTime("05/03/2024 25:00", v));
  EXPECT_FALSE(TryStrToDateTime("05/03/2024 14:07 x", v));
  EXPECT_EQ(v, 3);
}

TEST(DateUtils, TwoDigitYearsAndMissingYears) {
  const int now = CurrentYear();
  // With the window of 50 years a two-digit year lands in the 100 years that
  // end 49 years from now.
  const int soon = now + 1, long_ago = now - 49;
  EXPECT_EQ(YearOf(StrToDate("01/01/" + std::to_string(soon % 100))), soon);
  EXPECT_EQ(YearOf(StrToDate("01/01/" + std::to_string(long_ago % 100))), long_ago);
  // Without a year the current one is taken.
  EXPECT_EQ(StrToDate("05/03"), EncodeDate(now, 3, 5));
  EXPECT_EQ(YearOf(StrToDate("01/01/0024")), 24);  // four digits are taken as written
}

TEST(DateUtils, ParsingInOtherOrders) {
  // The order of the fields comes from ShortDateFormat, so the same digits are read month first
  // here.
  TFormatSettings mdy;
  mdy.ShortDateFormat = "mm/dd/yyyy";
  EXPECT_EQ(StrToDate("03/05/2024", mdy), EncodeDate(2024, 3, 5));
  TFormatSettings ymd;
  ymd.ShortDateFormat = "yyyy-mm-dd";
  // Needed as well as the format, since the separator is a setting of its own; the default
  // settings refuse this text.
  ymd.DateSeparator = '-';
  EXPECT_EQ(StrToDate("2024-03-05", ymd), EncodeDate(2024, 3, 5));
}

TEST(DateUtils, ParseErrorsNameTheText) {
  // Returns the error text, or a fixed phrase when nothing is thrown, so a missing error shows up
  // as a plain mismatch.
  const auto message = [](auto fn) {
    try {
      fn();
    } catch (const EConvertError& e) {
      return e.Message();
    }
    return std::string("(no error)");
  };
  EXPECT_EQ(message([] { StrToDate("32/01/2024"); }), "'32/01/2024' não é uma data válida");
  EXPECT_EQ(message([] { StrToTime("25:00"); }), "'25:00' não é um horário válido");
  EXPECT_EQ(message([] { StrToDateTime("amanhã"); }),
            "'amanhã' não é uma data e hora válida");
  // The fallback is returned only when the text cannot be parsed; the last line passes 1 and still
  // gets the parsed date.
  EXPECT_EQ(StrToDateDef("x", 12.5), 12.5);
  EXPECT_EQ(StrToTimeDef("x", 0.5), 0.5);
  EXPECT_EQ(StrToDateTimeDef("01/01/2000", 1), EncodeDate(2000, 1, 1));
}

TEST(DateUtils, NowIsAPlausibleLocalMoment) {
  const TDateTime now = Now();
  EXPECT_GE(YearOf(now), 2024);
  EXPECT_EQ(Date(), DateOf(Now())) << "fails only when run across midnight";
  // A time of day is a fraction of a day, so 1.0 itself is out of range.
  EXPECT_GE(Time(), 0.0);
  EXPECT_LT(Time(), 1.0);
}

}  // namespace
}  // namespace rtl
