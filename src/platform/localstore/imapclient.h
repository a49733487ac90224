// A small IMAP client for reading an inbox without changing it: the
// mailbox is opened with EXAMINE (read-only), headers are fetched with
// BODY.PEEK, and nothing is ever stored, expunged or flagged. It runs on
// the connection layer (a line, a counted literal, every wait bounded; TLS
// from the same OpenSSL code as the mail clients).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/net/tcpclient.h"

namespace velloran {

// The server answered NO or BAD, or something that is not IMAP.
class EImapError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One response as the server sent it: the tag ("*", "+" or a command's
// tag), the text after it with each literal replaced by a NUL byte, and the
// literals in order.
struct ImapResponse {
  std::string tag;
  std::string text;
  std::vector<std::string> literals;
};

// A literal larger than this is refused (EImapError): only header blocks
// are asked for.
inline constexpr std::size_t kMaxImapLiteralBytes = 1u << 20;
// A response with more literals than this is refused.
inline constexpr std::size_t kMaxImapLiterals = 64;

// Reads one whole response from `connection` (literals included). Raises
// EImapError for a literal beyond the limits or a malformed one, and what
// the connection raises.
ImapResponse ReadImapResponse(TTCPConnection& connection);

// How the connection is secured: TLS from the first byte (imaps://), or
// STARTTLS before signing in (imap://; only a loopback server may go on in
// clear text when it does not offer it).
enum class ImapSecurity { kImplicitTls, kStartTls };

struct ImapAccount {
  std::string host;
  int port = 993;
  ImapSecurity security = ImapSecurity::kImplicitTls;
  std::string user;
  std::string password;
  std::string mailbox = "INBOX";
  std::string ca_file;
  std::chrono::milliseconds time_limit{30000};
};

// A message's headers as fetched.
struct ImapHeaders {
  std::uint32_t uid = 0;
  bool seen = false;
  std::string header_block;
};

class ImapClient {
 public:
  explicit ImapClient(ImapAccount account);
  ~ImapClient();

  // Connects, secures the connection, signs in (AUTHENTICATE PLAIN when
  // offered, else LOGIN) and EXAMINEs the mailbox. Raises EImapError (a
  // refusal, STARTTLS not offered by a server that is not this machine)
  // or what the connection raises.
  void Open();
  // UIDs of the unseen messages received since `since` (a day,
  // "13-Dec-2026").
  std::vector<std::uint32_t> SearchUnseenSince(const std::string& since);
  // The header fields of those messages (BODY.PEEK: nothing is marked
  // read).
  std::vector<ImapHeaders> FetchHeaders(const std::vector<std::uint32_t>& uids);
  // Waits in IDLE for at most `limit` (the server must offer IDLE); true
  // when the server told of a change to the mailbox (EXISTS, RECENT or
  // EXPUNGE).
  bool IdleFor(std::chrono::milliseconds limit);
  bool Offers(const std::string& capability) const;
  // Any thread: ends a wait of the client at once (see
  // TTCPConnection::Interrupt); the waiting call then raises.
  void Interrupt() { connection_.Interrupt(); }
  // LOGOUT and close; never raises.
  void Close();

 private:
  std::string Command(const std::string& line, std::vector<ImapResponse>* untagged = nullptr);
  void ReadCapabilities(const ImapResponse& response);
  void SignIn();

  ImapAccount account_;
  TTCPClient connection_;
  std::vector<std::string> capabilities_;
  int next_tag_ = 1;
};

// The IMAP date of a day ("1-Feb-2026") from the date's parts.
std::string ImapDate(int year, int month, int day);
// A quoted IMAP string.
std::string ImapQuoted(const std::string& text);

}  // namespace velloran
