// One notice as one e-mail: POP3 sign-in first when asked, then the SMTP
// dialogue.
#include "notify/delivery.h"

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
  } catch (...) {
    CloseQuietly(*pop);
    throw;
  }
  pop->Disconnect();
}

}  // namespace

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
  } catch (...) {
    CloseQuietly(*smtp);
    throw;
  }
  smtp->Disconnect();
}

SendOutcome OutcomeOfFailure(const std::exception& failure) {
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
