// A calendar or task collection on a CalDAV server, kept as a private cache
// folder of ".ics" files (one a resource) that the iCalendar folder source
// reads, so that the scans read a server's collection like a local one.
//
// The sync:
// - with `sync-collection` (RFC 6578) where the server offers it: a sync
//   with nothing changed is one request; an expired token (403 or 409 with
//   valid-sync-token) falls back to a full listing;
// - otherwise a Depth-1 PROPFIND of the ETags;
// - what changed is fetched with calendar-multiget in batches, each request
//   with its own time limit; a sync that runs out of its time (or fails)
//   part-way keeps what it fetched and the rest to fetch, and the next sync
//   goes on from there;
// - when much more is to fetch than one batch holds (a first sync), one
//   calendar-query asks for the whole collection instead: some servers
//   look each resource of a multiget up through the whole collection, so
//   that a first sync of n resources in batches costs them n times a
//   listing. What that query does not bring (or a server that refuses it,
//   or its time limit passed) is fetched in batches as above.
// Each resource is written to the cache through a temporary file and a
// rename; the sync token, the ETags and what is still to fetch are kept in
// the state file beside the cache folder (storepaths.h), written the same
// way. The resources a request brought are flushed to disk together (one
// flush of the file system, not two for each file) before the state file
// names them. A sync that changed nothing leaves the state file as it is
// and only sets the time of the synced mark beside it. A reply that is not what CalDAV promises is
// an error naming the URL; it changes nothing in the cache.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/localstore/davxml.h"
#include "platform/localstore/httpclient.h"
#include "platform/localstore/itemsource.h"
#include "platform/localstore/storepaths.h"
#include "platform/localstore/syncpacing.h"
#include "platform/localstore/syncstatus.h"
#include "platform/system/atomicfile.h"

namespace velloran {

// A sync or a write that failed for another reason than an unreachable
// server: an HTTP error, a reply that is not CalDAV, a cache that cannot be
// written. Its text names the URL.
class ECalDavError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A write refused because the resource changed on the server (412): the
// cache then holds the server's version.
class ECalDavConflict : public ECalDavError {
 public:
  using ECalDavError::ECalDavError;
};

struct CalDavSyncOptions {
  // The limit of each request.
  std::chrono::milliseconds request_time_limit{60000};
  // A sync starts no new batch after this long; the rest waits for the next
  // (the sync runs on the processor's thread, which sends nothing
  // meanwhile).
  std::chrono::milliseconds sync_budget{45000};
  // Resources asked for by one calendar-multiget.
  std::size_t batch_size = 200;
  // More resources than this to fetch: one calendar-query for the whole
  // collection first.
  std::size_t whole_query_over = 1000;
  // False: always a PROPFIND listing, as for a server without
  // sync-collection.
  bool use_sync_collection = true;
  // How long a sync that went well stands before the next one is due.
  std::chrono::milliseconds sync_interval{60000};
  // The first wait after a failure, doubled at each further one up to the
  // most.
  std::chrono::milliseconds first_retry{60000};
  std::chrono::milliseconds longest_retry{15 * 60000};
};

class CalDavSync {
 public:
  // `name` ("Calendar", "Tasks") opens every notice. Raises EHttpBadUrl for
  // a URL that cannot be used.
  CalDavSync(std::string name, RemoteCollection remote, std::filesystem::path cache_folder,
             WallClock wall_clock, MonotonicClock monotonic_clock, CalDavSyncOptions options = {});
  ~CalDavSync();
  CalDavSync(const CalDavSync&) = delete;
  CalDavSync& operator=(const CalDavSync&) = delete;

  // Syncs when one is due (the first call; the interval after a sync that
  // went well; the growing wait after one that failed; at once while a
  // sync is unfinished), or now when `at_once`. Never raises: returns the
  // notices for the log and the status line, each said once: "<name>
  // server unreachable: host:port (reason)", "<name> server back:
  // host:port", and an error's text until it changes or a sync goes well.
  std::vector<std::string> SyncIfDue(bool at_once);

  // What stays wrong after the last SyncIfDue: the unreachable notice or
  // the error; empty when the last sync went well (or none was made).
  std::string Problem() const { return pacing_.Problem(); }

  // One sync now. Raises EHttpUnreachable or ECalDavError (recorded in the
  // state file as the last error); the cache keeps serving either way.
  void Sync();

  // Writes `text` as the new version of the cache file `file` with a PUT
  // that holds the ETag the cache has (If-Match); then the cache file holds
  // it. On 412 the resource is read again into the cache and
  // ECalDavConflict raised: nothing on the server is overwritten. Raises
  // ECalDavError or EHttpUnreachable otherwise, the cache as it was.
  void Put(const std::filesystem::path& file, const std::string& text);

  // Requests sent so far.
  long RequestsSent() const;
  const std::filesystem::path& cache_folder() const { return cache_folder_; }

 private:
  struct State;
  void LoadState();
  void SaveState();
  void MarkSynced();
  void RecordError(const std::string& text);
  bool ListWithSyncCollection();
  void ListWithPropfind();
  void TakeListing(const std::vector<DavResource>& resources, bool complete);
  bool FetchPending(std::chrono::steady_clock::time_point deadline);
  void FetchWithWholeQuery();
  void StoreResource(const std::string& key, const std::string& href, const std::string& etag,
                     const std::string& data, FlushToDisk flush = FlushToDisk::kNow);
  void FlushCache();
  void DropResource(const std::string& key);
  std::string KeyOf(const std::string& href) const;
  std::string FileNameFor(const std::string& key) const;
  std::string Failure(const std::string& what) const;
  HttpResponse Request(const std::string& method, const std::string& url,
                       std::vector<std::string> headers, std::string body);

  std::string name_;
  RemoteCollection remote_;
  HttpUrl url_;
  std::string collection_key_;
  std::filesystem::path cache_folder_;
  std::filesystem::path state_file_;
  WallClock wall_clock_;
  MonotonicClock monotonic_clock_;
  CalDavSyncOptions options_;
  HttpClient http_;
  std::unique_ptr<State> state_;
  // The state has changed since it was last saved (or loaded).
  bool unsaved_ = false;
  // The server refused the whole-collection query (or it ran out of
  // time): this process fetches in batches only.
  bool whole_query_refused_ = false;

  SyncPacing pacing_;
};

}  // namespace velloran
