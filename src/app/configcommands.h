// Configuring the program without a window: `velloran --set NAME=VALUE ...`
// and `velloran --set-password`. Both change the settings store as a whole
// or not at all.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace velloran {

// Applies the assignments (see ApplySettingText in settingstext.h) to the
// settings kept in `registry_file`. Every assignment is checked first: an
// unknown name or a bad value is reported on `err` (each one), nothing is
// written, and the result is kExitUsage. Otherwise the changed settings
// are saved through the settings store (every value of the settings key,
// the first run ending there; the Store key when a path was set, the
// sources found first when the key did not exist yet), each new value is
// echoed on `out`, and the result is kExitOk. kExitFailure, changing
// nothing, when the store cannot be read (or parsed) or written.
int RunSet(const std::vector<std::string>& assignments, const std::filesystem::path& registry_file,
           std::ostream& out, std::ostream& err);

// `velloran --discover URL USER`: reads the password from `input_fd` as
// --set-password does (asked once at a terminal), asks the CalDAV server at
// `server_url` for the user's calendars and prints each one's name,
// components and URL on `out`, ready for --set. kExitOk when the server
// answered (with calendars or none); kExitFailure with the reason on `err`
// otherwise.
int RunDiscover(const std::string& server_url, const std::string& user, int input_fd,
                std::ostream& out, std::ostream& err);

// Reads a password from `input_fd` (ReadPassword in passwordinput.h) and
// stores it, scrambled as the settings store keeps it, with every other
// setting unchanged: the mail account's `Pass` when `source` is empty, else
// the password of that data source on a server ("Calendar", "Tasks" or
// "Inbox", any case) under the Store key. kExitUsage for another source
// name; kExitFailure, changing nothing, when no password is read or the
// store cannot be read or written.
int RunSetPassword(int input_fd, const std::filesystem::path& registry_file, std::ostream& out,
                   std::ostream& err, const std::string& source = {});

}  // namespace velloran
