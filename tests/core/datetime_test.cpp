/*
 * Checks the date helpers, which hold a moment as a count of days from 1899-12-30 with the time of
 * day as the fraction. The tests cover encoding and decoding known days, the range from year 1 to
 * 9999, and defined answers for any double outside that range. They also cover rounding to the
 * millisecond, conversion to and from the system clock in a fixed zone, and the texts in the C
 * locale, including that texts kept between calls stay correct.
 */
#include "core/datetime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/clock.h"
#include "support/casename.h"

namespace velloran {
namespace {

using testkit::PrintTo;

TEST(DateTime, KnownDaysAndWeekdays) {
  // Weekdays count from 1: 1899-12-30 was a Saturday and expects 7, and 1900-01-01, a Monday,
  // expects 2.
  struct Case {
    int y, m, d;
    double serial;
    int weekday;
  } cases[] = {
      {1899, 12, 30, 0.0, 7},     {1900, 1, 1, 2.0, 2},      {2000, 1, 1, 36526.0, 7},
      {2026, 12, 12, 46368.0, 7}, {4501, 1, 1, 949998.0, 7}, {2024, 2, 29, 45351.0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.serial);
    EXPECT_DOUBLE_EQ(EncodeDate(c.y, c.m, c.d), c.serial);
    // Adding 0.75 puts the value at 18:00, so this checks that a time of day never moves the
    // decoded date.
    const DateParts back = DecodeDate(c.serial + 0.75);
    EXPECT_EQ(back.year, c.y);
    EXPECT_EQ(back.month, c.m);
    EXPECT_EQ(back.day, c.d);
    EXPECT_EQ(DayOfWeek(c.serial + 0.5), c.weekday);
  }
}

struct AnyDouble {
  const char* name;
  double value;
  // The day the helpers take it as: the nearest end of the handled range.
  DateParts as_day;
};

class DateHelpersForAnyDouble : public ::testing::TestWithParam<AnyDouble> {};

// Hand-written settings and damaged files can hold any double; every helper
// gives a defined answer inside its range.
TEST_P(DateHelpersForAnyDouble, GiveAnswersInsideTheirRanges) {
  const AnyDouble& c = GetParam();
  EXPECT_FALSE(IsUsableDateTime(c.value));
  const DateParts day = DecodeDate(c.value);
  EXPECT_EQ(day.year, c.as_day.year);
  EXPECT_EQ(day.month, c.as_day.month);
  EXPECT_EQ(day.day, c.as_day.day);
  const int64_t ms = MillisecondOfDay(c.value);
  EXPECT_GE(ms, 0);
  EXPECT_LT(ms, 86400000);
  EXPECT_GE(DayOfWeek(c.value), 1);
  EXPECT_LE(DayOfWeek(c.value), 7);
  // kEndOfUsableDateTimes itself is not usable, so a value past the range may only clamp to
  // exactly that end.
  EXPECT_TRUE(IsUsableDateTime(DateOf(c.value)) || DateOf(c.value) == kEndOfUsableDateTimes);
  EXPECT_GE(TimeOf(c.value), 0.0);
  EXPECT_LT(TimeOf(c.value), 1.0);
  EXPECT_EQ(DecodeTime(c.value).hour, 0);
  EXPECT_FALSE(DateTimeText(c.value).empty());
}

// The lambda turns each case's name into its test name, so a failure shows, for example,
// "OutsideTheHandledRange/DateHelpersForAnyDouble.GiveAnswersInsideTheirRanges/NaN".
INSTANTIATE_TEST_SUITE_P(
    OutsideTheHandledRange, DateHelpersForAnyDouble,
    ::testing::Values(AnyDouble{"NaN", std::numeric_limits<double>::quiet_NaN(), {1899, 12, 30}},
                      AnyDouble{"Infinity", std::numeric_limits<double>::infinity(), {10000, 1, 1}},
                      AnyDouble{
                          "MinusInfinity", -std::numeric_limits<double>::infinity(), {1, 1, 1}},
                      AnyDouble{"Huge", 1e300, {10000, 1, 1}},
                      AnyDouble{"HugeNegative", -1e300, {1, 1, 1}},
                      AnyDouble{"PastTheYear9999", 3e6, {10000, 1, 1}},
                      AnyDouble{"BeforeTheYear1", -7e5, {1, 1, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DateTime, TheHandledRangeIsTheYears1To9999) {
  EXPECT_DOUBLE_EQ(EncodeDate(1, 1, 1), kFirstUsableDateTime);
  EXPECT_DOUBLE_EQ(EncodeDate(10000, 1, 1), kEndOfUsableDateTimes);
  EXPECT_TRUE(IsUsableDateTime(kFirstUsableDateTime));
  // The last usable second is 9999-12-31 23:59:59; one second later the range has ended.
  EXPECT_TRUE(IsUsableDateTime(kEndOfUsableDateTimes - kOneSecond));
  EXPECT_FALSE(IsUsableDateTime(kEndOfUsableDateTimes));
  EXPECT_EQ(DecodeDate(kEndOfUsableDateTimes - kOneSecond).year, 9999);
}

TEST(DateTime, MonthOverflowRollsTheYear) {
  EXPECT_DOUBLE_EQ(EncodeDate(2026, 13, 1), EncodeDate(2027, 1, 1));
  // Day 0 of a month is the last day of the month before; 2026 is not a leap year, so it is
  // February 28.
  EXPECT_DOUBLE_EQ(EncodeDate(2026, 3, 0), EncodeDate(2026, 2, 28));
}

TEST(DateTime, TimeOfDayRoundsToTheMillisecond) {
  const TDateTime seven = EncodeTime(7, 0);
  const TimeParts t = DecodeTime(46000.0 + seven);
  EXPECT_EQ(t.hour, 7);
  EXPECT_EQ(t.minute, 0);
  EXPECT_EQ(t.second, 0);
  EXPECT_DOUBLE_EQ(TimeOf(46000.0 + 0.25), 0.25);
  EXPECT_DOUBLE_EQ(DateOf(46000.9), 46000.0);
  // A value a hair below midnight decodes as midnight of the next day.
  const DateParts d = DecodeDate(46000.0 - 1e-12);
  EXPECT_EQ(EncodeDate(d.year, d.month, d.day), 46000.0);
}

class DateTimeInZone : public ::testing::Test {
 protected:
  // Whether TZ was set is kept apart from its value, because an empty TZ and an unset TZ select
  // different zones.
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    saved_ = tz != nullptr ? tz : "";
    had_ = tz != nullptr;
    // tzset makes the C library read TZ again; without it the zone already loaded would stay in
    // use.
    setenv("TZ", "America/New_York", 1);
    tzset();
  }
  void TearDown() override {
    if (had_) {
      setenv("TZ", saved_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  std::string saved_;
  bool had_ = false;
};

TEST_F(DateTimeInZone, LocalClockConversionsFollowTheZone) {
  // 2026-07-01 12:00 UTC is 08:00 EDT; 2026-12-01 12:00 UTC is 07:00 EST.
  EXPECT_DOUBLE_EQ(FromTimeT(1782907200), EncodeDate(2026, 7, 1) + EncodeTime(8, 0));
  EXPECT_DOUBLE_EQ(FromTimeT(1796126400), EncodeDate(2026, 12, 1) + EncodeTime(7, 0));
  EXPECT_EQ(ToTimeT(EncodeDate(2026, 7, 1) + EncodeTime(8, 0)), 1782907200);
  // The extra 250 milliseconds check that the round trip through system_clock keeps parts of a
  // second.
  const auto when = ToSystemTime(EncodeDate(2026, 12, 1) + EncodeTime(7, 0, 0, 250));
  EXPECT_DOUBLE_EQ(FromSystemTime(when), EncodeDate(2026, 12, 1) + EncodeTime(7, 0, 0, 250));
}

TEST(DateTime, TextsInTheCLocale) {
  const TDateTime when = EncodeDate(2026, 12, 12) + EncodeTime(15, 8, 43);
  EXPECT_EQ(ShortDateText(when), "12/12/26");
  EXPECT_EQ(LongTimeText(when), "15:08:43");
  EXPECT_EQ(DateTimeText(when), "12/12/26 15:08:43");
  // A value with no time of day prints the date alone, with no "00:00:00".
  EXPECT_EQ(DateTimeText(EncodeDate(2026, 12, 12)), "12/12/26");
}

// The texts of the last day and of recent times of day are kept: a kept
// text never answers for another day or another second.
TEST(DateTimeTextKept, EachValueGetsItsOwnDateAndTime) {
  const TDateTime day = EncodeDate(2026, 12, 12);
  const struct {
    TDateTime value;
    const char* text;
  } kSequence[] = {
      {day + EncodeTime(15, 8, 43), "12/12/26 15:08:43"},
      {day + 1 + EncodeTime(15, 8, 43), "12/13/26 15:08:43"},
      {day + EncodeTime(15, 8, 43, 999), "12/12/26 15:08:43"},
      {day + EncodeTime(15, 8, 44), "12/12/26 15:08:44"},
      {day + 1, "12/13/26"},
      {day + EncodeTime(0, 0, 0, 1), "12/12/26 00:00:00"},
      {day + 1 + EncodeTime(15, 8, 44), "12/13/26 15:08:44"},
  };
  // The second round meets every value again with texts already kept, so a kept text that answered
  // for the wrong day or second would show here.
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : kSequence) EXPECT_EQ(DateTimeText(c.value), c.text);
  }
}

// The system clock keeps the local start of the current second; whatever it
// answers lies between two direct readings around it, across second
// boundaries too (the readings go on into the next second).
TEST(SystemClockNow, AgreesWithTheSystemTimeReadAroundIt) {
  const SystemClock clock;
  const TDateTime first = FromSystemTime(std::chrono::system_clock::now());
  TDateTime last = first;
  const auto second_of = [](TDateTime t) { return std::floor(t * 86400.0); };
  // The readings go on until the clock has passed into the next second, so one pass at least
  // covers a boundary.
  while (second_of(last) == second_of(first)) {
    const TDateTime before = FromSystemTime(std::chrono::system_clock::now());
    const TDateTime now = clock.Now();
    last = FromSystemTime(std::chrono::system_clock::now());
    // The 1e-12 of a day allows for the last bit lost in the floating-point conversion.
    ASSERT_LE(before, now + 1e-12);
    ASSERT_LE(now, last + 1e-12);
  }
}

}  // namespace
}  // namespace velloran
