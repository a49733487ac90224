// A manual-reset event with a name: set in this process, or from another
// process of the same user through a FIFO in the runtime folder.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace velloran {

class TNamedEvent {
 public:
  // Creates the event, non-signalled. When `fifo_folder` is not empty the
  // FIFO `<fifo_folder>/<name>` (mode 0600) is made and listened to: any
  // byte written to it sets the event. A regular file or a symbolic link at
  // that path (left by a write while no process listened) is replaced by
  // the FIFO. Raises std::system_error when the FIFO cannot be made, or when
  // a folder or another kind of file is in its way.
  TNamedEvent(std::string name, const std::filesystem::path& fifo_folder);
  ~TNamedEvent();
  TNamedEvent(const TNamedEvent&) = delete;
  TNamedEvent& operator=(const TNamedEvent&) = delete;

  void Set();
  void Reset();
  bool IsSet() const;
  // Whether another process set the event through the FIFO since the last
  // call (the owner's own Set calls do not count); clears the mark.
  bool TakeSetThroughFifo();
  // Waits until the event is set or the time is up; true when it is set.
  // The event stays set (manual reset).
  bool WaitFor(std::chrono::milliseconds timeout) const;

  const std::string& name() const { return name_; }
  const std::filesystem::path& fifo() const { return fifo_; }

 private:
  void Listen();

  std::string name_;
  std::filesystem::path fifo_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool signalled_ = false;
  bool set_through_fifo_ = false;
  int fifo_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::thread listener_;
};

// Sets the event `name` of another process through its FIFO in
// `fifo_folder`. False when no process listens there, or when the path
// holds no FIFO (nothing is written into a file then).
bool SignalNamedEvent(const std::string& name, const std::filesystem::path& fifo_folder);

}  // namespace velloran
