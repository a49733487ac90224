// One running Velloran a user: a lock file in the runtime folder, held for
// the program's life, so that two processors never share one wake-up FIFO
// and one set of state files.
#pragma once

#include <filesystem>
#include <optional>

#include "platform/system/filedescriptor.h"

namespace velloran {

inline constexpr const char* kInstanceLockName = "velloran.lock";
inline constexpr const char* kAlreadyRunning =
    "Velloran is already running for this user; this one stops.";

class TInstanceLock {
 public:
  // Takes the lock on `<folder>/velloran.lock` (created with mode 0600).
  // Nothing when another instance holds it. The lock ends with the object,
  // or with the process however it ends. Raises std::system_error when the
  // file cannot be opened or locked for another reason.
  static std::optional<TInstanceLock> Acquire(const std::filesystem::path& folder);

 private:
  explicit TInstanceLock(TFileDescriptor file) : file_(std::move(file)) {}
  TFileDescriptor file_;
};

}  // namespace velloran
