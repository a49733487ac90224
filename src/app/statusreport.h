// `velloran --status`: what a user without a window needs at a glance, as
// text: the settings (never the password), the data sources with what they
// hold, the pending meeting reminders, the remembered tasks and forwarded
// mails, and when the next notices fall due.
#pragma once

#include <filesystem>
#include <iosfwd>

#include "core/datetime.h"

namespace velloran {

struct StatusPlaces {
  std::filesystem::path registry_file;  // the settings store
  std::filesystem::path state_folder;   // NOTIFY.CLD, TASK.CLD, EMAIL.CLD
};

// Writes the report for the moment `now`. Reads only (creates and changes
// nothing, takes no lock a running Velloran needs); a part that cannot be
// read says why in its place and the rest is still written. Every entry is
// one line, and what it shows of settings, sources, state files, calendars,
// tasks and mail has its control characters blanked (TerminalLine).
void WriteStatus(const StatusPlaces& places, TDateTime now, std::ostream& out);

}  // namespace velloran
