/*
 * Finds the local store's table of entries and routes counting, connecting and stop/resume calls
 * through it. The table is either linked in through velloran_store_entries or loaded from a module
 * file found near the program. LocalStoreCode loads the module under a mutex on first use and
 * keeps the pointer in an atomic, so later calls read it without the lock. Load failures are
 * raised as EStoreModule: the count functions turn them into an unreadable SourceCount, and the
 * connector turns them into EOleException.
 */
#include "app/storeloader.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

#include "app/programmodule.h"
#include "platform/outlook/outlook.h"

namespace velloran {

namespace {

// The store module's entries once loaded.
std::atomic<const LocalStoreEntries*> loaded_entries{nullptr};

using CountEntry = SourceCount (*LocalStoreEntries::*)(const std::filesystem::path&, bool);

// Calls one count entry through a member pointer. If the store code cannot be loaded, the result
// carries the path and the reason instead of a count.
SourceCount CountThrough(CountEntry entry, const std::filesystem::path& path, bool is_default) {
  try {
    return (LocalStoreCode().*entry)(path, is_default);
  } catch (const EStoreModule& e) {
    SourceCount result;
    result.path = path;
    result.SetUnreadable(e.what());
    return result;
  }
}

}  // namespace

const LocalStoreEntries& LoadStoreModule(const std::vector<std::filesystem::path>& candidates) {
  const std::filesystem::path* found = FirstExisting(candidates);
  if (found == nullptr) {
    throw EStoreModule("the store module is not installed (looked for " + JoinedPaths(candidates) +
                       ")");
  }
  std::string why;
  using Entry = decltype(&velloran_store_entries);
  // LoadModuleEntry fills `why` when it fails; its result is cast to the entry function's type.
  const auto entry = reinterpret_cast<Entry>(LoadModuleEntry(*found, kStoreEntryName, why));
  if (entry == nullptr) {
    throw EStoreModule("cannot load the store module " + found->string() + ": " + why);
  }
  return *entry();
}

const LocalStoreEntries& LocalStoreCode() {
  // A non-null velloran_store_entries means the entries are linked in, and no module is looked
  // for.
  if (velloran_store_entries != nullptr) return *velloran_store_entries();
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  // Checked under the lock, so two first callers load the module only once. A failed load throws
  // and leaves the pointer null, so the next call tries again.
  if (loaded_entries.load() == nullptr) {
    std::error_code error;
    const std::filesystem::path executable = ThisExecutable(error);
    if (error)
      throw EStoreModule("cannot load the store module: /proc/self/exe: " + error.message());
    loaded_entries.store(&LoadStoreModule(
        ProgramModuleCandidates(executable, kStoreModuleFile, VELLORAN_STORE_MODULE_RELATIVE)));
  }
  return *loaded_entries.load();
}

void StopStoreReading() {
  const LocalStoreEntries* entries =
      velloran_store_entries != nullptr ? velloran_store_entries() : loaded_entries.load();
  if (entries != nullptr) entries->stop_reading();
}

void ResumeStoreReading() {
  const LocalStoreEntries* entries =
      velloran_store_entries != nullptr ? velloran_store_entries() : loaded_entries.load();
  if (entries != nullptr) entries->resume_reading();
}

OutlookConnector LocalStoreConnector(LocalStorePaths paths) {
  // The store's own connector, made at the first connection and kept: its
  // connections share what it has read.
  auto store = std::make_shared<OutlookConnector>();
  return [paths = std::move(paths), store]() -> std::unique_ptr<OutlookApplicationModel> {
    // The store's connector is made on the first connection, not by LocalStoreConnector itself. A
    // failure leaves it empty, so the next connection tries again.
    if (!*store) {
      try {
        *store = LocalStoreCode().make_connector(paths);
      } catch (const EStoreModule& e) {
        throw EOleException(std::string("Cannot open the local store: ") + e.what() + ".");
      }
    }
    return (*store)();
  };
}

SourceCount CountEvents(const std::filesystem::path& calendar, bool is_default) {
  // Each count goes through CountThrough, so a missing module gives an unreadable count rather
  // than an exception.
  return CountThrough(&LocalStoreEntries::count_events, calendar, is_default);
}

SourceCount CountOpenTasks(const std::filesystem::path& tasks, bool is_default) {
  return CountThrough(&LocalStoreEntries::count_open_tasks, tasks, is_default);
}

SourceCount CountUnreadMails(const std::filesystem::path& inbox, bool is_default) {
  return CountThrough(&LocalStoreEntries::count_unread_mails, inbox, is_default);
}

}  // namespace velloran
