// Whole-file writes that never leave a torn file behind.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velloran {

// A failed atomic write: which step failed, on which file, with the system's
// error number. The text is "Cannot write <file>: <reason>" or, for the
// final rename, "Cannot replace <file>: <reason>".
class EFileWriteError : public std::runtime_error {
 public:
  enum class Step { kCreate, kWrite, kReplace };
  EFileWriteError(Step step, const std::filesystem::path& file, int error);
  Step step() const { return step_; }
  int error() const { return error_; }

 private:
  Step step_;
  int error_;
};

// Whether a write reaches the disk before it returns, or the caller flushes
// many writes together afterwards (FlushFileSystemOf) before anything
// relies on them having reached it.
enum class FlushToDisk { kNow, kByCaller };

// Writes `bytes` to a new hidden file ".<name>.XXXXXX.tmp" in the folder of
// `file` (folder readers skip such names), gives it `mode`, flushes it to
// disk and renames it over `file`, then flushes the folder (`flush` kNow;
// with kByCaller neither is flushed). On failure the temporary file is
// removed, the old file is untouched and EFileWriteError is raised. While
// it writes, it holds a shared lock on the folder, so that
// RemoveStaleTemporaries never takes a temporary file of a save under way.
void WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes,
                         mode_t mode = 0600, FlushToDisk flush = FlushToDisk::kNow);

// Flushes to disk everything written to the file system that holds
// `folder` (one flush for many writes made with FlushToDisk::kByCaller).
// Raises EFileWriteError (naming the folder) when the system reports that
// a write could not be made.
void FlushFileSystemOf(const std::filesystem::path& folder);

// Removes the temporary files that saves killed part-way left in `folder`
// (hidden regular files of this user named ".<name>.XXXXXX.tmp"). Does
// nothing while any process saves into the folder through
// WriteFileAtomically. Returns how many were removed; never raises.
int RemoveStaleTemporaries(const std::filesystem::path& folder);

// True for a name WriteFileAtomically gives its temporary files.
bool IsTemporaryFileName(std::string_view name);

// The file that `path` stands for when it is written: the end of its chain
// of symbolic links (a relative link read from the link's folder; the end
// need not exist yet), or `path` itself when it is no link. Replacing that
// file keeps the links as they are. Raises EFileWriteError (kCreate, ELOOP)
// for a chain that does not end.
std::filesystem::path FileBehindLinks(const std::filesystem::path& path);

}  // namespace velloran
