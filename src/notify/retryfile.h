// The notices whose send failed for a passing reason, kept to be tried
// again: the file RETRY.CLD.
//
// RETRY.CLD: the header 21, then one record per notice in the order they
// are tried: the kind (one byte, NoticeKind), RetryUntil (8-byte double),
// then Text and Readable, each as a 4-byte length and that many bytes.
// Little-endian, no padding.
#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

#include "notify/notice.h"
#include "notify/statefile.h"

namespace velloran {

inline constexpr char kRetryFileName[] = "RETRY.CLD";
// The largest RETRY.CLD read; a text longer than this cannot be a notice.
inline constexpr std::size_t kRetryFileLimit = 1 << 20;

// Appends the notices of the RETRY.CLD at `file` to `notices`, in file
// order. Opened, locked and refused as ReadStateRecords (statefile.h) does:
// kMissing, kForeignHeader or kLoaded. Throws EStateFileError, naming the
// file, when it cannot be opened or read, is larger than kRetryFileLimit,
// or when a record is cut short, names an unknown kind or holds a date
// that is not a finite number; the notices read before stay.
StateFileLoad ReadRetryFile(const std::filesystem::path& file, std::vector<TNotice>& notices);

// Writes `notices` to `file` in the RETRY.CLD layout through the atomic
// writer. Throws EStateFileError when that fails; the old file is then
// untouched.
void WriteRetryFile(const std::filesystem::path& file, const std::vector<TNotice>& notices);

}  // namespace velloran
