// What the steps of a pass (task scan, urgent e-mail watch, dispatch,
// first-meeting notices) need of the processor around them, as small
// pieces that tests provide with a FakeClock and recording functions.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/clock.h"
#include "platform/outlook/outlook.h"

namespace velloran {

struct PassStepContext {
  // "Now", read afresh at each test.
  const Clock& clock;
  // The diagnostic log (WriteLog).
  std::function<void(const std::string&)> write_log;
  // The status line; never waits.
  std::function<void(const std::string&)> set_status;
  // True once the thread has been asked to stop.
  std::function<bool()> terminated;
};

// Sends one notice to the phone: `subject` is the whole subject, the body is
// empty. Failures are reported by the sender and never reach the step.
using NoticeSender = std::function<void(const std::string& subject)>;

// Opens a default folder of the store (with its "Getting ..." / "Got ..."
// log lines) and gives the folder now held; null when the store has never
// given one. Raises EOleException when the store fails.
using FolderOpener = std::function<std::shared_ptr<OutlookFolder>()>;

// The folder `open` gives; raises EOleException naming `what` when there is
// none, as a call on a missing folder fails in the store.
std::shared_ptr<OutlookFolder> OpenedFolder(const FolderOpener& open, const char* what);

}  // namespace velloran
