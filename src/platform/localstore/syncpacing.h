// When a source kept on a server is synced, and what the user hears of it:
// the interval after a sync that went well, a wait that doubles after each
// failure up to its most, and each notice said once ("<name> server
// unreachable: host:port (reason)", "<name> server back: host:port", an
// error's text until it changes, "<name> sync of <where> works again").
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/localstore/itemsource.h"

namespace velloran {

struct SyncPacingTimes {
  std::chrono::milliseconds interval{60000};
  std::chrono::milliseconds first_retry{60000};
  std::chrono::milliseconds longest_retry{15 * 60000};
};

class SyncPacing {
 public:
  // `where` is "host:port", `what` the URL without its user part.
  SyncPacing(std::string name, std::string where, std::string what, MonotonicClock clock,
             SyncPacingTimes times);

  // True when a sync is due now (always with `at_once`).
  bool Due(bool at_once) const;
  // Each records a sync's outcome and returns the notices to tell. An
  // unfinished sync is due again at once.
  std::vector<std::string> Succeeded(bool unfinished = false);
  std::vector<std::string> Unreachable(const std::string& reason);
  std::vector<std::string> Failed(const std::string& error);
  // What stays wrong; empty after a sync that went well.
  const std::string& Problem() const { return problem_; }

 private:
  void WaitAfterFailure();

  std::string name_;
  std::string where_;
  std::string what_;
  MonotonicClock clock_;
  SyncPacingTimes times_;
  std::optional<std::chrono::steady_clock::time_point> next_due_;
  std::chrono::milliseconds retry_wait_;
  bool unreachable_ = false;
  std::string error_said_;
  std::string problem_;
};

}  // namespace velloran
