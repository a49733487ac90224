/*
 * Finds a module file beside the executable or relative to it, and loads one named symbol from it
 * with dlopen and dlsym.
 */
#include "app/programmodule.h"

#include <dlfcn.h>

namespace velloran {

std::vector<std::filesystem::path> ProgramModuleCandidates(
    const std::filesystem::path& executable, const std::filesystem::path& file,
    const std::filesystem::path& installed_relative) {
  const std::filesystem::path folder = executable.parent_path();
  std::vector<std::filesystem::path> candidates{folder / file};
  // Normalised so that a relative path such as ../lib/x.so gives /usr/lib/x.so for an executable
  // in /usr/bin; when that equals the path beside the executable, the file is listed once.
  const std::filesystem::path installed = (folder / installed_relative).lexically_normal();
  if (installed != candidates.front()) candidates.push_back(installed);
  return candidates;
}

const std::filesystem::path* FirstExisting(const std::vector<std::filesystem::path>& candidates) {
  for (const auto& candidate : candidates) {
    std::error_code error;
    if (std::filesystem::exists(candidate, error)) return &candidate;
  }
  return nullptr;
}

std::string JoinedPaths(const std::vector<std::filesystem::path>& candidates) {
  std::string text;
  for (const auto& candidate : candidates) {
    if (!text.empty()) text += ", ";
    text += candidate.string();
  }
  return text;
}

void* LoadModuleEntry(const std::filesystem::path& file, const char* entry, std::string& error) {
  // RTLD_NOW resolves all of the module's symbols here, so a missing library fails this load
  // rather than a later call; on success the handle is never closed.
  void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  void* symbol = module != nullptr ? dlsym(module, entry) : nullptr;
  if (symbol == nullptr) {
    const char* text = dlerror();
    error = text != nullptr ? text : "unknown error";
    if (module != nullptr) dlclose(module);
  }
  return symbol;
}

std::filesystem::path ThisExecutable(std::error_code& error) {
  return std::filesystem::canonical("/proc/self/exe", error);
}

}  // namespace velloran
