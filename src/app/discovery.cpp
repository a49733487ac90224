#include "app/discovery.h"

#include <glob.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <system_error>

#include "app/accountdiscovery.h"
#include "platform/localstore/storefiles.h"
#include "platform/system/folders.h"

namespace velloran {
namespace {

namespace fs = std::filesystem;

// --- reading configuration files -------------------------------------------

// A configuration file's text; nothing when it is not there. A file that is
// there but cannot be read adds a note saying why.
std::optional<std::string> ReadConfig(const fs::path& file, std::vector<std::string>& notes) {
  try {
    return ReadWholeFile(file);
  } catch (const FileError& e) {
    if (!e.Missing()) notes.push_back(std::string("cannot read ") + e.what());
    return std::nullopt;
  }
}

std::string_view Trim(std::string_view text) {
  // Bytes are passed through unsigned char because isspace on a negative char, as non-ASCII UTF-8
  // bytes are, is undefined.
  const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// The line up to a '#' that is not inside quotes.
std::string_view WithoutComment(std::string_view line) {
  // quote holds the opening quote while inside a quoted run, and only the same character closes
  // it; `path = "a#b" # note` is cut before the second '#', keeping the quoted one.
  char quote = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '#') {
      return line.substr(0, i);
    }
  }
  return line;
}

std::string Unquoted(std::string_view value) {
  value = Trim(value);
  // Only a matching pair is removed: 'x' and "x" become x, while a lone quote or a mismatched pair
  // such as "x' stays as written.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
}

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    // The loop stops once the rest is empty, so a text ending in '\n' gives no empty last line;
    // "a\n\nb" gives "a", "" and "b".
    const size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// "name = value" (or "name: value" is not used by these files); false when
// the line is not an assignment.
bool SplitAssignment(std::string_view line, std::string& name, std::string& value) {
  // Split at the first '=', so the value may itself hold '=': "url = a=b" gives name "url" and
  // value "a=b". A blank name, as in "= x", is rejected.
  const size_t equals = line.find('=');
  if (equals == std::string_view::npos) return false;
  name = std::string(Trim(line.substr(0, equals)));
  value = Unquoted(line.substr(equals + 1));
  return !name.empty();
}

// --- paths -------------------------------------------------------------------

// "~", "$HOME", "${XDG_CONFIG_HOME}" and other variables expanded as the
// tools that wrote the configuration expand them, the user's folders taken
// from `places`.
std::string ExpandUserPath(const std::string& path, const DiscoveryPlaces& places) {
  // HOME and the two XDG names come from places, so fixture homes never consult the real
  // environment for them; any other unset variable stays in the text as "$NAME".
  const auto variable = [&places](const std::string& name) -> std::string {
    if (name == "HOME") return places.home.string();
    if (name == "XDG_CONFIG_HOME") return places.config_home.string();
    if (name == "XDG_DATA_HOME") return places.data_home.string();
    const char* value = std::getenv(name.c_str());
    return value == nullptr ? "$" + name : value;
  };
  std::string out;
  for (size_t i = 0; i < path.size();) {
    if (path[i] != '$') {
      out += path[i++];
      continue;
    }
    // For "${XDG_DATA_HOME}/cal" the name is read from the character after '{' up to the '}', and
    // i then steps past the '}'.
    const bool braced = i + 1 < path.size() && path[i + 1] == '{';
    size_t start = i + (braced ? 2 : 1);
    size_t end = start;
    while (end < path.size() &&
           (std::isalnum(static_cast<unsigned char>(path[end])) || path[end] == '_')) {
      ++end;
    }
    // A '$' with no name after it, or a "${" without its closing '}', is copied as it stands, one
    // character at a time.
    if (end == start || (braced && (end >= path.size() || path[end] != '}'))) {
      out += path[i++];
      continue;
    }
    out += variable(path.substr(start, end - start));
    i = braced ? end + 1 : end;
  }
  // After the variables are expanded, "~" and "~/..." are resolved against places.home; anything
  // else goes through ExpandHome.
  if (out == "~") return places.home.string();
  if (out.rfind("~/", 0) == 0) return (places.home / out.substr(2)).string();
  return ExpandHome(out).string();
}

bool IsFolder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

bool IsFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

bool IsMaildir(const fs::path& path) { return IsFolder(path / "cur") && IsFolder(path / "new"); }

// The folders a pattern names, in name order.
std::vector<fs::path> MatchingFolders(const std::string& pattern) {
  std::vector<fs::path> folders;
  glob_t matches{};
  // Flags 0 give the matches sorted; a pattern that matches nothing or fails leaves the list
  // empty, and matched files that are not folders are dropped.
  if (::glob(pattern.c_str(), 0, nullptr, &matches) == 0) {
    for (size_t i = 0; i < matches.gl_pathc; ++i) {
      if (IsFolder(matches.gl_pathv[i])) folders.emplace_back(matches.gl_pathv[i]);
    }
  }
  ::globfree(&matches);
  return folders;
}

fs::path Normal(const fs::path& path) {
  fs::path normal = path.lexically_normal();
  // lexically_normal keeps a trailing separator as an empty filename, so "/cal/work/" stays as it
  // is; dropping it lets filename() give "work". A root such as "/" is left alone.
  if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path()) {
    normal = normal.parent_path();
  }
  return normal;
}

// The name vdirsyncer and the tools give a collection: its displayname file,
// else the folder's name.
std::string CollectionName(const fs::path& folder) {
  try {
    // Surrounding blanks, including a trailing newline, are trimmed; any FileError, whether the
    // file is missing or unreadable, falls back to the folder's own name.
    return std::string(Trim(ReadWholeFile(folder / "displayname")));
  } catch (const FileError&) {
    return Normal(folder).filename().string();
  }
}

// A collection found in a configuration, with the name it is known by.
struct Collection {
  std::string name;
  fs::path folder;
};

// The collection called `preferred`, else the first.
std::optional<fs::path> Choose(const std::vector<Collection>& collections,
                               const std::string& preferred) {
  // An empty preferred name matches nothing, even a collection whose name is empty, so the first
  // collection is chosen.
  for (const Collection& c : collections) {
    if (!preferred.empty() && c.name == preferred) return c.folder;
  }
  if (collections.empty()) return std::nullopt;
  return collections.front().folder;
}

// --- the sources ---------------------------------------------------------------

// What one place gave: a path, and where it came from for the log line.
struct Candidate {
  fs::path path;
  std::string origin;
  // Set in this file only by FromEvolution; Describe copies it into yields_to_server.
  bool holds_no_item = false;
};

// khal: [calendars] holds one [[name]] section a calendar with `path` and
// `type` (calendar, discover: `path` is a pattern, birthdays: not a
// calendar); [default] may name a default_calendar.
std::optional<Candidate> FromKhal(const DiscoveryPlaces& places, std::vector<std::string>& notes) {
  // The XDG file is read first. The first file that yields a calendar ends the search; a readable
  // file that yields none adds a note, and the next file is read.
  for (const fs::path& file :
       {places.config_home / "khal" / "config", places.home / ".khal" / "khal.conf"}) {
    const std::optional<std::string> text = ReadConfig(file, notes);
    if (!text) continue;
    std::string section;
    std::vector<Collection> calendars;
    std::string default_calendar;
    struct Pending {
      std::string name, path, type;
    };
    std::vector<Pending> pending;
    for (std::string_view raw : Lines(*text)) {
      const std::string_view line = Trim(WithoutComment(raw));
      if (line.empty()) continue;
      if (line.front() == '[') {
        // The number of leading '[' gives the level: "[calendars]" (depth 1) starts a section, and
        // "[[work]]" (depth 2) opens a calendar entry, but only inside [calendars].
        const size_t depth = line.find_first_not_of('[');
        const std::string name(Trim(line.substr(depth, line.find(']') - depth)));
        if (depth == 1) section = name;
        if (depth == 2 && section == "calendars") pending.push_back({name, "", ""});
        continue;
      }
      std::string key, value;
      if (!SplitAssignment(line, key, value)) continue;
      if (section == "default" && key == "default_calendar") default_calendar = value;
      // path and type lines apply to the latest [[name]] entry; keys in [calendars] before its
      // first entry are ignored.
      if (section == "calendars" && !pending.empty()) {
        if (key == "path") pending.back().path = value;
        if (key == "type") pending.back().type = value;
      }
    }
    for (const Pending& p : pending) {
      // Entries without a path are skipped, as are birthday calendars. A "discover" path is a glob
      // whose folders take their displayname; any other path must be an existing folder and keeps
      // its section name.
      if (p.path.empty() || p.type == "birthdays") continue;
      const std::string path = ExpandUserPath(p.path, places);
      if (p.type == "discover") {
        for (const fs::path& folder : MatchingFolders(path)) {
          calendars.push_back({CollectionName(folder), Normal(folder)});
        }
      } else if (IsFolder(path)) {
        calendars.push_back({p.name, Normal(path)});
      }
    }
    if (const std::optional<fs::path> chosen = Choose(calendars, default_calendar)) {
      return Candidate{*chosen, "khal configuration " + file.string()};
    }
    notes.push_back("the khal configuration " + file.string() +
                    " names no calendar folder that exists");
  }
  return std::nullopt;
}

// todoman: `path` is a pattern of list folders; `default_list` may name one.
// config.py (Python) and the older todoman.conf both write them as
// name = "value".
std::optional<Candidate> FromTodoman(const DiscoveryPlaces& places,
                                     std::vector<std::string>& notes) {
  for (const fs::path& file : {places.config_home / "todoman" / "config.py",
                               places.config_home / "todoman" / "todoman.conf"}) {
    const std::optional<std::string> text = ReadConfig(file, notes);
    if (!text) continue;
    std::string pattern;
    std::string default_list;
    for (std::string_view raw : Lines(*text)) {
      std::string key, value;
      // Each file is read as plain name = value lines, and a later assignment of the same name
      // overwrites an earlier one.
      if (!SplitAssignment(Trim(WithoutComment(raw)), key, value)) continue;
      if (key == "path") pattern = value;
      if (key == "default_list") default_list = value;
    }
    std::vector<Collection> lists;
    if (!pattern.empty()) {
      for (const fs::path& folder : MatchingFolders(ExpandUserPath(pattern, places))) {
        lists.push_back({CollectionName(folder), Normal(folder)});
      }
    }
    if (const std::optional<fs::path> chosen = Choose(lists, default_list)) {
      return Candidate{*chosen, "todoman configuration " + file.string()};
    }
    notes.push_back("the todoman configuration " + file.string() +
                    " names no task list folder that exists");
  }
  return std::nullopt;
}

// True when the file holds no "BEGIN:<component>"; one of a megabyte or
// more, or one that cannot be read, is taken to hold one.
template <const char* kBegin>
bool HoldsNoItem(const fs::path& file) {
  // kLimit is 1 MiB (1048576 bytes). A head that reaches the full limit counts as holding an item,
  // as does any read error; only a shorter head without the marker returns true.
  constexpr std::size_t kLimit = 1u << 20;
  try {
    const std::string head = ReadFileHead(file, kLimit, [](std::string_view bytes) {
      return bytes.find(kBegin) != std::string_view::npos;
    });
    return head.size() < kLimit && head.find(kBegin) == std::string::npos;
  } catch (const FileError&) {
    return false;
  }
}

// Arrays at namespace scope, so their addresses can serve as the template arguments of HoldsNoItem
// and FromEvolution.
constexpr char kBeginEvent[] = "BEGIN:VEVENT";
constexpr char kBeginTask[] = "BEGIN:VTODO";

// The desktop's own file, which it makes whether the user keeps anything
// there or not: one that holds no item yet gives way to a server account.
template <const char* kBegin>
std::optional<Candidate> FromEvolution(const DiscoveryPlaces& places, const char* kind,
                                       const char* file_name, const char* what) {
  // For the calendar this is data_home/evolution/calendar/system/calendar.ics.
  const fs::path file = places.data_home / "evolution" / kind / "system" / file_name;
  if (!IsFile(file)) return std::nullopt;
  // The third field marks a file with no item yet; Describe turns it into yields_to_server.
  return Candidate{file, std::string("the desktop's local ") + what, HoldsNoItem<kBegin>(file)};
}

// mbsync: a "MaildirStore name" section may name its `Inbox`.
std::optional<Candidate> FromMbsync(const DiscoveryPlaces& places,
                                    std::vector<std::string>& notes) {
  for (const fs::path& file : {places.home / ".mbsyncrc", places.config_home / "isyncrc"}) {
    const std::optional<std::string> text = ReadConfig(file, notes);
    if (!text) continue;
    bool in_maildir_store = false;
    for (std::string_view raw : Lines(*text)) {
      const std::string_view line = Trim(WithoutComment(raw));
      // The keyword is the text up to the first blank, lower-cased so that "MaildirStore" matches;
      // the rest, unquoted, is its value. A line with no blank is all keyword, with an empty
      // value.
      const size_t gap = std::min(line.find_first_of(" \t"), line.size());
      std::string keyword(line.substr(0, gap));
      std::transform(keyword.begin(), keyword.end(), keyword.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      const std::string value = Unquoted(line.substr(gap));
      // Any of these keywords starts a new section, so an Inbox line counts only between a
      // MaildirStore line and the next such keyword.
      if (keyword == "imapaccount" || keyword == "imapstore" || keyword == "maildirstore" ||
          keyword == "channel" || keyword == "group") {
        in_maildir_store = keyword == "maildirstore";
      } else if (in_maildir_store && keyword == "inbox" && !value.empty()) {
        const fs::path inbox = Normal(ExpandUserPath(value, places));
        // The first Inbox that is a Maildir (it has cur and new) wins; each one that is not adds a
        // note, and the search goes on.
        if (IsMaildir(inbox)) return Candidate{inbox, "mbsync configuration " + file.string()};
        notes.push_back("the inbox " + inbox.string() + " of the mbsync configuration " +
                        file.string() + " is not a Maildir");
      }
    }
  }
  return std::nullopt;
}

FoundSource Describe(const char* source, const std::optional<Candidate>& found,
                     const fs::path& fallback, const std::vector<std::string>& notes) {
  FoundSource result;
  // The line reads "Calendar: found /h/cal/work (khal configuration /h/.config/khal/config)",
  // followed by "; note" for each note.
  std::string line = std::string(source) + ": ";
  if (found) {
    result.path = found->path;
    result.yields_to_server = found->holds_no_item;
    line += "found " + found->path.string();
    // The ~/Maildir candidate has an empty origin, so its line gets no parenthesis.
    if (!found->origin.empty()) line += " (" + found->origin + ")";
  } else {
    line += "nothing found, the default " + fallback.string() + " is used";
  }
  // Notes are kept even when a source was found, such as an unreadable first file before a
  // readable second one.
  for (const std::string& note : notes) line += "; " + note;
  result.log_line = line;
  result.notes = notes;
  return result;
}

}  // namespace

DiscoveryPlaces UserDiscoveryPlaces() {
  // The program's own folders sit one level below the XDG ones.
  return DiscoveryPlaces{HomeFolder(), ConfigFolder().parent_path(), DataFolder().parent_path()};
}

DiscoveredSources DiscoverSources(const DiscoveryPlaces& places, const LocalStorePaths& defaults) {
  DiscoveredSources found;
  {
    std::vector<std::string> notes;
    std::optional<Candidate> calendar = FromKhal(places, notes);
    // Evolution is consulted only when khal gave nothing, so only the desktop's own file can be
    // marked to yield to a server.
    if (!calendar) {
      calendar = FromEvolution<kBeginEvent>(places, "calendar", "calendar.ics", "calendar");
    }
    found.calendar = Describe("Calendar", calendar, defaults.calendar, notes);
  }
  {
    std::vector<std::string> notes;
    std::optional<Candidate> tasks = FromTodoman(places, notes);
    if (!tasks) tasks = FromEvolution<kBeginTask>(places, "tasks", "tasks.ics", "task list");
    found.tasks = Describe("Tasks", tasks, defaults.tasks, notes);
  }
  {
    std::vector<std::string> notes;
    std::optional<Candidate> inbox = FromMbsync(places, notes);
    // ~/Maildir is used only when mbsync gave no inbox, and only when it has cur and new.
    if (!inbox && IsMaildir(places.home / "Maildir")) {
      inbox = Candidate{places.home / "Maildir", ""};
    }
    found.inbox = Describe("Inbox", inbox, defaults.inbox, notes);
  }
  return found;
}

StoreSettings StoreSettingsFor(const DiscoveredSources& found) {
  const auto value = [](const FoundSource& source) -> std::optional<std::string> {
    // A path wins over server_url; a source with neither gives an absent value.
    if (source.path) return source.path->string();
    return source.server_url;
  };
  return StoreSettings{value(found.calendar), value(found.tasks), value(found.inbox)};
}

std::optional<std::vector<std::string>> DiscoverSourcesOnFirstRun(TRegistry& store,
                                                                  const DiscoveryPlaces& places) {
  // An existing Store key ends the step, so discovery and the write below happen at most once for
  // a store.
  if (ReadStoreSettings(store)) return std::nullopt;
  // StorePaths of empty settings gives the default paths that the log lines name for sources not
  // found.
  DiscoveredSources found = DiscoverSources(places, StorePaths(StoreSettings{}));
  // The accounts on servers are asked only to fill what was left; their own lines come after the
  // three sources' lines.
  const std::vector<std::string> more = FillFromServerAccounts(found, FindServerAccounts(places));
  // Written before the lines are built, so a failed write raises and no lines are returned.
  WriteStoreSettings(store, StoreSettingsFor(found));
  std::vector<std::string> lines{found.calendar.log_line, found.tasks.log_line,
                                 found.inbox.log_line};
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

}  // namespace velloran
