/*
 * Takes a POP3 session only far enough to sign in and read the mailbox count. Connect opens the
 * socket and runs SignIn, and CountMessages sends STAT and parses the reply through ParseCount and
 * StrToInt. A failure after the socket opens ends in Disconnect before the error is rethrown.
 */
#include "mail/pop3client.h"

#include <charconv>

#include "mail/mailerrors.h"
#include "platform/net/neterrors.h"

namespace velloran {
namespace {

constexpr int kReplyPositive = 1;

}  // namespace

int StrToInt(const std::string& text) {
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  // from_chars takes no leading "+", so it is skipped first, except when alone or before "-": "+5"
  // gives 5, while "+" and "+-5" fail.
  if (begin != end && *begin == '+' && end - begin > 1 && begin[1] != '-') ++begin;
  int value = 0;
  const auto [stopped, error] = std::from_chars(begin, end, value);
  // Empty text, trailing characters ("12a") and values beyond int all raise.
  if (begin == end || error != std::errc() || stopped != end) throw EConvertError(text);
  return value;
}

int TPOP3Client::UsualPort(TConnectionSecurity security) {
  return security == TConnectionSecurity::csTLS ? kImplicitTLSPort : kDefaultPort;
}

void TPOP3Client::Connect() {
  TTCPClient::Connect();
  try {
    SignIn();
  } catch (...) {
    try {
      Disconnect();
    } catch (...) {
      // The sign-in error is the one to report.
    }
    throw;
  }
}

void TPOP3Client::SignIn() {
  ReadReply({kReplyPositive});
  // STLS comes before USER and PASS, so the credentials go only over TLS with csStartTLS.
  if (Security() == TConnectionSecurity::csStartTLS) SwitchToTLS();
  SendCommand("USER " + UserId(), kReplyPositive);
  SendCommand("PASS " + Password(), kReplyPositive);
}

void TPOP3Client::SwitchToTLS() {
  if (SendCommand("STLS") != kReplyPositive) throw ETLSNotOffered("STLS");
  StartTLS();
}

int TPOP3Client::CountMessages() {
  try {
    SendCommand("STAT", kReplyPositive);
    return ParseCount();
  } catch (...) {
    try {
      Disconnect();
    } catch (...) {
      // The first error is the one to report.
    }
    throw;
  }
}

int TPOP3Client::ParseCount() const {
  const std::string& line = ReplyLines().back();
  if (line.empty()) return 0;
  // For "+OK 3 120" (9 characters), the part is "3 12" and the count 3. A line of five or fewer
  // characters gives "", which StrToInt rejects.
  const std::string part = line.size() > 5 ? line.substr(4, line.size() - 5) : std::string();
  return StrToInt(part.substr(0, part.find(' ')));
}

void TPOP3Client::Disconnect() {
  if (!SocketAllocated() && !ClosedGracefully()) return;
  try {
    WriteLine("Quit");
  } catch (...) {
    // The socket is closed even when writing Quit fails, and the write error is then rethrown.
    TTCPClient::Disconnect();
    throw;
  }
  TTCPClient::Disconnect();
}

}  // namespace velloran
