#include "core/clock.h"

namespace velloran {

TDateTime SystemClock::Now() const { return FromSystemTime(std::chrono::system_clock::now()); }

}  // namespace velloran
