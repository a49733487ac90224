// iCalendar components (parsed by libical) mapped to the values the object
// model reports for appointments, their recurrence patterns and tasks, and
// the one change the object model makes: advancing a recurring task.
//
// Date-times are read and turned to local time as icaltime.h states.
#pragma once

#include <libical/ical.h>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/datetime.h"
#include "platform/localstore/icaltime.h"
#include "platform/outlook/outlook.h"

namespace velloran {

struct ICalTreeDeleter {
  void operator()(icalcomponent* component) const { icalcomponent_free(component); }
};
// A parsed iCalendar file, freed with everything in it.
using ICalTree = std::unique_ptr<icalcomponent, ICalTreeDeleter>;

// Parses iCalendar text; null when the text is not iCalendar. Raises
// EInputLimitError (inputlimits.h) for a text beyond the limits of
// ICalendarForParsing, which the parser never sees, and EReadStopped
// (readstop.h) when the program is stopping, whose request the parse looks
// at between lines. Sets libical's errors to non-fatal once, before the
// first parse.
ICalTree ParseICalendar(const std::string& text);

// The item components of a kind (ICAL_VEVENT_COMPONENT or
// ICAL_VTODO_COMPONENT), in file order: the root itself when it is of that
// kind, else the components of that kind directly inside the calendar (or
// calendars, when the file holds several). Overrides of single occurrences
// (those with a RECURRENCE-ID) belong to their series and are not items;
// but an event override whose series the file does not hold (an invitation
// to one occurrence) is an item of its own, after the others.
std::vector<icalcomponent*> ItemComponents(icalcomponent* root, icalcomponent_kind kind);

// The overrides of single occurrences (components of the kind with a
// RECURRENCE-ID, placed as items are) by their UID, in file order.
std::unordered_map<std::string, std::vector<icalcomponent*>> OverridesByUid(
    icalcomponent* root, icalcomponent_kind kind);

// The UID of a component, empty when it has none.
std::string ComponentUid(icalcomponent* component);

// A recurrence pattern as the object model reports it. `expressible` is
// false for rules the pattern cannot express (HOURLY, several month days, a
// last day of the month, ...), `rule_text` then says which. `end_pending`:
// the series has an end (COUNT or UNTIL) whose Occurrences and
// PatternEndDate take a walk of the whole series, left to
// CompletePatternEnd until the pattern is asked for.
struct PatternData : PatternFields {
  bool expressible = true;
  std::string rule_text;
  bool end_pending = false;
};

// What an appointment reports besides its pattern.
struct AppointmentFields {
  std::string subject;
  std::string location;
  std::string body;
  TDateTime start = 0.0;
  int reminder_minutes_before_start = 15;
  bool is_recurring = false;
  bool cancelled = false;
  // DTSTART is a date without a time.
  bool all_day = false;
};

struct AppointmentData : AppointmentFields {
  PatternData pattern;
};

struct TaskData {
  std::string subject;
  TDateTime start_date = kNoDate;
  TDateTime due_date = kNoDate;
  TDateTime reminder_time = kNoDate;
  bool complete = false;
  bool reminder_set = false;
  bool is_recurring = false;
};

// The text of a rule as iCalendar writes it ("FREQ=WEEKLY;BYDAY=MO").
std::string RuleText(icalrecurrencetype rule);

// A VEVENT as an appointment:
// - SUMMARY, LOCATION, DESCRIPTION → subject, location, body;
// - DTSTART → start (required: an event without it is unreadable), and
//   all_day when it is a date without a time;
// - the first VALARM whose trigger is a duration relative to the start →
//   minutes before the start (a trigger after the start gives a negative
//   lead); none: 15;
// - STATUS:CANCELLED → cancelled;
// - the first RRULE → is_recurring and the pattern:
//   DAILY → type 0, mask 0, or the mask of BYDAY; WEEKLY → type 1, mask of
//   BYDAY (default: DTSTART's weekday); MONTHLY with a month day (default:
//   DTSTART's) → type 2; MONTHLY with an ordinal weekday (2TU, or TU with
//   BYSETPOS) → type 3; YEARLY with a month and a month day (defaults from
//   DTSTART) → type 5; YEARLY with a month and an ordinal weekday → type 6.
//   Interval from INTERVAL. PatternStartDate is the day of the start,
//   StartTime its time of day. Weekday masks and month days are those of the
//   local start: a rule written in a zone whose day differs from the local
//   one at the start is shifted by that day.
//   Ends: neither COUNT nor UNTIL → NoEndDate, PatternEndDate 949998.0 and
//   Occurrences 0. Otherwise the end is left pending (CompletePatternEnd).
// An event with RDATEs and no RRULE recurs too; its pattern is not
// expressible. Raises StoreItemError for an event without a start, with a
// refused time zone or with a start, rule or trigger libical could not parse
// (a TZID no zone answers to is read as local time, see FindZone);
// EReadStopped (readstop.h) once the program is stopping.
AppointmentData MapAppointment(icalcomponent* event);

// What an instance overriding one occurrence of a series reports: its own
// SUMMARY, LOCATION, DESCRIPTION and lead of its first alarm relative to the
// start, the series' (`series`) for each it does not have; all_day from its
// own DTSTART when it has one. The start is left as `series` gives it.
AppointmentOccurrence MapOccurrenceTexts(icalcomponent* instance,
                                         const AppointmentOccurrence& series);

// Fills in the end of the pattern MapAppointment gave for `event` when it
// was left pending (see PatternData): Occurrences is COUNT, or the number of
// occurrences up to UNTIL; PatternEndDate the start of the last occurrence
// (a series longer than 20000 occurrences is taken to end at UNTIL, or never
// for COUNT). Raises StoreItemError as MapAppointment does.
void CompletePatternEnd(icalcomponent* event, PatternData& pattern);
// The same from the event's start and its first RRULE (null: none).
void CompletePatternEnd(const ZonedTime& start, const icalrecurrencetype* rule,
                        PatternData& pattern);

// A VTODO as a task: SUMMARY → subject; DTSTART and DUE → start and due
// date, each the local day (midnight) as the object model reports task
// dates, 949998.0 when absent; STATUS:COMPLETED or a COMPLETED property →
// complete; the first VALARM whose trigger can be placed in time (absolute,
// or relative to DTSTART or, with RELATED=END, to DUE) → reminder_set and
// reminder_time (949998.0 when none); an RRULE → is_recurring. Raises
// StoreItemError for an unknown or refused time zone or dates libical could
// not parse; EReadStopped once the program is stopping.
TaskData MapTask(icalcomponent* todo);

// Where a recurring task goes next: new values (iCalendar text, in the form
// and zone of the old ones) for its DTSTART and DUE, and the COUNT that keeps
// the series ending where it ended.
struct TaskAdvance {
  std::optional<std::string> start;
  std::optional<std::string> due;
  std::optional<int> count;
};

// The next occurrence of a VTODO's RRULE after its current one (DTSTART, or
// DUE when it has no DTSTART), EXDATEs skipped: DTSTART becomes that
// occurrence, DUE moves by the same wall-clock span, COUNT is lowered by the
// occurrences passed. Nothing when the series has no next occurrence (or the
// task has no RRULE or no date). Raises StoreItemError for dates or a rule
// libical could not parse.
std::optional<TaskAdvance> NextTaskOccurrence(icalcomponent* todo);

}  // namespace velloran
