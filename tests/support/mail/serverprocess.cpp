/*
 * Starts test servers as child processes and waits for them to listen on loopback. ServerProcess
 * forks and execs a program with its output in a log file, and reaps or kills it. WaitForPort
 * tries a connection until the port answers or the child ends. StartOnFreePort pairs a port from
 * FreeLocalPort with a start callback and retries when the child dies early.
 */
#include "support/mail/serverprocess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

namespace velloran::testkit {
namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  return address;
}

// Waits for the child to end, at most `limit`; true when it ended.
bool WaitForExit(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    const pid_t done = waitpid(pid, nullptr, WNOHANG);
    // A negative result, as for a child already reaped, also counts as ended.
    if (done == pid || done < 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

// Port 0 makes the system choose. The socket is closed before returning, so another process may
// take the port before the server binds it.
int FreeLocalPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(0);
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (fd >= 0) close(fd);
    throw std::runtime_error("no free port");
  }
  close(fd);
  return ntohs(address.sin_port);
}

bool PortAcceptsConnections(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const sockaddr_in address = Loopback(port);
  const bool connected =
      connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

// The argument array and the log path are built before fork so the child does not allocate.
// argv[0] must be a full path, since execv does not search PATH.
ServerProcess::ServerProcess(const std::vector<std::string>& argv,
                             const std::filesystem::path& log_file) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const std::string log = log_file.string();
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Only async-signal-safe calls between fork and exec.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, the death signal would never come, so the child
    // quits.
    if (getppid() != parent) _exit(127);
    // O_APPEND keeps the output of every start attempt in one log. If exec fails, the child exits
    // with 127.
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (out >= 0) {
      dup2(out, STDOUT_FILENO);
      dup2(out, STDERR_FILENO);
    }
    const int null_input = open("/dev/null", O_RDONLY);
    if (null_input >= 0) dup2(null_input, STDIN_FILENO);
    execv(args[0], args.data());
    _exit(127);
  }
}

ServerProcess::~ServerProcess() { Stop(); }

// Polls without blocking. Once waitpid reaps the child, pid_ becomes -1, so no later signal
// reaches a reused pid.
bool ServerProcess::Running() {
  if (pid_ < 0) return false;
  if (waitpid(pid_, nullptr, WNOHANG) == 0) return true;
  pid_ = -1;
  return false;
}

// Sends SIGTERM, then SIGKILL after five seconds, then waits five more seconds to reap the child.
void ServerProcess::Stop() {
  if (!Running()) return;
  kill(pid_, SIGTERM);
  if (!WaitForExit(pid_, std::chrono::seconds(5))) {
    kill(pid_, SIGKILL);
    WaitForExit(pid_, std::chrono::seconds(5));
  }
  pid_ = -1;
}

bool WaitForPort(int port, ServerProcess& process, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!process.Running()) return false;
    if (PortAcceptsConnections(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::unique_ptr<ServerProcess> StartOnFreePort(
    const std::function<std::unique_ptr<ServerProcess>(int port)>& start,
    std::chrono::milliseconds limit, int& port) {
  // Three attempts at most. A child that exits before listening, such as on a port taken in
  // between, is retried on a new port.
  for (int attempt = 0; attempt < 3; ++attempt) {
    port = FreeLocalPort();
    std::unique_ptr<ServerProcess> process = start(port);
    if (WaitForPort(port, *process, limit)) return process;
    const bool ended = !process->Running();
    process->Stop();
    if (!ended) break;  // still running but not listening: another try will not help
  }
  return nullptr;
}

}  // namespace velloran::testkit
