/*
 * Finds the desktop module, loads its entry point and runs it with the program's arguments. A
 * missing module, a load failure or the no-display status all become an empty result; every other
 * status is passed back. RunInstalledDesktop roots the search at this executable's path.
 */
#include "app/desktoploader.h"

#include <ostream>
#include <string>
#include <system_error>

#include "app/programmodule.h"

namespace velloran {

std::vector<std::filesystem::path> DesktopModuleCandidates(
    const std::filesystem::path& executable, const std::filesystem::path& installed_relative) {
  return ProgramModuleCandidates(executable, kDesktopModuleFile, installed_relative);
}

std::optional<int> RunDesktopModule(const std::vector<std::filesystem::path>& candidates, int argc,
                                    char** argv, std::ostream& err) {
  const std::filesystem::path* found = FirstExisting(candidates);
  if (found == nullptr) {
    err << "velloran: the desktop program is not installed (looked for " << JoinedPaths(candidates)
        << ")\n";
    return std::nullopt;
  }
  // Kept loaded to the end: Qt's clean-up runs at exit.
  std::string why;
  using Entry = decltype(&velloran_desktop_main);
  // The address the loader returns is cast to the type of the extern "C" declaration, so a change
  // to that signature changes this cast with it.
  const auto entry = reinterpret_cast<Entry>(LoadModuleEntry(*found, kDesktopEntryName, why));
  if (entry == nullptr) {
    err << "velloran: cannot load the desktop program " << found->string() << ": " << why << "\n";
    return std::nullopt;
  }
  // Flushed first, so the lines already written on err come out before anything the module prints.
  err.flush();
  const int status = entry(argc, argv);
  // kDesktopNoDisplay (-1) is folded into nothing, like a load failure; any other status is
  // returned as the module gave it.
  if (status == kDesktopNoDisplay) return std::nullopt;
  return status;
}

std::optional<int> RunInstalledDesktop(int argc, char** argv, std::ostream& err) {
  std::error_code error;
  const std::filesystem::path executable = ThisExecutable(error);
  if (error) {
    err << "velloran: cannot load the desktop program: /proc/self/exe: " << error.message() << "\n";
    return std::nullopt;
  }
  return RunDesktopModule(DesktopModuleCandidates(executable, VELLORAN_DESKTOP_MODULE_RELATIVE),
                          argc, argv, err);
}

}  // namespace velloran
