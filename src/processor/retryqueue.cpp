/*
 * Keeps the notices to try again in memory and mirrors them in RETRY.CLD through a TSideStateFile.
 * Load fills the list through ReadRetryFile; Keep and RetryDue change it and then write the whole
 * list back through WriteRetryFile.
 */
#include "processor/retryqueue.h"

#include <algorithm>

#include "notify/retryfile.h"

namespace velloran {

TRetryQueue::TRetryQueue(const ProcessorContext& context, const std::filesystem::path& folder)
    : context_(context), file_(context, folder / kRetryFileName) {}

void TRetryQueue::Load() {
  file_.Load([this](const std::filesystem::path& file) { return ReadRetryFile(file, notices_); });
}

void TRetryQueue::Save() {
  file_.Save([this](const std::filesystem::path& file) { WriteRetryFile(file, notices_); });
}

void TRetryQueue::Keep(const TNotice& notice) {
  // A notice whose RetryUntil is now or already past is neither logged, kept nor saved.
  if (!(context_.clock.Now() < notice.RetryUntil)) return;
  context_.WriteLog(kRetryLaterLog + notice.Text);
  // Kind and text together identify a notice, so a repeat keeps its earlier place in the order and
  // is tried before notices kept after it.
  const auto known = std::find_if(notices_.begin(), notices_.end(), [&](const TNotice& kept) {
    return kept.Kind == notice.Kind && kept.Text == notice.Text;
  });
  if (known == notices_.end()) {
    notices_.push_back(notice);
  } else {
    known->RetryUntil = std::max(known->RetryUntil, notice.RetryUntil);
  }
  Save();
}

void TRetryQueue::RetryDue(const std::function<bool(NoticeKind)>& wanted,
                           const std::function<SendOutcome(const TNotice&)>& send) {
  bool changed = false;
  for (auto at = notices_.begin(); at != notices_.end();) {
    if (context_.StopRequested()) break;
    if (!(context_.clock.Now() < at->RetryUntil)) {
      context_.WriteLog(kRetryGivenUpLog + at->Text);
      // erase returns the next entry, so the walk stays valid without stepping `at`.
      at = notices_.erase(at);
      changed = true;
      continue;
    }
    if (!wanted(at->Kind)) {
      ++at;
      continue;
    }
    context_.WriteLog(kRetryLog + at->Text);
    const SendOutcome outcome = send(*at);
    // The failing notice is not erased and stays first for the next round; entries dropped before
    // it still count as a change and are saved.
    if (outcome == SendOutcome::kFailedForNow) break;
    if (outcome == SendOutcome::kRefused) context_.WriteLog(kRetryRefusedLog + at->Text);
    at = notices_.erase(at);
    changed = true;
  }
  if (changed) Save();
}

}  // namespace velloran
