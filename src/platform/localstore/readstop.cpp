#include "platform/localstore/readstop.h"

#include <atomic>

namespace velloran {
namespace {

std::atomic<bool> stop_requested{false};

}  // namespace

void StopReading() noexcept { stop_requested.store(true); }

void ResumeReading() noexcept { stop_requested.store(false); }

bool ReadingStopped() noexcept { return stop_requested.load(std::memory_order_relaxed); }

void ThrowIfReadingStopped() {
  if (ReadingStopped()) throw EReadStopped();
}

}  // namespace velloran
