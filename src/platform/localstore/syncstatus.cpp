/*
 * Reads the sync state file kept beside a collection's cache and sums it up as a CalDavSyncStatus.
 * ReadCalDavSyncStatus loads the text through ReadSyncStateText, which gives nothing when the file
 * is missing or cannot be read, so the status stays empty. It then splits each line into fields
 * with SyncStateFields and picks out the ones it knows. Last, it lets the synced mark's
 * modification time raise last_sync.
 */
#include "platform/localstore/syncstatus.h"

#include <sys/stat.h>

#include <sstream>
#include <system_error>

#include "platform/localstore/storefiles.h"
#include "platform/localstore/storepaths.h"

namespace velloran {
namespace {

// The size limit handed to ReadWholeFile, 64 MiB.
constexpr std::size_t kMaxStateBytes = 64u << 20;

}  // namespace

std::optional<std::string> ReadSyncStateText(const std::filesystem::path& file) {
  std::error_code error;
  // The error_code overload does not throw, and a failed check counts as a missing file.
  if (!std::filesystem::exists(file, error)) return std::nullopt;
  try {
    return ReadWholeFile(file, kMaxStateBytes);
  } catch (const FileError&) {
    return std::nullopt;
  }
}

std::vector<std::string> SyncStateFields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    // When no tab is left, tab - start wraps to a huge count and substr takes the rest of the
    // line, so "url\tx" gives {"url", "x"} and an empty line gives {""}; fields[0] therefore
    // always exists.
    fields.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

CalDavSyncStatus ReadCalDavSyncStatus(const std::filesystem::path& cache_folder) {
  CalDavSyncStatus status;
  const std::optional<std::string> text = ReadSyncStateText(RemoteSyncStateFile(cache_folder));
  // rfind at position 0 is a prefix test, so a file whose first line is not the header gives the
  // default, empty status.
  if (!text || text->rfind(kSyncStateHeader, 0) != 0) return status;
  std::istringstream lines(*text);
  std::string line;
  while (std::getline(lines, line)) {
    const std::vector<std::string> fields = SyncStateFields(line);
    if (fields[0] == "url" && fields.size() > 1) status.url = fields[1];
    if (fields[0] == "last-sync" && fields.size() > 1) {
      try {
        status.last_sync = std::stoll(fields[1]);
      } catch (const std::exception&) {
        // An unreadable stamp: as if there were none.
      }
    }
    if (fields[0] == "last-error" && fields.size() > 1) status.last_error = fields[1];
    // Every such line counts, duplicates included.
    if (fields[0] == "resource") ++status.resources;
    if (fields[0] == "pending") ++status.still_to_fetch;
  }
  struct stat mark {};
  // The mark's time is used when there is no last-sync, or when the mark is later: last-sync 100
  // and a mark time of 150 give 150.
  if (::stat(RemoteSyncedMarkFile(cache_folder).c_str(), &mark) == 0 &&
      (!status.last_sync || mark.st_mtime > *status.last_sync)) {
    status.last_sync = static_cast<long long>(mark.st_mtime);
  }
  return status;
}

}  // namespace velloran
