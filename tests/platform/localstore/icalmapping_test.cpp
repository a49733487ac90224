// iCalendar items as the object model reports them, and recurring tasks
// advanced in their files.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/localstore/localstore.h"
#include "storetestkit.h"
#include "support/tempdir.h"

namespace velloran::testkit {
namespace {

// One minute as a fraction of a day, because TDateTime counts days (24 × 60 = 1440). Dividing it
// by 60 at the reminder check gives a tolerance of one second.
constexpr TDateTime kMinute = 1.0 / 1440.0;

// Builds a local date-time by adding the day from EncodeDate to the time of day from EncodeTime.
// Hour and minute default to zero, so At(2026, 1, 15) is midnight starting that day.
TDateTime At(int year, int month, int day, int hour = 0, int minute = 0) {
  return EncodeDate(year, month, day) + EncodeTime(hour, minute);
}

// A store whose calendar and task folders each hold one file written by the test.
class ICalStoreTest : public NewYorkTime {
 protected:
  // Writes a single VEVENT with UID e1 to calendar/event.ics, after any components passed in
  // `before_event` such as a VTIMEZONE. Each call overwrites the same file and builds a fresh
  // store, so the first calendar item is always the event from the latest call.
  std::shared_ptr<OutlookItem> Event(const std::string& lines,
                                     const std::string& before_event = "") {
    Write(paths_.calendar / "event.ics",
          before_event + "BEGIN:VEVENT\nUID:e1\n" + lines + "\nEND:VEVENT");
    return FolderItems(*store_, kFolderCalendar)->Item(1);
  }

  // The task counterpart of Event: one VTODO with UID t1, written to the file TaskFile names, then
  // read back as the first item of the tasks folder.
  std::shared_ptr<OutlookItem> Task(const std::string& lines) {
    Write(TaskFile(), "BEGIN:VTODO\nUID:t1\n" + lines + "\nEND:VTODO");
    return FolderItems(*store_, kFolderTasks)->Item(1);
  }

  // The one file the SkipRecurrence tests read back to see what the store wrote.
  std::filesystem::path TaskFile() const { return paths_.tasks / "task.ics"; }

  // Wraps the components with Calendar, then replaces store_ with a new LocalStore over the same
  // paths. The store therefore reads the file as it is now, not as an earlier store loaded it.
  void Write(const std::filesystem::path& file, const std::string& components) {
    WriteFileBytes(file, Calendar(components));
    store_ = std::make_unique<LocalStore>(paths_);
  }

  // dir_ must be declared before paths_: members are initialised in declaration order, and paths_
  // is computed from dir_.
  TempDir dir_;
  LocalStorePaths paths_ = StoreIn(dir_);
  // Stays null until the first Write, so each test must write a file before asking for items.
  std::unique_ptr<LocalStore> store_;
};

// Checks that text values are unescaped: "\\," becomes a comma and "\\n" a newline, while UTF-8
// bytes pass through unchanged. A DTSTART with no zone is taken as local 09:30. Asking a one-off
// event for a recurrence pattern throws EOleException, and so does asking an event for a task-only
// member.
TEST_F(ICalStoreTest, EventTextsAndStart) {
  auto item = Event(
      "SUMMARY:Budget\\, Q3 review caf\xC3\xA9\nLOCATION:Room 4\n"
      "DESCRIPTION:Line one\\nLine two\nDTSTART:20260115T093000");
  EXPECT_EQ(item->Subject(), "Budget, Q3 review caf\xC3\xA9");
  EXPECT_EQ(item->Location(), "Room 4");
  EXPECT_EQ(item->Body(), "Line one\nLine two");
  EXPECT_DOUBLE_EQ(item->Start(), At(2026, 1, 15, 9, 30));
  EXPECT_FALSE(item->IsRecurring());
  EXPECT_THROW(item->GetRecurrencePattern(), EOleException);
  EXPECT_THROW(item->DueDate(), EOleException);  // a task's member
}

// Every case is preceded by the fixed +05:30 zone "Office", and local time is New York's. 15:00Z
// is 10:00 EST in January and 11:00 EDT in July. Berlin 09:00 (+01:00) is 08:00Z, which is 03:00
// EST. Tokyo 09:00 (+09:00) is 00:00Z, which is 19:00 the day before. Office 09:00 is 03:30Z,
// which is 22:30 the day before. A date alone gives midnight, and a floating time is kept as
// written.
TEST_F(ICalStoreTest, StartsConvertToLocalTime) {
  const std::string office_zone =
      "BEGIN:VTIMEZONE\nTZID:Office\nBEGIN:STANDARD\nDTSTART:19700101T000000\n"
      "TZOFFSETFROM:+0530\nTZOFFSETTO:+0530\nTZNAME:IST\nEND:STANDARD\nEND:VTIMEZONE\n";
  // Each case pairs one DTSTART line with the New York wall-clock time the item's Start must
  // report.
  struct Case {
    const char* start;
    TDateTime local;
  } cases[] = {
      {"DTSTART:20260115T150000Z", At(2026, 1, 15, 10)},
      {"DTSTART:20260715T150000Z", At(2026, 7, 15, 11)},
      {"DTSTART;TZID=Europe/Berlin:20260115T090000", At(2026, 1, 15, 3)},
      {"DTSTART;TZID=/freeassociation.sourceforge.net/Tzfile/Asia/Tokyo:20260115T090000",
       At(2026, 1, 14, 19)},
      {"DTSTART;TZID=Office:20260115T090000", At(2026, 1, 14, 22, 30)},
      // Windows zone names, as Exchange writes them without a VTIMEZONE.
      {"DTSTART;TZID=Eastern Standard Time:20260115T090000", At(2026, 1, 15, 9)},
      {"DTSTART;TZID=W. Europe Standard Time:20260715T090000", At(2026, 7, 15, 3)},
      {"DTSTART;TZID=Tokyo Standard Time:20260115T090000", At(2026, 1, 14, 19)},
      {"DTSTART;VALUE=DATE:20260115", At(2026, 1, 15)},
      {"DTSTART:20260115T090000", At(2026, 1, 15, 9)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    // The tolerance of 1e-9 days is about 86 microseconds, which is far below one second.
    EXPECT_NEAR(Event(std::string("SUMMARY:x\n") + c.start, office_zone)->Start(), c.local, 1e-9);
  }
}

// Three files define the same TZID "Office": a.ics and c.ics at +05:30, b.ics at +01:00. Each
// event must be read with its own file's definition. 09:00 at +05:30 gives 22:30 the day before,
// twice, and 09:00 at +01:00 gives 03:00, once. The second +05:30 file checks that an identical
// definition can be shared.
TEST_F(ICalStoreTest, AZoneNameWithTwoDefinitionsGivesEachFileItsOwn) {
  const auto office = [](const char* offset) {
    return std::string("BEGIN:VTIMEZONE\nTZID:Office\nBEGIN:STANDARD\nDTSTART:19700101T000000\n") +
           "TZOFFSETFROM:" + offset + "\nTZOFFSETTO:" + offset + "\nEND:STANDARD\nEND:VTIMEZONE\n";
  };
  const std::string event = "BEGIN:VEVENT\nUID:u\nSUMMARY:x\nDTSTART;TZID=Office:20260115T090000\n";
  WriteFileBytes(paths_.calendar / "a.ics", Calendar(office("+0530") + event + "END:VEVENT"));
  WriteFileBytes(paths_.calendar / "b.ics", Calendar(office("+0100") + event + "END:VEVENT"));
  WriteFileBytes(paths_.calendar / "c.ics", Calendar(office("+0530") + event + "END:VEVENT"));
  // The store is built only after all three files exist, so it loads them together.
  store_ = std::make_unique<LocalStore>(paths_);
  auto items = FolderItems(*store_, kFolderCalendar);
  ASSERT_EQ(items->Count(), 3);
  std::vector<TDateTime> starts;
  for (int i = 1; i <= 3; ++i) starts.push_back(items->Item(i)->Start());
  // Sorting makes the checks independent of the order in which the folder lists the three files.
  std::sort(starts.begin(), starts.end());
  EXPECT_NEAR(starts[0], At(2026, 1, 14, 22, 30), 1e-9);
  EXPECT_NEAR(starts[1], At(2026, 1, 14, 22, 30), 1e-9) << "the shared definition, reused";
  EXPECT_NEAR(starts[2], At(2026, 1, 15, 3), 1e-9) << "the other definition of the name";
}

// The notice about an unknown zone goes to stderr, so stderr is captured around two events in the
// same unknown zone. Both start times come out unshifted, as local wall-clock time, and the notice
// must appear exactly once.
TEST_F(ICalStoreTest, AnUnknownTimeZoneIsReadAsLocalTimeAndSaidSoOnce) {
  ::testing::internal::CaptureStderr();
  EXPECT_NEAR(Event("SUMMARY:x\nDTSTART;TZID=Nowhere/Special:20260115T090000")->Start(),
              At(2026, 1, 15, 9), 1e-9);
  EXPECT_NEAR(Event("SUMMARY:y\nDTSTART;TZID=Nowhere/Special:20260116T090000")->Start(),
              At(2026, 1, 16, 9), 1e-9);
  const std::string notes = ::testing::internal::GetCapturedStderr();
  const std::string note =
      "Unknown time zone \"Nowhere/Special\": its times are read as local time";
  ASSERT_NE(notes.find(note), std::string::npos) << notes;
  // Searching again from one character past the first match finds no second copy of the notice.
  EXPECT_EQ(notes.find(note, notes.find(note) + 1), std::string::npos) << "once a process";
}

// An RRULE with an unknown FREQ, or a DTSTART or DUE that cannot be parsed, makes reading the item
// throw EOleException. A broken DTEND does not, because the object model never reads it.
TEST_F(ICalStoreTest, ValuesLibicalCannotParseMakeTheItemUnreadable) {
  EXPECT_THROW(Event("SUMMARY:x\nDTSTART:20260115T090000\nRRULE:FREQ=SOMETIMES"), EOleException);
  EXPECT_THROW(Event("SUMMARY:x\nDTSTART:garbage"), EOleException);
  EXPECT_THROW(Task("SUMMARY:x\nDUE:garbage"), EOleException);
  // A property the object model does not read may be broken.
  EXPECT_EQ(Event("SUMMARY:x\nDTSTART:20260115T090000\nDTEND:garbage")->Subject(), "x");
}

// Reminder lead time is read from the alarms. With no alarm the default is 15 minutes. -PT30M
// gives 30, -P1D gives 24 × 60 = 1440, and PT0S gives 0. An absolute DATE-TIME trigger is passed
// over, so the later -PT5M alarm decides. A trigger related to the end does not count, which
// leaves the default 15. With two start-relative alarms the first in the file wins (10, not 60).
TEST_F(ICalStoreTest, FirstAlarmRelativeToTheStartGivesTheLeadTime) {
  const std::string alarm = "BEGIN:VALARM\nACTION:DISPLAY\nDESCRIPTION:r\n";
  struct Case {
    std::string alarms;
    int minutes;
  } cases[] = {
      {"", 15},
      {alarm + "TRIGGER:-PT30M\nEND:VALARM", 30},
      {alarm + "TRIGGER;RELATED=START:-P1D\nEND:VALARM", 1440},
      {alarm + "TRIGGER:PT0S\nEND:VALARM", 0},
      {alarm + "TRIGGER;VALUE=DATE-TIME:20260115T120000Z\nEND:VALARM\n" + alarm +
           "TRIGGER:-PT5M\nEND:VALARM",
       5},
      {alarm + "TRIGGER;RELATED=END:-PT10M\nEND:VALARM", 15},
      {alarm + "TRIGGER:-PT10M\nEND:VALARM\n" + alarm + "TRIGGER:-PT1H\nEND:VALARM", 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alarms);
    EXPECT_EQ(
        Event("SUMMARY:x\nDTSTART:20260115T090000\n" + c.alarms)->ReminderMinutesBeforeStart(),
        c.minutes);
  }
}

// Recurrence types are 0 daily, 1 weekly, 2 monthly, 3 nth weekday of the month, 5 yearly and 6
// nth weekday of a year. The weekday mask uses Sunday 1, Monday 2, Tuesday 4, Wednesday 8,
// Thursday 16, Friday 32 and Saturday 64. So MO–FR is 62, MO,WE is 10, SU,SA is 65, 2TU is 4 and
// 4TH is 16. A rule with no BYDAY or BYMONTHDAY takes the weekday, day and month from the Monday 2
// March start.
TEST_F(ICalStoreTest, RecurrenceRulesBecomePatterns) {
  // 2 March 2026 is a Monday; floating starts keep their wall-clock time.
  const std::string monday = "DTSTART:20260302T090000";
  // The fields mirror the pattern's getters. The end is kNoDate and occurrences is 0 whenever the
  // rule has no COUNT or UNTIL.
  struct Case {
    std::string start;
    const char* rule;
    int type, mask, day_of_month, month, interval, occurrences;
    bool no_end;
    TDateTime end;
  } cases[] = {
      {monday, "FREQ=DAILY", 0, 0, 0, 0, 1, 0, true, kNoDate},
      {monday, "FREQ=DAILY;INTERVAL=2;COUNT=5", 0, 0, 0, 0, 2, 5, false, At(2026, 3, 10, 9)},
      {monday, "FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR", 0, 62, 0, 0, 1, 0, true, kNoDate},
      {monday, "FREQ=WEEKLY", 1, 2, 0, 0, 1, 0, true, kNoDate},
      {monday, "FREQ=WEEKLY;BYDAY=MO,WE;UNTIL=20260318T235959Z", 1, 10, 0, 0, 1, 6, false,
       At(2026, 3, 18, 9)},
      {monday, "FREQ=WEEKLY;INTERVAL=2;BYDAY=SU,SA", 1, 65, 0, 0, 2, 0, true, kNoDate},
      {monday, "FREQ=MONTHLY;BYMONTHDAY=15", 2, 0, 15, 0, 1, 0, true, kNoDate},
      {monday, "FREQ=MONTHLY;INTERVAL=3", 2, 0, 2, 0, 3, 0, true, kNoDate},
      {monday, "FREQ=MONTHLY;BYDAY=2TU", 3, 4, 0, 0, 1, 0, true, kNoDate},
      {monday, "FREQ=MONTHLY;BYDAY=FR;BYSETPOS=-1", 3, 32, 0, 0, 1, 0, true, kNoDate},
      {monday, "FREQ=YEARLY;BYMONTH=3;BYMONTHDAY=1", 5, 0, 1, 3, 1, 0, true, kNoDate},
      {monday, "FREQ=YEARLY;COUNT=3", 5, 0, 2, 3, 1, 3, false, At(2028, 3, 2, 9)},
      {monday, "FREQ=YEARLY;BYMONTH=11;BYDAY=4TH", 6, 16, 0, 11, 1, 0, true, kNoDate},
      {"DTSTART;VALUE=DATE:20260302", "FREQ=DAILY;UNTIL=20260305", 0, 0, 0, 0, 1, 4, false,
       At(2026, 3, 5)},
  };
  // Worked ends: daily with INTERVAL=2 and COUNT=5 gives 2, 4, 6, 8 and 10 March, so the end is 10
  // March 09:00. MO,WE until the 18th gives 2, 4, 9, 11, 16 and 18 March, which is 6 occurrences.
  // The all-day daily series until 5 March gives 4 days.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    auto item = Event("SUMMARY:x\n" + c.start + "\nRRULE:" + c.rule);
    ASSERT_TRUE(item->IsRecurring());
    auto p = item->GetRecurrencePattern();
    EXPECT_EQ(p->RecurrenceType(), c.type);
    EXPECT_EQ(p->DayOfWeekMask(), c.mask);
    EXPECT_EQ(p->DayOfMonth(), c.day_of_month);
    EXPECT_EQ(p->MonthOfYear(), c.month);
    EXPECT_EQ(p->Interval(), c.interval);
    EXPECT_EQ(p->Occurrences(), c.occurrences);
    EXPECT_EQ(p->NoEndDate(), c.no_end);
    EXPECT_NEAR(p->PatternEndDate(), c.end, 1e-9);
    // PatternStartDate is the start's date alone, at midnight.
    EXPECT_DOUBLE_EQ(p->PatternStartDate(), At(2026, 3, 2));
    // StartTime is the time of day only: 09:00 for the timed start and zero for the all-day one.
    EXPECT_NEAR(p->StartTime(), c.start == monday ? EncodeTime(9, 0) : 0.0, 1e-9);
  }
}

// The pattern is built from the start after conversion to local time. Tokyo 08:00 Monday 2 March
// is 23:00Z on Sunday, which is 18:00 EST on Sunday 1 March. So BYDAY=MO becomes the Sunday bit 1,
// and BYMONTHDAY=2 becomes day 1.
TEST_F(ICalStoreTest, PatternFollowsTheLocalDayOfAZonedStart) {
  // Monday 08:00 in Tokyo is Sunday 18:00 in New York.
  struct Case {
    const char* rule;
    int mask, day_of_month;
  } cases[] = {{"FREQ=WEEKLY;BYDAY=MO", 1, 0}, {"FREQ=MONTHLY;BYMONTHDAY=2", 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    auto p = Event(std::string("DTSTART;TZID=Asia/Tokyo:20260302T080000\nRRULE:") + c.rule)
                 ->GetRecurrencePattern();
    EXPECT_EQ(p->DayOfWeekMask(), c.mask);
    EXPECT_EQ(p->DayOfMonth(), c.day_of_month);
    EXPECT_DOUBLE_EQ(p->PatternStartDate(), At(2026, 3, 1));
    EXPECT_NEAR(p->StartTime(), EncodeTime(18, 0), 1e-9);
  }
}

TEST_F(ICalStoreTest, RulesNoPatternCanExpressAreReportedOnThePattern) {
  // These rules are an hourly frequency, a negative month day, two month days, several hours, a
  // weekday with no ordinal in a monthly rule, and a two-week rule that sets WKST=SU.
  for (const char* rule : {"FREQ=HOURLY", "FREQ=MONTHLY;BYMONTHDAY=-1",
                           "FREQ=MONTHLY;BYMONTHDAY=1,15", "FREQ=DAILY;BYHOUR=9,17",
                           "FREQ=MONTHLY;BYDAY=TU", "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE;WKST=SU"}) {
    SCOPED_TRACE(rule);
    auto item = Event(std::string("SUMMARY:x\nDTSTART:20260302T090000\nRRULE:") + rule);
    EXPECT_TRUE(item->IsRecurring());
    EXPECT_DOUBLE_EQ(item->Start(), At(2026, 3, 2, 9));
    // The item still recurs and keeps its Start; only asking for a pattern throws.
    EXPECT_THROW(item->GetRecurrencePattern(), EOleException);
  }
}

// Task dates are days without a time. DTSTART 08:00 gives 5 January at midnight. DUE 03:00Z on 10
// January is 22:00 EST on the 9th, so DueDate is the 9th. Either STATUS:COMPLETED or a COMPLETED
// timestamp marks the task complete. Reminders are as follows. An absolute trigger at 14:00Z is
// 09:00 EST. End-relative -PT1H against DUE 17:00 gives 16:00. Start-relative -PT15M against
// DTSTART 08:00 gives 07:45. A start-relative trigger on a task with no DTSTART sets no reminder.
TEST_F(ICalStoreTest, TaskDatesStateAndReminder) {
  const std::string alarm = "BEGIN:VALARM\nACTION:DISPLAY\nDESCRIPTION:r\n";
  struct Case {
    std::string lines;
    TDateTime start, due;
    bool complete, reminder_set;
    TDateTime reminder;
    bool recurring;
  } cases[] = {
      {"SUMMARY:No dates", kNoDate, kNoDate, false, false, kNoDate, false},
      {"DUE;VALUE=DATE:20260110", kNoDate, At(2026, 1, 10), false, false, kNoDate, false},
      {"DTSTART:20260105T080000\nDUE:20260110T170000", At(2026, 1, 5), At(2026, 1, 10), false,
       false, kNoDate, false},
      {"DUE:20260110T030000Z", kNoDate, At(2026, 1, 9), false, false, kNoDate, false},
      {"STATUS:COMPLETED", kNoDate, kNoDate, true, false, kNoDate, false},
      {"COMPLETED:20260101T120000Z", kNoDate, kNoDate, true, false, kNoDate, false},
      {"STATUS:NEEDS-ACTION", kNoDate, kNoDate, false, false, kNoDate, false},
      {"DUE;VALUE=DATE:20260110\n" + alarm + "TRIGGER;VALUE=DATE-TIME:20260109T140000Z\nEND:VALARM",
       kNoDate, At(2026, 1, 10), false, true, At(2026, 1, 9, 9), false},
      {"DUE:20260110T170000\n" + alarm + "TRIGGER;RELATED=END:-PT1H\nEND:VALARM", kNoDate,
       At(2026, 1, 10), false, true, At(2026, 1, 10, 16), false},
      {"DTSTART:20260105T080000\n" + alarm + "TRIGGER:-PT15M\nEND:VALARM", At(2026, 1, 5), kNoDate,
       false, true, At(2026, 1, 5, 7, 45), false},
      {"DUE:20260110T170000\n" + alarm + "TRIGGER:-PT15M\nEND:VALARM", kNoDate, At(2026, 1, 10),
       false, false, kNoDate, false},
      {"DUE;VALUE=DATE:20260110\nRRULE:FREQ=WEEKLY", kNoDate, At(2026, 1, 10), false, false,
       kNoDate, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    auto task = Task(c.lines);
    EXPECT_DOUBLE_EQ(task->StartDate(), c.start);
    EXPECT_DOUBLE_EQ(task->DueDate(), c.due);
    EXPECT_EQ(task->Complete(), c.complete);
    EXPECT_EQ(task->ReminderSet(), c.reminder_set);
    // kMinute / 60 allows one second of rounding in the reminder time.
    EXPECT_NEAR(task->ReminderTime(), c.reminder, kMinute / 60);
    EXPECT_EQ(task->IsRecurring(), c.recurring);
  }
}

// A weekly series of three starts on 5 January, due the 7th. Each skip moves both dates on by one
// occurrence (7 days) and rewrites the file. COUNT drops by one per skip, so 12 and 19 January
// with COUNT=2 still end on the same last occurrence as before.
TEST_F(ICalStoreTest, SkipRecurrenceMovesTheTaskAndWritesItsFile) {
  auto task = Task(
      "SUMMARY:Water plants\nDTSTART;VALUE=DATE:20260105\nDUE;VALUE=DATE:20260107\n"
      "RRULE:FREQ=WEEKLY;COUNT=3");
  // SkipRecurrence returns true when a next occurrence exists and the task has moved to it.
  ASSERT_TRUE(task->SkipRecurrence());
  EXPECT_DOUBLE_EQ(task->StartDate(), At(2026, 1, 12));
  EXPECT_DOUBLE_EQ(task->DueDate(), At(2026, 1, 14));
  std::string text = ReadFileBytes(TaskFile());
  EXPECT_NE(text.find("DTSTART;VALUE=DATE:20260112"), std::string::npos) << text;
  EXPECT_NE(text.find("DUE;VALUE=DATE:20260114"), std::string::npos) << text;
  EXPECT_NE(text.find("COUNT=2"), std::string::npos) << text;
  EXPECT_NE(text.find("SUMMARY:Water plants"), std::string::npos) << text;

  // After the second skip the task starts on 19 January, which is the last occurrence.
  ASSERT_TRUE(task->SkipRecurrence());
  EXPECT_DOUBLE_EQ(task->StartDate(), At(2026, 1, 19));
  const std::string last = ReadFileBytes(TaskFile());
  // At the last occurrence the skip returns false, and the file and the dates stay byte-for-byte
  // and value-for-value as they were.
  EXPECT_FALSE(task->SkipRecurrence());  // the third of three occurrences has no next
  EXPECT_EQ(ReadFileBytes(TaskFile()), last);
  EXPECT_DOUBLE_EQ(task->StartDate(), At(2026, 1, 19));

  // A fresh read of the folder sees the file as written; nothing else is left there.
  EXPECT_DOUBLE_EQ(FolderItems(*store_, kFolderTasks)->Item(1)->DueDate(), At(2026, 1, 21));
  // Counts every entry in the tasks directory, including any temporary or backup file a write
  // might leave.
  int files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(paths_.tasks)) {
    ++files;
  }
  EXPECT_EQ(files, 1);
}

// The Berlin case goes from 5 January to the 6th at 09:00 Berlin time, which is 03:00 NY. Its DUE
// at 17:00 Berlin is 11:00 NY, also on the 6th, and is written back with its TZID and Berlin wall
// time. A task with only DUE moves by a month. An EXDATE on the 6th makes the skip land on the
// 7th. A UTC start is written back in UTC form.
TEST_F(ICalStoreTest, SkipRecurrenceCases) {
  struct Case {
    std::string lines;
    TDateTime start, due;
    const char* written;
  } cases[] = {
      {"DTSTART;TZID=Europe/Berlin:20260105T090000\nDUE;TZID=Europe/Berlin:20260105T170000\n"
       "RRULE:FREQ=DAILY",
       At(2026, 1, 6), At(2026, 1, 6), "DUE;TZID=Europe/Berlin:20260106T170000"},
      {"DUE;VALUE=DATE:20260110\nRRULE:FREQ=MONTHLY", kNoDate, At(2026, 2, 10),
       "DUE;VALUE=DATE:20260210"},
      {"DTSTART;VALUE=DATE:20260105\nRRULE:FREQ=DAILY\nEXDATE;VALUE=DATE:20260106", At(2026, 1, 7),
       kNoDate, "DTSTART;VALUE=DATE:20260107"},
      {"DTSTART:20260105T090000Z\nRRULE:FREQ=WEEKLY;UNTIL=20260201T000000Z", At(2026, 1, 12),
       kNoDate, "DTSTART:20260112T090000Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    auto task = Task("SUMMARY:t\n" + c.lines);
    // Each case skips exactly once and then checks both dates and one written line.
    ASSERT_TRUE(task->SkipRecurrence());
    EXPECT_DOUBLE_EQ(task->StartDate(), c.start);
    EXPECT_DOUBLE_EQ(task->DueDate(), c.due);
    const std::string text = ReadFileBytes(TaskFile());
    EXPECT_NE(text.find(c.written), std::string::npos) << text;
  }
}

// Daily from 5 January until the 6th gives two occurrences. The first skip reaches the 6th, and
// the second finds nothing after it and leaves the date there.
TEST_F(ICalStoreTest, SkipRecurrenceEndsWithUntil) {
  auto task = Task("DTSTART;VALUE=DATE:20260105\nRRULE:FREQ=DAILY;UNTIL=20260106");
  EXPECT_TRUE(task->SkipRecurrence());
  EXPECT_FALSE(task->SkipRecurrence());
  EXPECT_DOUBLE_EQ(task->StartDate(), At(2026, 1, 6));
}

// Here the tasks path is one .ics file holding two VTODOs, not a directory. Write builds the store
// after paths_.tasks changes, so the store reads that file.
TEST_F(ICalStoreTest, SkipRecurrenceInASingleTaskFileChangesOnlyThatTask) {
  paths_.tasks = dir_ / "tasks.ics";
  Write(paths_.tasks,
        "BEGIN:VTODO\nUID:a\nSUMMARY:First\nDUE;VALUE=DATE:20260301\nRRULE:FREQ=DAILY\nEND:VTODO\n"
        "BEGIN:VTODO\nUID:b\nSUMMARY:Second\nDUE;VALUE=DATE:20260110\nRRULE:FREQ=WEEKLY\n"
        "END:VTODO");
  auto items = FolderItems(*store_, kFolderTasks);
  ASSERT_EQ(items->Count(), 2);
  // Skipping the second task (weekly, due 10 January) moves it to the 17th. The first task's DUE
  // of 1 March must survive in the shared file.
  ASSERT_TRUE(items->Item(2)->SkipRecurrence());

  const std::string text = ReadFileBytes(paths_.tasks);
  EXPECT_NE(text.find("DUE;VALUE=DATE:20260301"), std::string::npos) << text;
  EXPECT_NE(text.find("DUE;VALUE=DATE:20260117"), std::string::npos) << text;
  // A new read of the folder keeps both tasks, in the same order, with the changed dates.
  auto again = FolderItems(*store_, kFolderTasks);
  ASSERT_EQ(again->Count(), 2);
  EXPECT_EQ(again->Item(1)->Subject(), "First");
  EXPECT_DOUBLE_EQ(again->Item(1)->DueDate(), At(2026, 3, 1));
  EXPECT_DOUBLE_EQ(again->Item(2)->DueDate(), At(2026, 1, 17));
}

// The file is written directly, not through Calendar, so its exact bytes can be compared after the
// skip.
TEST_F(ICalStoreTest, SkipRecurrenceChangesOnlyTheTasksDateLines) {
  // Lines libical cannot read or would drop, LF line ends and folding stay as written.
  const std::string head =
      "BEGIN:VCALENDAR\nVERSION:2.0\nBEGIN:VTODO\nUID:t1\nSUMMARY:Pay\n  the rent\n"
      "X-FOO;BAR=1:baz\nCREATED:not-a-date\n";
  const std::string tail =
      "BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER;RELATED=END:-PT1H\nEND:VALARM\n"
      "END:VTODO\nEND:VCALENDAR\n";
  WriteFileBytes(TaskFile(), head +
                                 "DTSTART;VALUE=DATE:20260101\nDUE;VALUE=DATE:20260103\n"
                                 "RRULE:FREQ=MONTHLY;COUNT=4;BYMONTHDAY=1\n" +
                                 tail);
  // A new store is needed because the file was written after any earlier store was built.
  store_ = std::make_unique<LocalStore>(paths_);
  auto task = FolderItems(*store_, kFolderTasks)->Item(1);
  // The folded continuation "  the rent" loses one leading space when unfolded, which gives "Pay
  // the rent".
  EXPECT_EQ(task->Subject(), "Pay the rent");
  ASSERT_TRUE(task->SkipRecurrence());
  // Monthly on the 1st from 1 January moves to 1 February, and the due date keeps its two-day gap
  // (3 January becomes 3 February). COUNT goes from 4 to 3, and every other byte, the alarm
  // included, is unchanged.
  EXPECT_EQ(ReadFileBytes(TaskFile()), head +
                                           "DTSTART;VALUE=DATE:20260201\nDUE;VALUE=DATE:20260203\n"
                                           "RRULE:FREQ=MONTHLY;COUNT=3;BYMONTHDAY=1\n" +
                                           tail);
}

// The task file is a symbolic link to a file in another directory.
TEST_F(ICalStoreTest, SkipRecurrenceWritesThroughASymbolicLink) {
  const std::filesystem::path real = dir_ / "synced" / "task.ics";
  std::filesystem::create_directories(real.parent_path());
  WriteFileBytes(real, Calendar("BEGIN:VTODO\nUID:t1\nDUE;VALUE=DATE:20260110\nRRULE:FREQ=DAILY\n"
                                "END:VTODO"));
  std::filesystem::create_symlink(real, TaskFile());
  store_ = std::make_unique<LocalStore>(paths_);
  ASSERT_TRUE(FolderItems(*store_, kFolderTasks)->Item(1)->SkipRecurrence());
  // The link must still be a link after the write, and the new DUE must appear in the file it
  // points to.
  EXPECT_TRUE(std::filesystem::is_symlink(TaskFile()));
  EXPECT_NE(ReadFileBytes(real).find("DUE;VALUE=DATE:20260111"), std::string::npos);
}

// After the task is read, its file is replaced by one holding a different task with UID
// someone-else, so the task the item came from is no longer in the file.
TEST_F(ICalStoreTest, SkipRecurrenceOfAVanishedTaskRaisesAndWritesNothing) {
  auto task = Task("DUE;VALUE=DATE:20260110\nRRULE:FREQ=DAILY");
  const std::string other =
      Calendar("BEGIN:VTODO\nUID:someone-else\nDUE;VALUE=DATE:20260110\nEND:VTODO");
  WriteFileBytes(TaskFile(), other);
  // The skip must throw and must leave the replaced contents exactly as they were.
  EXPECT_THROW(task->SkipRecurrence(), EOleException);
  EXPECT_EQ(ReadFileBytes(TaskFile()), other);
}

}  // namespace
}  // namespace velloran::testkit
