/*
 * Turns the configured Calendar, Tasks and Inbox values into LocalStorePaths, and checks, splits
 * and rebuilds the server URLs those values may hold. For each source ResolveLocalStorePaths picks
 * one of three things: a server collection with a cache folder named from StableHash of its URL, a
 * path expanded from the user's value, or a default below DataFolder. AuthorityOf locates the host
 * part that SplitSourceUser and WithSourceUser work on. RemoteSourceProblem and ImapSourceProblem
 * parse the authority themselves. The cache, sync-state and synced-mark names all derive from the
 * URL alone, so they are the same on every run.
 */
#include "platform/localstore/storepaths.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "platform/system/folders.h"

namespace velloran {
namespace {

// A configured path: "~" expanded, and a relative one taken from the home
// folder, as the user's other programs take such paths.
std::filesystem::path FromConfigured(const std::string& configured) {
  // "~" is expanded before the relative test, so "~/cal" stays as expanded, while "cal" becomes
  // HomeFolder()/"cal".
  std::filesystem::path path = ExpandHome(configured);
  if (path.is_relative()) path = HomeFolder() / path;
  return path;
}

std::filesystem::path Choose(const std::optional<std::string>& configured,
                             const std::filesystem::path& fallback, bool& is_default) {
  // An empty value counts as absent: Inbox="" gives the default, with is_default true.
  is_default = !configured.has_value() || configured->empty();
  return is_default ? fallback : FromConfigured(*configured);
}

// A calendar or task source: a path, or a server's collection and its cache.
std::filesystem::path ChooseCollection(const std::optional<std::string>& configured,
                                       const std::filesystem::path& fallback, const char* kind,
                                       bool& is_default, std::optional<RemoteCollection>& remote) {
  if (configured && IsRemoteSource(*configured)) {
    is_default = false;
    remote = RemoteCollection{*configured, {}, {}};
    return RemoteCacheFolder(kind, *configured);
  }
  return Choose(configured, fallback, is_default);
}

// Returns -1 for a character that is not a hex digit, which makes PercentDecoded leave the "%" as
// it is.
int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Where the authority of `url` starts and ends (after "://", up to the path,
// query or fragment); nothing without "://".
std::optional<std::pair<std::size_t, std::size_t>> AuthorityOf(const std::string& url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string::npos) return std::nullopt;
  const std::size_t begin = scheme + 3;
  const std::size_t end = std::min(url.find_first_of("/?#", begin), url.size());
  return std::pair{begin, end};
}

}  // namespace

std::string PercentDecoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: "%41" decodes to "A", while a trailing "%4" or a "%zz"
    // is copied unchanged.
    if (text[i] == '%' && i + 2 < text.size() && Hex(text[i + 1]) >= 0 && Hex(text[i + 2]) >= 0) {
      out += static_cast<char>(Hex(text[i + 1]) * 16 + Hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

SourceUrlUser SplitSourceUser(const std::string& url) {
  const auto authority = AuthorityOf(url);
  if (!authority) return {url, {}};
  const auto [begin, end] = *authority;
  const std::size_t at = url.rfind('@', end == 0 ? 0 : end - 1);
  if (at == std::string::npos || at < begin) return {url, {}};
  return {url.substr(0, begin) + url.substr(at + 1), PercentDecoded(url.substr(begin, at - begin))};
}

std::string WithSourceUser(const std::string& url, const std::string& user) {
  // bare has any existing user removed, so the new user replaces it rather than being added to it.
  if (user.empty() || !AuthorityOf(url)) return url;
  const std::string bare = SplitSourceUser(url).url;
  std::string encoded;
  for (const unsigned char c : user) {
    // Other bytes become upper-case "%XX": "a b" gives "a%20b". hex holds the three characters and
    // the terminator.
    if (std::isalnum(c) || c == '.' || c == '_' || c == '-' || c == '~') {
      encoded += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      encoded += hex;
    }
  }
  // bare still holds "://", because SplitSourceUser keeps everything before the authority.
  const std::size_t begin = bare.find("://") + 3;
  return bare.substr(0, begin) + encoded + "@" + bare.substr(begin);
}

bool IsRemoteSource(const std::string& configured) {
  return ::strncasecmp(configured.c_str(), "https://", 8) == 0 ||
         ::strncasecmp(configured.c_str(), "http://", 7) == 0;
}

std::string RemoteSourceProblem(const std::string& url) {
  if (url.find_first_of("\r\n\t") != std::string::npos) return "the URL must be one line";
  const bool https = ::strncasecmp(url.c_str(), "https://", 8) == 0;
  if (!https && ::strncasecmp(url.c_str(), "http://", 7) != 0) {
    return "the URL must start with https://";
  }
  const std::string rest = url.substr(https ? 8 : 7);
  const std::string authority = rest.substr(0, rest.find_first_of("/?#"));
  const std::size_t at = authority.rfind('@');
  // A ":" before the last "@" means the user part carries a password.
  if (at != std::string::npos && authority.substr(0, at).find(':') != std::string::npos) {
    return "the URL holds a password; store it with velloran --set-password instead";
  }
  std::string host = at == std::string::npos ? authority : authority.substr(at + 1);
  // A bracketed IPv6 host keeps its brackets and loses any port after "]": "[::1]:8443" gives
  // "[::1]". A "[" with no "]" makes find return npos; adding 1 gives 0, so the host is empty and
  // the URL "names no server".
  if (!host.empty() && host.front() == '[') {
    host = host.substr(0, host.find(']') + 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (host.empty()) return "the URL names no server";
  // The "127." form must contain only digits and dots, so "127.example.org" is not loopback.
  const bool loopback =
      host == "localhost" || host == "[::1]" ||
      (host.rfind("127.", 0) == 0 && host.find_first_not_of("0123456789.") == std::string::npos);
  if (!https && !loopback)
    return "plain http:// is only for a server on this machine; use https://";
  return {};
}

bool IsImapSource(const std::string& configured) {
  return ::strncasecmp(configured.c_str(), "imaps://", 8) == 0 ||
         ::strncasecmp(configured.c_str(), "imap://", 7) == 0;
}

std::string ImapSourceProblem(const std::string& url) {
  if (url.find_first_of("\r\n\t") != std::string::npos) return "the URL must be one line";
  if (!IsImapSource(url)) return "the URL must start with imaps:// or imap://";
  const std::string rest = url.substr(url.find("://") + 3);
  const std::string authority = rest.substr(0, rest.find_first_of("/?#"));
  const std::size_t at = authority.rfind('@');
  if (at != std::string::npos && authority.substr(0, at).find(':') != std::string::npos) {
    return "the URL holds a password; store it with velloran --set-password instead";
  }
  const std::string host = at == std::string::npos ? authority : authority.substr(at + 1);
  if (host.empty() || host.front() == ':') return "the URL names no server";
  return {};
}

std::filesystem::path RemoteCacheFolder(const std::string& kind, const std::string& url) {
  char hash[17];
  // Writes 16 zero-padded lower-case hex digits of the 64-bit hash; hash[17] holds them and the
  // terminator.
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(StableHash(url)));
  return CacheFolder() / (kind + "-" + hash);
}

std::filesystem::path RemoteSyncStateFile(const std::filesystem::path& cache_folder) {
  // For the folder ".../calendar-<hash>" this gives ".../calendar-<hash>.sync" beside it, not
  // inside it.
  return cache_folder.parent_path() / (cache_folder.filename().string() + ".sync");
}

std::filesystem::path RemoteSyncedMarkFile(const std::filesystem::path& cache_folder) {
  return cache_folder.parent_path() / (cache_folder.filename().string() + ".synced");
}

LocalStorePaths ResolveLocalStorePaths(const std::optional<std::string>& calendar,
                                       const std::optional<std::string>& tasks,
                                       const std::optional<std::string>& inbox) {
  const std::filesystem::path base = DataFolder();
  LocalStorePaths paths;
  paths.calendar = ChooseCollection(calendar, base / "calendar", "calendar",
                                    paths.calendar_is_default, paths.calendar_remote);
  paths.tasks =
      ChooseCollection(tasks, base / "tasks", "tasks", paths.tasks_is_default, paths.tasks_remote);
  if (inbox && IsImapSource(*inbox)) {
    paths.inbox_is_default = false;
    paths.inbox_remote = RemoteCollection{*inbox, {}, {}};
    paths.inbox = RemoteCacheFolder("inbox", *inbox);
  } else {
    paths.inbox = Choose(inbox, base / "inbox", paths.inbox_is_default);
  }
  return paths;
}

std::uint64_t StableHash(const std::string& text) {
  // These are FNV-1a's offset basis and prime. Each byte is XORed in before the multiply, which
  // wraps modulo 2^64. An empty text returns the basis unchanged.
  std::uint64_t hash = 14695981039346656037ull;
  for (const unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

}  // namespace velloran
