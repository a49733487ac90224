// A clock the test sets and advances by hand.
#pragma once

#include <atomic>

#include "core/clock.h"

namespace velloran::testkit {

class FakeClock final : public Clock {
 public:
  explicit FakeClock(TDateTime now = 0.0) : now_(now) {}
  TDateTime Now() const override { return now_.load(); }
  void Set(TDateTime now) { now_.store(now); }
  void Advance(TDateTime by) { now_.store(now_.load() + by); }

 private:
  std::atomic<TDateTime> now_;
};

}  // namespace velloran::testkit
