/*
 * Turns host text into IPv4 addresses for the connection layer. ResolveHost tries "LOCALHOST",
 * then a dotted address parsed locally, and only then a resolver look-up. IsLoopbackHost answers
 * from the text alone and never looks anything up. AddressText and LocalHostName turn an address
 * or the machine's name into text.
 */
#include "platform/net/hostaddress.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>

#include "platform/net/neterrors.h"

namespace velloran {
namespace {

constexpr size_t kMaxHostNameLength = 250;

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

// One number of a dotted address: one to three decimal digits, at most 255.
std::optional<uint32_t> ParseAddressPart(std::string_view part) {
  // Three digits at most keep the value at or below 999, so the accumulation cannot overflow, and
  // 515 still rejects 256 to 999.
  if (part.empty() || part.size() > 3) return std::nullopt;
  uint32_t value = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value > 255) return std::nullopt;
  return value;
}

in_addr LookUpHost(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // Only IPv4 results are asked for. An empty host is refused before the resolver is called, and
  // every failure raises the same host-not-found error.
  if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
    throw ESocketError(kSocketErrorHostNotFound);
  }
  // With AF_INET requested, ai_addr holds a sockaddr_in. The address is copied out before
  // freeaddrinfo releases the list, and only the first result is used.
  const in_addr address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return address;
}

}  // namespace

std::optional<in_addr> ParseDottedAddress(std::string_view text) {
  uint32_t host_order = 0;
  for (int index = 0; index < 4; ++index) {
    const size_t dot = text.find('.');
    const bool last = index == 3;
    // A dot must follow each of the first three numbers and must not follow the fourth. With
    // "1.2.3", the third pass finds no dot and fails; with "1.2.3.4.5", the last pass still finds
    // one and fails.
    if (last != (dot == std::string_view::npos)) return std::nullopt;
    const auto part = ParseAddressPart(text.substr(0, dot));
    if (!part) return std::nullopt;
    host_order = (host_order << 8) | *part;
    text = last ? std::string_view() : text.substr(dot + 1);
  }
  in_addr address{};
  address.s_addr = htonl(host_order);
  return address;
}

in_addr ResolveHost(const std::string& host) {
  if (EqualsIgnoreCase(host, "LOCALHOST")) return *ParseDottedAddress("127.0.0.1");
  if (const auto dotted = ParseDottedAddress(host)) return *dotted;
  return LookUpHost(host);
}

bool IsLoopbackHost(const std::string& host) {
  if (EqualsIgnoreCase(host, "localhost") || EqualsIgnoreCase(host, "localhost.")) return true;
  if (host == "::1") return true;
  const auto dotted = ParseDottedAddress(host);
  return dotted && (ntohl(dotted->s_addr) >> 24) == 127;
}

std::string AddressText(in_addr address) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

std::string LocalHostName() {
  char name[HOST_NAME_MAX + 1] = {};
  // Passing one byte less than the buffer keeps a final zero even if gethostname truncates the
  // name without ending it.
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  return std::string(name).substr(0, kMaxHostNameLength);
}

}  // namespace velloran
