#include "processor/recurrence.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/outlook/fakeoutlook.h"

namespace velloran {
namespace {

using testing::FakePattern;

// The week of Monday 2 March 2026.
constexpr TDateTime kMon = 46083.0;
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

constexpr int kSunday = 1, kMonday = 2, kWednesday = 8, kFriday = 32;
constexpr int kWeekdays = 62;

struct PatternFields {
  int type = kRecursDaily;
  int mask = 0;
  int day_of_month = 0;
  int month_of_year = 0;
  int interval = 1;
  int occurrences = 0;
  bool no_end = true;
  TDateTime start = kMon - 365;
  TDateTime end = kNoDate;
  // Outlook's StartTime is a full date-time; only its time of day counts.
  TDateTime time = kMon - 365 + k0900;
};

FakePattern Make(const PatternFields& fields) {
  FakePattern p;
  p.recurrence_type = fields.type;
  p.day_of_week_mask = fields.mask;
  p.day_of_month = fields.day_of_month;
  p.month_of_year = fields.month_of_year;
  p.interval = fields.interval;
  p.occurrences = fields.occurrences;
  p.no_end_date = fields.no_end;
  p.pattern_start_date = fields.start;
  p.pattern_end_date = fields.end;
  p.start_time = fields.time;
  return p;
}

const std::function<void(const std::string&)> kNoLog = [](const std::string&) {};

struct Case {
  const char* name;
  PatternFields fields;
  TDateTime reference;
  TDateTime expected;
};

class NextOccurrenceCase : public ::testing::TestWithParam<Case> {};

TEST_P(NextOccurrenceCase, FindsTheOccurrenceInRange) {
  const Case& c = GetParam();
  FakePattern pattern = Make(c.fields);
  EXPECT_EQ(NextOccurrence(pattern, c.reference, kNoLog), c.expected)
      << DateTimeText(NextOccurrence(pattern, c.reference, kNoLog));
}

INSTANTIATE_TEST_SUITE_P(
    Daily, NextOccurrenceCase,
    ::testing::Values(
        Case{"EveryDayGivesTodayEvenAfterItsTime", {}, kMon + k1100, kMon + k0900},
        Case{"EveryTwoDaysFromYesterdayGivesTomorrow",
             {.interval = 2, .start = kMon - 1},
             kMon + k1100,
             kTue + k0900},
        Case{"EveryThreeDaysFromYesterdayHasNone",
             {.interval = 3, .start = kMon - 1},
             kMon + k1100,
             0.0},
        Case{"BeforeTheSeriesStartsHasNone", {.start = kWed}, kMon + k1100, 0.0},
        Case{"EndedSeriesWalksOnlyItsDates",
             {.occurrences = 3, .no_end = false, .start = kMon - 10, .end = kMon - 7},
             kMon + k1100,
             0.0},
        Case{"OccurrencesBoundStopsTheWalk",
             {.occurrences = 3, .no_end = false, .start = kMon - 5, .end = 0.0},
             kMon + k1100,
             0.0},
        Case{"OccurrencesBoundAdmitsOccurrencesPlusOneDates",
             {.occurrences = 3, .no_end = false, .start = kMon - 3, .end = 0.0},
             kMon + k1100,
             kMon + k0900},
        Case{"OpeningGateClosesAFinishedSeries",
             {.occurrences = 0, .no_end = false, .start = kMon, .end = kMon - 1},
             kMon + k1100,
             0.0},
        Case{"OpeningGateLetsAnEndlessSeriesThrough",
             {.occurrences = 0, .no_end = true, .start = kMon, .end = 0.0},
             kMon + k1100,
             kMon + k0900},
        Case{"IntervalZeroHasOnlyItsFirstDate",
             {.interval = 0, .start = kMon - 2},
             kMon + k1100,
             0.0},
        Case{"IntervalZeroStartingTomorrow",
             {.interval = 0, .start = kTue},
             kMon + k1100,
             kTue + k0900},
        Case{"TomorrowLaterInTheDayThanNowIsBeyondTheWalk",
             {.start = kTue + k1200},
             kMon + k1100,
             0.0},
        Case{"EndAtMidnightOfTheDayEndsItBeforeItsTime", {.end = kMon}, kMon + k1100, 0.0},
        Case{"EndTheNextDayKeepsTodaysOccurrence", {.end = kTue}, kMon + k1100, kMon + k0900}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    DailyWithWeekdayMask, NextOccurrenceCase,
    ::testing::Values(
        Case{"WeekdaysOnFriday", {.mask = kWeekdays}, kFri + k1100, kFri + k0900},
        Case{"WeekdaysOnSaturdayHasNone", {.mask = kWeekdays}, kSat + k1100, 0.0},
        Case{"WeekdaysOnSundayGivesMonday", {.mask = kWeekdays}, kSun + k1100, kSun + 1 + k0900},
        Case{"IntervalZeroMeansEveryMaskedDay",
             {.mask = kWeekdays, .interval = 0},
             kFri + k1100,
             kFri + k0900},
        // From Friday 20 February: 6 weekdays before Monday 2 March.
        Case{"OccurrencesBoundCountsMaskedDaysOnly",
             {.mask = kWeekdays, .occurrences = 5, .no_end = false, .start = kMon - 10, .end = 0.0},
             kMon + k1100,
             0.0},
        Case{"OccurrencesBoundAdmitsTheNextMaskedDay",
             {.mask = kWeekdays, .occurrences = 6, .no_end = false, .start = kMon - 10, .end = 0.0},
             kMon + k1100,
             kMon + k0900},
        Case{"EveryOtherDayOnItsDay",
             {.mask = kMonday | kWednesday | kFriday, .interval = 2, .start = kMon - 14},
             kMon + k1100,
             kMon + k0900},
        Case{"EveryOtherDaySkipsAMaskedDayBetween",
             {.mask = kMonday | kWednesday | kFriday, .interval = 2, .start = kMon - 13},
             kMon + k1100,
             0.0},
        Case{"MaskedBeforeTheSeriesStartsHasNone",
             {.mask = kWeekdays, .start = kTue + 7},
             kMon + k1100,
             0.0}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Weekly, NextOccurrenceCase,
    ::testing::Values(
        Case{"MondayAndWednesdayOnMonday",
             {.type = kRecursWeekly, .mask = kMonday | kWednesday},
             kMon + k1100,
             kMon + k0900},
        Case{"MondayAndWednesdayOnTuesday",
             {.type = kRecursWeekly, .mask = kMonday | kWednesday},
             kTue + k1100,
             kWed + k0900},
        Case{"SundayFoundTwoDaysAhead",
             {.type = kRecursWeekly, .mask = kSunday},
             kFri + k1100,
             kSun + k0900},
        Case{"EveryTwoWeeksOffWeek",
             {.type = kRecursWeekly, .mask = kFriday, .interval = 2, .start = kFri - 7},
             kFri + k1100,
             0.0},
        Case{"EveryTwoWeeksOnWeek",
             {.type = kRecursWeekly, .mask = kFriday, .interval = 2, .start = kFri - 14},
             kFri + k1100,
             kFri + k0900},
        Case{"IntervalZeroTakesAnyWeek",
             {.type = kRecursWeekly, .mask = kFriday, .interval = 0, .start = kFri - 7},
             kFri + k1100,
             kFri + k0900},
        Case{"SeriesStartingAfterTheRangeHasNone",
             {.type = kRecursWeekly, .mask = 127, .start = kMon + 7},
             kMon + k1100,
             0.0},
        Case{"OpeningGateClosesAFinishedSeries",
             {.type = kRecursWeekly,
              .mask = 127,
              .occurrences = 0,
              .no_end = false,
              .end = kMon - 1},
             kMon + k1100,
             0.0},
        Case{"ResultPastTheEndDateIsDropped",
             {.type = kRecursWeekly, .mask = kWednesday, .end = kTue},
             kMon + k1100,
             0.0}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    MonthlyAndYearly, NextOccurrenceCase,
    ::testing::Values(Case{"MonthlyTheDayBefore",
                           {.type = kRecursMonthly, .day_of_month = 15},
                           kMarch14 + k1100,
                           kMarch14 + 1 + k0900},
                      Case{"MonthlyOnTheDay",
                           {.type = kRecursMonthly, .day_of_month = 15},
                           kMarch14 + 1 + k1100,
                           kMarch14 + 1 + k0900},
                      Case{"MonthlyTheDayAfterHasNone",
                           {.type = kRecursMonthly, .day_of_month = 15},
                           kMarch14 + 2 + k1100,
                           0.0},
                      Case{"MonthlyFirstIsNotFoundOnTheLastDay",
                           {.type = kRecursMonthly, .day_of_month = 1},
                           kMarch31 + k1100,
                           0.0},
                      Case{"MonthlyPastTheEndDate",
                           {.type = kRecursMonthly, .day_of_month = 14, .end = kMarch14},
                           kMarch14 + k1100,
                           0.0},
                      Case{"YearlyOtherMonthHasNone",
                           {.type = kRecursYearly, .day_of_month = 1, .month_of_year = 3},
                           kFeb28 + k1100,
                           0.0},
                      Case{"YearlyOnTheDay",
                           {.type = kRecursYearly, .day_of_month = 1, .month_of_year = 3},
                           kMarch1 + k1100,
                           kMarch1 + k0900},
                      Case{"YearlyTheDayBefore",
                           {.type = kRecursYearly, .day_of_month = 2, .month_of_year = 3},
                           kMarch1 + k1100,
                           kMarch1 + 1 + k0900},
                      Case{"MonthNthHasNone", {.type = 3, .day_of_month = 2}, kMon + k1100, 0.0},
                      Case{"YearNthHasNone",
                           {.type = 6, .day_of_month = 2, .month_of_year = 3},
                           kMon + k1100,
                           0.0},
                      Case{"UnknownTypeHasNone", {.type = -1, .mask = 127}, kMon + k1100, 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Recurrence, MonthlyAndYearlyGiveTheSameStartAtEveryScanOfTheDay) {
  for (const int type : {kRecursMonthly, kRecursYearly}) {
    FakePattern pattern = Make({.type = type, .day_of_month = 15, .month_of_year = 3});
    const TDateTime first = NextOccurrence(pattern, kMarch14 + 0.0, kNoLog);
    for (const TDateTime later : {k1100, k1100 + 15 * kOneMinute, 23.99 / 24.0}) {
      EXPECT_EQ(NextOccurrence(pattern, kMarch14 + later, kNoLog), first) << type;
    }
    EXPECT_EQ(first, kMarch14 + 1 + k0900);
  }
}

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
    FakePattern pattern = Make({.type = type, .mask = 127, .day_of_month = 2});
    NextOccurrence(pattern, kMon + k1100, [&lines](const std::string& l) { lines.push_back(l); });
    EXPECT_EQ(lines, expected) << type;
  }
}

struct FailingPattern : FakePattern {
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
  const TDateTime dates[] = {nan, inf, -inf, -1e300, 1e300, -1e7, 0.0, kMon - 1e6, kMon, kTue};
  const int counts[] = {INT_MIN, -1, 0, 1, INT_MAX};
  const int masks[] = {0, 127, -1, 1 << 30};
  for (const int type : {kRecursDaily, kRecursWeekly, kRecursMonthly, kRecursYearly}) {
    for (const TDateTime reference : {nan, 1e300, kMon + k1100}) {
      for (const TDateTime start : dates) {
        for (const int interval : counts) {
          for (const int occurrences : counts) {
            for (const int mask : masks) {
              for (const bool no_end : {true, false}) {
                FakePattern pattern = Make({.type = type,
                                            .mask = mask,
                                            .day_of_month = interval,
                                            .month_of_year = occurrences,
                                            .interval = interval,
                                            .occurrences = occurrences,
                                            .no_end = no_end,
                                            .start = start,
                                            .end = no_end ? kNoDate : start,
                                            .time = start});
                const TDateTime r = NextOccurrence(pattern, reference, kNoLog);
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

}  // namespace
}  // namespace velloran
