#include "app/instancelock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <system_error>

namespace velloran {

std::optional<TInstanceLock> TInstanceLock::Acquire(const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / kInstanceLockName;
  TFileDescriptor fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd.valid()) {
    throw std::system_error(errno, std::generic_category(), "Cannot open " + file.string());
  }
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return std::nullopt;
    throw std::system_error(errno, std::generic_category(), "Cannot lock " + file.string());
  }
  return TInstanceLock(std::move(fd));
}

}  // namespace velloran
