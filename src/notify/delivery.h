// Composing and sending one notice e-mail.
#pragma once

#include <exception>
#include <functional>
#include <string>

#include "mail/mailaccount.h"

namespace velloran {

// Sends one message from the account's FromEmail, dated at the moment of
// sending and with a new Message-ID in the sender's domain (NewMessageId),
// with clients built for this send from `account`: the POP3 sign-in first
// when `Pop3Signin` is on, AUTH LOGIN when `MustSignIn` is on, then the SMTP
// dialogue; every client is disconnected whatever happens. Logs "Pop Sign
// in", "Authentication ", "Sending " and "Sent ", each followed by the
// recipient, through `write_log`. Raises the failure of any step with its
// message text;
// EInvalidAddress, before any connection, when the sender or the recipient
// holds a control character, a blank or an angle bracket.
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
// failures).
SendOutcome OutcomeOfFailure(const std::exception& failure);

}  // namespace velloran
