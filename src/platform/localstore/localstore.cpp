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

#include "platform/localstore/caldavsync.h"
#include "platform/localstore/icalsource.h"
#include "platform/localstore/imapinbox.h"
#include "platform/localstore/maildirsource.h"
#include "platform/localstore/storefiles.h"
#include "platform/localstore/storewatch.h"
#include "platform/system/folders.h"

namespace velloran {
namespace {

bool Exists(const std::filesystem::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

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
  Sources(const LocalStorePaths& paths, WallClock wall_clock, MonotonicClock monotonic_clock,
          const CalDavSyncOptions& sync_options)
      : context{std::make_shared<ParseCounter>(0), std::make_shared<ListingCounter>(0),
                wall_clock ? std::move(wall_clock) : SystemWallClock(),
                monotonic_clock ? std::move(monotonic_clock) : SystemMonotonicClock()},
        calendar_marks(std::make_shared<ChangeMarks>()),
        tasks_marks(std::make_shared<ChangeMarks>()),
        calendar_sync(MakeSync("Calendar", paths.calendar_remote, paths.calendar, sync_options)),
        tasks_sync(MakeSync("Tasks", paths.tasks_remote, paths.tasks, sync_options)),
        calendar(MakeICalSource(paths.calendar, ICalItemKind::kAppointment,
                                WritingThrough(context, calendar_sync), calendar_marks)),
        tasks(MakeICalSource(paths.tasks, ICalItemKind::kTask, WritingThrough(context, tasks_sync),
                             tasks_marks)),
        inbox_server(MakeInbox(paths.inbox_remote, paths.inbox)),
        inbox(inbox_server != nullptr
                  ? inbox_server->Source()
                  : std::shared_ptr<ItemSource>(MakeMaildirSource(paths.inbox, context))) {}

  // The inbox on an IMAP server; null for a Maildir, or when the URL cannot
  // be used (the error is raised at connect time).
  std::shared_ptr<ImapInbox> MakeInbox(const std::optional<RemoteCollection>& remote,
                                       const std::filesystem::path& cache) {
    if (!remote) return nullptr;
    try {
      return std::make_shared<ImapInbox>(*remote, context.wall_clock, context.monotonic_clock,
                                         ImapInboxOptions{}, RemoteSyncStateFile(cache));
    } catch (const std::exception& e) {
      remote_error = std::string("Inbox server: ") + e.what();
      return nullptr;
    }
  }

  // The sync of a collection on a server; null for a source on disk, or
  // when the URL cannot be used (the error is raised at connect time).
  std::shared_ptr<CalDavSync> MakeSync(const char* name,
                                       const std::optional<RemoteCollection>& remote,
                                       const std::filesystem::path& cache,
                                       const CalDavSyncOptions& options) {
    if (!remote) return nullptr;
    try {
      return std::make_shared<CalDavSync>(name, *remote, cache, context.wall_clock,
                                          context.monotonic_clock, options);
    } catch (const std::exception& e) {
      remote_error = std::string(name) + " server: " + e.what();
      return nullptr;
    }
  }

  // A source synced from a server writes an edit there first.
  static SourceContext WritingThrough(SourceContext context, std::shared_ptr<CalDavSync> sync) {
    if (sync == nullptr) return context;
    context.rewrite_file = [sync](const std::filesystem::path& file, const std::string& text) {
      try {
        sync->Put(file, text);
      } catch (const std::exception& e) {
        throw EOleException(e.what());
      }
    };
    return context;
  }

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
      return std::chrono::steady_clock::time_point(
          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
              std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec)));
    };
  }

  SourceContext context;
  // Why a source's server URL cannot be used; empty when it can.
  std::string remote_error;
  // What a watch of each iCalendar source marked as changed.
  std::shared_ptr<ChangeMarks> calendar_marks;
  std::shared_ptr<ChangeMarks> tasks_marks;
  std::shared_ptr<CalDavSync> calendar_sync;
  std::shared_ptr<CalDavSync> tasks_sync;
  std::shared_ptr<ItemSource> calendar;
  std::shared_ptr<ItemSource> tasks;
  std::shared_ptr<ImapInbox> inbox_server;
  std::shared_ptr<ItemSource> inbox;
};

namespace {

// One connection; closed by Quit.
class Connection {
 public:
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
  // The syncs of the sources kept on servers.
  std::vector<std::shared_ptr<CalDavSync>> syncs;
  std::shared_ptr<ImapInbox> inbox_server;
};

class LocalNamespace final : public OutlookNamespace {
 public:
  LocalNamespace(std::shared_ptr<Connection> connection, SourceSet sources)
      : connection_(std::move(connection)), sources_(std::move(sources)) {}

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
    if (::strcasecmp(type.c_str(), "MAPI") != 0) {
      throw EOleException("Unknown namespace type \"" + type + "\".");
    }
    return std::make_shared<LocalNamespace>(connection_, sources_);
  }

  // A watch of the inbox this connection started ends with it.
  ~LocalApplication() override {
    if (sources_.inbox_server != nullptr) sources_.inbox_server->StopWatching(inbox_watch_);
  }
  LocalApplication(const LocalApplication&) = delete;
  LocalApplication& operator=(const LocalApplication&) = delete;

  void Quit() override {
    watch_.reset();
    if (sources_.inbox_server != nullptr) sources_.inbox_server->StopWatching(inbox_watch_);
    connection_->Close();
  }

  std::vector<std::string> RefreshSources(bool at_once) override {
    connection_->RequireOpen();
    std::vector<std::string> notices;
    for (const auto& sync : sources_.syncs) {
      for (std::string& notice : sync->SyncIfDue(at_once)) notices.push_back(std::move(notice));
    }
    if (sources_.inbox_server != nullptr) {
      for (std::string& notice : sources_.inbox_server->SyncIfDue(at_once)) {
        notices.push_back(std::move(notice));
      }
    }
    return notices;
  }

  std::string SourcesProblem() override {
    std::string problems;
    for (const auto& sync : sources_.syncs) {
      const std::string problem = sync->Problem();
      if (!problem.empty()) problems += (problems.empty() ? "" : "; ") + problem;
    }
    if (sources_.inbox_server != nullptr && !sources_.inbox_server->Problem().empty()) {
      problems += (problems.empty() ? "" : "; ") + sources_.inbox_server->Problem();
    }
    return problems;
  }

  void WatchChanges(StoreChangeHandler handler) override {
    watch_.reset();  // the old watch's thread ends before a new one starts
    if (sources_.inbox_server != nullptr) {
      sources_.inbox_server->StopWatching(inbox_watch_);
      inbox_watch_ = 0;
      // A new message in the inbox on a server wakes the processor (IDLE).
      if (handler) {
        inbox_watch_ = sources_.inbox_server->WatchFor([handler] { handler(kInboxChanged); });
      }
    }
    if (handler) watch_ = std::make_unique<StoreWatch>(sources_.watched, std::move(handler));
  }

 private:
  std::shared_ptr<Connection> connection_;
  SourceSet sources_;
  std::unique_ptr<StoreWatch> watch_;
  // The number of the inbox watch this connection started; 0 for none.
  int inbox_watch_ = 0;
};

}  // namespace

LocalStore::LocalStore(LocalStorePaths paths, WallClock wall_clock, MonotonicClock monotonic_clock,
                       const CalDavSyncOptions& sync_options)
    : paths_(std::move(paths)),
      sources_(std::make_shared<Sources>(paths_, std::move(wall_clock), std::move(monotonic_clock),
                                         sync_options)) {}

LocalStore::~LocalStore() = default;

std::unique_ptr<OutlookApplicationModel> LocalStore::Open() {
  RequireAbsolute(paths_.calendar);
  RequireAbsolute(paths_.tasks);
  RequireAbsolute(paths_.inbox);
  if (!sources_->remote_error.empty()) throw EOleException(sources_->remote_error);
  // A collection on a server is read from its cache, there from the start.
  if (paths_.calendar_is_default || paths_.calendar_remote) CreateWhenMissing(paths_.calendar);
  if (paths_.tasks_is_default || paths_.tasks_remote) CreateWhenMissing(paths_.tasks);
  if (paths_.inbox_is_default) {
    CreateWhenMissing(paths_.inbox);
    for (const char* sub : {"new", "cur", "tmp"}) CreateWhenMissing(paths_.inbox / sub);
  }
  std::vector<std::shared_ptr<CalDavSync>> syncs;
  for (const auto& sync : {sources_->calendar_sync, sources_->tasks_sync}) {
    if (sync != nullptr) syncs.push_back(sync);
  }
  return std::make_unique<LocalApplication>(
      std::make_shared<Connection>(),
      SourceSet{sources_->calendar,
                sources_->tasks,
                sources_->inbox,
                {{paths_.calendar, kCalendarChanged, sources_->calendar_marks},
                 {paths_.tasks, kTasksChanged, sources_->tasks_marks}},
                std::move(syncs),
                sources_->inbox_server});
}

long LocalStore::FilesParsed() const { return sources_->context.files_parsed->load(); }

long LocalStore::RequestsSent() const {
  long sent = 0;
  for (const auto& sync : {sources_->calendar_sync, sources_->tasks_sync}) {
    if (sync != nullptr) sent += sync->RequestsSent();
  }
  return sent;
}

long LocalStore::DirectoryListings() const { return sources_->context.folders_listed->load(); }

OutlookConnector MakeLocalStoreConnector(LocalStorePaths paths) {
  return MakeLocalStoreConnector(std::make_shared<LocalStore>(std::move(paths)));
}

OutlookConnector MakeLocalStoreConnector(std::shared_ptr<LocalStore> store) {
  return [store = std::move(store)]() { return store->Open(); };
}

}  // namespace velloran
