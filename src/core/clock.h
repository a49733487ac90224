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
};

// The machine's local clock.
class SystemClock final : public Clock {
 public:
  TDateTime Now() const override;
};

}  // namespace velloran
