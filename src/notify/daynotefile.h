// The days on which the first-meeting notices last went out: the file
// DAYNOTE.CLD, so that a restart on the same day does not send them again.
//
// DAYNOTE.CLD: the header 21, then one 16-byte record: the day (a midnight
// date-time, 8-byte double) on which "First:" was last sent, then the day on
// which "Tommorrows:" was; 0 for never. Little-endian, no padding.
#pragma once

#include <cstddef>
#include <filesystem>

#include "core/datetime.h"
#include "notify/statefile.h"

namespace velloran {

inline constexpr char kDayNoteFileName[] = "DAYNOTE.CLD";
inline constexpr std::size_t kDayNoteRecordSize = 16;

struct TDayNotes {
  // The day the morning notice ("First:") was last sent; 0: never.
  TDateTime MorningSent = 0;
  // The day the evening notice ("Tommorrows:") was last sent; 0: never.
  TDateTime EveningSent = 0;
};

// Reads the DAYNOTE.CLD at `file` into `notes` (the last record, should
// there be more). Opened, locked and refused as ReadStateRecords
// (statefile.h) does: kMissing, kForeignHeader or kLoaded; throws
// EStateFileError as it does, and for a day that is not a finite number.
StateFileLoad ReadDayNoteFile(const std::filesystem::path& file, TDayNotes& notes);

// Writes `notes` to `file` in the DAYNOTE.CLD layout through the atomic
// writer. Throws EStateFileError when that fails; the old file is then
// untouched.
void WriteDayNoteFile(const std::filesystem::path& file, const TDayNotes& notes);

}  // namespace velloran
