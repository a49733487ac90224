/*
 * Keeps a local cache of one CalDAV collection: one .ics file per member, plus a tab-separated
 * state file holding the sync token, each member's href, ETag and file, and the keys still to
 * fetch. Sync loads that state and fetches what an earlier run left pending. It then lists the
 * collection by a sync-collection REPORT, or by PROPFIND when the server does not offer that, and
 * TakeListing compares ETags to queue changed members and drop gone ones. FetchPending downloads
 * the queue, once as a whole-collection query when the queue is long and otherwise in multiget
 * batches, saving the state after each batch. Put writes an edited cache file back under If-Match,
 * and each public entry calls LoadState first because the other methods dereference state_.
 */
#include "platform/localstore/caldavsync.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include "platform/localstore/storefiles.h"
#include "platform/localstore/syncstatus.h"
#include "platform/system/atomicfile.h"
#include "platform/system/filedescriptor.h"
#include "platform/system/folders.h"

namespace velloran {
namespace {

// What a state file value may hold: no tab or line end.
bool StorableValue(const std::string& value) {
  // The state file splits each line on tabs, so a tab or line end inside a value would shift or
  // break its fields; values failing this are refused rather than written.
  return std::none_of(value.begin(), value.end(),
                      [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
}

std::string OneLine(std::string text) {
  for (char& c : text) {
    // Used on error texts, which may hold such characters; they become spaces instead of being
    // refused.
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

// A name the cache may use as it is: plain characters, not hidden, ".ics".
bool SafeFileName(const std::string& name) {
  // Allows lengths from 5 ("a.ics") to 150; no '/' passes the character test, so the name stays
  // inside the cache folder, and a leading dot is refused.
  if (name.size() < 5 || name.size() > 150 || name[0] == '.') return false;
  if (name.compare(name.size() - 4, 4, ".ics") != 0) return false;
  return std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '.' || c == '_' || c == '-' || c == '@' || c == '+' ||
           c == '=' || c == '~';
  });
}

// Example: "/cal//" becomes "/cal", while "/" alone is kept.
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The path of a URL (percent-encoded as given).
std::string PathOf(const std::string& url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  const std::size_t slash = url.find('/', scheme + 3);
  if (slash == std::string::npos) return "/";
  std::string path = url.substr(slash);
  const std::size_t query = path.find_first_of("?#");
  if (query != std::string::npos) path.erase(query);
  return path;
}

bool IsSuccess(long status) { return status >= 200 && status < 300; }

}  // namespace

struct CalDavSync::State {
  struct Resource {
    std::string href;  // as the server gave it, resolved to a path
    std::string etag;
    // The name of the member's file in the cache folder, as FileNameFor gave it.
    std::string file;
  };
  std::string url;
  std::string sync_token;
  // Set once the server is found not to offer sync-collection; later syncs then go straight to
  // PROPFIND.
  bool sync_collection_refused = false;
  // Seconds since the epoch of the last complete sync; unset before the first.
  std::optional<long long> last_sync;
  std::string last_error;
  // By key: the resource's path, percent-decoded.
  std::map<std::string, Resource> resources;
  // Keys to fetch, with the href to ask for.
  std::map<std::string, std::string> pending;
};

CalDavSync::CalDavSync(std::string name, RemoteCollection remote,
                       std::filesystem::path cache_folder, WallClock wall_clock,
                       MonotonicClock monotonic_clock, CalDavSyncOptions options)
    : name_(std::move(name)),
      remote_(std::move(remote)),
      url_(ParseHttpUrl(remote_.url)),
      cache_folder_(std::move(cache_folder)),
      state_file_(RemoteSyncStateFile(cache_folder_)),
      wall_clock_(std::move(wall_clock)),
      monotonic_clock_(std::move(monotonic_clock)),
      options_(options),
      http_(url_.user, remote_.password, options.request_time_limit, remote_.ca_file),
      pacing_(name_, url_.host + ":" + std::to_string(url_.port), url_.without_user,
              monotonic_clock_,
              SyncPacingTimes{options.sync_interval, options.first_retry, options.longest_retry}) {
  // This is the same form KeyOf gives, so the collection's own entry in a listing can be
  // recognised and skipped.
  collection_key_ = WithoutTrailingSlash(PercentDecoded(url_.path));
}

CalDavSync::~CalDavSync() = default;

long CalDavSync::RequestsSent() const { return http_.RequestsSent(); }

std::string CalDavSync::Failure(const std::string& what) const {
  return name_ + " sync of " + url_.without_user + " failed: " + what;
}

void CalDavSync::LoadState() {
  // The state is loaded once per object; later calls keep the copy in memory.
  if (state_ != nullptr) return;
  state_ = std::make_unique<State>();
  state_->url = url_.without_user;
  // Marked unsaved so that a missing, unreadable or foreign file is replaced by this fresh state
  // at the next save.
  unsaved_ = true;
  const std::optional<std::string> text = ReadSyncStateText(state_file_);
  // rfind with position 0 only tests whether the text starts with the header.
  if (!text || text->rfind(kSyncStateHeader, 0) != 0) return;
  State loaded;
  std::istringstream lines(*text);
  std::string line;
  while (std::getline(lines, line)) {
    const std::vector<std::string> f = SyncStateFields(line);
    // Lines of other kinds, or with the wrong field count, are skipped.
    if (f[0] == "url" && f.size() == 2) loaded.url = f[1];
    if (f[0] == "token" && f.size() == 2) loaded.sync_token = f[1];
    if (f[0] == "sync-collection" && f.size() == 2)
      loaded.sync_collection_refused = f[1] == "refused";
    if (f[0] == "last-sync" && f.size() == 2) {
      try {
        // A last-sync that is not a number leaves last_sync unset rather than failing the load.
        loaded.last_sync = std::stoll(f[1]);
      } catch (const std::exception&) {
      }
    }
    if (f[0] == "last-error" && f.size() == 2) loaded.last_error = f[1];
    // A resource line whose file name fails SafeFileName is dropped, so the next listing finds the
    // member unknown and queues it again.
    if (f[0] == "resource" && f.size() == 5 && SafeFileName(f[4])) {
      loaded.resources[f[1]] = State::Resource{f[2], f[3], f[4]};
    }
    if (f[0] == "pending" && f.size() == 3) loaded.pending[f[1]] = f[2];
  }
  // A cache of another URL (the same hash) is not this one's.
  if (loaded.url != url_.without_user) return;
  *state_ = std::move(loaded);
  // Only a state read whole and matching this URL counts as saved.
  unsaved_ = false;
}

void CalDavSync::SaveState() {
  // The whole state is rewritten each time, in the line kinds LoadState reads back.
  std::string text = std::string(kSyncStateHeader) + "\n";
  text += "url\t" + state_->url + "\n";
  text += "token\t" + state_->sync_token + "\n";
  text += std::string("sync-collection\t") +
          (state_->sync_collection_refused ? "refused" : "used") + "\n";
  // Left out until a sync has finished, which LoadState reads back as unset.
  if (state_->last_sync) text += "last-sync\t" + std::to_string(*state_->last_sync) + "\n";
  text += "last-error\t" + OneLine(state_->last_error) + "\n";
  for (const auto& [key, resource] : state_->resources) {
    text += "resource\t" + key + "\t" + resource.href + "\t" + resource.etag + "\t" +
            resource.file + "\n";
  }
  for (const auto& [key, href] : state_->pending) text += "pending\t" + key + "\t" + href + "\n";
  try {
    WriteFileAtomically(state_file_, text);
  } catch (const std::exception& e) {
    throw ECalDavError(Failure(std::string("cannot keep the sync state: ") + e.what()));
  }
  // unsaved_ is cleared only once the write has succeeded.
  unsaved_ = false;
}

void CalDavSync::MarkSynced() {
  const std::filesystem::path mark = RemoteSyncedMarkFile(cache_folder_);
  // Created when missing; only its modification time carries information.
  const TFileDescriptor fd(::open(mark.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  const auto since_epoch = wall_clock_().time_since_epoch();
  // Example: 1.5 s since the epoch gives 1 second and 500000000 nanoseconds.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
  const timespec when{
      static_cast<time_t>(seconds.count()),
      static_cast<long>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds).count())};
  // futimens takes the access time and then the modification time; both become the sync time.
  const timespec times[2] = {when, when};
  // Without the mark the state file says when the sync finished.
  if (!fd.valid() || ::futimens(fd.get(), times) != 0) SaveState();
}

void CalDavSync::RecordError(const std::string& text) {
  // Failures here are swallowed because every caller is already handling an error that it
  // rethrows.
  try {
    LoadState();
    state_->last_error = text;
    SaveState();
  } catch (const std::exception&) {
    // The error is told all the same; the state file says it next time.
  }
}

HttpResponse CalDavSync::Request(const std::string& method, const std::string& url,
                                 std::vector<std::string> headers, std::string body) {
  HttpRequest request;
  request.method = method;
  request.url = url;
  request.headers = std::move(headers);
  request.body = std::move(body);
  HttpResponse response = http_.Perform(request);
  // A 401 from any method becomes the same error, naming the command that sets the password.
  if (response.status == 401) {
    throw ECalDavError(
        Failure("the server refused the user name or password (401); set the password with "
                "velloran --set-password " +
                name_));
  }
  return response;
}

std::string CalDavSync::KeyOf(const std::string& href) const {
  std::string resolved;
  try {
    // Relative hrefs resolve against the collection URL; for example "/cal/x%20y.ics/" becomes the
    // key "/cal/x y.ics".
    resolved = ResolveUrl(url_.without_user, href);
  } catch (const EHttpBadUrl&) {
    throw ECalDavError(Failure("the reply names \"" + href + "\", which is no URL"));
  }
  return WithoutTrailingSlash(PercentDecoded(PathOf(resolved)));
}

std::string CalDavSync::FileNameFor(const std::string& key) const {
  // A member's own name when it is a plain one right in the collection (so
  // two resources never share a file); a name made from the path otherwise.
  const std::size_t slash = key.rfind('/');
  // Example: with collection key "/cal", "/cal/a.ics" keeps the name "a.ics", while
  // "/cal/sub/a.ics" gets "r", 16 hex digits of StableHash and ".ics".
  const std::string last = slash == std::string::npos ? key : key.substr(slash + 1);
  if (SafeFileName(last) && slash != std::string::npos && key.substr(0, slash) == collection_key_) {
    return last;
  }
  char name[32];
  std::snprintf(name, sizeof name, "r%016llx.ics",
                static_cast<unsigned long long>(StableHash(key)));
  return name;
}

void CalDavSync::StoreResource(const std::string& key, const std::string& href,
                               const std::string& etag, const std::string& data,
                               FlushToDisk flush) {
  // The checks and the file write come before the map changes, so a failure leaves the state as it
  // was.
  State::Resource resource{href, etag, FileNameFor(key)};
  if (!StorableValue(href) || !StorableValue(etag) || !StorableValue(key)) {
    throw ECalDavError(Failure("the reply names a resource or ETag with a line break"));
  }
  try {
    // Callers that pass kByCaller follow their writes with a single FlushCache.
    WriteFileAtomically(cache_folder_ / resource.file, data, 0600, flush);
  } catch (const std::exception& e) {
    throw ECalDavError(Failure(std::string("cannot write the cache: ") + e.what()));
  }
  state_->resources[key] = std::move(resource);
  unsaved_ = true;
}

void CalDavSync::FlushCache() {
  try {
    FlushFileSystemOf(cache_folder_);
  } catch (const std::exception& e) {
    throw ECalDavError(Failure(std::string("cannot write the cache: ") + e.what()));
  }
}

void CalDavSync::DropResource(const std::string& key) {
  const auto found = state_->resources.find(key);
  if (found == state_->resources.end()) return;
  std::error_code ignored;
  // A file that cannot be removed is left behind; the entry is dropped all the same.
  std::filesystem::remove(cache_folder_ / found->second.file, ignored);
  state_->resources.erase(found);
  unsaved_ = true;
}

void CalDavSync::TakeListing(const std::vector<DavResource>& resources, bool complete) {
  // complete means the listing names every member (PROPFIND, or sync-collection from an empty
  // token); an incremental report names only changes, so a member missing from it is kept.
  std::set<std::string> listed;
  std::vector<std::string> gone;
  std::map<std::string, std::string> changed;
  for (const DavResource& resource : resources) {
    const std::string key = KeyOf(resource.href);
    if (key == collection_key_ || resource.is_collection) continue;
    // A 404 entry is a member the server reports as deleted.
    if (resource.status == 404) {
      gone.push_back(key);
      continue;
    }
    if (!resource.has_ok_properties || !resource.etag || resource.etag->empty()) {
      throw ECalDavError(Failure("the listing gives " + resource.href + " without an ETag"));
    }
    if (!StorableValue(resource.href) || !StorableValue(*resource.etag) || !StorableValue(key)) {
      throw ECalDavError(Failure("the listing names a resource or ETag with a line break"));
    }
    listed.insert(key);
    const auto known = state_->resources.find(key);
    // A member that is new or has a different ETag is queued under its path, which Put later
    // appends to the origin.
    if (known == state_->resources.end() || known->second.etag != *resource.etag) {
      changed[key] = PathOf(ResolveUrl(url_.without_user, resource.href));
    }
  }
  if (complete) {
    for (const auto& [key, resource] : state_->resources) {
      if (listed.count(key) == 0) gone.push_back(key);
    }
    // Pending keys that the complete listing no longer names are dropped as well, so they are
    // never fetched.
    for (auto it = state_->pending.begin(); it != state_->pending.end();) {
      it = listed.count(it->first) == 0 ? state_->pending.erase(it) : std::next(it);
    }
  }
  for (const std::string& key : gone) {
    DropResource(key);
    state_->pending.erase(key);
  }
  // A later change replaces an earlier pending href for the same key.
  for (auto& [key, href] : changed) state_->pending[key] = href;
  if (!gone.empty() || !changed.empty() || !state_->pending.empty()) unsaved_ = true;
}

bool CalDavSync::ListWithSyncCollection() {
  // A second attempt is made only after an expired token has been cleared, asking for a full
  // listing.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const HttpResponse response = Request(
        "REPORT", url_.without_user, {"Depth: 1", "Content-Type: application/xml; charset=utf-8"},
        SyncCollectionBody(state_->sync_token));
    if (response.status == 207) {
      DavMultistatus reply;
      try {
        reply = ParseMultistatus(response.body);
      } catch (const EDavReplyError& e) {
        throw ECalDavError(Failure(e.what()));
      }
      // The new token must be storable, because it is written to the state file.
      if (!reply.sync_token || reply.sync_token->empty() || !StorableValue(*reply.sync_token)) {
        throw ECalDavError(Failure("the sync-collection reply has no sync token"));
      }
      // An empty starting token means the reply lists the whole collection.
      TakeListing(reply.resources, state_->sync_token.empty());
      if (state_->sync_token != *reply.sync_token) unsaved_ = true;
      state_->sync_token = *reply.sync_token;
      return true;
    }
    if (response.status == 404) {
      throw ECalDavError(Failure("there is no collection there (404)"));
    }
    // The token expired (403 or 409 naming valid-sync-token; some servers
    // answer a token they no longer know with another error): a full
    // listing from an empty token.
    if (!state_->sync_token.empty() && !IsSuccess(response.status)) {
      state_->sync_token.clear();
      continue;
    }
    // A success other than 207, or a server error other than 501, is a failure. The remaining
    // replies, such as 501 or a 4xx to an empty token, mean the server has no sync-collection, and
    // the caller falls back to PROPFIND.
    if (IsSuccess(response.status) || (response.status >= 500 && response.status != 501)) {
      throw ECalDavError(
          Failure("the sync-collection report got HTTP " + std::to_string(response.status)));
    }
    return false;  // the server does not offer sync-collection
  }
  throw ECalDavError(Failure("the server refused a fresh sync token"));
}

void CalDavSync::ListWithPropfind() {
  const HttpResponse response =
      Request("PROPFIND", url_.without_user,
              {"Depth: 1", "Content-Type: application/xml; charset=utf-8"}, EtagPropfindBody());
  if (response.status == 404) throw ECalDavError(Failure("there is no collection there (404)"));
  if (response.status != 207) {
    throw ECalDavError(Failure("the listing got HTTP " + std::to_string(response.status)));
  }
  DavMultistatus reply;
  try {
    reply = ParseMultistatus(response.body);
  } catch (const EDavReplyError& e) {
    throw ECalDavError(Failure(e.what()));
  }
  // A Depth 1 PROPFIND names at least the collection itself, so an empty reply is not a usable
  // listing.
  if (reply.resources.empty()) {
    throw ECalDavError(Failure("the listing names not even the collection"));
  }
  TakeListing(reply.resources, true);
}

void CalDavSync::FetchWithWholeQuery() {
  // Any failure only marks the query refused for this object's lifetime, without saving that, and
  // the multiget batches fetch everything instead.
  const auto refused = [this] { whole_query_refused_ = true; };
  HttpResponse response;
  try {
    response = Request("REPORT", url_.without_user,
                       {"Depth: 1", "Content-Type: application/xml; charset=utf-8"},
                       WholeCollectionQueryBody());
  } catch (const EHttpUnreachable&) {
    // Its time limit passed; a server that is gone fails the batches too.
    return refused();
  }
  if (response.status != 207) return refused();
  DavMultistatus reply;
  try {
    reply = ParseMultistatus(response.body);
  } catch (const EDavReplyError&) {
    return refused();
  }
  // The raw body is released before storing, which lowers the peak memory of holding it and its
  // parse together.
  response.body.clear();
  response.body.shrink_to_fit();
  // What the listing asked for, as far as the answer has it whole; the rest
  // stays to fetch in batches.
  bool stored = false;
  for (const DavResource& resource : reply.resources) {
    // Members without data or an ETag, or not pending, are left for the batches.
    if (resource.status == 404 || !resource.calendar_data || !resource.etag) continue;
    const std::string key = KeyOf(resource.href);
    const auto pending = state_->pending.find(key);
    if (pending == state_->pending.end()) continue;
    StoreResource(key, pending->second, *resource.etag, *resource.calendar_data,
                  FlushToDisk::kByCaller);
    state_->pending.erase(pending);
    stored = true;
  }
  reply = DavMultistatus{};
  // The reply and its parse held the whole collection several times over:
  // give that memory back to the system rather than keep it for a
  // program that stays small from now on.
  ::malloc_trim(0);
  // When nothing was stored, no flush or save is needed.
  if (!stored) return;
  FlushCache();
  SaveState();
}

bool CalDavSync::FetchPending(std::chrono::steady_clock::time_point deadline) {
  // The single query is tried only for a queue longer than whole_query_over and only while time
  // remains.
  if (!whole_query_refused_ && state_->pending.size() > options_.whole_query_over &&
      monotonic_clock_() < deadline) {
    FetchWithWholeQuery();
  }
  while (!state_->pending.empty()) {
    // The deadline is checked only between batches; returning false leaves the rest pending,
    // already saved, for the next sync.
    if (monotonic_clock_() >= deadline) return false;
    std::vector<std::string> keys;
    std::vector<std::string> hrefs;
    // Each batch takes the first batch_size pending keys in key order.
    for (const auto& [key, href] : state_->pending) {
      if (keys.size() >= options_.batch_size) break;
      keys.push_back(key);
      hrefs.push_back(href);
    }
    const HttpResponse response =
        Request("REPORT", url_.without_user,
                {"Depth: 1", "Content-Type: application/xml; charset=utf-8"}, MultigetBody(hrefs));
    if (response.status != 207) {
      throw ECalDavError(Failure("calendar-multiget got HTTP " + std::to_string(response.status)));
    }
    DavMultistatus reply;
    try {
      reply = ParseMultistatus(response.body);
    } catch (const EDavReplyError& e) {
      throw ECalDavError(Failure(e.what()));
    }
    // Checked whole before the cache changes.
    std::map<std::string, const DavResource*> answers;
    for (const DavResource& resource : reply.resources) {
      const std::string key = KeyOf(resource.href);
      // A 404 answer needs no data; any other answer lacking data or an ETag fails the whole batch
      // before the cache changes.
      if (resource.status != 404 && (!resource.calendar_data || !resource.etag)) {
        throw ECalDavError(Failure("calendar-multiget gives " + resource.href +
                                   " without its calendar data or ETag"));
      }
      answers[key] = &resource;
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const auto answer = answers.find(keys[i]);
      // A resource the server no longer has (404, or no answer for it).
      if (answer == answers.end() || answer->second->status == 404) {
        // A key that the reply does not mention counts as gone and is dropped rather than asked
        // for again.
        DropResource(keys[i]);
      } else {
        StoreResource(keys[i], hrefs[i], *answer->second->etag, *answer->second->calendar_data,
                      FlushToDisk::kByCaller);
      }
      state_->pending.erase(keys[i]);
    }
    // Each batch gets one flush and one state save, so an interruption loses at most the batch in
    // progress.
    FlushCache();
    SaveState();
  }
  return true;
}

void CalDavSync::Sync() {
  LoadState();
  try {
    EnsurePrivateFolder(cache_folder_);
  } catch (const std::exception& e) {
    throw ECalDavError(Failure(std::string("cannot create the cache: ") + e.what()));
  }
  // One budget covers both fetch passes; the listing itself is not cut short by it.
  const auto deadline = monotonic_clock_() + options_.sync_budget;
  try {
    // What an earlier sync left to fetch comes first.
    if (!FetchPending(deadline)) return;
    const bool listed = options_.use_sync_collection && !state_->sync_collection_refused &&
                        ListWithSyncCollection();
    // A server without sync-collection is remembered in the state, so later syncs skip the REPORT.
    if (!listed) {
      if (options_.use_sync_collection && !state_->sync_collection_refused) {
        state_->sync_collection_refused = true;
        unsaved_ = true;
      }
      ListWithPropfind();
    }
    // With nothing to fetch the state is saved once, just below.
    if (!state_->pending.empty()) SaveState();
    // Any queue was saved just above, so a failed or interrupted batch leaves its keys pending for
    // the next sync.
    if (!FetchPending(deadline)) return;
    state_->last_sync =
        std::chrono::duration_cast<std::chrono::seconds>(wall_clock_().time_since_epoch()).count();
    // Clearing a stored error is a change that must be saved.
    if (!state_->last_error.empty()) unsaved_ = true;
    state_->last_error.clear();
    // A sync that changed nothing: the state file stands; the mark tells
    // when it was confirmed.
    if (unsaved_) SaveState();
    MarkSynced();
  } catch (const EHttpUnreachable& e) {
    RecordError(name_ + " server unreachable: " + e.what());
    throw;
  } catch (const EHttpBadUrl& e) {
    RecordError(Failure(e.what()));
    throw ECalDavError(Failure(e.what()));
  } catch (const ECalDavError& e) {
    RecordError(e.what());
    throw;
  }
}

std::vector<std::string> CalDavSync::SyncIfDue(bool at_once) {
  if (!pacing_.Due(at_once)) return {};
  try {
    Sync();
    // Succeeded is told whether keys are still pending, that is, whether the budget ran out.
    return pacing_.Succeeded(!state_->pending.empty());
  } catch (const EHttpUnreachable& e) {
    return pacing_.Unreachable(e.reason());
  } catch (const std::exception& e) {
    return pacing_.Failed(e.what());
  }
}

void CalDavSync::Put(const std::filesystem::path& file, const std::string& text) {
  LoadState();
  const std::string name = file.filename().string();
  // The cache file is looked up by name among the resources, and it must also sit directly in this
  // cache folder.
  const auto found = std::find_if(state_->resources.begin(), state_->resources.end(),
                                  [&](const auto& entry) { return entry.second.file == name; });
  if (found == state_->resources.end() || file.parent_path() != cache_folder_) {
    throw ECalDavError(Failure(name + " is not a resource of the collection"));
  }
  const std::string key = found->first;
  const State::Resource resource = found->second;
  // href is stored as a path, so the origin is prefixed to make the URL.
  const std::string url = url_.origin + resource.href;
  std::vector<std::string> headers{"Content-Type: text/calendar; charset=utf-8"};
  // If-Match makes the server refuse the write when the member changed since its ETag was read; an
  // empty ETag sends no condition.
  if (!resource.etag.empty()) headers.push_back("If-Match: " + resource.etag);
  const HttpResponse response = Request("PUT", url, headers, text);
  if (response.status == 412) {
    // Changed on the server since the cache read it: read it again.
    const HttpResponse fresh = Request("GET", url, {}, {});
    if (fresh.status == 200 && !fresh.etag.empty()) {
      StoreResource(key, resource.href, fresh.etag, fresh.body);
    } else if (fresh.status == 404) {
      DropResource(key);
    } else {
      // Fetched again at the next sync.
      state_->pending[key] = resource.href;
    }
    SaveState();
    throw ECalDavConflict(name_ + ": " + url +
                          " changed on the server (412); it was read again and nothing was "
                          "overwritten");
  }
  if (!IsSuccess(response.status)) {
    throw ECalDavError(Failure("writing " + url + " got HTTP " + std::to_string(response.status)));
  }
  // Without an ETag in the answer, the next listing fetches it again.
  StoreResource(key, resource.href, response.etag, text);
  SaveState();
}

}  // namespace velloran
