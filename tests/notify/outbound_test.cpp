// Notices leaving as e-mail, through real SMTP and POP3 servers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <optional>
#include <thread>

#include "mail/mailaddress.h"
#include "mail/pop3client.h"
#include "mail/smtpclient.h"
#include "notify/delivery.h"
#include "notify/notifylist.h"
#include "platform/net/neterrors.h"
#include "support/fakehost.h"
#include "support/mail/pop3testserver.h"
#include "support/mail/scriptedserver.h"
#include "support/mail/smtptestserver.h"
#include "support/mail/testcertificates.h"
#include "support/processorrun.h"

namespace velloran {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testkit::FakeHost;
using testkit::Pop3TestServer;
using testkit::SmtpTestServer;
using testkit::SmtpTestServerOptions;

// A phone-style address, used as the envelope recipient and looked for in log lines and in the
// received messages.
constexpr const char* kRecipient = "5551234567@messaging.sprintpcs.com";

TNotice Notice(NoticeKind kind, const std::string& text) {
  // Only Kind and Text are set; the other TNotice members keep their defaults.
  TNotice notice;
  notice.Kind = kind;
  notice.Text = text;
  return notice;
}

// "notice 0", "notice 1", ... (appended, not prefixed: GCC 12 at -O3 warns
// wrongly about a literal prefixed to a temporary string).
std::string Numbered(const char* prefix, int i) {
  std::string name = prefix;
  name += std::to_string(i);
  return name;
}

// An account on the test servers.
class Delivery : public ::testing::Test {
 protected:
  // `pop3_password`, when not empty, is the account's password instead of
  // the SMTP server's.
  void UseServers(const SmtpTestServer& smtp, bool must_sign_in, const Pop3TestServer* pop3,
                  const std::string& pop3_password) {
    // Both servers are reached on the loopback address, each on the port it reports.
    account_.Server = "127.0.0.1";
    account_.Port = smtp.port();
    account_.FromEmail = "agent@example.org";
    account_.UserName = "notifier";
    // Example: Pop3SignInComesFirstAndItsFailureStopsTheSend passes "wrong password", which the
    // POP3 server refuses before SMTP is reached.
    account_.Pass = pop3_password.empty() ? smtp.options().password : pop3_password;
    account_.MustSignIn = must_sign_in;
    // POP3 sign-in is turned on exactly when a POP3 server is given, and its port is set only in
    // that case.
    account_.Pop3Signin = pop3 != nullptr;
    account_.Pop3Server = "127.0.0.1";
    if (pop3 != nullptr) account_.Pop3Port = pop3->port();
  }
  void Deliver(const std::string& recipient, const std::string& subject) {
    // Every line DeliverMessage logs is collected in log_, so tests can check the order of steps.
    // The body is empty.
    DeliverMessage(
        account_, [this](const std::string& line) { log_.push_back(line); }, recipient, subject,
        "");
  }

  TMailAccount account_;
  std::vector<std::string> log_;
};

// The address goes into the envelope as it is: one that could change the
// commands is refused before the POP3 sign-in and the SMTP connection.
TEST(DeliveryAddresses, AnUnsafeAddressIsRefusedBeforeAnyConnection) {
  // The listener is bound to port 0 on loopback, and getsockname reads back the port it was given.
  // This leaves a real address that would accept a connection if one were tried.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  TMailAccount account;
  account.Server = account.Pop3Server = "127.0.0.1";
  // SMTP and POP3 share the listener's port, so a connection attempt by either would show.
  account.Port = account.Pop3Port = ntohs(address.sin_port);
  account.Pop3Signin = true;
  account.FromEmail = "agent@example.org";
  const auto deliver = [&account](const std::string& recipient) {
    DeliverMessage(
        account, [](const std::string&) {}, recipient, "subject", "");
  };
  // The CR LF would start a new command line in the session.
  EXPECT_THROW(deliver(std::string("5551234567@vtext.com\r\nRCPT to:<x@y.org")), EInvalidAddress);
  // A space in the address is refused as well.
  EXPECT_THROW(deliver("a b@vtext.com"), EInvalidAddress);
  // The sender is checked too: the '>' would close the address bracket and add a parameter after
  // it.
  account.FromEmail = "agent@example.org> SIZE=1";
  EXPECT_THROW(deliver("5551234567@vtext.com"), EInvalidAddress);
  pollfd pending{listener, POLLIN, 0};
  // A zero-timeout poll finds no pending connection, even though listen queues connections without
  // any accept.
  EXPECT_EQ(::poll(&pending, 1, 0), 0) << "no connection was made";
  ::close(listener);
}

TEST_F(Delivery, WithAuthenticationTheNoticeArrivesAndTheStepsAreLoggedInOrder) {
  SmtpTestServer smtp;
  UseServers(smtp, /*must_sign_in=*/true, nullptr, "");
  Deliver(kRecipient, "10:00:00@loc:Room 4:Planning ");
  // With MustSignIn set and no POP3 server, the log shows the authentication, sending and sent
  // steps, each followed by the recipient.
  EXPECT_THAT(log_,
              ElementsAre(std::string("Authentication ") + kRecipient,
                          std::string("Sending ") + kRecipient, std::string("Sent ") + kRecipient));
  const auto messages = smtp.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].login, "notifier");
  EXPECT_EQ(messages[0].mail_from, "agent@example.org");
  EXPECT_THAT(messages[0].rcpt_to, ElementsAre(kRecipient));
  // The subject arrives with its trailing space no longer present in this substring check, which
  // looks only for the text before it.
  EXPECT_THAT(messages[0].data, HasSubstr("Subject: 10:00:00@loc:Room 4:Planning"));
  EXPECT_THAT(messages[0].data, HasSubstr("To: " + std::string(kRecipient)));
}

TEST_F(Delivery, WithoutMustSignInNoAuthenticationIsTried) {
  SmtpTestServerOptions options;
  // Without this the server would refuse mail from a client that does not sign in.
  options.allow_anonymous = true;
  SmtpTestServer smtp(options);
  UseServers(smtp, /*must_sign_in=*/false, nullptr, "");
  Deliver(kRecipient, "subject");
  EXPECT_THAT(log_,
              ElementsAre(std::string("Sending ") + kRecipient, std::string("Sent ") + kRecipient));
  const auto messages = smtp.Messages();
  ASSERT_EQ(messages.size(), 1u);
  // An empty login shows that no sign-in was attempted.
  EXPECT_EQ(messages[0].login, "");
}

TEST_F(Delivery, Pop3SignInComesFirstAndItsFailureStopsTheSend) {
  SmtpTestServer smtp;
  testkit::Pop3TestServerOptions pop_options;
  pop_options.password = "pop-secret";
  Pop3TestServer pop3(pop_options);
  UseServers(smtp, true, &pop3, "wrong password");
  try {
    Deliver(kRecipient, "subject");
    FAIL() << "a refused sign-in must fail the send";
  } catch (const EDeliveryFailure& e) {
    // rfind at position 0 checks that the message starts with the POP3 server's -ERR reply.
    EXPECT_EQ(std::string(e.what()).rfind("-ERR", 0), 0u) << e.what();
    // The server and port follow the reply after a CR LF.
    EXPECT_THAT(e.what(), ::testing::EndsWith("\r\nPOP3 server 127.0.0.1, port " +
                                              std::to_string(pop3.port())));
  }
  // Only the POP3 step was logged, so SMTP was never reached, as the empty message list confirms.
  EXPECT_THAT(log_, ElementsAre(std::string("Pop Sign in") + kRecipient));
  EXPECT_TRUE(smtp.Messages().empty());
}

TEST_F(Delivery, Pop3SignInWithTheRightPasswordThenSends) {
  SmtpTestServerOptions smtp_options;
  smtp_options.password = "pop-secret";
  SmtpTestServer smtp(smtp_options);
  testkit::Pop3TestServerOptions pop_options;
  pop_options.password = "pop-secret";
  Pop3TestServer pop3(pop_options);
  // The account's one password is accepted by both servers.
  UseServers(smtp, true, &pop3, "pop-secret");
  Deliver(kRecipient, "subject");
  // The POP3 sign-in comes before SMTP authentication.
  EXPECT_THAT(log_,
              ElementsAre(std::string("Pop Sign in") + kRecipient,
                          std::string("Authentication ") + kRecipient,
                          std::string("Sending ") + kRecipient, std::string("Sent ") + kRecipient));
  EXPECT_EQ(smtp.Messages().size(), 1u);
}

// Trusts the test CA as if the system did, for the life of the object.
class SystemTrustsTheTestCA {
 public:
  SystemTrustsTheTestCA() {
    // Any existing value is saved so the destructor can put it back. A variable that was unset is
    // unset again rather than set to empty.
    if (const char* old = std::getenv("SSL_CERT_FILE")) saved_ = old;
    // The third argument of 1 replaces any existing value.
    setenv("SSL_CERT_FILE", testkit::SharedTestCertificates().CAFile().c_str(), 1);
  }
  ~SystemTrustsTheTestCA() {
    saved_ ? setenv("SSL_CERT_FILE", saved_->c_str(), 1) : unsetenv("SSL_CERT_FILE");
  }

 private:
  // Empty when SSL_CERT_FILE was unset at construction.
  std::optional<std::string> saved_;
};

TEST_F(Delivery, StartTlsAndStlsWithTheSystemsTrust) {
  // Trust is set before any server or connection exists and lasts until the end of the test.
  SystemTrustsTheTestCA trust;
  testkit::SmtpTestServerOptions smtp_options;
  smtp_options.tls = testkit::SmtpTls::kStartTls;
  smtp_options.password = "pop-secret";
  SmtpTestServer smtp(smtp_options);
  testkit::Pop3TestServerOptions pop_options;
  pop_options.password = "pop-secret";
  pop_options.tls = testkit::Pop3Tls::kStls;
  Pop3TestServer pop3(pop_options);
  UseServers(smtp, true, &pop3, "pop-secret");
  // TLS connections are made to localhost by name, replacing the address that UseServers set.
  account_.Server = "localhost";
  account_.Security = TConnectionSecurity::csStartTLS;
  account_.Pop3Server = "localhost";
  account_.Pop3Security = TConnectionSecurity::csStartTLS;
  Deliver(kRecipient, "subject");
  const auto messages = smtp.Messages();
  ASSERT_EQ(messages.size(), 1u);
  // The version the server reports for this session.
  EXPECT_EQ(messages[0].tls, "TLSv1.3");
  EXPECT_EQ(messages[0].login, "notifier");
}

TEST_F(Delivery, ACertificateTheSystemDoesNotTrustStopsTheSend) {
  // The test CA is not trusted here, because this test creates no SystemTrustsTheTestCA.
  testkit::SmtpTestServerOptions options;
  options.tls = testkit::SmtpTls::kStartTls;
  SmtpTestServer smtp(options);
  UseServers(smtp, true, nullptr, "");
  account_.Server = "localhost";
  account_.Security = TConnectionSecurity::csStartTLS;
  try {
    Deliver(kRecipient, "subject");
    FAIL() << "the test CA was trusted";
  } catch (const EDeliveryFailure& failure) {
    EXPECT_THAT(failure.what(), ::testing::EndsWith("\r\nSMTP server localhost, port " +
                                                    std::to_string(smtp.port())));
    try {
      // rethrow_if_nested rethrows the cause kept inside the delivery failure, so the inner catch
      // sees the certificate error.
      std::rethrow_if_nested(failure);
      FAIL() << "the certificate's failure is nested";
    } catch (const ECertificateError& error) {
      EXPECT_EQ(error.Problem(), TCertificateProblem::kUnknownIssuer);
    }
  }
  // The failure came after the Authentication step was logged and before anything was sent.
  EXPECT_THAT(log_, ElementsAre(std::string("Authentication ") + kRecipient));
  EXPECT_TRUE(smtp.Messages().empty());
}

// The whole path through the processor: status line, error message with its
// closing period, the debugger line only after a success.
class OutboundThroughProcessor : public testkit::ProcessorRun {
 protected:
  // Window settings that send through `server` without signing in.
  static TSettingsValues SendingThrough(const SmtpTestServer& server, const std::string& from) {
    // Starts from the test kit's window settings and changes only the server, port and sender.
    TSettingsValues s = testkit::WindowSettings();
    s.Server = "127.0.0.1";
    s.Port = server.port();
    s.FromEmail = from;
    return s;
  }
  static SmtpTestServerOptions Anonymous() {
    SmtpTestServerOptions options;
    options.allow_anonymous = true;
    return options;
  }
};

TEST_F(OutboundThroughProcessor, AnEmptyCustomAddressIsRefusedShownAndNotRetried) {
  // The script is followed step by step: after the greeting, the reset and the sender, the empty
  // recipient <> is refused with 550, and the client has to quit.
  testkit::ScriptedServer server({
      testkit::Reply("220 scripted ready"),
      testkit::Expect("ehlo *"),
      testkit::Reply("250 scripted"),
      testkit::Expect("Rset"),
      testkit::Reply("250 reset"),
      testkit::Expect("Mail from:<agent@example.org>"),
      testkit::Reply("250 ok"),
      testkit::Expect("RCPT to:<>"),
      testkit::Reply("550 No recipient given"),
      testkit::Expect("Quit"),
      testkit::Close(),
  });
  TSettingsValues s = testkit::WindowSettings();
  s.Server = "127.0.0.1";
  s.FromEmail = "agent@example.org";
  s.Service = 8;
  s.Port = server.port();
  host_.SetSettings(s);
  // The empty recipient is what the script expects as <>.
  host_.recipient = "";
  // The failure reaches the host only after the send lock is free again, so
  // a host that waits on anything the processor holds cannot deadlock it.
  std::atomic<bool> lock_free_at_report{false};
  // The lock is tested from another thread, because try_lock on a std::mutex by the thread that
  // already holds it is undefined. A second thread can see whether the lock is free at the moment
  // of the report.
  host_.on_send_failure = [this, &lock_free_at_report](const std::string&) {
    std::mutex& lock = processor_->Outbox().SendLock();
    lock_free_at_report = std::async(std::launch::async, [&lock] {
                            if (!lock.try_lock()) return false;
                            lock.unlock();
                            return true;
                          }).get();
  };
  ::testing::internal::CaptureStderr();
  // The first callback asks for a test message to the empty address, and the second stops the
  // processor.
  Run([](TOutlookProcessor& p, int n) {
    if (n == 1) p.RequestTest("", "Velloran Test message", "body");
    if (n == 2) p.StopProcessor();
  });
  EXPECT_TRUE(lock_free_at_report);
  const std::string debugger = ::testing::internal::GetCapturedStderr();
  // The server's answer, then the server and port it came from.
  const std::string failure =
      "550 No recipient given\r\nSMTP server 127.0.0.1, port " + std::to_string(server.port());
  // The host gets the failure with a closing period, while the status line gets it without one.
  EXPECT_THAT(host_.SendFailures(), ElementsAre(failure + "."));
  EXPECT_THAT(host_.StatusTexts(), ::testing::Contains(failure));
  // No success line reaches the debugger after a failed send.
  EXPECT_EQ(debugger.find(":Notificed"), std::string::npos);
  const auto m = Messages();
  // "Sending Test" appears only once, so the refusal is not retried.
  EXPECT_EQ(std::count(m.begin(), m.end(), "Sending Test"), 1);
  server.Finish();
}

TEST_F(OutboundThroughProcessor, AMeetingNoticeGoesToThePhoneAndIsReportedToTheDebugger) {
  SmtpTestServer smtp(Anonymous());
  host_.SetSettings(SendingThrough(smtp, "agent@example.org"));
  host_.recipient = kRecipient;
  ::testing::internal::CaptureStderr();
  Run([](TOutlookProcessor& p, int n) {
    if (n == 1) {
      // The notice goes straight into the outbox, and the processor is stopped on the same call.
      p.Outbox().SendNotice(Notice(NoticeKind::kMorning, "First:10:00:00@loc::Review "));
      p.StopProcessor();
    }
  });
  const std::string debugger = ::testing::internal::GetCapturedStderr();
  // The debugger line is "Event:", then the notice text, then ":Notificed" and a newline.
  EXPECT_THAT(debugger, HasSubstr("Event:First:10:00:00@loc::Review :Notificed\n"));
  const auto messages = smtp.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_THAT(messages[0].rcpt_to, ElementsAre(kRecipient));
  EXPECT_THAT(messages[0].data, HasSubstr("Subject: First:10:00:00@loc::Review"));
  // The status line shows the notice text, trailing space included.
  EXPECT_THAT(host_.StatusTexts(), ::testing::Contains("First:10:00:00@loc::Review "));
}

// Settings changed by another thread while messages go out: each message
// goes out whole with one account or the other, never with the server of
// one and the sign-in or sender of the other.
TEST_F(OutboundThroughProcessor, ASettingsChangeDuringSendsNeverMixesTwoAccounts) {
  SmtpTestServerOptions first_options;
  first_options.user = "first";
  first_options.password = "first secret";
  SmtpTestServer first(first_options);
  SmtpTestServerOptions second_options;
  second_options.user = "second";
  second_options.password = "second secret";
  SmtpTestServer second(second_options);
  // Each account signs in with its own server's user and password and has its own sender.
  const auto account_on = [](const SmtpTestServer& server, const std::string& from) {
    TSettingsValues s = SendingThrough(server, from);
    s.UserName = server.options().user;
    s.Pass = server.options().password;
    s.MustSignIn = true;
    return s;
  };
  const TSettingsValues one = account_on(first, "first@example.org");
  const TSettingsValues other = account_on(second, "second@example.org");
  host_.SetSettings(one);
  host_.recipient = kRecipient;
  constexpr int kSends = 8;
  std::atomic<bool> sending{true};
  // This keeps swapping the two accounts, as fast as it can, until sending turns false.
  std::thread flipper([&] {
    for (int i = 0; sending; ++i) host_.SetSettings(i % 2 == 0 ? other : one);
  });
  Run([&](TOutlookProcessor& p, int) {
    for (int i = 0; i < kSends; ++i)
      p.Outbox().SendNotice(Notice(NoticeKind::kMeeting, Numbered("notice ", i)));
    // This stops the flipper once all sends have been handed over.
    sending = false;
    p.StopProcessor();
  });
  // The thread is joined before the checks, so no change to the settings overlaps them.
  flipper.join();
  EXPECT_THAT(host_.SendFailures(), ::testing::IsEmpty());
  const auto first_messages = first.Messages();
  const auto second_messages = second.Messages();
  // Every notice reached one server or the other, and none was lost.
  EXPECT_EQ(first_messages.size() + second_messages.size(), static_cast<size_t>(kSends));
  // Each server may hold only messages with its own login and sender; any mix of the two accounts
  // shows up here as a mismatch.
  for (const auto& m : first_messages) {
    EXPECT_EQ(m.login, "first");
    EXPECT_EQ(m.mail_from, "first@example.org");
  }
  for (const auto& m : second_messages) {
    EXPECT_EQ(m.login, "second");
    EXPECT_EQ(m.mail_from, "second@example.org");
  }
}

TEST_F(OutboundThroughProcessor, APasswordInClearTextIsWarnedOfOncePerRun) {
  // A server name the resolver refuses at once: a host other than this
  // machine, reached by nothing.
  const std::string remote = std::string(70, 'r') + ".invalid";
  TSettingsValues s = testkit::WindowSettings();
  s.Server = remote;
  s.MustSignIn = true;
  s.Pop3Signin = false;
  s.FromEmail = "agent@example.org";
  host_.SetSettings(s);
  host_.recipient = kRecipient;
  // Three sends in a row, with a settings change before the third.
  Run([&](TOutlookProcessor& p, int) {
    p.Outbox().SendNotice(Notice(NoticeKind::kMeeting, "one"));
    p.Outbox().SendNotice(Notice(NoticeKind::kMeeting, "two"));
    // The changed Security value before the third send still adds no second warning.
    s.Security = 1;
    host_.SetSettings(s);
    p.Outbox().SendNotice(Notice(NoticeKind::kMeeting, "three"));
    p.StopProcessor();
  });
  const auto m = Messages();
  const std::string warning = "Warning: Security is 0 (plain text), so the password for " + remote +
                              " crosses the network in clear.";
  // Exactly one warning across all three sends.
  EXPECT_EQ(std::count(m.begin(), m.end(), warning), 1);
  // Every send fails, because the server name cannot be resolved, yet the warning is not repeated.
  EXPECT_EQ(host_.SendFailures().size(), 3u);
}

TEST_F(OutboundThroughProcessor, ASettingsChangeTakesEffectAtTheNextSend) {
  SmtpTestServer smtp(Anonymous());
  TSettingsValues s = SendingThrough(smtp, "before@example.org");
  host_.SetSettings(s);
  host_.recipient = kRecipient;
  Run([&](TOutlookProcessor& p, int) {
    p.Outbox().SendNotice(Notice(NoticeKind::kMeeting, "one"));
    // The new sender set between the two sends is used by the second send.
    s.FromEmail = "after@example.org";
    host_.SetSettings(s);
    p.Outbox().SendNotice(Notice(NoticeKind::kMeeting, "two"));
    p.StopProcessor();
  });
  const auto messages = smtp.Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].mail_from, "before@example.org");
  EXPECT_EQ(messages[1].mail_from, "after@example.org");
}

}  // namespace
}  // namespace velloran
