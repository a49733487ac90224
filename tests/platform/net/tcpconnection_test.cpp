// The line connection against a scripted peer on 127.0.0.1: reading lines
// and replies, writing lines, closes by the peer, time limits and socket
// errors.
#include "platform/net/tcpconnection.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/net/hostaddress.h"
#include "platform/net/neterrors.h"
#include "platform/net/tcpclient.h"
#include "support/casename.h"
#include "support/mail/scriptedserver.h"
#include "support/mail/serverprocess.h"

namespace velloran {
namespace {

using testkit::PrintTo;

using testkit::Close;
using testkit::Expect;
using testkit::Reply;
using testkit::ScriptedServer;
using testkit::Send;

// Short enough to keep the time-limit tests quick; 150 ms in all.
constexpr std::chrono::milliseconds kShortLimit{150};

// Connects a client to the scripted server.
void ConnectTo(TTCPClient& client, const ScriptedServer& server) {
  // Host and port must be set before Connect is called.
  client.SetHost("127.0.0.1");
  client.SetPort(server.port());
  client.Connect();
}

// Returns what() of an Error that the action throws. An exception of any other type propagates,
// and if nothing is thrown the function returns "(no error)", so the comparison fails with a
// readable value.
template <typename Error>
std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& error) {
    return error.what();
  }
  return "(no error)";
}

struct ReplyCase {
  const char* name;
  std::string sent;
  int code;
  std::vector<std::string> lines;
};

class ReadReplyTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReadReplyTest, ReadsCodeAndLines) {
  const ReplyCase& c = GetParam();
  // The extra line after the case's text shows whether ReadReply stopped at the right place.
  ScriptedServer server({Send(c.sent), Send("999 after the reply\r\n")});
  TTCPClient client;
  ConnectTo(client, server);
  // ReadReply returns the same code that ReplyCode() keeps afterwards.
  EXPECT_EQ(client.ReadReply(), c.code);
  EXPECT_EQ(client.ReplyCode(), c.code);
  EXPECT_EQ(client.ReplyLines(), c.lines);
  // The reply ended where it should: the next line is still there.
  EXPECT_EQ(client.ReadLine(), "999 after the reply");
}

// "+OK" in any case gives 1, while "-ERR" and a first line without a number give 0. A line without
// a continuation dash, such as "25", ends the reply and sets the code to 25. In the other-code
// case, "251 x" in the middle does not end it, and the reply ends at "250 HELP".
INSTANTIATE_TEST_SUITE_P(
    Replies, ReadReplyTest,
    ::testing::Values(
        ReplyCase{"SingleLine", "220 ready\r\n", 220, {"220 ready"}},
        ReplyCase{"CodeAlone", "250\r\n", 250, {"250"}},
        ReplyCase{"LineFeedOnly", "250-first\n250 last\n", 250, {"250-first", "250 last"}},
        ReplyCase{"BlankLinesSkipped", "\r\n  \r\n250-a\r\n\r\n250 b\r\n", 250, {"250-a", "250 b"}},
        ReplyCase{"TrailingBlanksTrimmed", "250 ok   \t\r\n", 250, {"250 ok"}},
        ReplyCase{"LeadingBlanksTrimmed", "   250 ok\r\n", 250, {"250 ok"}},
        ReplyCase{
            "MultiLineEndsAtShortLine", "250-a\r\n250-b\r\n25\r\n", 25, {"250-a", "250-b", "25"}},
        ReplyCase{"MultiLineMiddleOtherCode",
                  "250-a\r\n251 x\r\n250 HELP\r\n",
                  250,
                  {"250-a", "251 x", "250 HELP"}},
        ReplyCase{"PopPositive", "+OK 2 320\r\n", 1, {"+OK 2 320"}},
        ReplyCase{"PopPositiveLowerCase", "+ok hello\r\n", 1, {"+ok hello"}},
        ReplyCase{"PopNegative", "-ERR no such user\r\n", 0, {"-ERR no such user"}},
        ReplyCase{"NoNumber", "hello there\r\n", 0, {"hello there"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadReply, RefusedCodeRaisesWithLastLineAndCode) {
  ScriptedServer server({Reply("550-first"), Reply("550 mailbox unavailable  ")});
  TTCPClient client;
  ConnectTo(client, server);
  try {
    // The codes passed here are the accepted ones, and 550 is not among them.
    client.ReadReply({250, 251});
    FAIL() << "no error";
  } catch (const EProtocolReplyError& error) {
    // The error carries the last line with its trailing blanks trimmed, plus the numeric code.
    EXPECT_STREQ(error.what(), "550 mailbox unavailable");
    EXPECT_EQ(error.ReplyCode(), 550);
  }
}

TEST(SendCommand, WritesTheLineAndReadsTheReply) {
  ScriptedServer server({Expect("NOOP"), Reply("250 fine"), Expect(""), Reply("500 empty")});
  TTCPClient client;
  ConnectTo(client, server);
  // SendCommand writes the line, reads the reply and returns its code, with 250 as the accepted
  // code here.
  EXPECT_EQ(client.SendCommand("NOOP", 250), 250);
  // An empty command is still sent as an empty line, which the server expects as "".
  EXPECT_EQ(client.SendCommand(""), 500);
  client.Disconnect();
  EXPECT_EQ(server.Finish().problem, "");
}

TEST(SendCommand, NulCommandOnlyReadsAReply) {
  ScriptedServer server({Reply("220 hello"), Expect("next")});
  TTCPClient client;
  ConnectTo(client, server);
  // A command made of one NUL character sends nothing and only reads the waiting reply, so the
  // server receives "next" alone.
  EXPECT_EQ(client.SendCommand(std::string(1, '\0'), 220), 220);
  client.WriteLine("next");
  client.Disconnect();
  const auto result = server.Finish();
  EXPECT_EQ(result.problem, "");
  EXPECT_EQ(result.received, std::vector<std::string>{"next"});
}

TEST(WriteLine, RefusesLineBreaksAndSendsNothing) {
  ScriptedServer server({});
  TTCPClient client;
  ConnectTo(client, server);
  // A CR or LF anywhere in the text, alone or as a pair, raises EInvalidLine.
  for (const char* text : {"RCPT to:<a@b>\r\nRCPT to:<c@d>", "a\nb", "a\r"}) {
    EXPECT_THROW(client.WriteLine(text), EInvalidLine) << text;
  }
  const std::vector<std::string> lines = {"one", "two\nthree"};
  // One bad line makes WriteLines refuse all of them. The server gets nothing, not even "one".
  EXPECT_THROW(client.WriteLines(lines), EInvalidLine);
  client.Disconnect();
  EXPECT_TRUE(server.Finish().received.empty());
}

TEST(ClosedGracefully, PeerCloseDuringALineRaises) {
  // The line never ends before the peer closes, so the read cannot finish.
  ScriptedServer server({Send("250 partial line without end"), Close()});
  TTCPClient client;
  ConnectTo(client, server);
  EXPECT_EQ(MessageOf<EConnClosedGracefully>([&] { client.ReadReply(); }),
            "Connection Closed Gracefully.");
  // After a close by the peer, the flag is set and the socket is released. A later write raises
  // the same error.
  EXPECT_TRUE(client.ClosedGracefully());
  EXPECT_FALSE(client.SocketAllocated());
  EXPECT_EQ(MessageOf<EConnClosedGracefully>([&] { client.WriteLine("Quit"); }),
            "Connection Closed Gracefully.");
}

TEST(ClosedGracefully, CheckNoticesAClosedPeerAndBufferedLinesStayReadable) {
  ScriptedServer server({Reply("221 bye"), Close()});
  TTCPClient client;
  ConnectTo(client, server);
  // Finish waits for the script, so the peer has sent its reply and closed by now.
  server.Finish();
  EXPECT_FALSE(client.Connected());
  // A line that was already received can still be read after the peer has closed.
  EXPECT_EQ(client.ReadLine(), "221 bye");
  EXPECT_THROW(client.ReadLine(), EConnClosedGracefully);
  client.Disconnect();
  // Disconnect clears the closed-gracefully flag.
  EXPECT_FALSE(client.ClosedGracefully());
}

TEST(TimeLimit, SilentPeerFailsWithTimedOut) {
  ScriptedServer server({});
  TTCPClient client;
  // The reply limit is set before Connect, and the test expects it to apply.
  client.SetReplyTimeout(kShortLimit);
  ConnectTo(client, server);
  const auto started = std::chrono::steady_clock::now();
  try {
    client.ReadReply({220});
    FAIL() << "no error";
  } catch (const ESocketError& error) {
    EXPECT_EQ(error.ErrorCode(), 10060);
    EXPECT_STREQ(error.what(), "Socket Error # 10060\r\nConnection timed out.");
  }
  // The limit must actually cut the wait short, well under 3 s.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
}

TEST(TimeLimit, TheLimitCoversTheWholeReply) {
  // A peer that starts a multi-line reply and never ends it.
  ScriptedServer server({Reply("250-one"), Reply("250-two")});
  TTCPClient client;
  client.SetReplyTimeout(kShortLimit);
  ConnectTo(client, server);
  try {
    client.ReadReply();
    FAIL() << "no error";
  } catch (const ESocketError& error) {
    EXPECT_EQ(error.ErrorCode(), 10060);
  }
}

TEST(TimeLimit, UnansweredConnectFailsWithTimedOut) {
  // A listener whose queue is full drops further connection attempts.
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // With port 0, the system picks a free port and getsockname reads it back; a backlog of 0 keeps
  // the accept queue as small as possible.
  ASSERT_EQ(listen(listener, 0), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  // Connections that succeed are kept open in fillers, so the queue stays full for the later
  // attempts.
  std::vector<std::unique_ptr<TTCPClient>> fillers;
  bool timed_out = false;
  // At most 8 attempts are made, and the loop stops at the first one that times out.
  for (int attempt = 0; attempt < 8 && !timed_out; ++attempt) {
    auto client = std::make_unique<TTCPClient>(ntohs(address.sin_port));
    client->SetHost("127.0.0.1");
    client->SetConnectTimeout(kShortLimit);
    try {
      client->Connect();
      fillers.push_back(std::move(client));
    } catch (const ESocketError& error) {
      EXPECT_EQ(error.ErrorCode(), 10060);
      EXPECT_STREQ(error.what(), "Socket Error # 10060\r\nConnection timed out.");
      // A timed-out connect must leave no socket allocated.
      EXPECT_FALSE(client->SocketAllocated());
      timed_out = true;
    }
  }
  close(listener);
  EXPECT_TRUE(timed_out);
}

TEST(ReplyTooLong, EndlessLineIsRefused) {
  // The line has no end and runs 100000 bytes past the maximum, so reading it must fail rather
  // than grow without limit.
  const std::string endless(TTCPConnection::kMaxLineLength + 100000, 'x');
  ScriptedServer server({Send(endless)});
  TTCPClient client;
  ConnectTo(client, server);
  EXPECT_EQ(MessageOf<EReplyTooLong>([&] { client.ReadLine(); }), "Reply too long.");
  client.Disconnect();
}

TEST(Connect, SecondConnectRaisesAlreadyConnected) {
  ScriptedServer server({});
  TTCPClient client;
  ConnectTo(client, server);
  EXPECT_EQ(MessageOf<EAlreadyConnected>([&] { client.Connect(); }), "Already connected.");
  client.Disconnect();
}

TEST(Connect, RefusedPortGivesItsSocketError) {
  // With nothing listening on the port from FreeLocalPort, the connect is expected to be refused.
  TTCPClient client(testkit::FreeLocalPort());
  client.SetHost("127.0.0.1");
  EXPECT_EQ(MessageOf<ESocketError>([&] { client.Connect(); }),
            "Socket Error # 10061\r\nConnection refused.");
  EXPECT_FALSE(client.SocketAllocated());
}

TEST(Connect, UnknownHostGivesLookupErrorWithEmptyText) {
  // A label longer than 63 characters is refused by the resolver itself, so
  // no query leaves the machine.
  TTCPClient client(25);
  // The label is 70 characters, over the 63 allowed.
  client.SetHost(std::string(70, 'a') + ".invalid");
  try {
    client.Connect();
    FAIL() << "no error";
  } catch (const ESocketError& error) {
    EXPECT_EQ(error.ErrorCode(), 11001);
    EXPECT_STREQ(error.what(), "Socket Error # 11001\r\n");
  }
  EXPECT_FALSE(client.SocketAllocated());
}

TEST(Connect, LocalhostInAnyCaseReachesTheLoopback) {
  // Each spelling gets its own server, and each client disconnects before the next round.
  for (const char* host : {"LOCALHOST", "localhost", "LocalHost"}) {
    ScriptedServer server({Reply("220 hi")});
    TTCPClient client;
    client.SetHost(host);
    client.SetPort(server.port());
    client.Connect();
    EXPECT_EQ(client.ReadReply(), 220) << host;
    client.Disconnect();
  }
}

TEST(ResolveHost, DottedNumbersAreUsedAsWrittenOthersAreLookedUp) {
  EXPECT_EQ(AddressText(ResolveHost("LOCALHOST")), "127.0.0.1");
  EXPECT_EQ(AddressText(ResolveHost("10.20.30.40")), "10.20.30.40");
  // Leading zeros are read as decimal, so "010" becomes 10, not octal 8.
  EXPECT_EQ(AddressText(ResolveHost("255.0.010.1")), "255.0.10.1");
  for (const char* not_dotted :
       {"1.2.3", "1.2.3.4.5", "256.1.1.1", "1..2.3", "1.2.3.4 ", "1234.1.1.1"}) {
    EXPECT_FALSE(ParseDottedAddress(not_dotted).has_value()) << not_dotted;
  }
  try {
    // An empty host gets the same lookup error, 11001, as an unknown one.
    ResolveHost("");
    FAIL() << "an empty host resolved";
  } catch (const ESocketError& error) {
    EXPECT_EQ(error.ErrorCode(), 11001);
  }
}

TEST(LocalHostName, IsNeverEmptyAndAtMost250Characters) {
  const std::string name = LocalHostName();
  EXPECT_FALSE(name.empty());
  EXPECT_LE(name.size(), 250u);
}

}  // namespace
}  // namespace velloran
