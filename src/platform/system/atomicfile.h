// Whole-file writes that never leave a torn file behind.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velloran {

class EFileWriteError : public std::runtime_error {
 public:
  explicit EFileWriteError(const std::string& message) : std::runtime_error(message) {}
};

// Writes `bytes` to a temporary file in the folder of `file`, flushes it to
// disk, gives it `mode` and renames it over `file`. On failure the old file
// is untouched, the temporary file removed, and EFileWriteError raised with
// a text naming the file and the system's reason.
void WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes,
                         mode_t mode = 0600);

}  // namespace velloran
