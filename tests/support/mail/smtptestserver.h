// A real SMTP server for tests: aiosmtpd on a free port of 127.0.0.1 with
// AUTH LOGIN and PLAIN for one account, in plain text, with STARTTLS or with
// TLS from the first byte, recording every message it accepts.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/mail/serverprocess.h"
#include "support/mail/testcertificates.h"
#include "support/tempdir.h"

namespace velloran::testkit {

struct ReceivedMessage {
  std::string mail_from;
  std::vector<std::string> rcpt_to;
  std::string login;  // the authenticated user, empty without AUTH
  std::string tls;    // the TLS version it came through ("TLSv1.3"), empty in plain text
  std::string data;   // as received: line ends kept, dot-stuffing removed
};

enum class SmtpTls {
  kNone,      // plain text, no STARTTLS offered
  kStartTls,  // STARTTLS offered and required before AUTH and MAIL
  kImplicit,  // TLS from the first byte
};

struct SmtpTestServerOptions {
  std::string user = "notifier";
  std::string password = "s3cret pass";
  // When false, MAIL without AUTH is refused with 530.
  bool allow_anonymous = false;
  // A fixed port to listen on; 0 takes a free one.
  int port = 0;
  SmtpTls tls = SmtpTls::kNone;
  // The certificate shown with TLS (one of the shared test certificates).
  TestCertificate certificate = TestCertificate::kValid;
  // When true, only AUTH PLAIN is offered.
  bool without_login = false;
  // While this file exists, every recipient is refused with the reply in
  // its first line ("451 4.3.0 Try again later"); empty: none is refused.
  std::string refuse_file;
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
