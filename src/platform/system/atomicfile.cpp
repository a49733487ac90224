#include "platform/system/atomicfile.h"

#include "platform/system/filedescriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velloran {
namespace {

std::string Describe(EFileWriteError::Step step, const std::filesystem::path& file, int error) {
  const char* verb = step == EFileWriteError::Step::kReplace ? "Cannot replace " : "Cannot write ";
  return verb + file.string() + ": " + std::strerror(error);
}

// Makes the rename durable; a failure here cannot undo the rename and only
// weakens the guarantee after a power cut, so it is not raised.
void FlushFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

EFileWriteError::EFileWriteError(Step step, const std::filesystem::path& file, int error)
    : std::runtime_error(Describe(step, file, error)), step_(step), error_(error) {}

void WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes, mode_t mode) {
  const std::filesystem::path folder =
      file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  std::string temp = (folder / ("." + file.filename().string() + ".XXXXXX.tmp")).string();
  const int fd = ::mkostemps(temp.data(), 4, O_CLOEXEC);
  if (fd < 0) throw EFileWriteError(EFileWriteError::Step::kCreate, file, errno);
  try {
    if (::fchmod(fd, mode) != 0) throw EFileWriteError(EFileWriteError::Step::kWrite, file, errno);
    if (const int error = WriteFully(fd, bytes); error != 0) {
      throw EFileWriteError(EFileWriteError::Step::kWrite, file, error);
    }
    if (::fsync(fd) != 0) throw EFileWriteError(EFileWriteError::Step::kWrite, file, errno);
  } catch (...) {
    ::close(fd);
    ::unlink(temp.c_str());
    throw;
  }
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    throw EFileWriteError(EFileWriteError::Step::kWrite, file, error);
  }
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    throw EFileWriteError(EFileWriteError::Step::kReplace, file, error);
  }
  FlushFolder(folder);
}

}  // namespace velloran
