// Time-zone definitions (VTIMEZONE) of calendar files, checked before libical
// works out their changes of offset.
//
// libical works a zone out from its observances (STANDARD and DAYLIGHT):
// each observance's start and RDATEs are one change each, and its RRULE is
// walked from the observance's start to five years past the latest year
// converted, one change per occurrence, all kept in memory. A rule that
// repeats every second gives billions of changes; a yearly rule that never
// gives a date makes libical look through some 17000 years for its first
// one, and a rule that gives a date only now and then makes it look through
// the years between. Neither a crafted file nor a broken one may get there,
// so a definition is taken only when
// - it has at most kMaxZoneObservances observances, kMaxZoneRules RRULEs and
//   kMaxZoneRdates RDATEs;
// - every RRULE is a yearly change of the forms zones use: FREQ=YEARLY
//   (INTERVAL 1, no other calendar scale, COUNT at most kMaxZoneRuleCount)
//   in one month (BYMONTH, or the start's month when the rule names no day)
//   on one day of it: the start's day or a month day ("BYMONTH=4"), the n-th
//   weekday ("BYMONTH=3;BYDAY=-1SU", or BYDAY=SU with one BYSETPOS), or a
//   weekday among at most seven month days ("BYMONTH=10;BYDAY=SU;
//   BYMONTHDAY=8,9,10,11,12,13,14"), with at most one BYHOUR, BYMINUTE and
//   BYSECOND; one that gives more than kMaxZoneChangesPerYear dates a year,
//   or no date ever (30 February, a sixth Sunday), is refused;
// - a rule without an end (no COUNT, no UNTIL) gives a date every year (a
//   rule with an end may give one in some years only: a 29 February);
// - the years its rules cover, from each observance's start to the rule's
//   end or kLastZoneYear, number at most kMaxZoneRuleYears (a year of a rule
//   that gives a date only in some years counts eight times: libical looks
//   through the years between), and the changes the whole definition can
//   give at most kMaxZoneChanges.
// The check reads the definition only and costs no walk of a rule.
//
// Together with ZonedSeconds, which never asks libical for a year past
// kLastConvertedYear, this bounds the work and the memory of any zone a
// file defines: at most kMaxZoneChanges changes, worked out over at most
// kMaxZoneRuleYears years.
#pragma once

#include <libical/ical.h>

#include <cstdint>
#include <optional>
#include <string>

namespace velloran {

inline constexpr int kMaxZoneObservances = 500;
inline constexpr int kMaxZoneRules = 100;
inline constexpr int kMaxZoneRdates = 1000;
inline constexpr int kMaxZoneRuleCount = 1000;
inline constexpr int kMaxZoneChangesPerYear = 4;
inline constexpr int kMaxZoneRuleYears = 3000;
inline constexpr int kMaxZoneChanges = 5000;

// Times of a later year are converted as the same time 400·k years earlier
// (the Gregorian calendar repeats every 400 years, and so do a zone's yearly
// rules), which lands after 2099, when today's rules hold, and moved back
// by as many years: libical never works a zone out beyond kLastZoneYear
// (its own walk of a rule ends in 2582).
inline constexpr int kLastConvertedYear = 2499;
inline constexpr int kLastZoneYear = kLastConvertedYear + 5;

// What is wrong with the VTIMEZONE `definition` ("its DAYLIGHT rule repeats
// SECONDLY, not yearly"); nothing when libical may work it out. The
// definition is only read.
std::optional<std::string> ZoneDefinitionFault(icalcomponent* definition);

// The instant of the wall-clock time `time` in `zone` (null: UTC), in
// seconds since the epoch, converted as kLastConvertedYear says.
std::int64_t ZonedSeconds(icaltimetype time, icaltimezone* zone);

}  // namespace velloran
