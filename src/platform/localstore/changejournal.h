// What a watch of a source folder has seen change since the source last
// looked, so that a source whose folder is watched can trust what it read
// before without a stat of every file at every read.
//
// The watch (storewatch.h) reports into the journal; the source asks it.
// Trust is given in epochs: an epoch begins when a watch starts, and a new
// one when events may have been lost (the event queue overflowed, the
// folder itself changed) or a watch ends. What the source verified by a
// stat in the current epoch stays trusted until the journal names the file
// (or an entry of the folder) as changed. Outside a watch there is no epoch
// and the source stats as it would without a journal.
//
// Safe to use from the watch's thread and the source's thread at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

namespace velloran {

class ChangeJournal {
 public:
  // An epoch number; kNoEpoch while no watch runs.
  using Epoch = std::uint64_t;
  static constexpr Epoch kNoEpoch = 0;
  // More changed names than this, unclaimed, are forgotten in favour of a
  // new epoch, in which everything is verified again.
  static constexpr std::size_t kMostNames = 100000;

  // --- what the watch reports ---
  // A watch of the folder with this device and inode began: a new epoch.
  void WatchStarted(std::uint64_t device, std::uint64_t inode);
  // A watch of the folder ended: no epoch while none is left.
  void WatchEnded();
  // The entry `name` of the folder changed; `entries` when the folder's
  // list of entries changed with it (created, removed, renamed).
  void Changed(std::string_view name, bool entries);
  // Anything may have changed (events lost, the folder itself changed): a
  // new epoch.
  void EverythingChanged();

  // --- what the source asks ---
  // The current epoch; kNoEpoch while no watch runs.
  Epoch CurrentEpoch() const;
  // The current epoch when the watched folder is the one with this device
  // and inode (a source's path may lead elsewhere now: a link re-pointed, a
  // folder moved away); else kNoEpoch.
  Epoch EpochOf(std::uint64_t device, std::uint64_t inode) const;
  // True when the folder's entries changed since the last call, which
  // forgets it. A source about to list the folder calls it first, so that a
  // change during the listing is still reported by the next call.
  bool TakeEntriesChanged();
  // True when the file `name` changed since its last TakeFile, which
  // forgets it. Called before the stat that verifies the file.
  bool TakeFile(const std::string& name);
  // Forgets every changed name and the entries mark: called before a
  // listing that stats every file.
  void TakeAll();
  // A count of what the watch reported (changes, new epochs), taken or not:
  // while it stays the same, nothing was reported.
  std::uint64_t ReportCount() const { return reports_.load(std::memory_order_acquire); }

 private:
  // Called with the lock held: a report was made.
  void CountReport() { reports_.store(reports_.load() + 1, std::memory_order_release); }

  // Written under the lock; the flags let a source that finds nothing
  // waiting go on without taking the lock at every read.
  mutable std::mutex mutex_;
  int watches_ = 0;
  std::atomic<Epoch> epoch_{kNoEpoch};
  Epoch last_epoch_ = kNoEpoch;
  std::atomic<bool> entries_changed_{false};
  std::atomic<bool> names_waiting_{false};
  std::atomic<std::uint64_t> reports_{0};
  std::uint64_t device_ = 0;
  std::uint64_t inode_ = 0;
  std::unordered_set<std::string> changed_;
};

}  // namespace velloran
