// A real SMTP server for tests: aiosmtpd on a free port of 127.0.0.1 with
// AUTH LOGIN for one account, recording every message it accepts.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/mail/serverprocess.h"
#include "support/tempdir.h"

namespace velloran::testkit {

struct ReceivedMessage {
  std::string mail_from;
  std::vector<std::string> rcpt_to;
  std::string login;  // the authenticated user, empty without AUTH
  std::string data;   // as received: line ends kept, dot-stuffing removed
};

struct SmtpTestServerOptions {
  std::string user = "notifier";
  std::string password = "s3cret pass";
  // When false, MAIL without AUTH is refused with 530.
  bool allow_anonymous = false;
  // A fixed port to listen on; 0 takes a free one.
  int port = 0;
};

class SmtpTestServer {
 public:
  // Starts the server and waits until it accepts connections; raises
  // std::runtime_error (with the server's log) when it does not start.
  explicit SmtpTestServer(SmtpTestServerOptions options = {});
  ~SmtpTestServer();

  int port() const { return port_; }
  const SmtpTestServerOptions& options() const { return options_; }

  // The messages accepted so far, in order of arrival.
  std::vector<ReceivedMessage> Messages() const;
  std::string LogText() const;

 private:
  SmtpTestServerOptions options_;
  TempDir folder_;
  int port_ = 0;
  std::unique_ptr<ServerProcess> process_;
};

// True when this process may listen on `port` of 127.0.0.1 (the SMTP port
// 25 needs privileges and must be free).
bool CanListenOnPort(int port);

// The aiosmtpd script in the source tree named by VELLORAN_SOURCE_DIR, or
// else in the tree these tests were built from.
std::string SmtpServerScript();

}  // namespace velloran::testkit
