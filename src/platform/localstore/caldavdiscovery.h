// Finding a user's calendars on a CalDAV server from the server's address:
// /.well-known/caldav (or the address itself), the current-user-principal,
// its calendar-home-set, then the calendars there with their names and
// component sets.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace velloran {

struct DiscoveredCollection {
  // With the user's name in it, as the Store key takes it:
  // "https://USER@host/.../".
  std::string url;
  std::string name;
  // "VEVENT", "VTODO", ...; empty when the server does not say.
  std::vector<std::string> components;
};

struct CalDavDiscovery {
  std::string principal_url;
  std::string home_url;
  std::vector<DiscoveredCollection> collections;
  // Why discovery failed (the server unreachable, a refused password, no
  // principal, a reply that is not CalDAV), naming the URL; empty when it
  // went well.
  std::string error;
};

// Asks the server at `server_url` (https://, or http:// on this machine) as
// `user` with `password`; each request bounded by `time_limit`; `ca_file`
// empty: the system's certificates. Never raises.
CalDavDiscovery DiscoverCalDav(const std::string& server_url, const std::string& user,
                               const std::string& password, std::chrono::milliseconds time_limit,
                               const std::string& ca_file = {});

}  // namespace velloran
