// Advancing a recurring task in a file that holds other items: the file is
// written only when exactly that task changed. The line editor and libical
// once disagreed on where a component begins and moved another task.
#include <gtest/gtest.h>

#include <string>

#include "storetestkit.h"
#include "support/casename.h"
#include "support/tempdir.h"

namespace velloran::testkit {
namespace {

const std::string kOther =
    "SUMMARY:Other\r\nDTSTART:20260105T090000\r\nRRULE:FREQ=DAILY\r\nEND:VTODO\r\n";
const std::string kTarget =
    "BEGIN:VTODO\r\nSUMMARY:Target\r\nDTSTART:20260105T090000\r\nRRULE:FREQ=DAILY;COUNT=5\r\n"
    "END:VTODO\r\n";

struct FileCase {
  const char* name;
  std::string text;
  std::string other;  // the other task's bytes, which must never change
  bool must_advance;  // false: refusing (the file unchanged) is right too
};
using testkit::PrintTo;

class SkipInASharedFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(SkipInASharedFile, MovesOnlyTheTargetOrLeavesTheFileAsItWas) {
  const FileCase& c = GetParam();
  TempDir dir;
  LocalStorePaths paths = StoreIn(dir);
  paths.tasks = dir / "tasks.ics";
  WriteFileBytes(paths.tasks, c.text);
  LocalStore store(paths);
  auto items = FolderItems(store, kFolderTasks);
  std::shared_ptr<OutlookItem> target;
  for (int i = 1; i <= items->Count(); ++i) {
    try {
      auto item = items->Item(i);
      if (item != nullptr && item->Subject() == "Target") target = item;
    } catch (const EOleException&) {
    }
  }
  ASSERT_NE(target, nullptr) << "libical reads the target task";
  bool advanced = false;
  try {
    advanced = target->SkipRecurrence();
  } catch (const EOleException& e) {
    EXPECT_NE(std::string(e.what()).find("left as it was"), std::string::npos) << e.what();
  }
  const std::string text = ReadFileBytes(paths.tasks);
  EXPECT_NE(text.find(c.other), std::string::npos) << "the other task is untouched:\n" << text;
  if (!advanced) {
    EXPECT_FALSE(c.must_advance);
    EXPECT_EQ(text, c.text);
    return;
  }
  EXPECT_NE(text.find("SUMMARY:Target\r\nDTSTART:20260106T090000\r\nRRULE:FREQ=DAILY;COUNT=4"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.size(), c.text.size()) << "nothing but the date and the count changed";
}

INSTANTIATE_TEST_SUITE_P(
    Files, SkipInASharedFile,
    ::testing::Values(
        FileCase{"TwoTasksInOneCalendar",
                 "BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\n" + kOther + kTarget + "END:VCALENDAR\r\n",
                 "BEGIN:VTODO\r\n" + kOther, true},
        FileCase{"ABareVtodoOutsideTheCalendar",
                 "BEGIN:VTODO\r\n" + kOther + "BEGIN:VCALENDAR\r\n" + kTarget + "END:VCALENDAR\r\n",
                 "BEGIN:VTODO\r\n" + kOther, false},
        FileCase{"ABeginWithATrailingBlank",
                 "BEGIN:VCALENDAR\r\nBEGIN:VTODO \r\n" + kOther + kTarget + "END:VCALENDAR\r\n",
                 "BEGIN:VTODO \r\n" + kOther, false},
        FileCase{"AMalformedParameterOnABegin",
                 "BEGIN:VCALENDAR\r\nBEGIN;X-P=\"a:b\":VTODO\r\n" + kOther + kTarget +
                     "END:VCALENDAR\r\n",
                 "BEGIN;X-P=\"a:b\":VTODO\r\n" + kOther, false},
        FileCase{"AnUnclosedQuoteInTheOtherTask",
                 "BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\nX-NOTE;P=\"open:text\r\n" + kOther + kTarget +
                     "END:VCALENDAR\r\n",
                 "X-NOTE;P=\"open:text\r\n" + kOther, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velloran::testkit
