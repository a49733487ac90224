// The first-meeting notices: which meeting is first, and when each notice
// may go out.
#include "processor/daynotices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/casename.h"
#include "support/steprig.h"

namespace velloran {
namespace {

using testkit::PrintTo;

using testkit::StepRig;

constexpr TDateTime kToday = 46370.0;  // 2026-12-14
// Times of day are fractions of a day added to kToday. kEarly and kLate are passed to the notice
// calls as the morning and evening times.
const TDateTime kEarly = EncodeTime(7, 0);
const TDateTime kLate = EncodeTime(19, 0);

// Start and notify time get the same value, which models a plain reminder; notified marks one that
// was already sent.
void AddReminder(TNotifyList& list, const std::string& text, TDateTime notify_at,
                 bool notified = false) {
  auto entry = std::make_unique<TEventItem>(
      TEventItem{text, notify_at, notify_at, notified, 0, std::nullopt});
  list.Add(text, entry);
}

const std::function<bool()> kRunning = [] { return false; };

// Start and notify time are kept apart, so tests can tell which of the two FirstMeetingOf orders
// by.
void AddMeeting(TNotifyList& list, const std::string& text, TDateTime start, TDateTime notify_at) {
  auto entry =
      std::make_unique<TEventItem>(TEventItem{text, start, notify_at, false, 0, std::nullopt});
  list.Add(text, entry);
}

TEST(FirstMeeting, TheMeetingStartingFirstOnTheDayIsChosenWhateverItsReminder) {
  TNotifyList list;
  // A meeting at 09:00 with a 15-minute reminder and one at 08:50 without.
  AddMeeting(list, "09:00 review", kToday + EncodeTime(9, 0), kToday + EncodeTime(8, 45));
  AddMeeting(list, "08:50 call", kToday + EncodeTime(8, 50), kToday + EncodeTime(8, 50));
  // Tomorrow's all-day event, reminded tonight; yesterday's late meeting,
  // reminded today.
  AddMeeting(list, "tomorrow all day", kToday + 1.0, kToday + 1.0 - kOneHour);
  AddMeeting(list, "yesterday late", kToday - kOneMinute, kToday + kOneMinute);

  // Order is by start. The review's reminder at 08:45 comes before the call's 08:50, yet the call
  // starts first and wins. The other two have reminders today but starts outside today, so neither
  // counts.
  const TEventItem* first = FirstMeetingOf(list, kToday, kRunning);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Text, "08:50 call");
  // For the next day, the all-day event starting exactly at that day's midnight is the one found.
  EXPECT_EQ(FirstMeetingOf(list, kToday + 1.0, kRunning)->Text, "tomorrow all day")
      << "an all-day event counts for its own day";
}

// kToday + 1.0 is left out and kToday is included, so a day runs from its own midnight up to, but
// not including, the next.
TEST(FirstMeeting, ADayOfItsOwnFromMidnightToMidnight) {
  TNotifyList list;
  AddReminder(list, "next midnight", kToday + 1.0);
  EXPECT_EQ(FirstMeetingOf(list, kToday, kRunning), nullptr);
  AddReminder(list, "at midnight", kToday);
  EXPECT_EQ(FirstMeetingOf(list, kToday, kRunning)->Text, "at midnight");
}

// Both start at 0.4 of the day; beta's reminder at 0.38 comes before Alpha's 0.39, so beta wins.
TEST(FirstMeeting, AmongEqualStartsTheEarlierReminderWins) {
  TNotifyList list;
  AddMeeting(list, "Alpha", kToday + 0.4, kToday + 0.39);
  AddMeeting(list, "beta", kToday + 0.4, kToday + 0.38);
  EXPECT_EQ(FirstMeetingOf(list, kToday, kRunning)->Text, "beta");
}

// Start and reminder are equal for all three, and Gamma wins. In plain byte order beta would sort
// last, so the text order used here ignores case.
TEST(FirstMeeting, AmongEqualTimesTheEntryLatestInTextOrderWins) {
  TNotifyList list;
  AddReminder(list, "Alpha", kToday + 0.4);
  AddReminder(list, "beta", kToday + 0.4);
  AddReminder(list, "Gamma", kToday + 0.4);
  EXPECT_EQ(FirstMeetingOf(list, kToday, kRunning)->Text, "Gamma");
}

// An entry already sent (notified true) at 08:00 still beats one at 11:00, so being sent does not
// remove an entry from the choice.
TEST(FirstMeeting, SentAndPassedRemindersCountToo) {
  TNotifyList list;
  AddReminder(list, "sent at eight", kToday + EncodeTime(8, 0), true);
  AddReminder(list, "later", kToday + EncodeTime(11, 0));
  EXPECT_EQ(FirstMeetingOf(list, kToday, kRunning)->Text, "sent at eight");
}

// --- when each notice may go out ------------------------------------------

struct HourCase {
  const char* name;
  TDateTime time_of_day;
  // Expected result of MorningDue at this time with kEarly.
  bool morning;
  // Expected result of EveningDue at this time with kLate.
  bool evening;
};

class NoticeHours : public ::testing::TestWithParam<HourCase> {};

// With kEarly at 07:00, morning is due only strictly between 07:00 and 08:00: 07:00:00 and
// 08:00:00 give false, 07:00:01 gives true. Evening with kLate at 19:00 is due only strictly
// between 18:00 and 19:00.
TEST_P(NoticeHours, MorningInTheFirstHourEveningInTheLastHourBothExclusive) {
  StepRig rig(kToday);
  TNotifyList list;
  const TDayNotices notices(rig.context, list, rig.dir.path());
  const TDateTime now = kToday + GetParam().time_of_day;
  EXPECT_EQ(notices.MorningDue(now, kEarly), GetParam().morning);
  EXPECT_EQ(notices.EveningDue(now, kLate), GetParam().evening);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NoticeHours,
    ::testing::Values(HourCase{"SevenSharp", EncodeTime(7, 0), false, false},
                      HourCase{"SevenAndASecond", EncodeTime(7, 0, 1), true, false},
                      HourCase{"EightLessASecond", EncodeTime(7, 59, 59), true, false},
                      HourCase{"EightSharp", EncodeTime(8, 0), false, false},
                      HourCase{"Noon", EncodeTime(12, 0), false, false},
                      HourCase{"SixPmSharp", EncodeTime(18, 0), false, false},
                      HourCase{"SixPmAndASecond", EncodeTime(18, 0, 1), false, true},
                      HourCase{"SevenPmLessASecond", EncodeTime(18, 59, 59), false, true},
                      HourCase{"SevenPmSharp", EncodeTime(19, 0), false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MorningNotice, SentWithFirstAndThenNotBeforeTomorrow) {
  StepRig rig(kToday + EncodeTime(7, 30));
  TNotifyList list;
  TDayNotices notices(rig.context, list, rig.dir.path());

  // The list is empty, so there is no first meeting: nothing is sent, and morning stays due for
  // the next pass.
  notices.SendMorningNotice(kLate, rig.Sender());
  EXPECT_TRUE(rig.sent.empty());
  EXPECT_TRUE(notices.MorningDue(rig.clock.Now(), kEarly)) << "tried again at the next pass";

  AddReminder(list, "9:00:00 AM@loc:Room:Standup ", kToday + EncodeTime(8, 45));
  notices.SendMorningNotice(kLate, rig.Sender());
  // The sent text is "First:" followed by the first meeting's own text.
  EXPECT_EQ(rig.sent, std::vector<std::string>{"First:9:00:00 AM@loc:Room:Standup "});
  EXPECT_EQ(rig.notices[0].RetryUntil, kToday + kLate) << "tried again until the window closes";
  // After the send the morning notice waits for the next midnight, so 07:40 today is not due but
  // 07:00:01 tomorrow is.
  EXPECT_EQ(notices.MorningNotBefore(), kToday + 1.0);
  EXPECT_FALSE(notices.MorningDue(kToday + EncodeTime(7, 40), kEarly));
  EXPECT_TRUE(notices.MorningDue(kToday + 1.0 + EncodeTime(7, 0, 1), kEarly));
}

TEST(EveningNotice, SentWithTommorrowsAndThenFromAQuarterToTheCloseTomorrow) {
  StepRig rig(kToday + EncodeTime(18, 10));
  TNotifyList list;
  TDayNotices notices(rig.context, list, rig.dir.path());
  AddReminder(list, "today", kToday + EncodeTime(18, 30));
  AddReminder(list, "tomorrow", kToday + 1.0 + EncodeTime(10, 0));

  notices.SendEveningNotice(kLate, rig.Sender());

  // Only the entry starting tomorrow is named; "today" at 18:30 is skipped.
  EXPECT_EQ(rig.sent, std::vector<std::string>{"Tommorrows:tomorrow"});
  EXPECT_EQ(rig.notices[0].RetryUntil, kToday + kLate) << "tried again until today's window closes";
  EXPECT_FALSE(notices.EveningDue(kToday + EncodeTime(18, 50), kLate));
  // After a send, the next evening notice waits until tomorrow at kLate less a quarter hour. So
  // 18:44:59 tomorrow is refused and 18:45:01 is allowed, even though the hour window itself opens
  // at 18:00.
  EXPECT_FALSE(notices.EveningDue(kToday + 1.0 + EncodeTime(18, 44, 59), kLate));
  EXPECT_TRUE(notices.EveningDue(kToday + 1.0 + EncodeTime(18, 45, 1), kLate));
}

TEST(EveningNotice, ItsReadableFormNamesTomorrowsFirstMeeting) {
  StepRig rig(kToday + EncodeTime(18, 10));
  TNotifyList list;
  TDayNotices notices(rig.context, list, rig.dir.path());
  AddMeeting(list, "10:00:00@loc:Hall:Offsite ", kToday + 1.0, kToday + 1.0 - kOneHour);
  // Object(0) is the only entry, and its Facts give the title, the place and the all-day flag used
  // to build the readable text.
  list.Object(0)->Facts = TMeetingFacts{"Offsite", "Hall", true};

  notices.SendEveningNotice(kLate, rig.Sender());

  ASSERT_EQ(rig.notices.size(), 1u);
  EXPECT_EQ(rig.notices[0].Text, "Tommorrows:10:00:00@loc:Hall:Offsite ");
  EXPECT_EQ(rig.notices[0].Readable, "First meeting tomorrow: Offsite (all day), Hall");
}

TEST(EveningNotice, NothingTomorrowLeavesTheNextTryAsItWas) {
  StepRig rig(kToday + EncodeTime(18, 10));
  TNotifyList list;
  TDayNotices notices(rig.context, list, rig.dir.path());
  AddReminder(list, "today", kToday + EncodeTime(18, 30));
  notices.SendEveningNotice(kLate, rig.Sender());
  EXPECT_TRUE(rig.sent.empty());
  // With nothing starting tomorrow, EveningNotBefore stays one day before the clock's time, so the
  // next pass may try again.
  EXPECT_EQ(notices.EveningNotBefore(), rig.clock.Now() - 1.0);
}

TEST(DayNotices, TheDaysTheyWentOutOnAreKeptForTheNextRun) {
  StepRig rig(kToday + EncodeTime(7, 30));
  TNotifyList list;
  AddReminder(list, "today", kToday + EncodeTime(9, 0));
  AddReminder(list, "tomorrow", kToday + 1.0 + EncodeTime(9, 0));
  {
    TDayNotices notices(rig.context, list, rig.dir.path());
    notices.Load();
    notices.SendMorningNotice(kLate, rig.Sender());
    // The clock moves to 18:10 so the evening window is open for the second send.
    rig.clock.Set(kToday + EncodeTime(18, 10));
    notices.SendEveningNotice(kLate, rig.Sender());
  }
  ASSERT_EQ(rig.sent.size(), 2u);

  // A new TDayNotices over the same folder loads the send days that the first one stored. It
  // treats both notices as already sent today, but due again tomorrow.
  TDayNotices restarted(rig.context, list, rig.dir.path());
  restarted.Load();
  EXPECT_FALSE(restarted.MorningDue(kToday + EncodeTime(7, 40), kEarly));
  EXPECT_FALSE(restarted.EveningDue(kToday + EncodeTime(18, 50), kLate));
  EXPECT_TRUE(restarted.MorningDue(kToday + 1.0 + EncodeTime(7, 10), kEarly));
  EXPECT_TRUE(restarted.EveningDue(kToday + 1.0 + EncodeTime(18, 10), kLate));
}

}  // namespace
}  // namespace velloran
