// Composing and sending one notice e-mail.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

#include "mail/mailaccount.h"

namespace velloran {

// A send that failed at a server: the failure's own text, then a line that
// names the server and the port it was reached on ("SMTP server
// smtp.example.org, port 587"; "POP3 server ..." for the sign-in). The
// failure itself is nested in it (std::rethrow_if_nested).
class EDeliveryFailure : public std::runtime_error {
 public:
  EDeliveryFailure(const std::string& failure, const std::string& server_line)
      : std::runtime_error(failure + "\r\n" + server_line) {}
};

// "SMTP server <host>, port <port>" with the port the account reaches the
// server on (its usual one for 0).
std::string SmtpServerLine(const TMailAccount& account);
std::string Pop3ServerLine(const TMailAccount& account);

// Sends one message from the account's FromEmail with clients built for this
// send from `account`: the POP3 sign-in first when `Pop3Signin` is on, AUTH
// LOGIN when `MustSignIn` is on, then the SMTP dialogue; every client is
// disconnected whatever happens. Logs "Pop Sign in", "Authentication ",
// "Sending " and "Sent ", each followed by the recipient, through
// `write_log`. Raises the failure of the POP3 sign-in or of the SMTP
// dialogue as EDeliveryFailure (its text, then the server and port; the
// failure nested);
// EInvalidAddress, before any connection, when the sender or the recipient
// is not one plain address (AddressFault in mailaddress.h).
void DeliverMessage(const TMailAccount& account,
                    const std::function<void(const std::string&)>& write_log,
                    const std::string& recipient, const std::string& subject,
                    const std::string& body);

}  // namespace velloran
