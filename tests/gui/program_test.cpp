// The velloran executable without arguments, run as a user runs it: the
// desktop program (its module loaded from beside the executable), stopped
// by SIGTERM in order; and on a machine without a display or without the
// desktop module, one line saying so and the processor running without a
// window.
#include "support/program.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <thread>

#include "app/commandline.h"
#include "app/instancelock.h"
#include "support/tempdir.h"

namespace velloran {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testkit::Program;
using testkit::ReadFileBytes;
using testkit::TempDir;
using testkit::WriteFileBytes;

using namespace std::chrono_literals;

// Written as user.reg into each test's home, so every start finds a configured store rather than a
// first-start one.
constexpr const char* kSettings =
    "Windows Registry Editor Version 5.00\n\n"
    "[HKEY_CURRENT_USER\\Software\\Kelmorane\\Velloran]\n"
    "\"Version\"=\"01.01.00.005\"\n"
    "\"MeetingNotify\"=dword:00000001\n\"MorningNotify\"=dword:00000000\n"
    "\"EveningNotify\"=dword:00000000\n\"TaskNotify\"=dword:00000000\n"
    "\"TaskPreNotify\"=dword:00000000\n\"TaskReminder\"=dword:00000000\n"
    "\"UrgentEmail\"=dword:00000000\n\"Top\"=dword:00000000\n\"Left\"=dword:00000000\n"
    "\"TaskRemindPeriod\"=dword:00000002\n\"Pin\"=\"5551234567\"\n"
    "\"EarlyTime\"=hex:ab,aa,aa,aa,aa,aa,d2,3f\n\"LateTime\"=hex:55,55,55,55,55,55,e9,3f\n"
    "\"Service\"=dword:00000004\n\"MustSignIn\"=dword:00000000\n"
    // A home past its first start: its data sources were looked for.
    "\n[HKEY_CURRENT_USER\\Software\\Kelmorane\\Velloran\\Store]\n";

// Each test gets a fresh temporary home with the settings store in it, and runs the real
// executable against that home.
class DesktopProgram : public ::testing::Test {
 protected:
  DesktopProgram() {
    // The configuration folder is made first so the store file has a place to go.
    std::filesystem::create_directories(home_ / ".config" / "velloran");
    WriteFileBytes(home_ / ".config" / "velloran" / "user.reg", kSettings);
  }
  // The processor's debug log and NOTIFY.CLD are read from here after it stops.
  std::filesystem::path State() const { return home_ / ".local" / "state" / "velloran"; }
  // The processor is there once its wake-up FIFO is.
  bool WaitForProcessor() {
    // Polls every 20 ms for up to 20 s; on timeout it returns false, so the caller's ASSERT fails
    // and prints stderr instead of the test hanging.
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end) {
      if (std::filesystem::exists(home_ / "run" / "KelmoraneProcessor")) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  // An orderly stop leaves the "Shutting Down" line in the log, ends the log with "Completed\r\n"
  // and leaves NOTIFY.CLD behind.
  void ExpectStoppedInOrder() {
    const std::string log = ReadFileBytes(State() / "DEBUG.LOG");
    EXPECT_THAT(log, HasSubstr(": Shutting Down\r\n"));
    // "Completed\r\n" is 9 letters plus CR LF, 11 bytes; without this check a shorter log would
    // make substr throw instead of failing cleanly.
    ASSERT_GE(log.size(), 11u);
    EXPECT_EQ(log.substr(log.size() - 11), "Completed\r\n");
    EXPECT_TRUE(std::filesystem::exists(State() / "NOTIFY.CLD"));
  }

  TempDir home_;
};

// The offscreen platform with DISPLAY unset gives Qt a usable platform with no X server, so the
// desktop program starts and no note is printed.
TEST_F(DesktopProgram, SigtermStopsTheProcessorInOrderAndEndsWithZero) {
  Program program(VELLORAN_BINARY, home_, {},
                  {{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", std::nullopt}});
  ASSERT_TRUE(WaitForProcessor()) << ReadFileBytes(home_ / "stderr");
  // Lets the program run on past the FIFO's appearance, so SIGTERM arrives while it runs and not
  // during its start.
  std::this_thread::sleep_for(300ms);
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(5s), 0) << ReadFileBytes(home_ / "stderr");
  ExpectStoppedInOrder();
  // Offscreen counts as a display, so the one-line note must not appear.
  EXPECT_THAT(ReadFileBytes(home_ / "stderr"), ::testing::Not(HasSubstr(kNoDisplayNote)));
}

TEST_F(DesktopProgram, StartedThroughASymlinkItFindsItsModuleBesideTheRealFile) {
  TempDir links;
  // The link sits in another folder than the executable, so only the real file's folder holds the
  // desktop module.
  std::filesystem::create_symlink(VELLORAN_BINARY, links / "velloran");
  Program program((links / "velloran").string(), home_, {},
                  {{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", std::nullopt}});
  ASSERT_TRUE(WaitForProcessor()) << ReadFileBytes(home_ / "stderr");
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(5s), 0) << ReadFileBytes(home_ / "stderr");
  EXPECT_THAT(ReadFileBytes(home_ / "stderr"), ::testing::Not(HasSubstr(kNoDisplayNote)));
}

TEST_F(DesktopProgram, WithoutItsModuleItNamesThePlacesLookedAtAndRunsWithoutAWindow) {
  // A copy of the executable with no desktop module beside it nor in
  // bin/../lib; its store module is there.
  TempDir root;
  std::filesystem::create_directories(root / "bin");
  std::filesystem::copy_file(VELLORAN_BINARY, root / "bin" / "velloran");
  std::filesystem::copy_file(
      std::filesystem::path(VELLORAN_BINARY).parent_path() / "velloran-store.so",
      root / "bin" / "velloran-store.so");
  // Makes sure the copy can be run, whatever permissions copy_file left on it.
  std::filesystem::permissions(root / "bin" / "velloran", std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  // A display there is: the window is missing for want of the module only.
  Program program((root / "bin" / "velloran").string(), home_, {},
                  {{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", std::nullopt}});
  ASSERT_TRUE(WaitForProcessor()) << ReadFileBytes(home_ / "stderr");
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(5s), 0);
  // Both places below the copy's folder: beside it, then the installed place.
  const std::string real_root = std::filesystem::canonical(root.path()).string();
  const std::string err = ReadFileBytes(home_ / "stderr");
  EXPECT_THAT(err, StartsWith("velloran: the desktop program is not installed (looked for " +
                              real_root + "/bin/velloran-desktop.so, " + real_root + "/lib"));
  EXPECT_THAT(err,
              EndsWith("/velloran/velloran-desktop.so)\n" + std::string(kNoDisplayNote) + "\n"));
  // Exactly two lines: the places looked at, then the no-display note.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
  ExpectStoppedInOrder();
}

TEST_F(DesktopProgram, ASecondStartBringsTheRunningWindowUpAndEndsWithZero) {
  Program first(VELLORAN_BINARY, home_, {},
                {{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", std::nullopt}});
  ASSERT_TRUE(WaitForProcessor()) << ReadFileBytes(home_ / "stderr");
  TempDir second_out;
  {
    Program second(VELLORAN_BINARY, home_, {},
                   {{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", std::nullopt}}, &second_out);
    EXPECT_EQ(second.Wait(10s), 0);
    EXPECT_EQ(ReadFileBytes(second_out / "stderr"), std::string(kWindowBroughtUp) + "\n");
  }
  {
    // A second headless start keeps refusing: it has no window to show.
    Program headless(VELLORAN_BINARY, home_, {"--headless"}, {}, &second_out);
    EXPECT_EQ(headless.Wait(10s), 1);
    EXPECT_THAT(ReadFileBytes(second_out / "stderr"), HasSubstr(kAlreadyRunning));
  }
  first.Signal(SIGTERM);
  EXPECT_EQ(first.Wait(5s), 0) << "the first ran on undisturbed";
  ExpectStoppedInOrder();
}

TEST_F(DesktopProgram, WhileAHeadlessOneRunsADesktopStartIsRefused) {
  Program first(VELLORAN_BINARY, home_, {"--headless"});
  ASSERT_TRUE(WaitForProcessor()) << ReadFileBytes(home_ / "stderr");
  TempDir second_out;
  {
    // The second says so on standard error and in a message box, which
    // nobody answers here.
    Program second(VELLORAN_BINARY, home_, {},
                   {{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", std::nullopt}}, &second_out);
    // The second start keeps running while its message box waits, so the note is polled for, up to
    // 20 s, rather than waiting for an exit.
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (ReadFileBytes(second_out / "stderr").find(kAlreadyRunning) == std::string::npos &&
           std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_THAT(ReadFileBytes(second_out / "stderr"), HasSubstr(kAlreadyRunning));
    // The second is stopped by signal; its exit status is not checked, only the first's.
    second.Signal(SIGTERM);
    second.Wait(5s);
  }
  first.Signal(SIGTERM);
  EXPECT_EQ(first.Wait(5s), 0) << "the first ran on undisturbed";
  ExpectStoppedInOrder();
}

TEST_F(DesktopProgram, WithoutADisplayItSaysSoInOneLineAndRunsWithoutAWindow) {
  // With all three variables unset there is no display of any kind, so the program falls back to
  // running without a window.
  Program program(VELLORAN_BINARY, home_, {},
                  {{"QT_QPA_PLATFORM", std::nullopt},
                   {"DISPLAY", std::nullopt},
                   {"WAYLAND_DISPLAY", std::nullopt}});
  ASSERT_TRUE(WaitForProcessor()) << ReadFileBytes(home_ / "stderr");
  const auto end = std::chrono::steady_clock::now() + 20s;
  // Without a window the processor's status texts go to standard output, so the idle text shows
  // the processor has started.
  while (ReadFileBytes(home_ / "stdout").find("Processor Idle.") == std::string::npos &&
         std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_THAT(ReadFileBytes(home_ / "stdout"), HasSubstr("Processor Idle.\n"))
      << "status texts of the processor on standard output";
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(5s), 0);
  // The note is the only thing on standard error; the status texts are on standard output.
  EXPECT_EQ(ReadFileBytes(home_ / "stderr"), std::string(kNoDisplayNote) + "\n");
  ExpectStoppedInOrder();
}

TEST_F(DesktopProgram, ADisplayThatCannotBeOpenedCountsAsNone) {
  // DISPLAY names a display that cannot be opened; the program must treat it as no display, giving
  // the same single note and no failure.
  Program program(
      VELLORAN_BINARY, home_, {},
      {{"QT_QPA_PLATFORM", std::nullopt}, {"DISPLAY", ":4099"}, {"WAYLAND_DISPLAY", std::nullopt}});
  ASSERT_TRUE(WaitForProcessor()) << ReadFileBytes(home_ / "stderr");
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(5s), 0);
  EXPECT_EQ(ReadFileBytes(home_ / "stderr"), std::string(kNoDisplayNote) + "\n");
}

}  // namespace
}  // namespace velloran
