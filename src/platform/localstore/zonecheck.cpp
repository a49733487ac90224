#include "platform/localstore/zonecheck.h"

#include <algorithm>
#include <array>
#include <variant>
#include <vector>

namespace velloran {
namespace {

// --- the rules -------------------------------------------------------------------

// How many years of a rule that changes the offset every year one year of a
// rule that gives a date only in some years counts for: libical's walk then
// looks through the years between its dates, each several times as costly.
constexpr std::int64_t kSomeYearsWeight = 8;

int Entries(const short* values, int capacity) {
  int count = 0;
  while (count < capacity && values[count] != ICAL_RECURRENCE_ARRAY_MAX) ++count;
  return count;
}

const char* FrequencyName(icalrecurrencetype_frequency frequency) {
  switch (frequency) {
    case ICAL_SECONDLY_RECURRENCE:
      return "SECONDLY";
    case ICAL_MINUTELY_RECURRENCE:
      return "MINUTELY";
    case ICAL_HOURLY_RECURRENCE:
      return "HOURLY";
    case ICAL_DAILY_RECURRENCE:
      return "DAILY";
    case ICAL_WEEKLY_RECURRENCE:
      return "WEEKLY";
    case ICAL_MONTHLY_RECURRENCE:
      return "MONTHLY";
    default:
      return nullptr;
  }
}

// How often a rule gives a date, and how many it gives in a year at most.
enum class Recurs { kEveryYear, kSomeYears, kNever };
struct Yearly {
  Recurs recurs = Recurs::kNever;
  int most_in_a_year = 0;
};

// The days of a month (28 for February).
int MonthLength(int month) {
  if (month == 2) return 28;
  return (month == 4 || month == 6 || month == 9 || month == 11) ? 30 : 31;
}

// Whether day `day` of month `month` (negative: counted from the month's
// end) exists every year, in leap years only, or never.
Recurs DayExists(int month, int day) {
  const int shortest = MonthLength(month);
  const int longest = month == 2 ? 29 : shortest;
  const int reach = day < 0 ? -day : day;
  if (day == 0 || reach > longest) return Recurs::kNever;
  return reach <= shortest ? Recurs::kEveryYear : Recurs::kSomeYears;
}

// The n-th (negative: from the end) given weekday of a month: four of each
// weekday every month, a fifth in some.
Recurs NthWeekdayExists(int n) {
  const int reach = n < 0 ? -n : n;
  if (reach >= 1 && reach <= 4) return Recurs::kEveryYear;
  return reach == 5 ? Recurs::kSomeYears : Recurs::kNever;
}

// A weekday among the given days of a month: every year when the days that
// always exist hold one of each weekday (seven days in a row, as in
// BYMONTHDAY=8,...,14 or -7,...,-1), else in the years the dates fall on it.
// At most as many dates a year as the days that can share a weekday.
Yearly WeekdayAmongDays(int month, const std::vector<int>& days) {
  std::array<int, 7> always_by_weekday_slot{};
  int from_end = 0;
  Yearly yearly;
  bool any = false;
  for (int day : days) {
    const Recurs exists = DayExists(month, day);
    if (exists == Recurs::kNever) continue;
    any = true;
    // A day counted from the end of a month of fixed length is a day of it;
    // in February it moves with the year.
    if (day < 0 && month != 2) day += MonthLength(month) + 1;
    if (day > 0 && exists == Recurs::kEveryYear) {
      ++always_by_weekday_slot[static_cast<std::size_t>(day % 7)];
    } else {
      ++from_end;
    }
  }
  if (!any) return yearly;
  const bool every_slot = std::all_of(always_by_weekday_slot.begin(), always_by_weekday_slot.end(),
                                      [](int n) { return n > 0; });
  yearly.recurs = every_slot ? Recurs::kEveryYear : Recurs::kSomeYears;
  yearly.most_in_a_year =
      *std::max_element(always_by_weekday_slot.begin(), always_by_weekday_slot.end()) + from_end;
  return yearly;
}

// A zone's yearly change, told from its rule and the observance's start;
// a fault when the rule is not of the forms zones use. Each form names a
// month (BYMONTH, or the start's month when the rule names no day) and one
// day in it: the start's day, a month day, the n-th weekday (2SU, -1SU, or a
// weekday with BYSETPOS), or a weekday among up to seven month days.
std::variant<Yearly, std::string> YearlyChange(const icalrecurrencetype& rule,
                                               const icaltimetype& start) {
  if (rule.freq != ICAL_YEARLY_RECURRENCE) {
    const char* name = FrequencyName(rule.freq);
    return name != nullptr ? std::string("repeats ") + name + ", not yearly"
                           : std::string("does not say that it repeats yearly");
  }
  if (rule.interval > 1) {
    return "repeats every " + std::to_string(rule.interval) + " years, not yearly";
  }
  if (rule.rscale != nullptr && rule.rscale[0] != '\0') {
    return std::string("counts in another calendar (RSCALE)");
  }
  if (rule.count > kMaxZoneRuleCount) {
    return "repeats " + std::to_string(rule.count) + " times (COUNT is at most " +
           std::to_string(kMaxZoneRuleCount) + ")";
  }
  struct Part {
    const char* name;
    int count;
    int most;
  };
  const int months = Entries(rule.by_month, ICAL_BY_MONTH_SIZE);
  const int weekdays = Entries(rule.by_day, ICAL_BY_DAY_SIZE);
  const int month_days = Entries(rule.by_month_day, ICAL_BY_MONTHDAY_SIZE);
  const int positions = Entries(rule.by_set_pos, ICAL_BY_SETPOS_SIZE);
  const std::array<Part, 9> parts = {{
      {"BYSECOND", Entries(rule.by_second, ICAL_BY_SECOND_SIZE), 1},
      {"BYMINUTE", Entries(rule.by_minute, ICAL_BY_MINUTE_SIZE), 1},
      {"BYHOUR", Entries(rule.by_hour, ICAL_BY_HOUR_SIZE), 1},
      {"BYMONTH", months, 1},
      {"BYDAY", weekdays, 1},
      {"BYMONTHDAY", month_days, 7},
      {"BYSETPOS", positions, 1},
      {"BYYEARDAY", Entries(rule.by_year_day, ICAL_BY_YEARDAY_SIZE), 0},
      {"BYWEEKNO", Entries(rule.by_week_no, ICAL_BY_WEEKNO_SIZE), 0},
  }};
  for (const Part& part : parts) {
    if (part.count > part.most) {
      return std::string("gives ") + part.name + " " + std::to_string(part.count) +
             (part.count == 1 ? " value" : " values") + " (a zone's change takes at most " +
             std::to_string(part.most) + ")";
    }
  }
  const bool names_day = weekdays + month_days + positions > 0;
  if (names_day && months == 0) return std::string("names a day but no month (BYMONTH)");
  const int month = months > 0 ? rule.by_month[0] : start.month;
  if (month < 1 || month > 12) return std::string("names no month of the year");
  Yearly yearly;
  yearly.most_in_a_year = 1;
  std::vector<int> days;
  for (int i = 0; i < month_days; ++i) days.push_back(rule.by_month_day[i]);
  if (weekdays == 0) {
    if (positions > 0) return std::string("gives BYSETPOS without a weekday (BYDAY)");
    if (days.empty()) days.push_back(start.day);
    yearly.recurs = Recurs::kNever;
    for (const int day : days) yearly.recurs = std::min(yearly.recurs, DayExists(month, day));
    yearly.most_in_a_year = static_cast<int>(days.size());
  } else {
    const int ordinal = icalrecurrencetype_day_position(rule.by_day[0]);
    if (ordinal != 0 && positions + month_days > 0) {
      return std::string("gives an n-th weekday together with BYSETPOS or BYMONTHDAY");
    }
    if (ordinal != 0 || positions > 0) {
      yearly.recurs = NthWeekdayExists(ordinal != 0 ? ordinal : rule.by_set_pos[0]);
    } else if (!days.empty()) {
      yearly = WeekdayAmongDays(month, days);
    } else {
      return std::string("gives every such weekday of the month, not one day");
    }
  }
  if (yearly.recurs == Recurs::kNever) return std::string("never gives a date");
  if (yearly.most_in_a_year > kMaxZoneChangesPerYear) {
    return "changes the offset more than " + std::to_string(kMaxZoneChangesPerYear) +
           " times a year";
  }
  return yearly;
}

const char* ObservanceName(icalcomponent* observance) {
  switch (icalcomponent_isa(observance)) {
    case ICAL_XSTANDARD_COMPONENT:
      return "STANDARD";
    case ICAL_XDAYLIGHT_COMPONENT:
      return "DAYLIGHT";
    default:
      return "observance";
  }
}

// What libical will do for one definition, added up over its observances.
class DefinitionTally {
 public:
  std::optional<std::string> AddObservance(icalcomponent* observance) {
    if (++observances_ > kMaxZoneObservances) {
      return "it has more than " + std::to_string(kMaxZoneObservances) + " observances";
    }
    // The observance's start is a change of its own.
    ++changes_;
    const icaltimetype start = ObservanceStart(observance);
    for (icalproperty* p = icalcomponent_get_first_property(observance, ICAL_ANY_PROPERTY);
         p != nullptr; p = icalcomponent_get_next_property(observance, ICAL_ANY_PROPERTY)) {
      const icalproperty_kind kind = icalproperty_isa(p);
      if (kind == ICAL_RDATE_PROPERTY) {
        if (++rdates_ > kMaxZoneRdates) {
          return "it lists more than " + std::to_string(kMaxZoneRdates) + " dates (RDATE)";
        }
        ++changes_;
      } else if (kind == ICAL_RRULE_PROPERTY) {
        if (++rules_ > kMaxZoneRules) {
          return "it has more than " + std::to_string(kMaxZoneRules) + " rules";
        }
        if (auto fault = AddRule(icalproperty_get_rrule(p), start)) {
          return std::string("its ") + ObservanceName(observance) + " rule " + *fault;
        }
      }
    }
    if (rule_years_ > kMaxZoneRuleYears) {
      return "its rules cover more than " + std::to_string(kMaxZoneRuleYears) + " years";
    }
    if (changes_ > kMaxZoneChanges) {
      return "it gives more than " + std::to_string(kMaxZoneChanges) + " changes of offset";
    }
    return std::nullopt;
  }

 private:
  static icaltimetype ObservanceStart(icalcomponent* observance) {
    icalproperty* start = icalcomponent_get_first_property(observance, ICAL_DTSTART_PROPERTY);
    return start == nullptr ? icaltime_null_time() : icalproperty_get_dtstart(start);
  }

  std::optional<std::string> AddRule(const icalrecurrencetype& rule, icaltimetype start) {
    // libical leaves an observance without a start aside.
    if (icaltime_is_null_time(start)) return std::nullopt;
    auto change = YearlyChange(rule, start);
    if (auto* fault = std::get_if<std::string>(&change)) return *fault;
    const Yearly yearly = std::get<Yearly>(change);
    const bool open_ended = rule.count <= 0 && icaltime_is_null_time(rule.until);
    if (open_ended && yearly.recurs != Recurs::kEveryYear) {
      return std::string("does not change the offset every year");
    }
    const int end = icaltime_is_null_time(rule.until) ? kLastZoneYear
                                                      : std::min(rule.until.year, kLastZoneYear);
    const std::int64_t years =
        end < start.year ? 0 : static_cast<std::int64_t>(end) - start.year + 1;
    // libical works harder for a year in which a rule gives no date.
    rule_years_ += yearly.recurs == Recurs::kEveryYear ? years : years * kSomeYearsWeight;
    std::int64_t dates = years * yearly.most_in_a_year;
    if (rule.count > 0) dates = std::min<std::int64_t>(dates, rule.count);
    changes_ += dates;
    return std::nullopt;
  }

  int observances_ = 0;
  int rules_ = 0;
  int rdates_ = 0;
  std::int64_t rule_years_ = 0;
  std::int64_t changes_ = 0;
};

// Seconds in 400 Gregorian years.
constexpr std::int64_t kSecondsIn400Years = std::int64_t{146097} * 86400;

}  // namespace

std::optional<std::string> ZoneDefinitionFault(icalcomponent* definition) {
  DefinitionTally tally;
  for (icalcomponent* observance =
           icalcomponent_get_first_component(definition, ICAL_ANY_COMPONENT);
       observance != nullptr;
       observance = icalcomponent_get_next_component(definition, ICAL_ANY_COMPONENT)) {
    if (auto fault = tally.AddObservance(observance)) return fault;
  }
  return std::nullopt;
}

std::int64_t ZonedSeconds(icaltimetype time, icaltimezone* zone) {
  std::int64_t moved = 0;
  if (time.year > kLastConvertedYear) {
    const int cycles = (time.year - kLastConvertedYear + 399) / 400;
    time.year -= cycles * 400;
    moved = cycles * kSecondsIn400Years;
  }
  return static_cast<std::int64_t>(icaltime_as_timet_with_zone(time, zone)) + moved;
}

}  // namespace velloran
