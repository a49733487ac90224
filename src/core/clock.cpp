#include "core/clock.h"

#include <chrono>

namespace velloran {

namespace {

// The local date-time of a moment of the system clock.
TDateTime LocalDateTime(std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  // Turning a second into local time is the costly part, and a scan asks for
  // the time once per item: the local start of the current second is kept
  // per thread, its milliseconds added (as FromSystemTime counts them).
  thread_local system_clock::time_point known_second = system_clock::time_point::min();
  thread_local TDateTime known_local = 0;
  const system_clock::time_point second = floor<seconds>(now);
  if (second != known_second) {
    known_local = FromTimeT(system_clock::to_time_t(second));
    known_second = second;
  }
  return known_local + duration_cast<milliseconds>(now - second).count() / 86400000.0;
}

}  // namespace

TDateTime SystemClock::Now() const { return LocalDateTime(std::chrono::system_clock::now()); }

}  // namespace velloran
