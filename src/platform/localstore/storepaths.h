// Where the local store keeps the calendar, the task list and the inbox.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace velloran {

// A calendar or task collection kept on a CalDAV server: the store syncs it
// into a private cache folder (the source's path) and reads that.
struct RemoteCollection {
  // "https://[user@]host[:port]/path/" ("http://" only for this machine).
  std::string url;
  // Plain text; empty when none is stored (the server then sees no
  // password, and a server that wants one answers 401).
  std::string password;
  // Certificates the server's must chain to; empty: the system's.
  std::string ca_file;
};

struct LocalStorePaths {
  std::filesystem::path calendar;
  std::filesystem::path tasks;
  std::filesystem::path inbox;
  // A source at its default location is created empty when it is missing at
  // connect time (the inbox with new/, cur/ and tmp/). A configured one is
  // never created: its absence is reported instead.
  bool calendar_is_default = false;
  bool tasks_is_default = false;
  bool inbox_is_default = false;
  // Set for a calendar or task list on a server: the path above is then the
  // cache of the collection (created when missing), with its sync state in
  // the file of the same name and ".sync" beside it.
  std::optional<RemoteCollection> calendar_remote;
  std::optional<RemoteCollection> tasks_remote;
  // Set for an inbox on an IMAP server (imapinbox.h); the path above is then
  // not used.
  std::optional<RemoteCollection> inbox_remote;
};

// True for a configured source that names a server ("https://" or
// "http://" in any case) rather than a path.
bool IsRemoteSource(const std::string& configured);

// Why a configured server URL cannot be used (not https://, plain http://
// to another machine than this one, a password in it, no host, a line
// break); empty when it can.
std::string RemoteSourceProblem(const std::string& url);

// True for a configured inbox that names an IMAP server ("imaps://" or
// "imap://" in any case).
bool IsImapSource(const std::string& configured);

// Why a configured IMAP URL cannot be used (a password in it, no host, a
// line break); empty when it can.
std::string ImapSourceProblem(const std::string& url);

// `text` with each %XX turned into its byte; a % not followed by two hex
// digits stays as it is.
std::string PercentDecoded(const std::string& text);

// A server source's URL and the user name in it, apart.
struct SourceUrlUser {
  std::string url;   // the URL without its user part
  std::string user;  // percent-decoded; empty when the URL names none
};

// Takes the user part out of `url` ("scheme://user@host/..."); a text
// without "://" is the URL whole, with no user.
SourceUrlUser SplitSourceUser(const std::string& url);

// `url` with `user` as its user part (percent-encoded, letters, digits and
// "-._~" as they are), in place of any it holds; `url` unchanged when `user`
// is empty or it has no "://".
std::string WithSourceUser(const std::string& url, const std::string& user);

// The cache folder of a collection on a server, below
// `${XDG_CACHE_HOME:-~/.cache}/velloran/`: "<kind>-" and a hash of the URL,
// so that another URL never reads an old cache.
std::filesystem::path RemoteCacheFolder(const std::string& kind, const std::string& url);

// The file beside a cache folder that keeps its sync state.
std::filesystem::path RemoteSyncStateFile(const std::filesystem::path& cache_folder);
// The empty file beside a cache folder whose modification time is when its
// last sync finished (a sync that changed nothing sets it, instead of
// writing the state file again).
std::filesystem::path RemoteSyncedMarkFile(const std::filesystem::path& cache_folder);

// The store's sources from the configured values (the Store key's
// `Calendar`, `Tasks` and `Inbox`), "~" expanded; a relative value is taken
// from the home folder (a source that is not there is then reported like
// any missing source, when it is read). An absent or empty value
// gives the default: `${XDG_DATA_HOME:-~/.local/share}/velloran/calendar`,
// `.../tasks` and `.../inbox` (XDG_DATA_HOME counts only when absolute).
// A calendar or task value naming a server gives its cache folder and the
// remote collection (without password; the caller adds it).
LocalStorePaths ResolveLocalStorePaths(const std::optional<std::string>& calendar,
                                       const std::optional<std::string>& tasks,
                                       const std::optional<std::string>& inbox);

// FNV-1a, 64 bits, of `text`: the same on every run, for names of cache
// files and folders; not a secret.
std::uint64_t StableHash(const std::string& text);

}  // namespace velloran
