/*
 * Runs an SMTP server script under python3 as a child process for tests and reads back what it
 * recorded. The constructor builds the command line from the options and starts it, either once on
 * a fixed port or through StartOnFreePort. Each accepted message is recorded in the record folder
 * as a .env file of key=value lines plus a .eml file with the same stem. Messages collects those
 * pairs.
 */
#include "support/mail/smtptestserver.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace velloran::testkit {
namespace {

constexpr std::chrono::seconds kStartLimit{15};

// Each line splits at its first '='. A line without one becomes a key with an empty value, and
// unknown keys are ignored. rcpt_to may repeat and keeps its order, while the other keys keep
// their last value. Example: "rcpt_to=a@x" then "rcpt_to=b@x" gives two recipients.
ReceivedMessage ReadRecord(const std::filesystem::path& envelope_file) {
  ReceivedMessage message;
  std::istringstream envelope(ReadFileBytes(envelope_file));
  std::string line;
  while (std::getline(envelope, line)) {
    const size_t equals = line.find('=');
    const std::string key = line.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : line.substr(equals + 1);
    if (key == "mail_from") message.mail_from = value;
    if (key == "rcpt_to") message.rcpt_to.push_back(value);
    if (key == "login") message.login = value;
    if (key == "tls") message.tls = value;
  }
  std::filesystem::path data_file = envelope_file;
  // replace_extension changes only the copy, so envelope_file stays as it was.
  message.data = ReadFileBytes(data_file.replace_extension(".eml"));
  return message;
}

}  // namespace

std::string SmtpServerScript() {
  // The environment wins so that an installed test binary can be pointed
  // at another tree; the build's own source tree is the default.
  const char* source = std::getenv("VELLORAN_SOURCE_DIR");
  if (source == nullptr || *source == '\0') source = VELLORAN_TEST_SOURCE_DIR;
  return (std::filesystem::path(source) / "tests/support/mail/aiosmtpd_server.py").string();
}

// The record folder must exist before the server starts, since its path is passed as --record.
SmtpTestServer::SmtpTestServer(SmtpTestServerOptions options) : options_(std::move(options)) {
  std::filesystem::create_directory(folder_ / "record");
  const auto start = [this](int port) {
    std::vector<std::string> argv = {"/usr/bin/python3", SmtpServerScript(),
                                     "--port",           std::to_string(port),
                                     "--user",           options_.user,
                                     "--password",       options_.password,
                                     "--record",         (folder_ / "record").string()};
    if (options_.allow_anonymous) argv.push_back("--allow-anonymous");
    if (options_.without_login) argv.push_back("--without-login");
    if (!options_.refuse_file.empty()) {
      argv.insert(argv.end(), {"--refuse-file", options_.refuse_file});
    }
    // kStartTls maps to "starttls" and kImplicit to "implicit", with the shared certificate and
    // key paths.
    if (options_.tls != SmtpTls::kNone) {
      const CertificateFiles files = SharedTestCertificates().Files(options_.certificate);
      argv.insert(argv.end(),
                  {"--tls", options_.tls == SmtpTls::kStartTls ? "starttls" : "implicit",
                   "--certificate", files.certificate, "--key", files.key});
    }
    return std::make_unique<ServerProcess>(argv, folder_ / "server.log");
  };
  // A fixed port gets a single attempt. If the server does not answer, resetting the pointer stops
  // it, and the constructor then throws.
  if (options_.port != 0) {
    port_ = options_.port;
    process_ = start(port_);
    if (!WaitForPort(port_, *process_, kStartLimit)) process_.reset();
  } else {
    process_ = StartOnFreePort(start, kStartLimit, port_);
  }
  if (process_ == nullptr) throw std::runtime_error("aiosmtpd did not start:\n" + LogText());
}

SmtpTestServer::~SmtpTestServer() = default;

// Only .env files are listed, sorted by file name, and each is read together with its .eml.
std::vector<ReceivedMessage> SmtpTestServer::Messages() const {
  std::vector<std::filesystem::path> envelopes;
  for (const auto& entry : std::filesystem::directory_iterator(folder_ / "record")) {
    if (entry.path().extension() == ".env") envelopes.push_back(entry.path());
  }
  std::sort(envelopes.begin(), envelopes.end());
  std::vector<ReceivedMessage> messages;
  for (const auto& envelope : envelopes) messages.push_back(ReadRecord(envelope));
  return messages;
}

std::string SmtpTestServer::LogText() const { return ReadFileBytes(folder_ / "server.log"); }

// SO_REUSEADDR lets a port still held by a closed connection count as available. The socket binds
// and closes at once, so the answer can change before the port is used.
bool CanListenOnPort(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return bound;
}

}  // namespace velloran::testkit
