// A line connection that can write a whole message: the base of the SMTP and
// POP3 clients.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "core/clock.h"
#include "mail/mailmessage.h"
#include "platform/net/tcpclient.h"

namespace velloran {

class TMessageClient : public TTCPClient {
 public:
  explicit TMessageClient(int port) : TTCPClient(port) {}

  // The account signed in with, set from any thread while the client may be
  // in use on another; each read returns a whole value.
  std::string UserId() const;
  void SetUserId(const std::string& user);
  std::string Password() const;
  void SetPassword(const std::string& password);

  // The clock that dates messages sent with UseNowForDate; the system clock
  // unless a test sets another (which must outlive the client).
  void SetClock(const Clock* clock);

  // Writes the message's lines (ComposeMessageLines) with the system's header
  // charset, each followed by CR LF; a line beginning with "." gets one more
  // "." in front. Raises as ComposeMessageLines (nothing written then) and
  // as WriteLines.
  void WriteMessage(const TMailMessage& message);

 protected:
  struct Credentials {
    std::string user;
    std::string password;
  };
  // User and password taken together, so a sign-in never mixes two settings.
  Credentials CredentialsCopy() const;

  // The lines WriteMessage writes.
  std::vector<std::string> MessageDataLines(const TMailMessage& message) const;

 private:
  std::atomic<const Clock*> clock_{nullptr};
  mutable std::mutex account_mutex_;
  std::string user_id_;
  std::string password_;
};

// The line as sent inside the data of a message: one more "." in front when
// it begins with ".".
std::string DotStuffed(std::string line);

}  // namespace velloran
