/*
 * Runs an SMTP session for sending mail. Connect opens the socket, and Greet reads the 220
 * greeting and sends EHLO (or HELO); ReadExtensions scans the reply for STARTTLS and AUTH
 * mechanisms. With csStartTLS, Greet upgrades and greets again. SendMail resets the session, signs
 * in once per connection when LOGIN or PLAIN is offered, then sends the envelope and the data.
 * auth_schemes_, starttls_offered_ and authenticated_ carry what one step learns to the next.
 */
#include "mail/smtpclient.h"

#include <algorithm>
#include <cctype>

#include "mail/base64.h"
#include "mail/mailaddress.h"
#include "platform/net/hostaddress.h"
#include "platform/net/neterrors.h"

namespace velloran {
namespace {

constexpr int kReplyOk = 250;
constexpr int kReplyGreeting = 220;
constexpr int kReplyStartData = 354;
constexpr int kReplyAuthPrompt = 334;
constexpr int kReplyAuthSucceeded = 235;

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Whether an EHLO line ("250-STARTTLS") names the STARTTLS extension.
bool NamesStartTLS(std::string_view line) {
  if (line.size() < 4) return false;
  // The first four characters are the reply code and its separator; the rest must read STARTTLS in
  // any case.
  return Upper(TrimReplyLine(line.substr(4))) == "STARTTLS";
}

// The mechanisms named by one EHLO line ("250-AUTH LOGIN PLAIN",
// "250-AUTH=LOGIN"); none when the line is not an AUTH line.
std::vector<std::string> MechanismsOf(std::string_view line) {
  const std::string upper = Upper(line);
  // Position 4 starts the keyword and position 8 must be a blank or "=". Trace: "250-AUTH=LOGIN"
  // gives LOGIN; "250-AUTHX" gives none; "250-auth login  plain" gives LOGIN and PLAIN, and the
  // double blank adds no empty entry.
  if (upper.size() < 9 || upper.compare(4, 4, "AUTH") != 0) return {};
  if (upper[8] != ' ' && upper[8] != '=') return {};
  std::vector<std::string> mechanisms;
  size_t at = 9;
  while (at < upper.size()) {
    const size_t end = std::min(upper.find(' ', at), upper.size());
    if (end > at) mechanisms.push_back(upper.substr(at, end - at));
    at = end + 1;
  }
  return mechanisms;
}

}  // namespace

void TSMTPClient::Connect() {
  TTCPClient::Connect();
  try {
    Greet();
  } catch (...) {
    // Disconnect swallows a failing Quit, so the greeting error is the one that propagates.
    Disconnect();
    throw;
  }
}

int TSMTPClient::UsualPort(TConnectionSecurity security) {
  switch (security) {
    case TConnectionSecurity::csStartTLS:
      return kSubmissionPort;
    case TConnectionSecurity::csTLS:
      return kImplicitTLSPort;
    case TConnectionSecurity::csPlain:
      break;
  }
  return kDefaultPort;
}

void TSMTPClient::Greet() {
  ReadReply({kReplyGreeting});
  const std::string host_name = LocalHostName();
  SayHello(host_name);
  if (Security() == TConnectionSecurity::csStartTLS) {
    SwitchToTLS();
    // What the server said in clear text may have been altered on the way;
    // only its answer through TLS counts.
    SayHello(host_name);
  }
}

void TSMTPClient::SayHello(const std::string& host_name) {
  // Both are reset before each EHLO, so the answer through TLS replaces what the clear-text one
  // said.
  auth_schemes_.clear();
  starttls_offered_ = false;
  // A reply other than 250 falls back to HELO, which leaves no AUTH mechanisms and no STARTTLS
  // recorded.
  if (SendCommand("ehlo " + host_name) == kReplyOk) {
    ReadExtensions();
  } else {
    SendCommand("Helo " + host_name, kReplyOk);
  }
}

void TSMTPClient::SwitchToTLS() {
  // Refusing when STARTTLS was not advertised keeps a csStartTLS session from going on in clear
  // text.
  if (!starttls_offered_) throw ETLSNotOffered("STARTTLS");
  SendCommand("STARTTLS", kReplyGreeting);
  StartTLS();
}

void TSMTPClient::ReadExtensions() {
  const std::vector<std::string>& lines = ReplyLines();
  // Starts at 1 because the first reply line names the server, not an extension.
  for (size_t i = 1; i < lines.size(); ++i) {
    if (NamesStartTLS(lines[i])) starttls_offered_ = true;
    for (std::string& mechanism : MechanismsOf(lines[i])) {
      // A mechanism named on several lines is listed once.
      if (std::find(auth_schemes_.begin(), auth_schemes_.end(), mechanism) == auth_schemes_.end()) {
        auth_schemes_.push_back(std::move(mechanism));
      }
    }
  }
}

void TSMTPClient::SendMail(TMailMessage& message) {
  // Rset clears any half-finished transaction left on this connection by an earlier send.
  SendCommand("Rset");
  if (ShouldAuthenticate()) Authenticate();
  SendEnvelope(message);
  SendData(message);
}

bool TSMTPClient::Offers(const std::string& mechanism) const {
  return std::find(auth_schemes_.begin(), auth_schemes_.end(), mechanism) != auth_schemes_.end();
}

bool TSMTPClient::ShouldAuthenticate() const {
  // authenticated_ limits sign-in to once per connection; without it, each SendMail would send
  // AUTH again.
  return AuthenticationType() == TAuthenticationType::atLogin &&
         (Offers("LOGIN") || Offers("PLAIN")) && !authenticated_;
}

void TSMTPClient::SendEnvelope(const TMailMessage& message) {
  CheckEnvelopeAddress(message.From.Address, "sender");
  // All addresses are checked before the first command goes out.
  for (const TEMailAddressList* list : {&message.Recipients, &message.CCList, &message.BccList}) {
    for (const TEMailAddressItem& item : *list) CheckEnvelopeAddress(item.Address, "recipient");
  }
  SendCommand("Mail from:<" + message.From.Address + ">", kReplyOk);
  // Bcc recipients get RCPT commands, though BuildHeader writes no Bcc line.
  for (const TEMailAddressList* list : {&message.Recipients, &message.CCList, &message.BccList}) {
    for (const TEMailAddressItem& item : *list) {
      SendCommand("RCPT to:<" + item.Address + ">", kReplyOk);
    }
  }
}

void TSMTPClient::SendData(TMailMessage& message) {
  SendCommand("Data", kReplyStartData);
  // Changes the caller's message: X-Mailer is stored in its ExtraHeaders, so it is written after
  // the fixed header fields.
  message.ExtraHeaders.SetValue("X-Mailer", MailAgent());
  // The message and the closing "." go out in one write: two small writes in
  // a row would wait on the server's delayed acknowledgement.
  std::vector<std::string> lines = MessageDataLines(message);
  lines.emplace_back(".");
  WriteLines(lines);
  ReadReply({kReplyOk});
}

bool TSMTPClient::Authenticate() {
  if (AuthenticationType() != TAuthenticationType::atLogin) {
    authenticated_ = true;
    return false;
  }
  // LOGIN is used whenever it is offered; PLAIN only when it is the sole one of the two.
  if (Offers("PLAIN") && !Offers("LOGIN")) {
    AuthenticatePlain(UserId(), Password());
  } else {
    AuthenticateLogin(UserId(), Password());
  }
  authenticated_ = true;
  return true;
}

void TSMTPClient::AuthenticateLogin(const std::string& user, const std::string& password) {
  SendCommand("auth LOGIN", kReplyAuthPrompt);
  SendCommand(Base64Encode(user), kReplyAuthPrompt);
  SendCommand(Base64Encode(password), kReplyAuthSucceeded);
}

void TSMTPClient::AuthenticatePlain(const std::string& user, const std::string& password) {
  // No authorisation identity: the server takes the one of the user name.
  std::string credentials(1, '\0');
  credentials += user;
  credentials += '\0';
  credentials += password;
  SendCommand("auth PLAIN " + Base64Encode(credentials), kReplyAuthSucceeded);
}

void TSMTPClient::Disconnect() {
  try {
    if (Connected()) WriteLine("Quit");
  } catch (...) {
    // The server may be gone already; the socket is closed below either way.
  }
  TTCPClient::Disconnect();
  // Cleared so the next connection signs in again.
  authenticated_ = false;
}

}  // namespace velloran
