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

inline constexpr const char* kWindowRequestsName = "velloran-window";
inline constexpr const char* kWindowBroughtUp =
    "Velloran is already running for this user; its window is brought to the front.";

// The running desktop program's door for a second start: the FIFO
// `<folder>/velloran-window`, which the program holding the instance lock
// reads while its window exists. A byte written to it asks for the window.
class TWindowRequests {
 public:
  // Makes the FIFO (mode 0600; a leftover file or FIFO in its way is
  // replaced) and opens it for reading without blocking. Raises
  // std::system_error when it cannot.
  explicit TWindowRequests(const std::filesystem::path& folder);
  // Removes the FIFO: from then on a second start finds nobody listening.
  ~TWindowRequests();
  TWindowRequests(const TWindowRequests&) = delete;
  TWindowRequests& operator=(const TWindowRequests&) = delete;

  // Readable while requests wait (for poll or an event loop).
  int fd() const { return fifo_.get(); }
  // Reads every waiting request without blocking; true when one came.
  bool Take();

 private:
  std::filesystem::path path_;
  TFileDescriptor fifo_;
};

// Asks the desktop program that runs for this user to bring its window to
// the front. False when none listens (the program that runs is headless,
// or none does), and then nothing is written anywhere.
bool AskRunningWindowToShow(const std::filesystem::path& folder);

}  // namespace velloran
