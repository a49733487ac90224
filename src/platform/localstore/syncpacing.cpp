/*
 * Tracks, for one source kept on a server, when its next sync is due and which notices each
 * outcome should produce. Due answers from next_due_. Succeeded, Unreachable and Failed each
 * record one sync's outcome, set next_due_, and update the unreachable_ and error_said_ state that
 * decides what the next outcome says.
 */
#include "platform/localstore/syncpacing.h"

#include <algorithm>

namespace velloran {

SyncPacing::SyncPacing(std::string name, std::string where, std::string what, MonotonicClock clock,
                       SyncPacingTimes times)
    : name_(std::move(name)),
      where_(std::move(where)),
      what_(std::move(what)),
      clock_(std::move(clock)),
      times_(times),
      retry_wait_(times.first_retry) {}

// next_due_ is empty until the first outcome is recorded, so the first sync is always due.
bool SyncPacing::Due(bool at_once) const { return at_once || !next_due_ || clock_() >= *next_due_; }

std::vector<std::string> SyncPacing::Succeeded(bool unfinished) {
  std::vector<std::string> notices;
  if (unreachable_) notices.push_back(name_ + " server back: " + where_);
  // "works again" follows only a failed sync; a return from unreachable already said "back".
  if (!unreachable_ && !error_said_.empty()) {
    notices.push_back(name_ + " sync of " + what_ + " works again");
  }
  unreachable_ = false;
  error_said_.clear();
  problem_.clear();
  retry_wait_ = times_.first_retry;
  // An unfinished sync is due at the current time, so the next Due call is true.
  next_due_ = unfinished ? clock_() : clock_() + times_.interval;
  return notices;
}

std::vector<std::string> SyncPacing::Unreachable(const std::string& reason) {
  std::vector<std::string> notices;
  problem_ = name_ + " server unreachable: " + where_ + " (" + reason + ")";
  if (!unreachable_) notices.push_back(problem_);
  unreachable_ = true;
  error_said_.clear();
  WaitAfterFailure();
  return notices;
}

std::vector<std::string> SyncPacing::Failed(const std::string& error) {
  std::vector<std::string> notices;
  if (unreachable_) notices.push_back(name_ + " server back: " + where_);
  unreachable_ = false;
  // The same error text twice in a row is told only once.
  if (error_said_ != error) notices.push_back(error);
  error_said_ = error;
  problem_ = error;
  WaitAfterFailure();
  return notices;
}

void SyncPacing::WaitAfterFailure() {
  next_due_ = clock_() + retry_wait_;
  // With the default times the waits run 1, 2, 4 and 8 minutes, then stay at 15.
  retry_wait_ = std::min(retry_wait_ * 2, times_.longest_retry);
}

}  // namespace velloran
