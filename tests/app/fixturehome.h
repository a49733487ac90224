// A fixture home for the tests of what the program finds in a user's
// folders: configuration files and data written below a temporary home.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "app/discovery.h"
#include "support/tempdir.h"

namespace velloran::testkit {

// Each entry a file with its text ("@HOME@" in it becomes the home's
// path), or a folder when the name ends in "/". Paths are below the home;
// ".config" and ".local/share" are the XDG folders.
using HomeFiles = std::map<std::string, std::string>;

inline void MakeHome(const std::filesystem::path& home, const HomeFiles& files) {
  for (const auto& [name, text] : files) {
    const std::filesystem::path path = home / name;
    if (name.back() == '/') {
      std::filesystem::create_directories(path);
      continue;
    }
    std::string bytes = text;
    for (size_t at; (at = bytes.find("@HOME@")) != std::string::npos;) {
      bytes.replace(at, 6, home.string());
    }
    std::filesystem::create_directories(path.parent_path());
    WriteFileBytes(path, bytes);
  }
}

// The places of a fixture home, with the XDG folders in it.
inline DiscoveryPlaces PlacesOf(const std::filesystem::path& home) {
  return DiscoveryPlaces{home, home / ".config", home / ".local" / "share"};
}

}  // namespace velloran::testkit
