// Where the program keeps its files on this platform.
#pragma once

#include <filesystem>

namespace velloran {

// The user's home folder ($HOME, else the password database).
std::filesystem::path HomeFolder();

// ${XDG_STATE_HOME:-~/.local/state}/velloran: the program's folder for its
// state files and log. Not created here.
std::filesystem::path StateFolder();

// ${XDG_DATA_HOME:-~/.local/share}/velloran.
std::filesystem::path DataFolder();

// ${XDG_RUNTIME_DIR}, or the state folder when the session has none.
std::filesystem::path RuntimeFolder();

// Creates `folder` and its parents; a folder created here gets mode 0700.
// Raises std::filesystem::filesystem_error when it cannot.
void EnsurePrivateFolder(const std::filesystem::path& folder);

}  // namespace velloran
