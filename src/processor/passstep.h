// Pieces shared by the steps of a pass that send notices or read a folder.
#pragma once

#include <functional>
#include <string>

#include "notify/notice.h"
#include "platform/outlook/outlook.h"

namespace velloran {

// Sends one notice to the phone (its subject is the whole message; the body
// is empty). The sender reports its own failures, and keeps a notice whose
// send failed for a passing reason to try it again; none reaches the step.
using NoticeSender = std::function<void(const TNotice& notice)>;

// The folder a store connection holds after opening it; raises EOleException
// naming `what` when the store never gave one, as any call on a missing
// folder fails.
OutlookFolder& OpenedFolder(OutlookFolder* folder, const char* what);

}  // namespace velloran
