// One notice as one e-mail: POP3 sign-in first when asked, then the SMTP
// dialogue.
#include "notify/delivery.h"

#include <exception>

#include "mail/mailaddress.h"
#include "mail/mailmessage.h"
#include "mail/messageid.h"
#include "platform/net/neterrors.h"

namespace velloran {
namespace {

TMailMessage ComposeNotice(const std::string& recipient, const std::string& sender,
                           const std::string& subject, const std::string& body) {
  TMailMessage message;
  TEMailAddressItem to;
  to.Address = recipient;
  message.Recipients.push_back(to);
  message.From.Address = sender;
  message.Subject = subject;
  message.SetBodyText(body);
  // Some receiving services refuse mail without an identifier of its own.
  message.MsgId = NewMessageId(sender);
  return message;
}

// Closes a client after a failure; the failure, not the close, is reported.
void CloseQuietly(TMessageClient& client) {
  try {
    client.Disconnect();
  } catch (const std::exception&) {
  }
}

// The sign-in some servers require before they accept mail for sending.
void SignInToPop3(const TMailAccount& account) {
  const std::unique_ptr<TPOP3Client> pop = NewPOP3Client(account);
  try {
    pop->Connect();
    pop->CountMessages();
    pop->Disconnect();
  } catch (const std::exception& e) {
    CloseQuietly(*pop);
    std::throw_with_nested(EDeliveryFailure(e.what(), Pop3ServerLine(account)));
  }
}

}  // namespace

std::string SmtpServerLine(const TMailAccount& account) {
  const int port = account.Port != 0 ? account.Port : TSMTPClient::UsualPort(account.Security);
  return "SMTP server " + account.Server + ", port " + std::to_string(port);
}

std::string Pop3ServerLine(const TMailAccount& account) {
  const int port =
      account.Pop3Port != 0 ? account.Pop3Port : TPOP3Client::UsualPort(account.Pop3Security);
  return "POP3 server " + account.Pop3Server + ", port " + std::to_string(port);
}

void DeliverMessage(const TMailAccount& account,
                    const std::function<void(const std::string&)>& write_log,
                    const std::string& recipient, const std::string& subject,
                    const std::string& body) {
  // Refused before any connection: the address goes into the envelope as it is.
  CheckEnvelopeAddress(account.FromEmail, "sender");
  CheckEnvelopeAddress(recipient, "recipient");
  TMailMessage message = ComposeNotice(recipient, account.FromEmail, subject, body);
  if (account.Pop3Signin) {
    write_log("Pop Sign in" + recipient);
    SignInToPop3(account);
  }
  if (account.MustSignIn) write_log("Authentication " + recipient);
  const std::unique_ptr<TSMTPClient> smtp = NewSMTPClient(account);
  try {
    smtp->Connect();
    write_log("Sending " + recipient);
    smtp->SendMail(message);
    write_log("Sent " + recipient);
    smtp->Disconnect();
  } catch (const std::exception& e) {
    CloseQuietly(*smtp);
    std::throw_with_nested(EDeliveryFailure(e.what(), SmtpServerLine(account)));
  }
}

SendOutcome OutcomeOfFailure(const std::exception& failure) {
  if (dynamic_cast<const EDeliveryFailure*>(&failure) != nullptr) {
    try {
      std::rethrow_if_nested(failure);
    } catch (const std::exception& nested) {
      return OutcomeOfFailure(nested);
    } catch (...) {
    }
    return SendOutcome::kRefused;
  }
  if (const auto* reply = dynamic_cast<const EProtocolReplyError*>(&failure)) {
    const int code = reply->ReplyCode();
    return code >= 400 && code < 500 ? SendOutcome::kFailedForNow : SendOutcome::kRefused;
  }
  // Refused, reset, unreachable, timed out, a failed look-up: the network
  // or the server may be back at the next try.
  if (dynamic_cast<const ESocketError*>(&failure) != nullptr ||
      dynamic_cast<const EConnClosedGracefully*>(&failure) != nullptr) {
    return SendOutcome::kFailedForNow;
  }
  return SendOutcome::kRefused;
}

}  // namespace velloran
