// The autostart entry behind "Start With the Desktop".
#include "app/autostart.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "support/casename.h"
#include "support/tempdir.h"

namespace velloran {
namespace {

using ::testing::HasSubstr;
using testkit::PrintTo;
using testkit::ReadFileBytes;
using testkit::TempDir;
using testkit::WriteFileBytes;

namespace fs = std::filesystem;

// desktop-file-validate's verdict on a file: "" when it passes.
std::string Validate(const fs::path& entry) {
  // The path is wrapped in single quotes so a blank in the temporary folder does not split it, and
  // 2>&1 folds the tool's complaints into the captured text so a failure shows what it objected
  // to.
  const std::string command = "desktop-file-validate '" + entry.string() + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string output;
  char buffer[256];
  while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  // A pipe that could not be opened counts as status -1, so "" comes back only when the tool
  // actually ran and exited 0.
  const int status = pipe == nullptr ? -1 : ::pclose(pipe);
  // A zero exit that still printed hints returns that text, which fails the test's comparison with
  // "".
  return status == 0 ? output : "status " + std::to_string(status) + ": " + output;
}

// One parameter set: name suffixes the test name, path goes to SetStartWithDesktop, and exec_line
// is the whole Exec line expected in the file.
struct Executable {
  const char* name;
  const char* path;
  const char* exec_line;
};

class AutostartEntryFor : public ::testing::TestWithParam<Executable> {};

TEST_P(AutostartEntryFor, StartsThatProgramAndPassesValidation) {
  const TempDir dir;
  // The autostart folder does not exist yet in the fresh temporary directory, so writing the entry
  // has to create it.
  const fs::path entry = dir / "autostart" / "velloran.desktop";
  SetStartWithDesktop(true, GetParam().path, entry);
  const std::string text = ReadFileBytes(entry);
  // The newlines on both sides make the Exec line match whole, so a longer or differently quoted
  // line cannot pass as a prefix.
  EXPECT_THAT(text, HasSubstr(std::string("\n") + GetParam().exec_line + "\n"));
  EXPECT_THAT(text, HasSubstr("\nName=Velloran\n"));
  EXPECT_THAT(text, HasSubstr("\nIcon=velloran\n"));
  EXPECT_EQ(Validate(entry), "");
  EXPECT_TRUE(StartsWithDesktop(entry));
}

// Worked case: "/opt/$x/100%/velloran" must come out quoted as Exec="/opt/\\$x/100%%/velloran",
// with the dollar behind two backslashes and the percent doubled; a blank alone only adds the
// quotes.
INSTANTIATE_TEST_SUITE_P(
    Paths, AutostartEntryFor,
    ::testing::Values(Executable{"Plain", "/usr/bin/velloran", "Exec=/usr/bin/velloran"},
                      Executable{"WithBlank", "/opt/my apps/velloran",
                                 "Exec=\"/opt/my apps/velloran\""},
                      Executable{"WithDollarAndPercent", "/opt/$x/100%/velloran",
                                 "Exec=\"/opt/\\\\$x/100%%/velloran\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Autostart, UncheckingRemovesTheEntry) {
  const TempDir dir;
  const fs::path entry = dir / "autostart" / "velloran.desktop";
  // With no file yet the entry reads as not started.
  EXPECT_FALSE(StartsWithDesktop(entry));
  SetStartWithDesktop(true, "/usr/bin/velloran", entry);
  EXPECT_TRUE(StartsWithDesktop(entry));
  SetStartWithDesktop(false, "/usr/bin/velloran", entry);
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(StartsWithDesktop(entry));
  // Unchecking when the file is already removed must not throw.
  EXPECT_NO_THROW(SetStartWithDesktop(false, "/usr/bin/velloran", entry)) << "already gone";
}

TEST(Autostart, EntrySwitchedOffByTheSessionIsNotChecked) {
  const TempDir dir;
  // Each key disables an entry that still exists, so the file being present is not enough for a
  // checked box; each pass overwrites the same file.
  for (const char* off : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
    WriteFileBytes(dir / "velloran.desktop",
                   std::string("[Desktop Entry]\nType=Application\n") + off + "\nExec=velloran\n");
    EXPECT_FALSE(StartsWithDesktop(dir / "velloran.desktop")) << off;
  }
}

TEST(Autostart, EntryThatCannotBeWrittenIsReported) {
  const TempDir dir;
  // A plain file where the autostart folder belongs makes creating that folder fail, which drives
  // the error path.
  WriteFileBytes(dir / "autostart", "a file where the folder belongs");
  try {
    SetStartWithDesktop(true, "/usr/bin/velloran", dir / "autostart" / "velloran.desktop");
    FAIL() << "no error";
  } catch (const EAutostartError& e) {
    EXPECT_THAT(e.what(), HasSubstr("autostart"));
  }
}

TEST(Autostart, LivesInTheUsersConfigFolder) {
  // An unset variable is saved as "", so afterwards it is unset again rather than set to an empty
  // value.
  const std::string saved = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
  ::setenv("XDG_CONFIG_HOME", "/somewhere/config", 1);
  EXPECT_EQ(AutostartFile(), fs::path("/somewhere/config/autostart/velloran.desktop"));
  if (saved.empty()) {
    ::unsetenv("XDG_CONFIG_HOME");
  } else {
    ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  }
}

}  // namespace
}  // namespace velloran
