// A real POP3 server for tests: dovecot on a free port of 127.0.0.1 with
// one account in a passwd file and its maildir in a temporary folder, in
// plain text, with STLS required before the sign-in, or with TLS from the
// first byte (POP3S). Works
// as root (mail owned by the "dovecot" user, logins as "dovenull") and as an
// ordinary user (everything as that user).
#pragma once

#include <memory>
#include <string>

#include "support/mail/serverprocess.h"
#include "support/mail/testcertificates.h"
#include "support/tempdir.h"

namespace velloran::testkit {

enum class Pop3Tls {
  kNone,      // plain text, no STLS
  kStls,      // STLS offered; no sign-in before it
  kImplicit,  // TLS from the first byte
};

struct Pop3TestServerOptions {
  std::string user = "notifier";
  std::string password = "s3cret";
  // Messages put in the mailbox before the server starts.
  int messages = 0;
  Pop3Tls tls = Pop3Tls::kNone;
  // The certificate shown with TLS (one of the shared test certificates).
  TestCertificate certificate = TestCertificate::kValid;
  // IMAP instead of POP3 (STLS then stands for STARTTLS, POP3S for IMAPS).
  bool imap = false;
};

class Pop3TestServer {
 public:
  // Starts dovecot and waits until it accepts connections; raises
  // std::runtime_error (with its log) when it does not start.
  explicit Pop3TestServer(Pop3TestServerOptions options = {});
  ~Pop3TestServer();

  int port() const { return port_; }
  const Pop3TestServerOptions& options() const { return options_; }
  std::string LogText() const;
  // Puts a message into the account's mailbox as a delivery would (new/).
  void Deliver(const std::string& name, const std::string& message) const;
  // The account's Maildir on the server's side.
  std::filesystem::path MailboxFolder() const { return folder_ / "mail" / options_.user; }

 private:
  void WriteMailbox() const;
  void WriteConfig(int port) const;

  Pop3TestServerOptions options_;
  TempDir folder_;
  int port_ = 0;
  std::unique_ptr<ServerProcess> process_;
};

}  // namespace velloran::testkit
