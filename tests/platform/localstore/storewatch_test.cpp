// The local store's watch: changes to the calendar and task sources reach
// the handler at once, a burst of them as one call.
#include "platform/localstore/storewatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/localstore/localstore.h"
#include "storetestkit.h"
#include "support/casename.h"
#include "support/tempdir.h"

namespace velloran::testkit {
namespace {

using namespace std::chrono_literals;

// What the handler was told, collected from the watch's thread.
class ReportedChanges {
 public:
  // The returned handler captures this object, so every call the watch makes lands in calls_ here;
  // it locks the mutex because the watch calls it from its own thread, and it wakes any waiter in
  // AfterFirst.
  StoreChangeHandler Handler() {
    return [this](unsigned changes) {
      std::lock_guard lock(mutex_);
      calls_.push_back(changes);
      arrived_.notify_all();
    };
  }
  // The calls so far, after waiting up to `limit` for at least one.
  std::vector<unsigned> AfterFirst(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // The predicate guards against spurious wakeups. The wait ends at the first recorded call or
    // when the limit runs out, whichever comes first, and the vector is copied out while the lock
    // is still held.
    arrived_.wait_for(lock, limit, [this] { return !calls_.empty(); });
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<unsigned> calls_;
};

// Each i gives a distinct UID, u0, u1 and so on, so the files written in the burst test hold
// distinct events.
std::string OneEvent(int i) {
  return Calendar("BEGIN:VEVENT\nUID:u" + std::to_string(i) +
                  "\nSUMMARY:x\nDTSTART:20260115T090000Z\nEND:VEVENT");
}

struct WatchCase {
  const char* name;
  // Writes into the store: a folder calendar, a folder task list.
  void (*change)(const LocalStorePaths& paths);
  // The calls the handler should get, each one a bit set of changed sources; an empty vector means
  // no call at all.
  std::vector<unsigned> expected;
};

class StoreWatchTest : public ::testing::TestWithParam<WatchCase> {};

TEST_P(StoreWatchTest, ReportsEachBurstOnceWithTheSourcesItChanged) {
  TempDir dir;
  const LocalStorePaths paths = StoreIn(dir);
  LocalStore store(paths);
  auto app = store.Open();
  ReportedChanges reported;
  app->WatchChanges(reported.Handler());
  GetParam().change(paths);
  // When no call is expected, the wait always runs its full 1.5 s, which gives a wrong call time
  // to show up. Otherwise the wait ends as soon as the first call arrives, with up to 10 s allowed
  // on a slow machine.
  const std::chrono::milliseconds limit = GetParam().expected.empty() ? 1500ms : 10s;
  reported.AfterFirst(limit);
  // A burst ends after a quiet spell; nothing more may follow it.
  std::this_thread::sleep_for(kStoreWatchQuiet * 3);
  // A zero limit returns the calls collected so far without waiting. For a burst over both sources
  // this must be one call with both bits set, not two calls with one bit each.
  EXPECT_EQ(reported.AfterFirst(0ms), GetParam().expected);
  // Passing nullptr stops the watch before the handler's object goes out of scope.
  app->WatchChanges(nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, StoreWatchTest,
    ::testing::Values(WatchCase{"OneNewCalendarFile",
                                [](const LocalStorePaths& p) {
                                  WriteFileBytes(p.calendar / "a.ics", OneEvent(1));
                                },
                                {kCalendarChanged}},
                      WatchCase{"ASyncWritingTwoHundredFiles",
                                [](const LocalStorePaths& p) {
                                  // Two hundred separate writes in quick succession still count as
                                  // one burst, so only one call is expected.
                                  for (int i = 0; i < 200; ++i) {
                                    WriteFileBytes(p.calendar / ("e" + std::to_string(i) + ".ics"),
                                                   OneEvent(i));
                                  }
                                },
                                {kCalendarChanged}},
                      WatchCase{"CalendarAndTasksInOneBurst",
                                [](const LocalStorePaths& p) {
                                  WriteFileBytes(p.calendar / "a.ics", OneEvent(1));
                                  WriteFileBytes(p.tasks / "t.ics", OneEvent(2));
                                },
                                {kCalendarChanged | kTasksChanged}},
                      WatchCase{"OnlyATemporaryFile",
                                [](const LocalStorePaths& p) {
                                  // A dot-prefixed name ending in .tmp is expected to cause no
                                  // call, even though it sits in the watched calendar folder.
                                  WriteFileBytes(p.calendar / ".a.ics.XXXXXX.tmp", OneEvent(1));
                                },
                                {}},
                      WatchCase{"TheInboxIsNotWatched",
                                [](const LocalStorePaths& p) {
                                  // Writes under the inbox are expected to cause no call, since
                                  // only the calendar and task sources are reported.
                                  WriteFileBytes(p.inbox / "new" / "1.host",
                                                 "Subject: x\n\nbody\n");
                                },
                                {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Here the calendar source is one file rather than a folder. Writes to other files in the same
// folder must stay silent, and only a rewrite of that file is reported.
TEST(StoreWatch, ASingleFileSourceIsWatchedThroughItsFolder) {
  TempDir dir;
  LocalStorePaths paths = StoreIn(dir);
  paths.calendar = dir / "calendar.ics";
  // The file is written before the store opens, so the source already exists when the watch
  // starts.
  WriteFileBytes(paths.calendar, OneEvent(1));
  LocalStore store(paths);
  auto app = store.Open();
  ReportedChanges reported;
  app->WatchChanges(reported.Handler());
  WriteFileBytes(dir / "unrelated.txt", "x");
  // The full one-second wait must pass with no call at all.
  EXPECT_TRUE(reported.AfterFirst(1s).empty()) << "another file of the folder";
  WriteFileBytes(paths.calendar, OneEvent(1) + OneEvent(2));
  EXPECT_EQ(reported.AfterFirst(10s), std::vector<unsigned>{kCalendarChanged});
}

// Stopping the watch with nullptr comes before the write, so the write must produce no call for
// three quiet spells.
TEST(StoreWatch, NoCallAfterTheWatchIsStopped) {
  TempDir dir;
  const LocalStorePaths paths = StoreIn(dir);
  LocalStore store(paths);
  auto app = store.Open();
  ReportedChanges reported;
  app->WatchChanges(reported.Handler());
  app->WatchChanges(nullptr);
  WriteFileBytes(paths.calendar / "a.ics", OneEvent(1));
  EXPECT_TRUE(reported.AfterFirst(kStoreWatchQuiet * 3).empty());
}

}  // namespace
}  // namespace velloran::testkit
