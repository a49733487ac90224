// The mail clients over TLS against real servers on 127.0.0.1 that show the
// test certificates: aiosmtpd with STARTTLS and with TLS from the first
// byte, dovecot with STLS and POP3S.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "mail/mailmessage.h"
#include "mail/pop3client.h"
#include "mail/smtpclient.h"
#include "platform/net/neterrors.h"
#include "support/casename.h"
#include "support/fakeclock.h"
#include "support/mail/pop3testserver.h"
#include "support/mail/smtptestserver.h"
#include "support/mail/testcertificates.h"

namespace velloran {
namespace {

using testkit::PrintTo;

using testkit::Pop3TestServer;
using testkit::Pop3TestServerOptions;
using testkit::Pop3Tls;
using testkit::ReceivedMessage;
using testkit::SharedTestCertificates;
using testkit::SmtpTestServer;
using testkit::SmtpTestServerOptions;
using testkit::SmtpTls;
using testkit::TestCertificate;

// Runs `action` and returns what() of an Error it throws, or "(no error)" when nothing is thrown.
// Exceptions of other types propagate and fail the test.
template <typename Error>
std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& error) {
    return error.what();
  }
  return "(no error)";
}

// A client that trusts the test CA and reaches the server as "localhost".
template <typename Client>
void Configure(Client& client, int port, TConnectionSecurity security) {
  client.SetHost("localhost");
  client.SetPort(port);
  client.SetSecurity(security);
  client.SetCAFile(SharedTestCertificates().CAFile());
  client.SetReplyTimeout(std::chrono::seconds(10));
}

// Certificate defaults to the valid one, so only refusal tests name another.
SmtpTestServerOptions SmtpOptions(SmtpTls tls,
                                  TestCertificate certificate = TestCertificate::kValid) {
  SmtpTestServerOptions options;
  options.tls = tls;
  options.certificate = certificate;
  return options;
}

TMailMessage Notification(const std::string& subject, const std::string& body) {
  TMailMessage message;
  message.Recipients.push_back({"5551234567@sms.example.net", ""});
  message.From.Address = "velloran@example.org";
  message.Subject = subject;
  message.SetBodyText(body);
  return message;
}

// Same TZ pinning as the plain SMTP fixture, so the Date header reads -0500.
class SecureSmtp : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_tz_ = tz;
    setenv("TZ", "EST5", 1);
    tzset();
  }
  void TearDown() override {
    saved_tz_ ? setenv("TZ", saved_tz_->c_str(), 1) : unsetenv("TZ");
    tzset();
  }

  // A client signed in as the server's account, dated by the fake clock.
  void Prepare(TSMTPClient& client, const SmtpTestServer& server, TConnectionSecurity security) {
    Configure(client, server.port(), security);
    client.SetUserId(server.options().user);
    client.SetPassword(server.options().password);
    client.SetAuthenticationType(TAuthenticationType::atLogin);
    client.SetClock(&clock_);
  }

  // Connect, send, and always disconnect, as the notification sender does.
  static void Send(TSMTPClient& client, TMailMessage& message) {
    client.Connect();
    try {
      client.SendMail(message);
    } catch (...) {
      client.Disconnect();
      throw;
    }
    client.Disconnect();
  }

  testkit::FakeClock clock_{EncodeDate(2026, 12, 7) + EncodeTime(14, 5, 9)};

 private:
  std::optional<std::string> saved_tz_;
};

struct SecureModeCase {
  const char* name;
  SmtpTls server;
  TConnectionSecurity client;
};

// Joins the fixture's TZ handling and clock with one SecureModeCase row.
class SecureSmtpMode : public SecureSmtp, public ::testing::WithParamInterface<SecureModeCase> {};

TEST_P(SecureSmtpMode, DeliversTheMessageExactlyAsBuilt) {
  SmtpTestServer server(SmtpOptions(GetParam().server));
  TSMTPClient client;
  Prepare(client, server, GetParam().client);
  TMailMessage message =
      Notification("10:00 @loc:Room 4: Review R\xC3\xA9sum\xC3\xA9 draft", "first\n.\nlast");
  Send(client, message);
  const std::vector<ReceivedMessage> received = server.Messages();
  ASSERT_EQ(received.size(), 1u) << server.LogText();
  // `tls` is the protocol version the server recorded for the session, so a plain connection would
  // fail here even if the data matched.
  EXPECT_EQ(received[0].tls, "TLSv1.3");
  EXPECT_EQ(received[0].login, server.options().user);
  EXPECT_EQ(received[0].rcpt_to, std::vector<std::string>{"5551234567@sms.example.net"});
  EXPECT_EQ(received[0].data,
            "From: velloran@example.org\r\n"
            "Subject: 10:00 @loc:Room 4: Review =?UTF-8?Q?R=C3=A9sum=C3=A9?= draft\r\n"
            "To: 5551234567@sms.example.net\r\n"
            "Date: Mon, 7 Dec 2026 14:05:09 -0500\r\n"
            "X-Priority: 3\r\n"
            "X-Library: Velloran Mail 1.0\r\n"
            "\r\n"
            "first\r\n"
            ".\r\n"
            "last\r\n");
}

INSTANTIATE_TEST_SUITE_P(Modes, SecureSmtpMode,
                         ::testing::Values(SecureModeCase{"StartTls", SmtpTls::kStartTls,
                                                          TConnectionSecurity::csStartTLS},
                                           SecureModeCase{"ImplicitTls", SmtpTls::kImplicit,
                                                          TConnectionSecurity::csTLS}),
                         [](const auto& info) { return std::string(info.param.name); });

// The server offers no AUTH LOGIN, so even with atLogin configured the client must sign in another
// way, here AUTH PLAIN per the test name, and the server still records the account.
TEST_F(SecureSmtp, AuthPlainWhereLoginIsNotOffered) {
  SmtpTestServerOptions options = SmtpOptions(SmtpTls::kStartTls);
  options.without_login = true;
  SmtpTestServer server(options);
  TSMTPClient client;
  Prepare(client, server, TConnectionSecurity::csStartTLS);
  TMailMessage message = Notification("plain", "");
  Send(client, message);
  const std::vector<ReceivedMessage> received = server.Messages();
  ASSERT_EQ(received.size(), 1u) << server.LogText();
  EXPECT_EQ(received[0].login, server.options().user);
}

// Default options give a server without TLS. Because STARTTLS was required, the client stops with
// ETLSNotOffered before any mail command, and the socket is freed.
TEST_F(SecureSmtp, AServerWithoutStartTlsIsRefusedAndNothingIsSent) {
  SmtpTestServerOptions options;
  options.allow_anonymous = true;
  SmtpTestServer server(options);
  TSMTPClient client;
  Prepare(client, server, TConnectionSecurity::csStartTLS);
  TMailMessage message = Notification("never", "");
  EXPECT_EQ(MessageOf<ETLSNotOffered>([&] { Send(client, message); }),
            "The server does not offer STARTTLS, so the connection cannot be secured. Nothing "
            "was sent.");
  EXPECT_FALSE(client.SocketAllocated());
  EXPECT_TRUE(server.Messages().empty());
}

TEST_F(SecureSmtp, APlainServerAskedForTlsIsNamed) {
  SmtpTestServerOptions options;
  options.allow_anonymous = true;
  SmtpTestServer server(options);
  TSMTPClient client;
  Prepare(client, server, TConnectionSecurity::csTLS);
  TMailMessage message = Notification("never", "");
  // TLS from the first byte against a plain server: the handshake error is reported with a
  // readable reason.
  EXPECT_EQ(MessageOf<ETLSError>([&] { Send(client, message); }),
            "TLS handshake failed: the server does not answer in TLS on this port (wrong version "
            "number).");
  EXPECT_TRUE(server.Messages().empty());
}

struct RefusedCase {
  const char* name;
  TestCertificate certificate;
  const char* message;
};

class SecureSmtpRefused : public SecureSmtp, public ::testing::WithParamInterface<RefusedCase> {};

// Each bad certificate fails with ECertificateError naming the reason, and nothing reaches the
// server.
TEST_P(SecureSmtpRefused, TheCertificateIsRefusedWithItsReason) {
  SmtpTestServer server(SmtpOptions(SmtpTls::kStartTls, GetParam().certificate));
  TSMTPClient client;
  Prepare(client, server, TConnectionSecurity::csStartTLS);
  TMailMessage message = Notification("never", "");
  EXPECT_EQ(MessageOf<ECertificateError>([&] { Send(client, message); }), GetParam().message);
  EXPECT_FALSE(client.SocketAllocated());
  EXPECT_TRUE(server.Messages().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Certificates, SecureSmtpRefused,
    ::testing::Values(
        RefusedCase{"Untrusted", TestCertificate::kSelfSigned,
                    "The certificate of localhost was issued by an unknown authority."},
        RefusedCase{"WrongHost", TestCertificate::kWrongHost,
                    "The server's certificate is not made out for localhost."},
        RefusedCase{"Expired", TestCertificate::kExpired,
                    "The certificate of localhost has expired."}),
    [](const auto& info) { return std::string(info.param.name); });

// Two messages in the mailbox, as the counting tests expect.
Pop3TestServerOptions Pop3Options(Pop3Tls tls,
                                  TestCertificate certificate = TestCertificate::kValid) {
  Pop3TestServerOptions options;
  options.messages = 2;
  options.tls = tls;
  options.certificate = certificate;
  return options;
}

// The POP3 counterpart of SecureSmtp::Prepare: the same trust settings plus the server's account.
void Prepare(TPOP3Client& client, const Pop3TestServer& server, TConnectionSecurity security) {
  Configure(client, server.port(), security);
  client.SetUserId(server.options().user);
  client.SetPassword(server.options().password);
}

// Whether the server's log holds `text` within a second or two: dovecot's
// log process writes a moment after the event.
bool LogSoonHolds(const Pop3TestServer& server, const std::string& text) {
  // Polls every 20 ms for up to two seconds and returns true as soon as the text appears.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (server.LogText().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

struct Pop3ModeCase {
  const char* name;
  Pop3Tls server;
  TConnectionSecurity client;
};

class SecurePop3Mode : public ::testing::TestWithParam<Pop3ModeCase> {};

TEST_P(SecurePop3Mode, SignsInCountsAndSignsOut) {
  Pop3TestServer server(Pop3Options(GetParam().server));
  TPOP3Client client;
  Prepare(client, server, GetParam().client);
  client.Connect();
  // Secured() must be true right after Connect in both modes.
  EXPECT_TRUE(client.Secured());
  EXPECT_EQ(client.CountMessages(), 2);
  client.Disconnect();
  EXPECT_FALSE(client.SocketAllocated());
  // Dovecot counts a connection from this machine as secure without TLS;
  // its log tells whether the sign-in really came through TLS.
  EXPECT_TRUE(LogSoonHolds(server, "Login: user=<notifier>, method=PLAIN")) << server.LogText();
  const std::string log = server.LogText();
  const size_t login = log.find("Login: user=<notifier>");
  // The search starts at the login entry, so ", TLS," must follow it. If no login entry was found,
  // find from npos returns npos and this check fails too.
  EXPECT_NE(log.find(", TLS,", login), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SecurePop3Mode,
    ::testing::Values(Pop3ModeCase{"Stls", Pop3Tls::kStls, TConnectionSecurity::csStartTLS},
                      Pop3ModeCase{"Pop3s", Pop3Tls::kImplicit, TConnectionSecurity::csTLS}),
    [](const auto& info) { return std::string(info.param.name); });

// STARTTLS was required but the server offers no STLS. The client must stop before sending USER,
// which the absence of the user name in the log confirms.
TEST(SecurePop3, AServerWithoutStlsIsRefusedBeforeTheUserName) {
  Pop3TestServer server(Pop3Options(Pop3Tls::kNone));
  TPOP3Client client;
  Prepare(client, server, TConnectionSecurity::csStartTLS);
  EXPECT_EQ(MessageOf<ETLSNotOffered>([&] { client.Connect(); }),
            "The server does not offer STLS, so the connection cannot be secured. Nothing was "
            "sent.");
  EXPECT_FALSE(client.SocketAllocated());
  EXPECT_EQ(server.LogText().find("user=<notifier>"), std::string::npos) << server.LogText();
}

TEST(SecurePop3, AnUntrustedCertificateIsRefused) {
  Pop3TestServer server(Pop3Options(Pop3Tls::kImplicit, TestCertificate::kSelfSigned));
  TPOP3Client client;
  Prepare(client, server, TConnectionSecurity::csTLS);
  try {
    client.Connect();
    FAIL() << "the certificate was accepted";
  } catch (const ECertificateError& error) {
    // Problem() gives the reason as a value, kUnknownIssuer for a self-signed certificate.
    EXPECT_EQ(error.Problem(), TCertificateProblem::kUnknownIssuer);
  }
  EXPECT_FALSE(client.SocketAllocated());
}

}  // namespace
}  // namespace velloran
