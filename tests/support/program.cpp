/*
 * Starts the program under test with fork and execv in a prepared environment, then lets the test
 * signal it, wait for it with a limit and watch a file it writes. All per-child set-up happens in
 * the child between fork and execv, so the test process keeps its own environment and standard
 * streams. The destructor and Wait make sure the child is reaped.
 */
#include "support/program.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace velloran::testkit {

Program::Program(const std::string& binary, const TempDir& home,
                 const std::vector<std::string>& args, const EnvironmentChanges& environment,
                 const TempDir* output, const std::filesystem::path& input) {
  const TempDir& out_dir = output != nullptr ? *output : home;
  const std::string out = (out_dir / "stdout").string();
  const std::string err = (out_dir / "stderr").string();
  std::filesystem::create_directories(home / "run");
  // The runtime folder gets owner-only permissions, as XDG_RUNTIME_DIR requires.
  std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
  // A failed fork leaves pid_ at -1, so Signal and Wait then do nothing.
  pid_ = fork();
  if (pid_ == 0) {
    setenv("HOME", home.path().c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_STATE_HOME");
    unsetenv("XDG_DATA_HOME");
    setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
    setenv("TZ", "UTC", 1);
    // Applied after the defaults above, so a test can also override or remove HOME, TZ or the XDG
    // variables.
    for (const auto& [name, value] : environment) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    std::freopen(out.c_str(), "w", stdout);
    std::freopen(err.c_str(), "w", stderr);
    if (!input.empty()) std::freopen(input.c_str(), "r", stdin);
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    // Reached only when execv fails; _exit skips the copied atexit handlers and stream flushes,
    // and 127 is the shell's status for a command that could not run.
    _exit(127);
  }
}

Program::~Program() {
  // A zero limit still polls once, then kills and reaps a child that is still running.
  if (pid_ > 0) Wait(std::chrono::milliseconds(0));
}

void Program::Signal(int sig) {
  if (pid_ > 0) kill(pid_, sig);
}

int Program::Wait(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return -1;
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  do {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      // -2 marks a child ended by a signal rather than by exiting.
      return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < end);
  // On time-out the child is killed and reaped with a blocking wait, so no zombie remains.
  kill(pid_, SIGKILL);
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return -1;
}

bool WaitForLines(const std::filesystem::path& file, size_t lines, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    const std::string text = ReadFileBytes(file);
    size_t found = 0;
    // Counts CR LF pairs in the whole file, read afresh each round; a last line without its CR LF
    // is not counted.
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
      ++found;
    if (found >= lines) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace velloran::testkit
