// The XML of WebDAV and CalDAV: request bodies, and the multistatus replies
// read with libxml2 (no network access, no entity expansion).
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velloran {

// A reply that is not the XML the protocol promises.
class EDavReplyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One <response> of a multistatus, with the properties of its 200 propstat.
struct DavResource {
  std::string href;
  // The response's own status (a member gone from a sync-collection
  // report: 404), else the status of its first propstat; 0 when it has
  // neither.
  int status = 0;
  bool has_ok_properties = false;
  std::optional<std::string> etag;
  std::optional<std::string> calendar_data;
  bool is_collection = false;
  bool is_calendar = false;
  std::string display_name;
  // The calendar's component set (VEVENT, VTODO); empty when not given.
  std::vector<std::string> components;
  // The hrefs inside current-user-principal and calendar-home-set.
  std::string current_user_principal;
  std::string calendar_home_set;
};

struct DavMultistatus {
  std::vector<DavResource> resources;
  std::optional<std::string> sync_token;
};

// Reads a 207 multistatus body. Raises EDavReplyError when it is not XML or
// not a DAV multistatus, or when a response has no href.
DavMultistatus ParseMultistatus(const std::string& xml);

// Text as XML character data.
std::string XmlEscaped(const std::string& text);

// Request bodies.
std::string SyncCollectionBody(const std::string& sync_token);
std::string EtagPropfindBody();
std::string MultigetBody(const std::vector<std::string>& hrefs);
// A calendar-query for every resource of a calendar collection, with its
// ETag and calendar data.
std::string WholeCollectionQueryBody();
std::string DiscoveryPropfindBody();

}  // namespace velloran
