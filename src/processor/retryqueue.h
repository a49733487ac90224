// The notices whose send failed for a passing reason (the server could not
// be reached, timed out, or answered with a temporary reply), tried again
// at the following in-window passes while they still help: each until its
// RetryUntil (a meeting reminder until its meeting starts, a task notice or
// a day notice until that day's window closes, an urgent mail's forward
// until the mail is a day old). They are kept in RETRY.CLD, so a restart
// goes on trying them.
#pragma once

#include <filesystem>
#include <functional>
#include <vector>

#include "notify/delivery.h"
#include "notify/notice.h"
#include "processor/processorcontext.h"
#include "processor/sidestatefile.h"

namespace velloran {

// Log texts, each followed directly by the notice's classic text.
inline constexpr char kRetryLaterLog[] = "Retry Later:";
inline constexpr char kRetryLog[] = "Retry:";
inline constexpr char kRetryGivenUpLog[] = "Retry Given Up:";
inline constexpr char kRetryRefusedLog[] = "Retry Refused:";

class TRetryQueue {
 public:
  // The queue's file is RETRY.CLD in `folder`; it starts empty until Load.
  TRetryQueue(const ProcessorContext& context, const std::filesystem::path& folder);

  // Reads the notices kept by an earlier run (see TSideStateFile::Load).
  void Load();

  // Keeps a notice whose send failed for a passing reason, when its
  // RetryUntil is still ahead, and saves the file; logs "Retry Later:" and
  // its text. A notice of the same kind and text that is kept already stays
  // in its place and takes the later RetryUntil.
  void Keep(const TNotice& notice);

  // Tries the kept notices again, oldest first: one whose RetryUntil has
  // come is dropped ("Retry Given Up:"); one that `wanted` says is switched
  // off stays, untried; any other is tried ("Retry:") through `send` and
  // dropped once sent or refused ("Retry Refused:"). After a try that fails
  // for a passing reason the rest wait for the next pass (the server is
  // still away). A stop request ends the round. Saves the file when
  // anything changed.
  void RetryDue(const std::function<bool(NoticeKind)>& wanted,
                const std::function<SendOutcome(const TNotice&)>& send);

  const std::vector<TNotice>& Notices() const { return notices_; }

 private:
  void Save();

  const ProcessorContext& context_;
  TSideStateFile file_;
  std::vector<TNotice> notices_;
};

}  // namespace velloran
