// The sync state file kept beside the cache of a collection on a server
// (caldavsync.h writes it): its lines, and what the status shows of it.
// Read without any network or file-format library.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velloran {

// The first line of a sync state file. The others are "<name>\t<value>..."
// lines: url, token, sync-collection, last-sync (seconds since the epoch),
// last-error, resource (key, href, ETag, file) and pending (key, href).
inline constexpr const char* kSyncStateHeader = "velloran-caldav-sync 1";

// What the state file says of the last syncs, for the status.
struct CalDavSyncStatus {
  std::string url;
  // Seconds since the epoch of the last complete sync; nothing before one.
  std::optional<long long> last_sync;
  std::string last_error;
  int resources = 0;
  int still_to_fetch = 0;
};

// Reads the status kept beside `cache_folder`; empty when there is none.
// The last sync is the later of the state file's last-sync and the
// modification time of the synced mark (storepaths.h).
CalDavSyncStatus ReadCalDavSyncStatus(const std::filesystem::path& cache_folder);

// The whole state file, or nothing when it is missing, unreadable or larger
// than a state file can be.
std::optional<std::string> ReadSyncStateText(const std::filesystem::path& file);

// A line's tab-separated fields.
std::vector<std::string> SyncStateFields(const std::string& line);

}  // namespace velloran
