/*
 * Keeps one running instance per user and lets a second start reach it. Acquire holds an exclusive
 * flock on a lock file for the returned object's life. The holder's TWindowRequests makes a FIFO
 * beside that file, keeps it open read-write without blocking, and removes it when destroyed. A
 * second start calls AskRunningWindowToShow to write one byte into that FIFO, which Take drains.
 */
#include "app/instancelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace velloran {

std::optional<TInstanceLock> TInstanceLock::Acquire(const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / kInstanceLockName;
  // O_CLOEXEC keeps a started child from inheriting the descriptor, and with it the lock.
  TFileDescriptor fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd.valid()) {
    throw std::system_error(errno, std::generic_category(), "Cannot open " + file.string());
  }
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    // EWOULDBLOCK from LOCK_NB means another process already holds the lock.
    if (errno == EWOULDBLOCK) return std::nullopt;
    throw std::system_error(errno, std::generic_category(), "Cannot lock " + file.string());
  }
  return TInstanceLock(std::move(fd));
}

TWindowRequests::TWindowRequests(const std::filesystem::path& folder)
    : path_(folder / kWindowRequestsName) {
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
  if (::mkfifo(path_.c_str(), 0600) != 0) {
    throw std::system_error(errno, std::generic_category(), "Cannot make " + path_.string());
  }
  // Read and write: with a writer of its own the FIFO never reports a hang-up
  // when a second start has written and gone.
  fifo_ = TFileDescriptor(::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
  if (!fifo_.valid()) {
    // errno is saved first, since the remove below may change it.
    const int error = errno;
    std::filesystem::remove(path_, ignored);
    throw std::system_error(error, std::generic_category(), "Cannot open " + path_.string());
  }
}

TWindowRequests::~TWindowRequests() {
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

bool TWindowRequests::Take() {
  bool came = false;
  char bytes[64];
  for (;;) {
    // Drains until read finds nothing, so several waiting requests give one true.
    const ssize_t n = ::read(fifo_.get(), bytes, sizeof bytes);
    if (n > 0) {
      came = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return came;
  }
}

bool AskRunningWindowToShow(const std::filesystem::path& folder) {
  const std::filesystem::path path = folder / kWindowRequestsName;
  struct stat st {};
  // lstat does not follow a link at the path; anything but a FIFO there counts as nobody
  // listening.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) return false;
  // Without a reader the open fails (ENXIO): nobody would hear.
  const TFileDescriptor fifo(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fifo.valid()) return false;
  const char byte = 1;
  for (;;) {
    if (::write(fifo.get(), &byte, 1) == 1) return true;
    if (errno != EINTR) return errno == EAGAIN;  // full: requests wait already
  }
}

}  // namespace velloran
