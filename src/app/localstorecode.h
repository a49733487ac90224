// The local store's code (libical for the calendar and the tasks, GMime for
// the inbox) lives in a module of its own, velloran-store.so, loaded the
// first time a source is read: sending a message, editing the settings or
// showing the help loads neither library. A program that links the store's
// code in (the desktop module, tests, benchmarks) uses that copy and loads
// nothing.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/sourcecounts.h"
#include "platform/outlook/application.h"
#include "platform/outlook/storepaths.h"

namespace velloran {

// What the store's code offers; each member does what the function of the
// same name does (MakeLocalStoreConnector in localstore.h, CountEvents and
// the others in sourcecounts.h).
struct LocalStoreEntries {
  OutlookConnector (*make_connector)(LocalStorePaths paths);
  SourceCount (*count_events)(const std::filesystem::path& calendar, bool is_default);
  SourceCount (*count_open_tasks)(const std::filesystem::path& tasks, bool is_default);
  SourceCount (*count_unread_mails)(const std::filesystem::path& inbox, bool is_default);
};

}  // namespace velloran

// The store's one entry point: its entries, never null. Weak: absent (null)
// in a program that does not link the store's code in.
extern "C" __attribute__((weak)) const velloran::LocalStoreEntries* velloran_store_entries();

namespace velloran {

inline constexpr const char* kStoreEntryName = "velloran_store_entries";
inline constexpr const char* kStoreModuleFile = "velloran-store.so";

// The store's code could not be found or loaded; the message names the
// file(s) tried and the loader's error.
class EStoreModule : public std::runtime_error {
 public:
  explicit EStoreModule(const std::string& message) : std::runtime_error(message) {}
};

// Loads the first of `candidates` that exists (kept loaded) and returns its
// entries. Raises EStoreModule when none exists or it cannot be loaded.
const LocalStoreEntries& LoadStoreModule(const std::vector<std::filesystem::path>& candidates);

// The entries linked in; otherwise those of the module beside this
// executable or in the place it is installed to, loaded once (a failed load
// is tried again at the next call). Raises EStoreModule. Thread-safe.
const LocalStoreEntries& LocalStoreCode();

// A connector to the local store at `paths` (MakeLocalStoreConnector): the
// store's code is loaded at its first connection, and when it cannot be,
// that connection raises EOleException with the reason.
OutlookConnector LocalStoreConnector(LocalStorePaths paths);

}  // namespace velloran
