/*
 * Keeps date-times as doubles counting days from 1899-12-30, with the time of day as the fraction.
 * Calendar dates come from day counts since 1970-01-01 through a March-based 400-year era
 * arithmetic. Every decode begins with SplitMilliseconds, which clamps the value and rounds it to
 * whole milliseconds. Local-clock conversions go through std::tm with localtime_r and mktime. Date
 * and time texts are cached per thread, keyed by day or by second, and each cache is dropped when
 * the LC_TIME locale changes or when a map reaches 4096 entries.
 */
#include "core/datetime.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace velloran {
namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March, so the leap day ends the year. Worked example for 1970-01-01:
  // y=1969, era=4, yoe=369, doy=306, doe=135080, and 4*146097+135080-719468 gives 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

DateParts CivilFromDays(int64_t z) {
  // This is the inverse of DaysFromCivil. In the result, mp counts months from March (0) to
  // February (11), and January and February move back to the next civil year.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp + (mp < 10 ? 3 : -9);
  const int64_t y = yoe + era * 400 + (m <= 2);
  return DateParts{static_cast<int>(y), static_cast<int>(m), static_cast<int>(d)};
}

// Days from 1970-01-01 to 1899-12-30.
constexpr int64_t kEpochOffsetDays = -25569;

std::string FormatLocal(TDateTime value, const char* format) {
  // If strftime's text does not fit in the 128-byte buffer, it returns 0 and the result is an
  // empty string.
  std::tm tm = ToLocalTm(value);
  char buffer[128];
  const size_t n = std::strftime(buffer, sizeof buffer, format, &tm);
  return std::string(buffer, n);
}

}  // namespace

// For example, -0.25 gives a total of -21600000 ms, which C++ division splits as 0 days and
// -21600000 ms. The fix-up below turns that into day -1 at 64800000 ms, that is 1899-12-29 18:00.
void SplitMilliseconds(TDateTime value, int64_t& days, int64_t& ms_of_day) {
  const double handled =
      std::isnan(value) ? 0.0 : std::clamp(value, kFirstUsableDateTime, kEndOfUsableDateTimes);
  const double total_ms = std::round(handled * 86400000.0);
  const int64_t total = static_cast<int64_t>(total_ms);
  days = total / 86400000;
  ms_of_day = total % 86400000;
  if (ms_of_day < 0) {
    ms_of_day += 86400000;
    days -= 1;
  }
}

bool IsUsableDateTime(TDateTime value) {
  return std::isfinite(value) && value >= kFirstUsableDateTime && value < kEndOfUsableDateTimes;
}

TDateTime EncodeDate(int year, int month, int day) {
  // Normalise the month first so that month 13 or 0 rolls the year.
  int64_t y = year;
  int64_t m = month - 1;
  // Floor division on the zero-based month: month 13 gives m=12, so the year goes up by one and
  // the month becomes 1. Month 0 gives m=-1, so the year goes down by one and the month becomes
  // 12.
  y += m >= 0 ? m / 12 : (m - 11) / 12;
  m = ((m % 12) + 12) % 12 + 1;
  // The day is added as an offset from the 1st, so day 0 is the last day of the month before, and
  // a day past the month's end runs on into the next month.
  const int64_t days = DaysFromCivil(y, m, 1) + (day - 1);
  // Because the offset is negative, 1970-01-01 comes out as 25569.
  return static_cast<TDateTime>(days - kEpochOffsetDays);
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond) {
  return (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + millisecond) / 86400000.0;
}

DateParts DecodeDate(TDateTime value) {
  int64_t days = 0;
  int64_t ms = 0;
  SplitMilliseconds(value, days, ms);
  return CivilFromDays(days + kEpochOffsetDays);
}

TimeParts DecodeTime(TDateTime value) {
  int64_t days = 0;
  int64_t ms = 0;
  SplitMilliseconds(value, days, ms);
  TimeParts t;
  t.hour = static_cast<int>(ms / 3600000);
  t.minute = static_cast<int>(ms / 60000 % 60);
  t.second = static_cast<int>(ms / 1000 % 60);
  t.millisecond = static_cast<int>(ms % 1000);
  return t;
}

TDateTime DateOf(TDateTime value) {
  int64_t days = 0;
  int64_t ms = 0;
  SplitMilliseconds(value, days, ms);
  return static_cast<TDateTime>(days);
}

TDateTime TimeOf(TDateTime value) {
  int64_t days = 0;
  int64_t ms = 0;
  SplitMilliseconds(value, days, ms);
  return static_cast<TDateTime>(ms) / 86400000.0;
}

int64_t MillisecondOfDay(TDateTime value) {
  int64_t days = 0;
  int64_t ms = 0;
  SplitMilliseconds(value, days, ms);
  return ms;
}

int DayOfWeek(TDateTime value) {
  // 1899-12-30 (day 0) was a Saturday.
  const int64_t days = static_cast<int64_t>(DateOf(value));
  // The +7 keeps a negative remainder non-negative, and +6 shifts day 0 (a Saturday) to 6, which
  // becomes 7. Day 1 gives (1+13)%7=0, which becomes 1, Sunday.
  return static_cast<int>(((days % 7) + 7 + 6) % 7) + 1;
}

TDateTime FromLocalTm(const std::tm& local) {
  return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
         EncodeTime(local.tm_hour, local.tm_min, local.tm_sec);
}

std::tm ToLocalTm(TDateTime value) {
  const DateParts d = DecodeDate(value);
  const TimeParts t = DecodeTime(value);
  std::tm tm{};
  tm.tm_year = d.year - 1900;
  tm.tm_mon = d.month - 1;
  tm.tm_mday = d.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  tm.tm_wday = DayOfWeek(value) - 1;
  // A value of -1 lets mktime decide whether daylight saving time applies to that local time.
  tm.tm_isdst = -1;
  return tm;
}

TDateTime FromTimeT(std::time_t utc_seconds) {
  std::tm local{};
  localtime_r(&utc_seconds, &local);
  return FromLocalTm(local);
}

std::time_t ToTimeT(TDateTime value) {
  std::tm tm = ToLocalTm(value);
  return std::mktime(&tm);
}

TDateTime FromSystemTime(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(when.time_since_epoch()).count();
  // The seconds are floored for moments before 1970: -1 ms becomes -1 s plus 999 ms.
  int64_t secs = ms / 1000;
  int64_t rest = ms % 1000;
  if (rest < 0) {
    rest += 1000;
    secs -= 1;
  }
  return FromTimeT(static_cast<std::time_t>(secs)) + rest / 86400000.0;
}

std::chrono::system_clock::time_point ToSystemTime(TDateTime value) {
  const TimeParts t = DecodeTime(value);
  // A tm holds only whole seconds, so ToTimeT drops the milliseconds and they are added back here.
  return std::chrono::system_clock::from_time_t(ToTimeT(value)) +
         std::chrono::milliseconds(t.millisecond);
}

namespace {

// Log lines and notice texts ask for the same dates and times again and
// again (the same second, the few days the reminders fall on, the same
// reminders at every pass): the texts of the days and of the times of day
// seen lately are kept per thread, with the locale they were made in.
struct KnownTexts {
  std::string locale;
  std::unordered_map<int64_t, std::string> dates;
  std::unordered_map<int64_t, std::string> times;
};

KnownTexts& KnownTextsNow() {
  thread_local KnownTexts known;
  const char* locale = std::setlocale(LC_TIME, nullptr);
  // A change of LC_TIME drops every cached text so that texts formatted under the old locale are
  // not reused. A null locale name drops the cache on every call.
  if (locale == nullptr || known.locale != locale) {
    known = KnownTexts{};
    if (locale != nullptr) known.locale = locale;
  }
  return known;
}

template <typename Make>
const std::string& KnownText(std::unordered_map<int64_t, std::string>& texts, int64_t key,
                             Make make) {
  constexpr size_t kKnownTexts = 4096;
  // A full map is cleared as a whole. A returned reference stays valid only until this map is next
  // cleared, so callers copy it at once.
  if (texts.size() >= kKnownTexts) texts.clear();
  auto [kept, added] = texts.try_emplace(key);
  if (added) kept->second = make();
  return kept->second;
}

const std::string& KnownDateText(KnownTexts& known, TDateTime value, int64_t days) {
  // The key is the whole day, because %x shows only the date, so every time within a day shares
  // one text.
  return KnownText(known.dates, days, [value] { return FormatLocal(value, "%x"); });
}

const std::string& KnownTimeText(KnownTexts& known, TDateTime value, int64_t ms_of_day) {
  // The key is the second of the day, the finest unit %X shows.
  return KnownText(known.times, ms_of_day / 1000, [value] { return FormatLocal(value, "%X"); });
}

}  // namespace

std::string ShortDateText(TDateTime value) {
  int64_t days = 0;
  int64_t ms = 0;
  SplitMilliseconds(value, days, ms);
  return KnownDateText(KnownTextsNow(), value, days);
}

std::string LongTimeText(TDateTime value) {
  int64_t days = 0;
  int64_t ms = 0;
  SplitMilliseconds(value, days, ms);
  return KnownTimeText(KnownTextsNow(), value, ms);
}

std::string DateTimeText(TDateTime value) {
  std::string text;
  AppendDateTimeText(text, value);
  return text;
}

void AppendDateTimeText(std::string& out, TDateTime value) {
  int64_t days = 0;
  int64_t ms = 0;
  SplitMilliseconds(value, days, ms);
  KnownTexts& known = KnownTextsNow();
  out += KnownDateText(known, value, days);
  // After rounding to the millisecond, exact midnight gives the date alone.
  if (ms == 0) return;
  out += ' ';
  out += KnownTimeText(known, value, ms);
}

}  // namespace velloran
