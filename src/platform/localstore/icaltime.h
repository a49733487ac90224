// Date-times of iCalendar components as libical reads them, with their time
// zone resolved, and their conversion to the machine's local time.
//
// A UTC value or one with a TZID (resolved among the calendar's VTIMEZONEs
// first, then the system's zones, then Windows zone names) names an
// instant; a floating value or a DATE is a wall-clock reading, taken as
// local as it stands. A TZID that cannot be resolved is read as local time
// too, with a note on the debugger output, rather than losing the item.
#pragma once

#include <libical/ical.h>

#include <cstdint>
#include <ctime>
#include <stdexcept>
#include <string>

#include "core/datetime.h"

namespace velloran {

// An item that cannot be read; the message says why.
class StoreItemError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A DATE or DATE-TIME value with the zone its wall-clock fields are in: the
// UTC zone for a "Z" value, null for a DATE or a floating value.
struct ZonedTime {
  icaltimetype time = icaltime_null_time();
  icaltimezone* zone = nullptr;

  bool Present() const { return !icaltime_is_null_time(time); }
};

// The text libical gave, empty for null.
std::string TextOf(const char* text);

// A zone by its TZID: a VTIMEZONE of the calendar holding the component
// first (worked out once per distinct definition and shared by every file
// that carries the same one), then the system's zones (a vendor prefix such as
// "/mozilla.org/20050126_1/" before a known name is skipped), then a Windows
// zone name ("Eastern Standard Time") mapped to its IANA zone by CLDR's
// table in ICU. A calendar's definition is checked before libical works it
// out (zonecheck.h), and a zone in use is worked out once, to the last year
// it can be asked for. Raises StoreItemError naming the TZID when the
// calendar's definition of it is refused (the error says why). Null (local
// time) when none knows it: the debugger output says so once a process for
// each such TZID.
icaltimezone* FindZone(icalcomponent* component, const std::string& tzid);

// True when `zone` is one of the zones of the parsed file `root` itself (a
// VTIMEZONE of the file that no shared zone stands for), which lives only as
// long as the file's parse; false for null, UTC, the system's zones and the
// shared ones, which last as long as the program.
bool ZoneBelongsTo(const icaltimezone* zone, icalcomponent* root);

// The value of a DATE or DATE-TIME property (for a PERIOD of RDATE: its
// start) with its zone resolved; absent (null time) when there is no such
// property or it holds another kind of value. A TZID no zone answers to
// gives local time (FindZone).
ZonedTime ReadTime(icalcomponent* component, icalproperty* property);
ZonedTime ReadProperty(icalcomponent* component, icalproperty_kind kind);

// The same instant (or, for DATE and floating values, the same wall-clock
// reading) on the local clock of this machine. A zoned time after
// kLastConvertedYear is converted as zonecheck.h says.
TDateTime ToLocal(const ZonedTime& value);

// The instant in seconds since the epoch; DATE and floating values are taken
// on the local clock.
std::time_t ToUnixSeconds(const ZonedTime& value);

// Seconds of a wall-clock reading, zone ignored: differences of these are
// wall-clock spans.
std::int64_t WallSeconds(icaltimetype t);

}  // namespace velloran
