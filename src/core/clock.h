// The source of "now" for everything that tests time: injected so that tests
// drive passes at chosen moments.
#pragma once

#include "core/datetime.h"

namespace velloran {

class Clock {
 public:
  virtual ~Clock() = default;
  // The current local date-time.
  virtual TDateTime Now() const = 0;
  // The current local date-time, possibly a few milliseconds behind Now but
  // cheaper to read: for time stamps that show whole seconds.
  virtual TDateTime CoarseNow() const { return Now(); }
};

// The machine's local clock.
class SystemClock final : public Clock {
 public:
  TDateTime Now() const override;
  // The clock as of the system's last tick.
  TDateTime CoarseNow() const override;
};

}  // namespace velloran
