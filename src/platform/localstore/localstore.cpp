/*
 * Serves the calendar, task list and inbox kept on disk through the application, namespace and
 * folder interfaces. A LocalStore builds one Sources object whose sources, counters and clocks are
 * shared by every connection, so what was parsed on one connection serves the next. Each Open
 * checks the paths, creates missing default folders and returns a LocalApplication with a new
 * Connection flag. That flag is shared by every namespace and folder made from it, and each of
 * them checks it before forwarding to the shared sources. Quit stops any StoreWatch and clears the
 * flag, so later calls raise EOleException.
 */
#include "platform/localstore/localstore.h"

#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/localstore/icalsource.h"
#include "platform/localstore/maildirsource.h"
#include "platform/localstore/storefiles.h"
#include "platform/localstore/storewatch.h"
#include "platform/system/folders.h"

namespace velloran {
namespace {

// Any stat failure reads as absent, not only a missing path, so creation is then tried and its own
// error reported.
bool Exists(const std::filesystem::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

// Only FileError is caught and turned into EOleException, the error type the callers of Open
// handle.
void CreateWhenMissing(const std::filesystem::path& folder) {
  if (Exists(folder)) return;
  try {
    CreatePrivateFolders(folder);
  } catch (const FileError& e) {
    throw EOleException("Cannot create the store folder " + std::string(e.what()));
  }
}

void RequireAbsolute(const std::filesystem::path& path) {
  if (!path.is_absolute()) {
    throw EOleException("The store path \"" + path.string() + "\" is not an absolute path.");
  }
}

}  // namespace

// The three sources with what they keep, shared by every connection.
struct LocalStore::Sources {
  // Members are set up in declaration order (context, the two marks, then the sources), so the
  // marks and context exist before the sources that take them; reordering the fields would hand
  // the sources empty pointers.
  Sources(const LocalStorePaths& paths, WallClock wall_clock, MonotonicClock monotonic_clock)
      : context{std::make_shared<ParseCounter>(0), std::make_shared<ListingCounter>(0),
                wall_clock ? std::move(wall_clock) : SystemWallClock(),
                monotonic_clock ? std::move(monotonic_clock) : SystemMonotonicClock()},
        calendar_marks(std::make_shared<ChangeMarks>()),
        tasks_marks(std::make_shared<ChangeMarks>()),
        calendar(
            MakeICalSource(paths.calendar, ICalItemKind::kAppointment, context, calendar_marks)),
        tasks(MakeICalSource(paths.tasks, ICalItemKind::kTask, context, tasks_marks)),
        inbox(MakeMaildirSource(paths.inbox, context)) {}

  static WallClock SystemWallClock() {
    return [] { return std::chrono::system_clock::now(); };
  }
  // The sources measure seconds with it (a folder's settle time, the
  // recheck of a source's path), once per collection asked for: the clock's
  // last tick serves, read without the cost of the exact time.
  static MonotonicClock SystemMonotonicClock() {
    return [] {
      timespec now{};
      ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
      // Turns the coarse timespec into a time_point: tv_sec 5 with tv_nsec 250000000 gives 5.25 s.
      return std::chrono::steady_clock::time_point(
          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
              std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec)));
    };
  }

  SourceContext context;
  // What a watch of each iCalendar source marked as changed.
  std::shared_ptr<ChangeMarks> calendar_marks;
  std::shared_ptr<ChangeMarks> tasks_marks;
  std::shared_ptr<ItemSource> calendar;
  std::shared_ptr<ItemSource> tasks;
  std::shared_ptr<ItemSource> inbox;
};

namespace {

// One connection; closed by Quit.
class Connection {
 public:
  // The flag is atomic, so a Close on one thread is seen by calls made on another.
  void RequireOpen() const {
    if (!open_.load()) throw EOleException("The connection to the calendar store is closed.");
  }
  void Close() { open_.store(false); }

 private:
  std::atomic<bool> open_{true};
};

class LocalFolder final : public OutlookFolder {
 public:
  LocalFolder(std::shared_ptr<Connection> connection, std::shared_ptr<ItemSource> source)
      : connection_(std::move(connection)), source_(std::move(source)) {}

  // Repeated Items calls are cheap here because the shared sources keep what they parsed between
  // calls.
  bool ItemsAreCheap() override { return true; }
  std::shared_ptr<OutlookItems> Items() override {
    connection_->RequireOpen();
    return source_->Items();
  }

  int UnReadItemCount() override {
    connection_->RequireOpen();
    return source_->UnReadItemCount();
  }

 private:
  std::shared_ptr<Connection> connection_;
  std::shared_ptr<ItemSource> source_;
};

struct SourceSet {
  std::shared_ptr<ItemSource> calendar;
  std::shared_ptr<ItemSource> tasks;
  std::shared_ptr<ItemSource> inbox;
  // What a watch of the calendar and task sources looks at.
  std::vector<WatchedSource> watched;
};

class LocalNamespace final : public OutlookNamespace {
 public:
  LocalNamespace(std::shared_ptr<Connection> connection, SourceSet sources)
      : connection_(std::move(connection)), sources_(std::move(sources)) {}

  // Each call makes a new LocalFolder over the same shared source, so folders from separate calls
  // see the same items.
  std::shared_ptr<OutlookFolder> GetDefaultFolder(int folder) override {
    connection_->RequireOpen();
    switch (folder) {
      case kFolderCalendar:
        return std::make_shared<LocalFolder>(connection_, sources_.calendar);
      case kFolderTasks:
        return std::make_shared<LocalFolder>(connection_, sources_.tasks);
      case kFolderInbox:
        return std::make_shared<LocalFolder>(connection_, sources_.inbox);
      default:
        return nullptr;
    }
  }

 private:
  std::shared_ptr<Connection> connection_;
  SourceSet sources_;
};

class LocalApplication final : public OutlookApplicationModel {
 public:
  LocalApplication(std::shared_ptr<Connection> connection, SourceSet sources)
      : connection_(std::move(connection)), sources_(std::move(sources)) {}

  std::shared_ptr<OutlookNamespace> GetNamespace(const std::string& type) override {
    connection_->RequireOpen();
    // The comparison ignores case, so "mapi" is accepted too.
    if (::strcasecmp(type.c_str(), "MAPI") != 0) {
      throw EOleException("Unknown namespace type \"" + type + "\".");
    }
    return std::make_shared<LocalNamespace>(connection_, sources_);
  }

  void Quit() override {
    // The watch is stopped before the flag is cleared, so its thread has ended by the time the
    // connection reads as closed.
    watch_.reset();
    connection_->Close();
  }

  void WatchChanges(StoreChangeHandler handler) override {
    watch_.reset();  // the old watch's thread ends before a new one starts
    // An empty handler only stops the old watch.
    if (handler) watch_ = std::make_unique<StoreWatch>(sources_.watched, std::move(handler));
  }

 private:
  std::shared_ptr<Connection> connection_;
  SourceSet sources_;
  std::unique_ptr<StoreWatch> watch_;
};

}  // namespace

// paths_ is declared before sources_, so it is already set when Sources reads it here.
LocalStore::LocalStore(LocalStorePaths paths, WallClock wall_clock, MonotonicClock monotonic_clock)
    : paths_(std::move(paths)),
      sources_(
          std::make_shared<Sources>(paths_, std::move(wall_clock), std::move(monotonic_clock))) {}

LocalStore::~LocalStore() = default;

std::unique_ptr<OutlookApplicationModel> LocalStore::Open() {
  // The paths are checked on each Open rather than at construction, so a relative path raises only
  // when a connection is opened.
  RequireAbsolute(paths_.calendar);
  RequireAbsolute(paths_.tasks);
  RequireAbsolute(paths_.inbox);
  // Only default locations are created; a missing path the user gave is left for its source to
  // report when read.
  if (paths_.calendar_is_default) CreateWhenMissing(paths_.calendar);
  if (paths_.tasks_is_default) CreateWhenMissing(paths_.tasks);
  if (paths_.inbox_is_default) {
    CreateWhenMissing(paths_.inbox);
    // A Maildir needs all three subfolders; the source lists only new/ and cur/.
    for (const char* sub : {"new", "cur", "tmp"}) CreateWhenMissing(paths_.inbox / sub);
  }
  // Each Open gets its own Connection, so a Quit on it leaves earlier connections open while all
  // of them share the sources.
  return std::make_unique<LocalApplication>(
      std::make_shared<Connection>(),
      SourceSet{sources_->calendar,
                sources_->tasks,
                sources_->inbox,
                {{paths_.calendar, kCalendarChanged, sources_->calendar_marks},
                 {paths_.tasks, kTasksChanged, sources_->tasks_marks}}});
}

// The counter is shared by every source, so the load sums work done on all connections.
long LocalStore::FilesParsed() const { return sources_->context.files_parsed->load(); }

long LocalStore::DirectoryListings() const { return sources_->context.folders_listed->load(); }

OutlookConnector MakeLocalStoreConnector(LocalStorePaths paths) {
  return MakeLocalStoreConnector(std::make_shared<LocalStore>(std::move(paths)));
}

// The lambda holds the shared_ptr, so the store lives as long as the connector and each call opens
// a new connection on it.
OutlookConnector MakeLocalStoreConnector(std::shared_ptr<LocalStore> store) {
  return [store = std::move(store)]() { return store->Open(); };
}

}  // namespace velloran
