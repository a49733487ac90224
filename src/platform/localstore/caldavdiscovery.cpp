/*
 * Finds a CalDAV user's calendars through three PROPFINDs: one that names the user's principal,
 * one on the principal for its calendar home, and a Depth 1 listing of that home. Each relative
 * address in a reply is resolved against the address that reply came from. Every failure is raised
 * as EDiscovery or another exception, and DiscoverCalDav catches it and turns it into the result's
 * error text.
 */
#include "platform/localstore/caldavdiscovery.h"

#include <cctype>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include "platform/localstore/davxml.h"
#include "platform/localstore/httpclient.h"

namespace velloran {
namespace {

class EDiscovery : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A PROPFIND of the discovery properties; the reply and where it came from.
struct Found {
  DavMultistatus reply;
  std::string url;
};

std::optional<Found> Propfind(HttpClient& http, const std::string& url, const char* depth) {
  HttpRequest request;
  request.method = "PROPFIND";
  request.url = url;
  request.headers = {std::string("Depth: ") + depth,
                     "Content-Type: application/xml; charset=utf-8"};
  request.body = DiscoveryPropfindBody();
  const HttpResponse response = http.Perform(request);
  // A refused password ends discovery at once; any other reply that is not 207 Multi-Status only
  // makes the caller try its next address.
  if (response.status == 401) {
    throw EDiscovery("the server refused the user name or password (401) at " + url);
  }
  if (response.status != 207) return std::nullopt;
  try {
    // The reply's effective_url, not the requested url, is kept as the base for the hrefs in this
    // reply.
    return Found{ParseMultistatus(response.body), response.effective_url};
  } catch (const EDavReplyError& e) {
    throw EDiscovery(url + ": " + e.what());
  }
}

// The first value a reply gives for a property.
std::string FirstOf(const DavMultistatus& reply, std::string DavResource::*property) {
  // The property is chosen by member pointer; an empty string means no resource in the reply gave
  // it.
  for (const DavResource& resource : reply.resources) {
    if (!(resource.*property).empty()) return resource.*property;
  }
  return {};
}

std::string PrincipalUrl(HttpClient& http, const HttpUrl& server) {
  // The well-known address first, then the address given.
  for (const std::string& url : {server.origin + "/.well-known/caldav", server.without_user}) {
    const std::optional<Found> found = Propfind(http, url, "0");
    if (!found) continue;
    const std::string principal = FirstOf(found->reply, &DavResource::current_user_principal);
    if (!principal.empty()) return ResolveUrl(found->url, principal);
  }
  throw EDiscovery("neither " + server.origin + "/.well-known/caldav nor " + server.without_user +
                   " names the user's principal (current-user-principal)");
}

}  // namespace

CalDavDiscovery DiscoverCalDav(const std::string& server_url, const std::string& user,
                               const std::string& password, std::chrono::milliseconds time_limit,
                               const std::string& ca_file) {
  CalDavDiscovery result;
  try {
    const HttpUrl server = ParseHttpUrl(server_url);
    // A user name inside the server address is used only when no user is given.
    HttpClient http(user.empty() ? server.user : user, password, time_limit, ca_file);
    result.principal_url = PrincipalUrl(http, server);
    const std::optional<Found> principal = Propfind(http, result.principal_url, "0");
    const std::string home =
        principal ? FirstOf(principal->reply, &DavResource::calendar_home_set) : std::string();
    // A principal PROPFIND that failed leaves home empty and throws here, so principal is
    // dereferenced below only when it holds a reply.
    if (home.empty()) {
      throw EDiscovery(result.principal_url + " names no calendar home (calendar-home-set)");
    }
    result.home_url = ResolveUrl(principal->url, home);
    const std::optional<Found> listing = Propfind(http, result.home_url, "1");
    if (!listing) throw EDiscovery("the calendar home " + result.home_url + " cannot be listed");
    for (const DavResource& resource : listing->reply.resources) {
      // Depth 1 lists the home itself and its children; only those marked as calendars are kept.
      if (!resource.is_calendar) continue;
      const std::string url = ResolveUrl(listing->url, resource.href);
      result.collections.push_back({WithSourceUser(url, user.empty() ? server.user : user),
                                    resource.display_name, resource.components});
    }
  } catch (const std::exception& e) {
    // Fields filled before the failure stay in the result, so principal_url may be set while error
    // is too.
    result.error = e.what();
  }
  return result;
}

}  // namespace velloran
