#include "support/mail/scriptedserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace velloran::testkit {
namespace {

constexpr int kWaitMilliseconds = 5000;

bool Matches(const std::string& expected, const std::string& line) {
  if (!expected.empty() && expected.back() == '*') {
    return line.compare(0, expected.size() - 1, expected, 0, expected.size() - 1) == 0;
  }
  return line == expected;
}

bool Readable(int fd) {
  pollfd watched{fd, POLLIN, 0};
  return poll(&watched, 1, kWaitMilliseconds) > 0;
}

void SendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

}  // namespace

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

ScriptedServer::~ScriptedServer() {
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) close(listener_);
}

ScriptResult ScriptedServer::Finish() {
  if (thread_.joinable()) thread_.join();
  return result_;
}

void ScriptedServer::Run(std::vector<ScriptStep> script) {
  if (!Readable(listener_)) {
    result_.problem = "no client connected";
    return;
  }
  const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (connection < 0) {
    result_.problem = "accept failed";
    return;
  }
  Play(connection, script);
  close(connection);
}

void ScriptedServer::Play(int connection, const std::vector<ScriptStep>& script) {
  std::string line;
  for (const ScriptStep& step : script) {
    switch (step.kind) {
      case ScriptStep::Kind::kSend:
        SendAll(connection, step.text);
        break;
      case ScriptStep::Kind::kClose:
        return;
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
  while (ReadLine(connection, line)) {
  }
}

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
    const ssize_t n = recv(connection, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    pending_.append(chunk, static_cast<size_t>(n));
  }
}

}  // namespace velloran::testkit
