/*
 * Records, under one mutex, which file names changed, whether the list of entries changed, and an
 * epoch number that stands for the state verified under the current watch. WatchStarted and
 * WatchEnded count watches and record the watched device and inode. A start, an end that leaves
 * watches, an overflow of names or EverythingChanged each move the epoch to a fresh value; it
 * becomes kNoEpoch once no watch remains. A result tagged with an older epoch can then be
 * recognised as stale. The Take methods consume what was recorded.
 */
#include "platform/outlook/changejournal.h"

namespace velloran {

void ChangeJournal::WatchStarted(std::uint64_t device, std::uint64_t inode) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++watches_;
  device_ = device;
  inode_ = inode;
  epoch_ = ++last_epoch_;
}

void ChangeJournal::WatchEnded() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (watches_ > 0) --watches_;
  // Whatever was verified under the ended watch may change unseen from now.
  epoch_ = watches_ > 0 ? ++last_epoch_ : kNoEpoch;
}

void ChangeJournal::Changed(std::string_view name, bool entries) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (entries) entries_changed_ = true;
  // Once kMostNames names are held, the set is dropped and the entries count as changed, so the
  // whole store must be rechecked; the incoming name is not stored.
  if (changed_.size() >= kMostNames) {
    changed_.clear();
    entries_changed_ = true;
    if (epoch_ != kNoEpoch) epoch_ = ++last_epoch_;
    return;
  }
  changed_.emplace(name);
}

void ChangeJournal::EverythingChanged() {
  std::lock_guard<std::mutex> lock(mutex_);
  changed_.clear();
  entries_changed_ = true;
  if (epoch_ != kNoEpoch) epoch_ = ++last_epoch_;
}

ChangeJournal::Epoch ChangeJournal::CurrentEpoch() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return epoch_;
}

ChangeJournal::Epoch ChangeJournal::EpochOf(std::uint64_t device, std::uint64_t inode) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // A file other than the watched one gets kNoEpoch, so nothing verified about it counts as
  // covered by the watch.
  return device == device_ && inode == inode_ ? epoch_ : kNoEpoch;
}

bool ChangeJournal::TakeEntriesChanged() {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool changed = entries_changed_;
  entries_changed_ = false;
  return changed;
}

bool ChangeJournal::TakeFile(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Mostly nothing is named: no hash of the name then.
  return !changed_.empty() && changed_.erase(name) != 0;
}

void ChangeJournal::TakeAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  changed_.clear();
  entries_changed_ = false;
}

}  // namespace velloran
