// The SMTP dialogue against a scripted server: EHLO and HELO, the LOGIN
// authentication, the mail transaction as it appears on the wire, refusals,
// closes and the reply time limit.
#include "mail/smtpclient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "mail/base64.h"
#include "mail/mailaddress.h"
#include "platform/net/neterrors.h"
#include "support/casename.h"
#include "support/mail/scriptedserver.h"
#include "support/mail/testcertificates.h"

namespace velloran {
namespace {

using testkit::PrintTo;

using testkit::Close;
using testkit::Expect;
using testkit::Reply;
using testkit::ScriptedServer;
using testkit::ScriptResult;
using testkit::ScriptStep;
using Steps = std::vector<ScriptStep>;

// Appends the pieces in the order given, so each piece's steps stay in sequence and follow the
// previous piece's steps within one script.
Steps Join(std::initializer_list<Steps> parts) {
  Steps all;
  for (const Steps& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Opens every script: the server's 220 greeting, the client's ehlo line, then each reply line as a
// separate Reply, so a multi-line EHLO reply uses "250-" on all but its last line.
Steps Greeting(const std::vector<std::string>& ehlo_reply) {
  Steps steps = {Reply("220 mail.example.org ESMTP"), Expect("ehlo *")};
  for (const std::string& line : ehlo_reply) steps.push_back(Reply(line));
  return steps;
}

// LOGIN sits on a middle line, so the client has to read past the first line of the reply to find
// it; the space in "250 HELP" ends the reply.
const std::vector<std::string> kLoginOffered = {"250-mail.example.org", "250-AUTH LOGIN",
                                                "250 HELP"};

// The expected answers are built with the same Base64Encode the library provides, so this checks
// that the user name answers the first 334 challenge and the password the second, not the encoding
// itself.
Steps Login(const std::string& user, const std::string& password) {
  return {Expect("auth LOGIN"),      Reply("334 VXNlcm5hbWU6"),      Expect(Base64Encode(user)),
          Reply("334 UGFzc3dvcmQ6"), Expect(Base64Encode(password)), Reply("235 2.7.0 Accepted")};
}

// The lines of a notification from me@example.org to one phone address.
Steps MessageLines(const std::string& subject, const std::vector<std::string>& body_on_wire) {
  // Header lines in the exact order the client writes them; the empty line ends the header before
  // the body.
  Steps steps = {Expect("From: me@example.org"),
                 Expect("Subject: " + subject),
                 Expect("To: 5551234567@sms.example.net"),
                 Expect("Date: *"),
                 Expect("X-Priority: 3"),
                 Expect("X-Library: Velloran Mail 1.0"),
                 Expect("")};
  // The body as it must look on the wire, already dot-stuffed by the caller where needed.
  for (const std::string& line : body_on_wire) steps.push_back(Expect(line));
  // The lone dot that ends the DATA section.
  steps.push_back(Expect("."));
  return steps;
}

// The full accepted path of one message; the client is expected to open every message with Rset,
// so leftover state from an earlier message cannot affect this one.
Steps Transaction(const std::string& subject, const std::vector<std::string>& body_on_wire) {
  return Join({{Expect("Rset"), Reply("250 2.0.0 Reset"), Expect("Mail from:<me@example.org>"),
                Reply("250 OK"), Expect("RCPT to:<5551234567@sms.example.net>"), Reply("250 OK"),
                Expect("Data"), Reply("354 go ahead")},
               MessageLines(subject, body_on_wire),
               {Reply("250 2.0.0 queued")}});
}

// Builds the message that MessageLines describes; the default empty body gives no body lines
// before the final dot.
TMailMessage Notification(const std::string& subject, const std::string& body = "") {
  TMailMessage message;
  message.Recipients.push_back({"5551234567@sms.example.net", ""});
  message.From.Address = "me@example.org";
  message.Subject = subject;
  message.SetBodyText(body);
  return message;
}

// Returns the text of any std::exception thrown by action, or "(no error)" when nothing was
// thrown, so a missing failure shows up as a string mismatch in EXPECT_EQ.
std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "(no error)";
}

class SmtpDialogue : public ::testing::Test {
 protected:
  // The server is created first because the client's port comes from it; the 3-second reply limit
  // stops a script that stalls from hanging the test.
  void Start(Steps script) {
    server_ = std::make_unique<ScriptedServer>(std::move(script));
    client_.SetHost("127.0.0.1");
    client_.SetPort(server_->port());
    client_.SetReplyTimeout(std::chrono::seconds(3));
  }
  // Disconnect comes before the server's Finish because the scripts end by expecting Quit, which
  // the client sends on disconnecting.
  ScriptResult Finish() {
    client_.Disconnect();
    return server_->Finish();
  }

  TSMTPClient client_;
  std::unique_ptr<ScriptedServer> server_;
};

// The three messages share one connection: the first goes without authentication, the second logs
// in after its Rset, and the third goes without a second LOGIN because the authenticated state
// lasts until the connection ends.
TEST_F(SmtpDialogue, LoginFoundInTheMiddleOfEhloRunsOncePerConnection) {
  Start(Join({Greeting(kLoginOffered),
              Transaction("first", {}),
              {Expect("Rset"), Reply("250 OK")},
              Login("ann", "p4ss word"),
              {Expect("Mail from:<me@example.org>"), Reply("250 OK")},
              {Expect("RCPT to:<5551234567@sms.example.net>"), Reply("250 OK")},
              {Expect("Data"), Reply("354 go")},
              MessageLines("second", {}),
              {Reply("250 OK")},
              Transaction("third", {}),
              {Expect("Quit")}}));
  // Credentials alone start no authentication; the first message below still goes without any auth
  // step.
  client_.SetUserId("ann");
  client_.SetPassword("p4ss word");
  client_.Connect();
  // Read from the middle line "250-AUTH LOGIN" of kLoginOffered.
  EXPECT_EQ(client_.AuthSchemes(), std::vector<std::string>{"LOGIN"});
  // Authentication switched on after connecting applies to the next message.
  TMailMessage first = Notification("first");
  client_.SendMail(first);
  // Takes effect on the next SendMail, whose script has Login right after Rset.
  client_.SetAuthenticationType(TAuthenticationType::atLogin);
  TMailMessage second = Notification("second");
  client_.SendMail(second);
  EXPECT_TRUE(client_.Authenticated());
  TMailMessage third = Notification("third");
  client_.SendMail(third);
  const ScriptResult result = Finish();
  EXPECT_EQ(result.problem, "");
  // Disconnecting inside Finish clears the authenticated state.
  EXPECT_FALSE(client_.Authenticated());
}

// The 500 refusal of ehlo makes the client try Helo; since no mechanism list was received, atLogin
// leads to no auth step and Mail from follows Rset directly.
TEST_F(SmtpDialogue, EhloRefusedFallsBackToHeloAndSkipsTheLogin) {
  Start(Join({Greeting({"500 5.5.1 Command unrecognized"}),
              {Expect("Helo *"), Reply("250 hello")},
              Transaction("hello", {"body"}),
              {Expect("Quit")}}));
  client_.SetAuthenticationType(TAuthenticationType::atLogin);
  client_.Connect();
  EXPECT_TRUE(client_.AuthSchemes().empty());
  TMailMessage message = Notification("hello", "body");
  client_.SendMail(message);
  EXPECT_EQ(Finish().problem, "");
}

// One offer of mechanisms: auth_line is the middle EHLO line, and name becomes the test's suffix.
struct MechanismCase {
  const char* name;
  std::string auth_line;
  Steps authentication;  // what the client sends (and hears) after "Rset"
};

class AuthMechanismChoice : public SmtpDialogue,
                            public ::testing::WithParamInterface<MechanismCase> {};

// Every case ends with a 530 refusal of Mail from, so reaching that step shows the authentication
// steps ran in full; the trailing spaces on the reply must be trimmed from the error text.
TEST_P(AuthMechanismChoice, LoginWhereOfferedElsePlainElseNone) {
  const MechanismCase& c = GetParam();
  Start(Join(
      {Greeting({"250-mail.example.org", c.auth_line, "250 HELP"}),
       {Expect("Rset"), Reply("250 OK")},
       c.authentication,
       {Expect("Mail from:<me@example.org>"), Reply("530 5.7.0 stop here  "), Expect("Quit")}}));
  client_.SetUserId("ann");
  client_.SetPassword("p4ss word");
  client_.SetAuthenticationType(TAuthenticationType::atLogin);
  client_.Connect();
  TMailMessage message = Notification("x");
  try {
    client_.SendMail(message);
    FAIL() << "no error";
  } catch (const EProtocolReplyError& error) {
    // A refusal after the authentication is the server's line.
    EXPECT_STREQ(error.what(), "530 5.7.0 stop here");
    // The numeric code of the refusing reply, taken from the same line.
    EXPECT_EQ(error.ReplyCode(), 530);
  }
  EXPECT_EQ(Finish().problem, "");
}

// LOGIN wins even when PLAIN is listed first; a PLAIN-only offer sends one line carrying NUL,
// user, NUL, password, where the explicit length 14 keeps the embedded NULs (1 + 3 + 1 + 9 bytes)
// that a plain C-string constructor would stop at; an offer of neither sends no auth step at all.
INSTANTIATE_TEST_SUITE_P(
    Offers, AuthMechanismChoice,
    ::testing::Values(
        MechanismCase{"LoginAndPlainGiveLogin", "250-AUTH PLAIN LOGIN", Login("ann", "p4ss word")},
        MechanismCase{"PlainOnlyGivesPlain",
                      "250-AUTH PLAIN",
                      {Expect("auth PLAIN " + Base64Encode(std::string("\0ann\0p4ss word", 14))),
                       Reply("235 2.7.0 Accepted")}},
        MechanismCase{"NeitherGivesNone", "250-AUTH CRAM-MD5", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// No credentials are set, so the PLAIN line is matched loosely; the 535 reply must surface as
// EProtocolReplyError, leave the client unauthenticated, and still be followed by Quit.
TEST_F(SmtpDialogue, RefusedPlainFailsWithItsLine) {
  Start(Join({Greeting({"250-mail.example.org", "250 AUTH PLAIN"}),
              {Expect("Rset"), Reply("250 OK"), Expect("auth PLAIN *"),
               Reply("535 5.7.8 Authentication credentials invalid"), Expect("Quit")}}));
  client_.SetAuthenticationType(TAuthenticationType::atLogin);
  client_.Connect();
  TMailMessage message = Notification("x");
  EXPECT_THROW(client_.SendMail(message), EProtocolReplyError);
  EXPECT_FALSE(client_.Authenticated());
  EXPECT_EQ(Finish().problem, "");
}

// STARTTLS against a scripted server that shows the test certificate.
class StartTlsDialogue : public SmtpDialogue {
 protected:
  void Start(Steps script) {
    SmtpDialogue::Start(std::move(script));
    client_.SetHost("localhost");
    client_.SetCAFile(testkit::SharedTestCertificates().CAFile());
    client_.SetSecurity(TConnectionSecurity::csStartTLS);
  }
};

// The first EHLO offers only PLAIN and the second only LOGIN, so a LOGIN exchange below proves the
// client threw away the first list and used only the reply received after TLS.
TEST_F(StartTlsDialogue, SwitchesThenGreetsAgainAndTrustsOnlyTheSecondReply) {
  // Before TLS the server names no mechanism (as servers do that take no
  // password in clear text); after it, LOGIN.
  Start(Join({Greeting({"250-mail.example.org", "250-STARTTLS", "250 AUTH PLAIN"}),
              {Expect("STARTTLS"), Reply("220 2.0.0 Ready to start TLS"), testkit::StartTls(),
               Expect("ehlo *"), Reply("250-mail.example.org"), Reply("250 AUTH LOGIN")},
              {Expect("Rset"), Reply("250 OK")},
              Login("ann", "pw"),
              {Expect("Mail from:<me@example.org>"), Reply("250 OK"),
               Expect("RCPT to:<5551234567@sms.example.net>"), Reply("250 OK"), Expect("Data"),
               Reply("354 go")},
              MessageLines("secure", {}),
              {Reply("250 OK"), Expect("Quit")}}));
  client_.SetUserId("ann");
  client_.SetPassword("pw");
  client_.SetAuthenticationType(TAuthenticationType::atLogin);
  client_.Connect();
  EXPECT_TRUE(client_.Secured());
  // Only the post-TLS list remains.
  EXPECT_EQ(client_.AuthSchemes(), std::vector<std::string>{"LOGIN"});
  // The second EHLO reply does not name STARTTLS, so the flag reflects only that reply.
  EXPECT_FALSE(client_.StartTLSOffered());
  TMailMessage message = Notification("secure");
  client_.SendMail(message);
  EXPECT_EQ(Finish().problem, "");
}

struct NotOfferedCase {
  const char* name;
  Steps greeting;
};

class StartTlsNotOffered : public StartTlsDialogue,
                           public ::testing::WithParamInterface<NotOfferedCase> {};

// With csStartTLS required and no STARTTLS offered, Connect must fail before any mail command,
// send only Quit, and release its socket.
TEST_P(StartTlsNotOffered, FailsAndSendsNothingButQuit) {
  Start(Join({GetParam().greeting, {Expect("Quit")}}));
  client_.SetAuthenticationType(TAuthenticationType::atLogin);
  try {
    client_.Connect();
    FAIL() << "no error";
  } catch (const ETLSNotOffered& error) {
    EXPECT_STREQ(error.what(),
                 "The server does not offer STARTTLS, so the connection cannot be secured. "
                 "Nothing was sent.");
  }
  EXPECT_FALSE(client_.SocketAllocated());
  // Read straight from the server, because the client has already closed the connection during the
  // failed Connect.
  const ScriptResult result = server_->Finish();
  EXPECT_EQ(result.problem, "");
  EXPECT_EQ(result.received.back(), "Quit");
}

// The last case shows that STARTTLS is matched as a whole keyword: "X-STARTTLS" does not count as
// an offer.
INSTANTIATE_TEST_SUITE_P(
    Greetings, StartTlsNotOffered,
    ::testing::Values(
        NotOfferedCase{"EhloWithoutIt", Greeting({"250-mail.example.org", "250 AUTH LOGIN"})},
        NotOfferedCase{"OnlyHelo", Join({Greeting({"500 5.5.1 Command unrecognized"}),
                                         {Expect("Helo *"), Reply("250 hello")}})},
        NotOfferedCase{"NamedOnlyInAnotherWord",
                       Greeting({"250-mail.example.org", "250-X-STARTTLS", "250 HELP"})}),
    [](const auto& info) { return std::string(info.param.name); });

// A 454 refusal of STARTTLS makes Connect throw with the server's line as its text, and the client
// then sends Quit.
TEST_F(StartTlsDialogue, ARefusedStartTlsFailsWithTheServersLine) {
  Start(Join({Greeting({"250-mail.example.org", "250 STARTTLS"}),
              {Expect("STARTTLS"), Reply("454 4.7.0 TLS not available due to temporary reason"),
               Expect("Quit")}}));
  EXPECT_EQ(MessageOf([&] { client_.Connect(); }),
            "454 4.7.0 TLS not available due to temporary reason");
  EXPECT_EQ(server_->Finish().problem, "");
}

// Both the "AUTH " and the "auth=" form are read, names come out upper-cased, LOGIN is kept once
// in first-seen order, and "AUTHX" is not taken as an AUTH line, so GSSAPI is left out.
TEST_F(SmtpDialogue, MechanismsFromBothAuthFormsEachOnce) {
  Start(Join({Greeting({"250-mail.example.org", "250-AUTH LOGIN PLAIN", "250-auth=login cram-md5",
                        "250-AUTHX GSSAPI", "250 HELP"}),
              {Expect("Quit")}}));
  client_.Connect();
  EXPECT_EQ(client_.AuthSchemes(), (std::vector<std::string>{"LOGIN", "PLAIN", "CRAM-MD5"}));
  EXPECT_EQ(Finish().problem, "");
}

// The 535 comes after the password answer, and the client must still send Quit and report itself
// as unauthenticated.
TEST_F(SmtpDialogue, RefusedPasswordFailsWithItsLineAndLeavesUnauthenticated) {
  Start(
      Join({Greeting(kLoginOffered),
            {Expect("Rset"), Reply("250 OK"), Expect("auth LOGIN"), Reply("334 VXNlcm5hbWU6"),
             Expect(Base64Encode("ann")), Reply("334 UGFzc3dvcmQ6"), Expect(Base64Encode("wrong")),
             Reply("535 5.7.8 Authentication credentials invalid"), Expect("Quit")}}));
  client_.SetUserId("ann");
  client_.SetPassword("wrong");
  client_.SetAuthenticationType(TAuthenticationType::atLogin);
  client_.Connect();
  TMailMessage message = Notification("x");
  try {
    client_.SendMail(message);
    FAIL() << "no error";
  } catch (const EProtocolReplyError& error) {
    EXPECT_STREQ(error.what(), "535 5.7.8 Authentication credentials invalid");
  }
  EXPECT_FALSE(client_.Authenticated());
  const ScriptResult result = Finish();
  EXPECT_EQ(result.problem, "");
  EXPECT_EQ(result.received.back(), "Quit");
}

// To, CC and BCC addresses each become one RCPT in that order; display names such as "B" stay out
// of the envelope, and an empty From gives "Mail from:<>"; the 550 on the last RCPT stops the send
// before Data.
TEST_F(SmtpDialogue, EveryRecipientListInOrderAndAnEmptySender) {
  Start(Join(
      {Greeting(kLoginOffered),
       {Expect("Rset"), Reply("250 OK"), Expect("Mail from:<>"), Reply("250 OK"),
        Expect("RCPT to:<a@x.org>"), Reply("250 OK"), Expect("RCPT to:<b@x.org>"), Reply("250 OK"),
        Expect("RCPT to:<c@x.org>"), Reply("250 OK"), Expect("RCPT to:<d@x.org>"),
        Reply("550 5.1.1 no such user d@x.org"), Expect("Quit")}}));
  client_.Connect();
  TMailMessage message;
  message.Recipients = {{"a@x.org", ""}, {"b@x.org", "B"}};
  message.CCList = {{"c@x.org", ""}};
  message.BccList = {{"d@x.org", ""}};
  try {
    client_.SendMail(message);
    FAIL() << "no error";
  } catch (const EProtocolReplyError& error) {
    EXPECT_STREQ(error.what(), "550 5.1.1 no such user d@x.org");
  }
  EXPECT_EQ(Finish().problem, "");
}

// The From address holds "> SIZE=1", which would close the angle brackets early and add a
// parameter, and the recipient carries an embedded NUL (explicit length 8 keeps it); both must be
// refused after Rset but before Mail from.
TEST_F(SmtpDialogue, AnAddressThatWouldChangeTheEnvelopeIsNeverSent) {
  Start(Join({Greeting(kLoginOffered), {Expect("Rset"), Reply("250 OK"), Expect("Quit")}}));
  client_.Connect();
  TMailMessage message;
  message.From.Address = "me@x.org> SIZE=1";
  message.Recipients = {{std::string("a@x.org\0", 8), ""}};
  EXPECT_THROW(client_.SendMail(message), EInvalidAddress);
  const ScriptResult result = Finish();
  EXPECT_EQ(result.problem, "");
  EXPECT_EQ(result.received.size(), 3u) << "ehlo, Rset and Quit only";
}

// Line breaks in the body may be LF, CRLF or a lone CR; each line starting with a dot gets one
// more on the wire, so "." goes out as ".." and ".." goes out as "...".
TEST_F(SmtpDialogue, BodyLinesAreDotStuffedAndEndInCrLf) {
  Start(Join({Greeting(kLoginOffered),
              Transaction("dots", {"..", "..x", "a.b", "...", "", "end"}),
              {Expect("Quit")}}));
  client_.Connect();
  TMailMessage message = Notification("dots", ".\n.x\r\na.b\r..\n\nend");
  client_.SendMail(message);
  // The stored Body keeps the unstuffed lines, so stuffing happens only on the way out.
  EXPECT_EQ(message.Body, (std::vector<std::string>{".", ".x", "a.b", "..", "", "end"}));
  EXPECT_EQ(Finish().problem, "");
}

// X-Mailer goes after X-Library and before the empty line that ends the header.
TEST_F(SmtpDialogue, MailAgentAddsXMailerAfterTheOtherHeaders) {
  Start(
      Join({Greeting(kLoginOffered),
            {Expect("Rset"), Reply("250 OK"), Expect("Mail from:<me@example.org>"), Reply("250 OK"),
             Expect("RCPT to:<5551234567@sms.example.net>"), Reply("250 OK"), Expect("Data"),
             Reply("354 go"), Expect("From: me@example.org"), Expect("Subject: agent"),
             Expect("To: 5551234567@sms.example.net"), Expect("Date: *"), Expect("X-Priority: 3"),
             Expect("X-Library: Velloran Mail 1.0"), Expect("X-Mailer: Velloran 1.1"), Expect(""),
             Expect("."), Reply("250 OK"), Expect("Quit")}}));
  // Set before Connect; the agent text is written verbatim after "X-Mailer: ".
  client_.SetMailAgent("Velloran 1.1");
  client_.Connect();
  TMailMessage message = Notification("agent");
  client_.SendMail(message);
  EXPECT_EQ(Finish().problem, "");
}

// The script closes after the message is queued, so Quit is never read; Disconnect must then
// swallow the failed write and still free the socket.
TEST_F(SmtpDialogue, ServerClosingBeforeQuitIsNoError) {
  Start(Join({Greeting(kLoginOffered), Transaction("bye", {}), {Close()}}));
  client_.Connect();
  TMailMessage message = Notification("bye");
  client_.SendMail(message);
  const ScriptResult result = server_->Finish();  // the server has closed
  EXPECT_NO_THROW(client_.Disconnect());
  EXPECT_FALSE(client_.SocketAllocated());
  EXPECT_EQ(result.problem, "");
  EXPECT_NE(result.received.back(), "Quit");
}

// A greeting other than 220 fails Connect with the server's line, and the only thing the client
// sends is Quit, with no ehlo.
TEST_F(SmtpDialogue, GreetingOtherThan220FailsAndClosesWithQuit) {
  Start({Reply("554 5.3.2 Service busy"), Expect("Quit")});
  try {
    client_.Connect();
    FAIL() << "no error";
  } catch (const EProtocolReplyError& error) {
    EXPECT_STREQ(error.what(), "554 5.3.2 Service busy");
  }
  EXPECT_FALSE(client_.SocketAllocated());
  const ScriptResult result = server_->Finish();
  EXPECT_EQ(result.problem, "");
  EXPECT_EQ(result.received, std::vector<std::string>{"Quit"});
}

// The empty script means the server never greets; the 150 ms limit replaces the 3 s one set by
// Start, and the elapsed-time check shows the shorter limit is the one applied.
TEST_F(SmtpDialogue, SilentServerFailsWithinTheReplyTimeLimit) {
  Start({});
  client_.SetReplyTimeout(std::chrono::milliseconds(150));
  const auto started = std::chrono::steady_clock::now();
  try {
    client_.Connect();
    FAIL() << "no error";
  } catch (const ESocketError& error) {
    EXPECT_EQ(error.ErrorCode(), 10060);
    EXPECT_STREQ(error.what(), "Socket Error # 10060\r\nConnection timed out.");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  EXPECT_FALSE(client_.SocketAllocated());
  // The client can connect again afterwards (no "Already connected.").
  EXPECT_THROW(client_.Connect(), ESocketError);
}

// The default port for each security mode.
TEST(SmtpClient, UsualPorts) {
  EXPECT_EQ(TSMTPClient::UsualPort(TConnectionSecurity::csPlain), 25);
  EXPECT_EQ(TSMTPClient::UsualPort(TConnectionSecurity::csStartTLS), 587);
  EXPECT_EQ(TSMTPClient::UsualPort(TConnectionSecurity::csTLS), 465);
}

// Without a chosen mechanism, Authenticate sends nothing and returns false, yet the client counts
// itself as authenticated until Disconnect; a new client's port is 25.
TEST(SmtpClient, AuthenticateWithoutLoginSendsNothing) {
  TSMTPClient client;
  EXPECT_FALSE(client.Authenticate());
  EXPECT_TRUE(client.Authenticated());
  client.Disconnect();
  EXPECT_FALSE(client.Authenticated());
  EXPECT_EQ(client.Port(), 25);
}

}  // namespace
}  // namespace velloran
