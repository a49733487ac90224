/*
 * Implements the owning descriptor and the open, read and write helpers. A TFileDescriptor hands
 * its descriptor on through Release, which move construction and assignment use so that the source
 * is left holding -1 and only the new owner closes it. OpenRegularFile builds its descriptor in a
 * local owner and moves it into the caller's only after every check has passed.
 */
#include "platform/system/filedescriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velloran {

TFileDescriptor& TFileDescriptor::operator=(TFileDescriptor&& other) noexcept {
  if (this != &other) {
    // Closing first keeps the descriptor held before from leaking when another is moved in; the
    // self-check above keeps Close from closing the very descriptor about to be taken.
    Close();
    fd_ = other.Release();
  }
  return *this;
}

int TFileDescriptor::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

int TFileDescriptor::Close() {
  if (fd_ < 0) return 0;
  // Release clears fd_ before close runs, so the object holds nothing afterwards even when close
  // fails.
  const int result = ::close(Release());
  return result == 0 ? 0 : errno;
}

int OpenRegularFile(const std::filesystem::path& file, int flags, TFileDescriptor& fd) {
  // The caller's old descriptor is closed even when the open below fails, so after any error `fd`
  // holds nothing.
  fd.Close();
  // A file that O_CREAT makes is private.
  TFileDescriptor opened(::open(file.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600));
  if (!opened.valid()) return errno;
  struct stat status {};
  if (::fstat(opened.get(), &status) != 0) return errno;
  // A FIFO, device or folder opened here is closed by `opened`'s destructor on this return.
  if (!S_ISREG(status.st_mode)) return kNotRegularFile;
  // Regular files never block; the flag is dropped so that it means nothing
  // to later calls either.
  const int status_flags = ::fcntl(opened.get(), F_GETFL);
  if (status_flags >= 0) ::fcntl(opened.get(), F_SETFL, status_flags & ~O_NONBLOCK);
  fd = std::move(opened);
  return 0;
}

std::string FileErrorText(int error) {
  if (error == kNotRegularFile) return "not a regular file";
  return std::strerror(error);
}

int ReadFully(int fd, void* buffer, std::size_t size, std::size_t& done) {
  done = 0;
  auto* bytes = static_cast<char*>(buffer);
  while (done < size) {
    const ssize_t got = ::read(fd, bytes + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return 0;
}

int WriteFully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

}  // namespace velloran
