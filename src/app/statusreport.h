// `velloran --status`: what a user without a window needs at a glance, as
// text: the settings (never the password), the data sources with what they
// hold, the pending meeting reminders, the remembered tasks and forwarded
// mails, and when the next notices fall due.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>

#include "core/datetime.h"
#include "platform/localstore/sourcecounts.h"

namespace velloran {

struct StatusPlaces {
  std::filesystem::path registry_file;  // the settings store
  std::filesystem::path state_folder;   // NOTIFY.CLD, TASK.CLD, EMAIL.CLD
};

// A source on a server as the report shows it, read from the sync state
// kept beside its cache (`count.path`, what CountEvents or CountOpenTasks
// gave for the cache folder).
struct RemoteSourceSummary {
  // What the cache holds (count.text); "not synced yet" before a first
  // sync; "read by the running program" for a source without a cache.
  std::string holds;
  // "last sync 2026-03-10 09:00:00" (with ", 3 still to fetch" when a sync
  // was cut off), or "never synced".
  std::string last_sync;
  // The last sync's error, one line; "none" when it went well.
  std::string last_error;
};
RemoteSourceSummary SummarizeRemoteSource(const SourceCount& count, bool cached = true);

// Writes the report for the moment `now`. Reads only (creates and changes
// nothing, takes no lock a running Velloran needs); a part that cannot be
// read says why in its place and the rest is still written. Every entry is
// one line, and what it shows of settings, sources, state files, calendars,
// tasks and mail has its control characters blanked (TerminalLine).
void WriteStatus(const StatusPlaces& places, TDateTime now, std::ostream& out);

}  // namespace velloran
