// The store's long reads end early once the program is stopping. The stop
// holds for the rest of the process, so each case runs in a child of its
// own.
#include "platform/localstore/readstop.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/localstore/icalmapping.h"
#include "platform/localstore/localstore.h"
#include "storetestkit.h"
#include "support/tempdir.h"

namespace velloran::testkit {
namespace {

std::string ManyEvents(int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) {
    lines += "BEGIN:VEVENT\nUID:e" + std::to_string(i) +
             "\nSUMMARY:Event\nDTSTART:20260115T090000Z\nEND:VEVENT\n";
  }
  return Calendar(lines);
}

// Exits 0 when `call` raises EReadStopped, 1 when it returns, 2 on another error.
template <typename Call>
[[noreturn]] void ExitWithWhatItRaises(Call call) {
  try {
    call();
  } catch (const EReadStopped&) {
    std::exit(0);
  } catch (...) {
    std::exit(2);
  }
  std::exit(1);
}

TEST(ReadStopDeathTest, AParseStopsBetweenLinesAndKeepsNothing) {
  const std::string text = ManyEvents(200);
  ASSERT_NE(ParseICalendar(text), nullptr) << "parses while nothing stops it";
  EXPECT_EXIT(ExitWithWhatItRaises([&] {
                StopReading();
                ParseICalendar(text);
              }),
              ::testing::ExitedWithCode(0), "");
}

TEST(ReadStopDeathTest, TheStoreRaisesItFromItsItems) {
  TempDir dir;
  const LocalStorePaths paths = StoreIn(dir);
  WriteFileBytes(paths.calendar / "many.ics", ManyEvents(50));
  EXPECT_EXIT(ExitWithWhatItRaises([&] {
                LocalStore store(paths);
                StopReading();
                FolderItems(store, kFolderCalendar);
              }),
              ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace velloran::testkit
