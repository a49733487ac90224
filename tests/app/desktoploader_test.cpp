// Finding and loading the desktop module: its places beside the executable
// and in the installation, and what the program does when it is missing,
// broken, or has no display.
#include "app/desktoploader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/tempdir.h"

namespace velloran {
namespace {

using testkit::TempDir;
using testkit::WriteFileBytes;
using Paths = std::vector<std::filesystem::path>;

// executable is the program's path, installed_relative is resolved against its folder, and
// candidates is the expected list in order.
struct PlaceCase {
  const char* name;
  const char* executable;
  const char* installed_relative;
  Paths candidates;
};

// Prints the executable path, so a failing case is shown by the path it used.
void PrintTo(const PlaceCase& c, std::ostream* out) { *out << c.executable; }

class DesktopModulePlaces : public ::testing::TestWithParam<PlaceCase> {};

// The module file name beside the executable comes first, then installed_relative joined to the
// executable's folder with ".." resolved; when both give the same path, as in the third case, it
// is listed once.
TEST_P(DesktopModulePlaces, BesideTheExecutableFirstThenTheInstalledPlace) {
  EXPECT_EQ(DesktopModuleCandidates(GetParam().executable, GetParam().installed_relative),
            GetParam().candidates);
}

INSTANTIATE_TEST_SUITE_P(
    Executables, DesktopModulePlaces,
    ::testing::Values(PlaceCase{"BuildTree",
                                "/src/build/velloran",
                                "../lib/velloran/velloran-desktop.so",
                                {"/src/build/velloran-desktop.so",
                                 "/src/lib/velloran/velloran-desktop.so"}},
                      PlaceCase{"MultiarchInstall",
                                "/usr/bin/velloran",
                                "../lib/x86_64-linux-gnu/velloran/velloran-desktop.so",
                                {"/usr/bin/velloran-desktop.so",
                                 "/usr/lib/x86_64-linux-gnu/velloran/velloran-desktop.so"}},
                      PlaceCase{"InstalledBesideTheExecutable",
                                "/opt/velloran/velloran",
                                "velloran-desktop.so",
                                {"/opt/velloran/velloran-desktop.so"}}),
    [](const ::testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.name); });

class LoadingTheDesktopModule : public ::testing::Test {
 protected:
  // Builds a null-terminated argv from args; the pointers stay valid because args outlives the
  // call.
  std::optional<int> Run(const Paths& candidates, std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    return RunDesktopModule(candidates, static_cast<int>(args.size()), argv.data(), err_);
  }
  TempDir dir_;
  std::ostringstream err_;
};

TEST_F(LoadingTheDesktopModule, TheFirstModuleFoundRunsAndGivesItsStatus) {
  // The missing first file is passed over, and the fake module's status 42 for the argument "x" is
  // returned as it is.
  EXPECT_EQ(Run({dir_ / "missing.so", VELLORAN_FAKE_DESKTOP_MODULE}, {"velloran", "x"}), 42);
  EXPECT_EQ(err_.str(), "");
}

TEST_F(LoadingTheDesktopModule, NoDisplayInTheModuleIsNothing) {
  // The fake module reports no display for this argument: no status and no message.
  EXPECT_EQ(Run({VELLORAN_FAKE_DESKTOP_MODULE}, {"velloran", "no-display"}), std::nullopt);
  EXPECT_EQ(err_.str(), "");
}

TEST_F(LoadingTheDesktopModule, NoModuleIsNothingWithOneLineNamingThePlacesLookedAt) {
  // With no module at all, one line lists every place looked at, in order.
  EXPECT_EQ(Run({dir_ / "a.so", dir_ / "b.so"}, {"velloran"}), std::nullopt);
  EXPECT_EQ(err_.str(), "velloran: the desktop program is not installed (looked for " +
                            (dir_ / "a.so").string() + ", " + (dir_ / "b.so").string() + ")\n");
}

TEST_F(LoadingTheDesktopModule, ABrokenModuleIsNothingWithOneLineGivingTheLoadersError) {
  // A broken file found first hides a good one after it: it is reported,
  // not passed over.
  WriteFileBytes(dir_ / "velloran-desktop.so", "not an ELF file");
  // The broken file stops the search even though a good module follows it in the list.
  EXPECT_EQ(Run({dir_ / "velloran-desktop.so", VELLORAN_FAKE_DESKTOP_MODULE}, {"velloran"}),
            std::nullopt);
  const std::string line = err_.str();
  EXPECT_EQ(line.rfind("velloran: cannot load the desktop program " +
                           (dir_ / "velloran-desktop.so").string() + ": ",
                       0),
            0u)
      << line;
  // The message carries the loader's own error text, which for this file says it is too short.
  EXPECT_NE(line.find("file too short"), std::string::npos) << "dlerror's text: " << line;
  // The message is one line: its only newline is the last character.
  EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
}

}  // namespace
}  // namespace velloran
