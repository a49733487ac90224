// One notice as one e-mail: POP3 sign-in first when asked, then the SMTP
// dialogue, all under the send lock (held by the caller).
#include "notify/delivery.h"

#include "mail/mailmessage.h"
#include "mail/pop3client.h"
#include "mail/smtpclient.h"
#include "processor/processor.h"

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
void SignInToPop3(TPOP3Client& pop, const TSettingsValues& s) {
  pop.SetUserId(s.UserName);
  pop.SetPassword(s.Pass);
  pop.SetHost(s.Pop3Server);
  try {
    pop.Connect();
    pop.CountMessages();
  } catch (...) {
    CloseQuietly(pop);
    throw;
  }
  pop.Disconnect();
}

}  // namespace

void DeliverMessage(ProcessorHost& host, const std::function<void(const std::string&)>& write_log,
                    const std::string& recipient, const std::string& subject,
                    const std::string& body) {
  const TSettingsValues s = host.Settings();
  TMailMessage message = ComposeNotice(recipient, s.FromEmail, subject, body);
  if (s.Pop3Signin) {
    write_log("Pop Sign in" + recipient);
    SignInToPop3(host.POP3Connection(), s);
  }
  TSMTPClient& smtp = host.SMTPConnection();
  if (s.MustSignIn) {
    write_log("Authentication " + recipient);
    smtp.SetAuthenticationType(TAuthenticationType::atLogin);
    smtp.SetUserId(s.UserName);
    smtp.SetPassword(s.Pass);
  }
  try {
    smtp.Connect();
    write_log("Sending " + recipient);
    smtp.SendMail(message);
    write_log("Sent " + recipient);
  } catch (...) {
    CloseQuietly(smtp);
    throw;
  }
  smtp.Disconnect();
}

}  // namespace velloran

namespace velloran {

void TOutlookProcessor::DeliverMessage(const std::string& recipient, const std::string& subject,
                                       const std::string& body) {
  velloran::DeliverMessage(
      host_, [this](const std::string& m) { WriteLog(m); }, recipient, subject, body);
}

}  // namespace velloran
