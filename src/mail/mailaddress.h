// The addresses that go into the SMTP envelope ("Mail from:<...>",
// "RCPT to:<...>") exactly as stored: so each is checked first, and one that
// could change the command is refused before anything is sent.
#pragma once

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

// Raises EInvalidAddress when `address` holds a control character (0x00 to
// 0x1F, 0x7F, or a C1 control in UTF-8), a blank, "<" or ">". `role` names
// the address in the text ("sender", "recipient"). An empty address passes:
// an empty sender is the null reverse path.
void CheckEnvelopeAddress(std::string_view address, std::string_view role);

}  // namespace velloran
