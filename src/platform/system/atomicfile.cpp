/*
 * Replaces whole files by writing a hidden temporary in the same folder and renaming it over the
 * target, and removes temporaries that interrupted writes left behind. A writer holds a shared
 * flock on the folder's descriptor while its temporary exists. RemoveStaleTemporaries asks for an
 * exclusive lock without waiting, so it gives up while any writer is active. IsTemporaryFileName
 * recognises the names WriteFileAtomically builds, and FileBehindLinks finds the path a write
 * should replace.
 */
#include "platform/system/atomicfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/system/filedescriptor.h"

namespace velloran {
namespace {

// The longest chain of symbolic links followed, as the system's own limit.
constexpr int kMaxLinkHops = 40;
// Its length is the suffix length passed to mkostemps, which leaves these last four characters
// alone and fills in the six X before them.
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr std::size_t kTemporaryUniqueLength = 6;  // the XXXXXX of mkostemps

std::string Describe(EFileWriteError::Step step, const std::filesystem::path& file, int error) {
  const char* verb = step == EFileWriteError::Step::kReplace ? "Cannot replace " : "Cannot write ";
  return verb + file.string() + ": " + std::strerror(error);
}

std::filesystem::path FolderOf(const std::filesystem::path& file) {
  return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

// Gives an invalid descriptor on failure; callers check valid(), or LockFolder returns false.
TFileDescriptor OpenFolder(const std::filesystem::path& folder) {
  return TFileDescriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Takes a lock on an open folder (flock `operation`); false when LOCK_NB is
// given and another process holds the lock the other way, or when locks
// are not to be had there.
bool LockFolder(const TFileDescriptor& folder, int operation) {
  if (!folder.valid()) return false;
  // Retries when a signal interrupts the wait; any other error gives false.
  while (::flock(folder.get(), operation) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace

EFileWriteError::EFileWriteError(Step step, const std::filesystem::path& file, int error)
    : std::runtime_error(Describe(step, file, error)), step_(step), error_(error) {}

void WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes, mode_t mode,
                         FlushToDisk flush) {
  const std::filesystem::path folder = FolderOf(file);
  // Held until the rename is done; it also makes the rename durable below.
  const TFileDescriptor folder_fd = OpenFolder(folder);
  LockFolder(folder_fd, LOCK_SH);
  // The temporary sits in the same folder, so the rename stays on one file system: "/c/user.reg"
  // gives "/c/.user.reg.XXXXXX.tmp" before mkostemps fills in the X.
  std::string temp = (folder / ("." + file.filename().string() + ".XXXXXX.tmp")).string();
  TFileDescriptor fd(
      ::mkostemps(temp.data(), static_cast<int>(kTemporarySuffix.size()), O_CLOEXEC));
  if (!fd.valid()) throw EFileWriteError(EFileWriteError::Step::kCreate, file, errno);
  // From here on, every failure removes the temporary before raising, so the target is left as it
  // was.
  const auto fail = [&temp, &file](EFileWriteError::Step step, int error) {
    ::unlink(temp.c_str());
    throw EFileWriteError(step, file, error);
  };
  // Sets the requested mode explicitly, because mkostemps creates the file with mode 0600.
  if (::fchmod(fd.get(), mode) != 0) fail(EFileWriteError::Step::kWrite, errno);
  if (const int error = WriteFully(fd.get(), bytes); error != 0) {
    fail(EFileWriteError::Step::kWrite, error);
  }
  if (flush == FlushToDisk::kNow && ::fsync(fd.get()) != 0) {
    fail(EFileWriteError::Step::kWrite, errno);
  }
  // Errors from close are checked too, as some file systems report a failed write only there.
  if (const int error = fd.Close(); error != 0) fail(EFileWriteError::Step::kWrite, error);
  // rename replaces the target in one step, so readers see either the old file or the whole new
  // one.
  if (::rename(temp.c_str(), file.c_str()) != 0) fail(EFileWriteError::Step::kReplace, errno);
  // A failed flush of the folder cannot undo the rename and only weakens the
  // guarantee after a power cut, so it is not raised.
  if (flush == FlushToDisk::kNow && folder_fd.valid()) ::fsync(folder_fd.get());
}

// syncfs flushes the whole file system that holds the folder, covering at once many writes made
// with FlushToDisk::kByCaller.
void FlushFileSystemOf(const std::filesystem::path& folder) {
  const TFileDescriptor folder_fd = OpenFolder(folder);
  if (!folder_fd.valid()) throw EFileWriteError(EFileWriteError::Step::kWrite, folder, errno);
  if (::syncfs(folder_fd.get()) != 0) {
    throw EFileWriteError(EFileWriteError::Step::kWrite, folder, errno);
  }
}

bool IsTemporaryFileName(std::string_view name) {
  // tail is the 11 characters ".XXXXXX.tmp" after the name. Example: ".user.reg.a1B2c3.tmp" has 20
  // characters, a leading dot, ".tmp" at the end, "a1B2c3" at indices 10 to 15 and '.' at index 9.
  // At least one name character must stand between the leading dot and tail.
  const std::size_t tail = 1 + kTemporaryUniqueLength + kTemporarySuffix.size();
  if (name.size() <= tail + 1 || name[0] != '.') return false;
  if (name.substr(name.size() - kTemporarySuffix.size()) != kTemporarySuffix) return false;
  const std::string_view unique = name.substr(name.size() - tail + 1, kTemporaryUniqueLength);
  for (char c : unique) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return name[name.size() - tail] == '.';
}

int RemoveStaleTemporaries(const std::filesystem::path& folder) {
  const TFileDescriptor folder_fd = OpenFolder(folder);
  if (!LockFolder(folder_fd, LOCK_EX | LOCK_NB)) return 0;
  // A second descriptor is opened for the listing because closedir closes the one given to
  // fdopendir. folder_fd must stay open to hold the lock until the loop ends.
  const int listing_fd = ::openat(folder_fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing_fd < 0) return 0;
  DIR* dir = ::fdopendir(listing_fd);
  if (dir == nullptr) {
    ::close(listing_fd);
    return 0;
  }
  int removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (!IsTemporaryFileName(entry->d_name)) continue;
    struct stat status {};
    if (::fstatat(folder_fd.get(), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // fstatat without following links checks the entry itself, so only regular files owned by this
    // effective user are removed.
    if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) continue;
    if (::unlinkat(folder_fd.get(), entry->d_name, 0) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

std::filesystem::path FileBehindLinks(const std::filesystem::path& path) {
  std::filesystem::path current = path;
  // Follows at most kMaxLinkHops links, and a chain still going after that raises ELOOP. A path
  // that is no link, including one that does not exist, ends the walk. A relative target is read
  // from the link's folder: "/c/user.reg" pointing to "../d/user.reg" goes on at
  // "/c/../d/user.reg".
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    std::error_code error;
    if (!std::filesystem::is_symlink(current, error)) return current;
    const std::filesystem::path target = std::filesystem::read_symlink(current, error);
    if (error) throw EFileWriteError(EFileWriteError::Step::kCreate, path, error.value());
    current = target.is_absolute() ? target : FolderOf(current) / target;
  }
  throw EFileWriteError(EFileWriteError::Step::kCreate, path, ELOOP);
}

}  // namespace velloran
