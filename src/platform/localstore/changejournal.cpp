/*
 * Keeps, under one mutex, what the watch's thread reports for the source's thread to take: the
 * watched folder's device and inode, a count of live watches, the current epoch and the set of
 * changed names. Epoch numbers come from last_epoch_, which only grows, so an ended epoch's number
 * is never handed out again. Each report also bumps the report count.
 */
#include "platform/localstore/changejournal.h"

namespace velloran {

void ChangeJournal::WatchStarted(std::uint64_t device, std::uint64_t inode) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++watches_;
  device_ = device;
  inode_ = inode;
  epoch_ = ++last_epoch_;
  CountReport();
}

void ChangeJournal::WatchEnded() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (watches_ > 0) --watches_;
  // Whatever was verified under the ended watch may change unseen from now.
  epoch_ = watches_ > 0 ? ++last_epoch_ : kNoEpoch;
  CountReport();
}

void ChangeJournal::Changed(std::string_view name, bool entries) {
  std::lock_guard<std::mutex> lock(mutex_);
  CountReport();
  if (entries) entries_changed_ = true;
  // Once kMostNames names wait, the new name is not kept: the set is dropped, the entries mark
  // raised and, inside a watch, a fresh epoch begun, so the source verifies everything again.
  if (changed_.size() >= kMostNames) {
    changed_.clear();
    names_waiting_ = false;
    entries_changed_ = true;
    if (epoch_ != kNoEpoch) epoch_ = ++last_epoch_;
    return;
  }
  changed_.emplace(name);
  names_waiting_ = true;
}

void ChangeJournal::EverythingChanged() {
  std::lock_guard<std::mutex> lock(mutex_);
  CountReport();
  changed_.clear();
  names_waiting_ = false;
  entries_changed_ = true;
  if (epoch_ != kNoEpoch) epoch_ = ++last_epoch_;
}

ChangeJournal::Epoch ChangeJournal::CurrentEpoch() const { return epoch_.load(); }

ChangeJournal::Epoch ChangeJournal::EpochOf(std::uint64_t device, std::uint64_t inode) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return device == device_ && inode == inode_ ? epoch_.load() : kNoEpoch;
}

bool ChangeJournal::TakeEntriesChanged() {
  // The unlocked read skips the lock when nothing is marked; the exchange under the lock both
  // answers and clears the mark.
  if (!entries_changed_.load()) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_changed_.exchange(false);
}

bool ChangeJournal::TakeFile(const std::string& name) {
  // Mostly nothing is named: no lock and no hash of the name then.
  if (!names_waiting_.load()) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  const bool named = changed_.erase(name) != 0;
  names_waiting_ = !changed_.empty();
  return named;
}

void ChangeJournal::TakeAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  changed_.clear();
  names_waiting_ = false;
  entries_changed_ = false;
}

}  // namespace velloran
