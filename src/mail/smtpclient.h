// The SMTP client that carries each notification to the user's mail server:
// one connection per message (in clear text, switched to TLS by STARTTLS, or
// TLS from the start), EHLO (or HELO), optional AUTH LOGIN (or PLAIN), one
// mail transaction, QUIT.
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
  static constexpr int kSubmissionPort = 587;
  static constexpr int kImplicitTLSPort = 465;

  TSMTPClient() : TMessageClient(kDefaultPort) {}

  // The port of a server reached with `security` when the settings name
  // none: 25 in clear text, 587 with STARTTLS, 465 with TLS.
  static int UsualPort(TConnectionSecurity security);

  // Configuration, set before Connect.
  TAuthenticationType AuthenticationType() const { return authentication_type_; }
  void SetAuthenticationType(TAuthenticationType type) { authentication_type_ = type; }
  // Sent as the "X-Mailer" header when not empty. Empty by default.
  const std::string& MailAgent() const { return mail_agent_; }
  void SetMailAgent(const std::string& agent) { mail_agent_ = agent; }

  // The mechanisms the server offered in its (last) EHLO reply, upper case,
  // each once; filled by Connect.
  const std::vector<std::string>& AuthSchemes() const { return auth_schemes_; }
  // Whether the server's (last) EHLO reply offered STARTTLS.
  bool StartTLSOffered() const { return starttls_offered_; }
  // Whether Authenticate has run on this connection.
  bool Authenticated() const { return authenticated_; }

  // Opens the connection (TLS first with csTLS), reads the 220 greeting and
  // sends "ehlo <local host name>"; a reply other than 250 is followed by
  // "Helo <name>", which must get 250. With csStartTLS the EHLO reply must
  // offer STARTTLS (else ETLSNotOffered, and nothing more is sent but
  // "Quit"); "STARTTLS" must get 220, the connection switches to TLS and the
  // EHLO (or HELO) is sent again. On failure after the connection opened,
  // disconnects first. Raises the connection errors (ECertificateError and
  // ETLSError among them), ETLSNotOffered and EProtocolReplyError.
  void Connect() override;

  // Sends one message: "Rset"; the authentication when LOGIN authentication
  // is set, the server offered LOGIN or PLAIN and this connection has not
  // authenticated yet;
  // "Mail from:<sender>", "RCPT to:<address>" for every recipient, copy and
  // blind copy, each needing 250; "Data" needing 354; the message (with
  // "X-Mailer" set from MailAgent in its ExtraHeaders); "." needing 250.
  // Raises EProtocolReplyError with the refusing line, and the connection
  // and message errors; EInvalidAddress (mailaddress.h), before "Mail from",
  // when an address is not one plain address.
  void SendMail(TMailMessage& message);

  // With atLogin: "auth LOGIN" (334), the base64 user name (334), the base64
  // password (235), and returns true; where the server offered PLAIN but not
  // LOGIN, "auth PLAIN " with the base64 of NUL, user name, NUL, password
  // instead (235). With atNone sends nothing and returns false.
  // Authenticated becomes true when it returns, stays false when it raises.
  bool Authenticate();

  // Writes "Quit" (reading no reply) if the connection is still open, closes
  // the socket whatever happened, and clears Authenticated. Never raises.
  void Disconnect() override;

 private:
  void Greet();
  void SayHello(const std::string& host_name);
  void ReadExtensions();
  void SwitchToTLS();
  bool Offers(const std::string& mechanism) const;
  bool ShouldAuthenticate() const;
  void AuthenticateLogin(const std::string& user, const std::string& password);
  void AuthenticatePlain(const std::string& user, const std::string& password);
  void SendEnvelope(const TMailMessage& message);
  void SendData(TMailMessage& message);

  TAuthenticationType authentication_type_ = TAuthenticationType::atNone;
  std::string mail_agent_;
  std::vector<std::string> auth_schemes_;
  bool starttls_offered_ = false;
  bool authenticated_ = false;
};

}  // namespace velloran
