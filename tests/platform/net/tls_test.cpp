// TLS on the line connection against a scripted peer on 127.0.0.1 that
// shows the test certificates: implicit TLS, the switch of an open
// connection, the refused certificates with their texts, old versions,
// time limits, closes and large writes.
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/net/neterrors.h"
#include "platform/net/tcpclient.h"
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
using testkit::Send;
using testkit::SharedTestCertificates;
using testkit::StartTls;
using testkit::TestCertificate;

// Short enough that the time-limit tests end quickly. Each test sets it after Configure, so it
// replaces the five seconds set there.
constexpr std::chrono::milliseconds kShortLimit{150};

// A client that trusts the test CA and reaches the scripted server as
// `host`, with TLS from the first byte when `implicit`.
void Configure(TTCPClient& client, const ScriptedServer& server, const std::string& host,
               bool implicit) {
  client.SetHost(host);
  client.SetPort(server.port());
  // The test CA makes the scripted server's default certificate verify. Refusal tests either clear
  // this or have the server show another certificate.
  client.SetCAFile(SharedTestCertificates().CAFile());
  // With false the connection stays plain until StartTLS is called.
  client.SetUseTLS(implicit);
  // A failing test ends in seconds.
  client.SetReplyTimeout(std::chrono::seconds(5));
  client.SetConnectTimeout(std::chrono::seconds(5));
}

// Runs `action` and returns the what() text of the `Error` it throws. If nothing is thrown it
// returns "(no error)", so an equality check fails with a readable value. Exceptions of any other
// type pass through to the test.
template <typename Error>
std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& error) {
    return error.what();
  }
  return "(no error)";
}

TEST(ImplicitTls, CarriesRepliesAndCommandsThroughTls) {
  // The server switches to TLS before its first byte, so the greeting and everything after it
  // travel inside TLS.
  ScriptedServer server({StartTls(), Reply("220 secure hello"), Expect("EHLO me"),
                         Reply("250-first"), Reply("250 last")});
  TTCPClient client;
  Configure(client, server, "localhost", true);
  client.Connect();
  // Secured is already true before any reply is read, so Connect completes the handshake itself.
  EXPECT_TRUE(client.Secured());
  EXPECT_EQ(client.TLSVersion(), "TLSv1.3");
  EXPECT_EQ(client.ReadReply({220}), 220);
  EXPECT_EQ(client.SendCommand("EHLO me", 250), 250);
  // ReplyLines keeps every line of a multi-line reply, the continuation line included, not only
  // the final one.
  EXPECT_EQ(client.ReplyLines(), (std::vector<std::string>{"250-first", "250 last"}));
  client.Disconnect();
  EXPECT_FALSE(client.Secured());
  // Finish returns the server's problem text, which is empty in a passing run, together with the
  // lines it received.
  const auto result = server.Finish();
  EXPECT_EQ(result.problem, "");
  EXPECT_EQ(result.received, std::vector<std::string>{"EHLO me"});
}

class StartTlsHost : public ::testing::TestWithParam<const char*> {};

// The name the user typed is the name the certificate must show: a host
// name by its DNS names (in any letter case), an address by its addresses.
TEST_P(StartTlsHost, SwitchesAnOpenConnectionAndVerifiesTheName) {
  // The greeting and the STARTTLS exchange are plain. The server starts its handshake only after
  // "220 go ahead", so StartTLS must come after that reply has been read.
  ScriptedServer server({Reply("220 plain hello"), Expect("STARTTLS"), Reply("220 go ahead"),
                         StartTls(), Expect("EHLO again"), Reply("250 fine")});
  TTCPClient client;
  Configure(client, server, GetParam(), false);
  client.Connect();
  // Before the switch the connection is plain, even though the server will speak TLS later.
  EXPECT_FALSE(client.Secured());
  client.ReadReply({220});
  client.SendCommand("STARTTLS", 220);
  client.StartTLS();
  EXPECT_TRUE(client.Secured());
  EXPECT_EQ(client.SendCommand("EHLO again", 250), 250);
  client.Disconnect();
  EXPECT_EQ(server.Finish().problem, "");
}

INSTANTIATE_TEST_SUITE_P(Names, StartTlsHost,
                         ::testing::Values("localhost", "LOCALHOST", "127.0.0.1"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& c : name) {
                             if (c == '.') c = '_';
                           }
                           return name;
                         });

// One refusal: the test name suffix, the certificate the server shows, the name the client
// connects to, and the problem and text the client's error must carry.
struct RefusalCase {
  const char* name;
  TestCertificate certificate;
  const char* host;
  TCertificateProblem problem;
  const char* message;
};

class RefusedCertificate : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusedCertificate, EndsTheConnectionWithTheReason) {
  const RefusalCase& c = GetParam();
  // The handshake fails, so the server never gets to send this reply.
  ScriptedServer server({StartTls(c.certificate), Reply("220 should never be read")});
  TTCPClient client;
  Configure(client, server, c.host, true);
  try {
    client.Connect();
    FAIL() << "the certificate was accepted";
  } catch (const ECertificateError& error) {
    EXPECT_EQ(error.Problem(), c.problem);
    EXPECT_STREQ(error.what(), c.message);
  }
  // A refused certificate leaves no socket behind.
  EXPECT_FALSE(client.SocketAllocated());
  const auto result = server.Finish();
  // The client aborts the handshake, and the server reports that as its problem. No line ever
  // reaches the server.
  EXPECT_NE(result.problem.find("TLS handshake failed"), std::string::npos) << result.problem;
  EXPECT_TRUE(result.received.empty());
}

// Both kWrongHost cases use the same certificate. The text names whatever the client was given, a
// host name or an address. A self-signed certificate counts as issued by an unknown authority.
INSTANTIATE_TEST_SUITE_P(
    Certificates, RefusedCertificate,
    ::testing::Values(
        RefusalCase{"Expired", TestCertificate::kExpired, "localhost",
                    TCertificateProblem::kExpired, "The certificate of localhost has expired."},
        RefusalCase{"NotYetValid", TestCertificate::kNotYetValid, "localhost",
                    TCertificateProblem::kNotYetValid,
                    "The certificate of localhost is not valid yet."},
        RefusalCase{"WrongHostName", TestCertificate::kWrongHost, "localhost",
                    TCertificateProblem::kWrongHost,
                    "The server's certificate is not made out for localhost."},
        RefusalCase{"WrongAddress", TestCertificate::kWrongHost, "127.0.0.1",
                    TCertificateProblem::kWrongHost,
                    "The server's certificate is not made out for 127.0.0.1."},
        RefusalCase{"SelfSigned", TestCertificate::kSelfSigned, "localhost",
                    TCertificateProblem::kUnknownIssuer,
                    "The certificate of localhost was issued by an unknown authority."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RefusedCertificate, TheSystemTrustStoreDoesNotKnowTheTestCA) {
  ScriptedServer server({StartTls()});
  TTCPClient client;
  Configure(client, server, "localhost", true);
  // With an empty CA file the test CA is not among the trusted ones, so even the valid test
  // certificate is refused as coming from an unknown issuer.
  client.SetCAFile("");
  try {
    client.Connect();
    FAIL() << "the test CA was trusted";
  } catch (const ECertificateError& error) {
    EXPECT_EQ(error.Problem(), TCertificateProblem::kUnknownIssuer);
  }
  server.Finish();
}

TEST(RefusedCertificate, AfterStartTlsNothingMoreGoesOutInClearText) {
  ScriptedServer server({Reply("220 hello"), Expect("STARTTLS"), Reply("220 go ahead"),
                         StartTls(TestCertificate::kWrongHost)});
  TTCPClient client;
  Configure(client, server, "localhost", false);
  client.Connect();
  client.ReadReply({220});
  client.SendCommand("STARTTLS", 220);
  // The refused handshake after STARTTLS frees the socket at once.
  EXPECT_THROW(client.StartTLS(), ECertificateError);
  EXPECT_FALSE(client.SocketAllocated());
  // With the socket gone, a later write fails instead of sending QUIT in clear text. The server's
  // received lines therefore end with STARTTLS.
  EXPECT_THROW(client.WriteLine("QUIT"), ESocketError);
  // Disconnect must still be callable after the failure without raising.
  client.Disconnect();
  EXPECT_EQ(server.Finish().received, std::vector<std::string>{"STARTTLS"});
}

TEST(Handshake, TlsOlderThan12IsRefused) {
  ScriptedServer server({StartTls(TestCertificate::kValid, TLS1_1_VERSION)});
  TTCPClient client;
  Configure(client, server, "localhost", true);
  const std::string message = MessageOf<ETLSError>([&] { client.Connect(); });
  // The text joins the client's own explanation with the TLS library's reason in parentheses.
  EXPECT_EQ(message,
            "TLS handshake failed: the server offers no TLS version of 1.2 or newer (tlsv1 alert "
            "protocol version).");
  EXPECT_FALSE(client.SocketAllocated());
  server.Finish();
}

TEST(Handshake, APlainServerOnAnImplicitTlsPortIsNamed) {
  ScriptedServer server({Reply("220 plain text greeting from a plain server")});
  TTCPClient client;
  Configure(client, server, "localhost", true);
  // The plain greeting is read as a TLS record, so the library reports "wrong version number". The
  // client turns that into a text about the port.
  EXPECT_EQ(MessageOf<ETLSError>([&] { client.Connect(); }),
            "TLS handshake failed: the server does not answer in TLS on this port (wrong version "
            "number).");
  EXPECT_FALSE(client.SocketAllocated());
  server.Finish();
}

TEST(Handshake, AServerThatClosesEndsTheConnection) {
  // Closed with the client's hello unread, the server's side resets the
  // connection; either way nothing stays open.
  ScriptedServer server({Close()});
  TTCPClient client;
  Configure(client, server, "localhost", true);
  EXPECT_THROW(client.Connect(), ENetError);
  EXPECT_FALSE(client.SocketAllocated());
  server.Finish();
}

TEST(Handshake, ASilentServerRunsIntoTheConnectTimeLimit) {
  // The server only waits for a line, so the client's handshake gets no answer.
  ScriptedServer server({Expect("a line that never comes")});
  TTCPClient client;
  Configure(client, server, "localhost", true);
  client.SetConnectTimeout(kShortLimit);
  const auto started = std::chrono::steady_clock::now();
  try {
    client.Connect();
    FAIL() << "no error";
  } catch (const ESocketError& error) {
    EXPECT_EQ(error.ErrorCode(), 10060);
  }
  // Ending well within three seconds shows that the short limit, not the five seconds from
  // Configure, bounded the handshake.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  EXPECT_FALSE(client.SocketAllocated());
  server.Finish();
}

TEST(Handshake, AnUnreadableTrustFileIsNamed) {
  ScriptedServer server({StartTls()});
  TTCPClient client;
  Configure(client, server, "localhost", true);
  client.SetCAFile("/nonexistent/velloran-ca.pem");
  const std::string message = MessageOf<ETLSError>([&] { client.Connect(); });
  // rfind at position 0 tests for a prefix. What follows the colon comes from the system and is
  // not compared.
  EXPECT_EQ(message.rfind("The trusted certificates cannot be read from "
                          "/nonexistent/velloran-ca.pem: ",
                          0),
            0u)
      << message;
  EXPECT_FALSE(client.SocketAllocated());
}

TEST(StartTls, ClearTextSentBeforeTheSwitchIsDropped) {
  // Whoever sits between client and server can add lines to the clear-text
  // part; they must never be read as if they came through TLS.
  ScriptedServer server({Send("220 go ahead\r\n250 injected in clear text\r\n"), StartTls(),
                         Reply("250 through tls")});
  TTCPClient client;
  Configure(client, server, "localhost", false);
  client.Connect();
  // ReadReply takes the 220 line. The injected 250 line arrived in the same chunk and is still
  // buffered at the switch.
  EXPECT_EQ(client.ReadReply({220}), 220);
  // StartTLS drops what is buffered, so the next reply is the one sent through TLS.
  client.StartTLS();
  client.ReadReply({250});
  EXPECT_EQ(client.ReplyLines(), std::vector<std::string>{"250 through tls"});
  client.Disconnect();
}

TEST(StartTls, WithoutAConnectionIsNotConnected) {
  TTCPClient client;
  try {
    // No Connect was made, so StartTLS fails with the not-connected code before any handshake
    // starts.
    client.StartTLS("localhost", "");
    FAIL() << "no error";
  } catch (const ESocketError& error) {
    EXPECT_EQ(error.ErrorCode(), 10057);
  }
}

TEST(TlsConnection, ASilentPeerRunsIntoTheReplyTimeLimit) {
  ScriptedServer server({StartTls()});
  TTCPClient client;
  Configure(client, server, "localhost", true);
  client.Connect();
  // This is set after Connect, so the handshake ran under the longer limit and only the read is
  // short.
  client.SetReplyTimeout(kShortLimit);
  try {
    client.ReadReply();
    FAIL() << "no error";
  } catch (const ESocketError& error) {
    EXPECT_EQ(error.ErrorCode(), 10060);
  }
  client.Disconnect();
}

TEST(TlsConnection, ACloseWithoutTlsCloseIsAGracefulClose) {
  // Send puts out a line with no line end, and Close ends the TCP connection without a TLS close.
  ScriptedServer server({StartTls(), Send("250 partial line"), Close()});
  TTCPClient client;
  Configure(client, server, "localhost", true);
  client.Connect();
  // The unfinished line is not handed out as a reply, and the close is reported as a graceful one.
  EXPECT_EQ(MessageOf<EConnClosedGracefully>([&] { client.ReadReply(); }),
            "Connection Closed Gracefully.");
  EXPECT_TRUE(client.ClosedGracefully());
  EXPECT_FALSE(client.SocketAllocated());
}

TEST(TlsConnection, CheckNoticesAClosedPeerAndBufferedLinesStayReadable) {
  ScriptedServer server({StartTls(), Reply("221 bye"), Close()});
  TTCPClient client;
  Configure(client, server, "localhost", true);
  client.Connect();
  // Finish lets the server run its script through to the close before the client looks.
  server.Finish();
  // Connected notices the peer's close, yet the line that came before it stays buffered and
  // readable. Only the next read reports the close.
  EXPECT_FALSE(client.Connected());
  EXPECT_EQ(client.ReadLine(), "221 bye");
  EXPECT_THROW(client.ReadLine(), EConnClosedGracefully);
}

TEST(TlsConnection, ALargeWriteArrivesWhole) {
  // Megabytes: more than the socket buffers hold, so writes must wait for
  // the peer and go on where TLS stopped.
  std::vector<std::string> lines;
  for (int i = 0; i < 3000; ++i) lines.push_back(std::to_string(i) + std::string(997, 'x'));
  std::vector<testkit::ScriptStep> script = {StartTls()};
  for (const std::string& line : lines) script.push_back(Expect(line));
  script.push_back(Reply("250 all lines came"));
  ScriptedServer server(script);
  TTCPClient client;
  Configure(client, server, "localhost", true);
  client.Connect();
  client.WriteLines(lines);
  EXPECT_EQ(client.ReadReply(), 250);
  client.Disconnect();
  const auto result = server.Finish();
  // Only the first 200 characters are compared, so a failure prints a short text even if the
  // problem quotes a long line.
  EXPECT_EQ(result.problem.substr(0, 200), "");
  // There is one received line per line written, and each one was matched by its own Expect step.
  EXPECT_EQ(result.received.size(), lines.size());
}

}  // namespace
}  // namespace velloran
