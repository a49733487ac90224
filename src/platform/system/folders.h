// Where the program keeps its files on this platform.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace velloran {

// The user's home folder ($HOME, else the user database). Every XDG folder
// below counts only when its variable holds an absolute path.
std::filesystem::path HomeFolder();

// "~" and "~/..." become the home folder, "~name/..." that user's home
// folder (from the user database); anything else is returned as it is.
std::filesystem::path ExpandHome(const std::string& path);

// ${XDG_CONFIG_HOME:-~/.config}/velloran: where the settings live.
std::filesystem::path ConfigFolder();

// ${XDG_STATE_HOME:-~/.local/state}/velloran: the program's folder for its
// state files and log. Not created here.
std::filesystem::path StateFolder();

// ${XDG_DATA_HOME:-~/.local/share}/velloran.
std::filesystem::path DataFolder();

// ${XDG_CACHE_HOME:-~/.cache}/velloran: copies of what lives elsewhere (a
// calendar kept on a server), which the program can always fetch again.
std::filesystem::path CacheFolder();

// ${XDG_RUNTIME_DIR}, or the state folder when the session has none.
std::filesystem::path RuntimeFolder();

// Creates `folder` and its missing parents, each new one with mode 0700.
// Raises std::filesystem::filesystem_error when it cannot, or when a path
// on the way is not a folder.
void EnsurePrivateFolder(const std::filesystem::path& folder);

// A folder of the program's own files that another user could change: it
// belongs to someone else, or its group or others may write in it.
class EUnsafeFolder : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Raises EUnsafeFolder, with a text that names the folder and what to do,
// unless `folder` belongs to this user and neither its group nor others may
// write in it (the rule ssh applies to its files). Raises
// std::filesystem::filesystem_error when the folder cannot be read.
void RequireOwnFolder(const std::filesystem::path& folder);

// EnsurePrivateFolder, then RequireOwnFolder: for the folders of the
// program's state, settings and wake-up FIFO.
void EnsureOwnPrivateFolder(const std::filesystem::path& folder);

}  // namespace velloran
