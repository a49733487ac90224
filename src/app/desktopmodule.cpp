/*
 * Resolves where the desktop module lives, opens it with dlopen and calls its exported entry point
 * with the program's arguments. DesktopModuleCandidates builds the ordered list of paths from the
 * executable's resolved location, RunDesktopModule takes the first that exists, and
 * RunInstalledDesktop ties both to /proc/self/exe. A failure is reported as one line on err and
 * returned as nothing, as is the no-display status.
 */
#include "app/desktopmodule.h"

#include <dlfcn.h>

#include <ostream>
#include <string>
#include <system_error>

namespace velloran {

namespace {

// What dlerror says, or a stand-in when it says nothing.
std::string LoaderError() {
  const char* text = dlerror();
  return text != nullptr ? text : "unknown error";
}

}  // namespace

std::vector<std::filesystem::path> DesktopModuleCandidates(
    const std::filesystem::path& executable, const std::filesystem::path& installed_relative) {
  const std::filesystem::path folder = executable.parent_path();
  std::vector<std::filesystem::path> candidates{folder / kDesktopModuleFile};
  // Normalized so that a relative path leading back to the executable's folder, such as
  // "lib/../velloran-desktop.so", compares equal to the first candidate and is not listed twice.
  const std::filesystem::path installed = (folder / installed_relative).lexically_normal();
  if (installed != candidates.front()) candidates.push_back(installed);
  return candidates;
}

std::optional<int> RunDesktopModule(const std::vector<std::filesystem::path>& candidates, int argc,
                                    char** argv, std::ostream& err) {
  const std::filesystem::path* found = nullptr;
  for (const auto& candidate : candidates) {
    std::error_code error;
    // An error from exists, such as a folder that cannot be searched, counts as absent, and the
    // next candidate is tried.
    if (std::filesystem::exists(candidate, error)) {
      found = &candidate;
      break;
    }
  }
  if (found == nullptr) {
    err << "velloran: the desktop program is not installed (looked for";
    for (size_t i = 0; i < candidates.size(); ++i) {
      err << (i == 0 ? " " : ", ") << candidates[i].string();
    }
    err << ")\n";
    return std::nullopt;
  }
  // Kept loaded to the end: Qt's clean-up runs at exit.
  void* module = dlopen(found->c_str(), RTLD_NOW | RTLD_LOCAL);
  using Entry = decltype(&velloran_desktop_main);
  // dlsym is tried only on a loaded module; either failure leaves entry null, and dlerror then
  // holds the reason LoaderError prints.
  const auto entry =
      module != nullptr ? reinterpret_cast<Entry>(dlsym(module, kDesktopEntryName)) : nullptr;
  if (entry == nullptr) {
    err << "velloran: cannot load the desktop program " << found->string() << ": " << LoaderError()
        << "\n";
    // The handle is released only on this failure path; a module whose entry was found stays open.
    if (module != nullptr) dlclose(module);
    return std::nullopt;
  }
  err.flush();
  const int status = entry(argc, argv);
  if (status == kDesktopNoDisplay) return std::nullopt;
  return status;
}

std::optional<int> RunInstalledDesktop(int argc, char** argv, std::ostream& err) {
  std::error_code error;
  // canonical follows the /proc/self/exe link to the real executable, so the candidates sit beside
  // the file itself even when the program was started through a symlink.
  const std::filesystem::path executable = std::filesystem::canonical("/proc/self/exe", error);
  if (error) {
    err << "velloran: cannot load the desktop program: /proc/self/exe: " << error.message() << "\n";
    return std::nullopt;
  }
  return RunDesktopModule(DesktopModuleCandidates(executable, VELLORAN_DESKTOP_MODULE_RELATIVE),
                          argc, argv, err);
}

}  // namespace velloran
