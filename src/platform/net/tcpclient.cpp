/*
 * Opens the TCP connection of TTCPClient. Connect creates a non-blocking socket, binds it to the
 * configured local address or to any address, resolves the host, and connects within
 * ConnectTimeout. It can switch off Nagle and hand the socket to AttachSocket. When use_tls_ is
 * set, it then starts TLS.
 */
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
    // A local address that is not dotted IPv4 is reported as the system's "address not available"
    // error.
    if (!parsed) throw SocketErrorFromSystem(EADDRNOTAVAIL);
    local = *parsed;
  }
  // Port 0 lets the system choose the local port.
  const sockaddr_in address = SocketAddress(local, 0);
  if (bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return;
  if (errno == EADDRINUSE) throw ECouldNotBindSocket();
  throw SocketErrorFromSystem(errno);
}

void ConnectBefore(int socket, in_addr address, int port,
                   std::chrono::steady_clock::time_point deadline) {
  const sockaddr_in peer = SocketAddress(address, port);
  if (connect(socket, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) return;
  // On a non-blocking socket, EINPROGRESS, and EINTR as well, mean the connect goes on in the
  // background and is waited for below.
  if (errno != EINPROGRESS && errno != EINTR) throw SocketErrorFromSystem(errno);
  if (WaitForSocket(socket, POLLOUT, deadline) == 0) throw ESocketError(kSocketErrorTimedOut);
  int error = 0;
  socklen_t length = sizeof error;
  // A writable socket only ends the wait. Whether the connect succeeded is read from SO_ERROR.
  if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
  if (error != 0) throw SocketErrorFromSystem(error);
}

}  // namespace

void TTCPClient::SetPort(int port) {
  // This range also keeps the uint16_t cast in SocketAddress exact.
  if (port < 0 || port > 65535) throw std::invalid_argument("port out of range");
  port_ = port;
}

void TTCPClient::Connect() {
  if (SocketAllocated()) throw EAlreadyConnected();
  ResetInput();
  // The deadline is fixed before the host is resolved, so time spent on the look-up counts against
  // the connect timeout.
  const auto deadline = std::chrono::steady_clock::now() + ConnectTimeout();
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) throw EInvalidSocket();
  try {
    BindLocal(fd, bound_ip_);
    ConnectBefore(fd, ResolveHost(host_), port_, deadline);
    if (!use_nagle_) {
      const int on = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
  } catch (...) {
    // Until AttachSocket takes the descriptor, any failure closes it here before the error is
    // raised again.
    close(fd);
    throw;
  }
  AttachSocket(fd);
  // TLS starts only after the socket is attached, on the connected stream.
  if (use_tls_) StartTLS(host_, ca_file_);
}

void TTCPClient::StartTLS() { StartTLS(host_, ca_file_); }

}  // namespace velloran
