// The local store: the calendar, task list and inbox the user keeps on disk,
// behind the object model the processor reads.
//
// - Calendar (default folder 9) and tasks (13): iCalendar, a folder of .ics
//   files or one .ics file (icalsource.h).
// - Inbox (6): a Maildir (maildirsource.h).
//
// Items are parsed once and kept; a file is parsed again only when its size
// or modification time changed, and a folder is listed again only when it
// changed, so reading Items, Count and Item again and again parses and
// lists nothing (each source's header states what it still stats). What is
// kept belongs to the LocalStore and outlives the connections opened on it
// (the processor reconnects after a failed pass).
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/localstore/caldavsync.h"
#include "platform/localstore/itemsource.h"
#include "platform/localstore/storepaths.h"
#include "platform/outlook/application.h"
#include "platform/outlook/outlook.h"
#include "platform/system/folders.h"

namespace velloran {

class LocalStore {
 public:
  // `wall_clock` is what folder times are compared with to tell whether a
  // listing can be trusted, `monotonic_clock` what measures how long a
  // folder kept its stamp (and when a server's collection is synced);
  // empty: the system's clocks. `sync_options` for the collections kept
  // on servers (caldavsync.h).
  explicit LocalStore(LocalStorePaths paths, WallClock wall_clock = nullptr,
                      MonotonicClock monotonic_clock = nullptr,
                      const CalDavSyncOptions& sync_options = {});
  ~LocalStore();
  LocalStore(const LocalStore&) = delete;
  LocalStore& operator=(const LocalStore&) = delete;

  // Opens a connection: creates the missing default sources (and the cache
  // folders of the collections on servers), then returns
  // the application. Its WatchChanges watches the calendar and task sources
  // with inotify (see StoreWatch). Its GetNamespace accepts "MAPI" only (EOleException
  // otherwise); the namespace's GetDefaultFolder gives the calendar (9), the
  // tasks (13) and the inbox (6), null for any other number. Quit closes the
  // connection: later calls on it, its namespaces and folders raise
  // EOleException. Raises EOleException when a source path is not absolute
  // or a default source cannot be created, or a server's URL cannot be
  // used (plain http to another machine, a password in the URL). Its
  // RefreshSources syncs the collections on servers into their caches
  // (CalDavSync::SyncIfDue) and returns the notices.
  std::unique_ptr<OutlookApplicationModel> Open();

  // Files parsed so far (iCalendar files and mail messages) on all
  // connections: what tests and benchmarks check to see that unchanged
  // files are not parsed again.
  long FilesParsed() const;
  // Folders listed so far (a calendar or task folder; a Maildir's new/ and
  // cur/ count one each) on all connections: what tests and benchmarks
  // check to see that unchanged folders are not listed again.
  long DirectoryListings() const;

  // HTTP requests sent so far by the syncs of the collections on servers.
  long RequestsSent() const;

  const LocalStorePaths& paths() const { return paths_; }

 private:
  struct Sources;
  LocalStorePaths paths_;
  std::shared_ptr<Sources> sources_;
};

// A connector that opens the store at the given paths; its connections share
// one LocalStore, so what was parsed on one serves the next.
OutlookConnector MakeLocalStoreConnector(LocalStorePaths paths);
// A connector that opens the given store.
OutlookConnector MakeLocalStoreConnector(std::shared_ptr<LocalStore> store);

}  // namespace velloran
