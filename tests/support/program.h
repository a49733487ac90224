// The program's executable run as a user runs it, in a home folder of its own.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/tempdir.h"

namespace velloran::testkit {

// Environment changes for the child: a value sets the variable, nothing
// removes it.
using EnvironmentChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// A child process of `binary` with HOME set to `home`, the XDG folders taken
// from there, its runtime folder `home/run`, TZ=UTC, and its standard output
// and error in the files `stdout` and `stderr` of `output` (default: the
// home), and its standard input the file `input` (default: this process's).
class Program {
 public:
  Program(const std::string& binary, const TempDir& home, const std::vector<std::string>& args,
          const EnvironmentChanges& environment = {}, const TempDir* output = nullptr,
          const std::filesystem::path& input = {});
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  void Signal(int sig);
  // The child's process id while it runs (-1 once waited for).
  pid_t Pid() const { return pid_; }
  // The exit status, -2 when a signal ended it, or -1 when it did not end
  // within the limit (it is then killed).
  int Wait(std::chrono::milliseconds limit);

 private:
  pid_t pid_ = -1;
};

// Waits until `file` holds at least `lines` CR LF lines.
bool WaitForLines(const std::filesystem::path& file, size_t lines, std::chrono::seconds limit);

}  // namespace velloran::testkit
