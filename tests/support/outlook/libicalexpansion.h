// The reference the store's recurrence expansion is checked against:
// libical's own expansion of a calendar file's one series.
#pragma once

#include <string>
#include <vector>

#include "core/datetime.h"

namespace velloran::testkit {

// Every occurrence libical gives for the series (the one VEVENT without a
// RECURRENCE-ID) of an iCalendar text up to `until`: DTSTART, each RRULE
// iterated from DTSTART, the RDATEs, less what libical excludes (EXDATE);
// the overriding instances then stand in for the occurrences their
// RECURRENCE-ID names (none when cancelled). Local starts, in order.
std::vector<TDateTime> LibicalOccurrences(const std::string& text, TDateTime until);

}  // namespace velloran::testkit
