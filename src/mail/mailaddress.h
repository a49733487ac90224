// The addresses a notice is sent from and to: each goes into the SMTP
// envelope ("Mail from:<...>", "RCPT to:<...>") exactly as stored, so each
// must be one plain address, and one that is not is refused before anything
// is sent. The settings (velloran --set, the wizard) take an address only
// when it passes the same rule.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velloran {

// An address that cannot go into the envelope. The text says which address
// (its control characters shown as blanks) and what is wrong with it.
class EInvalidAddress : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The longest local part (before the "@") and domain an address may have.
inline constexpr std::size_t kMaxAddressLocalPart = 64;
inline constexpr std::size_t kMaxAddressDomain = 255;

// What keeps `address` from being one address, local-part@domain, as the
// envelope takes it; nothing when it is one. Refused: a control character
// (0x00 to 0x1F, 0x7F, or a C1 control in UTF-8), a blank, an angle or other
// bracket, a comma, a semicolon, a colon, a quotation mark or a backslash
// (so nothing can add a second address, a name, a comment or a command), no
// "@" or more than one, nothing before or after it, a local part longer than
// kMaxAddressLocalPart or a domain longer than kMaxAddressDomain bytes. The
// text completes "it ..." ("holds a comma", "has no \"@\"").
std::optional<std::string> AddressFault(std::string_view address);

// Raises EInvalidAddress when AddressFault finds a fault in a non-empty
// `address`. `role` names the address in the text ("sender", "recipient").
// An empty address passes: an empty sender is the null reverse path.
void CheckEnvelopeAddress(std::string_view address, std::string_view role);

}  // namespace velloran
