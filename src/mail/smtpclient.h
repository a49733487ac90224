// The SMTP client that carries each notification to the user's mail server:
// one connection per message, EHLO (or HELO), optional AUTH LOGIN, one mail
// transaction, QUIT.
#pragma once

#include <string>
#include <vector>

#include "mail/mailmessage.h"
#include "mail/messageclient.h"

namespace velloran {

enum class TAuthenticationType { atNone, atLogin };

class TSMTPClient : public TMessageClient {
 public:
  static constexpr int kDefaultPort = 25;

  TSMTPClient() : TMessageClient(kDefaultPort) {}

  // Configuration, set before Connect.
  TAuthenticationType AuthenticationType() const { return authentication_type_; }
  void SetAuthenticationType(TAuthenticationType type) { authentication_type_ = type; }
  // Sent as the "X-Mailer" header when not empty. Empty by default.
  const std::string& MailAgent() const { return mail_agent_; }
  void SetMailAgent(const std::string& agent) { mail_agent_ = agent; }

  // The mechanisms the server offered in its EHLO reply, upper case, each
  // once; filled by Connect.
  const std::vector<std::string>& AuthSchemes() const { return auth_schemes_; }
  // Whether Authenticate has run on this connection.
  bool Authenticated() const { return authenticated_; }

  // Opens the connection, reads the 220 greeting and sends "ehlo <local host
  // name>"; a reply other than 250 is followed by "Helo <name>", which must
  // get 250. On failure after the connection opened, disconnects first.
  // Raises the connection errors and EProtocolReplyError.
  void Connect() override;

  // Sends one message: "Rset"; AUTH LOGIN when LOGIN authentication is set,
  // the server offered LOGIN and this connection has not authenticated yet;
  // "Mail from:<sender>", "RCPT to:<address>" for every recipient, copy and
  // blind copy, each needing 250; "Data" needing 354; the message (with
  // "X-Mailer" set from MailAgent in its ExtraHeaders); "." needing 250.
  // Raises EProtocolReplyError with the refusing line, and the connection
  // and message errors; EInvalidAddress (mailaddress.h), before "Mail from",
  // when an address could change the envelope's commands.
  void SendMail(TMailMessage& message);

  // With atLogin: "auth LOGIN" (334), the base64 user name (334), the base64
  // password (235), and returns true; with atNone sends nothing and returns
  // false. Authenticated becomes true when it returns, stays false when it
  // raises.
  bool Authenticate();

  // Writes "Quit" (reading no reply) if the connection is still open, closes
  // the socket whatever happened, and clears Authenticated. Never raises.
  void Disconnect() override;

 private:
  void Greet();
  void ReadAuthSchemes();
  bool ShouldAuthenticate() const;
  void SendEnvelope(const TMailMessage& message);
  void SendData(TMailMessage& message);

  TAuthenticationType authentication_type_ = TAuthenticationType::atNone;
  std::string mail_agent_;
  std::vector<std::string> auth_schemes_;
  bool authenticated_ = false;
};

}  // namespace velloran
