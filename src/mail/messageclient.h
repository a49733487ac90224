// A line connection that can write a whole message: the base of the SMTP and
// POP3 clients.
#pragma once

#include <string>

#include "core/clock.h"
#include "mail/mailmessage.h"
#include "platform/net/tcpclient.h"

namespace velloran {

// How a mail client secures its connection; the numbers are those of the
// settings `Security` and `Pop3Security`.
enum class TConnectionSecurity {
  csPlain = 0,     // clear text throughout
  csStartTLS = 1,  // clear text until the client asks for TLS (STARTTLS, STLS)
  csTLS = 2,       // TLS from the first byte
};

class TMessageClient : public TTCPClient {
 public:
  explicit TMessageClient(int port) : TTCPClient(port) {}

  // csPlain by default. csTLS also sets UseTLS; with csStartTLS the client
  // switches to TLS during its greeting and never goes on in clear text
  // when the server does not offer the switch.
  TConnectionSecurity Security() const { return security_; }
  void SetSecurity(TConnectionSecurity security);

  // The account signed in with.
  const std::string& UserId() const { return user_id_; }
  void SetUserId(const std::string& user) { user_id_ = user; }
  const std::string& Password() const { return password_; }
  void SetPassword(const std::string& password) { password_ = password; }

  // The clock that dates messages sent with UseNowForDate; the system clock
  // unless a test sets another (which must outlive the client).
  void SetClock(const Clock* clock);

  // Writes the message's lines (ComposeMessageLines) with the system's header
  // charset, each followed by CR LF; a line beginning with "." gets one more
  // "." in front. Raises as ComposeMessageLines (nothing written then) and
  // as WriteLines.
  void WriteMessage(const TMailMessage& message);

 protected:
  // The lines WriteMessage writes.
  std::vector<std::string> MessageDataLines(const TMailMessage& message) const;

 private:
  TConnectionSecurity security_ = TConnectionSecurity::csPlain;
  const Clock* clock_ = nullptr;
  std::string user_id_;
  std::string password_;
};

// The line as sent inside the data of a message: one more "." in front when
// it begins with ".".
std::string DotStuffed(std::string line);

}  // namespace velloran
