// The program's modules (shared objects it loads with dlopen) are found
// beside the executable in a build tree, or at their installed place
// relative to the executable's folder.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace velloran {

// Where module `file` is looked for, in order, given the executable's path
// with its links resolved: beside the executable, then `installed_relative`
// (the module's path relative to the executable's folder once installed).
std::vector<std::filesystem::path> ProgramModuleCandidates(
    const std::filesystem::path& executable, const std::filesystem::path& file,
    const std::filesystem::path& installed_relative);

// The first of `candidates` that exists, or null.
const std::filesystem::path* FirstExisting(const std::vector<std::filesystem::path>& candidates);

// The candidates as one text, separated by ", ".
std::string JoinedPaths(const std::vector<std::filesystem::path>& candidates);

// Loads module `file` (kept loaded) and returns its symbol `entry`; null,
// with `error` set to the loader's message, when either step fails.
void* LoadModuleEntry(const std::filesystem::path& file, const char* entry, std::string& error);

// This process's executable with its links resolved (/proc/self/exe); empty
// with `error` set when it cannot be read.
std::filesystem::path ThisExecutable(std::error_code& error);

}  // namespace velloran
