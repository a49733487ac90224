#include "platform/net/tcpclient.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "platform/net/hostaddress.h"
#include "platform/net/neterrors.h"
#include "platform/net/socketwait.h"

namespace velloran {
namespace {

sockaddr_in SocketAddress(in_addr address, int port) {
  sockaddr_in socket_address{};
  socket_address.sin_family = AF_INET;
  socket_address.sin_addr = address;
  socket_address.sin_port = htons(static_cast<uint16_t>(port));
  return socket_address;
}

void BindLocal(int socket, const std::string& bound_ip) {
  in_addr local{};
  local.s_addr = htonl(INADDR_ANY);
  if (!bound_ip.empty()) {
    const auto parsed = ParseDottedAddress(bound_ip);
    if (!parsed) throw SocketErrorFromSystem(EADDRNOTAVAIL);
    local = *parsed;
  }
  const sockaddr_in address = SocketAddress(local, 0);
  if (bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return;
  if (errno == EADDRINUSE) throw ECouldNotBindSocket();
  throw SocketErrorFromSystem(errno);
}

void ConnectBefore(int socket, in_addr address, int port,
                   std::chrono::steady_clock::time_point deadline) {
  const sockaddr_in peer = SocketAddress(address, port);
  if (connect(socket, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) return;
  if (errno != EINPROGRESS && errno != EINTR) throw SocketErrorFromSystem(errno);
  if (WaitForSocket(socket, POLLOUT, deadline) == 0) throw ESocketError(kSocketErrorTimedOut);
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
  if (error != 0) throw SocketErrorFromSystem(error);
}

}  // namespace

std::string TTCPClient::Host() const {
  std::lock_guard lock(settings_mutex_);
  return host_;
}

void TTCPClient::SetHost(const std::string& host) {
  std::lock_guard lock(settings_mutex_);
  host_ = host;
}

int TTCPClient::Port() const {
  std::lock_guard lock(settings_mutex_);
  return port_;
}

void TTCPClient::SetPort(int port) {
  if (port < 0 || port > 65535) throw std::invalid_argument("port out of range");
  std::lock_guard lock(settings_mutex_);
  port_ = port;
}

std::string TTCPClient::BoundIP() const {
  std::lock_guard lock(settings_mutex_);
  return bound_ip_;
}

void TTCPClient::SetBoundIP(const std::string& address) {
  std::lock_guard lock(settings_mutex_);
  bound_ip_ = address;
}

bool TTCPClient::UseNagle() const {
  std::lock_guard lock(settings_mutex_);
  return use_nagle_;
}

void TTCPClient::SetUseNagle(bool on) {
  std::lock_guard lock(settings_mutex_);
  use_nagle_ = on;
}

TTCPClient::Settings TTCPClient::SettingsCopy() const {
  std::lock_guard lock(settings_mutex_);
  return Settings{host_, port_, bound_ip_, use_nagle_};
}

void TTCPClient::Connect() {
  if (SocketAllocated()) throw EAlreadyConnected();
  ResetInput();
  const Settings settings = SettingsCopy();
  const auto deadline = std::chrono::steady_clock::now() + ConnectTimeout();
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) throw EInvalidSocket();
  try {
    BindLocal(fd, settings.bound_ip);
    ConnectBefore(fd, ResolveHost(settings.host), settings.port, deadline);
    if (!settings.use_nagle) {
      const int on = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
  } catch (...) {
    close(fd);
    throw;
  }
  AttachSocket(fd);
}

}  // namespace velloran
