/*
 * Collects the watch's marks under one mutex into a Taken value that Take hands over whole and
 * replaces with an empty one, clearing the pending flag in the same locked step. Starting or
 * ending a watch, lost events and an overflowing name set all end in MarkEverything, which drops
 * the names because every file is stat'ed then.
 */
#include "platform/localstore/changemarks.h"

#include <utility>

namespace velloran {

void ChangeMarks::WatchStarted(std::uint64_t device, std::uint64_t inode) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++watches_;
  device_ = device;
  inode_ = inode;
  MarkEverything();
}

void ChangeMarks::WatchEnded() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (watches_ > 0) --watches_;
  // What was read under the ended watch may change unseen from now.
  MarkEverything();
}

void ChangeMarks::Changed(std::string_view name, bool entries) {
  std::lock_guard<std::mutex> lock(mutex_);
  pending_ = true;
  if (marks_.everything) return;  // every file is stat'ed anyway
  // With 100000 names already marked, the next change becomes the everything mark instead of
  // growing the set.
  if (marks_.names.size() >= kMostNames) {
    MarkEverything();
    return;
  }
  if (entries) marks_.entries = true;
  marks_.names.emplace(name);
}

void ChangeMarks::EverythingChanged() {
  std::lock_guard<std::mutex> lock(mutex_);
  MarkEverything();
}

void ChangeMarks::MarkEverything() {
  marks_.everything = true;
  marks_.entries = true;
  marks_.names.clear();
  pending_ = true;
}

bool ChangeMarks::Vouches(std::uint64_t device, std::uint64_t inode) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return watches_ > 0 && device == device_ && inode == inode_;
}

ChangeMarks::Taken ChangeMarks::Take() {
  std::lock_guard<std::mutex> lock(mutex_);
  pending_ = false;
  return std::exchange(marks_, Taken());
}

}  // namespace velloran
