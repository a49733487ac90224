// Where the local store keeps the calendar, the task list and the inbox.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace velloran {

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
};

// The store's sources from the configured values (the Store key's
// `Calendar`, `Tasks` and `Inbox`), "~" expanded; a relative value is taken
// from the home folder (a source that is not there is then reported like
// any missing source, when it is read). An absent or empty value
// gives the default: `${XDG_DATA_HOME:-~/.local/share}/velloran/calendar`,
// `.../tasks` and `.../inbox` (XDG_DATA_HOME counts only when absolute).
LocalStorePaths ResolveLocalStorePaths(const std::optional<std::string>& calendar,
                                       const std::optional<std::string>& tasks,
                                       const std::optional<std::string>& inbox);

}  // namespace velloran
