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

// Writes `bytes` to a new hidden file ".<name>.XXXXXX.tmp" in the folder of
// `file` (folder readers skip such names), gives it `mode`, flushes it to
// disk and renames it over `file`, then flushes the folder. On failure the
// temporary file is removed, the old file is untouched and EFileWriteError
// is raised.
void WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes,
                         mode_t mode = 0600);

}  // namespace velloran
