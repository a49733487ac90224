/*
 * Checks that an address is one plain local-part@domain. AddressFault tests in a fixed order:
 * control characters first, then the kForbidden groups, then the "@" count and position, then the
 * part lengths. It returns the first fault found, so the message names one fault only.
 * CheckEnvelopeAddress lets an empty address through and turns a fault into EInvalidAddress,
 * showing the address through Shown.
 */
#include "mail/mailaddress.h"

#include "core/plaintext.h"

namespace velloran {
namespace {

// The characters an address cannot hold, by name, in the order they are
// looked for.
struct Forbidden {
  std::string_view characters;
  const char* name;
};
// The order decides the message. For example, "a b,c" is reported as holding a blank, not a comma.
constexpr Forbidden kForbidden[] = {
    {" ", "a blank"},           {"<>", "an angle bracket"}, {"()[]", "a bracket"},
    {",", "a comma"},           {";", "a semicolon"},       {":", "a colon"},
    {"\"", "a quotation mark"}, {"\\", "a backslash"},
};

// The address as an error shows it: control characters as blanks, a long
// one cut (at a character's first byte).
std::string Shown(std::string_view address) {
  constexpr std::size_t kShownBytes = 80;
  if (address.size() <= kShownBytes) return BlankControlCharacters(address);
  std::size_t cut = kShownBytes;
  while (cut > 0 && (static_cast<unsigned char>(address[cut]) & 0xC0) == 0x80) --cut;
  return BlankControlCharacters(address.substr(0, cut)) + "...";
}

}  // namespace

std::optional<std::string> AddressFault(std::string_view address) {
  if (HoldsControlCharacter(address)) return std::string("holds a control character");
  for (const Forbidden& forbidden : kForbidden) {
    if (address.find_first_of(forbidden.characters) != std::string_view::npos) {
      return std::string("holds ") + forbidden.name;
    }
  }
  const std::size_t at = address.find('@');
  if (at == std::string_view::npos) return std::string("has no \"@\"");
  if (address.find('@', at + 1) != std::string_view::npos) {
    return std::string("holds more than one \"@\"");
  }
  if (at == 0) return std::string("has nothing before the \"@\"");
  if (at + 1 == address.size()) return std::string("has nothing after the \"@\"");
  // `at` is the local part's length in bytes, and the domain is everything after the "@". For
  // example, "a@b" has at = 1 and a domain of 1.
  if (at > kMaxAddressLocalPart) {
    return "has more than " + std::to_string(kMaxAddressLocalPart) + " characters before the \"@\"";
  }
  if (address.size() - at - 1 > kMaxAddressDomain) {
    return "has a domain of more than " + std::to_string(kMaxAddressDomain) + " characters";
  }
  return std::nullopt;
}

void CheckEnvelopeAddress(std::string_view address, std::string_view role) {
  if (address.empty()) return;
  const std::optional<std::string> fault = AddressFault(address);
  if (!fault) return;
  throw EInvalidAddress("The " + std::string(role) + " address \"" + Shown(address) +
                        "\" cannot be used: it " + *fault + ".");
}

}  // namespace velloran
