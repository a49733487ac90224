// One source of items behind a folder of the local store: a calendar or task
// list kept as iCalendar, or an inbox kept as a Maildir.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/outlook/outlook.h"

namespace velloran {

// Counts work a store does: files parsed (iCalendar files and mail
// messages), folders listed; so that tests and benchmarks can see that
// unchanged files are not parsed and unchanged folders not listed again.
using ParseCounter = std::atomic<long>;
using ListingCounter = std::atomic<long>;

// The wall clock the sources compare folder times with; injected so that
// tests decide how long ago a folder last changed.
using WallClock = std::function<std::chrono::system_clock::time_point()>;

// The program's own monotonic clock, on which the sources measure how long
// a folder has kept its stamp; injected for the same reason.
using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

// Writes an edited item file back: raises FileError (storefiles.h) or
// EOleException when it cannot, and leaves the file as it was then.
using FileRewriter =
    std::function<void(const std::filesystem::path& file, const std::string& text)>;

// What the sources of one store share.
struct SourceContext {
  std::shared_ptr<ParseCounter> files_parsed;
  std::shared_ptr<ListingCounter> folders_listed;
  WallClock wall_clock;
  MonotonicClock monotonic_clock;
  // How an iCalendar source writes an edited file (moving a task on);
  // empty: in place, atomically. A source kept on a server sends the edit
  // there first.
  FileRewriter rewrite_file = {};
};

class ItemSource {
 public:
  virtual ~ItemSource() = default;
  // The items as the source holds them now, in a stable order. Raises
  // EOleException naming the path when the source is missing or cannot be
  // read. A folder is listed again only when it changed since a listing
  // that could be trusted (see FolderListingCheck); a file is parsed again
  // only when it changed (size or modification time). The collection
  // returned is cheap to fetch again and again; what each source checks on
  // Count and Item is stated in its header.
  virtual std::shared_ptr<OutlookItems> Items() = 0;
  // Unread items of the source; 0 for a source without unread marks.
  virtual int UnReadItemCount() { return 0; }
};

}  // namespace velloran
