/*
 * Checks NextOccurrence, which walks a TPatternRecord from a reference moment and answers the
 * start of an occurrence in a short range from the reference day, or 0 when none falls there.
 * Table cases go through Make, set pattern fields against one week in March 2026, and compare
 * exact results. Separate tests pin the log line each step writes, let a failing pattern read
 * reach the caller, and run thousands of absurd field mixes. The last suite stores a real
 * iCalendar series in a local store, takes the pattern the store reports, and checks its walk day
 * by day through 2026 against libical's expansion.
 */
#include "processor/recurrence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/localstore/localstore.h"
#include "platform/outlook/outlook.h"
#include "platform/localstore/storetestkit.h"
#include "support/casename.h"
#include "support/outlook/libicalexpansion.h"
#include "support/tempdir.h"

namespace velloran {
namespace {

using testkit::PrintTo;

// The week of Monday 2 March 2026.
constexpr TDateTime kMon = 46083.0;
// Dates are whole day counts and times are fractions of a day, so kMon + k0900 is Monday at 09:00
// and kMon + 1 is the next day.
constexpr TDateTime kTue = kMon + 1;
constexpr TDateTime kWed = kMon + 2;
constexpr TDateTime kFri = kMon + 4;
constexpr TDateTime kSat = kMon + 5;
constexpr TDateTime kSun = kMon + 6;
constexpr TDateTime k0900 = 9.0 / 24.0;
constexpr TDateTime k1100 = 11.0 / 24.0;
constexpr TDateTime k1200 = 12.0 / 24.0;
// Saturday 14 March 2026 and the days around it; 28 February, 1 and 31 March.
constexpr TDateTime kMarch14 = 46095.0;
constexpr TDateTime kFeb28 = 46081.0;
constexpr TDateTime kMarch1 = 46082.0;
constexpr TDateTime kMarch31 = 46112.0;

// Day bits start at 1 for Sunday and double each day, so Wednesday is 8, Friday 32, and kWeekdays,
// 62, sets Monday through Friday.
constexpr int kSunday = 1, kMonday = 2, kWednesday = 8, kFriday = 32;
constexpr int kWeekdays = 62;

// The series of most cases starts a year before kMon; a case that gives no
// start of its own leaves pattern_start_date at 0 for it. Pattern times are
// 09:00 plus the case's start_time (only the time of day counts).
constexpr TDateTime kSeriesStart = kMon - 365;

// The start date is filled only when the case left it at 0, so no case can start a series on day 0
// itself. The series start date is added to start_time so that it is a full moment, and the case's
// start_time acts as an offset from 09:00.
TPatternRecord Make(PatternFields fields) {
  if (fields.pattern_start_date == 0.0) fields.pattern_start_date = kSeriesStart;
  fields.start_time += kSeriesStart + k0900;
  return TPatternRecord(fields);
}

// Drops the lines NextOccurrence logs; EachStepLogsItsNameOnce collects them instead.
const std::function<void(const std::string&)> kNoLog = [](const std::string&) {};

// reference is the moment the walk starts from; expected is the exact occurrence start, or 0 for
// none.
struct Case {
  const char* name;
  PatternFields fields;
  TDateTime reference;
  TDateTime expected;
};

class NextOccurrenceCase : public ::testing::TestWithParam<Case> {};

TEST_P(NextOccurrenceCase, FindsTheOccurrenceInRange) {
  const Case& c = GetParam();
  TPatternRecord pattern = Make(c.fields);
  // The second call only turns the actual result into a readable date and time when the comparison
  // fails.
  EXPECT_EQ(NextOccurrence(pattern, c.reference, kNoLog), c.expected)
      << DateTimeText(NextOccurrence(pattern, c.reference, kNoLog));
}

// A default daily pattern repeats every day, and its range is the reference day and the next. From
// kMon 11:00, a two-day step from Sunday hits Tuesday, while a three-day step hits Wednesday and
// is out. Today's 09:00 is found though 11:00 has passed. With occurrences 3, kMon is the fourth
// date from kMon - 3 and is found, but the sixth from kMon - 5 and is not. An end at kMon midnight
// drops kMon 09:00. Interval 0 gives only the start date.
INSTANTIATE_TEST_SUITE_P(
    Daily, NextOccurrenceCase,
    ::testing::Values(
        Case{"EveryDayGivesTodayEvenAfterItsTime", {}, kMon + k1100, kMon + k0900},
        Case{"EveryTwoDaysFromYesterdayGivesTomorrow",
             {.interval = 2, .pattern_start_date = kMon - 1},
             kMon + k1100,
             kTue + k0900},
        Case{"EveryThreeDaysFromYesterdayHasNone",
             {.interval = 3, .pattern_start_date = kMon - 1},
             kMon + k1100,
             0.0},
        Case{"BeforeTheSeriesStartsHasNone", {.pattern_start_date = kWed}, kMon + k1100, 0.0},
        Case{"EndedSeriesWalksOnlyItsDates",
             {.occurrences = 3,
              .no_end_date = false,
              .pattern_start_date = kMon - 10,
              .pattern_end_date = kMon - 7},
             kMon + k1100,
             0.0},
        Case{"OccurrencesBoundStopsTheWalk",
             {.occurrences = 3,
              .no_end_date = false,
              .pattern_start_date = kMon - 5,
              .pattern_end_date = 0.0},
             kMon + k1100,
             0.0},
        Case{"OccurrencesBoundAdmitsOccurrencesPlusOneDates",
             {.occurrences = 3,
              .no_end_date = false,
              .pattern_start_date = kMon - 3,
              .pattern_end_date = 0.0},
             kMon + k1100,
             kMon + k0900},
        Case{"OpeningGateClosesAFinishedSeries",
             {.occurrences = 0,
              .no_end_date = false,
              .pattern_start_date = kMon,
              .pattern_end_date = kMon - 1},
             kMon + k1100,
             0.0},
        Case{"OpeningGateLetsAnEndlessSeriesThrough",
             {.occurrences = 0,
              .no_end_date = true,
              .pattern_start_date = kMon,
              .pattern_end_date = 0.0},
             kMon + k1100,
             kMon + k0900},
        Case{"IntervalZeroHasOnlyItsFirstDate",
             {.interval = 0, .pattern_start_date = kMon - 2},
             kMon + k1100,
             0.0},
        Case{"IntervalZeroStartingTomorrow",
             {.interval = 0, .pattern_start_date = kTue},
             kMon + k1100,
             kTue + k0900},
        Case{"TomorrowLaterInTheDayThanNowIsBeyondTheWalk",
             {.pattern_start_date = kTue + k1200},
             kMon + k1100,
             0.0},
        Case{"EndAtMidnightOfTheDayEndsItBeforeItsTime",
             {.pattern_end_date = kMon},
             kMon + k1100,
             0.0},
        Case{"EndTheNextDayKeepsTodaysOccurrence",
             {.pattern_end_date = kTue},
             kMon + k1100,
             kMon + k0900}),
    [](const auto& info) { return std::string(info.param.name); });

// From Sunday the next masked day is Monday, and from Saturday neither day in range is masked.
// With interval 2, days count from the start: kMon is 14 days after kMon - 14, an even step, so it
// is found. It is 13 days after kMon - 13, and kTue, though on a step, is not masked. With
// occurrences 6 from Friday 20 February, kMon is the seventh masked day and still found; with 5 it
// is not. Interval 0 takes every masked day.
INSTANTIATE_TEST_SUITE_P(
    DailyWithWeekdayMask, NextOccurrenceCase,
    ::testing::Values(
        Case{"WeekdaysOnFriday", {.day_of_week_mask = kWeekdays}, kFri + k1100, kFri + k0900},
        Case{"WeekdaysOnSaturdayHasNone", {.day_of_week_mask = kWeekdays}, kSat + k1100, 0.0},
        Case{"WeekdaysOnSundayGivesMonday",
             {.day_of_week_mask = kWeekdays},
             kSun + k1100,
             kSun + 1 + k0900},
        Case{"IntervalZeroMeansEveryMaskedDay",
             {.day_of_week_mask = kWeekdays, .interval = 0},
             kFri + k1100,
             kFri + k0900},
        // From Friday 20 February: 6 weekdays before Monday 2 March.
        Case{"OccurrencesBoundCountsMaskedDaysOnly",
             {.day_of_week_mask = kWeekdays,
              .occurrences = 5,
              .no_end_date = false,
              .pattern_start_date = kMon - 10,
              .pattern_end_date = 0.0},
             kMon + k1100,
             0.0},
        Case{"OccurrencesBoundAdmitsTheNextMaskedDay",
             {.day_of_week_mask = kWeekdays,
              .occurrences = 6,
              .no_end_date = false,
              .pattern_start_date = kMon - 10,
              .pattern_end_date = 0.0},
             kMon + k1100,
             kMon + k0900},
        Case{"EveryOtherDayOnItsDay",
             {.day_of_week_mask = kMonday | kWednesday | kFriday,
              .interval = 2,
              .pattern_start_date = kMon - 14},
             kMon + k1100,
             kMon + k0900},
        Case{"EveryOtherDaySkipsAMaskedDayBetween",
             {.day_of_week_mask = kMonday | kWednesday | kFriday,
              .interval = 2,
              .pattern_start_date = kMon - 13},
             kMon + k1100,
             0.0},
        Case{"MaskedBeforeTheSeriesStartsHasNone",
             {.day_of_week_mask = kWeekdays, .pattern_start_date = kTue + 7},
             kMon + k1100,
             0.0}),
    [](const auto& info) { return std::string(info.param.name); });

// Weekly ranges reach two days past the reference day, so Sunday is found from Friday. Interval
// weeks count from the week holding the start date: kFri is one week after kFri - 7, an off week
// for interval 2, and two weeks after kFri - 14, an on week. Interval 0 takes every week. A masked
// Wednesday in range is dropped when the series ends on kTue, and a start a week ahead gives
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Weekly, NextOccurrenceCase,
    ::testing::Values(
        Case{"MondayAndWednesdayOnMonday",
             {.recurrence_type = kRecursWeekly, .day_of_week_mask = kMonday | kWednesday},
             kMon + k1100,
             kMon + k0900},
        Case{"MondayAndWednesdayOnTuesday",
             {.recurrence_type = kRecursWeekly, .day_of_week_mask = kMonday | kWednesday},
             kTue + k1100,
             kWed + k0900},
        Case{"SundayFoundTwoDaysAhead",
             {.recurrence_type = kRecursWeekly, .day_of_week_mask = kSunday},
             kFri + k1100,
             kSun + k0900},
        Case{"EveryTwoWeeksOffWeek",
             {.recurrence_type = kRecursWeekly,
              .day_of_week_mask = kFriday,
              .interval = 2,
              .pattern_start_date = kFri - 7},
             kFri + k1100,
             0.0},
        Case{"EveryTwoWeeksOnWeek",
             {.recurrence_type = kRecursWeekly,
              .day_of_week_mask = kFriday,
              .interval = 2,
              .pattern_start_date = kFri - 14},
             kFri + k1100,
             kFri + k0900},
        Case{"IntervalZeroTakesAnyWeek",
             {.recurrence_type = kRecursWeekly,
              .day_of_week_mask = kFriday,
              .interval = 0,
              .pattern_start_date = kFri - 7},
             kFri + k1100,
             kFri + k0900},
        Case{"SeriesStartingAfterTheRangeHasNone",
             {.recurrence_type = kRecursWeekly,
              .day_of_week_mask = 127,
              .pattern_start_date = kMon + 7},
             kMon + k1100,
             0.0},
        Case{"OpeningGateClosesAFinishedSeries",
             {.recurrence_type = kRecursWeekly,
              .day_of_week_mask = 127,
              .occurrences = 0,
              .no_end_date = false,
              .pattern_end_date = kMon - 1},
             kMon + k1100,
             0.0},
        // Every second week on Monday and Wednesday from the Wednesday two
        // weeks before kWed: its weeks are the one holding that Wednesday,
        // then every second one; the Monday of that first week came before
        // the series and does not count.
        Case{"FortnightlyOnItsWeeksMonday",
             {.recurrence_type = kRecursWeekly,
              .day_of_week_mask = kMonday | kWednesday,
              .interval = 2,
              .pattern_start_date = kWed - 14},
             kMon + k1100,
             kMon + k0900},
        Case{"FortnightlyOffWeekHasNone",
             {.recurrence_type = kRecursWeekly,
              .day_of_week_mask = kMonday | kWednesday,
              .interval = 2,
              .pattern_start_date = kWed - 7},
             kMon + k1100,
             0.0},
        Case{"FortnightlyNotBeforeItsFirstDay",
             {.recurrence_type = kRecursWeekly,
              .day_of_week_mask = kMonday | kWednesday,
              .interval = 2,
              .pattern_start_date = kWed},
             kMon + k1100,
             kWed + k0900},
        // Weeks begin on Monday: the Sunday after a Saturday start is in its first week.
        Case{"WeekendEveryThirdWeekFromASaturday",
             {.recurrence_type = kRecursWeekly,
              .day_of_week_mask = kSunday,
              .interval = 3,
              .pattern_start_date = kSat},
             kSat + k1100,
             kSun + k0900},
        Case{"ResultPastTheEndDateIsDropped",
             {.recurrence_type = kRecursWeekly,
              .day_of_week_mask = kWednesday,
              .pattern_end_date = kTue},
             kMon + k1100,
             0.0}),
    [](const auto& info) { return std::string(info.param.name); });

// Monthly and yearly ranges are the reference day and the next: from 14 March the 15th is found,
// and from 16 March it is not. Interval months and years count from the start date: 15 January
// plus two months is on, and 15 February plus one is off. From 28 February 2026, 1 March is the
// next day and is found, while 2 March is two days ahead and is not. An end at midnight of the
// 14th drops that day's 09:00. Types other than the four named ones, here 3, 6 and -1, give 0.
INSTANTIATE_TEST_SUITE_P(
    MonthlyAndYearly, NextOccurrenceCase,
    ::testing::Values(
        Case{"MonthlyTheDayBefore",
             {.recurrence_type = kRecursMonthly, .day_of_month = 15},
             kMarch14 + k1100,
             kMarch14 + 1 + k0900},
        Case{"MonthlyOnTheDay",
             {.recurrence_type = kRecursMonthly, .day_of_month = 15},
             kMarch14 + 1 + k1100,
             kMarch14 + 1 + k0900},
        Case{"MonthlyTheDayAfterHasNone",
             {.recurrence_type = kRecursMonthly, .day_of_month = 15},
             kMarch14 + 2 + k1100,
             0.0},
        Case{"MonthlyFirstIsFoundOnTheLastDayOfTheMonthBefore",
             {.recurrence_type = kRecursMonthly, .day_of_month = 1},
             kMarch31 + k1100,
             kMarch31 + 1 + k0900},
        Case{"MonthlyPastTheEndDate",
             {.recurrence_type = kRecursMonthly, .day_of_month = 14, .pattern_end_date = kMarch14},
             kMarch14 + k1100,
             0.0},
        Case{"YearlyOtherMonthHasNone",
             {.recurrence_type = kRecursYearly, .day_of_month = 2, .month_of_year = 3},
             kFeb28 + k1100,
             0.0},
        Case{"YearlyFirstOfMarchIsFoundOnTheLastOfFebruary",
             {.recurrence_type = kRecursYearly, .day_of_month = 1, .month_of_year = 3},
             kFeb28 + k1100,
             kMarch1 + k0900},
        Case{"YearlyOnTheDay",
             {.recurrence_type = kRecursYearly, .day_of_month = 1, .month_of_year = 3},
             kMarch1 + k1100,
             kMarch1 + k0900},
        Case{"YearlyTheDayBefore",
             {.recurrence_type = kRecursYearly, .day_of_month = 2, .month_of_year = 3},
             kMarch1 + k1100,
             kMarch1 + 1 + k0900},
        Case{"EverySecondMonthOnItsMonth",
             {.recurrence_type = kRecursMonthly,
              .day_of_month = 15,
              .interval = 2,
              .pattern_start_date = kMarch14 - 58},  // 15 January
             kMarch14 + k1100,
             kMarch14 + 1 + k0900},
        Case{"EverySecondMonthOffMonthHasNone",
             {.recurrence_type = kRecursMonthly,
              .day_of_month = 15,
              .interval = 2,
              .pattern_start_date = kMarch14 - 27},  // 15 February
             kMarch14 + k1100,
             0.0},
        Case{"MonthlyBeforeTheSeriesStartsHasNone",
             {.recurrence_type = kRecursMonthly,
              .day_of_month = 15,
              .pattern_start_date = kMarch14 + 2},
             kMarch14 + k1100,
             0.0},
        Case{"EverySecondYearOnItsYear",
             {.recurrence_type = kRecursYearly,
              .day_of_month = 1,
              .month_of_year = 3,
              .interval = 2,
              .pattern_start_date = kMarch1 - 730},  // 1 March 2024
             kMarch1 + k1100,
             kMarch1 + k0900},
        Case{"EverySecondYearOffYearHasNone",
             {.recurrence_type = kRecursYearly,
              .day_of_month = 1,
              .month_of_year = 3,
              .interval = 2,
              .pattern_start_date = kMarch1 - 365},  // 1 March 2025
             kMarch1 + k1100,
             0.0},
        Case{"MonthNthHasNone", {.recurrence_type = 3, .day_of_month = 2}, kMon + k1100, 0.0},
        Case{"YearNthHasNone",
             {.recurrence_type = 6, .day_of_month = 2, .month_of_year = 3},
             kMon + k1100,
             0.0},
        Case{"UnknownTypeHasNone",
             {.recurrence_type = -1, .day_of_week_mask = 127},
             kMon + k1100,
             0.0}),
    [](const auto& info) { return std::string(info.param.name); });

// The result depends only on the reference day. Whether the walk starts at midnight, 11:00, 11:15
// or 23:59:24 on 14 March, both types answer 15 March 09:00.
TEST(Recurrence, MonthlyAndYearlyGiveTheSameStartAtEveryScanOfTheDay) {
  for (const int type : {kRecursMonthly, kRecursYearly}) {
    TPatternRecord pattern =
        Make({.recurrence_type = type, .day_of_month = 15, .month_of_year = 3});
    const TDateTime first = NextOccurrence(pattern, kMarch14 + 0.0, kNoLog);
    for (const TDateTime later : {k1100, k1100 + 15 * kOneMinute, 23.99 / 24.0}) {
      EXPECT_EQ(NextOccurrence(pattern, kMarch14 + later, kNoLog), first) << type;
    }
    EXPECT_EQ(first, kMarch14 + 1 + k0900);
  }
}

// Each of the four named types writes exactly one line per call, its step's name, so the log shows
// which step ran. Types 3 and 6 write none.
TEST(Recurrence, EachStepLogsItsNameOnce) {
  const std::vector<std::pair<int, std::vector<std::string>>> cases = {
      {kRecursDaily, {"Daily Appt"}},
      {kRecursWeekly, {"Weekly Appt"}},
      {kRecursMonthly, {"Monthly Output"}},
      {kRecursYearly, {"Yearly Output"}},
      {3, {}},
      {6, {}},
  };
  for (const auto& [type, expected] : cases) {
    std::vector<std::string> lines;
    TPatternRecord pattern =
        Make({.recurrence_type = type, .day_of_week_mask = 127, .day_of_month = 2});
    NextOccurrence(pattern, kMon + k1100, [&lines](const std::string& l) { lines.push_back(l); });
    EXPECT_EQ(lines, expected) << type;
  }
}

// Throws from the interval read, so the test checks that NextOccurrence lets the exception through
// rather than answering 0.
struct FailingPattern : TPatternRecord {
  int Interval() override { throw EOleException("The operation failed."); }
};

TEST(Recurrence, AFailingPatternReadReachesTheCaller) {
  FailingPattern pattern;
  EXPECT_THROW(NextOccurrence(pattern, kMon + k1100, kNoLog), EOleException);
}

// Every step ends and answers 0 or a day in its range, whatever the pattern
// holds.
TEST(Recurrence, EndsWithAbsurdPatterns) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Starts include NaN, both infinities and huge magnitudes. The interval values also fill
  // day_of_month, and the occurrence counts also fill month_of_year, so out-of-range days and
  // months are tried too.
  const TDateTime dates[] = {nan, inf, -inf, -1e300, 1e300, -1e7, 0.0, kMon - 1e6, kMon, kTue};
  const int counts[] = {INT_MIN, -1, 0, 1, INT_MAX};
  const int masks[] = {0, 127, -1, 1 << 30};
  // 4 types, 3 references, 10 starts, 5 intervals, 5 counts, 4 masks and 2 end modes: 24,000
  // walks.
  for (const int type : {kRecursDaily, kRecursWeekly, kRecursMonthly, kRecursYearly}) {
    for (const TDateTime reference : {nan, 1e300, kMon + k1100}) {
      for (const TDateTime start : dates) {
        for (const int interval : counts) {
          for (const int occurrences : counts) {
            for (const int mask : masks) {
              for (const bool no_end : {true, false}) {
                // With an end, the end date equals the start date, so many series end where they
                // begin; without one, the end date is kNoDate.
                TPatternRecord pattern(PatternFields{.recurrence_type = type,
                                                     .day_of_week_mask = mask,
                                                     .day_of_month = interval,
                                                     .month_of_year = occurrences,
                                                     .interval = interval,
                                                     .occurrences = occurrences,
                                                     .no_end_date = no_end,
                                                     .pattern_start_date = start,
                                                     .pattern_end_date = no_end ? kNoDate : start,
                                                     .start_time = start});
                const TDateTime r = NextOccurrence(pattern, reference, kNoLog);
                // 0 is always accepted; any other answer must be a finite moment from the
                // reference day up to three days on. With a NaN reference the comparisons below
                // cannot hold, so such a walk must answer 0.
                if (r == 0.0) continue;
                ASSERT_TRUE(std::isfinite(r));
                ASSERT_GE(r, DateOf(reference));
                ASSERT_LT(r, DateOf(reference) + 3);
              }
            }
          }
        }
      }
    }
  }
}

// --- against libical -------------------------------------------------------

struct SeriesCase {
  const char* name;
  // DTSTART and RRULE of a series whose rule a pattern can express.
  const char* lines;
  // How many days after the reference day the walk still finds an occurrence.
  int days_ahead;
};

// Members are built in order, so TZ is New York before the temporary directory and the store paths
// exist.
class PatternWalkOfAStoredSeries : public ::testing::TestWithParam<SeriesCase> {
 protected:
  testkit::ScopedEnv tz_{"TZ", std::string("America/New_York")};
  testkit::TempDir dir_;
  LocalStorePaths paths_ = testkit::StoreIn(dir_);
};

// The pattern the store reports for a series, walked from the start of
// every day of 2026, gives the series' first occurrence on that day or the
// next (weekly: the next two), as libical expands it; 0 when it has none
// there.
TEST_P(PatternWalkOfAStoredSeries, FindsTheOccurrencesLibicalExpands) {
  // The rule lines go into a VEVENT with a fixed UID and summary. It is written as the only file
  // in the store's calendar folder, so the folder's one item is this series.
  const std::string text = testkit::Calendar(std::string("BEGIN:VEVENT\nUID:s1\nSUMMARY:s\n") +
                                             GetParam().lines + "\nEND:VEVENT");
  testkit::WriteFileBytes(paths_.calendar / "series.ics", text);
  LocalStore store(paths_);
  auto pattern = testkit::FolderItems(store, kFolderCalendar)->Item(1)->GetRecurrencePattern();
  // Expanding to 5 January 2027 keeps the occurrences a late-December day can still reach, up to
  // two days ahead.
  const std::vector<TDateTime> occurrences =
      testkit::LibicalOccurrences(text, EncodeDate(2027, 1, 5));
  int found = 0;
  for (TDateTime day = EncodeDate(2026, 1, 1); day < EncodeDate(2027, 1, 1); day += 1.0) {
    // lower_bound gives the first occurrence at or after midnight of the day. It is expected only
    // if it begins before the day's end plus days_ahead: a weekly case on 31 December accepts
    // anything before 3 January.
    const auto next = std::lower_bound(occurrences.begin(), occurrences.end(), day);
    const TDateTime expected =
        next != occurrences.end() && *next < day + 1 + GetParam().days_ahead ? *next : 0.0;
    const TDateTime walked = NextOccurrence(*pattern, day, kNoLog);
    // Results may differ by up to a tenth of a second, since the walk builds times from day
    // fractions and libical expands them its own way.
    ASSERT_NEAR(walked, expected, kOneSecond / 10)
        << DateTimeText(day) << ": " << DateTimeText(walked) << " instead of "
        << DateTimeText(expected);
    found += walked != 0.0;
  }
  // Keeps a walk that answers 0 on every day from passing as a match.
  EXPECT_GT(found, 0);
}

// Each rule is one a pattern can hold. days_ahead is 2 for weekly rules and 1 for the rest,
// matching the ranges the table cases show.
INSTANTIATE_TEST_SUITE_P(
    Series, PatternWalkOfAStoredSeries,
    ::testing::Values(
        SeriesCase{"EveryThirdDay",
                   "DTSTART;TZID=America/New_York:20251230T090000\nRRULE:FREQ=DAILY;INTERVAL=3", 1},
        SeriesCase{"Workdays", "DTSTART:20260105T083000\nRRULE:FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR", 1},
        SeriesCase{"EveryOtherDayOnMondayWednesdayFriday",
                   "DTSTART:20260105T083000\nRRULE:FREQ=DAILY;INTERVAL=2;BYDAY=MO,WE,FR", 1},
        SeriesCase{"TenDays",
                   "DTSTART;TZID=America/New_York:20260302T080000\nRRULE:FREQ=DAILY;COUNT=10", 1},
        SeriesCase{"FortnightlyMondayAndWednesdayFromAWednesday",
                   "DTSTART;TZID=America/New_York:20260107T100000\n"
                   "RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE",
                   2},
        SeriesCase{"WeekendEveryThirdWeekFromASaturday",
                   "DTSTART;TZID=America/New_York:20260110T100000\n"
                   "RRULE:FREQ=WEEKLY;INTERVAL=3;BYDAY=SA,SU",
                   2},
        SeriesCase{"TuesdaysAndThursdaysUntilMarch",
                   "DTSTART;TZID=America/New_York:20260303T090000\n"
                   "RRULE:FREQ=WEEKLY;BYDAY=TU,TH;UNTIL=20260319T130000Z",
                   2},
        SeriesCase{"EverySecondMonthOnThe15th",
                   "DTSTART;TZID=America/New_York:20260115T090000\nRRULE:FREQ=MONTHLY;INTERVAL=2",
                   1},
        SeriesCase{"MonthlyOnTheFirst",
                   "DTSTART;TZID=America/New_York:20260101T090000\n"
                   "RRULE:FREQ=MONTHLY;BYMONTHDAY=1",
                   1},
        SeriesCase{"QuarterlyOnThe31st",
                   "DTSTART;TZID=America/New_York:20260131T090000\n"
                   "RRULE:FREQ=MONTHLY;INTERVAL=3;BYMONTHDAY=31",
                   1},
        SeriesCase{"EverySecondYear",
                   "DTSTART;TZID=America/New_York:20240601T120000\nRRULE:FREQ=YEARLY;INTERVAL=2",
                   1},
        SeriesCase{"FirstOfMarch",
                   "DTSTART;TZID=America/New_York:20250301T120000\n"
                   "RRULE:FREQ=YEARLY;BYMONTH=3;BYMONTHDAY=1",
                   1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velloran
