// File access of the local store: the stamps that tell a changed file or
// folder from an unchanged one, whole-file reads, directory listings and the
// atomic rewrite of a file. Every failure is a FileError carrying the errno
// and a message that names the path.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velloran {

class FileError : public std::runtime_error {
 public:
  // The message is "<path>: <system error text>" ("not a regular file" for
  // kNotRegularFile of filedescriptor.h).
  FileError(const std::filesystem::path& path, int error);
  // The message is "<path>: <reason>".
  FileError(const std::filesystem::path& path, int error, const std::string& reason);
  int error() const { return error_; }
  // True when the path does not exist (it vanished or never was).
  bool Missing() const;

 private:
  int error_;
};

// What a file looked like when it was read: a file whose size and
// modification time are unchanged is taken as unchanged.
struct FileStamp {
  std::uintmax_t size = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

// The stat of a path, symbolic links followed; raises FileError.
struct stat StatPath(const std::filesystem::path& path);
FileStamp StampOf(const struct stat& status);

// What a folder looked like when it was listed. Adding, removing or renaming
// an entry sets the folder's modification and change times (and may change
// its size); a folder replaced by another one has another inode.
struct FolderStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const FolderStamp&) const = default;
};

FolderStamp FolderStampOf(const struct stat& status);

// How far a folder's times must lie behind the moment a listing begins for
// the listing to be trusted. File times are taken from a coarse clock (a
// kernel tick; whole seconds or two on some file systems), so an entry added
// in the same tick as a listing can leave the folder's stamp as it was.
inline constexpr std::chrono::seconds kFolderSettleTime{2};

// Remembers the stamp of a folder's last listing, so that the folder is
// listed again only when it changed. A listing is trusted when, at the
// moment it began, the folder's modification and change times were both
// more than kFolderSettleTime behind the wall clock; any later change then
// gives the folder other times. A listing of a folder changed more recently,
// or whose times lie ahead of the clock (clock skew, network folders), is
// reused while the folder keeps its stamp for kFolderSettleTime of the
// program's own monotonic time; then the folder is listed once more, and
// that listing is trusted when the stamp is still the one first seen at
// least kFolderSettleTime earlier. So a folder is never listed again and
// again, whatever its times say.
class FolderListingCheck {
 public:
  using Monotonic = std::chrono::steady_clock::time_point;
  // True when the last listing may serve for the folder, whose status was
  // read just now at monotonic time `now`.
  bool Holds(const struct stat& folder, Monotonic now) const;
  // Notes a listing of the folder: `folder` is its status read just before
  // the listing, `began` and `began_monotonic` the moments read before that
  // status.
  void Listed(const struct stat& folder, std::chrono::system_clock::time_point began,
              Monotonic began_monotonic);
  // No listing holds any more (the folder could not be read).
  void Forget() { last_.reset(); }
  // True when the last listing is trusted: the folder's stamp proves it
  // complete, and it holds for as long as the folder keeps that stamp.
  bool Trusted() const { return last_.has_value() && last_->trusted; }

 private:
  struct Listing {
    FolderStamp stamp;
    bool trusted = false;
    Monotonic listed_at;
    // When a listing first found the folder with this stamp.
    Monotonic stamp_first_seen;
  };
  std::optional<Listing> last_;
};

// The whole content of a regular file (a symbolic link to one is followed;
// a FIFO or a device is refused without blocking). Raises FileError, with
// EFBIG and a text naming the limit when the file holds more than
// `max_bytes`.
std::string ReadWholeFile(const std::filesystem::path& file,
                          std::size_t max_bytes = static_cast<std::size_t>(-1));

// Reads a regular file (opened as ReadWholeFile does) from its start until
// `complete` says the bytes read so far are enough, the file ends or `limit`
// bytes are read; raises FileError.
std::string ReadFileHead(const std::filesystem::path& file, std::size_t limit,
                         bool (*complete)(std::string_view bytes_so_far));

// Names of the entries of a folder (no "." and ".."), unsorted; raises FileError.
std::vector<std::string> ListFolder(const std::filesystem::path& folder);

// An entry of a folder listing. `maybe_link`: the entry is, or may be, a
// symbolic link (the file system did not say), whose target can change
// without any change to the folder.
struct FolderEntry {
  std::string name;
  bool maybe_link = true;
};

// A folder held open, so that its entries are listed and stat'ed without
// walking the folder's path again for each one.
class OpenFolder {
 public:
  // Raises FileError.
  explicit OpenFolder(const std::filesystem::path& folder);
  ~OpenFolder();
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;

  // As ListFolder; raises FileError.
  std::vector<std::string> Names() const;
  // The entries (no "." and ".."), unsorted; raises FileError.
  std::vector<FolderEntry> Entries() const;
  // The stat of an entry, symbolic links followed; raises FileError naming
  // the entry's path.
  struct stat StatEntry(const std::string& name) const;

 private:
  std::filesystem::path path_;
  int fd_;
};

// Replaces a file's content atomically (WriteFileAtomically), keeping the
// old file's permissions and writing the file a symbolic link leads to, so
// the link stays. Raises FileError; the old file is then untouched.
void RewriteFile(const std::filesystem::path& file, std::string_view bytes);

// Creates a folder and its missing parents, each new one with mode 0700;
// raises FileError.
void CreatePrivateFolders(const std::filesystem::path& folder);

}  // namespace velloran
