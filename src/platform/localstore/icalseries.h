// A recurring event of a calendar file, expanded by libical: which of its
// occurrences starts in a given range, as a calendar program shows it.
//
// The occurrences are DTSTART, the occurrences of every RRULE (every form
// libical reads) and every RDATE (a PERIOD counts by its start), computed in
// the event's own zone (so a series written in Berlin keeps Berlin's hour
// across daylight-saving changes, and one written in UTC keeps its UTC
// instant) and then turned to local time. Left out: those an EXDATE names
// and those whose RECURRENCE-ID an overriding instance (a component of the
// same UID with a RECURRENCE-ID) names; such an instance stands at its own
// DTSTART instead with its own texts and reminder, unless its STATUS is
// CANCELLED or an EXDATE names it. An instance's RANGE=THISANDFUTURE is
// taken as for that occurrence alone.
//
// Matching an EXDATE or a RECURRENCE-ID with an occurrence: a DATE matches
// the occurrence on that day (in the event's zone); a floating date-time
// matches the same wall-clock reading in the event's zone; any other
// date-time matches the same instant.
//
// UNTIL ends the series after the last occurrence not later than it (a DATE
// UNTIL: the last on or before that day); COUNT after that many occurrences
// of its rule (a series longer than 20000 is taken to end with its 20000th).
#pragma once

#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/localstore/icalmapping.h"
#include "platform/outlook/outlook.h"

namespace velloran {

class EventSeries {
 public:
  // The series of `event` and its overriding `instances`, all components of
  // `tree`. What the series needs is read at once; the tree is kept only
  // while a zone the series uses is one the file defines for itself (a
  // shared zone, a system zone or UTC outlives the file).
  // `reports` is what an occurrence of the series itself reports (its start
  // is ignored). Raises StoreItemError for an unknown time zone, in an
  // instance too, or a start libical could not read.
  EventSeries(std::shared_ptr<const ICalTree> tree, icalcomponent* event,
              const std::vector<icalcomponent*>& instances, const AppointmentOccurrence& reports);
  ~EventSeries();
  EventSeries(const EventSeries&) = delete;
  EventSeries& operator=(const EventSeries&) = delete;

  // Fills in the end of the series' pattern as CompletePatternEnd of
  // icalmapping.h does for the event's component. Raises StoreItemError.
  void CompletePatternEnd(PatternData& pattern) const;

  // True while the series keeps its file's parse alive.
  bool KeepsFile() const { return tree_ != nullptr; }

  // The earliest occurrence whose local start lies in [from, to], both
  // bounds inclusive; nothing when none does. The series' own part of an
  // answer is kept and serves the later questions it answers too. Safe to
  // call from any thread.
  std::optional<AppointmentOccurrence> OccurrenceIn(TDateTime from, TDateTime to) const;

 private:
  struct Rule;
  struct Marker;
  struct Instance;
  struct Dated {
    ZonedTime time;
    TDateTime local = 0.0;
  };
  // The series' own first occurrence from `from` on, looked for up to
  // `looked_until`.
  struct OwnAnswer {
    TDateTime from = 0.0;
    TDateTime looked_until = 0.0;
    std::optional<TDateTime> first;
  };
  // How far ahead an answer looks, so that it serves the questions of the
  // days after it.
  static constexpr TDateTime kLookAheadDays = 400.0;

  void ReadRules(icalcomponent* event);
  void ReadDates(icalcomponent* event);
  void ReadInstances(const std::vector<icalcomponent*>& instances);
  void FindCountEnd(Rule& rule, const icalrecurrencetype& as_written) const;
  bool UsesZoneOf(icalcomponent* root) const;
  bool Excluded(const ZonedTime& occurrence, std::time_t instant) const;
  bool Replaced(const ZonedTime& occurrence, std::time_t instant) const;
  bool Stands(const ZonedTime& occurrence) const;
  std::optional<ZonedTime> FirstOfRule(const Rule& rule, TDateTime from, TDateTime to) const;
  std::optional<TDateTime> FirstOfDates(TDateTime from, TDateTime to) const;
  std::optional<TDateTime> FirstOwnOccurrence(TDateTime from, TDateTime until) const;
  std::optional<TDateTime> OwnOccurrenceFrom(TDateTime from, TDateTime to) const;

  std::shared_ptr<const ICalTree> tree_;
  // The first RRULE as written (empty: none), for the pattern's end.
  std::string first_rule_;
  ZonedTime start_;
  TDateTime start_local_ = 0.0;
  std::vector<Rule> rules_;
  std::vector<Dated> dates_;  // RDATE values, in order
  std::vector<Marker> excluded_;
  std::vector<Instance> instances_;
  AppointmentOccurrence reports_;
  mutable std::mutex answer_mutex_;
  mutable std::optional<OwnAnswer> answer_;
};

}  // namespace velloran
