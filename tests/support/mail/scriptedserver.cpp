/*
 * Plays a scripted mail dialogue against one client, on a thread of its own. The constructor binds
 * a loopback port chosen by the system and starts Run, which waits for a single connection and
 * hands it to Play. Play walks the steps in order: sends go out whole, and each expect reads one
 * line through ReadLine. After a StartTls step, every later read and write goes through the TLS
 * session in tls_. pending_ and result_ are written only by that thread, and Finish and the
 * destructor join it before result_ is read.
 */
#include "support/mail/scriptedserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace velloran::testkit {
namespace {

// The single wait used for the client to connect, for each chunk to become readable, and as the
// socket's receive timeout during a handshake.
constexpr int kWaitMilliseconds = 5000;

// A trailing * turns the rest of expected into a prefix. "USER *" matches "USER notifier" and
// "USER ", but not "USER", because the compare covers five characters.
bool Matches(const std::string& expected, const std::string& line) {
  if (!expected.empty() && expected.back() == '*') {
    return line.compare(0, expected.size() - 1, expected, 0, expected.size() - 1) == 0;
  }
  return line == expected;
}

// True when poll reports the descriptor within the wait; a timeout or a poll failure gives false.
bool PollReadable(int fd) {
  pollfd watched{fd, POLLIN, 0};
  return poll(&watched, 1, kWaitMilliseconds) > 0;
}

// Takes the oldest queued OpenSSL error and drops the rest. With nothing queued, as when the peer
// simply disconnected, it reports "connection closed".
std::string OpenSslReason() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
  return reason != nullptr ? reason : "connection closed";
}

// The server side with a shared test certificate. An old newest version
// also needs the lowest security level, which the system's configuration
// raises above what TLS 1.1 can reach.
SSL_CTX* NewServerContext(const ScriptStep& step) {
  const CertificateFiles files = SharedTestCertificates().Files(step.certificate);
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (context == nullptr) throw std::runtime_error("no TLS server context");
  // A nonzero version pins both ends of the range, so only that version can be negotiated.
  if (step.max_tls_version != 0) {
    SSL_CTX_set_security_level(context, 0);
    SSL_CTX_set_cipher_list(context, "DEFAULT:@SECLEVEL=0");
    SSL_CTX_set_min_proto_version(context, step.max_tls_version);
    SSL_CTX_set_max_proto_version(context, step.max_tls_version);
  }
  // On a failed load the context is freed before throwing, so the caller owns a context only on
  // success.
  if (SSL_CTX_use_certificate_chain_file(context, files.certificate.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context, files.key.c_str(), SSL_FILETYPE_PEM) != 1) {
    SSL_CTX_free(context);
    throw std::runtime_error("cannot load the test certificate " + files.certificate);
  }
  return context;
}

}  // namespace

// Binding port 0 lets the system pick, and getsockname then reveals the port for port(). A backlog
// of one fits the single connection accepted. The thread starts only after port_ is set.
ScriptedServer::ScriptedServer(std::vector<ScriptStep> script) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 ||
      bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 1) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("scripted server cannot listen");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this, script = std::move(script)]() mutable { Run(std::move(script)); });
}

// Joining comes first because the thread uses listener_ until it has accepted a connection or
// given up.
ScriptedServer::~ScriptedServer() {
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) close(listener_);
}

// Blocks until Run returns. A second call finds the thread already joined and returns the same
// result.
ScriptResult ScriptedServer::Finish() {
  if (thread_.joinable()) thread_.join();
  return result_;
}

void ScriptedServer::Run(std::vector<ScriptStep> script) {
  // Writing to a client that has gone must not end the test program; TLS
  // writes cannot ask for MSG_NOSIGNAL.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  // With no client within the wait, no step is played and the problem says so.
  if (!PollReadable(listener_)) {
    result_.problem = "no client connected";
    return;
  }
  const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (connection < 0) {
    result_.problem = "accept failed";
    return;
  }
  // A blocking TLS handshake with a silent client ends after the same wait
  // as a line.
  const timeval limit{kWaitMilliseconds / 1000, 0};
  setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  Play(connection, script);
  // Reached after Play returns, whether the handshake worked, failed or never ran, so tls_ is
  // freed in every case.
  if (tls_ != nullptr) SSL_free(tls_);
  tls_ = nullptr;
  close(connection);
}

// tls_ is set before the handshake, so a failed handshake still leaves it for Run to free.
// Clearing the queue keeps stale errors out of OpenSslReason.
bool ScriptedServer::StartTlsOn(int connection, const ScriptStep& step) {
  SSL_CTX* context = NewServerContext(step);
  tls_ = SSL_new(context);
  SSL_CTX_free(context);  // the session holds its own reference
  SSL_set_fd(tls_, connection);
  ERR_clear_error();
  if (SSL_accept(tls_) == 1) return true;
  result_.problem = "TLS handshake failed: " + OpenSslReason();
  return false;
}

// SSL_pending comes first because TLS may already hold decrypted bytes read off the socket; poll
// would then see nothing and wait in vain.
bool ScriptedServer::Readable(int connection) const {
  return (tls_ != nullptr && SSL_pending(tls_) > 0) || PollReadable(connection);
}

// Both paths return the byte count, 0 at end of stream, or a negative value on error.
long ScriptedServer::Receive(int connection, char* buffer, unsigned long size) {
  if (tls_ == nullptr) return recv(connection, buffer, size, 0);
  ERR_clear_error();
  return SSL_read(tls_, buffer, static_cast<int>(size));
}

// Loops because one write may send only part. An error or a closed peer ends it silently, and the
// failure shows up at a later expect.
void ScriptedServer::SendAll(int connection, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const long n = tls_ != nullptr
                       ? SSL_write(tls_, bytes.data() + sent, static_cast<int>(bytes.size() - sent))
                       : send(connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

// A mismatch records only the first problem and keeps playing, but a missing line or a failed
// handshake stops at once. kClose returns without draining.
void ScriptedServer::Play(int connection, const std::vector<ScriptStep>& script) {
  std::string line;
  for (const ScriptStep& step : script) {
    switch (step.kind) {
      case ScriptStep::Kind::kSend:
        SendAll(connection, step.text);
        break;
      case ScriptStep::Kind::kClose:
        return;
      case ScriptStep::Kind::kStartTls:
        if (!StartTlsOn(connection, step)) return;
        break;
      case ScriptStep::Kind::kExpect:
        if (!ReadLine(connection, line)) {
          result_.problem = "expected \"" + step.text + "\", the client sent nothing more";
          return;
        }
        if (!Matches(step.text, line) && result_.problem.empty()) {
          result_.problem = "expected \"" + step.text + "\", got \"" + line + "\"";
        }
        break;
    }
  }
  // After the last step, lines are still read and recorded until the client closes or stays silent
  // for the wait.
  while (ReadLine(connection, line)) {
  }
}

// Serves complete lines from pending_ before reading more, so bytes past a newline wait for the
// next call. Each line loses its LF and one trailing CR and is recorded in result_.received. Bytes
// after the last newline are not returned when the stream ends.
bool ScriptedServer::ReadLine(int connection, std::string& line) {
  for (;;) {
    const size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      line = pending_.substr(0, end);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      pending_.erase(0, end + 1);
      result_.received.push_back(line);
      return true;
    }
    if (!Readable(connection)) return false;
    char chunk[4096];
    const long n = Receive(connection, chunk, sizeof chunk);
    if (n <= 0) return false;
    pending_.append(chunk, static_cast<size_t>(n));
  }
}

}  // namespace velloran::testkit
