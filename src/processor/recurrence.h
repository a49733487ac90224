// Recurrence expansion: the one start time of a recurring appointment that
// the meeting scan looks at, today's or one in the next day or two.
//
// Every function takes the appointment's pattern, the reference time R (the
// start of the scan's run) and the processor's log call (its WriteLog). Each
// step logs its name first: "Daily Appt", "Weekly Appt", "Monthly Output",
// "Yearly Output". Pattern members are read from the object model when they
// are needed; a failing read raises EOleException, which passes on to the
// caller (the meeting scan logs it as "Save Error").
//
// A result is a day at the pattern's time: the day's midnight plus the time
// of day of StartTime; 0 means no occurrence in range. Today's occurrence is
// returned even when its time of day has passed. Dates that are not finite
// or lie outside the years 1 to 9999 never give an occurrence.
#pragma once

#include <functional>
#include <string>

#include "core/datetime.h"
#include "platform/outlook/outlook.h"

namespace velloran {

inline constexpr char kDailyApptLog[] = "Daily Appt";
inline constexpr char kWeeklyApptLog[] = "Weekly Appt";
inline constexpr char kMonthlyOutputLog[] = "Monthly Output";
inline constexpr char kYearlyOutputLog[] = "Yearly Output";

// Outlook's RecurrenceType values that have a step here.
inline constexpr int kRecursDaily = 0;
inline constexpr int kRecursWeekly = 1;
inline constexpr int kRecursMonthly = 2;
inline constexpr int kRecursYearly = 5;

// The occurrence by RecurrenceType: daily (0) today or tomorrow, weekly (1)
// from R to R + 2 days, monthly (2) and yearly (5) today or tomorrow; any
// other type (3 and 6, the n-th weekday kinds, included) gives 0 without a
// step's log line. A result later than a non-zero PatternEndDate becomes 0:
// an end date at midnight ends the series before any time of its last day.
TDateTime NextOccurrence(RecurrencePattern& pattern, TDateTime reference,
                         const std::function<void(const std::string&)>& write_log);

// Daily pattern. Opening gate: 0 when PatternEndDate is earlier than R,
// NoEndDate is false and Occurrences is 0.
// Without a weekday mask (every Interval days from PatternStartDate): the
// day of R when a series date falls on it, else the day after R when one
// falls on it no later than R + 1 day; only the first Occurrences + 1
// series dates count unless NoEndDate. An Interval below 1 makes
// PatternStartDate the only series date.
// With a weekday mask: the series days are the days Interval apart from
// PatternStartDate's day (every day when Interval is below 1) whose weekday
// bit (Sunday 1 ... Saturday 64) is set; the day of R when it is one, else
// the day after R when that is one; only the first Occurrences + 1 series
// days count unless NoEndDate.
TDateTime NextDailyOccurrence(RecurrencePattern& pattern, TDateTime reference,
                              const std::function<void(const std::string&)>& write_log);

// Weekly pattern, trying the days from `from` to `last` (the meeting scan
// passes R and R + 2 days) in order. Opening gate as for the daily step,
// compared with `from`. A day counts when it is not before PatternStartDate,
// its weekday bit is set in DayOfWeekMask and its week (weeks begin on
// Monday) lies a whole number of Interval weeks (any number when Interval
// is 0) after the week that holds PatternStartDate.
TDateTime NextWeeklyOccurrence(RecurrencePattern& pattern, TDateTime from, TDateTime last,
                               const std::function<void(const std::string&)>& write_log);

// Monthly pattern: the day of R when its day of the month is DayOfMonth,
// else the day after R when its day is (across a month end too); a day
// counts only when it is not before PatternStartDate and lies a whole
// number of Interval months (below 1: one) after the month of
// PatternStartDate. Else 0.
TDateTime NextMonthlyOccurrence(RecurrencePattern& pattern, TDateTime reference,
                                const std::function<void(const std::string&)>& write_log);

// Yearly pattern: as the monthly step, with the day's month MonthOfYear and
// a whole number of Interval years after the year of PatternStartDate.
TDateTime NextYearlyOccurrence(RecurrencePattern& pattern, TDateTime reference,
                               const std::function<void(const std::string&)>& write_log);

}  // namespace velloran
