#include "app/accountdiscovery.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "app/accountfiles.h"
#include "platform/localstore/storefiles.h"
#include "platform/localstore/storepaths.h"

namespace velloran {
namespace {

namespace fs = std::filesystem;
using Kind = ServerAccount::Kind;

// prefs.js of a long-used profile can be large; nothing here is near this.
constexpr std::size_t kMaxConfigBytes = 32u << 20;

// --- texts ---------------------------------------------------------------------

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// A switch as these files write it; absent or unreadable: `otherwise`.
bool Switch(const std::string& value, bool otherwise) {
  const std::string v = Lower(std::string(Trim(value)));
  if (v == "true" || v == "1" || v == "yes") return true;
  if (v == "false" || v == "0" || v == "no") return false;
  return otherwise;
}

// A port number 1..65535; 0 for anything else (the usual port then).
int PortNumber(std::string_view text) {
  text = Trim(text);
  if (text.empty() || text.size() > 5 ||
      text.find_first_not_of("0123456789") != std::string_view::npos) {
    return 0;
  }
  const int port = std::stoi(std::string(text));
  return port <= 65535 ? port : 0;
}

// Sign-ins by token rather than by password, which Velloran cannot do.
bool IsOAuth(const std::string& method) {
  const std::string m = Lower(method);
  return m.find("oauth") != std::string::npos || m == "google" || m == "outlook" || m == "yahoo" ||
         m == "microsoft365";
}

// --- URLs ----------------------------------------------------------------------

// The user name as a URL's user part: everything but letters, digits and
// "-._~" percent-encoded (an e-mail address's '@' among them).
std::string UserPart(const std::string& user) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : user) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

// A URL's user part as text: each %XX its byte. (The store module's HTTP
// client has its own; the program does not link that module.)
std::string UserText(std::string_view part) {
  std::string out;
  for (size_t i = 0; i < part.size(); ++i) {
    if (part[i] == '%' && i + 2 < part.size() &&
        std::isxdigit(static_cast<unsigned char>(part[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(part[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(part.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += part[i];
    }
  }
  return out;
}

// "scheme://[user@]host[:port]path", the port left out when it is the
// usual one, an IPv6 address put in brackets.
std::string MakeUrl(const std::string& scheme, const std::string& user, std::string host, int port,
                    int usual_port, std::string path) {
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  if (path.empty() || path.front() != '/') path.insert(0, "/");
  std::string url = scheme + "://";
  if (!user.empty()) url += UserPart(user) + "@";
  url += host;
  if (port != 0 && port != usual_port) url += ":" + std::to_string(port);
  return url + path;
}

// Where a URL's authority (user, host, port) is: [begin, end).
std::pair<size_t, size_t> Authority(const std::string& url) {
  const size_t scheme_end = url.find("://");
  if (scheme_end == std::string::npos) return {url.size(), url.size()};
  const size_t begin = scheme_end + 3;
  const size_t end = std::min(url.find_first_of("/?#", begin), url.size());
  return {begin, end};
}

// The URL's user part, percent-decoded; empty when it has none.
std::string UserOf(const std::string& url) {
  const auto [begin, end] = Authority(url);
  const std::string authority = url.substr(begin, end - begin);
  const size_t at = authority.rfind('@');
  return at == std::string::npos ? std::string()
                                 : UserText(std::string_view(authority).substr(0, at));
}

// The URL's host, lower case, without user and port.
std::string HostOf(const std::string& url) {
  const auto [begin, end] = Authority(url);
  std::string host = url.substr(begin, end - begin);
  if (const size_t at = host.rfind('@'); at != std::string::npos) host = host.substr(at + 1);
  if (!host.empty() && host.front() == '[') return Lower(host.substr(0, host.find(']') + 1));
  return Lower(host.substr(0, host.find(':')));
}

// `url` with `user` put in front of its host when it has no user part.
std::string WithUser(const std::string& url, const std::string& user) {
  const auto [begin, end] = Authority(url);
  if (user.empty() || begin == url.size() ||
      url.substr(begin, end - begin).find('@') != std::string::npos) {
    return url;
  }
  return url.substr(0, begin) + UserPart(user) + "@" + url.substr(begin);
}

// `url` without the password its user part may hold ("user:password@").
std::string WithoutPassword(const std::string& url) {
  const auto [begin, end] = Authority(url);
  const size_t at = url.rfind('@', end);
  if (at == std::string::npos || at < begin) return url;
  const size_t colon = url.find(':', begin);
  if (colon == std::string::npos || colon > at) return url;
  return url.substr(0, colon) + url.substr(at);
}

// The URL as two finds of the same collection or inbox compare: scheme and
// authority in lower case, the path with a final '/'.
std::string SameKey(const std::string& url) {
  const auto [begin, end] = Authority(url);
  std::string key = Lower(url.substr(0, end)) + url.substr(end);
  if (key.empty() || key.back() != '/') key += '/';
  return key;
}

// --- what was found ------------------------------------------------------------

class Finds {
 public:
  explicit Finds(FoundAccounts& found) : found_(found) {}

  // Takes the account, or a problem line when its URL cannot be used. A
  // password in the URL is dropped: passwords are only ever given with
  // velloran --set-password.
  void Add(ServerAccount account) {
    account.url = WithoutPassword(account.url);
    if (account.user.empty()) account.user = UserOf(account.url);
    const std::string problem = account.kind == Kind::kInbox ? ImapSourceProblem(account.url)
                                                             : RemoteSourceProblem(account.url);
    if (!problem.empty()) {
      found_.problems.push_back("Found " + AccountDescription(account) +
                                ", which cannot be used: " + problem);
      return;
    }
    found_.accounts.push_back(std::move(account));
  }

  // A file that is there but cannot be read or parsed.
  void Problem(const fs::path& file, const std::string& why) {
    found_.problems.push_back("Cannot read the accounts in " + file.string() + ": " + why);
  }

  // The file's text; nothing when it is not there or cannot be read (then
  // with a problem line).
  std::optional<std::string> Read(const fs::path& file) {
    try {
      return ReadWholeFile(file, kMaxConfigBytes);
    } catch (const FileError& e) {
      if (!e.Missing()) found_.problems.push_back(std::string("Cannot read ") + e.what());
      return std::nullopt;
    }
  }

  // A key file's groups; nothing when it is not there or cannot be parsed.
  std::optional<KeyFile> ReadKeyFile(const fs::path& file, bool glib) {
    const std::optional<std::string> text = Read(file);
    if (!text) return std::nullopt;
    KeyFile keys = ParseKeyFile(*text, glib, !glib);
    if (!keys.error.empty()) {
      Problem(file, keys.error);
      return std::nullopt;
    }
    return keys;
  }

 private:
  FoundAccounts& found_;
};

// --- Evolution -----------------------------------------------------------------

// A .source file, with the source it belongs to (its Parent) when there is
// one: a value the source does not hold is taken from there.
struct EvolutionSource {
  std::string uid;
  fs::path file;
  KeyFile keys;
  const EvolutionSource* parent = nullptr;

  // The value from this source, else from its parent's and theirs (a few
  // levels at most: parents that name each other end nowhere).
  std::string Get(const std::string& group, const std::string& key) const {
    const EvolutionSource* source = this;
    for (int level = 0; source != nullptr && level < 4; source = source->parent, ++level) {
      const KeyGroup* g = source->keys.Find(group);
      if (g != nullptr && !g->Get(key).empty()) return g->Get(key);
    }
    return {};
  }
  bool Enabled() const {
    const KeyGroup* data = keys.Find("Data Source");
    return data == nullptr || Switch(data->Get("Enabled"), true);
  }
  bool OAuth() const {
    const std::string backend = Lower(Get("Collection", "BackendName"));
    return IsOAuth(Get("Authentication", "Method")) || IsOAuth(backend) || backend == "ews";
  }
  std::string Name() const {
    const KeyGroup* data = keys.Find("Data Source");
    return data != nullptr ? data->Get("DisplayName") : std::string();
  }
};

std::vector<EvolutionSource> ReadEvolutionSources(const fs::path& folder, Finds& finds) {
  std::vector<std::string> names;
  try {
    names = ListFolder(folder);
  } catch (const FileError& e) {
    if (!e.Missing()) finds.Problem(folder, e.what());
    return {};
  }
  std::sort(names.begin(), names.end());
  std::vector<EvolutionSource> sources;
  for (const std::string& name : names) {
    const fs::path file = folder / name;
    if (file.extension() != ".source") continue;
    if (std::optional<KeyFile> keys = finds.ReadKeyFile(file, true)) {
      sources.push_back({file.stem().string(), file, std::move(*keys), nullptr});
    }
  }
  for (EvolutionSource& source : sources) {
    const KeyGroup* data = source.keys.Find("Data Source");
    const std::string parent = data != nullptr ? data->Get("Parent") : std::string();
    for (const EvolutionSource& other : sources) {
      if (!parent.empty() && other.uid == parent && &other != &source) source.parent = &other;
    }
  }
  return sources;
}

// A CalDAV calendar or task list: its server from [Authentication] and
// [Security], its path from [WebDAV Backend].
std::optional<ServerAccount> EvolutionCollection(const EvolutionSource& source) {
  const KeyGroup* calendar = source.keys.Find("Calendar");
  const KeyGroup* tasks = source.keys.Find("Task List");
  const KeyGroup* kind = calendar != nullptr ? calendar : tasks;
  if (kind == nullptr || Lower(kind->Get("BackendName")) != "caldav") return std::nullopt;
  const std::string path = source.Get("WebDAV Backend", "ResourcePath");
  if (path.empty()) return std::nullopt;
  const bool https = Lower(source.Get("Security", "Method")) != "none";
  std::string user = source.Get("Authentication", "User");
  if (user.empty()) user = source.Get("Collection", "Identity");
  ServerAccount account;
  account.kind = Kind::kCollection;
  account.events = calendar != nullptr;
  account.tasks = calendar == nullptr;
  account.url = MakeUrl(https ? "https" : "http", user, source.Get("Authentication", "Host"),
                        PortNumber(source.Get("Authentication", "Port")), https ? 443 : 80, path);
  account.user = user;
  account.name = source.Name();
  return account;
}

// An IMAP mail account: [Authentication] Host, Port, User and [Security]
// Method (ssl-on-alternate-port: TLS from the start, else STARTTLS).
std::optional<ServerAccount> EvolutionInbox(const EvolutionSource& source) {
  const KeyGroup* mail = source.keys.Find("Mail Account");
  if (mail == nullptr || Lower(mail->Get("BackendName")) != "imapx") return std::nullopt;
  const bool tls = Lower(source.Get("Security", "Method")) == "ssl-on-alternate-port";
  const std::string user = source.Get("Authentication", "User");
  ServerAccount account;
  account.kind = Kind::kInbox;
  account.url =
      MakeUrl(tls ? "imaps" : "imap", user, source.Get("Authentication", "Host"),
              PortNumber(source.Get("Authentication", "Port")), tls ? 993 : 143, "/INBOX");
  account.user = user;
  account.name = source.Name();
  return account;
}

// A collection account (GNOME Online Accounts' Nextcloud, Evolution's own
// "Collection Account"): its CalendarUrl is a server to list calendars
// from, when none of its calendars has a source of its own here.
std::optional<ServerAccount> EvolutionServer(const EvolutionSource& source) {
  const KeyGroup* collection = source.keys.Find("Collection");
  if (collection == nullptr || !Switch(collection->Get("CalendarEnabled"), true)) {
    return std::nullopt;
  }
  const std::string url = collection->Get("CalendarUrl");
  if (url.empty()) return std::nullopt;
  ServerAccount account;
  account.kind = Kind::kServer;
  account.url = url;
  account.user = source.Get("Authentication", "User");
  if (account.user.empty()) account.user = collection->Get("Identity");
  account.name = source.Name();
  return account;
}

void FromEvolution(const DiscoveryPlaces& places, Finds& finds) {
  const std::vector<EvolutionSource> sources =
      ReadEvolutionSources(places.config_home / "evolution" / "sources", finds);
  for (const EvolutionSource& source : sources) {
    if (!source.Enabled() || (source.parent != nullptr && !source.parent->Enabled()) ||
        source.OAuth()) {
      continue;
    }
    for (auto read : {EvolutionCollection, EvolutionInbox, EvolutionServer}) {
      if (std::optional<ServerAccount> account = read(source)) {
        account->origin = "Evolution";
        account->file = source.file;
        finds.Add(std::move(*account));
      }
    }
  }
}

// --- GNOME Online Accounts -----------------------------------------------------

void FromOnlineAccounts(const DiscoveryPlaces& places, Finds& finds) {
  const fs::path file = places.config_home / "goa-1.0" / "accounts.conf";
  const std::optional<KeyFile> keys = finds.ReadKeyFile(file, true);
  if (!keys) return;
  for (const KeyGroup& group : keys->groups) {
    if (group.name.rfind("Account ", 0) != 0) continue;
    const std::string provider = Lower(group.Get("Provider"));
    ServerAccount account;
    account.name = group.Get("PresentationIdentity");
    account.origin = "GNOME Online Accounts";
    account.file = file;
    if ((provider == "owncloud" || provider == "nextcloud" || provider == "webdav") &&
        Switch(group.Get("CalendarEnabled"), true)) {
      account.kind = Kind::kServer;
      account.url = group.Has("CalendarUri") ? group.Get("CalendarUri") : group.Get("Uri");
      account.user = group.Get("Identity");
      if (!account.url.empty()) finds.Add(account);
    } else if (provider == "imap_smtp" && Switch(group.Get("MailEnabled"), true)) {
      std::string host = group.Get("ImapHost");
      int port = 0;
      const size_t colon = host.rfind(':');
      if (colon != std::string::npos && host.find(':') == colon) {
        port = PortNumber(host.substr(colon + 1));
        host = host.substr(0, colon);
      }
      const bool tls = Switch(group.Get("ImapUseSsl"), false);
      account.kind = Kind::kInbox;
      account.user = group.Get("ImapUserName");
      account.url =
          MakeUrl(tls ? "imaps" : "imap", account.user, host, port, tls ? 993 : 143, "/INBOX");
      finds.Add(account);
    }
  }
}

// --- Thunderbird ---------------------------------------------------------------

// The default profile's folder: the one an [Install...] group names, else
// the [Profile...] with Default=1, else the first profile.
std::optional<fs::path> DefaultProfile(const fs::path& root, Finds& finds) {
  const std::optional<KeyFile> keys = finds.ReadKeyFile(root / "profiles.ini", false);
  if (!keys) return std::nullopt;
  const auto folder = [&root](const std::string& path, bool relative) {
    return relative || fs::path(path).is_relative() ? root / path : fs::path(path);
  };
  for (const KeyGroup& group : keys->groups) {
    if (group.name.rfind("Install", 0) == 0 && !group.Get("Default").empty()) {
      return folder(group.Get("Default"), false);
    }
  }
  const KeyGroup* first = nullptr;
  for (const KeyGroup& group : keys->groups) {
    if (group.name.rfind("Profile", 0) != 0 || group.Get("Path").empty()) continue;
    if (first == nullptr) first = &group;
    if (group.Get("Default") == "1") first = &group;
    if (group.Get("Default") == "1") break;
  }
  if (first == nullptr) return std::nullopt;
  return folder(first->Get("Path"), first->Get("IsRelative") == "1");
}

// calendar.registry.<id>.type "caldav", with its uri, name and username.
void ThunderbirdCalendars(const Prefs& prefs, const fs::path& file, Finds& finds) {
  const std::string prefix = "calendar.registry.";
  const std::string suffix = ".type";
  for (const std::string& name : prefs.order) {
    if (name.rfind(prefix, 0) != 0 || name.size() <= prefix.size() + suffix.size() ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0 ||
        prefs.Get(name) != "caldav") {
      continue;
    }
    const std::string base = name.substr(0, name.size() - suffix.size()) + ".";
    if (prefs.Get(base + "disabled") == "true" || prefs.Get(base + "uri").empty()) continue;
    ServerAccount account;
    account.kind = Kind::kCollection;
    account.events = true;
    account.user = prefs.Get(base + "username");
    account.url = WithUser(prefs.Get(base + "uri"), account.user);
    account.name = prefs.Get(base + "name");
    account.origin = "Thunderbird";
    account.file = file;
    finds.Add(std::move(account));
  }
}

// The mail servers of the accounts in mail.accountmanager.accounts (the
// default account first); all the servers when the list is not there.
std::vector<std::string> ThunderbirdServers(const Prefs& prefs) {
  std::vector<std::string> servers;
  const std::string listed = prefs.Get("mail.accountmanager.accounts");
  if (listed.empty()) {
    for (const std::string& name : prefs.order) {
      const std::string prefix = "mail.server.";
      const size_t dot = name.find('.', prefix.size());
      if (name.rfind(prefix, 0) == 0 && dot != std::string::npos && name.substr(dot) == ".type") {
        servers.push_back(name.substr(prefix.size(), dot - prefix.size()));
      }
    }
    return servers;
  }
  std::vector<std::string> accounts{prefs.Get("mail.accountmanager.defaultaccount")};
  std::stringstream list(listed);
  for (std::string account; std::getline(list, account, ',');) {
    accounts.emplace_back(Trim(account));
  }
  for (const std::string& account : accounts) {
    const std::string server = prefs.Get("mail.account." + account + ".server");
    if (!server.empty() && std::find(servers.begin(), servers.end(), server) == servers.end()) {
      servers.push_back(server);
    }
  }
  return servers;
}

// mail.server.<id>.type "imap": hostname, port, userName (the real* ones
// when the account was moved), socketType 3 TLS from the start, else
// STARTTLS; authMethod 10 is OAuth.
void ThunderbirdInboxes(const Prefs& prefs, const fs::path& file, Finds& finds) {
  for (const std::string& server : ThunderbirdServers(prefs)) {
    const std::string base = "mail.server." + server + ".";
    if (prefs.Get(base + "type") != "imap" || prefs.Get(base + "authMethod") == "10") continue;
    const auto either = [&](const char* real, const char* plain) {
      const std::string value = prefs.Get(base + real);
      return value.empty() ? prefs.Get(base + plain) : value;
    };
    const bool tls = prefs.Get(base + "socketType") == "3";
    ServerAccount account;
    account.kind = Kind::kInbox;
    account.user = either("realuserName", "userName");
    account.url = MakeUrl(tls ? "imaps" : "imap", account.user, either("realhostname", "hostname"),
                          PortNumber(prefs.Get(base + "port")), tls ? 993 : 143, "/INBOX");
    account.name = prefs.Get(base + "name");
    account.origin = "Thunderbird";
    account.file = file;
    finds.Add(std::move(account));
  }
}

void FromThunderbird(const DiscoveryPlaces& places, Finds& finds) {
  for (const fs::path& root :
       {places.home / ".thunderbird", places.home / ".var/app/org.mozilla.Thunderbird/.thunderbird",
        places.home / "snap/thunderbird/common/.thunderbird"}) {
    const std::optional<fs::path> profile = DefaultProfile(root, finds);
    if (!profile) continue;
    const fs::path file = *profile / "prefs.js";
    const std::optional<std::string> text = finds.Read(file);
    if (!text) continue;
    const Prefs prefs = ParsePrefs(*text);
    if (!prefs.error.empty()) finds.Problem(file, prefs.error);
    ThunderbirdCalendars(prefs, file, finds);
    ThunderbirdInboxes(prefs, file, finds);
  }
}

// --- vdirsyncer ----------------------------------------------------------------

// A section of vdirsyncer's configuration, its values parsed.
struct VdirSection {
  std::string kind;  // "storage", "pair", "general"
  std::string name;
  std::map<std::string, JsonValue> values;
};

// Python's configparser layout: "[kind name]", "key = value" with lines
// that start with a blank continuing the value, '#' and ';' comments; each
// value JSON. Nothing, with `error`, when a line or value is not that.
std::optional<std::vector<VdirSection>> ParseVdirsyncer(std::string_view text, std::string& error) {
  std::vector<VdirSection> sections;
  struct Entry {
    size_t section;
    std::string key, value;
    size_t line;
  };
  std::vector<Entry> entries;
  bool continues = false;  // a blank-led line would continue the last value
  size_t number = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    const std::string_view trimmed = Trim(line);
    if (trimmed.empty() || trimmed.front() == '#' || trimmed.front() == ';') continue;
    if ((line.front() == ' ' || line.front() == '\t') && continues) {
      entries.back().value += "\n" + std::string(trimmed);
      continue;
    }
    continues = false;
    if (trimmed.front() == '[') {
      if (trimmed.back() != ']') {
        error = "line " + std::to_string(number) + ": a section name that does not end in ']'";
        return std::nullopt;
      }
      const std::string_view inside = Trim(trimmed.substr(1, trimmed.size() - 2));
      const size_t gap = std::min(inside.find_first_of(" \t"), inside.size());
      sections.push_back(
          {std::string(inside.substr(0, gap)), std::string(Trim(inside.substr(gap))), {}});
      continue;
    }
    const size_t equals = trimmed.find_first_of("=:");
    if (equals == std::string_view::npos || sections.empty()) {
      error = "line " + std::to_string(number) + ": neither a section nor a key = value";
      return std::nullopt;
    }
    entries.push_back({sections.size() - 1, std::string(Trim(trimmed.substr(0, equals))),
                       std::string(Trim(trimmed.substr(equals + 1))), number});
    continues = true;
  }
  for (const Entry& entry : entries) {
    // Passwords are not kept, and values fetched by a command
    // (password.fetch, url.fetch) are not looked at, let alone run.
    if (entry.key == "password" || entry.key.find('.') != std::string::npos) continue;
    std::optional<JsonValue> parsed = ParseJson(entry.value);
    if (!parsed) {
      error = "line " + std::to_string(entry.line) + ": the value of " + entry.key +
              " is not a JSON value";
      return std::nullopt;
    }
    sections[entry.section].values[entry.key] = std::move(*parsed);
  }
  return sections;
}

std::string JsonText(const std::map<std::string, JsonValue>& values, const std::string& key) {
  const auto found = values.find(key);
  if (found == values.end() || found->second.kind != JsonValue::Kind::kString) return {};
  return found->second.text;
}

// A caldav storage is one collection when a pair syncs it with
// `collections = null`; otherwise its url is where vdirsyncer looks for
// collections, a server. item_types says what it holds (none: everything).
void FromVdirsyncer(const DiscoveryPlaces& places, Finds& finds) {
  for (const fs::path& file :
       {places.config_home / "vdirsyncer" / "config", places.home / ".vdirsyncer" / "config"}) {
    const std::optional<std::string> text = finds.Read(file);
    if (!text) continue;
    std::string error;
    const std::optional<std::vector<VdirSection>> sections = ParseVdirsyncer(*text, error);
    if (!sections) {
      finds.Problem(file, error);
      continue;
    }
    std::set<std::string> single_collection;
    for (const VdirSection& pair : *sections) {
      const auto collections = pair.values.find("collections");
      if (pair.kind != "pair" || collections == pair.values.end() ||
          collections->second.kind != JsonValue::Kind::kNull) {
        continue;
      }
      single_collection.insert(JsonText(pair.values, "a"));
      single_collection.insert(JsonText(pair.values, "b"));
    }
    for (const VdirSection& storage : *sections) {
      if (storage.kind != "storage" || JsonText(storage.values, "type") != "caldav") continue;
      ServerAccount account;
      account.user = JsonText(storage.values, "username");
      account.url = JsonText(storage.values, "url");
      if (account.url.empty()) continue;
      account.name = storage.name;
      account.origin = "vdirsyncer";
      account.file = file;
      if (single_collection.count(storage.name) == 0) {
        account.kind = Kind::kServer;
      } else {
        std::set<std::string> types;
        if (const auto found = storage.values.find("item_types"); found != storage.values.end()) {
          for (const JsonValue& item : found->second.items) types.insert(item.text);
        }
        account.kind = Kind::kCollection;
        account.events = types.empty() || types.count("VEVENT") != 0;
        account.tasks = types.count("VTODO") != 0;
        account.url = WithUser(account.url, account.user);
      }
      finds.Add(std::move(account));
    }
    return;
  }
}

// --- mbsync --------------------------------------------------------------------

// "IMAPAccount name" sections (and IMAPStore sections that hold the
// account's options themselves): Host, Port, User, SSLType or TLSType
// (IMAPS: TLS from the start; STARTTLS, the default, and None: STARTTLS).
// Tunnel accounts have no server to name; XOAUTH2 ones are left out.
void FromMbsync(const DiscoveryPlaces& places, Finds& finds) {
  for (const fs::path& file : {places.home / ".mbsyncrc", places.config_home / "isyncrc"}) {
    const std::optional<std::string> text = finds.Read(file);
    if (!text) continue;
    struct Block {
      std::string name;
      std::map<std::string, std::string> values;
    };
    std::vector<Block> blocks;
    bool in_account = false;
    std::string_view rest = *text;
    while (!rest.empty()) {
      const size_t end = rest.find('\n');
      const std::string_view line = Trim(rest.substr(0, end));
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
      if (line.empty() || line.front() == '#') continue;
      const size_t gap = std::min(line.find_first_of(" \t"), line.size());
      const std::string keyword = Lower(std::string(line.substr(0, gap)));
      std::string value(Trim(line.substr(gap)));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
      }
      if (keyword == "imapaccount" || keyword == "imapstore" || keyword == "maildirstore" ||
          keyword == "channel" || keyword == "group") {
        in_account = keyword == "imapaccount" || keyword == "imapstore";
        if (in_account) blocks.push_back({value, {}});
      } else if (in_account && keyword.rfind("pass", 0) != 0) {  // no Pass, no PassCmd
        blocks.back().values[keyword] = value;
      }
    }
    for (const Block& block : blocks) {
      const auto get = [&block](const char* key) {
        const auto found = block.values.find(key);
        return found == block.values.end() ? std::string() : found->second;
      };
      if (get("host").empty() || !get("account").empty() || !get("tunnel").empty() ||
          IsOAuth(get("authmechs"))) {
        continue;
      }
      const std::string security = Lower(get("tlstype").empty() ? get("ssltype") : get("tlstype"));
      const bool tls = security == "imaps";
      ServerAccount account;
      account.kind = Kind::kInbox;
      account.user = get("user");
      account.url = MakeUrl(tls ? "imaps" : "imap", account.user, get("host"),
                            PortNumber(get("port")), tls ? 993 : 143, "/INBOX");
      account.name = block.name;
      account.origin = "mbsync";
      account.file = file;
      finds.Add(std::move(account));
    }
  }
}

// --- choosing ------------------------------------------------------------------

// Each collection and inbox once; a server only when no collection and no
// earlier server has its host and user.
std::vector<ServerAccount> WithoutRepeats(std::vector<ServerAccount> accounts) {
  std::vector<ServerAccount> kept;
  std::set<std::string> urls;
  std::set<std::pair<std::string, std::string>> hosts;
  for (const ServerAccount& a : accounts) {
    if (a.kind == Kind::kCollection) hosts.insert({HostOf(a.url), a.user});
  }
  for (ServerAccount& a : accounts) {
    if (a.kind == Kind::kServer) {
      if (!hosts.insert({HostOf(a.url), a.user}).second) continue;
    } else if (!urls.insert(SameKey(a.url)).second) {
      continue;
    }
    kept.push_back(std::move(a));
  }
  return kept;
}

std::string FoundLine(const char* source, const ServerAccount& account,
                      const std::vector<std::string>& notes) {
  std::string line = std::string(source) + ": found " + AccountDescription(account) +
                     "; set its password with: velloran --set-password " + source;
  for (const std::string& note : notes) line += "; " + note;
  return line;
}

std::string AlsoFoundLine(const ServerAccount& account) {
  std::string line = "Also found " + AccountDescription(account);
  if (account.kind == Kind::kServer) {
    return line + "; list its calendars with: velloran --discover " + account.url + " " +
           (account.user.empty() ? "USER" : account.user);
  }
  const char* source = account.kind == Kind::kInbox ? kStoreInbox
                       : account.events             ? kStoreCalendar
                                                    : kStoreTasks;
  return line + "; to use it: velloran --set " + source + "=" + account.url +
         ", then velloran --set-password " + source;
}

}  // namespace

FoundAccounts FindServerAccounts(const DiscoveryPlaces& places) {
  FoundAccounts found;
  Finds finds(found);
  FromEvolution(places, finds);
  FromOnlineAccounts(places, finds);
  FromThunderbird(places, finds);
  FromVdirsyncer(places, finds);
  FromMbsync(places, finds);
  found.accounts = WithoutRepeats(std::move(found.accounts));
  return found;
}

std::string AccountDescription(const ServerAccount& account) {
  std::string text = account.kind == Kind::kServer  ? "the CalDAV server"
                     : account.kind == Kind::kInbox ? "the IMAP inbox"
                     : account.events               ? "the CalDAV calendar"
                                                    : "the CalDAV task list";
  if (!account.name.empty()) text += " \"" + account.name + "\"";
  text += " " + account.url;
  text += account.user.empty() ? " (no user name found)" : " (user " + account.user + ")";
  return text + " in " + account.origin + " (" + account.file.string() + ")";
}

std::vector<std::string> FillFromServerAccounts(DiscoveredSources& sources,
                                                const FoundAccounts& found,
                                                const StoreSettings& given) {
  std::vector<bool> used(found.accounts.size(), false);
  const auto fill = [&](FoundSource& source, const std::optional<std::string>& named,
                        const char* name, auto fits) {
    if ((source.path && !source.yields_to_server) || source.server_url || named) return;
    for (size_t i = 0; i < found.accounts.size(); ++i) {
      const ServerAccount& account = found.accounts[i];
      if (!fits(account)) continue;
      std::vector<std::string> notes = source.notes;
      if (source.path) notes.push_back(source.path->string() + " holds nothing yet");
      source.path.reset();
      source.server_url = account.url;
      source.log_line = FoundLine(name, account, notes);
      used[i] = true;
      return;
    }
  };
  fill(sources.calendar, given.calendar, kStoreCalendar,
       [](const ServerAccount& a) { return a.kind == Kind::kCollection && a.events; });
  fill(sources.tasks, given.tasks, kStoreTasks,
       [](const ServerAccount& a) { return a.kind == Kind::kCollection && a.tasks; });
  fill(sources.inbox, given.inbox, kStoreInbox,
       [](const ServerAccount& a) { return a.kind == Kind::kInbox; });
  std::vector<std::string> lines;
  for (size_t i = 0; i < found.accounts.size(); ++i) {
    if (!used[i]) lines.push_back(AlsoFoundLine(found.accounts[i]));
  }
  lines.insert(lines.end(), found.problems.begin(), found.problems.end());
  return lines;
}

}  // namespace velloran
