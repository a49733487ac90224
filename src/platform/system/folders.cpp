#include "platform/system/folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace velloran {
namespace {

std::filesystem::path FromEnvOr(const char* variable, const std::filesystem::path& fallback) {
  const char* value = std::getenv(variable);
  if (value != nullptr && *value == '/') return value;
  return fallback;
}

}  // namespace

std::filesystem::path HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return home;
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    return pw->pw_dir;
  }
  return "/";
}

std::filesystem::path StateFolder() {
  return FromEnvOr("XDG_STATE_HOME", HomeFolder() / ".local" / "state") / "velloran";
}

std::filesystem::path DataFolder() {
  return FromEnvOr("XDG_DATA_HOME", HomeFolder() / ".local" / "share") / "velloran";
}

std::filesystem::path RuntimeFolder() { return FromEnvOr("XDG_RUNTIME_DIR", StateFolder()); }

void EnsurePrivateFolder(const std::filesystem::path& folder) {
  if (std::filesystem::is_directory(folder)) return;
  if (folder.has_parent_path()) EnsurePrivateFolder(folder.parent_path());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    throw std::filesystem::filesystem_error("cannot create folder", folder,
                                            std::error_code(errno, std::generic_category()));
  }
}

}  // namespace velloran
