#include "mail/smtpclient.h"

#include <algorithm>
#include <cctype>

#include "mail/base64.h"
#include "mail/mailaddress.h"
#include "platform/net/hostaddress.h"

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

// The mechanisms named by one EHLO line ("250-AUTH LOGIN PLAIN",
// "250-AUTH=LOGIN"); none when the line is not an AUTH line.
std::vector<std::string> MechanismsOf(std::string_view line) {
  const std::string upper = Upper(line);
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
    Disconnect();
    throw;
  }
}

void TSMTPClient::Greet() {
  ReadReply({kReplyGreeting});
  auth_schemes_.clear();
  const std::string host_name = LocalHostName();
  if (SendCommand("ehlo " + host_name) == kReplyOk) {
    ReadAuthSchemes();
  } else {
    SendCommand("Helo " + host_name, kReplyOk);
  }
}

void TSMTPClient::ReadAuthSchemes() {
  const std::vector<std::string>& lines = ReplyLines();
  for (size_t i = 1; i < lines.size(); ++i) {
    for (std::string& mechanism : MechanismsOf(lines[i])) {
      if (std::find(auth_schemes_.begin(), auth_schemes_.end(), mechanism) == auth_schemes_.end()) {
        auth_schemes_.push_back(std::move(mechanism));
      }
    }
  }
}

void TSMTPClient::SendMail(TMailMessage& message) {
  SendCommand("Rset");
  if (ShouldAuthenticate()) Authenticate();
  SendEnvelope(message);
  SendData(message);
}

bool TSMTPClient::ShouldAuthenticate() const {
  const bool offered =
      std::find(auth_schemes_.begin(), auth_schemes_.end(), "LOGIN") != auth_schemes_.end();
  return AuthenticationType() == TAuthenticationType::atLogin && offered && !authenticated_;
}

void TSMTPClient::SendEnvelope(const TMailMessage& message) {
  CheckEnvelopeAddress(message.From.Address, "sender");
  for (const TEMailAddressList* list : {&message.Recipients, &message.CCList, &message.BccList}) {
    for (const TEMailAddressItem& item : *list) CheckEnvelopeAddress(item.Address, "recipient");
  }
  SendCommand("Mail from:<" + message.From.Address + ">", kReplyOk);
  for (const TEMailAddressList* list : {&message.Recipients, &message.CCList, &message.BccList}) {
    for (const TEMailAddressItem& item : *list) {
      SendCommand("RCPT to:<" + item.Address + ">", kReplyOk);
    }
  }
}

void TSMTPClient::SendData(TMailMessage& message) {
  SendCommand("Data", kReplyStartData);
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
  SendCommand("auth LOGIN", kReplyAuthPrompt);
  SendCommand(Base64Encode(UserId()), kReplyAuthPrompt);
  SendCommand(Base64Encode(Password()), kReplyAuthSucceeded);
  authenticated_ = true;
  return true;
}

void TSMTPClient::Disconnect() {
  try {
    if (Connected()) WriteLine("Quit");
  } catch (...) {
    // The server may be gone already; the socket is closed below either way.
  }
  TTCPClient::Disconnect();
  authenticated_ = false;
}

}  // namespace velloran
