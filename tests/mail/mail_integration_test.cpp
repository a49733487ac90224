// The mail clients against real servers on 127.0.0.1: aiosmtpd with AUTH
// LOGIN for sending, dovecot for the POP3 sign-in.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "mail/mailmessage.h"
#include "mail/pop3client.h"
#include "mail/smtpclient.h"
#include "platform/net/neterrors.h"
#include "support/fakeclock.h"
#include "support/mail/pop3testserver.h"
#include "support/mail/smtptestserver.h"

namespace velloran {
namespace {

using testkit::Pop3TestServer;
using testkit::Pop3TestServerOptions;
using testkit::ReceivedMessage;
using testkit::SmtpTestServer;
using testkit::SmtpTestServerOptions;

// Members are built in declaration order, so server_ is running before SetUp reads its port and
// account.
class SmtpAgainstAiosmtpd : public ::testing::Test {
 protected:
  void SetUp() override {
    // TZ is fixed to EST5, which is UTC-5 with no summer time, so the Date header ends in -0500.
    // tzset makes the C library read the change. TearDown restores the saved value or unsets TZ.
    if (const char* tz = std::getenv("TZ")) saved_tz_ = tz;
    setenv("TZ", "EST5", 1);
    tzset();
    client_.SetHost("localhost");
    client_.SetPort(server_.port());
    client_.SetUserId(server_.options().user);
    client_.SetPassword(server_.options().password);
    client_.SetAuthenticationType(TAuthenticationType::atLogin);
    // The fake clock is fixed at 14:05:09 on the date it is built with, so the Date header is the
    // same on every run.
    client_.SetClock(&clock_);
    // A failing test ends in seconds, not in the minute of the default limit.
    client_.SetReplyTimeout(std::chrono::seconds(10));
  }
  void TearDown() override {
    saved_tz_ ? setenv("TZ", saved_tz_->c_str(), 1) : unsetenv("TZ");
    tzset();
  }

  // Connect, send, and always disconnect, as the notification sender does.
  void Send(TMailMessage& message) {
    client_.Connect();
    try {
      client_.SendMail(message);
    } catch (...) {
      client_.Disconnect();
      throw;
    }
    client_.Disconnect();
  }

  SmtpTestServer server_;
  TSMTPClient client_;
  testkit::FakeClock clock_{EncodeDate(2026, 12, 7) + EncodeTime(14, 5, 9)};

 private:
  std::optional<std::string> saved_tz_;
};

// One recipient with an empty display name and a fixed sender.
TMailMessage Notification(const std::string& to, const std::string& subject,
                          const std::string& body) {
  TMailMessage message;
  message.Recipients.push_back({to, ""});
  message.From.Address = "velloran@example.org";
  message.Subject = subject;
  message.SetBodyText(body);
  return message;
}

TEST_F(SmtpAgainstAiosmtpd, MessageArrivesExactlyAsBuilt) {
  TMailMessage message = Notification("5551234567@sms.example.net",
                                      "10:00 @loc:Room 4: Review R\xC3\xA9sum\xC3\xA9 draft",
                                      "first line\n.\n..two dots\r\nlast line");
  message.CCList.push_back({"copy@example.org", ""});
  message.BccList.push_back({"hidden@example.org", ""});
  Send(message);
  const std::vector<ReceivedMessage> received = server_.Messages();
  ASSERT_EQ(received.size(), 1u) << server_.LogText();
  EXPECT_EQ(received[0].mail_from, "velloran@example.org");
  EXPECT_EQ(received[0].rcpt_to,
            (std::vector<std::string>{"5551234567@sms.example.net", "copy@example.org",
                                      "hidden@example.org"}));
  EXPECT_EQ(received[0].login, server_.options().user);
  // Only the accented word is encoded. The Bcc address appears in RCPT TO but in no header. LF and
  // CRLF in the body both become CRLF. The lone "." and ".." lines arrive unchanged only if the
  // client dot-stuffs them.
  EXPECT_EQ(received[0].data,
            "From: velloran@example.org\r\n"
            "Subject: 10:00 @loc:Room 4: Review =?UTF-8?Q?R=C3=A9sum=C3=A9?= draft\r\n"
            "To: 5551234567@sms.example.net\r\n"
            "Cc: copy@example.org\r\n"
            "Date: Mon, 7 Dec 2026 14:05:09 -0500\r\n"
            "X-Priority: 3\r\n"
            "X-Library: Velloran Mail 1.0\r\n"
            "\r\n"
            "first line\r\n"
            ".\r\n"
            "..two dots\r\n"
            "last line\r\n");
}

TEST_F(SmtpAgainstAiosmtpd, EmptyNoticeHasAnEmptyBody) {
  TMailMessage message = Notification("5551234567@sms.example.net", "Velloran Test message", "");
  Send(message);
  const std::vector<ReceivedMessage> received = server_.Messages();
  ASSERT_EQ(received.size(), 1u) << server_.LogText();
  const std::string ending = "X-Library: Velloran Mail 1.0\r\n\r\n";
  const std::string& data = received[0].data;
  ASSERT_GE(data.size(), ending.size());
  // An empty body means the data ends right after the blank line that closes the header.
  EXPECT_EQ(data.substr(data.size() - ending.size()), ending);  // nothing after the empty line
}

TEST_F(SmtpAgainstAiosmtpd, WrongPasswordFailsWithTheServerLine) {
  client_.SetPassword("not the password");
  TMailMessage message = Notification("5551234567@sms.example.net", "x", "");
  try {
    Send(message);
    FAIL() << "no error";
  } catch (const EProtocolReplyError& error) {
    // The reply code is parsed into ReplyCode(), and what() starts with the server's own line.
    EXPECT_EQ(error.ReplyCode(), 535);
    EXPECT_EQ(std::string(error.what()).substr(0, 4), "535 ");
  }
  EXPECT_FALSE(client_.SocketAllocated());
  EXPECT_TRUE(server_.Messages().empty());
}

TEST_F(SmtpAgainstAiosmtpd, WithoutSignInTheServerRefusesTheSender) {
  client_.SetAuthenticationType(TAuthenticationType::atNone);
  TMailMessage message = Notification("5551234567@sms.example.net", "x", "");
  try {
    Send(message);
    FAIL() << "no error";
  } catch (const EProtocolReplyError& error) {
    // With atNone the client does not sign in, and the server's 530 line becomes the error text
    // verbatim.
    EXPECT_STREQ(error.what(), "530 5.7.0 Authentication required");
  }
  EXPECT_TRUE(server_.Messages().empty());
}

// The same client object connects, sends and disconnects three times; the third message carries
// subject "n2".
TEST_F(SmtpAgainstAiosmtpd, OneClientSendsMessageAfterMessage) {
  for (int i = 0; i < 3; ++i) {
    std::string subject = "n";
    subject += std::to_string(i);
    TMailMessage message = Notification("5551234567@sms.example.net", subject, "");
    Send(message);
  }
  const std::vector<ReceivedMessage> received = server_.Messages();
  ASSERT_EQ(received.size(), 3u);
  EXPECT_NE(received[2].data.find("Subject: n2\r\n"), std::string::npos);
}

class Pop3AgainstDovecot : public ::testing::Test {
 protected:
  static Pop3TestServerOptions Options() {
    Pop3TestServerOptions options;
    // The server mailbox holds two messages, which CountMessages must report.
    options.messages = 2;
    return options;
  }
  void SetUp() override {
    client_.SetHost("127.0.0.1");
    client_.SetPort(server_.port());
    client_.SetUserId(server_.options().user);
    client_.SetReplyTimeout(std::chrono::seconds(10));
  }

  Pop3TestServer server_{Options()};
  TPOP3Client client_;
};

TEST_F(Pop3AgainstDovecot, SignsInCountsAndSignsOut) {
  client_.SetPassword(server_.options().password);
  client_.Connect();
  EXPECT_EQ(client_.CountMessages(), 2);
  client_.Disconnect();
  EXPECT_FALSE(client_.SocketAllocated());
  // And again with the same client, as before every send.
  client_.Connect();
  EXPECT_EQ(client_.CountMessages(), 2);
  client_.Disconnect();
}

// Connect already signs in, so a wrong password fails inside Connect with the server's -ERR line,
// and the socket is released.
TEST_F(Pop3AgainstDovecot, WrongPasswordFailsWithTheServerErrLine) {
  client_.SetPassword("wrong");
  try {
    client_.Connect();
    FAIL() << "no error";
  } catch (const EProtocolReplyError& error) {
    EXPECT_STREQ(error.what(), "-ERR [AUTH] Authentication failed.") << server_.LogText();
  }
  EXPECT_FALSE(client_.SocketAllocated());
}

}  // namespace
}  // namespace velloran
