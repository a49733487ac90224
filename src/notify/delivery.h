// Composing and sending one notice e-mail.
#pragma once

#include <exception>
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

// Sends one message from the account's FromEmail, dated at the moment of
// sending and with a new Message-ID in the sender's domain (NewMessageId),
// with clients built for this send from `account`: the POP3 sign-in first
// when `Pop3Signin` is on, AUTH LOGIN when `MustSignIn` is on, then the SMTP
// dialogue; every client is disconnected whatever happens. Logs "Pop Sign
// in", "Authentication ", "Sending " and "Sent ", each followed by the
// recipient, through `write_log`. Raises the failure of the POP3 sign-in or
// of the SMTP dialogue as EDeliveryFailure (its text, then the server and
// port; the failure nested);
// EInvalidAddress, before any connection, when the sender or the recipient
// is not one plain address (AddressFault in mailaddress.h).
void DeliverMessage(const TMailAccount& account,
                    const std::function<void(const std::string&)>& write_log,
                    const std::string& recipient, const std::string& subject,
                    const std::string& body);

// How a send ended.
enum class SendOutcome {
  kSent,
  // The server could not be reached, timed out, closed the connection or
  // answered with a temporary (4xx) reply: a later try may succeed.
  kFailedForNow,
  // Anything else: a permanent (5xx) refusal, a refused POP3 sign-in, a
  // certificate or TLS failure, an address or a setting that cannot work.
  // The same send would fail again.
  kRefused,
};

// The outcome of a send that raised `failure` (one of DeliverMessage's
// failures; an EDeliveryFailure is judged by the failure nested in it).
SendOutcome OutcomeOfFailure(const std::exception& failure);

}  // namespace velloran
