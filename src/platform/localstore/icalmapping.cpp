/*
 * Maps libical's parsed iCalendar components to the values the object model reports.
 * ParseICalendar feeds the text to libical's parser a line at a time and checks between lines
 * whether the program is stopping. ItemComponents and OverridesByUid then pick the event or task
 * components from the parsed tree. MapAppointment reads an event and turns its RRULE into a
 * PatternData, through FillShape and then ShiftToLocalDay; CompletePatternEnd fills in the series'
 * end later, by walking it. MapTask reads a task, and NextTaskOccurrence computes where a
 * recurring task moves next. libical's global error state is set to non-fatal once and switched
 * around each parse.
 */
#include "platform/localstore/icalmapping.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <unordered_set>

#include "platform/localstore/icaltext.h"
#include "platform/localstore/readstop.h"

namespace velloran {
namespace {

// A longer series is not walked to its end when its end is computed.
constexpr int kMaxOccurrencesWalked = 20000;

// --- parse errors ----------------------------------------------------------

// The X-LIC-ERROR note libical left for a dropped property of the given
// names, in the component or its alarms; empty when none.
std::string DroppedOneOf(icalcomponent* component, std::initializer_list<const char*> names) {
  // Only X-LIC-ERROR notes are searched, and a note matches when its text contains " in <name>
  // property"; the first match is returned.
  for (icalproperty* note = icalcomponent_get_first_property(component, ICAL_XLICERROR_PROPERTY);
       note != nullptr;
       note = icalcomponent_get_next_property(component, ICAL_XLICERROR_PROPERTY)) {
    const std::string text = TextOf(icalproperty_get_xlicerror(note));
    for (const char* name : names) {
      if (text.find(std::string(" in ") + name + " property") != std::string::npos) return text;
    }
  }
  // Alarms are searched for a dropped TRIGGER only, whatever names were asked for, and the first
  // note found in any alarm is returned.
  for (icalcomponent* alarm = icalcomponent_get_first_component(component, ICAL_VALARM_COMPONENT);
       alarm != nullptr;
       alarm = icalcomponent_get_next_component(component, ICAL_VALARM_COMPONENT)) {
    const std::string text = DroppedOneOf(alarm, {"TRIGGER"});
    if (!text.empty()) return text;
  }
  return {};
}

// Turns a dropped start, rule or trigger into an unreadable item, so an item is never mapped as if
// the dropped property had been absent.
void RequireParsed(icalcomponent* component, std::initializer_list<const char*> names) {
  const std::string dropped = DroppedOneOf(component, names);
  if (!dropped.empty()) throw StoreItemError(dropped);
}

// --- alarms ----------------------------------------------------------------

bool RelatedToEnd(icalproperty* trigger) {
  // A trigger with no RELATED parameter counts as related to the start.
  icalparameter* related = icalproperty_get_first_parameter(trigger, ICAL_RELATED_PARAMETER);
  return related != nullptr && icalparameter_get_related(related) == ICAL_RELATED_END;
}

// Lead time of the first alarm set relative to the start, in minutes.
std::optional<int> FirstLeadMinutes(icalcomponent* event) {
  for (icalcomponent* alarm = icalcomponent_get_first_component(event, ICAL_VALARM_COMPONENT);
       alarm != nullptr; alarm = icalcomponent_get_next_component(event, ICAL_VALARM_COMPONENT)) {
    icalproperty* trigger = icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY);
    // Alarms related to the end are skipped, because the lead is measured from the start.
    if (trigger == nullptr || RelatedToEnd(trigger)) continue;
    const icaltriggertype value = icalproperty_get_trigger(trigger);
    // A trigger with an absolute time has no lead, so the next alarm is tried.
    if (!icaltime_is_null_time(value.time)) continue;
    // A trigger of -PT15M is -900 seconds, which gives a lead of 900 / 60 = 15 minutes; a trigger
    // after the start gives a negative lead, and seconds beyond whole minutes are dropped.
    return -icaldurationtype_as_int(value.duration) / 60;
  }
  return std::nullopt;
}

// When the first alarm that can be placed in time goes off.
std::optional<TDateTime> FirstAlarmTime(icalcomponent* todo, const ZonedTime& start,
                                        const ZonedTime& due) {
  for (icalcomponent* alarm = icalcomponent_get_first_component(todo, ICAL_VALARM_COMPONENT);
       alarm != nullptr; alarm = icalcomponent_get_next_component(todo, ICAL_VALARM_COMPONENT)) {
    icalproperty* trigger = icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY);
    if (trigger == nullptr) continue;
    const icaltriggertype value = icalproperty_get_trigger(trigger);
    // An absolute trigger is placed directly: a UTC time gets the UTC zone, and any other time is
    // converted with the zone left unset.
    if (!icaltime_is_null_time(value.time)) {
      ZonedTime at;
      at.time = value.time;
      if (icaltime_is_utc(value.time)) at.zone = icaltimezone_get_utc_timezone();
      return ToLocal(at);
    }
    const ZonedTime& base = RelatedToEnd(trigger) ? due : start;
    // When the base date is missing (for example RELATED=END with no DUE), this alarm cannot be
    // placed, and the next one is tried.
    if (!base.Present()) continue;
    // With DUE at 17:00 and a trigger of -PT1H, the reminder is at 16:00.
    return FromTimeT(ToUnixSeconds(base) + icaldurationtype_as_int(value.duration));
  }
  return std::nullopt;
}

// --- recurrence ------------------------------------------------------------

std::vector<short> Entries(const short* values, int capacity) {
  std::vector<short> result;
  // libical ends each BY* array with ICAL_RECURRENCE_ARRAY_MAX; `capacity` stops the loop when the
  // array is full and has no end marker.
  for (int i = 0; i < capacity && values[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
    result.push_back(values[i]);
  }
  return result;
}

struct RuleParts {
  std::vector<short> days;
  std::vector<short> month_days;
  std::vector<short> months;
  std::vector<short> set_positions;
  bool has_unmapped_parts = false;
};

RuleParts PartsOf(const icalrecurrencetype& rule) {
  RuleParts parts;
  parts.days = Entries(rule.by_day, ICAL_BY_DAY_SIZE);
  parts.month_days = Entries(rule.by_month_day, ICAL_BY_MONTHDAY_SIZE);
  parts.months = Entries(rule.by_month, ICAL_BY_MONTH_SIZE);
  parts.set_positions = Entries(rule.by_set_pos, ICAL_BY_SETPOS_SIZE);
  // These parts, and a non-empty RSCALE, make a rule that the pattern cannot express.
  parts.has_unmapped_parts = !Entries(rule.by_second, ICAL_BY_SECOND_SIZE).empty() ||
                             !Entries(rule.by_minute, ICAL_BY_MINUTE_SIZE).empty() ||
                             !Entries(rule.by_hour, ICAL_BY_HOUR_SIZE).empty() ||
                             !Entries(rule.by_year_day, ICAL_BY_YEARDAY_SIZE).empty() ||
                             !Entries(rule.by_week_no, ICAL_BY_WEEKNO_SIZE).empty() ||
                             (rule.rscale != nullptr && rule.rscale[0] != '\0');
  return parts;
}

// Weekday 1 (libical's Sunday) gives bit 1, and weekday 7 gives bit 64.
int WeekdayBit(int weekday) { return 1 << (weekday - 1); }

// Weekday mask of BYDAY entries that carry no ordinal; -1 when one does.
int PlainWeekdayMask(const std::vector<short>& days) {
  int mask = 0;
  for (short day : days) {
    // An entry such as 2TU makes the whole list non-plain. An empty list gives mask 0.
    if (icalrecurrencetype_day_position(day) != 0) return -1;
    mask |= WeekdayBit(icalrecurrencetype_day_day_of_week(day));
  }
  return mask;
}

// Weekday mask of "the n-th weekday" (2TU, or TU with one BYSETPOS); -1 when
// the days are not of that form.
int OrdinalWeekdayMask(const RuleParts& parts) {
  // For a lone 2TU, only TU's bit is kept in the mask.
  if (parts.days.size() == 1 && parts.set_positions.empty() &&
      icalrecurrencetype_day_position(parts.days[0]) != 0) {
    return WeekdayBit(icalrecurrencetype_day_day_of_week(parts.days[0]));
  }
  // TU,TH with one BYSETPOS gives both bits, but any entry with an ordinal gives -1.
  if (!parts.days.empty() && parts.set_positions.size() == 1) return PlainWeekdayMask(parts.days);
  return -1;
}

// A single positive month day, or the fallback when none is given; -1 otherwise.
int SingleMonthDay(const std::vector<short>& month_days, int fallback) {
  // For example, an empty list gives DTSTART's day, {15} gives 15, and {-1} or {1,15} gives -1.
  if (month_days.empty()) return fallback;
  if (month_days.size() == 1 && month_days[0] > 0) return month_days[0];
  return -1;
}

// Weekday bits moved `days` days later (a negative count moves them earlier).
int ShiftMask(int mask, int days) {
  // Shifting Monday's bit (2) by -1 day: shift is 6, (2 << 6) | (2 >> 1) = 129, and the & 0x7f
  // leaves 1, which is Sunday's bit.
  const int shift = ((days % 7) + 7) % 7;
  const int wrapped = (mask << shift) | (mask >> (7 - shift));
  return wrapped & 0x7f;
}

// Fills type, mask, month day and month; false when the rule does not fit a pattern.
bool FillShape(const icalrecurrencetype& rule, const icaltimetype& wall_start, PatternData& p) {
  const RuleParts parts = PartsOf(rule);
  if (parts.has_unmapped_parts) return false;
  // Used as the weekly mask when BYDAY is absent.
  const int start_weekday = icaltime_day_of_week(wall_start);
  switch (rule.freq) {
    case ICAL_DAILY_RECURRENCE:
      // DAILY accepts only BYDAY. Mask 0 (no BYDAY) is valid here, so the test below is >= 0.
      if (!parts.month_days.empty() || !parts.months.empty() || !parts.set_positions.empty()) {
        return false;
      }
      p.recurrence_type = 0;
      p.day_of_week_mask = PlainWeekdayMask(parts.days);
      return p.day_of_week_mask >= 0;
    case ICAL_WEEKLY_RECURRENCE:
      if (!parts.month_days.empty() || !parts.months.empty() || !parts.set_positions.empty()) {
        return false;
      }
      // The pattern counts an interval's weeks from Monday, as iCalendar
      // does unless WKST says otherwise.
      if (rule.interval > 1 && rule.week_start != ICAL_MONDAY_WEEKDAY) return false;
      p.recurrence_type = 1;
      p.day_of_week_mask =
          parts.days.empty() ? WeekdayBit(start_weekday) : PlainWeekdayMask(parts.days);
      // A weekly pattern needs at least one weekday.
      return p.day_of_week_mask > 0;
    case ICAL_MONTHLY_RECURRENCE:
      // MONTHLY with BYMONTH is not expressible.
      if (!parts.months.empty()) return false;
      if (parts.days.empty()) {
        p.recurrence_type = 2;
        p.day_of_month = SingleMonthDay(parts.month_days, wall_start.day);
        // BYSETPOS without BYDAY, or a month day of -1 from SingleMonthDay, leaves the pattern
        // inexpressible.
        return parts.set_positions.empty() && p.day_of_month > 0;
      }
      p.recurrence_type = 3;
      p.day_of_week_mask = OrdinalWeekdayMask(parts);
      return parts.month_days.empty() && p.day_of_week_mask > 0;
    case ICAL_YEARLY_RECURRENCE:
      if (parts.months.size() > 1) return false;
      // Both yearly types take the month from BYMONTH, or from DTSTART when BYMONTH is absent.
      p.month_of_year = parts.months.empty() ? wall_start.month : parts.months[0];
      if (parts.days.empty()) {
        p.recurrence_type = 5;
        p.day_of_month = SingleMonthDay(parts.month_days, wall_start.day);
        return parts.set_positions.empty() && p.day_of_month > 0;
      }
      p.recurrence_type = 6;
      p.day_of_week_mask = OrdinalWeekdayMask(parts);
      // Unlike type 5, type 6 needs BYMONTH written explicitly.
      return parts.months.size() == 1 && parts.month_days.empty() && p.day_of_week_mask > 0;
    // HOURLY, MINUTELY, SECONDLY and any other frequency are not expressible.
    default:
      return false;
  }
}

// Moves weekdays and month days from the rule's own zone to the local one,
// when the start falls on another day there; false when a month day leaves
// the month.
bool ShiftToLocalDay(int day_shift, PatternData& p) {
  if (day_shift == 0) return true;
  p.day_of_week_mask = ShiftMask(p.day_of_week_mask, day_shift);
  // A month day of 0 is left as it is; only set month days are moved.
  if (p.day_of_month == 0) return true;
  p.day_of_month += day_shift;
  // Day 31 shifted by +1 gives 32, and day 1 shifted by -1 gives 0; either way the pattern becomes
  // inexpressible.
  return p.day_of_month >= 1 && p.day_of_month <= 31;
}

struct SeriesWalk {
  int occurrences = 0;
  ZonedTime last;
  bool complete = true;
};

// Walks a bounded series to its end (or to the walk limit).
SeriesWalk WalkSeries(const icalrecurrencetype& rule, const ZonedTime& start) {
  SeriesWalk walk;
  // The iterator walks wall times in the start's own zone, which is why `last` takes that zone.
  icalrecur_iterator* iterator = icalrecur_iterator_new(rule, start.time);
  // A null iterator gives zero occurrences with `complete` still true, so FillEnd falls back to
  // UNTIL.
  if (iterator == nullptr) return walk;
  walk.last.zone = start.zone;
  for (icaltimetype next = icalrecur_iterator_next(iterator); !icaltime_is_null_time(next);
       next = icalrecur_iterator_next(iterator)) {
    // The test comes before counting, so at most 20000 occurrences are counted; `complete` is
    // cleared only when a 20001st occurrence exists.
    if (walk.occurrences == kMaxOccurrencesWalked) {
      walk.complete = false;
      break;
    }
    walk.last.time = next;
    ++walk.occurrences;
  }
  icalrecur_iterator_free(iterator);
  return walk;
}

void FillEnd(const icalrecurrencetype& rule, const ZonedTime& start, PatternData& p) {
  const bool has_until = !icaltime_is_null_time(rule.until);
  p.no_end_date = rule.count <= 0 && !has_until;
  // Without an end, no walk is made.
  if (p.no_end_date) return;
  const SeriesWalk walk = WalkSeries(rule, start);
  // COUNT is taken over the walked number, even when the walk was cut off.
  p.occurrences = rule.count > 0 ? rule.count : walk.occurrences;
  // When the walk was cut off under COUNT alone, pattern_end_date keeps its prior value.
  if (walk.complete && walk.occurrences > 0) {
    p.pattern_end_date = ToLocal(walk.last);
  } else if (has_until) {
    ZonedTime until;
    until.time = rule.until;
    // A UTC UNTIL gets the UTC zone; any other UNTIL is converted with the zone left unset.
    if (icaltime_is_utc(rule.until)) until.zone = icaltimezone_get_utc_timezone();
    p.pattern_end_date = ToLocal(until);
  }
}

PatternData MapPattern(const icalrecurrencetype& rule, const ZonedTime& start) {
  PatternData p;
  p.rule_text = RuleText(rule);
  const TDateTime local_start = ToLocal(start);
  p.pattern_start_date = DateOf(local_start);
  p.start_time = TimeOf(local_start);
  p.interval = rule.interval > 0 ? rule.interval : 1;
  // The local day minus the day in the rule's zone. For example, a start at 23:30 on the 10th in
  // the rule's zone that is the 11th locally gives +1.
  const int day_shift = static_cast<int>(
      p.pattern_start_date - EncodeDate(start.time.year, start.time.month, start.time.day));
  // The && skips the shift when the shape already does not fit.
  p.expressible = FillShape(rule, start.time, p) && ShiftToLocalDay(day_shift, p);
  p.no_end_date = rule.count <= 0 && icaltime_is_null_time(rule.until);
  // The end is not walked here; CompletePatternEnd does that when the pattern is asked for.
  p.end_pending = !p.no_end_date;
  return p;
}

// --- advancing a task --------------------------------------------------------

std::vector<ZonedTime> ExcludedDates(icalcomponent* component) {
  std::vector<ZonedTime> result;
  for (icalproperty* p = icalcomponent_get_first_property(component, ICAL_EXDATE_PROPERTY);
       p != nullptr; p = icalcomponent_get_next_property(component, ICAL_EXDATE_PROPERTY)) {
    const ZonedTime excluded = ReadTime(component, p);
    // EXDATEs without a readable time are dropped.
    if (excluded.Present()) result.push_back(excluded);
  }
  return result;
}

bool SameOccurrence(const ZonedTime& a, const ZonedTime& b) {
  // When either side is a DATE, only the day is compared, so a DATE exclusion matches a timed
  // occurrence on that day.
  if (a.time.is_date || b.time.is_date) {
    return a.time.year == b.time.year && a.time.month == b.time.month && a.time.day == b.time.day;
  }
  return ToUnixSeconds(a) == ToUnixSeconds(b);
}

bool IsExcluded(const ZonedTime& occurrence, const std::vector<ZonedTime>& excluded) {
  for (const ZonedTime& e : excluded) {
    if (SameOccurrence(occurrence, e)) return true;
  }
  return false;
}

struct NextOccurrence {
  ZonedTime when;
  int passed = 0;  // occurrences of the series before it
};

// The first occurrence after `current` that is not excluded, or nothing.
std::optional<NextOccurrence> FindNextOccurrence(const icalrecurrencetype& rule,
                                                 const ZonedTime& current,
                                                 const std::vector<ZonedTime>& excluded) {
  // The iterator starts at the current occurrence, which is usually its own first result; the test
  // below skips it.
  icalrecur_iterator* iterator = icalrecur_iterator_new(rule, current.time);
  if (iterator == nullptr) return std::nullopt;
  std::optional<NextOccurrence> found;
  NextOccurrence candidate;
  candidate.when.zone = current.zone;
  for (int walked = 0; walked < kMaxOccurrencesWalked; ++walked) {
    candidate.when.time = icalrecur_iterator_next(iterator);
    if (icaltime_is_null_time(candidate.when.time)) break;
    // Only an occurrence strictly after the current one that is not excluded is taken.
    if (icaltime_compare(candidate.when.time, current.time) > 0 &&
        !IsExcluded(candidate.when, excluded)) {
      found = candidate;
      break;
    }
    // The current occurrence and any excluded ones are counted as passed. With COUNT=5, the
    // current occurrence being the first and the second one excluded, the third is found with
    // passed = 2.
    ++candidate.passed;
  }
  icalrecur_iterator_free(iterator);
  return found;
}

std::string ValueText(icaltimetype value) {
  // The _r variant returns a heap string, which is freed once its text has been copied.
  char* text = icaltime_as_ical_string_r(value);
  std::string result = TextOf(text);
  std::free(text);
  return result;
}

// A date-time moved by a wall-clock span (whole days for a DATE).
icaltimetype Shifted(icaltimetype value, std::int64_t wall_seconds) {
  // 90000 seconds gives 1 day plus 3600 seconds. For a DATE, the remainder is dropped, so only
  // whole days move it.
  const int days = static_cast<int>(wall_seconds / 86400);
  icaltime_adjust(&value, days, 0, 0, value.is_date ? 0 : static_cast<int>(wall_seconds % 86400));
  return value;
}

}  // namespace

std::string RuleText(icalrecurrencetype rule) {
  // As in ValueText, the heap string from the _r call is freed after copying.
  char* text = icalrecurrencetype_as_string_r(&rule);
  std::string result = TextOf(text);
  std::free(text);
  return result;
}

namespace {

// The text handed to libical's parser a line at a time, as its own string
// parser does (up to the first NUL), with a look between lines at whether
// the program is stopping.
struct LineFeed {
  // The remaining text, from the next unread byte to the end.
  const char* next = nullptr;
  const char* end = nullptr;
  // Set when the feed ended because the program is stopping, so ParseICalendar can tell that apart
  // from the end of the text.
  bool stopped = false;
};

// libical's line-reader callback: it fills `out` with up to `size - 1` bytes and returns null to
// end the input.
char* FeedLine(char* out, std::size_t size, void* data) {
  auto* feed = static_cast<LineFeed*>(data);
  // A buffer smaller than 2 leaves no room for one byte plus its NUL.
  if (feed->next == feed->end || size < 2) return nullptr;
  // The stop request is checked before each line, so a long parse can end midway.
  if (ReadingStopped()) {
    feed->stopped = true;
    return nullptr;
  }
  // One byte of the buffer is kept for the terminating NUL.
  const std::size_t room = std::min(size - 1, static_cast<std::size_t>(feed->end - feed->next));
  const auto* line_end = static_cast<const char*>(std::memchr(feed->next, '\n', room));
  // A line is taken with its '\n'. A line longer than the buffer is cut at `room` bytes and
  // continued on the next call.
  const std::size_t taken =
      line_end == nullptr ? room : static_cast<std::size_t>(line_end - feed->next) + 1;
  std::memcpy(out, feed->next, taken);
  out[taken] = '\0';
  feed->next += taken;
  return out;
}

}  // namespace

ICalTree ParseICalendar(const std::string& text) {
  static std::once_flag once;
  // Done once per process, before the first parse.
  std::call_once(once, [] { icalerror_set_errors_are_fatal(0); });
  ThrowIfReadingStopped();
  // The limits are checked here, before libical ever sees the text.
  const std::string checked = ICalendarForParsing(text);
  LineFeed feed;
  feed.next = checked.c_str();
  // strlen stops at the first NUL, so anything after one is never parsed.
  feed.end = feed.next + std::strlen(feed.next);
  icalparser* parser = icalparser_new();
  // A null parser gives a null tree, which is reported the same way as text that is not iCalendar.
  if (parser == nullptr) return nullptr;
  icalparser_set_gen_data(parser, &feed);
  // Malformed data is made non-fatal for this parse only; the earlier state is put back right
  // after.
  const icalerrorstate before = icalerror_get_error_state(ICAL_MALFORMEDDATA_ERROR);
  icalerror_set_error_state(ICAL_MALFORMEDDATA_ERROR, ICAL_ERROR_NONFATAL);
  ICalTree tree(icalparser_parse(parser, FeedLine));
  icalerror_set_error_state(ICAL_MALFORMEDDATA_ERROR, before);
  icalparser_free(parser);
  // A stopped parse may be partial, so its tree is freed by ICalTree's deleter and never returned.
  if (feed.stopped) throw EReadStopped();
  return tree;
}

namespace {

bool IsOverride(icalcomponent* component) {
  return icalcomponent_get_first_property(component, ICAL_RECURRENCEID_PROPERTY) != nullptr;
}

// The components of a kind placed as items are, overrides included.
std::vector<icalcomponent*> PlacedComponents(icalcomponent* root, icalcomponent_kind kind) {
  std::vector<icalcomponent*> found;
  // Only direct children of `parent` are collected; nested components are not.
  auto add_children = [&found, kind](icalcomponent* parent) {
    for (icalcomponent* c = icalcomponent_get_first_component(parent, kind); c != nullptr;
         c = icalcomponent_get_next_component(parent, kind)) {
      found.push_back(c);
    }
  };
  const icalcomponent_kind root_kind = icalcomponent_isa(root);
  // A file whose root is itself a VEVENT or VTODO is one item.
  if (root_kind == kind) {
    found.push_back(root);
  } else if (root_kind == ICAL_XROOT_COMPONENT) {
    // Several calendars one after the other in one file.
    for (icalcomponent* calendar =
             icalcomponent_get_first_component(root, ICAL_VCALENDAR_COMPONENT);
         calendar != nullptr;
         calendar = icalcomponent_get_next_component(root, ICAL_VCALENDAR_COMPONENT)) {
      add_children(calendar);
    }
  } else {
    // The usual case: a single VCALENDAR root.
    add_children(root);
  }
  return found;
}

}  // namespace

std::vector<icalcomponent*> ItemComponents(icalcomponent* root, icalcomponent_kind kind) {
  const std::vector<icalcomponent*> placed = PlacedComponents(root, kind);
  std::vector<icalcomponent*> items;
  std::unordered_set<std::string> series;
  // Series masters and single items come first, and their UIDs are recorded for the override check
  // below.
  for (icalcomponent* c : placed) {
    if (!IsOverride(c)) {
      items.push_back(c);
      series.insert(ComponentUid(c));
    }
  }
  // Task overrides never become items.
  if (kind != ICAL_VEVENT_COMPONENT) return items;
  for (icalcomponent* c : placed) {
    // Each orphan event override is its own item, even when several share one UID.
    if (IsOverride(c) && series.count(ComponentUid(c)) == 0) items.push_back(c);
  }
  return items;
}

std::unordered_map<std::string, std::vector<icalcomponent*>> OverridesByUid(
    icalcomponent* root, icalcomponent_kind kind) {
  std::unordered_map<std::string, std::vector<icalcomponent*>> found;
  for (icalcomponent* c : PlacedComponents(root, kind)) {
    // Overrides without a UID are grouped under the empty string.
    if (IsOverride(c)) found[ComponentUid(c)].push_back(c);
  }
  return found;
}

std::string ComponentUid(icalcomponent* component) {
  icalproperty* uid = icalcomponent_get_first_property(component, ICAL_UID_PROPERTY);
  return uid == nullptr ? std::string() : TextOf(icalproperty_get_uid(uid));
}

AppointmentData MapAppointment(icalcomponent* event) {
  ThrowIfReadingStopped();
  // This check comes first, so a DTSTART that libical dropped reports libical's note rather than
  // "no start".
  RequireParsed(event, {"DTSTART", "RRULE"});
  const ZonedTime start = ReadProperty(event, ICAL_DTSTART_PROPERTY);
  if (!start.Present()) throw StoreItemError("the event has no start (DTSTART)");
  AppointmentData data;
  data.subject = TextOf(icalcomponent_get_summary(event));
  data.location = TextOf(icalcomponent_get_location(event));
  data.body = TextOf(icalcomponent_get_description(event));
  data.start = ToLocal(start);
  data.all_day = start.time.is_date != 0;
  // 15 minutes when no start-related duration alarm exists.
  data.reminder_minutes_before_start = FirstLeadMinutes(event).value_or(15);
  data.cancelled = icalcomponent_get_status(event) == ICAL_STATUS_CANCELLED;
  if (icalproperty* rrule = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY)) {
    data.is_recurring = true;
    // Only the first RRULE is mapped.
    data.pattern = MapPattern(icalproperty_get_rrule(rrule), start);
  } else if (icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY) != nullptr) {
    data.is_recurring = true;
    data.pattern.expressible = false;
    data.pattern.rule_text = "RDATE without RRULE";
  }
  return data;
}

void CompletePatternEnd(icalcomponent* event, PatternData& pattern) {
  // A pattern that was already completed is never walked again.
  if (!pattern.end_pending) return;
  const ZonedTime start = ReadProperty(event, ICAL_DTSTART_PROPERTY);
  icalproperty* rrule = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY);
  if (rrule == nullptr) {
    // Without an RRULE, the pending flag is simply cleared.
    CompletePatternEnd(start, nullptr, pattern);
    return;
  }
  const icalrecurrencetype rule = icalproperty_get_rrule(rrule);
  CompletePatternEnd(start, &rule, pattern);
}

void CompletePatternEnd(const ZonedTime& start, const icalrecurrencetype* rule,
                        PatternData& pattern) {
  if (!pattern.end_pending) return;
  if (rule != nullptr) FillEnd(*rule, start, pattern);
  pattern.end_pending = false;
}

AppointmentOccurrence MapOccurrenceTexts(icalcomponent* instance,
                                         const AppointmentOccurrence& series) {
  const auto has = [instance](icalproperty_kind kind) {
    return icalcomponent_get_first_property(instance, kind) != nullptr;
  };
  // The series' values are kept for every property the instance lacks.
  AppointmentOccurrence texts = series;
  if (has(ICAL_SUMMARY_PROPERTY)) texts.subject = TextOf(icalcomponent_get_summary(instance));
  if (has(ICAL_LOCATION_PROPERTY)) texts.location = TextOf(icalcomponent_get_location(instance));
  if (has(ICAL_DESCRIPTION_PROPERTY)) {
    texts.body = TextOf(icalcomponent_get_description(instance));
  }
  // Only a start-related duration alarm replaces the series' lead.
  if (const std::optional<int> lead = FirstLeadMinutes(instance)) {
    texts.reminder_minutes_before_start = *lead;
  }
  if (const icalproperty* start =
          icalcomponent_get_first_property(instance, ICAL_DTSTART_PROPERTY)) {
    texts.all_day = icalproperty_get_dtstart(start).is_date != 0;
  }
  return texts;
}

TaskData MapTask(icalcomponent* todo) {
  ThrowIfReadingStopped();
  // Tasks also check STATUS and COMPLETED, which `complete` is read from.
  RequireParsed(todo, {"DTSTART", "DUE", "RRULE", "STATUS", "COMPLETED"});
  const ZonedTime start = ReadProperty(todo, ICAL_DTSTART_PROPERTY);
  const ZonedTime due = ReadProperty(todo, ICAL_DUE_PROPERTY);
  TaskData data;
  data.subject = TextOf(icalcomponent_get_summary(todo));
  // Both dates are cut to the local day.
  if (start.Present()) data.start_date = DateOf(ToLocal(start));
  if (due.Present()) data.due_date = DateOf(ToLocal(due));
  data.complete = icalcomponent_get_status(todo) == ICAL_STATUS_COMPLETED ||
                  icalcomponent_get_first_property(todo, ICAL_COMPLETED_PROPERTY) != nullptr;
  // Alarms are placed from the unconverted start and due, so a relative trigger counts from the
  // exact time.
  if (const std::optional<TDateTime> alarm = FirstAlarmTime(todo, start, due)) {
    data.reminder_set = true;
    data.reminder_time = *alarm;
  }
  data.is_recurring = icalcomponent_get_first_property(todo, ICAL_RRULE_PROPERTY) != nullptr;
  return data;
}

std::optional<TaskAdvance> NextTaskOccurrence(icalcomponent* todo) {
  RequireParsed(todo, {"DTSTART", "DUE", "RRULE"});
  icalproperty* rrule = icalcomponent_get_first_property(todo, ICAL_RRULE_PROPERTY);
  const ZonedTime start = ReadProperty(todo, ICAL_DTSTART_PROPERTY);
  const ZonedTime due = ReadProperty(todo, ICAL_DUE_PROPERTY);
  // DUE is advanced as the current occurrence when DTSTART is absent.
  const ZonedTime& current = start.Present() ? start : due;
  if (rrule == nullptr || !current.Present()) return std::nullopt;

  const icalrecurrencetype rule = icalproperty_get_rrule(rrule);
  const std::optional<NextOccurrence> next = FindNextOccurrence(rule, current, ExcludedDates(todo));
  if (!next) return std::nullopt;

  TaskAdvance advance;
  if (start.Present()) {
    // The iterator gives wall time in DTSTART's own form and zone.
    advance.start = ValueText(next->when.time);
    if (due.Present()) {
      // Start Mon 09:00 with next Wed 09:00 moves DUE from Mon 17:00 to Wed 17:00.
      const std::int64_t moved = WallSeconds(next->when.time) - WallSeconds(start.time);
      advance.due = ValueText(Shifted(due.time, moved));
    }
  } else {
    advance.due = ValueText(next->when.time);
  }
  // The result from the example above: COUNT=5 with passed = 2 gives COUNT=3, so the series still
  // ends on its fifth occurrence.
  if (rule.count > 0 && next->passed > 0) advance.count = rule.count - next->passed;
  return advance;
}

}  // namespace velloran
