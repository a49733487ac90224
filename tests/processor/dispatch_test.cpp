// The dispatch: when meeting reminders and task notices go out, and when
// their entries go.
#include "processor/dispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/casename.h"
#include "support/steprig.h"

namespace velloran {
namespace {

using testkit::PrintTo;

using testkit::StepRig;

// The whole-day number plus EncodeTime's fraction of a day gives a time in days, so every offset
// below is in days: 0.25 is six hours, 2.0 is two days.
const TDateTime kNow = 46370.0 + EncodeTime(10, 0);  // 2026-12-14 10:00
const TDateTime kWindowEnd = 46370.0 + EncodeTime(19, 0);

// Each entry is keyed by its own text, and its start and notify time are both notify_at, so a test
// sets one time and checks every rule against it.
void AddReminder(TNotifyList& list, const std::string& text, TDateTime notify_at,
                 bool notified = false) {
  auto entry = std::make_unique<TEventItem>(
      TEventItem{text, notify_at, notify_at, notified, 0, std::nullopt});
  list.Add(text, entry);
}

// --- HandleNotify ---------------------------------------------------------

struct TimingCase {
  // Names the generated test, through the lambda at the end of INSTANTIATE_TEST_SUITE_P.
  const char* name;
  // In days: negative means the reminder is late, positive means it is still ahead.
  TDateTime offset;  // NotifyAt - now
  bool sent;
  bool given_up;  // logged " Already Notified"
  // True when the pass leaves the list empty.
  bool removed;
};

class ReminderTiming : public ::testing::TestWithParam<TimingCase> {};

// One pass with the switch on. Notified is set both by sending and by giving up, so either way a
// later pass does neither again.
TEST_P(ReminderTiming, SentInTheirTwoMinuteLeadGivenUpAfterAMinuteRemovedOutOfRange) {
  const TimingCase& c = GetParam();
  StepRig rig(kNow);
  TNotifyList list;
  TTaskList tasks;
  AddReminder(list, "Standup", kNow + c.offset);

  TDispatch(rig.context, list, tasks).HandleNotify(true, rig.Sender());

  EXPECT_EQ(rig.sent, c.sent ? std::vector<std::string>{"Standup"} : std::vector<std::string>{});
  const bool logged_given_up = !rig.MessagesStartingWith("Standup Already Notified").empty();
  EXPECT_EQ(logged_given_up, c.given_up);
  // ASSERT rather than EXPECT, so that Object(0) below is never read from an emptied list.
  ASSERT_EQ(list.Count(), c.removed ? 0 : 1);
  if (!c.removed) {
    EXPECT_EQ(list.Object(0)->Notified, c.sent || c.given_up);
  }
}

// The rows trace each boundary. At two minutes ahead a reminder is sent, at three it waits. At
// thirty seconds late it is still sent, at one minute late it is given up. At 5h59 late it is
// kept, at 6h01 it is removed. Exactly two days ahead it is kept, a minute more and it is removed.
INSTANTIATE_TEST_SUITE_P(
    Table, ReminderTiming,
    ::testing::Values(
        TimingCase{"NinetySecondsAheadSent", 90 * kOneSecond, true, false, false},
        TimingCase{"TwoMinutesAheadSent", 2 * kOneMinute, true, false, false},
        TimingCase{"ThreeMinutesAheadWaits", 3 * kOneMinute, false, false, false},
        TimingCase{"ThirtySecondsLateSent", -30 * kOneSecond, true, false, false},
        TimingCase{"AMinuteLateGivenUp", -kOneMinute, false, true, false},
        TimingCase{"TwoMinutesLateGivenUp", -2 * kOneMinute, false, true, false},
        TimingCase{"SixHoursLateKept", -0.25 + kOneMinute, false, true, false},
        TimingCase{"MoreThanSixHoursLateRemoved", -0.25 - kOneMinute, false, true, true},
        TimingCase{"TwoDaysAheadKept", 2.0, false, false, false},
        TimingCase{"MoreThanTwoDaysAheadRemoved", 2.0 + kOneMinute, false, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HandleNotify, AReminderGoesOutOnceAndItsTimesAreLogged) {
  StepRig rig(kNow);
  TNotifyList list;
  TTaskList tasks;
  TDispatch dispatch(rig.context, list, tasks);
  AddReminder(list, "Budget", kNow + kOneMinute);

  dispatch.HandleNotify(true, rig.Sender());
  // The reminder is now two minutes late, but it is already Notified, so the second pass sends
  // nothing, gives nothing up and logs no check line.
  rig.clock.Advance(3 * kOneMinute);
  dispatch.HandleNotify(true, rig.Sender());

  EXPECT_EQ(rig.sent, std::vector<std::string>{"Budget"});
  EXPECT_EQ(rig.notices[0].Kind, NoticeKind::kMeeting);
  // Here RetryUntil is the meeting start, kNow plus one minute.
  EXPECT_EQ(rig.notices[0].RetryUntil, kNow + kOneMinute) << "tried again until the meeting starts";
  // The check line compares NotifyAt with now plus the two-minute lead: 10:01 <= 10:02 at the
  // first pass.
  EXPECT_EQ(rig.Messages(),
            (std::vector<std::string>{"HandleNotify cnt:1",
                                      "Check Times:" + DateTimeText(kNow + kOneMinute) +
                                          " <= " + DateTimeText(kNow + 2 * kOneMinute),
                                      "HandleNotify - Exit", "HandleNotify cnt:1",
                                      "HandleNotify - Exit"}))
      << "a reminder sent is not said to be given up";
}

// A pass logs what it decides: a reminder's check from an hour before it
// falls due, and a missed reminder once, when it is given up. (Every
// pending reminder's line at every pass filled the log with repeats.)
TEST(HandleNotify, ChecksAreLoggedFromAnHourAheadAndAGivenUpReminderOnce) {
  StepRig rig(kNow);
  TNotifyList list;
  TTaskList tasks;
  TDispatch dispatch(rig.context, list, tasks);
  AddReminder(list, "Tomorrow", kNow + 1.0);
  AddReminder(list, "Within the hour", kNow + kOneHour);
  AddReminder(list, "Missed", kNow - 2 * kOneMinute);

  dispatch.HandleNotify(true, rig.Sender());
  // Two minutes on, "Missed" is four minutes late. It was marked at the first pass, so its give-up
  // line is not logged again.
  rig.clock.Advance(2 * kOneMinute);
  dispatch.HandleNotify(true, rig.Sender());

  const std::vector<std::string> messages = rig.Messages();
  const auto checked = [&](TDateTime notify_at) {
    return std::count_if(messages.begin(), messages.end(), [&](const std::string& m) {
      // rfind at position 0 works as a starts-with test.
      return m.rfind(kCheckTimesLog + DateTimeText(notify_at) + " <= ", 0) == 0;
    });
  };
  // At both passes the reminder an hour ahead lies within the hour, so each pass logs its check.
  // The one a day ahead is never checked.
  EXPECT_EQ(checked(kNow + kOneHour), 2);
  EXPECT_EQ(checked(kNow + 1.0), 0);
  EXPECT_EQ(rig.MessagesStartingWith("Missed Already Notified").size(), 1u);
  EXPECT_TRUE(rig.sent.empty());
}

TEST(HandleNotify, WithTheSwitchOffNothingGoesOutAndTheEntryWaitsAsItWas) {
  StepRig rig(kNow);
  TNotifyList list;
  TTaskList tasks;
  TDispatch dispatch(rig.context, list, tasks);
  AddReminder(list, "ahead", kNow + kOneMinute);
  AddReminder(list, "missed", kNow - 2 * kOneMinute);
  // Six hours and a minute late, so it is past the six-hour keep and is removed even with the
  // switch off.
  AddReminder(list, "stale", kNow - 0.25 - kOneMinute);

  dispatch.HandleNotify(false, rig.Sender());
  EXPECT_TRUE(rig.sent.empty());
  // What remains is "ahead" and "missed", so the pass removed the stale entry without sending
  // anything.
  ASSERT_EQ(list.Count(), 2) << "out-of-range entries still go";
  EXPECT_FALSE(list.Object(list.Find("ahead"))->Notified);
  EXPECT_TRUE(list.Object(list.Find("missed"))->Notified) << "a missed reminder is given up";
  EXPECT_TRUE(rig.MessagesStartingWith("Check Times:").empty());

  // The entry the switched-off pass left unmarked is sent at the first pass that has the switch
  // on.
  dispatch.HandleNotify(true, rig.Sender());
  EXPECT_EQ(rig.sent, std::vector<std::string>{"ahead"}) << "switched on again, it resumes";
}

TEST(HandleNotify, AnEmptyListLogsTheCountAndTheExitOnly) {
  StepRig rig(kNow);
  TNotifyList list;
  TTaskList tasks;
  TDispatch(rig.context, list, tasks).HandleNotify(true, rig.Sender());
  EXPECT_EQ(rig.Messages(),
            (std::vector<std::string>{"HandleNotify cnt:0", "HandleNotify - Exit"}));
}

TEST(HandleNotify, AfterAStopRequestTheRemainingEntriesArePassedOver) {
  StepRig rig(kNow);
  TNotifyList list;
  TTaskList tasks;
  AddReminder(list, "a", kNow);
  AddReminder(list, "b", kNow);
  int sends = 0;
  // The sender raises the stop flag as it sends, so the pass ends after its first send.
  TDispatch(rig.context, list, tasks).HandleNotify(true, [&](const TNotice&) {
    ++sends;
    rig.stop = true;
  });
  EXPECT_EQ(sends, 1);
  // Index 1 was the one sent, which shows the pass walks the list from its last index down.
  EXPECT_TRUE(list.Object(1)->Notified) << "walked from the last entry";
  EXPECT_FALSE(list.Object(0)->Notified);
}

// --- DispatchTasks --------------------------------------------------------

struct TaskDispatch : ::testing::Test {
  // The members are initialised in declaration order, so rig, reminders and list exist before
  // dispatch takes references to them.
  TaskDispatch() : rig(kNow), dispatch(rig.context, reminders, list) {}

  // DayBeforeDue is derived as due_day - 1. NextReminder defaults to 0, which is below any clock
  // time used here.
  TTaskEvent& AddTask(const std::string& text, TDateTime due_day, TDateTime notice_time,
                      TDateTime next_reminder = 0) {
    auto entry = std::make_unique<TTaskEvent>();
    entry->Text = text;
    entry->DueDay = due_day;
    entry->DayBeforeDue = due_day - 1;
    entry->NoticeTime = notice_time;
    entry->NextReminder = next_reminder;
    // The pointer is taken before Add receives the owning pointer, so the returned reference
    // reaches the entry the list holds.
    TTaskEvent* kept = entry.get();
    list.Add(text, entry);
    return *kept;
  }
  void Dispatch() { dispatch.DispatchTasks(switches, kWindowEnd, rig.Sender()); }

  StepRig rig;
  TNotifyList reminders;
  TTaskList list;
  TDispatch dispatch;
  TaskNoticeSwitches switches;
};

TEST_F(TaskDispatch, TheReminderNoticeGoesOutOnceWhenItsTimeHasCome) {
  switches.TaskNotify = true;
  TTaskEvent& task = AddTask("Report", 46371.0, kNow + kOneHour);
  Dispatch();
  EXPECT_TRUE(rig.sent.empty());

  // At exactly the notice time the notice goes out. An hour later Notified blocks a second one.
  rig.clock.Set(kNow + kOneHour);
  Dispatch();
  rig.clock.Advance(kOneHour);
  Dispatch();

  EXPECT_EQ(rig.sent, std::vector<std::string>{"Report"});
  EXPECT_TRUE(task.Notified);
  EXPECT_EQ(task.NotifiedAt, kNow + kOneHour);
  EXPECT_FALSE(task.PreNotified);
}

TEST_F(TaskDispatch, ThePreDueNoticeGoesOutOnceFromTheDayBeforeTheDueDay) {
  switches.TaskPreNotify = true;
  // Its own alarm lies three days before: the pre-due notice keeps to the
  // due day.
  TTaskEvent& task = AddTask("Report", 46371.0, 46368.0);
  // One second before the day before the due day, so the pre-due rule has not opened yet.
  rig.clock.Set(46370.0 - kOneSecond);
  Dispatch();
  EXPECT_TRUE(rig.sent.empty());

  rig.clock.Set(kNow);
  Dispatch();
  Dispatch();

  EXPECT_EQ(rig.sent, std::vector<std::string>{"Report"});
  EXPECT_TRUE(task.PreNotified);
  EXPECT_FALSE(task.Notified);
  EXPECT_EQ(task.NotifiedAt, kNow);
}

TEST_F(TaskDispatch, PastDueRemindersRepeatByThePeriodAndNotAtExactlyTheirTime) {
  switches.TaskReminder = true;
  switches.TaskRemindPeriod = 1;  // twice a day
  // 09:00 today is before kNow, 10:00, so the first dispatch sends a reminder and sets
  // NextReminder from now.
  TTaskEvent& task = AddTask("Report", 46370.0, 46370.0, 46370.0 + EncodeTime(9, 0));
  Dispatch();
  EXPECT_EQ(rig.sent.size(), 1u);
  EXPECT_EQ(task.NextReminder, kNow + 0.5);

  rig.clock.Set(kNow + 0.5);
  Dispatch();
  // The reminder fires only when now is strictly past NextReminder. One second later it goes out.
  EXPECT_EQ(rig.sent.size(), 1u) << "NextReminder equal to now sends nothing";

  rig.clock.Advance(kOneSecond);
  Dispatch();
  EXPECT_EQ(rig.sent.size(), 2u);
  EXPECT_EQ(rig.host.Settings().TaskRemindPeriod, 2) << "a known period stays";
}

TEST_F(TaskDispatch, NoPastDueReminderBeforeTheDueDay) {
  switches.TaskReminder = true;
  AddTask("Report", 46371.0, 46371.0);
  Dispatch();
  EXPECT_TRUE(rig.sent.empty());
}

// With period 7 each task's next reminder is one day on, and the host setting is rewritten to 2.
TEST_F(TaskDispatch, AnUnknownPeriodCountsAsDailyAndIsRepaired) {
  TSettingsValues settings = rig.host.Settings();
  settings.TaskRemindPeriod = 7;
  rig.host.SetSettings(settings);
  switches.TaskReminder = true;
  switches.TaskRemindPeriod = 7;
  TTaskEvent& first = AddTask("a", 46370.0, 46370.0);
  TTaskEvent& second = AddTask("b", 46370.0, 46370.0);
  Dispatch();
  EXPECT_EQ(first.NextReminder, kNow + 1.0);
  EXPECT_EQ(second.NextReminder, kNow + 1.0);
  EXPECT_EQ(rig.host.Settings().TaskRemindPeriod, 2);
}

TEST_F(TaskDispatch, RulesDueTogetherSendOneMessageAndEachRecordsIt) {
  switches = TaskNoticeSwitches{true, true, true, 0};
  TTaskEvent& task = AddTask("Report", 46370.0, 46370.0);
  Dispatch();
  EXPECT_EQ(rig.sent, std::vector<std::string>{"Report"});
  EXPECT_EQ(rig.notices[0].Kind, NoticeKind::kTask);
  EXPECT_EQ(rig.notices[0].RetryUntil, kWindowEnd);
  EXPECT_TRUE(task.Notified);
  EXPECT_TRUE(task.PreNotified);
  EXPECT_EQ(task.NotifiedAt, kNow);
  // Each rule recorded the one send: Notified, PreNotified, NotifiedAt and NextReminder all moved
  // together.
  EXPECT_EQ(task.NextReminder, kNow + kOneHour);

  Dispatch();
  EXPECT_EQ(rig.sent.size(), 1u) << "every rule recorded the one message";
}

TEST_F(TaskDispatch, ACompleteTaskIsSilentAndGoesTwoDaysAfterItsDueDay) {
  switches = TaskNoticeSwitches{true, true, true, 0};
  AddTask("done", 46370.0, 46370.0).Complete = true;
  AddTask("open", 46370.0, 46370.0).Notified = true;
  // The open task's flags are all set and its next reminder is far off, so it sends nothing either
  // and rig.sent stays empty.
  list.Object(1)->PreNotified = true;
  list.Object(1)->NextReminder = 99999.0;

  // 46372 is exactly two days after the 46370 due day.
  rig.clock.Set(46372.0);
  Dispatch();
  EXPECT_TRUE(rig.sent.empty());
  EXPECT_EQ(list.Count(), 2) << "exactly two days past is not more than two";

  // One second past two days, only the complete task is removed.
  rig.clock.Advance(kOneSecond);
  Dispatch();
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Key(0), "open") << "an open task is never removed here";
}

TEST_F(TaskDispatch, SwitchesOffSendNothing) {
  AddTask("Report", 46370.0, 46370.0);
  Dispatch();
  EXPECT_TRUE(rig.sent.empty());
  EXPECT_FALSE(list.Object(0)->Notified);
}

}  // namespace
}  // namespace velloran

namespace velloran {
namespace {

// Each notice carries its readable form beside the classic text the state
// files keep; a reminder read back from the file, whose meeting no scan has
// found again yet, has none and so goes out as its classic text.
TEST(DispatchedNotices, CarryTheirReadableFormBesideTheClassicText) {
  StepRig rig(kNow);
  TNotifyList list;
  TTaskList tasks;
  // The key is in classic form. Setting Facts below is what gives it a readable form.
  AddReminder(list, "10:01:00@loc:Room 4:Budget ", kNow + kOneMinute);
  list.Object(0)->Start = kNow + kOneMinute;
  list.Object(0)->Facts = TMeetingFacts{"Budget", "Room 4", false};
  // Without Facts this entry's readable subject is its classic text.
  AddReminder(list, "10:02:00@loc::Read back ", kNow + 2 * kOneMinute);
  auto task = NewTaskEntry("Pay rent", kNow, DateOf(kNow) + 1.0, 0);
  const std::string task_text = task->Text;
  tasks.Add(task_text, task);

  TDispatch dispatch(rig.context, list, tasks);
  dispatch.HandleNotify(true, rig.Sender());
  dispatch.DispatchTasks(TaskNoticeSwitches{false, true, false, 2}, kWindowEnd, rig.Sender());

  ASSERT_EQ(rig.notices.size(), 3u);
  std::vector<std::pair<std::string, std::string>> texts;
  for (const TNotice& notice : rig.notices) {
    texts.emplace_back(notice.Subject(TNoticeStyle::nsClassic),
                       notice.Subject(TNoticeStyle::nsReadable));
  }
  // The read-back reminder comes first because the pass walks the list from its last entry.
  EXPECT_EQ(texts[0], std::make_pair(std::string("10:02:00@loc::Read back "),
                                     std::string("10:02:00@loc::Read back ")));
  EXPECT_EQ(texts[1], std::make_pair(std::string("10:01:00@loc:Room 4:Budget "),
                                     std::string("Budget 10:01 today, Room 4")));
  EXPECT_EQ(texts[2], std::make_pair(task_text, std::string("Task due tomorrow: Pay rent")));
}

}  // namespace
}  // namespace velloran
