// The readable notices: each kind's text for a meeting today, tomorrow and
// on another day, with and without a location, of whole days, and for a
// task before, on and after its due day. The program's locale here is C:
// 24-hour times and English day and month names.
#include "notify/readablenotice.h"

#include <gtest/gtest.h>

#include <string>

#include "core/shortstring.h"
#include "notify/tasklist.h"
#include "support/casename.h"

namespace velloran {
namespace {

using testkit::PrintTo;

// Monday 14 December 2026, 09:00.
const TDateTime kToday = EncodeDate(2026, 12, 14);
// Whole days are whole numbers of TDateTime, so kToday + 1 is tomorrow and kToday + 2 is Wednesday
// 16 December. The time of day is a fraction added to the day. kNow sits at 09:00, so a 09:05
// start is still later today.
const TDateTime kNow = kToday + EncodeTime(9, 0);

// One row of the meeting table. The same facts and start give both the reminder text and the
// first-meeting text, and name becomes the test's name through the suite's name lambda.
struct MeetingCase {
  const char* name;
  // Written in the rows as subject, location and whether it lasts all day; the AllDay rows pass
  // true and a start with no time.
  TMeetingFacts facts;
  TDateTime start;
  const char* reminder;
  const char* first_meeting;
};

class ReadableMeeting : public ::testing::TestWithParam<MeetingCase> {};

// Both texts are built from the same facts, start and kNow, so the two formats are checked to pick
// the same day word for each row.
TEST_P(ReadableMeeting, TellsWhatWhenAndWhere) {
  const MeetingCase& c = GetParam();
  EXPECT_EQ(ReadableMeetingText(c.facts, c.start, kNow), c.reminder);
  EXPECT_EQ(ReadableFirstMeetingText(c.facts, c.start, kNow), c.first_meeting);
}

// AnotherDay: kToday + 2 is two days after Monday 14 Dec, so it shows as "Wed 16 Dec" instead of a
// day word. SecondsLeftOut: 10:30:45 prints as 10:30. NoSubjectAndBlanks: a subject of blanks
// becomes "Meeting", and the location loses its spaces and CR LF. LineBreaksBlanked: a newline and
// a tab inside become single spaces.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadableMeeting,
    ::testing::Values(MeetingCase{"TodayWithLocation",
                                  {"Budget review", "Room 4", false},
                                  kToday + EncodeTime(10, 30),
                                  "Budget review 10:30 today, Room 4",
                                  "First meeting today: Budget review 10:30, Room 4"},
                      MeetingCase{"TodayWithoutLocation",
                                  {"Budget review", "", false},
                                  kToday + EncodeTime(9, 5),
                                  "Budget review 09:05 today",
                                  "First meeting today: Budget review 09:05"},
                      MeetingCase{"Tomorrow",
                                  {"Stand-up", "Hall", false},
                                  kToday + 1 + EncodeTime(8, 15),
                                  "Stand-up 08:15 tomorrow, Hall",
                                  "First meeting tomorrow: Stand-up 08:15, Hall"},
                      MeetingCase{"AnotherDay",
                                  {"Review", "", false},
                                  kToday + 2 + EncodeTime(14, 0),
                                  "Review 14:00 Wed 16 Dec",
                                  "First meeting Wed 16 Dec: Review 14:00"},
                      MeetingCase{"AllDayToday",
                                  {"Budget review", "", true},
                                  kToday,
                                  "Budget review today (all day)",
                                  "First meeting today: Budget review (all day)"},
                      MeetingCase{"AllDayTomorrowWithLocation",
                                  {"Offsite", "Lakeside", true},
                                  kToday + 1,
                                  "Offsite tomorrow (all day), Lakeside",
                                  "First meeting tomorrow: Offsite (all day), Lakeside"},
                      MeetingCase{"SecondsLeftOut",
                                  {"Call", "", false},
                                  kToday + EncodeTime(10, 30, 45),
                                  "Call 10:30 today",
                                  "First meeting today: Call 10:30"},
                      MeetingCase{"NoSubjectAndBlanks",
                                  {"  ", " Room 4\r\n", false},
                                  kToday + EncodeTime(11, 0),
                                  "Meeting 11:00 today, Room 4",
                                  "First meeting today: Meeting 11:00, Room 4"},
                      MeetingCase{"LineBreaksBlanked",
                                  {"Budget\nreview", "Room\t4", false},
                                  kToday + EncodeTime(11, 0),
                                  "Budget review 11:00 today, Room 4",
                                  "First meeting today: Budget review 11:00, Room 4"}),
    [](const auto& info) { return std::string(info.param.name); });

// One row of the task table: a subject and a due day, read against kNow, with the whole text
// expected.
struct TaskCase {
  const char* name;
  const char* subject;
  TDateTime due_day;
  const char* text;
};

class ReadableTask : public ::testing::TestWithParam<TaskCase> {};

TEST_P(ReadableTask, TellsTheDueDayFromNow) {
  const TaskCase& c = GetParam();
  EXPECT_EQ(ReadableTaskText(c.subject, c.due_day, kNow), c.text);
}

// The rows use whole days around kToday. kToday + 4 is Fri 18 Dec and kToday - 7 is Mon 7 Dec.
// Only yesterday gets a day word when overdue. kNoDate leaves out any due part, and an empty
// subject drops the ": subject" tail.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadableTask,
    ::testing::Values(
        TaskCase{"DueToday", "Pay rent", kToday, "Task due today: Pay rent"},
        TaskCase{"DueTomorrow", "Pay rent", kToday + 1, "Task due tomorrow: Pay rent"},
        TaskCase{"DueLater", "Pay rent", kToday + 4, "Task: Pay rent, due Fri 18 Dec"},
        TaskCase{"DueYesterday", "Pay rent", kToday - 1, "Task overdue since yesterday: Pay rent"},
        TaskCase{"LongOverdue", "Pay rent", kToday - 7, "Task overdue since Mon 7 Dec: Pay rent"},
        TaskCase{"NoDueDate", "Pay rent", kNoDate, "Task: Pay rent"},
        TaskCase{"NoSubject", "", kToday, "Task due today"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadableTaskSubject, IsTheTextWithoutItsDueDateEvenWhenALongTextWasCutInside) {
  const auto entry = NewTaskEntry("Pay rent: March", kToday, kToday + 0.5, 0);
  EXPECT_EQ(TaskSubjectOf(*entry), "Pay rent: March") << "a colon of the subject stays";

  // A subject that fills the short string but for part of the date.
  const std::string date = ":" + ShortDateText(kToday);
  // The length is chosen so that subject plus full date is kShortStringMax + 3. Stored at most
  // kShortStringMax long, the text keeps the subject whole but loses the last three characters of
  // the date.
  const std::string long_subject(kShortStringMax - date.size() + 3, 'x');
  const auto cut = NewTaskEntry(long_subject, kToday, kToday, 0);
  // This proves the text really was cut at the limit, so the next check runs on a date tail that
  // is only partly there.
  ASSERT_EQ(cut->Text.size(), kShortStringMax);
  EXPECT_EQ(TaskSubjectOf(*cut), long_subject);

  // Filled in by hand, so its Text has no date tail at all, and the whole text must come back as
  // the subject.
  TTaskEvent other;
  other.Text = "Written by hand";
  other.DueDay = kToday;
  EXPECT_EQ(TaskSubjectOf(other), "Written by hand");
}

TEST(ReadableUrgentMail, NamesTheSenderAndTheSubjectOnOneLine) {
  EXPECT_EQ(ReadableUrgentMailText("Ann Lee", "Server down"),
            "Urgent mail from Ann Lee: Server down");
  // With an empty sender, the " from ..." part is left out instead of printing an empty name.
  EXPECT_EQ(ReadableUrgentMailText("", "Server down"), "Urgent mail: Server down");
  // The sender's leading space and trailing newline are trimmed. In the subject, \r and \n each
  // become a space next to the space already there, which gives three spaces. The trailing space
  // is trimmed.
  EXPECT_EQ(ReadableUrgentMailText(" ops@example.org\n", "Server\r\n down "),
            "Urgent mail from ops@example.org: Server   down");
  // An empty subject is shown as "(no subject)" so the line never ends in a bare colon.
  EXPECT_EQ(ReadableUrgentMailText("Ann", ""), "Urgent mail from Ann: (no subject)");
  // A 400-character subject is cut so that the whole line, prefix included, is exactly
  // kShortStringMax long.
  EXPECT_EQ(ReadableUrgentMailText("Ann", std::string(400, 'y')).size(), kShortStringMax);
}

}  // namespace
}  // namespace velloran
