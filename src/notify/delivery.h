// Composing and sending one notice e-mail.
#pragma once

#include <functional>
#include <string>

#include "mail/mailaccount.h"

namespace velloran {

// Sends one message from the account's FromEmail with clients built for this
// send from `account`: the POP3 sign-in first when `Pop3Signin` is on, AUTH
// LOGIN when `MustSignIn` is on, then the SMTP dialogue; every client is
// disconnected whatever happens. Logs "Pop Sign in", "Authentication ",
// "Sending " and "Sent ", each followed by the recipient, through
// `write_log`. Raises the failure of any step with its message text;
// EInvalidAddress, before any connection, when the sender or the recipient
// is not one plain address (AddressFault in mailaddress.h).
void DeliverMessage(const TMailAccount& account,
                    const std::function<void(const std::string&)>& write_log,
                    const std::string& recipient, const std::string& subject,
                    const std::string& body);

}  // namespace velloran
