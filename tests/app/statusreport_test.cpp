// velloran --status on fixture state folders.
#include "app/statusreport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "app/settings.h"
#include "app/storekey.h"
#include "notify/emaillist.h"
#include "notify/notifylist.h"
#include "notify/tasklist.h"
#include "platform/localstore/storetestkit.h"
#include "platform/localstore/syncstatus.h"
#include "support/tempdir.h"

namespace velloran {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testkit::ReadFileBytes;
using testkit::TempDir;
using testkit::WriteFileBytes;

namespace fs = std::filesystem;

// Wraps `body` in the calendar header and footer lines with CRLF breaks, so events and tasks both
// parse as whole calendar objects.
std::string Calendar(const std::string& body) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + body + "END:VCALENDAR\r\n";
}

// One event per calendar, so each .ics file in a folder counts as one event: the two files of
// WriteSources give the "2 events" line.
std::string Event(const std::string& uid) {
  return Calendar("BEGIN:VEVENT\r\nUID:" + uid +
                  "\r\nDTSTART:20260310T150000\r\nSUMMARY:Review\r\nEND:VEVENT\r\n");
}

// A task is open unless `done` adds the COMPLETED status; three tasks with only the second done
// give 2 open of 3.
std::string Task(const std::string& uid, bool done) {
  return "BEGIN:VTODO\r\nUID:" + uid + "\r\nSUMMARY:Task " + uid + "\r\n" +
         (done ? "STATUS:COMPLETED\r\n" : "") + "END:VTODO\r\n";
}

// Each test builds its own fixture state under `dir_` and asks for the report at the fixed time
// `now_`, so nothing is read from the user's real folders.
class Status : public ::testing::Test {
 protected:
  // Fixes the clock at 09:00, inside the 07:00 to 19:00 window the first test expects, so the
  // reminder states and next notices can be worked out from that hour.
  Status() : now_(EncodeDate(2026, 3, 10) + EncodeTime(9, 0)) {}

  // The settings store file and the state folder the report reads; both sit in the temporary
  // folder, so a test can check whether reading created either.
  StatusPlaces Places() const { return {dir_ / "config" / "user.reg", dir_ / "state"}; }

  // Starts from the first-run values and turns meeting and morning notices on and evening off, so
  // the report has both states to show; the password set here must later appear only as stored.
  void WriteSettings() {
    TSettingsValues v = FirstRunSettings();
    v.MeetingNotify = true;
    v.MorningNotify = true;
    v.EveningNotify = false;
    v.TaskRemindPeriod = 2;
    // Service 5 is shown by its name with its number, and the Pin joined with that service's
    // domain forms the notice address.
    v.Service = 5;
    v.Pin = "5551234567";
    v.Server = "smtp.example.org";
    v.UserName = "me";
    v.Pass = "Sw0rdf1sh";
    v.FromEmail = "me@example.org";
    TSettings settings;
    settings.SetValues(v);
    TRegistry store(Places().registry_file);
    settings.SaveSettings(store);
  }

  // Sets up one source of each kind the report counts, a calendar folder, a task file and a mail
  // folder, then records their paths in the store settings.
  void WriteSources() {
    fs::create_directories(dir_ / "cal");
    WriteFileBytes(dir_ / "cal" / "a.ics", Event("a"));
    WriteFileBytes(dir_ / "cal" / "b.ics", Event("b"));
    WriteFileBytes(dir_ / "tasks.ics",
                   Calendar(Task("1", false) + Task("2", true) + Task("3", false)));
    // The mail folder uses the Maildir layout: a message in new is unread, and one in cur is read
    // only when the flags after ":2," hold S, so two of these three messages are unread.
    for (const char* sub : {"cur", "new", "tmp"}) fs::create_directories(dir_ / "mail" / sub);
    WriteFileBytes(dir_ / "mail" / "new" / "1.host", "Subject: a\n\nx\n");
    WriteFileBytes(dir_ / "mail" / "cur" / "2.host:2,S", "Subject: b\n\nx\n");
    WriteFileBytes(dir_ / "mail" / "cur" / "3.host:2,", "Subject: c\n\nx\n");
    TRegistry store(Places().registry_file);
    WriteStoreSettings(store, StoreSettings{(dir_ / "cal").string(), (dir_ / "tasks.ics").string(),
                                            (dir_ / "mail").string()});
  }

  // Four pending meeting reminders around 09:00: one already sent, one whose time passed unsent,
  // one later today, and one at 21:00, after the window closes.
  void WriteReminders() {
    TNotifyList list;
    // Each entry's second time is set 0.01 of a day, about 14 minutes, after `at`; the report
    // shows `at` beside each reminder's state.
    const auto add = [&list](const std::string& text, TDateTime at, bool notified) {
      auto entry =
          std::make_unique<TEventItem>(TEventItem{text, at + 0.01, at, notified, 0, std::nullopt});
      list.Add(text, entry);
    };
    add("08:00:00@loc:Room 1:Done one", now_ - kOneHour, true);
    add("08:50:00@loc:Room 2:Missed one", now_ - 10 * kOneMinute, false);
    // 09:00 plus 5 hours 45 minutes is 14:45, the reminder the report should name as the next
    // meeting reminder.
    add("14:45:00@loc:Room 3:Next one", now_ + 5 * kOneHour + 45 * kOneMinute, false);
    add("21:00:00@loc::Late one", now_ + 12 * kOneHour, false);
    fs::create_directories(Places().state_folder);
    WriteNotifyFile(Places().state_folder / kNotifyFileName, list);
  }

  // An open task with its own reminder at 12:00 today, one due tomorrow
  // without a reminder, a complete one; one forwarded urgent mail.
  void WriteMemories() {
    TTaskList tasks;
    // Keys each task by its text, since the list's Add takes a key together with the owned entry.
    const auto add = [&tasks](std::unique_ptr<TTaskEvent> task, bool complete) {
      task->Complete = complete;
      const std::string key = task->Text;
      tasks.Add(key, task);
    };
    // now_ plus 3 hours is 12:00 today, the bank task's own reminder; now_ + 1.0 is the same hour
    // tomorrow.
    add(NewTaskEntry("Call the bank", now_ - 1.0, now_ + 1.0, now_ + 3 * kOneHour), false);
    add(NewTaskEntry("Pay rent", now_ - 2.0, DateOf(now_) + 1.0, 0), false);
    add(NewTaskEntry("File taxes", now_ - 9.0, now_ - 1.0, 0), true);
    fs::create_directories(Places().state_folder);
    WriteTaskFile(Places().state_folder / kTaskFileName, tasks);
    TEmailList mails;
    RememberEmail(mails, "Server down", now_ - kOneHour);
    WriteEmailFile(Places().state_folder / kEmailFileName, mails);
  }

  // Runs the report for the fixture places at `now_` and returns its text, so a test can change
  // `now_` or the store between calls.
  std::string Report() {
    std::ostringstream out;
    WriteStatus(Places(), now_, out);
    return out.str();
  }

  TempDir dir_;
  TDateTime now_;
};

TEST_F(Status, ShowsSettingsSourcesRemindersAndWhatComesNext) {
  WriteSettings();
  WriteSources();
  WriteReminders();
  const std::string report = Report();

  EXPECT_THAT(report, HasSubstr("MeetingNotify      on\n"));
  EXPECT_THAT(report, HasSubstr("EveningNotify      off\n"));
  EXPECT_THAT(report, HasSubstr("EarlyTime          07:00\n"));
  EXPECT_THAT(report, HasSubstr("Service            Verizon Wireless (5)\n"));
  EXPECT_THAT(report, HasSubstr("TaskRemindPeriod   Daily (2)\n"));
  EXPECT_THAT(report, HasSubstr("Pass               stored (not shown)\n"));
  // Neither the plain password nor its scrambled stored form may appear anywhere in the report.
  EXPECT_THAT(report, Not(HasSubstr("Sw0rdf1sh")));
  EXPECT_THAT(report, Not(HasSubstr(ScramblePassword("Sw0rdf1sh"))));
  EXPECT_THAT(report, HasSubstr("Notices go to      5551234567@vtext.com\n"));

  // The counts traced in the helpers: two event files, two of three tasks open, two of three mails
  // unread.
  EXPECT_THAT(report, HasSubstr((dir_ / "cal").string() + ": 2 events\n"));
  EXPECT_THAT(report, HasSubstr((dir_ / "tasks.ics").string() + ": 2 open tasks (3 in all)\n"));
  EXPECT_THAT(report, HasSubstr((dir_ / "mail").string() + ": 2 unread mails (3 in all)\n"));

  // The 08:00 reminder was marked sent, so it is done; the 08:50 one is unsent with its time
  // passed, so it is missed rather than waiting.
  EXPECT_THAT(report, HasSubstr(DateTimeText(now_ - kOneHour) + "  done  08:00:00@loc:Room 1"));
  EXPECT_THAT(report,
              HasSubstr(DateTimeText(now_ - 10 * kOneMinute) + "  missed  08:50:00@loc:Room 2"));
  const TDateTime next = now_ + 5 * kOneHour + 45 * kOneMinute;
  EXPECT_THAT(report, HasSubstr(DateTimeText(next) + "  waiting  14:45:00@loc:Room 3"));

  // 09:00 lies between 07:00 and 19:00, so the window is open now.
  EXPECT_THAT(report, HasSubstr("Window             07:00 to 19:00, open now\n"));
  EXPECT_THAT(report,
              HasSubstr("Meeting reminder   " + DateTimeText(next) + "  14:45:00@loc:Room 3"));
  // 09:00 is past the first hour of the window: the next morning notice is
  // tomorrow's, and no reminder of tomorrow is known.
  EXPECT_THAT(report, HasSubstr("Morning notice     " + ShortDateText(now_ + 1.0) +
                                " between 07:00 and 08:00: no meeting known yet\n"));
  EXPECT_THAT(report, HasSubstr("Evening notice     off\n"));
}

TEST_F(Status, ShowsTheRememberedTasksAndMailsAndTheNextTaskNotice) {
  WriteSettings();
  WriteMemories();
  std::string report = Report();
  EXPECT_THAT(report, HasSubstr("Remembered tasks ("));
  EXPECT_THAT(report, HasSubstr("  due " + ShortDateText(TaskDueDay(now_ + 1.0)) + "  " +
                                TaskNoticeText("Call the bank", TaskDueDay(now_ + 1.0)) + "\n"));
  EXPECT_THAT(report,
              HasSubstr(TaskNoticeText("File taxes", TaskDueDay(now_ - 1.0)) + "  complete\n"));
  EXPECT_THAT(report, HasSubstr("Forwarded urgent mails ("));
  EXPECT_THAT(report, HasSubstr("  " + DateTimeText(now_ - kOneHour) + "  Server down\n"));
  EXPECT_THAT(report, HasSubstr("Task notice        off\n")) << "the task switches are off";

  // With task reminders on, the earliest is the bank's own reminder at 12:00.
  TRegistry store(Places().registry_file);
  // Writing the switch straight into the settings key changes only TaskNotify and keeps everything
  // else WriteSettings stored.
  store.OpenKey(kSettingsKey, false);
  store.WriteBool("TaskNotify", true);
  store.CloseKey();
  report = Report();
  // The bank task's reminder is at 12:00 today, while the rent task has none and is due tomorrow,
  // so 12:00 comes first and is marked as a reminder.
  EXPECT_THAT(report, HasSubstr("Task notice        " + DateTimeText(now_ + 3 * kOneHour) + "  " +
                                TaskNoticeText("Call the bank", TaskDueDay(now_ + 1.0)) +
                                "  (reminder)\n"));
}

// The task's reminder passed two days ago, so its notice is due at once: inside the window it goes
// at the next pass, and once the window has closed it waits for the next opening.
TEST_F(Status, TaskNoticeThatHasComeGoesAtTheNextPassOrWhenTheWindowOpens) {
  WriteSettings();
  TTaskList tasks;
  auto task = NewTaskEntry("Overdue", now_ - 3.0, now_ - 1.0, now_ - 2.0);
  const std::string key = task->Text;
  tasks.Add(key, task);
  fs::create_directories(Places().state_folder);
  WriteTaskFile(Places().state_folder / kTaskFileName, tasks);
  TRegistry store(Places().registry_file);
  store.OpenKey(kSettingsKey, false);
  store.WriteBool("TaskNotify", true);
  store.CloseKey();
  EXPECT_THAT(Report(), HasSubstr("Task notice        at the next pass  " + key));
  now_ = DateOf(now_) + EncodeTime(21, 0);  // the window has closed
  // 21:00 is after 19:00, so the notice waits for 07:00 the next day.
  EXPECT_THAT(Report(),
              HasSubstr("Task notice        " +
                        DateTimeText(DateOf(now_) + 1.0 + EncodeTime(7, 0)) + "  " + key));
}

TEST_F(Status, ReminderOutsideTheWindowIsSaidToBeLost) {
  WriteSettings();
  TNotifyList list;
  const std::string text = "20:00:00@loc::Evening";
  // now_ plus 11 hours is 20:00, an hour after the window closes at 19:00.
  auto entry = std::make_unique<TEventItem>(
      TEventItem{text, now_ + 11 * kOneHour, now_ + 11 * kOneHour, false, 0, std::nullopt});
  list.Add(text, entry);
  fs::create_directories(Places().state_folder);
  WriteNotifyFile(Places().state_folder / kNotifyFileName, list);
  EXPECT_THAT(Report(), HasSubstr("(outside the notification window: it will not be sent)"));
}

// With no store file and no state folder the report falls back to first-run values, and reading
// must create neither of them.
TEST_F(Status, NothingThereYetReadsAsAFirstRunAndChangesNothing) {
  const std::string report = Report();
  EXPECT_THAT(report, HasSubstr("Not configured yet"));
  EXPECT_THAT(report, HasSubstr("Service            Sprint PCS (4)\n"));
  EXPECT_THAT(report, HasSubstr("Pass               none\n"));
  EXPECT_THAT(report, HasSubstr("(no phone number yet: Pin)"));
  EXPECT_THAT(report, HasSubstr("not created yet (created empty when Velloran starts)"));
  EXPECT_THAT(report, HasSubstr("Pending meeting reminders"));
  EXPECT_THAT(report, HasSubstr("  none\n"));
  EXPECT_FALSE(fs::exists(dir_ / "config")) << "no store written";
  EXPECT_FALSE(fs::exists(dir_ / "state")) << "no state folder made";
}

// A store file that does not parse and a one-byte notify file each get a line naming the file, and
// the report still goes on to its later parts.
TEST_F(Status, PartsThatCannotBeReadSayWhyAndTheRestIsShown) {
  fs::create_directories(dir_ / "config");
  WriteFileBytes(Places().registry_file, "garbage\n");
  fs::create_directories(Places().state_folder);
  WriteFileBytes(Places().state_folder / kNotifyFileName, "\x15");  // header cut short
  const std::string before = ReadFileBytes(Places().registry_file);
  const std::string report = Report();
  EXPECT_THAT(report, HasSubstr("Cannot read " + Places().registry_file.string()));
  EXPECT_THAT(report, HasSubstr(kNotifyFileName));
  EXPECT_THAT(report, HasSubstr("Next notices"));
  // Reading a store it cannot parse leaves the file's bytes as they were.
  EXPECT_EQ(ReadFileBytes(Places().registry_file), before);
}

// Redirecting the cache folder keeps the remote cache under `dir_`, and fixing the time zone makes
// the shown sync time independent of the machine's zone.
TEST_F(Status, ACollectionOnAServerShowsItsUrlLastSyncAndLastError) {
  const testkit::ScopedEnv cache("XDG_CACHE_HOME", (dir_ / "cache").string());
  const testkit::ScopedEnv tz("TZ", std::string("UTC"));
  const std::string calendar_url = "https://me@cloud.example.org/dav/calendars/me/work/";
  const std::string tasks_url = "https://me@cloud.example.org/dav/calendars/me/todo/";
  {
    TRegistry store(Places().registry_file);
    WriteStoreSettings(store,
                       StoreSettings{calendar_url, tasks_url, "imaps://me@imap.example.org/INBOX"});
    // Only the calendar gets a stored password, so the task collection reports none stored.
    WriteStorePassword(store, kStoreCalendarPass, "hunter2 secret");
  }
  const fs::path cached = RemoteCacheFolder("calendar", calendar_url);
  fs::create_directories(cached);
  WriteFileBytes(cached / "a.ics", Event("a"));
  const long long synced = 1765700000;
  // The sync state is a header line followed by tab-separated key and value lines: the URL, the
  // last sync in seconds since the epoch, the last error and one resource line.
  WriteFileBytes(RemoteSyncStateFile(cached),
                 std::string(kSyncStateHeader) +
                     "\nurl\thttps://cloud.example.org/dav/calendars/me/work/" + "\nlast-sync\t" +
                     std::to_string(synced) +
                     "\nlast-error\tCalendar server unreachable: cloud.example.org:443: timed out" +
                     "\nresource\t/a.ics\t/a.ics\t\"1\"\ta.ics\n");
  const std::string report = Report();

  // The collection is named by the URL from the settings, user part included, although the sync
  // state file holds the URL without it.
  EXPECT_THAT(report, HasSubstr("CalDAV " + calendar_url + ": 1 event\n"));
  EXPECT_THAT(
      report,
      HasSubstr("last sync " +
                DateTimeText(FromSystemTime(std::chrono::system_clock::from_time_t(synced))) +
                "; last error: Calendar server unreachable: cloud.example.org:443: timed out\n"));
  EXPECT_THAT(report, HasSubstr("cached in " + cached.string() + "\n"));
  EXPECT_THAT(report, HasSubstr("CalDAV " + tasks_url + ": not synced yet\n"));
  // The tasks collection has no cache folder, so it is not synced yet and has no stored password;
  // its detail lines are indented by two plus 19 blanks.
  EXPECT_THAT(report, HasSubstr("never synced; last error: none\n  " + std::string(19, ' ') +
                                "no password stored\n"));
  EXPECT_THAT(report,
              HasSubstr("timed out\n  " + std::string(19, ' ') + "password stored (not shown)\n"));
  EXPECT_THAT(report,
              HasSubstr("IMAP imaps://me@imap.example.org/INBOX: read by the running program\n"));
  EXPECT_THAT(report, Not(HasSubstr("hunter2")));
}

// A configured calendar folder that does not exist is reported in its own place with the read
// error, and reading must not create it.
TEST_F(Status, MissingConfiguredSourceIsReportedInItsPlace) {
  WriteSettings();
  TRegistry store(Places().registry_file);
  WriteStoreSettings(store, StoreSettings{(dir_ / "gone").string(), std::nullopt, std::nullopt});
  const std::string report = Report();
  EXPECT_THAT(report, HasSubstr((dir_ / "gone").string() + ": cannot be read: "));
  EXPECT_FALSE(fs::exists(dir_ / "gone"));
}

}  // namespace
}  // namespace velloran
