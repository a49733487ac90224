// A line connection that can write a whole message: the base of the SMTP and
// POP3 clients.
#pragma once

#include <string>

#include "core/clock.h"
#include "mail/mailmessage.h"
#include "platform/net/tcpclient.h"

namespace velloran {

class TMessageClient : public TTCPClient {
 public:
  explicit TMessageClient(int port) : TTCPClient(port) {}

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
  const Clock* clock_ = nullptr;
  std::string user_id_;
  std::string password_;
};

// The line as sent inside the data of a message: one more "." in front when
// it begins with ".".
std::string DotStuffed(std::string line);

}  // namespace velloran
