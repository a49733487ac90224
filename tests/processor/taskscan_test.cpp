// The task scan over the fake store and over a task folder of .ics files.
#include "processor/taskscan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/localstore/localstore.h"
#include "platform/localstore/storetestkit.h"
#include "support/casename.h"
#include "support/outlook/fakeoutlook.h"
#include "support/steprig.h"
#include "support/tempdir.h"

namespace velloran {
namespace {

using testkit::PrintTo;

using testkit::FakeItem;
using testkit::MakeTask;
using testkit::ReadFileBytes;
using testkit::StepRig;
using testkit::TempDir;

constexpr TDateTime kToday = 46370.0;  // Monday 2026-12-14
const TDateTime kNow = kToday + EncodeTime(10, 0);

// Builds the subjects T1, T2 and so on for the bulk tests.
std::string Numbered(const char* prefix, int i) {
  std::string name = prefix;
  name += std::to_string(i);
  return name;
}

class TaskScan : public ::testing::Test {
 protected:
  // The scan writes each entry's text, as one CRLF-ended line, to Test-Task.NST in the rig's
  // directory.
  TaskScan() : rig(kNow), scan(rig.context, rig.connection, list, rig.dir / "Test-Task.NST") {}

  // Returns the fake store's task folder by reference, so assigning to it replaces the tasks the
  // next run sees.
  std::vector<std::shared_ptr<FakeItem>>& Tasks() { return rig.store.Folder(kFolderTasks); }
  void Run(bool task_reminder = false, bool task_notify = false) {
    scan.ScanTasks(task_reminder, task_notify);
  }
  // Adding lines come first here and Repeat lines after, whatever order they were logged in.
  std::vector<std::string> ListLines() const {
    std::vector<std::string> lines = rig.MessagesStartingWith("Adding Task:");
    for (const std::string& line : rig.MessagesStartingWith("Repeat:")) lines.push_back(line);
    return lines;
  }
  // Entries are keyed by TaskNoticeText of the subject and due day; the result is null when no
  // such entry exists.
  const TTaskEvent* Entry(const std::string& subject, TDateTime due_day) {
    const int at = list.Find(TaskNoticeText(subject, due_day));
    return at < 0 ? nullptr : list.Object(at);
  }

  StepRig rig;
  TTaskList list;
  TTaskScan scan;
};

// --- which tasks are kept -------------------------------------------------

struct WindowCase {
  const char* name;
  TDateTime start;
  TDateTime due;
  bool complete;
  bool task_reminder;
  bool added;
};

class TaskWindow : public TaskScan, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(TaskWindow, OpenTasksCurrentOrDueWithinADayAreEntered) {
  const WindowCase& c = GetParam();
  auto task = MakeTask("Task", c.due);
  task->start_date = c.start;
  task->complete = c.complete;
  Tasks() = {task};

  Run(c.task_reminder);

  EXPECT_EQ(list.Count(), c.added ? 1 : 0);
  if (c.added) {
    EXPECT_EQ(ListLines(), std::vector<std::string>{"Adding Task:Task"});
  }
}

// At 10:00 on kToday, a task due tomorrow is entered with or without task_reminder. One due today
// or yesterday is entered only with task_reminder, and not if it started a week before. A task
// running since yesterday and due in three days is entered, but one starting in three days is not.
// A complete task, or one with neither date, is never entered.
INSTANTIATE_TEST_SUITE_P(
    Cases, TaskWindow,
    ::testing::Values(
        WindowCase{"NeitherStartNorDue", kNoDate, kNoDate, false, true, false},
        WindowCase{"DueTomorrowNoStart", kNoDate, kToday + 1, false, false, true},
        WindowCase{"DueTodayNoStartWithoutReminders", kNoDate, kToday, false, false, false},
        WindowCase{"DueTodayNoStartWithReminders", kNoDate, kToday, false, true, true},
        WindowCase{"DueYesterdayNoStartWithoutReminders", kNoDate, kToday - 1, false, false, false},
        WindowCase{"DueYesterdayNoStartWithReminders", kNoDate, kToday - 1, false, true, true},
        WindowCase{"DueYesterdayStartedLastWeek", kToday - 7, kToday - 1, false, true, false},
        WindowCase{"StartedYesterdayDueInThreeDays", kToday - 1, kToday + 3, false, false, true},
        WindowCase{"StartingAndDueInThreeDays", kToday + 3, kToday + 3, false, true, false},
        WindowCase{"CompleteDueTomorrow", kNoDate, kToday + 1, true, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct AlarmCase {
  const char* name;
  TDateTime due;
  TDateTime alarm;
  bool task_notify;
  bool added;
};

class TaskAlarmWindow : public TaskScan, public ::testing::WithParamInterface<AlarmCase> {};

// The scan runs at 10:00 today.
TEST_P(TaskAlarmWindow, ATaskIsEnteredInTimeForItsOwnAlarm) {
  const AlarmCase& c = GetParam();
  auto task = MakeTask("Task", c.due);
  task->reminder_set = true;
  task->reminder_time = c.alarm;
  Tasks() = {task};
  Run(false, c.task_notify);
  EXPECT_EQ(list.Count(), c.added ? 1 : 0);
}

// With task_notify set, an alarm that has passed, or falls today or tomorrow, enters the task even
// when it is due days away. An alarm two days out does not. With task_notify off, an alarm today
// adds nothing for a task due today.
INSTANTIATE_TEST_SUITE_P(Cases, TaskAlarmWindow,
                         ::testing::Values(AlarmCase{"DueTodayAlarmAtThree", kToday,
                                                     kToday + EncodeTime(15, 0), true, true},
                                           AlarmCase{"DueTodayAlarmAtThreeNoticeOff", kToday,
                                                     kToday + EncodeTime(15, 0), false, false},
                                           AlarmCase{"DueInThreeDaysAlarmToday", kToday + 3,
                                                     kToday + EncodeTime(15, 0), true, true},
                                           AlarmCase{"DueInFiveDaysAlarmTomorrow", kToday + 5,
                                                     kToday + 1 + EncodeTime(9, 0), true, true},
                                           AlarmCase{"DueInFiveDaysAlarmInTwoDays", kToday + 5,
                                                     kToday + 2 + EncodeTime(9, 0), true, false},
                                           AlarmCase{"DueInThreeDaysAlarmPassed", kToday + 3,
                                                     kToday - 1, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the entry --------------------------------------------------------------

TEST_F(TaskScan, TheEntryCarriesTheDueDayTheReminderAndTheNoticeTime) {
  auto with_reminder = MakeTask("Call", kToday + 1 + EncodeTime(23, 0));
  with_reminder->start_date = kToday;
  with_reminder->reminder_set = true;
  with_reminder->reminder_time = kToday + 1 + EncodeTime(9, 0);
  auto without = MakeTask("Mail", kToday + 1);
  without->reminder_time = kToday + EncodeTime(12, 0);  // not set: not used
  Tasks() = {with_reminder, without};

  Run();

  const TTaskEvent* call = Entry("Call", kToday + 2);
  ASSERT_NE(call, nullptr) << "due at 23:00 counts as the next day";
  EXPECT_EQ(call->DueDay, kToday + 2);
  EXPECT_EQ(call->DayBeforeDue, kToday + 1);
  EXPECT_EQ(call->NextReminder, kToday + 1 + EncodeTime(9, 0));
  EXPECT_EQ(call->NoticeTime, kToday + 1 + EncodeTime(9, 0));
  EXPECT_EQ(call->StartDate, kToday);
  const TTaskEvent* mail = Entry("Mail", kToday + 1);
  ASSERT_NE(mail, nullptr);
  // Without a set reminder, NextReminder is 0 and the notice time falls back to the due day at
  // midnight.
  EXPECT_EQ(mail->NextReminder, 0.0);
  EXPECT_EQ(mail->NoticeTime, kToday + 1);
  // The whole run shows one status line, and the folder fetch is the first thing logged.
  EXPECT_EQ(rig.host.StatusTexts(), std::vector<std::string>{"Checking for New Tasks..."});
  EXPECT_EQ(rig.Messages()[0], "Getting Task Folder");
  // One CRLF-ended line per entry: Call, then Mail, in folder order.
  EXPECT_EQ(ReadFileBytes(rig.dir / "Test-Task.NST"), call->Text + "\r\n" + mail->Text + "\r\n");
}

TEST_F(TaskScan, AKnownTaskIsLoggedAsARepeatAndKeepsItsFlags) {
  Tasks() = {MakeTask("Report", kToday + 1)};
  Run();
  list.Object(0)->PreNotified = true;
  rig.clock.Advance(kOneHour);
  // The second run finds the same text and keeps the existing entry, so a flag set between runs
  // survives.
  Run();
  ASSERT_EQ(list.Count(), 1);
  EXPECT_TRUE(list.Object(0)->PreNotified);
  EXPECT_EQ(ListLines(), (std::vector<std::string>{"Adding Task:Report", "Repeat:Report"}));
}

// --- pacing and positions ---------------------------------------------------

TEST_F(TaskScan, OneRunAnHourOf120ItemsResumingWhereTheLastStopped) {
  for (int i = 1; i <= 250; ++i) Tasks().push_back(MakeTask(Numbered("T", i), kToday + 1));

  // Each run takes at most 120 items and leaves Position at the next one to fetch: items 1 to 120,
  // then 121 to 240, then 241 to 250, after which it wraps to 1. A run less than an hour after the
  // last does nothing.
  Run();
  EXPECT_EQ(scan.Position(), 121);
  EXPECT_EQ(list.Count(), 120);

  rig.clock.Advance(kOneHour - kOneSecond);
  Run();
  EXPECT_EQ(scan.Position(), 121) << "not before an hour has passed";

  rig.clock.Advance(2 * kOneSecond);
  Run();
  EXPECT_EQ(scan.Position(), 241);
  rig.clock.Advance(kOneHour);
  Run();
  EXPECT_EQ(scan.Position(), 1) << "the last run went back to the first task";
  EXPECT_EQ(list.Count(), 250);
}

TEST_F(TaskScan, AStoreErrorEndsTheRunPastTheFetchedItem) {
  Tasks() = {MakeTask("a", kToday + 1), MakeTask("b", kToday + 1), MakeTask("c", kToday + 1)};
  Tasks()[1]->fail_with = "The task cannot be read.";
  // b throws after it is fetched, so Position is already 3 and only a was entered. The next run
  // starts at c, enters it and wraps, which leaves b out of the list.
  EXPECT_THROW(Run(), EOleException);
  EXPECT_EQ(scan.Position(), 3);
  EXPECT_EQ(list.Count(), 1);
  rig.clock.Advance(kOneHour);
  Run();
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(scan.Position(), 1);
}

TEST_F(TaskScan, AStopRequestEndsTheRunAtOnce) {
  Tasks() = {MakeTask("a", kToday + 1), MakeTask("b", kToday + 1)};
  rig.stop = true;
  Run();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(scan.Position(), 1);
  EXPECT_FALSE(std::filesystem::exists(rig.dir / "Test-Task.NST"));
}

// --- recurring tasks --------------------------------------------------------

TEST_F(TaskScan, ARecurringTaskWhollyPastIsMovedOnUntilItReachesToday) {
  auto weekly = MakeTask("Timesheet", kToday - 14 + 4);
  weekly->start_date = kToday - 14;
  weekly->is_recurring = true;
  // Each skip moves the task to its next (start, due) pair. (kToday - 7, kToday - 3) is still
  // wholly past, so a second skip reaches (kToday, kToday + 4), which is current. Current started
  // yesterday and is due in three days, so it is left alone.
  weekly->next_occurrences = {{kToday - 7, kToday - 3}, {kToday, kToday + 4}, {kToday + 7, 0}};
  auto current = MakeTask("Current", kToday + 3);
  current->start_date = kToday - 1;
  current->is_recurring = true;
  current->next_occurrences = {{kToday + 6, kToday + 10}};
  Tasks() = {weekly, current};

  Run();

  EXPECT_EQ(weekly->skip_calls, 2);
  EXPECT_EQ(current->skip_calls, 0) << "an occurrence still running is left alone";
  const TTaskEvent* entry = Entry("Timesheet", kToday + 4);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->StartDate, kToday);
}

TEST_F(TaskScan, ARecurringTaskWithoutStartCatchesUpInOneRun) {
  auto daily = MakeTask("Water plants", kToday - 3);
  daily->is_recurring = true;
  daily->next_occurrences = {
      {kNoDate, kToday - 2}, {kNoDate, kToday - 1}, {kNoDate, kToday}, {kNoDate, kToday + 1}};
  Tasks() = {daily};

  // Due on kToday - 3 with no start, the task is skipped three times in this one run, to its
  // kToday occurrence. task_reminder lets that occurrence in as due today.
  Run(true);

  EXPECT_EQ(daily->skip_calls, 3);
  EXPECT_EQ(list.Count(), 1) << "no entry for the occurrences passed";
  EXPECT_NE(Entry("Water plants", kToday), nullptr);
}

TEST_F(TaskScan, ARecurringTaskKeepsItsReminder) {
  auto weekly = MakeTask("Review", kToday + 1);
  weekly->is_recurring = true;
  weekly->reminder_set = true;
  weekly->reminder_time = kToday + 1 + EncodeTime(8, 0);
  Tasks() = {weekly};
  Run();
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Object(0)->NoticeTime, kToday + 1 + EncodeTime(8, 0));
}

TEST_F(TaskScan, ASeriesThatEndsStopsTheSkipping) {
  auto ending = MakeTask("Old", kToday - 20);
  ending->start_date = kToday - 21;
  ending->is_recurring = true;
  Tasks() = {ending};
  // With no further occurrence given, one skip ends the series and the scan stops skipping. The
  // task stays due 20 days ago and is not entered.
  Run(true);
  EXPECT_EQ(ending->skip_calls, 1);
  EXPECT_EQ(list.Count(), 0) << "its last occurrence is long past";
}

// --- completion -------------------------------------------------------------

TEST_F(TaskScan, ACompletedTaskMarksItsEntry) {
  auto task = MakeTask("Report", kToday + 1);
  Tasks() = {task};
  Run();
  task->complete = true;
  rig.clock.Advance(kOneHour);
  // The entry is updated in place by the next run rather than dropped or added again.
  Run();
  ASSERT_EQ(list.Count(), 1);
  EXPECT_TRUE(list.Object(0)->Complete);
}

TEST_F(TaskScan, AnEntryWhoseTaskIsGoneIsCompleteAfterAWholeCycle) {
  for (int i = 1; i <= 130; ++i) Tasks().push_back(MakeTask(Numbered("T", i), kToday + 1));
  Run();
  rig.clock.Advance(kOneHour);
  Run();  // the first cycle ends: every task was met
  ASSERT_EQ(list.Count(), 130);
  for (int i = 0; i < list.Count(); ++i) ASSERT_FALSE(list.Object(i)->Complete);

  // A task edited in the source gets a new text; its old entry is met no more.
  Tasks()[0]->subject = "T1 renamed";
  rig.clock.Advance(kOneHour);
  // 130 tasks take two runs per cycle, 120 then 10. After the rename, this third run enters "T1
  // renamed". The old "T1" entry is marked only when the fourth run ends a cycle in which it was
  // never met.
  Run();
  EXPECT_FALSE(Entry("T1", kToday + 1)->Complete) << "the cycle is not over yet";
  rig.clock.Advance(kOneHour);
  Run();
  EXPECT_TRUE(Entry("T1", kToday + 1)->Complete);
  EXPECT_FALSE(Entry("T1 renamed", kToday + 1)->Complete);
  EXPECT_FALSE(Entry("T2", kToday + 1)->Complete);
}

TEST_F(TaskScan, NothingIsMarkedAfterACycleWhoseItemCountChanged) {
  for (int i = 1; i <= 130; ++i) Tasks().push_back(MakeTask(Numbered("T", i), kToday + 1));
  Run();
  rig.clock.Advance(kOneHour);
  Run();
  // One task is deleted between the runs of a cycle: the positions shift,
  // so a task may have been passed over.
  rig.clock.Advance(kOneHour);
  Run();
  // Run three covered T1 to T120. Deleting T1 shifts every task down one place, so run four starts
  // at position 121, which now holds T122, and T121 is missed. Because the count changed within
  // the cycle, nothing is marked. Only the next two runs, a whole cycle, mark T1.
  Tasks().erase(Tasks().begin());
  rig.clock.Advance(kOneHour);
  Run();
  EXPECT_EQ(scan.Position(), 1);
  for (int i = 0; i < list.Count(); ++i) EXPECT_FALSE(list.Object(i)->Complete) << list.Key(i);

  rig.clock.Advance(kOneHour);
  Run();
  rig.clock.Advance(kOneHour);
  Run();
  EXPECT_TRUE(Entry("T1", kToday + 1)->Complete) << "the next whole cycle marks it";
}

TEST_F(TaskScan, NothingIsMarkedAfterACycleWithAFailedRun) {
  Tasks() = {MakeTask("a", kToday + 1), MakeTask("b", kToday + 1)};
  Run();
  Tasks()[0]->subject = "a renamed";
  Tasks()[1]->fail_with = "busy";
  rig.clock.Advance(kOneHour);
  // This run meets "a renamed" and then throws on b. A cycle holding a failed run marks nothing,
  // so neither the old a entry nor b is marked after the next run.
  EXPECT_THROW(Run(), EOleException);
  rig.clock.Advance(kOneHour);
  Run();
  EXPECT_FALSE(Entry("a", kToday + 1)->Complete);
  EXPECT_FALSE(Entry("b", kToday + 1)->Complete) << "its task could not be read";
}

// --- a task folder of .ics files --------------------------------------------

class TaskFolderScan : public testkit::NewYorkTime {};

TEST_F(TaskFolderScan, ARecurringTaskIsMovedOnAndItsFileRewritten) {
  TempDir dir;
  const LocalStorePaths paths = testkit::StoreIn(dir);
  const std::filesystem::path file = paths.tasks / "timesheet.ics";
  testkit::WriteFileBytes(file, testkit::Calendar("BEGIN:VTODO\n"
                                                  "UID:timesheet\n"
                                                  "SUMMARY:Timesheet\n"
                                                  "DTSTART;VALUE=DATE:20261130\n"
                                                  "DUE;VALUE=DATE:20261204\n"
                                                  "RRULE:FREQ=WEEKLY\n"
                                                  "END:VTODO"));
  testkit::WriteFileBytes(paths.tasks / "call.ics",
                          testkit::Calendar("BEGIN:VTODO\nUID:call\nSUMMARY:Call Ann\n"
                                            "DUE;VALUE=DATE:20261215\nEND:VTODO"));
  // Connects to the local store on these paths instead of the fake store.
  StepRig rig(kNow, MakeLocalStoreConnector(paths));
  TTaskList list;
  TTaskScan scan(rig.context, rig.connection, list, rig.dir / "Test-Task.NST");

  // Scanned on 14 December, the weekly task from 30 November to 4 December is wholly past. Moving
  // it on twice gives 14 to 18 December, which the store writes back into its .ics file with CRLF
  // line ends.
  scan.ScanTasks(false, false);

  const std::string text = testkit::ReadFileBytes(file);
  EXPECT_NE(text.find("DTSTART;VALUE=DATE:20261214\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("DUE;VALUE=DATE:20261218\r\n"), std::string::npos) << text;
  EXPECT_GE(list.Find(TaskNoticeText("Timesheet", EncodeDate(2026, 12, 18))), 0);
  EXPECT_GE(list.Find(TaskNoticeText("Call Ann", EncodeDate(2026, 12, 15))), 0);
  EXPECT_EQ(list.Count(), 2);
}

}  // namespace
}  // namespace velloran
