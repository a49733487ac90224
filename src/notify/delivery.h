// Composing and sending one notice e-mail.
#pragma once

#include <functional>
#include <string>

#include "processor/processorhost.h"

namespace velloran {

// Sends one message with the host's settings and mail clients: the POP3
// sign-in first when `Pop3Signin` is on, AUTH LOGIN when `MustSignIn` is on,
// then the SMTP dialogue; the SMTP client is disconnected whatever happens.
// Logs "Pop Sign in", "Authentication ", "Sending " and "Sent ", each
// followed by the recipient, through `write_log`. Raises the failure of any
// step with its message text; the caller holds the send lock.
void DeliverMessage(ProcessorHost& host, const std::function<void(const std::string&)>& write_log,
                    const std::string& recipient, const std::string& subject,
                    const std::string& body);

}  // namespace velloran
