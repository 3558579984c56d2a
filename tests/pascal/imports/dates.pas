program ImportDates;
{ the date routines scripts use to read and format the moments of a batch }
{ The expected output (dates.out) is what this program prints under fpc -Mdelphi. }
{$IFDEF FPC}
{ strings of UTF-16 characters, as the platform has them }
{$MODESWITCH UNICODESTRINGS}
{$CODEPAGE UTF8}
uses cwstring, SysUtils, Variants, DateUtils;
var
  Output: string;
{$ENDIF}
var
  D, T: TDateTime;
  yy, mm, dd, hh, nn, ss, zz: Word;

procedure P(const S: string);
begin
  Output := Output + S + #10;
end;

function Yes(B: Boolean): string;
begin
  if B then Result := 'sim' else Result := 'não';
end;

function F(const V: TDateTime): string;
begin
  Result := FormatDateTime('dd/mm/yyyy hh:nn:ss.zzz', V);
end;

begin
{$IFDEF FPC}
  { the engine's texts follow the Brazilian settings }
  DefaultFormatSettings.DecimalSeparator := ',';
  DefaultFormatSettings.ThousandSeparator := '.';
  DefaultFormatSettings.DateSeparator := '/';
  DefaultFormatSettings.ShortDateFormat := 'dd/mm/yyyy';
{$ENDIF}
  D := EncodeDateTime(2024, 2, 29, 13, 45, 30, 250);
  P(IntToStr(YearOf(D)) + '-' + IntToStr(MonthOf(D)) + '-' + IntToStr(DayOf(D)) + ' ' + IntToStr(HourOf(D)) + ':' +
    IntToStr(MinuteOf(D)) + ':' + IntToStr(SecondOf(D)) + '.' + IntToStr(MilliSecondOf(D)));
  DecodeDateTime(IncMilliSecond(D, 750), yy, mm, dd, hh, nn, ss, zz);
  P(IntToStr(yy) + ' ' + IntToStr(mm) + ' ' + IntToStr(dd) + ' ' + IntToStr(hh) + ' ' + IntToStr(nn) + ' ' + IntToStr(ss) + ' ' + IntToStr(zz));
  P(F(DateOf(D)) + ' | ' + FormatDateTime('hh:nn:ss.zzz', TimeOf(D)));

  { increments }
  P(F(IncDay(D, 1)) + ' | ' + F(IncDay(D, -60)));
  P(F(IncMonth(D)) + ' | ' + F(IncMonth(EncodeDate(2024, 1, 31), 1)) + ' | ' + F(IncMonth(EncodeDate(2024, 3, 31), -13)));
  P(F(IncYear(D, 1)) + ' | ' + F(IncWeek(EncodeDate(2024, 1, 1), 2)));
  P(F(IncHour(D, 12)) + ' | ' + F(IncMinute(D, -46)) + ' | ' + F(IncSecond(D, 30)));

  { spans: whole units, either order }
  T := EncodeDateTime(2024, 1, 1, 12, 0, 0, 0);
  P(IntToStr(DaysBetween(EncodeDate(2024, 1, 1), EncodeDate(2024, 12, 31))) + ' ' +
    IntToStr(DaysBetween(EncodeDateTime(2024, 1, 2, 10, 0, 0, 0), T)) + ' ' +
    IntToStr(DaysBetween(T, EncodeDateTime(2024, 1, 2, 12, 0, 0, 0))));
  P(IntToStr(HoursBetween(EncodeDateTime(2024, 1, 2, 10, 0, 0, 0), T)) + ' ' +
    IntToStr(MinutesBetween(T, EncodeDateTime(2024, 1, 2, 10, 0, 59, 0))) + ' ' +
    IntToStr(SecondsBetween(T, EncodeDateTime(2024, 1, 1, 11, 59, 58, 500))) + ' ' +
    IntToStr(WeeksBetween(EncodeDate(2024, 1, 20), EncodeDate(2024, 1, 1))));

  { bounds of days, months and years }
  P(F(StartOfTheMonth(D)) + ' | ' + F(EndOfTheMonth(D)) + ' | ' + F(EndOfTheMonth(EncodeDate(2023, 2, 10))));
  P(F(StartOfTheYear(D)) + ' | ' + F(EndOfTheYear(D)) + ' | ' + F(StartOfTheDay(D)) + ' | ' + F(EndOfTheDay(D)));
  P(F(StartOfAMonth(2024, 12)) + ' | ' + F(EndOfAMonth(2024, 4)));

  { calendar facts }
  P(IntToStr(DayOfWeek(D)) + ' ' + IntToStr(DayOfTheWeek(D)) + ' ' + IntToStr(DayOfWeek(EncodeDate(2024, 3, 3))) + ' ' +
    IntToStr(DayOfTheWeek(EncodeDate(2024, 3, 3))) + ' ' + IntToStr(DayOfTheYear(D)) + ' ' + IntToStr(DayOfTheYear(EncodeDate(2023, 12, 31))));
  P(Yes(IsLeapYear(2024)) + ' ' + Yes(IsLeapYear(1900)) + ' ' + Yes(IsLeapYear(2000)) + ' ' + Yes(IsLeapYear(2023)));
  P(IntToStr(DaysInAMonth(2023, 2)) + ' ' + IntToStr(DaysInMonth(D)) + ' ' + IntToStr(DaysInAYear(2023)) + ' ' + IntToStr(DaysInAYear(2024)));
  P(Yes(IsValidDate(2023, 2, 29)) + ' ' + Yes(IsValidDate(2024, 2, 29)) + ' ' + Yes(IsValidTime(23, 60, 0, 0)) + ' ' +
    Yes(IsValidDateTime(2024, 12, 31, 23, 59, 59, 999)));

  { encoding that may fail }
  T := 0;
  P(Yes(TryEncodeDate(2023, 2, 29, T)) + ' ' + FloatToStr(T) + ' ' + Yes(TryEncodeDate(2023, 3, 1, T)) + ' ' + F(T));
  P(Yes(TryEncodeDateTime(2023, 3, 1, 25, 0, 0, 0, T)) + ' ' + Yes(TryEncodeTime(10, 30, 0, 0, T)) + ' ' + FormatDateTime('hh:nn', T));
  try
    D := EncodeDateTime(2023, 13, 1, 0, 0, 0, 0);
  except
    on E: EConvertError do P(E.ClassName);
  end;

  { comparisons }
  D := EncodeDateTime(2024, 2, 29, 13, 45, 30, 250);
  P(IntToStr(CompareDate(D, IncHour(D, 1))) + ' ' + IntToStr(CompareDateTime(D, IncHour(D, 1))) + ' ' +
    IntToStr(CompareTime(D, IncDay(D, -3))) + ' ' + IntToStr(CompareDate(D, IncDay(D, -3))) + ' ' +
    Yes(SameDate(D, DateOf(D))) + ' ' + Yes(SameDateTime(D, DateOf(D))) + ' ' + Yes(SameTime(D, IncDay(D, 5))));

  { texts and Unix time }
  P(IntToStr(DateTimeToUnix(EncodeDate(2024, 1, 1))) + ' ' + F(UnixToDateTime(1704067200 + 3661)) + ' ' + F(UnixToDateTime(0)));
  { (a failed TryStrToDate leaves its variable as it was here, as on the platform; fpc sets it to 0) }
  P(Yes(TryStrToDate('15/03/2024', T)) + ' ' + F(T) + ' ' + Yes(TryStrToDate('31/02/2024', T)));
  P(F(StrToDateTime('15/03/2024 10:20:30')) + ' | ' + F(StrToTime('08:05')) + ' | ' + FloatToStr(StrToDateDef('x', 1.5)));
  P(Yes(IsToday(Now)) + ' ' + Yes(IsToday(Yesterday)) + ' ' + IntToStr(Trunc(Tomorrow - Today)) + ' ' + Yes(CurrentYear = YearOf(Date)));
{$IFDEF FPC}
  Write(Output);
{$ENDIF}
end.
