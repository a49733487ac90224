// The task and e-mail memories: TASK.CLD and EMAIL.CLD byte for byte, the
// task entry the scan builds, add-or-refresh, and the e-mail memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/shortstring.h"
#include "notify/dispatchrules.h"
#include "notify/emaillist.h"
#include "notify/tasklist.h"
#include "stateloadcase.h"
#include "support/casename.h"
#include "support/tempdir.h"

namespace velloran {
namespace {

using testkit::CheckStateFileLoad;
using testkit::LoadCase;
using testkit::PrintTo;

namespace fs = std::filesystem;
using testkit::ReadFileBytes;
using testkit::TempDir;
using testkit::WriteFileBytes;

// --- fixture bytes, laid out by hand --------------------------------------

const std::string kHeader("\x15\x00\x00\x00", 4);
// Little-endian IEEE 754 doubles.
const std::string k0("\x00\x00\x00\x00\x00\x00\x00\x00", 8);
// Each constant is matched in the tests with the number its name gives, for example k46369 with a
// StartDate of 46369.0.
const std::string k46369("\x00\x00\x00\x00\x20\xa4\xe6\x40", 8);
const std::string k46370("\x00\x00\x00\x00\x40\xa4\xe6\x40", 8);
const std::string k46370_375("\x00\x00\x00\x00\x4c\xa4\xe6\x40", 8);
const std::string k46370_5("\x00\x00\x00\x00\x50\xa4\xe6\x40", 8);
const std::string k46371("\x00\x00\x00\x00\x60\xa4\xe6\x40", 8);
const std::string k46371_25("\x00\x00\x00\x00\x68\xa4\xe6\x40", 8);
// Used as a due date that the reader has to treat as impossible.
const std::string kNaN("\x00\x00\x00\x00\x00\x00\xf8\x7f", 8);

// A 256-byte text field: length byte, the text, then `tail` repeated up to
// 255 bytes (what an earlier version left in the unused bytes).
std::string TextField(const std::string& text, const std::string& tail = std::string(1, '\0')) {
  // The length byte goes first and the text follows it.
  std::string field(1, static_cast<char>(text.size()));
  field += text;
  while (field.size() < 256) field += tail;
  // The tail loop can overshoot by up to tail.size() - 1 bytes, so the field is trimmed to 256;
  // for "taxes:12/14/26" with "junk", 15 bytes plus 61 copies give 259, cut back to 256.
  return field.substr(0, 256);
}

// 256 text bytes, six 8-byte dates and three 1-byte flags, 307 bytes in all; each char argument is
// appended as a single byte, in the order the file stores them.
std::string TaskRecord(const std::string& text, const std::string& start, const std::string& due,
                       const std::string& next, const std::string& before,
                       const std::string& notice, char notified, char pre_notified,
                       const std::string& notified_at, char complete,
                       const std::string& tail = std::string(1, '\0')) {
  return TextField(text, tail) + start + due + next + before + notice + notified + pre_notified +
         notified_at + complete;
}

// 256 text bytes plus one 8-byte date, 264 bytes per record.
std::string EmailRecord(const std::string& text, const std::string& first_seen,
                        const std::string& tail = std::string(1, '\0')) {
  return TextField(text, tail) + first_seen;
}

// Two records in list order, with leftovers after their texts.
const std::string kReport = TaskRecord("Report:12/15/26", k46369, k46371, k46370_375, k46370,
                                       k46370_375, 1, 0, k46370_5, 0, "\xAA\x55");
// Its "junk" tail and Report's "\xAA\x55" differ, so a round trip that zero-filled the unused
// bytes would be caught.
const std::string kTaxes =
    TaskRecord("taxes:12/14/26", k0, k46370, k0, k46369, k46370, 0, 1, k46369, 1, "junk");
const std::string kTwoTasks = kReport + kTaxes;

// Keys in index order, which is how the tests read the list's order.
std::vector<std::string> Keys(const TTaskList& list) {
  std::vector<std::string> keys;
  for (int i = 0; i < list.Count(); ++i) keys.push_back(list.Key(i));
  return keys;
}

// --- TASK.CLD -------------------------------------------------------------

TEST(TaskFile, ReadsEveryFieldOfAHandMadeFile) {
  ASSERT_EQ(kReport.size(), 307u);
  TempDir dir;
  WriteFileBytes(dir / "TASK.CLD", kHeader + kTwoTasks);
  TTaskList list;

  ASSERT_EQ(ReadTaskFile(dir / "TASK.CLD", list), StateFileLoad::kLoaded);

  // Keys are the record texts, in the same order as in the file.
  ASSERT_EQ(Keys(list), (std::vector<std::string>{"Report:12/15/26", "taxes:12/14/26"}));
  const TTaskEvent& report = *list.Object(0);
  EXPECT_EQ(report.StartDate, 46369.0);
  EXPECT_EQ(report.DueDay, 46371.0);
  EXPECT_EQ(report.NextReminder, 46370.375);
  EXPECT_EQ(report.DayBeforeDue, 46370.0);
  EXPECT_EQ(report.NoticeTime, 46370.375);
  EXPECT_TRUE(report.Notified);
  EXPECT_FALSE(report.PreNotified);
  EXPECT_EQ(report.NotifiedAt, 46370.5);
  EXPECT_FALSE(report.Complete);
  const TTaskEvent& taxes = *list.Object(1);
  EXPECT_EQ(taxes.StartDate, 0.0);
  EXPECT_EQ(taxes.DueDay, 46370.0);
  EXPECT_FALSE(taxes.Notified);
  EXPECT_TRUE(taxes.PreNotified);
  EXPECT_EQ(taxes.NotifiedAt, 46369.0);
  EXPECT_TRUE(taxes.Complete);
}

// Passes only if the list keeps each record's raw bytes after the text and writes them back
// unchanged.
TEST(TaskFile, ALoadedFileIsSavedBackByteForByte) {
  TempDir dir;
  const std::string bytes = kHeader + kTwoTasks;
  WriteFileBytes(dir / "TASK.CLD", bytes);
  TTaskList list;
  ReadTaskFile(dir / "TASK.CLD", list);

  WriteTaskFile(dir / "saved.CLD", list);

  EXPECT_EQ(ReadFileBytes(dir / "saved.CLD"), bytes) << "the leftovers after a text stay too";
}

// The report task was added second yet is written first, so the file follows the list's own order
// of keys, not the order of Add; new entries get zero-filled tails.
TEST(TaskFile, NewEntriesAreWrittenInListOrderWithZerosAfterTheirText) {
  TempDir dir;
  TTaskList list;
  auto taxes = NewTaskEntry("taxes", kNoDate, 46370.0, 0);
  auto report = NewTaskEntry("Report", 46369.0, 46371.0, 46370.375);
  report->Notified = true;
  report->NotifiedAt = 46370.5;
  ASSERT_EQ(report->Text, "Report:" + ShortDateText(46371.0));
  const std::string report_text = report->Text;
  const std::string taxes_text = taxes->Text;
  list.Add(taxes_text, taxes);
  list.Add(report_text, report);

  WriteTaskFile(dir / "TASK.CLD", list);

  // The bytes the writer emits for kNoDate as the taxes task's start date; DayBeforeDue is 46369,
  // one day before the due day, and with no reminder NoticeTime equals the due day, 46370.
  const std::string kNoDateBytes("\x00\x00\x00\x00\xdc\xfd\x2c\x41", 8);
  EXPECT_EQ(ReadFileBytes(dir / "TASK.CLD"),
            kHeader +
                TaskRecord(report_text, k46369, k46371, k46370_375, k46370, k46370_375, 1, 0,
                           k46370_5, 0) +
                TaskRecord(taxes_text, kNoDateBytes, k46370, k0, k46369, k46370, 0, 0, k0, 0));
}

// The save must throw EStateFileError and leave whatever stood at the target path in place.
TEST(TaskFile, AFailedSaveLeavesTheOldFile) {
  TempDir dir;
  // A folder standing where the file should go cannot be replaced by a file.
  fs::create_directory(dir / "TASK.CLD");
  TTaskList list;
  auto entry = NewTaskEntry("Report", 0, 46371.0, 0);
  list.Add("x", entry);
  EXPECT_THROW(WriteTaskFile(dir / "TASK.CLD", list), EStateFileError);
  EXPECT_TRUE(fs::is_directory(dir / "TASK.CLD"));
}

class TaskFileLoad : public ::testing::TestWithParam<LoadCase> {};

// Each case supplies the file's bytes, whether the file is written at all, the expected result or
// error text, and the keys that should be loaded.
TEST_P(TaskFileLoad, LoadsWhatCanBeReadAndReportsTheRest) {
  CheckStateFileLoad<TTaskList>(GetParam(), "TASK.CLD", ReadTaskFile);
}

// A cut-off last record keeps the whole records before it (307 + 300 bytes gives record 1 and a
// 300-byte record 2); one trailing byte counts as a third record of 1 byte; a NaN date drops that
// record only; and a key differing only in case is dropped without any error.
INSTANTIATE_TEST_SUITE_P(
    Cases, TaskFileLoad,
    ::testing::Values(
        LoadCase{"NoFile", "", false, StateFileLoad::kMissing, nullptr, {}},
        LoadCase{"HeaderOnly", kHeader, true, StateFileLoad::kLoaded, nullptr, {}},
        LoadCase{"EmptyFile", "", true, {}, "header is cut short (0 of 4 bytes)", {}},
        LoadCase{"ForeignHeader",
                 std::string("\x16\x00\x00\x00", 4) + kTwoTasks,
                 true,
                 StateFileLoad::kForeignHeader,
                 nullptr,
                 {}},
        LoadCase{"LastRecordCutShort",
                 kHeader + kTwoTasks.substr(0, 307 + 300),
                 true,
                 {},
                 "record 2 is cut short (300 of 307 bytes)",
                 {"Report:12/15/26"}},
        LoadCase{"OneByteTooMany",
                 kHeader + kTwoTasks + "x",
                 true,
                 {},
                 "record 3 is cut short (1 of 307 bytes)",
                 {"Report:12/15/26", "taxes:12/14/26"}},
        LoadCase{"ImpossibleDateLeftOut",
                 kHeader + TaskRecord("bad", k0, kNaN, k0, k0, k0, 0, 0, k0, 0) + kTwoTasks,
                 true,
                 {},
                 "1 record with an impossible date left out",
                 {"Report:12/15/26", "taxes:12/14/26"}},
        LoadCase{
            "SecondOfTwoKeysDifferingInCaseDropped",
            kHeader + kTaxes + TaskRecord("TAXES:12/14/26", k0, k46371, k0, k0, k0, 0, 0, k0, 0),
            true,
            StateFileLoad::kLoaded,
            nullptr,
            {"taxes:12/14/26"}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- EMAIL.CLD ------------------------------------------------------------

TEST(EmailFile, ReadsAHandMadeFileAndSavesItBackByteForByte) {
  // The first record has a non-zero tail and the second has non-ASCII bytes, and both must come
  // back byte for byte.
  TempDir dir;
  const std::string bytes = kHeader + EmailRecord("Server down", k46370_375, "\x01\x02\x03") +
                            EmailRecord("\xC3\xA9tat urgent", k46371_25);
  // 4 header bytes plus two 264-byte records, 532 in all.
  ASSERT_EQ(bytes.size(), 4u + 2 * 264);
  WriteFileBytes(dir / "EMAIL.CLD", bytes);
  TEmailList list;

  ASSERT_EQ(ReadEmailFile(dir / "EMAIL.CLD", list), StateFileLoad::kLoaded);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Object(0)->Text, "Server down");
  EXPECT_EQ(list.Object(0)->FirstSeen, 46370.375);
  EXPECT_EQ(list.Object(1)->Text, "\xC3\xA9tat urgent");
  EXPECT_EQ(list.Object(1)->FirstSeen, 46371.25);

  WriteEmailFile(dir / "saved.CLD", list);
  EXPECT_EQ(ReadFileBytes(dir / "saved.CLD"), bytes);
}

// ADD_FAILURE is used instead of FAIL so the checks on the list still run: the record read before
// the cut-short one must stay in the list after the error.
TEST(EmailFile, ACutShortFileKeepsTheWholeRecordsAndSaysWhatWentWrong) {
  TempDir dir;
  WriteFileBytes(dir / "EMAIL.CLD",
                 kHeader + EmailRecord("one", k46370) + EmailRecord("two", k46371).substr(0, 260));
  TEmailList list;
  try {
    ReadEmailFile(dir / "EMAIL.CLD", list);
    ADD_FAILURE() << "no error raised";
  } catch (const EStateFileError& e) {
    EXPECT_NE(std::string(e.what()).find("record 2 is cut short (260 of 264 bytes)"),
              std::string::npos)
        << e.what();
  }
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Object(0)->Text, "one");
}

TEST(EmailFile, SavedEntriesReadBackExactly) {
  TempDir dir;
  TEmailList saved;
  // A 300-character text and an empty one with a negative date; the file still holds two
  // fixed-size records.
  RememberEmail(saved, std::string(300, 'L'), 46370.123456789);
  RememberEmail(saved, "", -0.5);
  WriteEmailFile(dir / "EMAIL.CLD", saved);
  EXPECT_EQ(ReadFileBytes(dir / "EMAIL.CLD").size(), 4u + 2 * 264);

  TEmailList loaded;
  ASSERT_EQ(ReadEmailFile(dir / "EMAIL.CLD", loaded), StateFileLoad::kLoaded);
  ASSERT_EQ(loaded.Count(), 2);
  // The texts are compared with what the list kept, not with the 300-character input, and the
  // dates must match exactly, the fractional part and the sign included.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(loaded.Object(i)->Text, saved.Object(i)->Text);
    EXPECT_EQ(loaded.Object(i)->FirstSeen, saved.Object(i)->FirstSeen);
  }
}

// --- the e-mail memory ----------------------------------------------------

TEST(EmailMemory, ASubjectIsForwardedOnceIgnoringCaseAndBeyond255Characters) {
  // The second call is a case-insensitive duplicate, so it returns false and leaves the first
  // FirstSeen of 46370.0.
  TEmailList list;
  EXPECT_TRUE(RememberEmail(list, "Server Down", 46370.0));
  EXPECT_FALSE(RememberEmail(list, "server down", 46370.1));
  EXPECT_EQ(list.Object(0)->FirstSeen, 46370.0);

  // Only the first 255 characters form the key, so a subject that agrees with this one in those
  // characters, ignoring case, counts as already seen.
  const std::string long_subject = std::string(255, 'a') + "first";
  EXPECT_TRUE(RememberEmail(list, long_subject, 46370.0));
  EXPECT_FALSE(RememberEmail(list, std::string(255, 'A') + "second", 46370.0))
      << "agrees in the first 255 characters";
  // The a-key sits at index 0 although it was added after "Server Down", so the index follows key
  // order rather than insertion.
  EXPECT_EQ(list.Key(0), std::string(255, 'a'));
  EXPECT_EQ(list.Count(), 2);
}

// One day and one minute old is dropped, while exactly one day old is kept; PruneEmails returns
// how many entries it removed.
TEST(EmailMemory, PruneForgetsWhatWasForwardedMoreThanADayAgo) {
  constexpr TDateTime kNow = 46371.5;
  TEmailList list;
  RememberEmail(list, "a day and a minute ago", kNow - 1.0 - kOneMinute);
  RememberEmail(list, "exactly a day ago", kNow - 1.0);
  RememberEmail(list, "an hour ago", kNow - kOneHour);

  EXPECT_EQ(PruneEmails(list, kNow), 1);

  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Find("a day and a minute ago"), -1);
}

// --- the task entry -------------------------------------------------------

struct DueDayCase {
  const char* name;
  TDateTime due;
  TDateTime day;
};

class TaskDueDays : public ::testing::TestWithParam<DueDayCase> {};

// 9:30 is about 0.396 of a day, and adding 0.1 gives about 0.496, which rounds to 46370; 9:40 is
// about 0.403, giving about 0.503 and so 46371; 23:00 becomes about 1.058 and so 46371.
TEST_P(TaskDueDays, DueDatePlusATenthRoundedToAWholeDay) {
  EXPECT_EQ(TaskDueDay(GetParam().due), GetParam().day);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TaskDueDays,
    ::testing::Values(DueDayCase{"Midnight", 46370.0, 46370.0},
                      DueDayCase{"HalfPastNine", 46370.0 + EncodeTime(9, 30), 46370.0},
                      DueDayCase{"TwentyToTen", 46370.0 + EncodeTime(9, 40), 46371.0},
                      DueDayCase{"ElevenAtNight", 46370.0 + EncodeTime(23, 0), 46371.0},
                      DueDayCase{"NoDate", kNoDate, kNoDate}),
    [](const auto& info) { return std::string(info.param.name); });

// A due time of 23:00 on 46371 rounds to the due day 46372, which also goes into the text;
// DayBeforeDue is one day earlier, and NoticeTime takes the reminder when one is given, otherwise
// the due day.
TEST(TaskEntry, NoticeTimeIsTheReminderOrElseTheDueDay) {
  const auto with_reminder = NewTaskEntry("Call", 46369.0, 46371.0 + EncodeTime(23, 0), 46370.375);
  EXPECT_EQ(with_reminder->Text, "Call:" + ShortDateText(46372.0));
  EXPECT_EQ(with_reminder->StartDate, 46369.0);
  EXPECT_EQ(with_reminder->DueDay, 46372.0);
  EXPECT_EQ(with_reminder->DayBeforeDue, 46371.0);
  EXPECT_EQ(with_reminder->NextReminder, 46370.375);
  EXPECT_EQ(with_reminder->NoticeTime, 46370.375);
  EXPECT_FALSE(with_reminder->Notified || with_reminder->PreNotified || with_reminder->Complete);

  const auto without = NewTaskEntry("Call", kNoDate, 46371.0, 0);
  EXPECT_EQ(without->NextReminder, 0.0);
  EXPECT_EQ(without->NoticeTime, 46371.0);
}

// 200 two-byte characters make 400 bytes before the date; 255 bytes would split the 128th
// character, so the cut lands at 254.
TEST(TaskEntry, TheTextIsCutTo255BytesAtACharacterBoundary) {
  std::string subject;
  for (int i = 0; i < 200; ++i) subject += "\xC3\xA9";
  const auto entry = NewTaskEntry(subject, 0, 46371.0, 0);
  EXPECT_EQ(entry->Text, ToShortString(subject + ":" + ShortDateText(46371.0)));
  EXPECT_EQ(entry->Text.size(), 254u);
}

// Call's lambda holds this, so the recorder must outlive every use of the returned callback; each
// call appends one line.
struct LogRecorder {
  std::vector<std::string> lines;
  std::function<void(const std::string&)> Call() {
    return [this](const std::string& line) { lines.push_back(line); };
  }
};

// At 10:00 on 46370 a task due tomorrow is always added; one due today is added only when the
// sixth argument is true; and one with a 15:00 alarm is added only when the seventh argument is
// true; only added tasks are logged, as "Adding Task:" plus the given name.
TEST(TaskList, AddOrRefreshAddsCurrentTasksAndPastDueOnesOnlyForReminders) {
  const TDateTime kNow = 46370.0 + EncodeTime(10, 0);
  LogRecorder log;
  TTaskList list;

  EXPECT_EQ(AddOrRefreshTask(list, NewTaskEntry("Tomorrow", 0, 46371.0, 0), "Tomorrow", false, kNow,
                             false, false, log.Call()),
            TaskOffer::kAdded);
  EXPECT_EQ(AddOrRefreshTask(list, NewTaskEntry("Today", 0, 46370.0, 0), "Today", false, kNow,
                             false, true, log.Call()),
            TaskOffer::kDiscarded)
      << "due already, no alarm and no past-due reminders wanted";
  EXPECT_EQ(AddOrRefreshTask(list, NewTaskEntry("Today", 0, 46370.0, 0), "Today", false, kNow, true,
                             false, log.Call()),
            TaskOffer::kAdded);
  const TDateTime three_pm = 46370.0 + EncodeTime(15, 0);
  EXPECT_EQ(AddOrRefreshTask(list, NewTaskEntry("Alarm", 0, 46370.0, three_pm), "Alarm", false,
                             kNow, false, false, log.Call()),
            TaskOffer::kDiscarded)
      << "an alarm of its own, but no reminder notice wanted";
  EXPECT_EQ(AddOrRefreshTask(list, NewTaskEntry("Alarm", 0, 46370.0, three_pm), "Alarm", false,
                             kNow, false, true, log.Call()),
            TaskOffer::kAdded)
      << "due today with an alarm of its own at 15:00";
  EXPECT_EQ(log.lines, (std::vector<std::string>{"Adding Task:Tomorrow", "Adding Task:Today",
                                                 "Adding Task:Alarm"}));
  EXPECT_EQ(list.Count(), 3);
}

// The later offer matches "Report" case-insensitively and updates the existing object in place,
// which is why the reference taken earlier sees the change: the flags, NextReminder and NoticeTime
// stay (46370.4 is ignored), the text keeps its original case, and Complete comes from the new
// entry.
TEST(TaskList, AKnownTaskKeepsItsFlagsAndTimesAndTakesTheCompleteState) {
  constexpr TDateTime kNow = 46370.5;
  LogRecorder log;
  TTaskList list;
  AddOrRefreshTask(list, NewTaskEntry("Report", 0, 46371.0, 46370.375), "Report", false, kNow,
                   false, false, log.Call());
  TTaskEvent& known = *list.Object(0);
  known.Notified = true;
  known.NextReminder = 46371.5;
  known.Complete = true;

  EXPECT_EQ(AddOrRefreshTask(list, NewTaskEntry("REPORT", 0, 46371.0, 46370.4), "REPORT", false,
                             kNow, false, false, log.Call()),
            TaskOffer::kRefreshed);

  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(known.Text, "Report:" + ShortDateText(46371.0));
  EXPECT_TRUE(known.Notified);
  EXPECT_EQ(known.NextReminder, 46371.5);
  EXPECT_EQ(known.NoticeTime, 46370.375);
  EXPECT_FALSE(known.Complete);
  // The log uses the name passed in, not the stored text.
  EXPECT_EQ(log.lines.back(), "Repeat:REPORT");
}

// --- the period table -----------------------------------------------------

TEST(RemindPeriods, TheFourPeriodsAndNothingForAnyOtherValue) {
  // Periods are in days: an hour, half a day, a day and a week for indexes 0 to 3, and no period
  // for any index outside that range.
  EXPECT_EQ(RemindPeriod(0), kOneHour);
  EXPECT_EQ(RemindPeriod(1), 0.5);
  EXPECT_EQ(RemindPeriod(2), 1.0);
  EXPECT_EQ(RemindPeriod(3), 7.0);
  EXPECT_EQ(RemindPeriod(7), std::nullopt);
  EXPECT_EQ(RemindPeriod(-1), std::nullopt);
}

}  // namespace
}  // namespace velloran
