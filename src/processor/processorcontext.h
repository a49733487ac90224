// What every part of the processor reaches: its owner, the clock, the log
// and the stop request. Owned by TOutlookProcessor, which outlives its parts.
#pragma once

#include <atomic>
#include <string>

#include "core/clock.h"
#include "processor/debuglog.h"
#include "processor/processorhost.h"

namespace velloran {

struct ProcessorContext {
  ProcessorHost& host;
  const Clock& clock;
  TDebugLog& log;
  // Set by StopProcessor; long loops look at it to end early.
  const std::atomic<bool>& stop_requested;

  void WriteLog(const std::string& message) const { log.WriteLog(message); }
  bool StopRequested() const { return stop_requested.load(); }
};

}  // namespace velloran
