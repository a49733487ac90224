/*
 * Watches a file by watching its folder through inotify. The constructor makes a non-blocking
 * inotify descriptor and adds a folder watch for each path of interest, recording each watch
 * descriptor with the file name it stands for. FileChanged drains the queue and matches each
 * event's watch and name against those records. Watching the folder rather than the file also sees
 * a save that renames another file over it.
 */
#include "platform/system/filewatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/system/folders.h"

namespace velloran {
namespace {

constexpr uint32_t kFileEvents =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE;

}  // namespace

TFileWatch::TFileWatch(const std::filesystem::path& file)
    : inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
  if (!inotify_.valid()) throw std::system_error(errno, std::generic_category(), "inotify_init1");
  const std::filesystem::path absolute = std::filesystem::absolute(file);
  // The folder must exist before inotify_add_watch can watch it.
  EnsurePrivateFolder(absolute.parent_path());
  Watch(absolute);
  std::error_code error;
  // Errors here are kept in `error` and only skip the second watch; the watch on the link's own
  // folder stays in place.
  if (std::filesystem::is_symlink(absolute, error)) {
    const std::filesystem::path target = std::filesystem::weakly_canonical(absolute, error);
    if (!error && target.has_parent_path() && std::filesystem::is_directory(target.parent_path())) {
      Watch(target);
    }
  }
}

void TFileWatch::Watch(const std::filesystem::path& file) {
  const int wd = ::inotify_add_watch(inotify_.get(), file.parent_path().c_str(), kFileEvents);
  if (wd < 0) {
    throw std::system_error(errno, std::generic_category(),
                            "Cannot watch " + file.parent_path().string());
  }
  watched_.push_back({wd, file.filename().string()});
}

bool TFileWatch::FileChanged() {
  bool changed = false;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(inotify_.get(), buffer, sizeof buffer);
    // With IN_NONBLOCK a read with nothing queued fails with EAGAIN, which ends the drain; only an
    // interrupted read is retried.
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      break;
    }
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // Events about the folder itself carry no name and cannot match a file.
      if (event->len > 0) {
        const std::string name(event->name);
        for (const Watched& watched : watched_) {
          // Reading goes on after a match so that every queued event is consumed and fd() is not
          // left readable by old events.
          changed = changed || (watched.wd == event->wd && watched.name == name);
        }
      }
      // Each record is the fixed header followed by `len` name bytes, padding included, so this
      // steps to the next record in the buffer.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return changed;
}

}  // namespace velloran
