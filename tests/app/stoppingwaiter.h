// The wait between passes of a headless program run in a test's own
// process, with an injected clock.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <functional>

#include "processor/waiter.h"
#include "support/fakeclock.h"

namespace velloran::testkit {

// The wait between passes: runs the test's step for this wait, moves the
// clock on by the whole time-out and, after the last pass, stops the program
// with SIGTERM as a service manager would, holding the processor until the
// stop has reached it.
class StoppingWaiter final : public PassWaiter {
 public:
  // `at_each_wait` returns true when it changed a watched source: the wait
  // then lasts until the store's watch has woken the processor (a few
  // seconds at most), whose next pass reads the change at once.
  StoppingWaiter(FakeClock& clock, int last, std::function<bool(int)> at_each_wait)
      : clock_(clock), last_(last), at_each_wait_(std::move(at_each_wait)) {}

  void Wait(TNamedEvent& event, std::chrono::milliseconds timeout) override {
    if (at_each_wait_(++waits_)) event.WaitFor(std::chrono::seconds(10));
    if (waits_ == last_) {
      pthread_kill(caller_, SIGTERM);
      event.WaitFor(std::chrono::seconds(30));
    }
    if (!event.IsSet()) clock_.Advance(timeout.count() / 86400000.0);
  }

 private:
  FakeClock& clock_;
  const int last_;
  std::function<bool(int)> at_each_wait_;
  const pthread_t caller_ = pthread_self();
  int waits_ = 0;
};

}  // namespace velloran::testkit
