/*
 * Watches store sources with inotify on a thread of its own and reports bursts of changes to a
 * handler. The constructor adds one watch per source (the folder itself, or the parent folder of a
 * file), starts the ChangeMarks of folder sources, and starts Run only when at least one watch was
 * added. Run polls the inotify descriptor together with an eventfd. ReadChanges drains the events
 * and ChangeOf turns each one into source bits while updating marks; Run gathers the bits until
 * the quiet time or the longest burst has passed. The destructor signals the eventfd, joins the
 * thread, then ends the marks.
 */
#include "platform/localstore/storewatch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace velloran {
namespace {

// IN_DELETE_SELF and IN_MOVE_SELF concern the watched folder itself; they arrive without a name,
// and ChangeOf then marks everything.
constexpr uint32_t kWatchedEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                    IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF |
                                    IN_MOVE_SELF;

bool IgnoredName(std::string_view name) {
  // An empty name, from an event about the folder itself, is never ignored.
  return !name.empty() && (name.front() == '.' || name.ends_with(".tmp"));
}

int MillisecondsUntil(std::chrono::steady_clock::time_point when) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(when - std::chrono::steady_clock::now());
  // Rounding up means 0.2 ms left waits 1 ms rather than 0, so the poll does not spin. A deadline
  // already past gives 0, and poll returns at once.
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

bool ChangesMayGoUnseen(const std::filesystem::path& folder) {
  struct statfs info {};
  // If statfs fails, the folder is treated as one where changes may go unseen.
  if (::statfs(folder.c_str(), &info) != 0) return true;
  switch (static_cast<unsigned long>(info.f_type)) {
    case 0x6969UL:      // NFS
    case 0x517BUL:      // SMB
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
    case 0x65735546UL:  // FUSE (sshfs, rclone, cloud drives)
    case 0x01021997UL:  // 9P (virtual machine shares)
    case 0x00C36400UL:  // Ceph
    case 0x5346414FUL:  // AFS
    case 0x6B414653UL:  // kAFS
    case 0x564CUL:      // NCP
    case 0x73757245UL:  // Coda
    case 0x47504653UL:  // GPFS
    case 0x0BD00BD0UL:  // Lustre
      return true;
    default:
      return false;
  }
}

StoreWatch::StoreWatch(const std::vector<WatchedSource>& sources, StoreChangeHandler handler,
                       std::chrono::milliseconds quiet, std::chrono::milliseconds longest,
                       FolderTest may_go_unseen)
    : handler_(std::move(handler)),
      quiet_(quiet),
      longest_(longest),
      inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
      stop_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  // If inotify or the eventfd could not be created, or there is no handler, watches_ stays empty,
  // Active() is false and no thread starts.
  if (!inotify_.valid() || !stop_.valid() || !handler_) return;
  for (const WatchedSource& source : sources) {
    std::error_code error;
    const bool folder = std::filesystem::is_directory(source.path, error);
    // is_directory reports false on error, so a path that is missing is watched through its parent
    // as a single name, with no marks.
    const std::filesystem::path watched = folder ? source.path : source.path.parent_path();
    const int descriptor = ::inotify_add_watch(inotify_.get(), watched.c_str(), kWatchedEvents);
    // A source whose folder cannot be watched is skipped.
    if (descriptor < 0) continue;
    Watch watch{descriptor, source.change, folder ? std::string() : source.path.filename().string(),
                folder ? source.marks : nullptr};
    StartMarks(watch, watched, may_go_unseen);
    watches_.push_back(std::move(watch));
  }
  // The thread starts only after watches_ is complete, and watches_ does not change after that.
  if (Active()) thread_ = std::thread([this] { Run(); });
}

StoreWatch::~StoreWatch() {
  if (thread_.joinable()) {
    const uint64_t one = 1;
    // The write wakes poll on the eventfd, and Run returns when it sees this.
    [[maybe_unused]] const ssize_t n = ::write(stop_.get(), &one, sizeof one);
    thread_.join();
  }
  // Marks are ended only after the join, so the thread cannot mark anything after WatchEnded.
  for (Watch& watch : watches_) EndWatch(watch);
}

// The watch vouches for the folder once it is in place, so that whatever a
// source reads from then on is covered by the events.
void StoreWatch::StartMarks(Watch& watch, const std::filesystem::path& folder,
                            FolderTest may_go_unseen) {
  if (watch.marks == nullptr) return;
  struct stat status {};
  // stat supplies the device and inode that the marks record. If stat fails, or changes may go
  // unseen, the marks are dropped for this watch.
  if (::stat(folder.c_str(), &status) != 0 || may_go_unseen(folder)) {
    watch.marks = nullptr;  // the source stats as without a watch
    return;
  }
  watch.marks->WatchStarted(static_cast<std::uint64_t>(status.st_dev),
                            static_cast<std::uint64_t>(status.st_ino));
}

void StoreWatch::EndWatch(Watch& watch) {
  if (watch.live && watch.marks != nullptr) watch.marks->WatchEnded();
  watch.live = false;
}

unsigned StoreWatch::ChangeOf(const inotify_event& event) {
  const char* name = event.len > 0 ? event.name : nullptr;
  unsigned changes = 0;
  for (Watch& watch : watches_) {
    // Adding the same folder twice in inotify returns the same descriptor, so two sources in one
    // folder share it, and every matching watch is visited.
    if (watch.descriptor != event.wd || !watch.live) continue;
    // IN_IGNORED means the kernel removed the watch. The source is reported, and live turns false,
    // so later events that reuse the descriptor are skipped.
    if ((event.mask & IN_IGNORED) != 0) {
      EndWatch(watch);
      changes |= watch.change;
      continue;
    }
    // Ignored names are dropped before the marks, so temporary files never mark anything.
    if (name != nullptr && IgnoredName(name)) continue;
    if (watch.marks != nullptr) {
      if (name == nullptr) {
        watch.marks->EverythingChanged();
      } else {
        const bool entries =
            (event.mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)) != 0;
        watch.marks->Changed(name, entries);
      }
    }
    // A single-file source reports only events that name its file.
    if (!watch.only_name.empty() && (name == nullptr || watch.only_name != name)) continue;
    changes |= watch.change;
  }
  return changes;
}

unsigned StoreWatch::ReadChanges() {
  unsigned changes = 0;
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(inotify_.get(), buffer, sizeof buffer);
    // The descriptor is non-blocking, so read fails once the queue is drained, which ends the
    // loop.
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if ((event->mask & IN_Q_OVERFLOW) != 0) {
        // Events were lost: every source may have changed.
        for (const Watch& watch : watches_) {
          if (watch.marks != nullptr) watch.marks->EverythingChanged();
          changes |= watch.change;
        }
      } else {
        changes |= ChangeOf(*event);
      }
      // Each event takes the fixed header plus len bytes of name.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return changes;
}

void StoreWatch::Run() {
  using Clock = std::chrono::steady_clock;
  unsigned pending = 0;
  Clock::time_point burst_began{};
  Clock::time_point last_change{};
  for (;;) {
    int timeout = -1;  // nothing pending: wait for as long as it takes
    if (pending != 0) {
      // The earlier deadline wins. Changes every 200 ms keep moving the quiet deadline, but the
      // longest deadline still fires at 2000 ms.
      timeout = std::min(MillisecondsUntil(last_change + quiet_),
                         MillisecondsUntil(burst_began + longest_));
    }
    pollfd watched[2] = {{stop_.get(), POLLIN, 0}, {inotify_.get(), POLLIN, 0}};
    const int ready = ::poll(watched, 2, timeout);
    // An interrupted poll is retried; any other error ends the thread.
    if (ready < 0 && errno != EINTR) return;
    // The stop descriptor is checked before the events, so shutdown takes priority over pending
    // changes.
    if (watched[0].revents != 0) return;
    if (ready > 0 && watched[1].revents != 0) {
      const unsigned changes = ReadChanges();
      if (changes != 0) {
        // The burst start is set only by the first change after a report.
        if (pending == 0) burst_began = Clock::now();
        pending |= changes;
        last_change = Clock::now();
      }
      // Going back to the top recomputes the timeout from the new last change.
      continue;
    }
    if (pending != 0 &&
        (Clock::now() >= last_change + quiet_ || Clock::now() >= burst_began + longest_)) {
      // The handler runs on the watch thread, once for each burst.
      handler_(pending);
      pending = 0;
    }
  }
}

}  // namespace velloran
