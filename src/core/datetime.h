// Date-times as the whole system keeps them: a double counting days since
// 1899-12-30 00:00 local time, the fraction being the time of day.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>

namespace velloran {

using TDateTime = double;

// One hour, one minute and one second as fractions of a day.
inline constexpr TDateTime kOneHour = 1.0 / 24.0;
inline constexpr TDateTime kOneMinute = 1.0 / 1440.0;
inline constexpr TDateTime kOneSecond = 1.0 / 86400.0;

// The value Outlook reports for a task date that is not set: 1 January 4501.
inline constexpr TDateTime kNoDate = 949998.0;

// The date-times the program handles: from 0001-01-01 00:00 up to, not
// including, 10000-01-01 00:00.
inline constexpr TDateTime kFirstUsableDateTime = -693593.0;
inline constexpr TDateTime kEndOfUsableDateTimes = 2958466.0;

// True for a finite value inside the handled range.
bool IsUsableDateTime(TDateTime value);

// Every helper below is defined for any double: a value outside the handled
// range is taken as the nearest end of the range, and NaN as 0 (1899-12-30
// 00:00).

struct DateParts {
  int year = 1899;
  int month = 12;
  int day = 30;
};

struct TimeParts {
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

// The date-time of midnight at the start of the given calendar day.
// Month and day outside their ranges are normalised the way mktime does
// (month 13 of 2026 is January 2027, day 0 is the last day of the month before).
TDateTime EncodeDate(int year, int month, int day);

// The fraction of a day for the given clock time (no range check: 25:00 is 25/24).
TDateTime EncodeTime(int hour, int minute, int second = 0, int millisecond = 0);

// Calendar day of a date-time (the day its integer part names).
DateParts DecodeDate(TDateTime value);

// Clock time of a date-time's fraction, rounded to the nearest millisecond.
TimeParts DecodeTime(TDateTime value);

// Whole days and milliseconds of the day (0 to 86399999), rounded to the
// millisecond so that 07:00 stored as a double splits as 07:00:00.000: the
// split every decode and text of a date-time starts from.
void SplitMilliseconds(TDateTime value, int64_t& days, int64_t& ms_of_day);

// The day (midnight) and the time of day of a date-time, both taken at the
// nearest millisecond, so that 19:00 of any day has exactly the time of day
// EncodeTime(19, 0) gives.
TDateTime DateOf(TDateTime value);
TDateTime TimeOf(TDateTime value);

// The time of day of a date-time in whole milliseconds (0 to 86399999), for
// comparing clock times exactly.
int64_t MillisecondOfDay(TDateTime value);
inline constexpr int64_t kMillisecondsPerMinute = 60000;
inline constexpr int64_t kMillisecondsPerHour = 3600000;

// Weekday of a date-time: 1 Sunday to 7 Saturday.
int DayOfWeek(TDateTime value);

// Conversions to and from the local clock of this machine (its time zone
// and daylight saving rules).
TDateTime FromLocalTm(const std::tm& local);
std::tm ToLocalTm(TDateTime value);
TDateTime FromTimeT(std::time_t utc_seconds);
std::time_t ToTimeT(TDateTime value);
TDateTime FromSystemTime(std::chrono::system_clock::time_point when);
std::chrono::system_clock::time_point ToSystemTime(TDateTime value);

// The local short date text (the locale's %x) of a date-time.
std::string ShortDateText(TDateTime value);
// The local long time text (the locale's %X) of a date-time.
std::string LongTimeText(TDateTime value);
// Short date, a blank and the long time; the date alone when the time is
// exactly midnight.
std::string DateTimeText(TDateTime value);
// Appends DateTimeText(value) to `out`.
void AppendDateTimeText(std::string& out, TDateTime value);

}  // namespace velloran
