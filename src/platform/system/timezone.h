// The local time zone of this machine (the TZ variable, else /etc/localtime).
#pragma once

#include <optional>

#include "core/datetime.h"

namespace velloran {

// Minutes east of UTC in force at the given local date-time (negative west
// of UTC), daylight saving included. Nothing when the time zone cannot give
// the offset for that moment (a date-time out of the C library's range).
std::optional<int> UtcOffsetMinutes(TDateTime local);

}  // namespace velloran
