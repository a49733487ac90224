#include "platform/localstore/icalseries.h"

#include <algorithm>
#include <ctime>
#include <memory>

namespace velloran {
namespace {

// A longer series is not walked further for one answer.
constexpr int kMaxOccurrencesWalked = 20000;
// How far before the range an iterator of a daily or longer rule is set to
// start, so that no occurrence is lost to the conversion into the event's
// zone.
constexpr std::time_t kDailyRuleLead = 86400;
// The same for rules that repeat within a day.
constexpr std::int64_t kSubDailyRuleLead = 3 * 3600;

struct IteratorDeleter {
  void operator()(icalrecur_iterator* iterator) const { icalrecur_iterator_free(iterator); }
};
using Iterator = std::unique_ptr<icalrecur_iterator, IteratorDeleter>;

bool SameDay(const icaltimetype& a, const icaltimetype& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}

int DayNumber(const icaltimetype& t) { return t.year * 10000 + t.month * 100 + t.day; }

// The wall-clock reading of an instant in the frame of `frame`: its zone,
// or the local clock for a DATE or floating value.
icaltimetype WallAt(std::time_t instant, const ZonedTime& frame) {
  icaltimetype wall = icaltime_null_time();
  if (frame.zone != nullptr) {
    wall = icaltime_from_timet_with_zone(instant, 0, frame.zone);
  } else {
    std::tm local{};
    localtime_r(&instant, &local);
    wall.year = local.tm_year + 1900;
    wall.month = local.tm_mon + 1;
    wall.day = local.tm_mday;
    wall.hour = local.tm_hour;
    wall.minute = local.tm_min;
    wall.second = local.tm_sec;
  }
  if (frame.time.is_date) {
    wall.is_date = 1;
    wall.hour = wall.minute = wall.second = 0;
  }
  wall.zone = frame.zone;
  return wall;
}

// Seconds of one step of a rule that repeats within a day; 0 for longer rules.
std::int64_t SubDailyStep(const icalrecurrencetype& rule) {
  const std::int64_t interval = rule.interval > 0 ? rule.interval : 1;
  switch (rule.freq) {
    case ICAL_SECONDLY_RECURRENCE:
      return interval;
    case ICAL_MINUTELY_RECURRENCE:
      return interval * 60;
    case ICAL_HOURLY_RECURRENCE:
      return interval * 3600;
    default:
      return 0;
  }
}

}  // namespace

struct EventSeries::Rule {
  // The rule without COUNT and UNTIL, which are checked here: libical can
  // then start it anywhere (it refuses to for COUNT) and its own UNTIL
  // handling across zones plays no part. Kept as text: libical's parsed
  // form of a rule takes some kilobytes, its text some tens of bytes.
  std::string open;
  std::int64_t sub_daily_step = 0;
  enum class End { kNone, kInstant, kWallClock, kDay, kNoOccurrence } end = End::kNone;
  icaltimetype last = icaltime_null_time();  // kWallClock, kDay
  std::time_t last_instant = 0;              // kInstant

  bool Ended(const ZonedTime& occurrence) const {
    switch (end) {
      case End::kNone:
        return false;
      case End::kInstant:
        return ToUnixSeconds(occurrence) > last_instant;
      case End::kWallClock:
        return WallSeconds(occurrence.time) > WallSeconds(last);
      case End::kDay:
        return DayNumber(occurrence.time) > DayNumber(last);
      case End::kNoOccurrence:
        return true;
    }
    return true;
  }
};

// An EXDATE or RECURRENCE-ID value, which names an occurrence.
struct EventSeries::Marker {
  ZonedTime time;
  std::time_t instant = 0;  // of a date-time with a zone

  explicit Marker(const ZonedTime& value)
      : time(value),
        instant(value.time.is_date || value.zone == nullptr ? 0 : ToUnixSeconds(value)) {}

  bool Names(const ZonedTime& occurrence, std::time_t occurrence_instant) const {
    if (time.time.is_date || occurrence.time.is_date) return SameDay(time.time, occurrence.time);
    if (time.zone == nullptr) return WallSeconds(time.time) == WallSeconds(occurrence.time);
    return instant == occurrence_instant;
  }
};

struct EventSeries::Instance {
  Marker replaces;  // its RECURRENCE-ID
  TDateTime start = 0.0;
  bool cancelled = false;
  AppointmentOccurrence reports;
};

EventSeries::EventSeries(std::shared_ptr<const ICalTree> tree, icalcomponent* event,
                         const std::vector<icalcomponent*>& instances,
                         const AppointmentOccurrence& reports)
    : tree_(std::move(tree)), reports_(reports) {
  start_ = ReadProperty(event, ICAL_DTSTART_PROPERTY);
  if (!start_.Present()) throw StoreItemError("the event has no start (DTSTART)");
  start_local_ = ToLocal(start_);
  if (icalproperty* rule = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY)) {
    first_rule_ = RuleText(icalproperty_get_rrule(rule));
  }
  ReadRules(event);
  ReadDates(event);
  ReadInstances(instances);
  if (tree_ != nullptr && !UsesZoneOf(tree_->get())) tree_.reset();
}

// True when a time the series keeps is in a zone of the file itself.
bool EventSeries::UsesZoneOf(icalcomponent* root) const {
  if (ZoneBelongsTo(start_.zone, root)) return true;
  for (const Dated& date : dates_) {
    if (ZoneBelongsTo(date.time.zone, root)) return true;
  }
  for (const Marker& marker : excluded_) {
    if (ZoneBelongsTo(marker.time.zone, root)) return true;
  }
  for (const Instance& instance : instances_) {
    if (ZoneBelongsTo(instance.replaces.time.zone, root)) return true;
  }
  return false;
}

void EventSeries::CompletePatternEnd(PatternData& pattern) const {
  if (first_rule_.empty()) {
    velloran::CompletePatternEnd(start_, nullptr, pattern);
    return;
  }
  const icalrecurrencetype rule = icalrecurrencetype_from_string(first_rule_.c_str());
  velloran::CompletePatternEnd(start_, &rule, pattern);
}

EventSeries::~EventSeries() = default;

void EventSeries::ReadRules(icalcomponent* event) {
  for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY); p != nullptr;
       p = icalcomponent_get_next_property(event, ICAL_RRULE_PROPERTY)) {
    Rule rule;
    const icalrecurrencetype as_written = icalproperty_get_rrule(p);
    if (as_written.freq == ICAL_NO_RECURRENCE) continue;
    icalrecurrencetype open = as_written;
    open.count = 0;
    open.until = icaltime_null_time();
    rule.open = RuleText(open);
    rule.sub_daily_step = SubDailyStep(as_written);
    const icaltimetype until = as_written.until;
    if (as_written.count > 0) {
      FindCountEnd(rule, as_written);
    } else if (!icaltime_is_null_time(until)) {
      if (until.is_date) {
        rule.end = Rule::End::kDay;
        rule.last = until;
      } else if (icaltime_is_utc(until)) {
        rule.end = Rule::End::kInstant;
        rule.last_instant = icaltime_as_timet_with_zone(until, icaltimezone_get_utc_timezone());
      } else {
        rule.end = Rule::End::kWallClock;
        rule.last = until;
      }
    }
    rules_.push_back(rule);
  }
}

void EventSeries::ReadDates(icalcomponent* event) {
  for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY); p != nullptr;
       p = icalcomponent_get_next_property(event, ICAL_RDATE_PROPERTY)) {
    const ZonedTime date = ReadTime(event, p);
    if (date.Present()) dates_.push_back({date, ToLocal(date)});
  }
  std::sort(dates_.begin(), dates_.end(),
            [](const Dated& a, const Dated& b) { return a.local < b.local; });
  for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_EXDATE_PROPERTY);
       p != nullptr; p = icalcomponent_get_next_property(event, ICAL_EXDATE_PROPERTY)) {
    const ZonedTime date = ReadTime(event, p);
    if (date.Present()) excluded_.emplace_back(date);
  }
}

void EventSeries::ReadInstances(const std::vector<icalcomponent*>& instances) {
  for (icalcomponent* component : instances) {
    const ZonedTime replaces = ReadProperty(component, ICAL_RECURRENCEID_PROPERTY);
    if (!replaces.Present()) continue;
    const ZonedTime own_start = ReadProperty(component, ICAL_DTSTART_PROPERTY);
    const bool cancelled = icalcomponent_get_status(component) == ICAL_STATUS_CANCELLED ||
                           Excluded(replaces, ToUnixSeconds(replaces));
    instances_.push_back(Instance{Marker(replaces),
                                  ToLocal(own_start.Present() ? own_start : replaces), cancelled,
                                  MapOccurrenceTexts(component, reports_)});
  }
}

bool EventSeries::Excluded(const ZonedTime& occurrence, std::time_t instant) const {
  return std::any_of(excluded_.begin(), excluded_.end(),
                     [&](const Marker& date) { return date.Names(occurrence, instant); });
}

bool EventSeries::Replaced(const ZonedTime& occurrence, std::time_t instant) const {
  return std::any_of(instances_.begin(), instances_.end(),
                     [&](const Instance& i) { return i.replaces.Names(occurrence, instant); });
}

bool EventSeries::Stands(const ZonedTime& occurrence) const {
  if (excluded_.empty() && instances_.empty()) return true;
  const std::time_t instant = ToUnixSeconds(occurrence);
  return !Excluded(occurrence, instant) && !Replaced(occurrence, instant);
}

// The end of a rule with a COUNT: its last occurrence, walked once.
void EventSeries::FindCountEnd(Rule& rule, const icalrecurrencetype& as_written) const {
  rule.end = Rule::End::kNoOccurrence;
  Iterator iterator(icalrecur_iterator_new(as_written, start_.time));
  if (iterator == nullptr) return;
  for (int walked = 0; walked < kMaxOccurrencesWalked; ++walked) {
    const icaltimetype next = icalrecur_iterator_next(iterator.get());
    if (icaltime_is_null_time(next)) break;
    rule.end = Rule::End::kWallClock;
    rule.last = next;
  }
}

// The first occurrence of a rule from `from` to `to` that stands.
std::optional<ZonedTime> EventSeries::FirstOfRule(const Rule& rule, TDateTime from,
                                                  TDateTime to) const {
  if (rule.end == Rule::End::kNoOccurrence) return std::nullopt;
  icaltimetype first = start_.time;
  const std::time_t from_instant = ToTimeT(from);
  const std::time_t start_instant = ToUnixSeconds(start_);
  const bool starts_later =
      rule.sub_daily_step == 0 && from_instant - kDailyRuleLead > start_instant;
  if (rule.sub_daily_step > 0) {
    // libical cannot start these rules late (it loses their step), so the
    // series is begun again at one of its steps shortly before the range:
    // the same occurrences from there on, as libical steps them in real
    // time, not on the wall clock.
    const std::int64_t gap = from_instant - kSubDailyRuleLead - start_instant;
    if (gap > rule.sub_daily_step) {
      first = WallAt(start_instant + gap / rule.sub_daily_step * rule.sub_daily_step, start_);
    }
  }
  Iterator iterator(
      icalrecur_iterator_new(icalrecurrencetype_from_string(rule.open.c_str()), first));
  if (iterator == nullptr) return std::nullopt;
  if (starts_later) {
    icalrecur_iterator_set_start(iterator.get(), WallAt(from_instant - kDailyRuleLead, start_));
  }
  for (int walked = 0; walked < kMaxOccurrencesWalked; ++walked) {
    ZonedTime occurrence;
    occurrence.time = icalrecur_iterator_next(iterator.get());
    if (icaltime_is_null_time(occurrence.time)) break;
    occurrence.zone = start_.zone;
    occurrence.time.zone = start_.zone;
    if (rule.Ended(occurrence)) break;
    const TDateTime local = ToLocal(occurrence);
    if (local > to) break;
    if (local >= from && Stands(occurrence)) return occurrence;
  }
  return std::nullopt;
}

std::optional<TDateTime> EventSeries::FirstOfDates(TDateTime from, TDateTime to) const {
  for (const Dated& date : dates_) {
    if (date.local > to) break;
    if (date.local >= from && Stands(date.time)) return date.local;
  }
  return std::nullopt;
}

// The series' own first occurrence from `from` to `until`: DTSTART, the
// rules and the RDATEs, less those excluded or replaced.
std::optional<TDateTime> EventSeries::FirstOwnOccurrence(TDateTime from, TDateTime until) const {
  std::optional<TDateTime> first;
  const auto offer = [&first, from, until](TDateTime start) {
    if (start >= from && start <= until && (!first || start < *first)) first = start;
  };
  if (Stands(start_)) offer(start_local_);
  for (const Rule& rule : rules_) {
    if (const std::optional<ZonedTime> occurrence = FirstOfRule(rule, from, until)) {
      offer(ToLocal(*occurrence));
    }
  }
  if (const std::optional<TDateTime> date = FirstOfDates(from, until)) offer(*date);
  return first;
}

// An answer holds for any later question that starts no later than the
// occurrence it found (or, when it found none, asks no further than it
// looked), so the scan's questions, which move on with the clock, mostly
// cost no expansion at all.
std::optional<TDateTime> EventSeries::OwnOccurrenceFrom(TDateTime from, TDateTime to) const {
  std::lock_guard lock(answer_mutex_);
  if (answer_.has_value() && answer_->from <= from &&
      (answer_->first.has_value() ? from <= *answer_->first : to <= answer_->looked_until)) {
    return answer_->first;
  }
  const TDateTime until = std::max(to, from + kLookAheadDays);
  answer_ = OwnAnswer{from, until, FirstOwnOccurrence(from, until)};
  return answer_->first;
}

std::optional<AppointmentOccurrence> EventSeries::OccurrenceIn(TDateTime from, TDateTime to) const {
  std::optional<AppointmentOccurrence> earliest;
  const auto offer = [&earliest, from, to](TDateTime start, const AppointmentOccurrence& reports) {
    if (start < from || start > to) return;
    if (earliest.has_value() && earliest->start <= start) return;
    earliest = reports;
    earliest->start = start;
  };
  if (const std::optional<TDateTime> own = OwnOccurrenceFrom(from, to)) offer(*own, reports_);
  for (const Instance& instance : instances_) {
    if (!instance.cancelled) offer(instance.start, instance.reports);
  }
  return earliest;
}

}  // namespace velloran
