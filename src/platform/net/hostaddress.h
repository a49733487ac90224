// Host names and addresses as the connection layer resolves them.
#pragma once

#include <netinet/in.h>

#include <optional>
#include <string>
#include <string_view>

namespace velloran {

// The address of a text of exactly four dot-separated decimal numbers, each
// from 0 to 255 and of at most three digits ("10.0.0.1", "010.0.0.1");
// nothing for any other text.
std::optional<in_addr> ParseDottedAddress(std::string_view text);

// The IPv4 address to connect to for a host: "LOCALHOST" in any letter case
// is 127.0.0.1, a dotted address is used as written, anything else is looked
// up by name and its first address is taken (the resolver's own time limits
// apply). A failed look-up, an empty host included, raises ESocketError 11001.
in_addr ResolveHost(const std::string& host);

// Whether the host names this machine's loopback without a look-up:
// "localhost" (any letter case, with or without a final dot), a dotted
// address in 127.0.0.0/8, or "::1". An empty host is not.
bool IsLoopbackHost(const std::string& host);

// The dotted text of an address ("127.0.0.1").
std::string AddressText(in_addr address);

// The name of this machine as the system reports it, at most 250 characters;
// "localhost" when the system reports none.
std::string LocalHostName();

}  // namespace velloran
