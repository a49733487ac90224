#include "fuzz/replyserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "fuzz/fuzzsupport.h"

namespace velloran::fuzz {
namespace {

// How long the server waits for the client at each step; a client that
// takes longer is a finding of the client's time limits, not the server's.
constexpr int kStepTimeoutMs = 5000;

bool WaitFor(int fd, short events) {
  pollfd ready{fd, events, 0};
  return ::poll(&ready, 1, kStepTimeoutMs) > 0;
}

}  // namespace

ScriptedReplyServer& ScriptedReplyServer::Instance() {
  static ScriptedReplyServer server;
  return server;
}

ScriptedReplyServer::ScriptedReplyServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  Check(listener_ >= 0, "a listening socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  Check(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0,
        "bind to 127.0.0.1");
  Check(::listen(listener_, 4) == 0, "listen");
  socklen_t length = sizeof address;
  Check(::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0,
        "the listening port");
  port_ = ntohs(address.sin_port);
}

void ScriptedReplyServer::Answer(std::string script) {
  serving_ = std::thread([this, script = std::move(script)] { Serve(script); });
}

void ScriptedReplyServer::Finish() {
  if (serving_.joinable()) serving_.join();
}

void ScriptedReplyServer::Serve(const std::string& script) {
  if (!WaitFor(listener_, POLLIN)) return;  // the client never came
  const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) return;
  std::size_t sent = 0;
  while (sent < script.size() && WaitFor(client, POLLOUT)) {
    const ssize_t n = ::send(client, script.data() + sent, script.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(client, SHUT_WR);
  char sink[4096];
  while (WaitFor(client, POLLIN) && ::recv(client, sink, sizeof sink, 0) > 0) {
  }
  ::close(client);
}

}  // namespace velloran::fuzz
