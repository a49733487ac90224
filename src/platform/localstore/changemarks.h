// What a watch of a source folder marked as changed since the source last
// looked, so that a source whose folder is watched reads again only what
// is marked and trusts the rest, without a stat of every file at every read.
//
// The watch (storewatch.h) marks; the source takes the marks, which clears
// them, before it lists the folder or stats a file, so that a change made
// while it reads is marked again for its next look. The marks are:
// - whether a live watch vouches for the folder, and for which one (its
//   device and inode: a source whose path now leads elsewhere, a link
//   re-pointed or a folder moved into place, is not vouched for);
// - everything changed: a watch started or ended, events were lost, the
//   folder itself changed. The source lists the folder again and stats
//   every file;
// - the folder's entries changed (created, removed, renamed): the source
//   lists the folder again;
// - the names of the files changed: the source stats them again.
// Outside a watch nothing is vouched for, and the source stats as it would
// without marks.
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

class ChangeMarks {
 public:
  // More marked names than this, untaken, are forgotten in favour of the
  // everything mark.
  static constexpr std::size_t kMostNames = 100000;

  // What the source takes.
  struct Taken {
    bool everything = false;
    bool entries = false;
    std::unordered_set<std::string> names;
  };

  // --- what the watch marks ---
  // A watch of the folder with this device and inode began: it vouches for
  // the folder from now on, and everything is marked.
  void WatchStarted(std::uint64_t device, std::uint64_t inode);
  // A watch of the folder ended: while none is left nothing is vouched for;
  // everything is marked.
  void WatchEnded();
  // The entry `name` of the folder changed; `entries` when the folder's
  // list of entries changed with it (created, removed, renamed).
  void Changed(std::string_view name, bool entries);
  // Anything may have changed (events lost, the folder itself changed).
  void EverythingChanged();

  // --- what the source asks ---
  // True when a live watch vouches for the folder with this device and inode.
  bool Vouches(std::uint64_t device, std::uint64_t inode) const;
  // True when anything is marked; cheap (no lock).
  bool Pending() const { return pending_.load(std::memory_order_acquire); }
  // The marks so far, which are cleared.
  Taken Take();

 private:
  // Called with the lock held.
  void MarkEverything();

  mutable std::mutex mutex_;
  int watches_ = 0;
  std::uint64_t device_ = 0;
  std::uint64_t inode_ = 0;
  Taken marks_;
  // Set under the lock with every mark, so that a source that finds nothing
  // marked goes on without taking the lock.
  std::atomic<bool> pending_{false};
};

}  // namespace velloran
