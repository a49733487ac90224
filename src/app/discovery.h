// Finding the calendar, task list and inbox a user already keeps, so that a
// first run starts from them instead of from empty folders.
//
// In this order of preference:
//   calendar  the calendars of the khal configuration (vdir folders, as
//             vdirsyncer keeps them; its default_calendar first), then the
//             desktop's local calendar (evolution's calendar.ics)
//   tasks     the lists of the todoman configuration (its default_list
//             first), then the desktop's local task list (evolution's
//             tasks.ics)
//   inbox     the inbox of the mbsync configuration, then ~/Maildir
// A source found nowhere here may then be filled from the accounts on
// servers the desktop's programs know (accountdiscovery.h); so may the
// desktop's local calendar or task list while it holds no item.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/storekey.h"
#include "platform/registry/registry.h"

namespace velloran {

// Where a user's configuration and data live; the user's own folders in
// the program, fixture homes in tests.
struct DiscoveryPlaces {
  std::filesystem::path home;         // ~
  std::filesystem::path config_home;  // ${XDG_CONFIG_HOME:-~/.config}
  std::filesystem::path data_home;    // ${XDG_DATA_HOME:-~/.local/share}
};

// The places of the user running the program.
DiscoveryPlaces UserDiscoveryPlaces();

// What was found for one source: its path (absolute) or nothing, and the one
// log line that says where it was found, or that the default is used and
// why (a configuration that could not be read is named with the reason).
struct FoundSource {
  std::optional<std::filesystem::path> path;
  std::string log_line;
  // The reasons named at the end of the log line.
  std::vector<std::string> notes;
  // Set instead of `path` when the source is on a server (an account found
  // by FillFromServerAccounts): its Store value.
  std::optional<std::string> server_url;
  // The path is the desktop's local calendar or task list and holds no
  // item yet: a server account found is taken instead.
  bool yields_to_server = false;
};

struct DiscoveredSources {
  FoundSource calendar;
  FoundSource tasks;
  FoundSource inbox;
};

// Looks in `places`; reads files only, changes nothing, never raises.
// `defaults` are the paths named in the log lines of sources not found.
DiscoveredSources DiscoverSources(const DiscoveryPlaces& places, const LocalStorePaths& defaults);

// The Store values for what was found: one value a found source (its path,
// or its server's URL), absent for the others.
StoreSettings StoreSettingsFor(const DiscoveredSources& found);

// The first-run step: when the settings store has no Store key, discovers
// the sources, fills those not found with the accounts on servers the
// desktop's programs know (accountdiscovery.h), writes the Store key with
// what was found (the key is written even when nothing was found, so that
// this happens once) and returns the log lines: the three sources', then
// one for each other account found and each problem met. Returns nothing
// when the key exists. Raises ERegistryException when the store cannot be
// read or written.
std::optional<std::vector<std::string>> DiscoverSourcesOnFirstRun(TRegistry& store,
                                                                  const DiscoveryPlaces& places);

}  // namespace velloran
