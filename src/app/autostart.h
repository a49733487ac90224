// Starting with the desktop session: the freedesktop autostart entry
// ${XDG_CONFIG_HOME:-~/.config}/autostart/velloran.desktop, written by the
// "Start With the Desktop" command and removed when it is unchecked.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace velloran {

// A failure to write or remove the entry; what() names the file and why.
class EAutostartError : public std::runtime_error {
 public:
  explicit EAutostartError(const std::string& message) : std::runtime_error(message) {}
};

// The user's autostart entry of the program.
std::filesystem::path AutostartFile();

// The entry that starts `executable` (an absolute path): the program's
// desktop entry with its Exec line naming that file.
std::string AutostartEntry(const std::filesystem::path& executable);

// True when `entry` is there and the desktop has not switched it off
// (Hidden=true, or X-GNOME-Autostart-enabled=false, as session settings
// write it).
bool StartsWithDesktop(const std::filesystem::path& entry = AutostartFile());

// Writes `entry` (atomically, its folder created when absent) to start
// `executable`, or removes it. Raises EAutostartError.
void SetStartWithDesktop(bool on, const std::filesystem::path& executable,
                         const std::filesystem::path& entry = AutostartFile());

}  // namespace velloran
