// A line connection that opens itself to a host and port.
#pragma once

#include <string>

#include "platform/net/tcpconnection.h"

namespace velloran {

class TTCPClient : public TTCPConnection {
 public:
  explicit TTCPClient(int port = 0) : port_(port) {}

  // The configuration, set before Connect by the one thread that uses the
  // client (a client is built for each send, so nothing changes under it).
  const std::string& Host() const { return host_; }
  void SetHost(const std::string& host) { host_ = host; }
  int Port() const { return port_; }
  // Raises std::invalid_argument outside 0 to 65535.
  void SetPort(int port);
  // The local address to bind to before connecting; empty for any.
  const std::string& BoundIP() const { return bound_ip_; }
  void SetBoundIP(const std::string& address) { bound_ip_ = address; }
  // When false, small writes go out at once (no send coalescing). True by
  // default.
  bool UseNagle() const { return use_nagle_; }
  void SetUseNagle(bool on) { use_nagle_ = on; }
  // When true, Connect runs TLS from the first byte (implicit TLS, as on
  // ports 465 and 995). False by default.
  bool UseTLS() const { return use_tls_; }
  void SetUseTLS(bool on) { use_tls_ = on; }
  // The PEM file of certificates the server's certificate must end in;
  // empty (the default) for the system's trust store.
  const std::string& CAFile() const { return ca_file_; }
  void SetCAFile(const std::string& path) { ca_file_ = path; }

  // Opens the connection to Host:Port within the connect time limit.
  // Raises EAlreadyConnected when a socket is open; EInvalidSocket when none
  // can be allocated; ECouldNotBindSocket when BoundIP and port are in use;
  // ESocketError 11001 when the host is not found, 10060 when the time limit
  // runs out, or the error of the failed call (10061 for a refused
  // connection). With UseTLS, the TLS handshake follows and raises as
  // StartTLS. On failure no socket stays open.
  virtual void Connect();

  // Switches the open connection to TLS, verifying the server against Host
  // and CAFile; raises as TTCPConnection::StartTLS.
  void StartTLS();
  using TTCPConnection::StartTLS;

 private:
  std::string host_;
  int port_;
  std::string bound_ip_;
  bool use_nagle_ = true;
  bool use_tls_ = false;
  std::string ca_file_;
};

}  // namespace velloran
