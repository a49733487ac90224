#include "platform/system/timezone.h"

#include <cerrno>
#include <ctime>

namespace velloran {

std::optional<int> UtcOffsetMinutes(TDateTime local) {
  std::tm wanted = ToLocalTm(local);
  wanted.tm_isdst = -1;
  // mktime re-reads TZ, so a zone changed by the program takes effect here.
  errno = 0;
  const std::time_t instant = std::mktime(&wanted);
  // -1 is also a valid instant (one second before 1970 UTC); errno tells.
  if (instant == static_cast<std::time_t>(-1) && errno != 0) return std::nullopt;
  std::tm resolved{};
  if (localtime_r(&instant, &resolved) == nullptr) return std::nullopt;
  return static_cast<int>(resolved.tm_gmtoff / 60);
}

}  // namespace velloran
