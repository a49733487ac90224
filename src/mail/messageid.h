// The "Message-ID" of each message sent: receiving services refuse or
// distrust mail without one.
#pragma once

#include <string>
#include <string_view>

namespace velloran {

// A new message identifier, "<left@domain>", different from every other one
// this or any other process makes: the left part joins the time in
// microseconds, the process id, a count within the process and 64 random
// bits. The domain is that of `sender` (the part after its last "@") when it
// is a plain domain name (letters, digits, hyphens and dots); otherwise this
// machine's name when that is one, else "localhost".
std::string NewMessageId(std::string_view sender);

}  // namespace velloran
