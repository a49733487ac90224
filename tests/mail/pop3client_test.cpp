// The POP3 sign-in against a scripted server: the dialogue, the count parsed
// from STAT, refusals and closes.
#include "mail/pop3client.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "mail/mailerrors.h"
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

// The sign-in part of the script: greeting, USER and PASS. The name and password must match the
// ones set in Pop3Dialogue::Start.
Steps SignIn() {
  return {Reply("+OK POP3 ready"), Expect("USER ann"), Reply("+OK"), Expect("PASS p4ss"),
          Reply("+OK Logged in.")};
}

class Pop3Dialogue : public ::testing::Test {
 protected:
  // The server is created first so its port can be handed to the client. The 3-second reply
  // timeout bounds how long each server reply is awaited.
  void Start(Steps script) {
    server_ = std::make_unique<ScriptedServer>(std::move(script));
    client_.SetHost("127.0.0.1");
    client_.SetPort(server_->port());
    client_.SetUserId("ann");
    client_.SetPassword("p4ss");
    client_.SetReplyTimeout(std::chrono::seconds(3));
  }

  TPOP3Client client_;
  // Members are destroyed in reverse order, so server_ is destroyed before client_.
  std::unique_ptr<ScriptedServer> server_;
};

struct StatCase {
  const char* name;
  std::string reply;
  int count;
};

class Pop3CountTest : public Pop3Dialogue, public ::testing::WithParamInterface<StatCase> {};

// The count is the first number after "+OK". "+ok" in lower case and trailing blanks are accepted.
// Disconnect must send "Quit" and free the socket, and an empty problem from Finish means the
// script was followed step by step.
TEST_P(Pop3CountTest, ReadsTheCount) {
  Steps script = SignIn();
  script.insert(script.end(), {Expect("STAT"), Reply(GetParam().reply), Expect("Quit")});
  Start(script);
  client_.Connect();
  EXPECT_EQ(client_.CountMessages(), GetParam().count);
  client_.Disconnect();
  EXPECT_FALSE(client_.SocketAllocated());
  EXPECT_EQ(server_->Finish().problem, "");
}

INSTANTIATE_TEST_SUITE_P(Replies, Pop3CountTest,
                         ::testing::Values(StatCase{"Empty", "+OK 0 0", 0},
                                           StatCase{"Three", "+OK 3 1840", 3},
                                           StatCase{"LowerCase", "+ok 12 9", 12},
                                           StatCase{"TrailingBlanks", "+OK 7 100   ", 7}),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadStatCase {
  const char* name;
  std::string reply;
  std::string message;
};

class Pop3BadCountTest : public Pop3Dialogue, public ::testing::WithParamInterface<BadStatCase> {};

// A malformed STAT reply throws EConvertError naming the bad field: "+OK" and "+OK 5" both give ''
// and "+OK many 10" gives 'many'. The client still sends Quit and closes the socket, and a later
// Disconnect must not throw.
TEST_P(Pop3BadCountTest, FailsAndClosesTheConnection) {
  Steps script = SignIn();
  script.insert(script.end(), {Expect("STAT"), Reply(GetParam().reply), Expect("Quit")});
  Start(script);
  client_.Connect();
  try {
    client_.CountMessages();
    FAIL() << "no error";
  } catch (const EConvertError& error) {
    EXPECT_EQ(error.what(), GetParam().message);
  }
  EXPECT_FALSE(client_.SocketAllocated());
  EXPECT_EQ(server_->Finish().problem, "");
  // The next sign-in starts from a closed client.
  EXPECT_NO_THROW(client_.Disconnect());
}

INSTANTIATE_TEST_SUITE_P(
    Replies, Pop3BadCountTest,
    ::testing::Values(BadStatCase{"OkAlone", "+OK", "'' is not a valid integer value"},
                      BadStatCase{"OneNumber", "+OK 5", "'' is not a valid integer value"},
                      BadStatCase{"NotANumber", "+OK many 10",
                                  "'many' is not a valid integer value"}),
    [](const auto& info) { return std::string(info.param.name); });

// An -ERR reply to STAT throws EProtocolReplyError whose text is the whole server line. Quit is
// still sent and the socket is freed.
TEST_F(Pop3Dialogue, RefusedStatFailsWithTheServerLineAndCloses) {
  Steps script = SignIn();
  script.insert(script.end(), {Expect("STAT"), Reply("-ERR mailbox locked"), Expect("Quit")});
  Start(script);
  client_.Connect();
  try {
    client_.CountMessages();
    FAIL() << "no error";
  } catch (const EProtocolReplyError& error) {
    EXPECT_STREQ(error.what(), "-ERR mailbox locked");
  }
  EXPECT_FALSE(client_.SocketAllocated());
  EXPECT_EQ(server_->Finish().problem, "");
}

// A refused PASS makes Connect itself throw, with the -ERR line as its text and ReplyCode() equal
// to 0, after Quit has been sent.
TEST_F(Pop3Dialogue, WrongPasswordFailsWithTheErrLineThenQuitAndClose) {
  Start({Reply("+OK ready"), Expect("USER ann"), Reply("+OK"), Expect("PASS p4ss"),
         Reply("-ERR [AUTH] Authentication failed."), Expect("Quit")});
  try {
    client_.Connect();
    FAIL() << "no error";
  } catch (const EProtocolReplyError& error) {
    EXPECT_STREQ(error.what(), "-ERR [AUTH] Authentication failed.");
    EXPECT_EQ(error.ReplyCode(), 0);
  }
  EXPECT_FALSE(client_.SocketAllocated());
  EXPECT_EQ(server_->Finish().problem, "");
}

// An -ERR greeting ends the dialogue at once: the only line the server receives is Quit, with no
// USER.
TEST_F(Pop3Dialogue, GreetingWithoutOkFailsBeforeUser) {
  Start({Reply("-ERR too many connections"), Expect("Quit")});
  EXPECT_THROW(client_.Connect(), EProtocolReplyError);
  const ScriptResult result = server_->Finish();
  EXPECT_EQ(result.problem, "");
  EXPECT_EQ(result.received, std::vector<std::string>{"Quit"});
}

// The server closes after sign-in. Disconnect then throws EConnClosedGracefully but still frees
// the socket, so a second Disconnect returns quietly.
TEST_F(Pop3Dialogue, DisconnectAfterTheServerClosedRaisesAndStillCloses) {
  Steps script = SignIn();
  script.push_back(Close());
  Start(script);
  client_.Connect();
  server_->Finish();
  client_.CheckForDisconnect();
  try {
    client_.Disconnect();
    FAIL() << "no error";
  } catch (const EConnClosedGracefully& error) {
    EXPECT_STREQ(error.what(), "Connection Closed Gracefully.");
  }
  EXPECT_FALSE(client_.SocketAllocated());
  EXPECT_NO_THROW(client_.Disconnect());
}

// After the base setup, the host becomes "localhost" in place of 127.0.0.1. The client is also
// given the shared test CA file and set to StartTLS.
class StlsDialogue : public Pop3Dialogue {
 protected:
  void Start(Steps script) {
    Pop3Dialogue::Start(std::move(script));
    client_.SetHost("localhost");
    client_.SetCAFile(testkit::SharedTestCertificates().CAFile());
    client_.SetSecurity(TConnectionSecurity::csStartTLS);
  }
};

// STLS is sent and answered before USER, and the StartTls step switches the server side to TLS.
// After Connect, Secured() is true and STAT works over TLS.
TEST_F(StlsDialogue, SwitchesToTlsBeforeTheUserName) {
  Start({Reply("+OK POP3 ready"), Expect("STLS"), Reply("+OK Begin TLS negotiation now."),
         testkit::StartTls(), Expect("USER ann"), Reply("+OK"), Expect("PASS p4ss"),
         Reply("+OK Logged in."), Expect("STAT"), Reply("+OK 1 10"), Expect("Quit")});
  client_.Connect();
  EXPECT_TRUE(client_.Secured());
  EXPECT_EQ(client_.CountMessages(), 1);
  client_.Disconnect();
  EXPECT_EQ(server_->Finish().problem, "");
}

// An -ERR answer to STLS throws ETLSNotOffered, and the server receives only STLS and Quit, never
// USER or PASS.
TEST_F(StlsDialogue, AServerWithoutStlsGetsNeitherUserNorPassword) {
  Start({Reply("+OK POP3 ready"), Expect("STLS"), Reply("-ERR Unknown command."), Expect("Quit")});
  try {
    client_.Connect();
    FAIL() << "no error";
  } catch (const ETLSNotOffered& error) {
    EXPECT_STREQ(error.what(),
                 "The server does not offer STLS, so the connection cannot be secured. Nothing "
                 "was sent.");
  }
  EXPECT_FALSE(client_.SocketAllocated());
  const ScriptResult result = server_->Finish();
  EXPECT_EQ(result.problem, "");
  EXPECT_EQ(result.received, (std::vector<std::string>{"STLS", "Quit"}));
}

// Plain and StartTLS both use port 110, while TLS from the first byte uses 995.
TEST(Pop3Client, UsualPorts) {
  EXPECT_EQ(TPOP3Client::UsualPort(TConnectionSecurity::csPlain), 110);
  EXPECT_EQ(TPOP3Client::UsualPort(TConnectionSecurity::csStartTLS), 110);
  EXPECT_EQ(TPOP3Client::UsualPort(TConnectionSecurity::csTLS), 995);
}

// A new client defaults to port 110, and Disconnect without a connection returns without an
// exception.
TEST(Pop3Client, DefaultPortIs110AndDisconnectWithoutConnectionDoesNothing) {
  TPOP3Client client;
  EXPECT_EQ(client.Port(), 110);
  EXPECT_NO_THROW(client.Disconnect());
}

}  // namespace
}  // namespace velloran
