/*
 * Works out the program's folders from the home folder and the XDG variables, and creates and
 * checks them. HomeFolder falls back from HOME to the user database and then to the root; each XDG
 * folder falls back to a path under the home folder and gets the program's name appended, and
 * RuntimeFolder falls back to the state folder. EnsurePrivateFolder creates folders with mode
 * 0700, RequireOwnFolder refuses one another user owns or may write in, and EnsureOwnPrivateFolder
 * runs the two in that order.
 */
#include "platform/system/folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace velloran {
namespace {

std::filesystem::path FromEnvOr(const char* variable, const std::filesystem::path& fallback) {
  const char* value = std::getenv(variable);
  // A relative or empty value is ignored: XDG_CONFIG_HOME set to "conf" gives the fallback.
  if (value != nullptr && *value == '/') return value;
  return fallback;
}

// The home folder of a user (the current one when `user` is empty) from the
// user database; empty when unknown.
std::string HomeFromUserDatabase(const std::string& user) {
  const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf may report no limit (-1); 16384 bytes are used then.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  const int error = user.empty()
                        ? ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found)
                        : ::getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found);
  // An unknown user and a failed lookup both give the empty result that callers treat as unknown.
  if (error != 0 || found == nullptr || found->pw_dir == nullptr) return {};
  return found->pw_dir;
}

}  // namespace

std::filesystem::path HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return home;
  const std::string from_database = HomeFromUserDatabase("");
  // With neither HOME nor a database entry, the root folder is used, so that the folders derived
  // from it are still absolute.
  return from_database.empty() ? std::filesystem::path("/") : std::filesystem::path(from_database);
}

std::filesystem::path ExpandHome(const std::string& path) {
  if (path.empty() || path[0] != '~') return path;
  const std::size_t slash = path.find('/');
  // For "~x/notes" the slash is at index 2, so the name is the one character from index 1, "x";
  // with no slash, everything after the tilde is the name, and a bare "~" gives an empty name,
  // meaning the current user.
  const std::string user =
      path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
  const std::string home = user.empty() ? HomeFolder().string() : HomeFromUserDatabase(user);
  // An unknown user leaves the path exactly as written.
  if (home.empty()) return path;
  if (slash == std::string::npos) return home;
  // For "~/a/b" the part after the first slash, "a/b", is joined below the home folder.
  return std::filesystem::path(home) / path.substr(slash + 1);
}

std::filesystem::path ConfigFolder() {
  return FromEnvOr("XDG_CONFIG_HOME", HomeFolder() / ".config") / "velloran";
}

std::filesystem::path StateFolder() {
  return FromEnvOr("XDG_STATE_HOME", HomeFolder() / ".local" / "state") / "velloran";
}

std::filesystem::path DataFolder() {
  return FromEnvOr("XDG_DATA_HOME", HomeFolder() / ".local" / "share") / "velloran";
}

std::filesystem::path CacheFolder() {
  return FromEnvOr("XDG_CACHE_HOME", HomeFolder() / ".cache") / "velloran";
}

std::filesystem::path RuntimeFolder() { return FromEnvOr("XDG_RUNTIME_DIR", StateFolder()); }

void EnsurePrivateFolder(const std::filesystem::path& folder) {
  std::filesystem::path built;
  for (const auto& part : folder) {
    built /= part;
    // EEXIST lets parts that already exist pass, whatever kind of file they are; one that is not a
    // folder is caught by the check after the loop.
    if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) {
      throw std::filesystem::filesystem_error("cannot create folder", built,
                                              std::error_code(errno, std::generic_category()));
    }
  }
  if (!std::filesystem::is_directory(folder)) {
    throw std::filesystem::filesystem_error("not a folder", folder,
                                            std::make_error_code(std::errc::not_a_directory));
  }
}

void RequireOwnFolder(const std::filesystem::path& folder) {
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0) {
    throw std::filesystem::filesystem_error("cannot read folder", folder,
                                            std::error_code(errno, std::generic_category()));
  }
  // Compared with the effective user id, the one this process creates files as.
  if (status.st_uid != ::geteuid()) {
    throw EUnsafeFolder("The folder " + folder.string() +
                        " belongs to another user; Velloran does not use it.");
  }
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    char mode[8];
    // Only the permission bits are shown, as four octal digits: a folder with mode 0775 shows
    // "0775".
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    throw EUnsafeFolder("The folder " + folder.string() + " can be written by other users (mode " +
                        mode + "); Velloran does not use it. \"chmod go-w " + folder.string() +
                        "\" makes it private.");
  }
}

void EnsureOwnPrivateFolder(const std::filesystem::path& folder) {
  EnsurePrivateFolder(folder);
  RequireOwnFolder(folder);
}

}  // namespace velloran
