// The value of the "Date" header.
#pragma once

#include <string>

#include "core/datetime.h"

namespace velloran {

// "Mon, 7 Dec 2026 02:22:45 -0500": English day and month names, the day
// without a leading zero, the 24-hour time, and the local time zone's offset
// from UTC in force at that date-time (daylight saving included), "+" for
// zero and east. Raises EFailedToRetreiveTimeZoneInfo when the time zone
// cannot give the offset.
std::string FormatMailDate(TDateTime local);

}  // namespace velloran
