/*
 * Implements a named manual-reset event whose flag lives under mutex_ and is waited on through
 * changed_. When a FIFO folder is given, the constructor makes and opens the FIFO and starts a
 * listener thread. That thread polls the FIFO together with a stop pipe; bytes on the FIFO set the
 * event and mark it as set from outside. The destructor writes to the stop pipe, joins the thread
 * and removes the FIFO. SignalNamedEvent is the other process's side, writing one byte.
 */
#include "platform/system/event.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace velloran {

TNamedEvent::TNamedEvent(std::string name, const std::filesystem::path& fifo_folder)
    : name_(std::move(name)) {
  // Without a folder the event lives only in this process, with no FIFO and no listener thread.
  if (fifo_folder.empty()) return;
  fifo_ = fifo_folder / name_;
  struct stat st {};
  if (::lstat(fifo_.c_str(), &st) == 0 && !S_ISFIFO(st.st_mode)) {
    // A byte written to the path while no process listened made a file (or
    // someone left a link) there: the FIFO takes its place. Anything else is
    // left alone.
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
      throw std::system_error(EEXIST, std::generic_category(),
                              fifo_.string() + " is in the way of the wake-up FIFO");
    }
    if (::unlink(fifo_.c_str()) != 0 && errno != ENOENT) {
      throw std::system_error(errno, std::generic_category(), "cannot remove " + fifo_.string());
    }
  }
  // EEXIST here means a FIFO already stands at the path, and it is reused.
  if (::mkfifo(fifo_.c_str(), 0600) != 0 && errno != EEXIST) {
    throw std::system_error(errno, std::generic_category(), "cannot make " + fifo_.string());
  }
  ::chmod(fifo_.c_str(), 0600);
  // Opened for reading and writing so that the listener never sees an end
  // of file when a signalling process closes its end.
  fifo_fd_ = ::open(fifo_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fifo_fd_ < 0) {
    throw std::system_error(errno, std::generic_category(), "cannot open " + fifo_.string());
  }
  // Checks the opened object itself in case the path changed between mkfifo and open; O_NOFOLLOW
  // already refuses a link.
  if (::fstat(fifo_fd_, &st) != 0 || !S_ISFIFO(st.st_mode)) {
    ::close(fifo_fd_);
    throw std::system_error(EEXIST, std::generic_category(), fifo_.string() + " is not a FIFO");
  }
  if (::pipe2(stop_pipe_, O_CLOEXEC) != 0) {
    const int error = errno;
    ::close(fifo_fd_);
    throw std::system_error(error, std::generic_category(), "cannot make a pipe");
  }
  // Started last, once every descriptor Listen uses is open, so a throw earlier in the constructor
  // leaves no thread to stop.
  listener_ = std::thread([this] { Listen(); });
}

TNamedEvent::~TNamedEvent() {
  if (listener_.joinable()) {
    // Wakes the poll in Listen through the stop pipe. Joining before closing keeps the descriptors
    // valid while the thread uses them.
    const char stop = 1;
    (void)!::write(stop_pipe_[1], &stop, 1);
    listener_.join();
  }
  for (int fd : {fifo_fd_, stop_pipe_[0], stop_pipe_[1]}) {
    if (fd >= 0) ::close(fd);
  }
  if (!fifo_.empty()) ::unlink(fifo_.c_str());
}

void TNamedEvent::Listen() {
  pollfd fds[2] = {{fifo_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The stop pipe takes precedence over a pending FIFO byte, so shutdown is not delayed.
    if (fds[1].revents != 0) return;
    if (fds[0].revents & POLLIN) {
      char buffer[64];
      // Drains every pending byte, so a burst of signals sets the event once. The descriptor is
      // non-blocking, so the loop ends when the FIFO is empty.
      while (::read(fifo_fd_, buffer, sizeof buffer) > 0) {
      }
      {
        std::lock_guard lock(mutex_);
        set_through_fifo_ = true;
      }
      Set();
    }
  }
}

void TNamedEvent::Set() {
  {
    std::lock_guard lock(mutex_);
    signalled_ = true;
  }
  changed_.notify_all();
}

void TNamedEvent::Reset() {
  std::lock_guard lock(mutex_);
  signalled_ = false;
}

bool TNamedEvent::TakeSetThroughFifo() {
  std::lock_guard lock(mutex_);
  return std::exchange(set_through_fifo_, false);
}

bool TNamedEvent::IsSet() const {
  std::lock_guard lock(mutex_);
  return signalled_;
}

bool TNamedEvent::WaitFor(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [this] { return signalled_; });
}

bool SignalNamedEvent(const std::string& name, const std::filesystem::path& fifo_folder) {
  const std::filesystem::path fifo = fifo_folder / name;
  // A non-blocking write-only open of a FIFO fails when no process has it open for reading, so the
  // result is false without waiting.
  const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) {
    ::close(fd);
    return false;
  }
  const char signal = 1;
  // EAGAIN means the FIFO is full of unread bytes, which will already wake the listener, so it
  // counts as signalled.
  const bool written = ::write(fd, &signal, 1) == 1 || errno == EAGAIN;
  ::close(fd);
  return written;
}

}  // namespace velloran
