// A wait between passes that never sleeps: it lets the test act at each
// wait, then moves the fake clock on by the whole time-out unless the event
// was set.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

#include "processor/waiter.h"
#include "support/fakeclock.h"

namespace velloran::testkit {

class ScriptedWaiter final : public PassWaiter {
 public:
  explicit ScriptedWaiter(FakeClock& clock) : clock_(clock) {}

  void Wait(TNamedEvent& event, std::chrono::milliseconds timeout) override {
    int number = 0;
    {
      std::lock_guard lock(mutex_);
      timeouts_.push_back(timeout);
      number = static_cast<int>(timeouts_.size());
    }
    if (on_wait) on_wait(number);
    if (!event.IsSet()) clock_.Advance(timeout.count() / 86400000.0);
  }

  std::vector<std::chrono::milliseconds> Timeouts() const {
    std::lock_guard lock(mutex_);
    return timeouts_;
  }

  // Runs on the processor thread at the start of wait number 1, 2, ...
  std::function<void(int number)> on_wait;

 private:
  FakeClock& clock_;
  mutable std::mutex mutex_;
  std::vector<std::chrono::milliseconds> timeouts_;
};

}  // namespace velloran::testkit
