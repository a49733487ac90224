// The desktop program lives in a module of its own (velloran-desktop.so,
// with Qt), loaded only when the program is started for its window: the
// modes without a window never load Qt.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <vector>

// The module's one entry point: the desktop program with the program's
// arguments. Its exit status, or kDesktopNoDisplay when no display can be
// opened (nothing was shown then). No exception leaves it.
extern "C" int velloran_desktop_main(int argc, char** argv);

namespace velloran {

inline constexpr const char* kDesktopEntryName = "velloran_desktop_main";
inline constexpr const char* kDesktopModuleFile = "velloran-desktop.so";
inline constexpr int kDesktopNoDisplay = -1;

// Where the module is looked for, in order, given the executable's path
// with its links resolved: beside the executable (a build tree), then
// `installed_relative` taken from the executable's folder (an install).
std::vector<std::filesystem::path> DesktopModuleCandidates(
    const std::filesystem::path& executable, const std::filesystem::path& installed_relative);

// Loads the first of `candidates` that exists and runs its entry point.
// Nothing when it has no display; also nothing, after one line on `err`
// naming the file(s) tried and the loader's error, when no candidate
// exists or the module cannot be loaded (Qt missing, a broken file).
std::optional<int> RunDesktopModule(const std::vector<std::filesystem::path>& candidates, int argc,
                                    char** argv, std::ostream& err);

// RunDesktopModule with the candidates of this executable (/proc/self/exe)
// and of the installation it was built for.
std::optional<int> RunInstalledDesktop(int argc, char** argv, std::ostream& err);

}  // namespace velloran
