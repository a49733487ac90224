#include "processor/recurrence.h"

#include <cmath>
#include <cstdint>

namespace velloran {
namespace {

using LogCall = std::function<void(const std::string&)>;

// 0001-01-01 and the day after 9999-12-31: beyond them day arithmetic on
// doubles and calendar decoding are no longer meaningful.
constexpr TDateTime kFirstUsableDate = -693593.0;
constexpr TDateTime kEndOfUsableDates = 2958466.0;

bool IsUsableDate(TDateTime value) {
  return std::isfinite(value) && value >= kFirstUsableDate && value < kEndOfUsableDates;
}

std::int64_t DayNumber(TDateTime value) { return static_cast<std::int64_t>(DateOf(value)); }

bool WeekdayInMask(std::int64_t day, int mask) {
  const int weekday = DayOfWeek(static_cast<TDateTime>(day));
  return (mask & (1 << (weekday - 1))) != 0;
}

// The day at the pattern's time; 0 when StartTime is not a number.
TDateTime DayAtPatternTime(std::int64_t day, RecurrencePattern& pattern) {
  const TDateTime start_time = pattern.StartTime();
  if (!std::isfinite(start_time)) return 0.0;
  return static_cast<TDateTime>(day) + TimeOf(start_time);
}

// A series that ended before `reference` and counts no occurrences is
// closed before any walk.
bool ClosedAtOpening(RecurrencePattern& pattern, TDateTime reference) {
  return pattern.PatternEndDate() < reference && !pattern.NoEndDate() && pattern.Occurrences() == 0;
}

// The end bound shared by the daily walks: the series date with this
// 0-based number still counts (the first Occurrences + 1 dates do).
struct SeriesEnd {
  bool no_end = true;
  std::int64_t occurrences = 0;
  bool Admits(std::int64_t number) const { return no_end || number <= occurrences; }
};

SeriesEnd ReadSeriesEnd(RecurrencePattern& pattern) {
  SeriesEnd end;
  end.no_end = pattern.NoEndDate();
  if (!end.no_end) end.occurrences = pattern.Occurrences();
  return end;
}

// Every `Interval` days from PatternStartDate. The series date number k is
// PatternStartDate + k * Interval; the walk over those dates stops at the
// first one later than R + 1 day, so a date on the day after R counts only
// when its time of day is not later than R's.
TDateTime EveryNDays(RecurrencePattern& pattern, TDateTime reference) {
  const TDateTime first = pattern.PatternStartDate();
  if (!IsUsableDate(first)) return 0.0;
  const int interval = pattern.Interval();
  const std::int64_t step = interval >= 1 ? interval : 0;  // below 1: the first date only
  const SeriesEnd end = ReadSeriesEnd(pattern);
  const std::int64_t first_day = DayNumber(first);
  const std::int64_t today = DayNumber(reference);
  for (const std::int64_t day : {today, today + 1}) {
    const std::int64_t gap = day - first_day;
    if (gap < 0) continue;
    if (step == 0 ? gap != 0 : gap % step != 0) continue;
    const std::int64_t number = step == 0 ? 0 : gap / step;
    if (!end.Admits(number)) continue;
    if (first + static_cast<TDateTime>(number * step) > reference + 1.0) continue;
    return DayAtPatternTime(day, pattern);
  }
  return 0.0;
}

// How many of the series days number 0 to count - 1 (first_day + j * step)
// have their weekday in the mask. Weekdays repeat every 7 series days.
std::int64_t CountMaskedDays(std::int64_t first_day, std::int64_t count, std::int64_t step,
                             int mask) {
  std::int64_t in_cycle = 0;
  std::int64_t in_rest = 0;
  for (std::int64_t j = 0; j < 7; ++j) {
    if (!WeekdayInMask(first_day + j * step, mask)) continue;
    ++in_cycle;
    if (j < count % 7) ++in_rest;
  }
  return (count / 7) * in_cycle + in_rest;
}

// Every `Interval` days (every day when Interval is below 1) from the day of
// PatternStartDate, keeping only the days whose weekday is in the mask. The
// occurrences are numbered from 0 like the series dates of the plain walk.
TDateTime OnMaskedDays(RecurrencePattern& pattern, TDateTime reference, int mask) {
  const TDateTime first = pattern.PatternStartDate();
  if (!IsUsableDate(first)) return 0.0;
  const int interval = pattern.Interval();
  const std::int64_t step = interval >= 1 ? interval : 1;
  const SeriesEnd end = ReadSeriesEnd(pattern);
  const std::int64_t first_day = DayNumber(first);
  const std::int64_t today = DayNumber(reference);
  for (const std::int64_t day : {today, today + 1}) {
    const std::int64_t gap = day - first_day;
    if (gap < 0 || gap % step != 0) continue;
    if (!WeekdayInMask(day, mask)) continue;
    if (!end.Admits(CountMaskedDays(first_day, gap / step, step, mask))) continue;
    return DayAtPatternTime(day, pattern);
  }
  return 0.0;
}

// The first day on or after `first` with the given weekday.
TDateTime FirstDayWithWeekday(TDateTime first, int weekday) {
  return first + static_cast<TDateTime>((weekday - DayOfWeek(first) + 7) % 7);
}

// The monthly and yearly test: R's day of the month or the next day number,
// compared as plain numbers, so the 1st is not found on the last day of a
// month.
TDateTime DayOfMonthOccurrence(RecurrencePattern& pattern, TDateTime reference) {
  const int day_of_month = pattern.DayOfMonth();
  const int today = DecodeDate(reference).day;
  if (day_of_month == today) return DayAtPatternTime(DayNumber(reference), pattern);
  if (day_of_month == today + 1) return DayAtPatternTime(DayNumber(reference) + 1, pattern);
  return 0.0;
}

}  // namespace

TDateTime NextOccurrence(RecurrencePattern& pattern, TDateTime reference,
                         const LogCall& write_log) {
  TDateTime result = 0.0;
  switch (pattern.RecurrenceType()) {
    case kRecursDaily:
      result = NextDailyOccurrence(pattern, reference, write_log);
      break;
    case kRecursWeekly:
      result = NextWeeklyOccurrence(pattern, reference, reference + 2.0, write_log);
      break;
    case kRecursMonthly:
      result = NextMonthlyOccurrence(pattern, reference, write_log);
      break;
    case kRecursYearly:
      result = NextYearlyOccurrence(pattern, reference, write_log);
      break;
    default:
      break;
  }
  const TDateTime end = pattern.PatternEndDate();
  if (end != 0.0 && result > end) result = 0.0;
  return result;
}

TDateTime NextDailyOccurrence(RecurrencePattern& pattern, TDateTime reference,
                              const LogCall& write_log) {
  write_log(kDailyApptLog);
  if (ClosedAtOpening(pattern, reference)) return 0.0;
  if (!IsUsableDate(reference)) return 0.0;
  const int mask = pattern.DayOfWeekMask();
  return mask == 0 ? EveryNDays(pattern, reference) : OnMaskedDays(pattern, reference, mask);
}

TDateTime NextWeeklyOccurrence(RecurrencePattern& pattern, TDateTime from, TDateTime last,
                               const LogCall& write_log) {
  write_log(kWeeklyApptLog);
  if (ClosedAtOpening(pattern, from)) return 0.0;
  if (!IsUsableDate(from) || !IsUsableDate(last)) return 0.0;
  const TDateTime first = pattern.PatternStartDate();
  if (!IsUsableDate(first)) return 0.0;
  const int mask = pattern.DayOfWeekMask();
  const std::int64_t period = 7 * static_cast<std::int64_t>(pattern.Interval());
  for (TDateTime day = from; day <= last; day += 1.0) {
    const int weekday = DayOfWeek(day);
    const TDateTime anchor = FirstDayWithWeekday(first, weekday);
    if (anchor >= last + 1.0) continue;
    if (!WeekdayInMask(DayNumber(day), mask)) continue;
    const std::int64_t gap = DayNumber(day) - DayNumber(anchor);
    if (gap >= 0 && (period == 0 || gap % period == 0)) {
      return DayAtPatternTime(DayNumber(day), pattern);
    }
  }
  return 0.0;
}

TDateTime NextMonthlyOccurrence(RecurrencePattern& pattern, TDateTime reference,
                                const LogCall& write_log) {
  write_log(kMonthlyOutputLog);
  if (!IsUsableDate(reference)) return 0.0;
  return DayOfMonthOccurrence(pattern, reference);
}

TDateTime NextYearlyOccurrence(RecurrencePattern& pattern, TDateTime reference,
                               const LogCall& write_log) {
  write_log(kYearlyOutputLog);
  if (!IsUsableDate(reference)) return 0.0;
  if (pattern.MonthOfYear() != DecodeDate(reference).month) return 0.0;
  return DayOfMonthOccurrence(pattern, reference);
}

}  // namespace velloran
