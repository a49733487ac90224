// Finds the local store's code: linked in, or the store module
// (velloran-store.so) loaded the first time a source is read.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/localstore/sourcecounts.h"
#include "platform/localstore/storemodule.h"
#include "platform/localstore/storepaths.h"
#include "platform/outlook/application.h"

namespace velloran {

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

// Ends every long read of the store's code, when it is loaded (or linked
// in), for the rest of the process: a read in progress raises EReadStopped
// at its next step (readstop.h). For a program that is stopping. Any thread.
void StopStoreReading();
// Lets the store's reads go on again after StopStoreReading, for a new run
// of the processor in the same process.
void ResumeStoreReading();

// A connector to the local store at `paths` (MakeLocalStoreConnector): the
// store's code is loaded at its first connection, and when it cannot be,
// that connection raises EOleException with the reason.
OutlookConnector LocalStoreConnector(LocalStorePaths paths);

// What each source holds now (SourceCount), read through the store's code
// without changing or creating anything; a store module that cannot be
// loaded is the source's error.
SourceCount CountEvents(const std::filesystem::path& calendar, bool is_default);
SourceCount CountOpenTasks(const std::filesystem::path& tasks, bool is_default);
SourceCount CountUnreadMails(const std::filesystem::path& inbox, bool is_default);

}  // namespace velloran
