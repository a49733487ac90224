// velloran --send-test against a real SMTP server requiring AUTH LOGIN: with
// settings stored before the connection values existed (the program then
// speaks plain text to port 25, so that test runs where it may listen
// there), and over STARTTLS with a certificate the system trusts, or not.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "app/settings.h"
#include "support/mail/smtptestserver.h"
#include "support/mail/testcertificates.h"
#include "support/tempdir.h"

namespace velloran {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testkit::ReadFileBytes;
using testkit::TempDir;

constexpr int kSmtpPort = 25;

struct Connection {
  std::string server = "127.0.0.1";
  int32_t port = 0;
  int32_t security = 0;
};

std::filesystem::path SettingsFile(const TempDir& home) {
  return home / ".config" / "velloran" / "user.reg";
}

// Stores settings for the local server in a fresh home folder.
void StoreSettings(const TempDir& home, const std::string& password,
                   const Connection& connection = {}) {
  TSettings settings;
  settings.SetService(4);
  settings.SetPin("5551234567");
  settings.SetServer(connection.server);
  settings.SetPort(connection.port);
  settings.SetSecurity(connection.security);
  settings.SetFromEmail("agent@example.org");
  settings.SetUserName("notifier");
  settings.SetPass(password);
  settings.SetMustSignIn(true);
  settings.SetEarlyTime(EncodeTime(7, 0));
  settings.SetLateTime(EncodeTime(19, 0));
  TRegistry store(SettingsFile(home));
  settings.SaveSettings(store);
}

// Takes the values a store written before secure connections lacks out of
// the stored settings.
void ForgetConnectionValues(const TempDir& home) {
  std::string text = ReadFileBytes(SettingsFile(home));
  for (const char* name : {"Port", "Security", "Pop3Port", "Pop3Security"}) {
    const size_t at = text.find("\"" + std::string(name) + "\"=");
    ASSERT_NE(at, std::string::npos) << name;
    text.erase(at, text.find('\n', at) - at + 1);
  }
  testkit::WriteFileBytes(SettingsFile(home), text);
}

// Runs velloran --send-test with the home folder; `trusted_ca`, when given,
// is the system's trust store of the run (SSL_CERT_FILE).
int RunSendTest(const TempDir& home, const std::string& trusted_ca = "") {
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("HOME", home.path().c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_STATE_HOME");
    trusted_ca.empty() ? unsetenv("SSL_CERT_FILE") : setenv("SSL_CERT_FILE", trusted_ca.c_str(), 1);
    freopen((home / "stdout").c_str(), "w", stdout);
    freopen((home / "stderr").c_str(), "w", stderr);
    execl(VELLORAN_BINARY, VELLORAN_BINARY, "--send-test", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class SendTestCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testkit::CanListenOnPort(kSmtpPort)) GTEST_SKIP() << "port 25 cannot be listened on here";
    testkit::SmtpTestServerOptions options;
    options.port = kSmtpPort;
    options.password = "s3cret pass";
    server_ = std::make_unique<testkit::SmtpTestServer>(options);
  }
  TempDir home_;
  std::unique_ptr<testkit::SmtpTestServer> server_;
};

TEST_F(SendTestCommand, StoredSettingsWithoutConnectionValuesSendPlainTextToPort25) {
  StoreSettings(home_, "s3cret pass");
  ForgetConnectionValues(home_);
  EXPECT_EQ(RunSendTest(home_), 0) << ReadFileBytes(home_ / "stderr");
  const auto messages = server_->Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].tls, "");
  EXPECT_EQ(messages[0].login, "notifier");
  EXPECT_EQ(messages[0].mail_from, "agent@example.org");
  EXPECT_THAT(messages[0].rcpt_to, ElementsAre("5551234567@messaging.sprintpcs.com"));
  const std::string& data = messages[0].data;
  const size_t blank = data.find("\r\n\r\n");
  ASSERT_NE(blank, std::string::npos);
  std::vector<std::string> names;
  for (size_t at = 0; at < blank; at = data.find("\r\n", at) + 2) {
    names.push_back(data.substr(at, data.find(':', at) - at));
  }
  EXPECT_THAT(
      names, ElementsAre("From", "Subject", "To", "Date", "Message-ID", "X-Priority", "X-Library"));
  EXPECT_THAT(data, HasSubstr("Subject: Velloran Test message\r\n"));
  EXPECT_THAT(data.substr(blank + 4),
              HasSubstr("If you got this message Velloran Notification is working."));
}

TEST_F(SendTestCommand, AWrongPasswordExitsOneWithTheServersRefusal) {
  StoreSettings(home_, "not the password");
  EXPECT_EQ(RunSendTest(home_), 1);
  EXPECT_THAT(ReadFileBytes(home_ / "stderr"), HasSubstr("535"));
  EXPECT_TRUE(server_->Messages().empty());
}

// The terminal gets the result alone; the steps of the send go to DEBUG.LOG,
// after what the log held already.
TEST_F(SendTestCommand, PrintsOnlyTheResultAndLogsTheSteps) {
  StoreSettings(home_, "s3cret pass");
  const auto log = home_ / ".local" / "state" / "velloran" / "DEBUG.LOG";
  std::filesystem::create_directories(log.parent_path());
  testkit::WriteFileBytes(log, "earlier line\r\n");
  EXPECT_EQ(RunSendTest(home_), 0);
  EXPECT_EQ(ReadFileBytes(home_ / "stdout"),
            "Sent \"Velloran Test message\" to 5551234567@messaging.sprintpcs.com\n");
  EXPECT_EQ(ReadFileBytes(home_ / "stderr"), "");
  const std::string logged = ReadFileBytes(log);
  EXPECT_EQ(logged.rfind("earlier line\r\n", 0), 0u) << logged;
  EXPECT_THAT(logged, HasSubstr(": Authentication 5551234567@messaging.sprintpcs.com\r\n"));
  EXPECT_THAT(logged, HasSubstr(": Sent 5551234567@messaging.sprintpcs.com\r\n"));
}

// Nothing listens: the socket error, in plain lines.
TEST(SendTestRefused, PrintsTheErrorWithoutCarriageReturns) {
  if (!testkit::CanListenOnPort(kSmtpPort)) {
    GTEST_SKIP() << "port 25 is in use or cannot be checked here";
  }
  TempDir home;
  StoreSettings(home, "s3cret pass");
  EXPECT_EQ(RunSendTest(home), 1);
  EXPECT_EQ(ReadFileBytes(home / "stderr"),
            "Socket Error # 10061\nConnection refused.\nSMTP server 127.0.0.1, port 25\n");
  EXPECT_EQ(ReadFileBytes(home / "stdout"), "");
}

// A server on a free port that takes mail only after STARTTLS, with the
// test certificate.
class SendTestOverStartTls : public ::testing::Test {
 protected:
  void SetUp() override {
    testkit::SmtpTestServerOptions options;
    options.password = "s3cret pass";
    options.tls = testkit::SmtpTls::kStartTls;
    server_ = std::make_unique<testkit::SmtpTestServer>(options);
    Connection connection;
    connection.server = "localhost";
    connection.port = server_->port();
    connection.security = 1;
    StoreSettings(home_, "s3cret pass", connection);
  }
  TempDir home_;
  std::unique_ptr<testkit::SmtpTestServer> server_;
};

TEST_F(SendTestOverStartTls, DeliversWhenTheSystemTrustsTheCertificate) {
  EXPECT_EQ(RunSendTest(home_, testkit::SharedTestCertificates().CAFile()), 0)
      << ReadFileBytes(home_ / "stderr");
  const auto messages = server_->Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].tls, "TLSv1.3");
  EXPECT_EQ(messages[0].login, "notifier");
  EXPECT_EQ(ReadFileBytes(home_ / "stderr"), "");
}

TEST_F(SendTestOverStartTls, RefusesACertificateTheSystemDoesNotTrust) {
  EXPECT_EQ(RunSendTest(home_), 1);
  EXPECT_THAT(ReadFileBytes(home_ / "stderr"),
              HasSubstr("The certificate of localhost was issued by an unknown authority.\n"));
  EXPECT_TRUE(server_->Messages().empty());
}

}  // namespace
}  // namespace velloran
