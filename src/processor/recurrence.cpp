#include "processor/recurrence.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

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

// The Monday that begins the week holding the day.
std::int64_t WeekStart(std::int64_t day) {
  return day - (DayOfWeek(static_cast<TDateTime>(day)) + 5) % 7;
}

// The monthly and yearly test, for today and then tomorrow, each day's date
// decoded on its own (so the 1st of the next month is found on the last day
// of a month): the day of the month must be DayOfMonth, the day must not
// lie before the series' first day, and `periods_since` (the months, or the
// years, from the first day's to the day's; nothing when the day cannot
// hold an occurrence) must be a whole number of Intervals (below 1: one).
template <typename PeriodsSince>
TDateTime DayOfMonthOccurrence(RecurrencePattern& pattern, TDateTime reference,
                               PeriodsSince periods_since) {
  const TDateTime first = pattern.PatternStartDate();
  if (!IsUsableDate(first)) return 0.0;
  const int day_of_month = pattern.DayOfMonth();
  const std::int64_t interval = std::max(1, pattern.Interval());
  const DateParts first_date = DecodeDate(first);
  const std::int64_t today = DayNumber(reference);
  for (const std::int64_t day : {today, today + 1}) {
    if (day < DayNumber(first)) continue;
    const DateParts date = DecodeDate(static_cast<TDateTime>(day));
    if (date.day != day_of_month) continue;
    const std::optional<std::int64_t> periods = periods_since(first_date, date);
    if (!periods.has_value() || *periods % interval != 0) continue;
    return DayAtPatternTime(day, pattern);
  }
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
  const std::int64_t interval = pattern.Interval();
  const std::int64_t first_week = WeekStart(DayNumber(first));
  for (TDateTime day = from; day <= last; day += 1.0) {
    if (DayNumber(day) < DayNumber(first)) continue;
    if (!WeekdayInMask(DayNumber(day), mask)) continue;
    const std::int64_t weeks = (WeekStart(DayNumber(day)) - first_week) / 7;
    if (interval == 0 || weeks % interval == 0) return DayAtPatternTime(DayNumber(day), pattern);
  }
  return 0.0;
}

TDateTime NextMonthlyOccurrence(RecurrencePattern& pattern, TDateTime reference,
                                const LogCall& write_log) {
  write_log(kMonthlyOutputLog);
  if (!IsUsableDate(reference)) return 0.0;
  return DayOfMonthOccurrence(pattern, reference,
                              [](const DateParts& first, const DateParts& date) {
                                return std::optional<std::int64_t>((date.year - first.year) * 12 +
                                                                   date.month - first.month);
                              });
}

TDateTime NextYearlyOccurrence(RecurrencePattern& pattern, TDateTime reference,
                               const LogCall& write_log) {
  write_log(kYearlyOutputLog);
  if (!IsUsableDate(reference)) return 0.0;
  const int month_of_year = pattern.MonthOfYear();
  return DayOfMonthOccurrence(
      pattern, reference,
      [month_of_year](const DateParts& first,
                      const DateParts& date) -> std::optional<std::int64_t> {
        if (date.month != month_of_year) return std::nullopt;
        return date.year - first.year;
      });
}

}  // namespace velloran
