// The calendar the benchmarks read: a folder of .ics files as people keep
// one (a fifth with a TZID and its VTIMEZONE, a tenth recurring, half of
// those with an excluded and a moved occurrence, one in fifteen all-day).
// The dates lie in 2026; a calendar written for a given day also carries,
// in one file of a hundred, a meeting on that day or the next, so that a
// listing of today and tomorrow finds something whenever it runs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace velloran::bench {

// A day of the local calendar.
struct CivilDay {
  int year = 0;
  int month = 0;  // 1 to 12
  int day = 0;    // 1 to 31
};

// Today on this machine's local clock.
CivilDay LocalToday();

// The text of file number `index` (0-based). With `today`, a file of a
// hundred holds a one-off meeting at a floating (local) time on that day or
// the day after instead of its 2026 date.
std::string CalendarEventText(int index, const std::optional<CivilDay>& today = std::nullopt);

// The file name of file number `index`: event-NNNNN.ics.
std::string CalendarFileName(int index);

// Writes files 0 to files-1 into `folder` (created when missing).
void WriteCalendar(const std::filesystem::path& folder, int files,
                   const std::optional<CivilDay>& today = std::nullopt);

}  // namespace velloran::bench
