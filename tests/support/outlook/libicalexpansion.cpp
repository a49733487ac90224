/*
 * Expands one recurring iCalendar series with libical, as the reference for the store's own
 * expansion. The text is parsed into a tree that owns every component used here, and the series
 * and its overriding instances are picked out. Candidate starts come from DTSTART, the RRULEs and
 * the RDATEs. Exclusions and the instances' RECURRENCE-IDs then remove candidates before the
 * instances' own starts are added. LocalOf turns each libical time into a TDateTime, and a
 * std::set sorts the result and drops duplicates.
 */
#include "support/outlook/libicalexpansion.h"

#include <libical/ical.h>

#include <memory>
#include <set>

namespace velloran::testkit {
namespace {

// Frees the whole parsed tree, child components included, when the calendar goes out of scope; the
// component pointers below are valid only until then.
struct ComponentFree {
  void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using Tree = std::unique_ptr<icalcomponent, ComponentFree>;

TDateTime LocalOf(icaltimetype t) {
  // A date-only value is taken as midnight of that day.
  if (t.is_date) return EncodeDate(t.year, t.month, t.day);
  if (t.zone == nullptr) {
    // A time with no zone is floating and keeps its wall-clock fields.
    return EncodeDate(t.year, t.month, t.day) + EncodeTime(t.hour, t.minute, t.second);
  }
  return FromTimeT(icaltime_as_timet_with_zone(t, t.zone));
}

// A property's time with its TZID resolved by libical (the file's
// VTIMEZONE, else libical's own zones).
icaltimetype Zoned(icalcomponent* calendar, icalproperty* property, icaltimetype t) {
  icalparameter* tzid = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
  // UTC times and times without a TZID are returned unchanged.
  if (tzid == nullptr || icaltime_is_utc(t)) return t;
  const char* name = icalparameter_get_tzid(tzid);
  icaltimezone* zone = icalcomponent_get_timezone(calendar, name);
  // A TZID the file does not define falls back to libical's built-in zones.
  if (zone == nullptr) zone = icaltimezone_get_builtin_timezone(name);
  return icaltime_set_timezone(&t, zone);
}

}  // namespace

std::vector<TDateTime> LibicalOccurrences(const std::string& text, TDateTime until) {
  Tree calendar(icalparser_parse_string(text.c_str()));
  icalcomponent* series = nullptr;
  std::vector<icalcomponent*> instances;
  for (icalcomponent* c = icalcomponent_get_first_component(calendar.get(), ICAL_VEVENT_COMPONENT);
       c != nullptr; c = icalcomponent_get_next_component(calendar.get(), ICAL_VEVENT_COMPONENT)) {
    if (icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY) != nullptr) {
      instances.push_back(c);
    } else {
      // If several VEVENTs lack a RECURRENCE-ID, the last one is taken as the series.
      series = c;
    }
  }
  icaltimetype start = icalcomponent_get_dtstart(series);
  // DTSTART is a candidate in its own right; the set below merges it if a rule also produces it.
  std::vector<icaltimetype> candidates{start};
  for (icalproperty* p = icalcomponent_get_first_property(series, ICAL_RRULE_PROPERTY);
       p != nullptr; p = icalcomponent_get_next_property(series, ICAL_RRULE_PROPERTY)) {
    icalrecur_iterator* it = icalrecur_iterator_new(icalproperty_get_rrule(p), start);
    for (icaltimetype t = icalrecur_iterator_next(it); !icaltime_is_null_time(t);
         t = icalrecur_iterator_next(it)) {
      // Iteration stops at the first start past `until`, which also ends rules with no end of
      // their own.
      if (LocalOf(t) > until) break;
      candidates.push_back(t);
    }
    icalrecur_iterator_free(it);
  }
  for (icalproperty* p = icalcomponent_get_first_property(series, ICAL_RDATE_PROPERTY);
       p != nullptr; p = icalcomponent_get_next_property(series, ICAL_RDATE_PROPERTY)) {
    const icaldatetimeperiodtype rdate = icalproperty_get_rdate(p);
    candidates.push_back(Zoned(
        calendar.get(), p, icaltime_is_null_time(rdate.time) ? rdate.period.start : rdate.time));
  }
  std::set<TDateTime> found;
  for (icaltimetype& t : candidates) {
    // Candidates libical reports as excluded for the series (EXDATE) are dropped.
    if (icalproperty_recurrence_is_excluded(series, &start, &t)) continue;
    bool replaced = false;
    for (icalcomponent* instance : instances) {
      icalproperty* rid = icalcomponent_get_first_property(instance, ICAL_RECURRENCEID_PROPERTY);
      // A candidate whose time equals an instance's RECURRENCE-ID, with its zone resolved, is left
      // to that instance.
      replaced =
          replaced ||
          icaltime_compare(Zoned(calendar.get(), rid, icalproperty_get_recurrenceid(rid)), t) == 0;
    }
    if (!replaced) found.insert(LocalOf(t));
  }
  for (icalcomponent* instance : instances) {
    // A cancelled instance adds nothing, so the occurrence it replaces disappears altogether.
    if (icalcomponent_get_status(instance) == ICAL_STATUS_CANCELLED) continue;
    icalproperty* dtstart = icalcomponent_get_first_property(instance, ICAL_DTSTART_PROPERTY);
    found.insert(LocalOf(Zoned(calendar.get(), dtstart, icalproperty_get_dtstart(dtstart))));
  }
  return {found.begin(), found.end()};
}

}  // namespace velloran::testkit
