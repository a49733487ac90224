// Test servers run as child processes on 127.0.0.1.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velloran::testkit {

// A free TCP port on 127.0.0.1 (the system's choice at the moment of asking).
int FreeLocalPort();

// A child process with its standard output and error in a log file. It is
// stopped (SIGTERM, then SIGKILL if it lingers) when the object goes, and
// gets SIGTERM by itself if the test process dies first.
class ServerProcess {
 public:
  ServerProcess(const std::vector<std::string>& argv, const std::filesystem::path& log_file);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Whether the process still runs.
  bool Running();
  // Stops the process and waits for it, at most a few seconds.
  void Stop();

 private:
  pid_t pid_ = -1;
};

// Polls until a TCP connection to 127.0.0.1:port succeeds. False when the
// limit passes or the process ends first.
bool WaitForPort(int port, ServerProcess& process, std::chrono::milliseconds limit);

// Starts a server with `start(port)` on a free port and waits until it
// accepts connections. A server that ends before that (its port was taken in
// the meantime) is started again on another port, three times at most.
// Returns the running server and sets `port`; nullptr when it never started.
std::unique_ptr<ServerProcess> StartOnFreePort(
    const std::function<std::unique_ptr<ServerProcess>(int port)>& start,
    std::chrono::milliseconds limit, int& port);

// Whether a TCP connection to 127.0.0.1:port succeeds now.
bool PortAcceptsConnections(int port);

}  // namespace velloran::testkit
