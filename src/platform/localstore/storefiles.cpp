#include "platform/localstore/storefiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "platform/localstore/inputlimits.h"
#include "platform/system/atomicfile.h"
#include "platform/system/filedescriptor.h"
#include "platform/system/folders.h"

namespace velloran {
namespace {

// Opens a regular file without blocking; a FIFO or a device at the path is
// refused rather than waited on.
TFileDescriptor OpenForReading(const std::filesystem::path& file) {
  TFileDescriptor fd;
  if (const int error = OpenRegularFile(file, O_RDONLY, fd); error != 0) {
    throw FileError(file, error);
  }
  return fd;
}

FileError TooLarge(const std::filesystem::path& file, std::size_t max_bytes) {
  return FileError(file, EFBIG, "the file is larger than " + ByteLimitText(max_bytes));
}

// Reads `count` bytes, fewer only at the end of the file; raises FileError.
std::size_t ReadChunk(const TFileDescriptor& fd, const std::filesystem::path& file, char* buffer,
                      std::size_t count) {
  std::size_t done = 0;
  if (const int error = ReadFully(fd.get(), buffer, count, done); error != 0) {
    throw FileError(file, error);
  }
  return done;
}

// The permissions a rewritten file keeps: the old file's, or private ones.
mode_t ModeToKeep(const std::filesystem::path& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) == 0) return status.st_mode & 07777;
  return 0600;
}

}  // namespace

FileError::FileError(const std::filesystem::path& path, int error)
    : FileError(path, error, FileErrorText(error)) {}

FileError::FileError(const std::filesystem::path& path, int error, const std::string& reason)
    : std::runtime_error(path.string() + ": " + reason), error_(error) {}

bool FileError::Missing() const { return error_ == ENOENT || error_ == ENOTDIR; }

struct stat StatPath(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) throw FileError(path, errno);
  return status;
}

FileStamp StampOf(const struct stat& status) {
  return FileStamp{
      static_cast<std::uintmax_t>(status.st_size),
      static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
}

FolderStamp FolderStampOf(const struct stat& status) {
  return FolderStamp{
      static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
      static_cast<std::int64_t>(status.st_size),
      static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec,
      static_cast<std::int64_t>(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec};
}

bool FolderListingCheck::Holds(const struct stat& folder, Monotonic now) const {
  if (!last_.has_value() || !(last_->stamp == FolderStampOf(folder))) return false;
  return last_->trusted || now - last_->listed_at < kFolderSettleTime;
}

void FolderListingCheck::Listed(const struct stat& folder,
                                std::chrono::system_clock::time_point began,
                                Monotonic began_monotonic) {
  const FolderStamp stamp = FolderStampOf(folder);
  const std::int64_t began_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(began.time_since_epoch()).count();
  const std::int64_t settle_ns = std::chrono::nanoseconds(kFolderSettleTime).count();
  const std::int64_t newest_ns = std::max(stamp.modified_ns, stamp.changed_ns);
  const bool same_stamp = last_.has_value() && last_->stamp == stamp;
  const Monotonic first_seen = same_stamp ? last_->stamp_first_seen : began_monotonic;
  const bool trusted =
      newest_ns < began_ns - settle_ns || began_monotonic - first_seen >= kFolderSettleTime;
  last_ = Listing{stamp, trusted, began_monotonic, first_seen};
}

std::string ReadWholeFile(const std::filesystem::path& file, std::size_t max_bytes) {
  TFileDescriptor fd = OpenForReading(file);
  struct stat status {};
  if (::fstat(fd.get(), &status) == 0 && static_cast<std::uintmax_t>(status.st_size) > max_bytes) {
    throw TooLarge(file, max_bytes);
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const std::size_t n = ReadChunk(fd, file, buffer, sizeof buffer);
    if (n == 0) return bytes;
    if (n > max_bytes - bytes.size()) throw TooLarge(file, max_bytes);  // it grew meanwhile
    bytes.append(buffer, n);
  }
}

std::string ReadFileHead(const std::filesystem::path& file, std::size_t limit,
                         bool (*complete)(std::string_view bytes_so_far)) {
  TFileDescriptor fd = OpenForReading(file);
  std::string bytes;
  char buffer[8192];
  while (bytes.size() < limit && !complete(bytes)) {
    const std::size_t wanted = std::min(sizeof buffer, limit - bytes.size());
    const std::size_t n = ReadChunk(fd, file, buffer, wanted);
    if (n == 0) break;
    bytes.append(buffer, n);
  }
  return bytes;
}

namespace {

// The entries of a directory stream; closes the stream.
std::vector<FolderEntry> EntriesOf(DIR* dir, const std::filesystem::path& folder) {
  std::vector<FolderEntry> entries;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    entries.push_back(
        FolderEntry{std::string(name), entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN});
  }
  const int error = errno;
  ::closedir(dir);
  if (error != 0) throw FileError(folder, error);
  return entries;
}

std::vector<std::string> NamesOf(std::vector<FolderEntry> entries) {
  std::vector<std::string> names;
  names.reserve(entries.size());
  for (FolderEntry& entry : entries) names.push_back(std::move(entry.name));
  return names;
}

}  // namespace

std::vector<std::string> ListFolder(const std::filesystem::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) throw FileError(folder, errno);
  return NamesOf(EntriesOf(dir, folder));
}

OpenFolder::OpenFolder(const std::filesystem::path& folder)
    : path_(folder), fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (fd_ < 0) throw FileError(folder, errno);
}

OpenFolder::~OpenFolder() { ::close(fd_); }

std::vector<std::string> OpenFolder::Names() const { return NamesOf(Entries()); }

std::vector<FolderEntry> OpenFolder::Entries() const {
  const int listing_fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing_fd < 0) throw FileError(path_, errno);
  DIR* dir = ::fdopendir(listing_fd);
  if (dir == nullptr) {
    const int error = errno;
    ::close(listing_fd);
    throw FileError(path_, error);
  }
  return EntriesOf(dir, path_);
}

struct stat OpenFolder::StatEntry(const std::string& name) const {
  struct stat status {};
  if (::fstatat(fd_, name.c_str(), &status, 0) != 0) throw FileError(path_ / name, errno);
  return status;
}

void RewriteFile(const std::filesystem::path& link_or_file, std::string_view bytes) {
  std::filesystem::path file = link_or_file;
  try {
    file = FileBehindLinks(link_or_file);
    WriteFileAtomically(file, bytes, ModeToKeep(file));
  } catch (const EFileWriteError& e) {
    throw FileError(file, e.error());
  }
}

void CreatePrivateFolders(const std::filesystem::path& folder) {
  try {
    EnsurePrivateFolder(folder);
  } catch (const std::filesystem::filesystem_error& e) {
    throw FileError(e.path1(), e.code().value());
  }
}

}  // namespace velloran
