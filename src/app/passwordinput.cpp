#include "app/passwordinput.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velloran {
namespace {

// The terminal's settings before echo went off, restored by the signal
// handler when the program is ended while a password is being typed.
int g_terminal_fd = -1;
termios g_saved_terminal{};

void RestoreTerminalAndDie(int signal_number) {
  if (g_terminal_fd >= 0) ::tcsetattr(g_terminal_fd, TCSAFLUSH, &g_saved_terminal);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

// Echo off for as long as it lives.
class EchoOff {
 public:
  explicit EchoOff(int fd) : fd_(fd) {
    if (::tcgetattr(fd_, &saved_) != 0) return;
    g_saved_terminal = saved_;
    g_terminal_fd = fd_;
    struct sigaction action {};
    action.sa_handler = RestoreTerminalAndDie;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &action, &previous_[i]);
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    active_ = ::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
  }
  ~EchoOff() {
    if (active_) ::tcsetattr(fd_, TCSANOW, &saved_);
    if (g_terminal_fd == fd_) {
      for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &previous_[i], nullptr);
      g_terminal_fd = -1;
    }
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  static constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};
  int fd_;
  termios saved_{};
  struct sigaction previous_[3]{};
  bool active_ = false;
};

// One line, byte by byte so that nothing after it is taken from `fd`.
std::string ReadLine(int fd) {
  std::string line;
  bool any = false;
  for (;;) {
    char c = 0;
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      throw EPasswordInput(std::string("The password cannot be read: ") + std::strerror(errno));
    if (n == 0) break;
    any = true;
    if (c == '\n') break;
    line += c;
  }
  if (!any) throw EPasswordInput("No password was given: the input ended before a line.");
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

std::string ReadPassword(int fd, std::ostream& prompt, bool confirm) {
  if (!::isatty(fd)) return ReadLine(fd);
  // Echo stays off across both questions: a line typed ahead is never shown.
  const EchoOff quiet(fd);
  prompt << "Password: " << std::flush;
  const std::string first = ReadLine(fd);
  if (!confirm) {
    prompt << "\n" << std::flush;
    return first;
  }
  prompt << "Password again: " << std::flush;
  const std::string second = ReadLine(fd);
  if (first != second) throw EPasswordInput("The two passwords differ.");
  return first;
}

std::string PasswordProblem(const std::string& password) {
  if (password.find_first_of(std::string("\r\n\0", 3)) == std::string::npos) return {};
  return "A password cannot hold a line break or a NUL character.";
}

}  // namespace velloran
