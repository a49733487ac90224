// A line connection that opens itself to a host and port.
#pragma once

#include <mutex>
#include <string>

#include "platform/net/tcpconnection.h"

namespace velloran {

class TTCPClient : public TTCPConnection {
 public:
  explicit TTCPClient(int port = 0) : port_(port) {}

  // The configuration may be changed from another thread while the client
  // is in use; each read returns a whole value, and Connect reads each once.
  std::string Host() const;
  void SetHost(const std::string& host);
  int Port() const;
  // Raises std::invalid_argument outside 0 to 65535.
  void SetPort(int port);
  // The local address to bind to before connecting; empty for any.
  std::string BoundIP() const;
  void SetBoundIP(const std::string& address);
  // When false, small writes go out at once (no send coalescing). True by
  // default.
  bool UseNagle() const;
  void SetUseNagle(bool on);

  // Opens the connection to Host:Port within the connect time limit.
  // Raises EAlreadyConnected when a socket is open; EInvalidSocket when none
  // can be allocated; ECouldNotBindSocket when BoundIP and port are in use;
  // ESocketError 11001 when the host is not found, 10060 when the time limit
  // runs out, or the error of the failed call (10061 for a refused
  // connection). On failure no socket stays open.
  virtual void Connect();

 private:
  struct Settings {
    std::string host;
    int port = 0;
    std::string bound_ip;
    bool use_nagle = true;
  };
  Settings SettingsCopy() const;

  mutable std::mutex settings_mutex_;
  std::string host_;
  int port_;
  std::string bound_ip_;
  bool use_nagle_ = true;
};

}  // namespace velloran
