// The wait between passes, injectable so that tests run whole passes at
// chosen times without sleeping.
#pragma once

#include <chrono>

#include "platform/system/event.h"

namespace velloran {

class PassWaiter {
 public:
  virtual ~PassWaiter() = default;
  // Waits until `event` is set or `timeout` has passed.
  virtual void Wait(TNamedEvent& event, std::chrono::milliseconds timeout) = 0;
};

// Really waits on the event.
class EventWaiter final : public PassWaiter {
 public:
  void Wait(TNamedEvent& event, std::chrono::milliseconds timeout) override {
    event.WaitFor(timeout);
  }
};

}  // namespace velloran
