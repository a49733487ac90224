// Watching the calendar and task sources of the local store with inotify,
// so that a change is seen at once instead of at the next paced scan.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "platform/localstore/changemarks.h"
#include "platform/outlook/outlook.h"
#include "platform/system/filedescriptor.h"

struct inotify_event;

namespace velloran {

// Quiet time that ends a burst of changes (a sync writing hundreds of files).
inline constexpr std::chrono::milliseconds kStoreWatchQuiet{300};
// A burst that never falls quiet is still reported this often.
inline constexpr std::chrono::milliseconds kStoreWatchLongest{2000};

struct WatchedSource {
  // A folder of items, or a single file (its folder is watched).
  std::filesystem::path path;
  StoreChange change;
  // Marked with what the watch sees in a folder source (not used for a
  // single file); may be null.
  std::shared_ptr<ChangeMarks> marks;
};

// True when changes to the folder may be made where inotify does not see
// them: another machine (network file systems) or a user-space file system
// daemon. A watch there still wakes the processor for the changes made on
// this machine, but vouches for nothing.
bool ChangesMayGoUnseen(const std::filesystem::path& folder);

// A thread that blocks on inotify and, once a burst of changes has been
// quiet for `quiet` (or has lasted `longest`), calls the handler once with
// the sources that changed. Hidden names and names ending ".tmp" (the
// temporary files of atomic writers) are not changes; the rename that
// follows them is. Sources whose folder cannot be watched (missing, or no
// inotify) are left out silently; the scans' own pacing covers them.
//
// A folder source's marks are set as soon as the thread reads an event,
// before the handler is called: each changed name, a changed list of
// entries, everything when events were lost or the folder itself changed
// (moved, permissions), and the watch's start and end (the folder removed,
// or the StoreWatch destroyed). A folder where changes may go unseen
// (`may_go_unseen`, ChangesMayGoUnseen outside tests) is never vouched for:
// its source stats as without a watch.
class StoreWatch {
 public:
  using FolderTest = bool (*)(const std::filesystem::path& folder);
  StoreWatch(const std::vector<WatchedSource>& sources, StoreChangeHandler handler,
             std::chrono::milliseconds quiet = kStoreWatchQuiet,
             std::chrono::milliseconds longest = kStoreWatchLongest,
             FolderTest may_go_unseen = &ChangesMayGoUnseen);
  // Stops the thread; no call of the handler is made after it returns.
  ~StoreWatch();
  StoreWatch(const StoreWatch&) = delete;
  StoreWatch& operator=(const StoreWatch&) = delete;

  // True when at least one source is watched.
  bool Active() const { return !watches_.empty(); }

 private:
  struct Watch {
    int descriptor;
    StoreChange change;
    // For a single-file source, the file's name; empty for a folder.
    std::string only_name;
    // A folder source's marks; null for a single file or when none.
    std::shared_ptr<ChangeMarks> marks;
    // False once the kernel removed the watch (the folder is gone).
    bool live = true;
  };

  void Run();
  // Reads the waiting events; the bits of the sources they change.
  unsigned ReadChanges();
  unsigned ChangeOf(const inotify_event& event);
  void StartMarks(Watch& watch, const std::filesystem::path& folder, FolderTest may_go_unseen);
  void EndWatch(Watch& watch);

  StoreChangeHandler handler_;
  std::chrono::milliseconds quiet_;
  std::chrono::milliseconds longest_;
  TFileDescriptor inotify_;
  TFileDescriptor stop_;
  std::vector<Watch> watches_;
  std::thread thread_;
};

}  // namespace velloran
