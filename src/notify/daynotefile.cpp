/*
 * Reads and writes DAYNOTE.CLD through the shared state-file helpers: the reader takes each
 * 16-byte record as two doubles at offsets 0 and 8, and the writer builds the header and both
 * days, then replaces the file.
 */
#include "notify/daynotefile.h"

#include <cmath>
#include <string>

namespace velloran {

StateFileLoad ReadDayNoteFile(const std::filesystem::path& file, TDayNotes& notes) {
  return ReadStateRecords(file, kDayNoteRecordSize, [&notes](const unsigned char* record) {
    const TDateTime morning = GetDouble(record);
    const TDateTime evening = GetDouble(record + 8);
    if (!std::isfinite(morning) || !std::isfinite(evening)) return false;
    // Each accepted record overwrites notes whole, so the last good record wins; a record refused
    // here leaves notes as it was.
    notes = TDayNotes{morning, evening};
    return true;
  });
}

void WriteDayNoteFile(const std::filesystem::path& file, const TDayNotes& notes) {
  std::string bytes;
  PutInt32(bytes, kStateFileHeader);
  PutDouble(bytes, notes.MorningSent);
  PutDouble(bytes, notes.EveningSent);
  ReplaceStateFile(file, bytes);
}

}  // namespace velloran
