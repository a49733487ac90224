/*
 * Tests a named event that a thread or another process can set and a waiter can block on. The
 * first two tests pass an empty folder and use the event within the process only. The rest pass a
 * temporary folder, where the event keeps a FIFO named after it. Writing a byte into that FIFO
 * from outside, or calling SignalNamedEvent, sets the event. The tests also check the FIFO's type
 * and 0600 mode, its removal with the event, and what happens when a file, link or folder already
 * holds its path.
 */
#include "platform/system/event.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <thread>

#include "support/casename.h"
#include "support/tempdir.h"

namespace velloran {
namespace {

using namespace std::chrono_literals;

// The 1ms wait fails, so a new event starts unset. After Set, two zero-length waits both succeed,
// which shows the event stays set until Reset.
TEST(NamedEvent, ManualResetStaysSetUntilReset) {
  TNamedEvent event("KelmoraneProcessor", {});
  EXPECT_FALSE(event.WaitFor(1ms));
  event.Set();
  EXPECT_TRUE(event.WaitFor(0ms));
  EXPECT_TRUE(event.WaitFor(0ms)) << "a wait does not reset the event";
  event.Reset();
  EXPECT_FALSE(event.IsSet());
}

TEST(NamedEvent, ASetFromAnotherThreadEndsTheWait) {
  TNamedEvent event("KelmoraneProcessor", {});
  // The setter sleeps 20ms so the main thread is most likely already blocked in WaitFor when Set
  // comes; the 10s timeout only bounds a failure.
  std::thread setter([&event] {
    std::this_thread::sleep_for(20ms);
    event.Set();
  });
  EXPECT_TRUE(event.WaitFor(10s));
  setter.join();
}

TEST(NamedEvent, AnotherProcessSetsItThroughTheFifo) {
  testkit::TempDir dir;
  TNamedEvent event("KelmoraneProcessor", dir.path());
  struct stat st {};
  // stat follows links, so this checks what fifo() resolves to; masking with 0777 keeps only the
  // permission bits, which must be owner read and write.
  ASSERT_EQ(stat(event.fifo().c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The path is single-quoted for the shell, and the byte is written by a separate process, so
  // only a writer outside this process can set the event here.
  const std::string command = "printf x > '" + event.fifo().string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_TRUE(event.WaitFor(10s));
  // Reset first, so the next wait succeeds only because SignalNamedEvent set the event again.
  event.Reset();
  EXPECT_TRUE(SignalNamedEvent("KelmoraneProcessor", dir.path()));
  EXPECT_TRUE(event.WaitFor(10s));
}

TEST(NamedEvent, SignallingWithoutAListenerFails) {
  testkit::TempDir dir;
  // No TNamedEvent for the name is alive in the folder yet, so the signal has nowhere to go and
  // returns false.
  EXPECT_FALSE(SignalNamedEvent("KelmoraneProcessor", dir.path()));
  { TNamedEvent event("KelmoraneProcessor", dir.path()); }
  // The event is built and destroyed in its own scope just above, so nothing may remain at the
  // folder's path for the name.
  EXPECT_FALSE(std::filesystem::exists(dir / "KelmoraneProcessor"))
      << "the FIFO goes with the event";
}

// What may stand at the FIFO's path when the program starts.
struct InTheWayCase {
  const char* name;
  // Puts the case's object at the path before the event is constructed.
  void (*make)(const std::filesystem::path& path);
  bool replaced;  // false: refused, left as it was
};
using testkit::PrintTo;

class FifoPathHolds : public ::testing::TestWithParam<InTheWayCase> {};

TEST_P(FifoPathHolds, AFileOrLinkIsReplacedAnythingElseRefused) {
  testkit::TempDir dir;
  const std::filesystem::path path = dir / "KelmoraneProcessor";
  GetParam().make(path);
  if (!GetParam().replaced) {
    // A refused case throws std::system_error from the constructor, and the folder it found is
    // still there.
    EXPECT_THROW(TNamedEvent("KelmoraneProcessor", dir.path()), std::system_error);
    EXPECT_FALSE(std::filesystem::is_fifo(path)) << "left as it was";
    return;
  }
  TNamedEvent event("KelmoraneProcessor", dir.path());
  // symlink_status does not follow links, so in the link case this checks that the link itself
  // became a FIFO, not what it pointed to.
  EXPECT_TRUE(std::filesystem::is_fifo(std::filesystem::symlink_status(path)));
  EXPECT_TRUE(SignalNamedEvent("KelmoraneProcessor", dir.path()));
  EXPECT_TRUE(event.WaitFor(10s));
}

// The last lambda names each instance after its name field.
INSTANTIATE_TEST_SUITE_P(
    StartUp, FifoPathHolds,
    ::testing::Values(
        // `echo > $XDG_RUNTIME_DIR/KelmoraneProcessor` while no instance runs.
        InTheWayCase{"RegularFileLeftByAWrite",
                     [](const std::filesystem::path& p) { testkit::WriteFileBytes(p, "\n"); },
                     true},
        InTheWayCase{
            "SymbolicLink",
            [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/null", p); },
            true},
        InTheWayCase{"Folder",
                     [](const std::filesystem::path& p) { std::filesystem::create_directory(p); },
                     false}),
    [](const auto& info) { return std::string(info.param.name); });

// A regular file at the FIFO's path with no event alive: the signal returns false and the file
// still holds exactly "data".
TEST(NamedEvent, SignallingNeverWritesIntoAFile) {
  testkit::TempDir dir;
  testkit::WriteFileBytes(dir / "KelmoraneProcessor", "data");
  EXPECT_FALSE(SignalNamedEvent("KelmoraneProcessor", dir.path()));
  EXPECT_EQ(testkit::ReadFileBytes(dir / "KelmoraneProcessor"), "data");
}

}  // namespace
}  // namespace velloran
