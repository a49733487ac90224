// TLS on an open socket of the connection layer (OpenSSL 3): the client side
// of a handshake that verifies the server, and reads and writes that keep the
// connection's time limits. TLS 1.2 is the oldest version accepted.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velloran {

class TTLSSession {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  // Prepares TLS on `socket` (open, connected and non-blocking; the session
  // does not own it) for the server named `host`: a host name is checked
  // against the certificate's names and sent as the server name (SNI), a
  // dotted address against its addresses. The certificate must end in one
  // of `ca_file` (a PEM file of trusted certificates), or, when it is empty,
  // in the system's trust store (OpenSSL's default places, or the ones
  // SSL_CERT_FILE and SSL_CERT_DIR name when the session is made). Each
  // source of trust is read once a program run. Raises ETLSError when the
  // trusted certificates cannot be read.
  TTLSSession(int socket, const std::string& host, const std::string& ca_file);
  ~TTLSSession();
  TTLSSession(const TTLSSession&) = delete;
  TTLSSession& operator=(const TTLSSession&) = delete;

  // Runs the handshake before the deadline. Raises ECertificateError naming
  // why the server's certificate was refused, ETLSError for any other
  // failure of the handshake (no common version, not TLS at all), socket
  // error 10060 when the deadline passes, ETLSError ("... the server closed
  // the connection.") when the server closes first, and the socket error of
  // a failed socket call.
  void Handshake(Deadline deadline);

  // Reads at most `size` bytes, waiting until some arrive or the deadline
  // passes (a deadline already past only takes what is there). Returns the
  // number read, 0 when the peer closed the connection (with or without a
  // TLS close), nothing when no bytes came in time. Raises the socket error
  // of a failed receive, ETLSError for a broken TLS record.
  std::optional<std::size_t> Read(char* buffer, std::size_t size, Deadline deadline);

  // Sends all bytes before the deadline. Raises socket error 10060 when the
  // deadline passes, EConnClosedGracefully when the peer has closed, the
  // socket error of a failed send, ETLSError for a TLS failure.
  void Write(std::string_view bytes, Deadline deadline);

  // Sends the TLS close if the socket takes it at once; waits for nothing
  // and never raises.
  void Close();

  // The protocol version agreed on ("TLSv1.3"), for logs and tests.
  std::string Version() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace velloran
