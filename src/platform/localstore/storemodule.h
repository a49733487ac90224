// The local store's code (libical for the calendar and the tasks, GMime for
// the inbox) behind one entry point, so that it can live in a module of its
// own, velloran-store.so, loaded the first time a source is read: sending a
// message, editing the settings or showing the help loads neither library.
// A program that links the store's code in (the desktop module, tests,
// benchmarks) uses that copy and loads nothing (app/storeloader.h).
#pragma once

#include <filesystem>

#include "platform/localstore/caldavdiscovery.h"
#include "platform/localstore/sourcecounts.h"
#include "platform/localstore/storepaths.h"
#include "platform/outlook/application.h"

namespace velloran {

// What the store's code offers: a connector to the local store
// (MakeLocalStoreConnector in localstore.h), what each source holds now,
// read without changing or creating anything, and the end of every long
// read for a program that is stopping (StopReading in readstop.h).
struct LocalStoreEntries {
  OutlookConnector (*make_connector)(LocalStorePaths paths);
  SourceCount (*count_events)(const std::filesystem::path& calendar, bool is_default);
  SourceCount (*count_open_tasks)(const std::filesystem::path& tasks, bool is_default);
  SourceCount (*count_unread_mails)(const std::filesystem::path& inbox, bool is_default);
  void (*stop_reading)();
  // The calendars a CalDAV server has for the user (DiscoverCalDav).
  CalDavDiscovery (*discover_caldav)(const std::string& server_url, const std::string& user,
                                     const std::string& password);
  // Reads go on again, for a new run of the processor (ResumeReading).
  void (*resume_reading)();
};

inline constexpr const char* kStoreEntryName = "velloran_store_entries";
inline constexpr const char* kStoreModuleFile = "velloran-store.so";

}  // namespace velloran

// The store's one entry point: its entries, never null. Weak: absent (null)
// in a program that does not link the store's code in.
extern "C" __attribute__((weak)) const velloran::LocalStoreEntries* velloran_store_entries();
