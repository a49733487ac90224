/*
 * Reads WebDAV multistatus replies with libxml2 into DavResource records and builds the XML
 * request bodies for the CalDAV sync and discovery. ParseMultistatus parses the reply into a
 * document owned by a unique_ptr, checks the root, then walks each response through ReadResponse
 * and ReadProperties. Those look children up by namespace URI and local name, so whatever prefix a
 * server declares still matches. A reply that is not XML, has another root, or holds a response
 * without an href raises EDavReplyError; unknown elements are passed over.
 */
#include "platform/localstore/davxml.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace velloran {
namespace {

constexpr const char* kDav = "DAV:";
constexpr const char* kCalDav = "urn:ietf:params:xml:ns:caldav";

struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

// Parsed without fetching anything and without substituting entities.
Doc ParseXml(const std::string& xml) {
  // xmlReadMemory takes an int length, so a longer reply is treated as not XML rather than cut
  // short by the cast.
  if (xml.size() > static_cast<std::size_t>(INT32_MAX)) return nullptr;
  // NOERROR and NOWARNING keep libxml2 from printing, and NOBLANKS drops whitespace-only text
  // between elements.
  return Doc(xmlReadMemory(
      xml.data(), static_cast<int>(xml.size()), "reply.xml", nullptr,
      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOBLANKS));
}

bool Is(const xmlNode* node, const char* ns, const char* name) {
  // Matches only element nodes whose namespace URI and local name both match; an element without a
  // namespace never matches.
  return node != nullptr && node->type == XML_ELEMENT_NODE && node->ns != nullptr &&
         node->ns->href != nullptr &&
         std::strcmp(reinterpret_cast<const char*>(node->ns->href), ns) == 0 &&
         std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

const xmlNode* Child(const xmlNode* parent, const char* ns, const char* name) {
  for (const xmlNode* child = parent != nullptr ? parent->children : nullptr; child != nullptr;
       child = child->next) {
    if (Is(child, ns, name)) return child;
  }
  return nullptr;
}

std::string Text(const xmlNode* node) {
  if (node == nullptr) return {};
  // xmlNodeGetContent joins the text of all descendants into a copy that must be released with
  // xmlFree.
  xmlChar* content = xmlNodeGetContent(node);
  std::string text = content != nullptr ? reinterpret_cast<const char*>(content) : "";
  xmlFree(content);
  return text;
}

std::string Trimmed(const std::string& text) {
  const std::size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return {};
  // For "  abc\n", start is 2 and the last non-blank is 4, so substr(2, 3) gives "abc".
  return text.substr(start, text.find_last_not_of(" \t\r\n") - start + 1);
}

// "HTTP/1.1 404 Not Found" gives 404; 0 when unreadable.
int StatusCode(const std::string& line) {
  // atoi stops at the space after the code; no digits after the first space also give 0.
  const std::size_t space = line.find(' ');
  if (space == std::string::npos) return 0;
  return std::atoi(line.c_str() + space + 1);
}

void ReadProperties(const xmlNode* prop, DavResource& resource) {
  // Each property takes the first such child of this prop; a later 2xx propstat carrying the same
  // property overwrites it.
  if (const xmlNode* etag = Child(prop, kDav, "getetag")) resource.etag = Trimmed(Text(etag));
  if (const xmlNode* data = Child(prop, kCalDav, "calendar-data"))
    resource.calendar_data = Text(data);
  if (const xmlNode* name = Child(prop, kDav, "displayname"))
    resource.display_name = Trimmed(Text(name));
  if (const xmlNode* type = Child(prop, kDav, "resourcetype")) {
    resource.is_collection = Child(type, kDav, "collection") != nullptr;
    resource.is_calendar = Child(type, kCalDav, "calendar") != nullptr;
  }
  if (const xmlNode* set = Child(prop, kCalDav, "supported-calendar-component-set")) {
    for (const xmlNode* comp = set->children; comp != nullptr; comp = comp->next) {
      if (!Is(comp, kCalDav, "comp")) continue;
      xmlChar* name = xmlGetProp(comp, reinterpret_cast<const xmlChar*>("name"));
      if (name != nullptr) resource.components.emplace_back(reinterpret_cast<const char*>(name));
      xmlFree(name);
    }
  }
  if (const xmlNode* principal = Child(prop, kDav, "current-user-principal")) {
    resource.current_user_principal = Trimmed(Text(Child(principal, kDav, "href")));
  }
  if (const xmlNode* home = Child(prop, kCalDav, "calendar-home-set")) {
    resource.calendar_home_set = Trimmed(Text(Child(home, kDav, "href")));
  }
}

DavResource ReadResponse(const xmlNode* response) {
  DavResource resource;
  const xmlNode* href = Child(response, kDav, "href");
  // An href is required; a status on the response itself is taken before any propstat's.
  if (href == nullptr) throw EDavReplyError("a response without an href");
  resource.href = Trimmed(Text(href));
  if (const xmlNode* status = Child(response, kDav, "status")) {
    resource.status = StatusCode(Trimmed(Text(status)));
  }
  for (const xmlNode* propstat = response->children; propstat != nullptr;
       propstat = propstat->next) {
    if (!Is(propstat, kDav, "propstat")) continue;
    const int status = StatusCode(Trimmed(Text(Child(propstat, kDav, "status"))));
    // Without a response-level status, the first propstat's is kept: a 200 propstat followed by a
    // 404 one gives 200.
    if (resource.status == 0) resource.status = status;
    // Properties under a non-2xx propstat, such as a 404 for ones the server lacks, are not read;
    // has_ok_properties tells whether any 2xx propstat was seen.
    if (status / 100 != 2) continue;
    resource.has_ok_properties = true;
    ReadProperties(Child(propstat, kDav, "prop"), resource);
  }
  return resource;
}

}  // namespace

DavMultistatus ParseMultistatus(const std::string& xml) {
  const Doc doc = ParseXml(xml);
  if (doc == nullptr) throw EDavReplyError("the reply is not XML");
  const xmlNode* root = xmlDocGetRootElement(doc.get());
  if (!Is(root, kDav, "multistatus")) throw EDavReplyError("the reply is not a DAV multistatus");
  DavMultistatus result;
  for (const xmlNode* node = root->children; node != nullptr; node = node->next) {
    if (Is(node, kDav, "response")) result.resources.push_back(ReadResponse(node));
    if (Is(node, kDav, "sync-token")) result.sync_token = Trimmed(Text(node));
  }
  return result;
}

// Escapes the characters that could end a text node or a double-quoted attribute; apostrophes pass
// through.
std::string XmlEscaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string SyncCollectionBody(const std::string& sync_token) {
  // Sync-level 1 asks for the collection's direct members, and only their ETags.
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<d:sync-collection xmlns:d=\"DAV:\"><d:sync-token>" +
         XmlEscaped(sync_token) +
         "</d:sync-token><d:sync-level>1</d:sync-level>"
         "<d:prop><d:getetag/></d:prop></d:sync-collection>";
}

// resourcetype lets the listing tell the collection itself, which a Depth-1 PROPFIND also returns,
// from its members.
std::string EtagPropfindBody() {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<d:propfind xmlns:d=\"DAV:\"><d:prop><d:resourcetype/><d:getetag/></d:prop>"
         "</d:propfind>";
}

std::string MultigetBody(const std::vector<std::string>& hrefs) {
  std::string body =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<c:calendar-multiget xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\">"
      "<d:prop><d:getetag/><c:calendar-data/></d:prop>";
  for (const std::string& href : hrefs) body += "<d:href>" + XmlEscaped(href) + "</d:href>";
  return body + "</c:calendar-multiget>";
}

std::string WholeCollectionQueryBody() {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<c:calendar-query xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\">"
         "<d:prop><d:getetag/><c:calendar-data/></d:prop>"
         "<c:filter><c:comp-filter name=\"VCALENDAR\"/></c:filter></c:calendar-query>";
}

std::string DiscoveryPropfindBody() {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<d:propfind xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\"><d:prop>"
         "<d:current-user-principal/><c:calendar-home-set/><d:resourcetype/><d:displayname/>"
         "<c:supported-calendar-component-set/></d:prop></d:propfind>";
}

}  // namespace velloran
