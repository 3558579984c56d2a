// Import plugin of the DateUtils unit: date and time routines on the
// runtime library's calendar.
#include "platform/pascal/imports/uPSI_DateUtils.h"

#include <cmath>
#include <cstdlib>

#include "platform/pascal/imports/ImportSupport.h"
#include "platform/rtl/DateUtils.h"

namespace ps {

using imports::IntArg;

namespace {

// Lets scripts call calendar routines by declaring their Pascal signatures here and binding a
// native handler to each name in ExecImport1. A handler reads its arguments by zero-based position
// in the declared order, and moments travel as floating-point day counts. Many handlers just
// forward to the runtime library, while time spans, full comparisons and Unix conversion first
// turn moments into whole milliseconds through LinearMs. Routines with var parameters write their
// results back into the argument slots. A changed name, parameter order or default in this text
// needs the same change in its handler.
const char* const kDecl = R"(
const
  HoursPerDay = 24;
  MinsPerHour = 60;
  SecsPerMin = 60;
  MSecsPerSec = 1000;
  MinsPerDay = 1440;
  SecsPerDay = 86400;
  MSecsPerDay = 86400000;
  DaySunday = 7;
  DayMonday = 1;
function YearOf(const AValue: TDateTime): Word;
function MonthOf(const AValue: TDateTime): Word;
function DayOf(const AValue: TDateTime): Word;
function HourOf(const AValue: TDateTime): Word;
function MinuteOf(const AValue: TDateTime): Word;
function SecondOf(const AValue: TDateTime): Word;
function MilliSecondOf(const AValue: TDateTime): Word;
function DateOf(const AValue: TDateTime): TDateTime;
function TimeOf(const AValue: TDateTime): TDateTime;
function IsLeapYear(Year: Word): Boolean;
function DayOfWeek(const DateTime: TDateTime): Word;
function DayOfTheWeek(const AValue: TDateTime): Word;
function DayOfTheYear(const AValue: TDateTime): Word;
function DaysInAMonth(const AYear, AMonth: Word): Word;
function DaysInMonth(const AValue: TDateTime): Word;
function DaysInAYear(const AYear: Word): Word;
function IsValidDate(const AYear, AMonth, ADay: Word): Boolean;
function IsValidTime(const AHour, AMinute, ASecond, AMilliSecond: Word): Boolean;
function IsValidDateTime(const AYear, AMonth, ADay, AHour, AMinute, ASecond, AMilliSecond: Word): Boolean;
function EncodeDateTime(const AYear, AMonth, ADay, AHour, AMinute, ASecond, AMilliSecond: Word): TDateTime;
procedure DecodeDateTime(const AValue: TDateTime; var AYear, AMonth, ADay, AHour, AMinute, ASecond, AMilliSecond: Word);
function TryEncodeDate(Year, Month, Day: Word; var Date: TDateTime): Boolean;
function TryEncodeTime(Hour, Min, Sec, MSec: Word; var Time: TDateTime): Boolean;
function TryEncodeDateTime(const AYear, AMonth, ADay, AHour, AMinute, ASecond, AMilliSecond: Word; var AValue: TDateTime): Boolean;
function IncDay(const AValue: TDateTime; const ANumberOfDays: Integer = 1): TDateTime;
function IncWeek(const AValue: TDateTime; const ANumberOfWeeks: Integer = 1): TDateTime;
function IncMonth(const DateTime: TDateTime; NumberOfMonths: Integer = 1): TDateTime;
function IncYear(const AValue: TDateTime; const ANumberOfYears: Integer = 1): TDateTime;
function IncHour(const AValue: TDateTime; const ANumberOfHours: Int64 = 1): TDateTime;
function IncMinute(const AValue: TDateTime; const ANumberOfMinutes: Int64 = 1): TDateTime;
function IncSecond(const AValue: TDateTime; const ANumberOfSeconds: Int64 = 1): TDateTime;
function IncMilliSecond(const AValue: TDateTime; const ANumberOfMilliSeconds: Int64 = 1): TDateTime;
function DaysBetween(const ANow, AThen: TDateTime): Integer;
function WeeksBetween(const ANow, AThen: TDateTime): Integer;
function HoursBetween(const ANow, AThen: TDateTime): Int64;
function MinutesBetween(const ANow, AThen: TDateTime): Int64;
function SecondsBetween(const ANow, AThen: TDateTime): Int64;
function MilliSecondsBetween(const ANow, AThen: TDateTime): Int64;
function DaySpan(const ANow, AThen: TDateTime): Double;
function StartOfTheDay(const AValue: TDateTime): TDateTime;
function EndOfTheDay(const AValue: TDateTime): TDateTime;
function StartOfTheMonth(const AValue: TDateTime): TDateTime;
function EndOfTheMonth(const AValue: TDateTime): TDateTime;
function StartOfTheYear(const AValue: TDateTime): TDateTime;
function EndOfTheYear(const AValue: TDateTime): TDateTime;
function StartOfAMonth(const AYear, AMonth: Word): TDateTime;
function EndOfAMonth(const AYear, AMonth: Word): TDateTime;
function CompareDate(const A, B: TDateTime): Integer;
function CompareTime(const A, B: TDateTime): Integer;
function CompareDateTime(const A, B: TDateTime): Integer;
function SameDate(const A, B: TDateTime): Boolean;
function SameTime(const A, B: TDateTime): Boolean;
function SameDateTime(const A, B: TDateTime): Boolean;
function IsToday(const AValue: TDateTime): Boolean;
function Today: TDateTime;
function Yesterday: TDateTime;
function Tomorrow: TDateTime;
function CurrentYear: Word;
function StrToTime(const S: string): TDateTime;
function StrToDateTime(const S: string): TDateTime;
function StrToDateDef(const S: string; const Default: TDateTime): TDateTime;
function StrToTimeDef(const S: string; const Default: TDateTime): TDateTime;
function StrToDateTimeDef(const S: string; const Default: TDateTime): TDateTime;
function TryStrToDate(const S: string; var Value: TDateTime): Boolean;
function TryStrToTime(const S: string; var Value: TDateTime): Boolean;
function TryStrToDateTime(const S: string; var Value: TDateTime): Boolean;
function DateTimeToUnix(const AValue: TDateTime): Int64;
function UnixToDateTime(const AValue: Int64): TDateTime;
)";

// Unix epoch as a TDateTime.
constexpr double kUnixEpoch = 25569.0;

// Milliseconds from 1 January 0001, which orders and subtracts moments the way
// the platform's span routines do (the time of a negative day counts forward).
int64_t LinearMs(rtl::TDateTime t) {
  // Plain subtraction of two TDateTime values goes wrong before 30 December 1899. For example,
  // -1.25 is 29 December 1899 at 06:00, so it lies 18 hours before 0.0, not 30. Splitting into day
  // number and time of day gives the right 64,800,000 ms.
  rtl::TTimeStamp s = rtl::DateTimeToTimeStamp(t);
  // The cast comes before the multiplication because a present-day date is over 700,000 days, and
  // that many days in milliseconds overflows 32 bits.
  return static_cast<int64_t>(s.Date) * rtl::MSecsPerDay + s.Time;
}
// The absolute value makes the order of the two moments irrelevant, so the Between functions and
// DaySpan never return a negative result.
int64_t SpanMs(rtl::TDateTime a, rtl::TDateTime b) { return std::llabs(LinearMs(a) - LinearMs(b)); }

// Reduces a difference to -1, 0 or 1. The 64-bit parameter matters for CompareDateTime, whose
// millisecond differences can exceed the range of int.
int Sign(int64_t v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Decodes argument 0 into seven calendar parts and hands them to fn together with the call. Since
// fn is a plain function pointer, a lambda passed here can't capture anything and must get the
// rest of what it needs from the Call.
void Parts(Call& c, void (*fn)(Call&, int, int, int, int, int, int, int)) {
  int y, mo, d, h, mi, s, ms;
  rtl::DecodeDateTime(c.Float(0), y, mo, d, h, mi, s, ms);
  fn(c, y, mo, d, h, mi, s, ms);
}

}  // namespace

void TPSImport_DateUtils::CompileImport1(TPSPascalCompiler& aCompiler) { aCompiler.AddDeclarations(kDecl, "DateUtils"); }

void TPSImport_DateUtils::ExecImport1(TPSExec& e) {
  // Shorthand that holds e by reference. It is used just while this method runs, and the
  // registered handlers must not capture it or e this way, because they are called later.
  auto f = [&e](const char* name, auto&& fn) { e.RegisterFunction(name, std::forward<decltype(fn)>(fn)); };
  f("YearOf", [](Call& c) { c.ReturnInt(rtl::YearOf(c.Float(0))); });
  f("MonthOf", [](Call& c) { c.ReturnInt(rtl::MonthOf(c.Float(0))); });
  f("DayOf", [](Call& c) { c.ReturnInt(rtl::DayOf(c.Float(0))); });
  f("HourOf", [](Call& c) { c.ReturnInt(rtl::HourOf(c.Float(0))); });
  f("MinuteOf", [](Call& c) { c.ReturnInt(rtl::MinuteOf(c.Float(0))); });
  f("SecondOf", [](Call& c) { c.ReturnInt(rtl::SecondOf(c.Float(0))); });
  f("MilliSecondOf", [](Call& c) { c.ReturnInt(rtl::MilliSecondOf(c.Float(0))); });
  f("DateOf", [](Call& c) { c.ReturnFloat(rtl::DateOf(c.Float(0))); });
  f("TimeOf", [](Call& c) { c.ReturnFloat(rtl::TimeOf(c.Float(0))); });
  f("IsLeapYear", [](Call& c) { c.ReturnBool(rtl::IsLeapYear(IntArg(c, 0))); });
  // Returns the library's own numbering, Sunday 1 to Saturday 7, which doesn't match the declared
  // DayMonday and DaySunday constants. DayOfTheWeek below does match them: Sunday gives (1 + 5) %
  // 7 + 1 = 7 and Monday gives (2 + 5) % 7 + 1 = 1.
  f("DayOfWeek", [](Call& c) { c.ReturnInt(rtl::DayOfWeek(c.Float(0))); });
  // ISO numbering: Monday 1 .. Sunday 7
  f("DayOfTheWeek", [](Call& c) { c.ReturnInt((rtl::DayOfWeek(c.Float(0)) + 5) % 7 + 1); });
  f("DayOfTheYear", [](Call& c) {
    double v = c.Float(0);
    // Counts whole days since 1 January and adds 1, so the first day of the year is 1. For 1
    // February the difference is 31 and the result 32. DateOf drops the time of day first.
    c.ReturnInt(static_cast<int64_t>(std::floor(rtl::DateOf(v) - rtl::EncodeDate(rtl::YearOf(v), 1, 1))) + 1);
  });
  f("DaysInAMonth", [](Call& c) {
    int m = IntArg(c, 1);
    // The month is checked before the library is asked for its length, so 0 or 13 raises a
    // conversion error in the script. The year is passed on unchecked.
    if (m < 1 || m > 12) throw rtl::EConvertError("Mês inválido: " + std::to_string(m));
    c.ReturnInt(rtl::DaysInAMonth(IntArg(c, 0), m));
  });
  f("DaysInMonth", [](Call& c) { c.ReturnInt(rtl::DaysInMonth(c.Float(0))); });
  f("DaysInAYear", [](Call& c) { c.ReturnInt(rtl::IsLeapYear(IntArg(c, 0)) ? 366 : 365); });
  f("IsValidDate", [](Call& c) { c.ReturnBool(rtl::IsValidDate(IntArg(c, 0), IntArg(c, 1), IntArg(c, 2))); });
  f("IsValidTime", [](Call& c) { c.ReturnBool(rtl::IsValidTime(IntArg(c, 0), IntArg(c, 1), IntArg(c, 2), IntArg(c, 3))); });
  f("IsValidDateTime", [](Call& c) {
    // The date is tested first, and the time arguments are read only if it is valid.
    c.ReturnBool(rtl::IsValidDate(IntArg(c, 0), IntArg(c, 1), IntArg(c, 2)) &&
                 rtl::IsValidTime(IntArg(c, 3), IntArg(c, 4), IntArg(c, 5), IntArg(c, 6)));
  });
  f("EncodeDateTime", [](Call& c) {
    c.ReturnFloat(rtl::EncodeDateTime(IntArg(c, 0), IntArg(c, 1), IntArg(c, 2), IntArg(c, 3), IntArg(c, 4), IntArg(c, 5), IntArg(c, 6)));
  });
  f("DecodeDateTime", [](Call& c) {
    Parts(c, [](Call& c, int y, int mo, int d, int h, int mi, int s, int ms) {
      const int v[] = {y, mo, d, h, mi, s, ms};
      // Slot 0 holds the input moment, so the seven var parameters begin at slot 1, and the array
      // order must follow the declaration from AYear to AMilliSecond.
      for (int i = 0; i < 7; ++i) c.VarArg(i + 1) = Value::Int(v[i]);
    });
  });
  f("TryEncodeDate", [](Call& c) {
    rtl::TDateTime v = 0;
    bool ok = rtl::TryEncodeDate(IntArg(c, 0), IntArg(c, 1), IntArg(c, 2), v);
    // The var argument is written only on success, so after a failure the script's variable keeps
    // its earlier value. The other Try functions here follow the same rule.
    if (ok) c.VarArg(3) = Value::Float(v);
    c.ReturnBool(ok);
  });
  f("TryEncodeTime", [](Call& c) {
    rtl::TDateTime v = 0;
    bool ok = rtl::TryEncodeTime(IntArg(c, 0), IntArg(c, 1), IntArg(c, 2), IntArg(c, 3), v);
    if (ok) c.VarArg(4) = Value::Float(v);
    c.ReturnBool(ok);
  });
  f("TryEncodeDateTime", [](Call& c) {
    rtl::TDateTime v = 0;
    bool ok = rtl::TryEncodeDateTime(IntArg(c, 0), IntArg(c, 1), IntArg(c, 2), IntArg(c, 3), IntArg(c, 4), IntArg(c, 5), IntArg(c, 6), v);
    if (ok) c.VarArg(7) = Value::Float(v);
    c.ReturnBool(ok);
  });
  // The count check supplies the declared default of 1 when the script leaves out the second
  // argument. The other Inc functions do the same, so a default changed in kDecl has to be changed
  // here as well.
  f("IncDay", [](Call& c) { c.ReturnFloat(rtl::IncDay(c.Float(0), c.Count() > 1 ? c.Int(1) : 1)); });
  // Weeks are passed on as days, so -2 moves the date back 14 days. The parentheses make the
  // factor apply to the default too.
  f("IncWeek", [](Call& c) { c.ReturnFloat(rtl::IncDay(c.Float(0), 7 * (c.Count() > 1 ? c.Int(1) : 1))); });
  f("IncMonth", [](Call& c) { c.ReturnFloat(rtl::IncMonth(c.Float(0), c.Count() > 1 ? IntArg(c, 1) : 1)); });
  f("IncYear", [](Call& c) { c.ReturnFloat(rtl::IncYear(c.Float(0), c.Count() > 1 ? IntArg(c, 1) : 1)); });
  f("IncHour", [](Call& c) { c.ReturnFloat(rtl::IncHour(c.Float(0), c.Count() > 1 ? c.Int(1) : 1)); });
  f("IncMinute", [](Call& c) { c.ReturnFloat(rtl::IncMinute(c.Float(0), c.Count() > 1 ? c.Int(1) : 1)); });
  f("IncSecond", [](Call& c) { c.ReturnFloat(rtl::IncSecond(c.Float(0), c.Count() > 1 ? c.Int(1) : 1)); });
  f("IncMilliSecond", [](Call& c) { c.ReturnFloat(rtl::IncMilliSecond(c.Float(0), c.Count() > 1 ? c.Int(1) : 1)); });
  f("DaysBetween", [](Call& c) { c.ReturnInt(rtl::DaysBetween(c.Float(0), c.Float(1))); });
  // Integer division counts complete weeks only: 13 days give 1.
  f("WeeksBetween", [](Call& c) { c.ReturnInt(rtl::DaysBetween(c.Float(0), c.Float(1)) / 7); });
  // The divisor is 86,400,000 / 24 = 3,600,000 ms. Incomplete units are dropped here and in the
  // minute and second versions, so 90 minutes count as 1 hour.
  f("HoursBetween", [](Call& c) { c.ReturnInt(SpanMs(c.Float(0), c.Float(1)) / (rtl::MSecsPerDay / 24)); });
  f("MinutesBetween", [](Call& c) { c.ReturnInt(SpanMs(c.Float(0), c.Float(1)) / 60000); });
  f("SecondsBetween", [](Call& c) { c.ReturnInt(SpanMs(c.Float(0), c.Float(1)) / 1000); });
  f("MilliSecondsBetween", [](Call& c) { c.ReturnInt(SpanMs(c.Float(0), c.Float(1))); });
  // Converting to double before dividing keeps the fraction that the Between functions drop: 36
  // hours give 1.5.
  f("DaySpan", [](Call& c) { c.ReturnFloat(static_cast<double>(SpanMs(c.Float(0), c.Float(1))) / rtl::MSecsPerDay); });
  f("StartOfTheDay", [](Call& c) { c.ReturnFloat(rtl::DateOf(c.Float(0))); });
  f("EndOfTheDay", [](Call& c) {
    // The last millisecond of the day is built from calendar parts. Adding a fraction to the date
    // would fail for negative days, as -1.0 plus almost 1 lands just below 0, which is a moment on
    // the following day.
    double v = c.Float(0);
    c.ReturnFloat(rtl::EncodeDateTime(rtl::YearOf(v), rtl::MonthOf(v), rtl::DayOf(v), 23, 59, 59, 999));
  });
  f("StartOfTheMonth", [](Call& c) { c.ReturnFloat(rtl::StartOfTheMonth(c.Float(0))); });
  f("EndOfTheMonth", [](Call& c) { c.ReturnFloat(rtl::EndOfTheMonth(c.Float(0))); });
  f("StartOfTheYear", [](Call& c) { c.ReturnFloat(rtl::EncodeDate(rtl::YearOf(c.Float(0)), 1, 1)); });
  f("EndOfTheYear", [](Call& c) { c.ReturnFloat(rtl::EncodeDateTime(rtl::YearOf(c.Float(0)), 12, 31, 23, 59, 59, 999)); });
  f("StartOfAMonth", [](Call& c) { c.ReturnFloat(rtl::EncodeDate(IntArg(c, 0), IntArg(c, 1), 1)); });
  f("EndOfAMonth", [](Call& c) {
    // Starts from the first of the month and leaves the month's length to the library, so year
    // 2024 and month 2 end on 29 February.
    c.ReturnFloat(rtl::EndOfTheMonth(rtl::EncodeDate(IntArg(c, 0), IntArg(c, 1), 1)));
  });
  f("CompareDate", [](Call& c) {
    // Compares day numbers alone, so 08:00 and 20:00 on the same day give 0.
    c.ReturnInt(Sign(rtl::DateTimeToTimeStamp(c.Float(0)).Date - rtl::DateTimeToTimeStamp(c.Float(1)).Date));
  });
  f("CompareTime", [](Call& c) {
    // Compares milliseconds since midnight and ignores the date, so 09:00 today equals 09:00 on
    // another day.
    c.ReturnInt(Sign(rtl::DateTimeToTimeStamp(c.Float(0)).Time - rtl::DateTimeToTimeStamp(c.Float(1)).Time));
  });
  f("CompareDateTime", [](Call& c) { c.ReturnInt(Sign(LinearMs(c.Float(0)) - LinearMs(c.Float(1)))); });
  f("SameDate", [](Call& c) { c.ReturnBool(rtl::DateTimeToTimeStamp(c.Float(0)).Date == rtl::DateTimeToTimeStamp(c.Float(1)).Date); });
  f("SameTime", [](Call& c) { c.ReturnBool(rtl::DateTimeToTimeStamp(c.Float(0)).Time == rtl::DateTimeToTimeStamp(c.Float(1)).Time); });
  // Equality is tested on whole milliseconds, not on the raw doubles, so tiny rounding differences
  // left by date arithmetic need not make two moments differ.
  f("SameDateTime", [](Call& c) { c.ReturnBool(LinearMs(c.Float(0)) == LinearMs(c.Float(1))); });
  // The current date is read at each call, so the answer stays right in a script that runs past
  // midnight.
  f("IsToday", [](Call& c) { c.ReturnBool(rtl::DateTimeToTimeStamp(c.Float(0)).Date == rtl::DateTimeToTimeStamp(rtl::Date()).Date); });
  f("Today", [](Call& c) { c.ReturnFloat(rtl::Date()); });
  f("Yesterday", [](Call& c) { c.ReturnFloat(rtl::Date() - 1); });
  f("Tomorrow", [](Call& c) { c.ReturnFloat(rtl::Date() + 1); });
  f("CurrentYear", [](Call& c) { c.ReturnInt(rtl::CurrentYear()); });
  f("StrToTime", [](Call& c) { c.ReturnFloat(rtl::StrToTime(c.Str(0))); });
  f("StrToDateTime", [](Call& c) { c.ReturnFloat(rtl::StrToDateTime(c.Str(0))); });
  f("StrToDateDef", [](Call& c) { c.ReturnFloat(rtl::StrToDateDef(c.Str(0), c.Float(1))); });
  f("StrToTimeDef", [](Call& c) { c.ReturnFloat(rtl::StrToTimeDef(c.Str(0), c.Float(1))); });
  f("StrToDateTimeDef", [](Call& c) { c.ReturnFloat(rtl::StrToDateTimeDef(c.Str(0), c.Float(1))); });
  // Builds a handler around one of the library's parsers. The returned lambda copies the function
  // pointer, so it doesn't depend on this local helper once registered. The parsers must share
  // this exact signature.
  auto tryParse = [](bool (*fn)(const std::string&, rtl::TDateTime&, const rtl::TFormatSettings&)) {
    return [fn](Call& c) {
      rtl::TDateTime v = 0;
      // The format settings are fetched at each call, not fixed at registration.
      bool ok = fn(c.Str(0), v, rtl::FormatSettings());
      if (ok) c.VarArg(1) = Value::Float(v);
      c.ReturnBool(ok);
    };
  };
  f("TryStrToDate", tryParse(&rtl::TryStrToDate));
  f("TryStrToTime", tryParse(&rtl::TryStrToTime));
  f("TryStrToDateTime", tryParse(&rtl::TryStrToDateTime));
  f("DateTimeToUnix", [](Call& c) {
    // Both moments go through LinearMs so that dates before 30 December 1899 subtract correctly.
    // No time zone shift is applied: the value is taken as if it were already UTC.
    int64_t ms = LinearMs(c.Float(0)) - LinearMs(kUnixEpoch);
    // Rounds down to a whole second on both sides of the epoch, where plain division would round
    // negative values towards zero. So 1,500 ms give 1, while -1 ms gives -(1000 / 1000) = -1 and
    // -1,001 ms gives -2.
    c.ReturnInt(ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000));
  });
  // Counts seconds from the epoch, again with no time zone shift, so 86400 gives 25570.0, which is
  // 2 January 1970. Negative counts give earlier moments.
  f("UnixToDateTime", [](Call& c) { c.ReturnFloat(rtl::IncSecond(kUnixEpoch, c.Int(0))); });
}

}  // namespace ps
