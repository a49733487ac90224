// The program without a window, run as a user would run it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "app/settings.h"
#include "core/datetime.h"
#include "notify/notifylist.h"
#include "platform/registry/registry.h"
#include "support/program.h"
#include "support/tempdir.h"

namespace velloran {
namespace {

using testkit::ReadFileBytes;
using testkit::TempDir;
using testkit::WaitForLines;
using testkit::WriteFileBytes;

// The program without a window, in a home folder of its own.
class Program : public testkit::Program {
 public:
  // Standard output and error go to files in `output` (default: the home).
  Program(const TempDir& home, const std::vector<std::string>& args,
          const TempDir* output = nullptr)
      : testkit::Program(VELLORAN_BINARY, home, args, {}, output) {}
};

// Formats a time as a basic iCalendar local stamp, always with 00 seconds; callers append Z to
// mark it UTC, so a day plus 09:30 gives "...T093000".
std::string IcsStamp(TDateTime when) {
  const DateParts d = DecodeDate(when);
  const TimeParts t = DecodeTime(when);
  // Fifteen characters and the terminating NUL fit well within 32 bytes.
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d%02d%02dT%02d%02d00", d.year, d.month, d.day, t.hour,
                t.minute);
  return buffer;
}

// The stored settings as a registry export, read by the program at start; MeetingNotify is the
// only notify switch set to 1.
constexpr const char* kSettings =
    "Windows Registry Editor Version 5.00\n\n"
    "[HKEY_CURRENT_USER\\Software\\Kelmorane\\Velloran]\n"
    "\"Version\"=\"01.01.00.005\"\n"
    "\"MeetingNotify\"=dword:00000001\n\"MorningNotify\"=dword:00000000\n"
    "\"EveningNotify\"=dword:00000000\n\"TaskNotify\"=dword:00000000\n"
    "\"TaskPreNotify\"=dword:00000000\n\"TaskReminder\"=dword:00000000\n"
    "\"UrgentEmail\"=dword:00000000\n\"Top\"=dword:00000000\n\"Left\"=dword:00000000\n"
    "\"TaskRemindPeriod\"=dword:00000002\n\"Pin\"=\"5551234567\"\n"
    "\"EarlyTime\"=hex:ab,aa,aa,aa,aa,aa,d2,3f\n\"LateTime\"=hex:55,55,55,55,55,55,e9,3f\n"
    "\"Service\"=dword:00000004\n\"MustSignIn\"=dword:00000000\n";

// With no settings file the program greets the user and exits with status 2 instead of running.
TEST(Headless, WithoutSettingsItWelcomesAndExitsTwo) {
  TempDir home;
  Program program(home, {"--headless"});
  EXPECT_EQ(program.Wait(std::chrono::seconds(30)), 2);
  const std::string out = ReadFileBytes(home / "stdout");
  // rfind with position 0 only matches at the start, so this checks that stdout begins with the
  // welcome text.
  EXPECT_EQ(
      out.rfind("Welcome To Velloran. You must complete\nthe configuration at this time.\n", 0), 0u)
      << out;
  // The welcome names the settings file the user must create.
  EXPECT_NE(out.find("user.reg"), std::string::npos);
}

// Stores the settings in a home folder and creates its default calendar
// folder, which it returns. Local time is UTC, in the test and in the
// program.
std::filesystem::path ConfiguredHome(const TempDir& home) {
  // Writes the settings where the program looks for them under the home folder.
  std::filesystem::create_directories(home / ".config" / "velloran");
  WriteFileBytes(home / ".config" / "velloran" / "user.reg", kSettings);
  const auto calendar = home / ".local" / "share" / "velloran" / "calendar";
  std::filesystem::create_directories(calendar);
  // tzset makes the new TZ take effect in this process, so DateOf and DecodeDate below agree with
  // the program on what today is.
  setenv("TZ", "UTC", 1);
  tzset();
  return calendar;
}

// Two meetings, one with an alarm and one weekly rule, must both be collected and saved before a
// SIGTERM ends the run with status 0.
TEST(Headless, CollectsTheCalendarsMeetingsAndStopsInOrderOnSigterm) {
  TempDir home;
  const auto calendar = ConfiguredHome(home);
  // Whole numbers count days here: today's midnight plus 1.0 plus 09:30 is tomorrow at 09:30,
  // always ahead of now.
  const TDateTime soon = DateOf(FromTimeT(time(nullptr))) + 1.0 + EncodeTime(9, 30);
  WriteFileBytes(calendar / "soon.ics",
                 "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\nBEGIN:VEVENT\r\nUID:s\r\n"
                 "DTSTART:" +
                     IcsStamp(soon) +
                     "Z\r\nSUMMARY:Planning\r\nLOCATION:Room 1\r\n"
                     "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT25M\r\nEND:VALARM\r\n"
                     "END:VEVENT\r\nEND:VCALENDAR\r\n");

  // A weekly meeting on today's weekday, late enough to be ahead whenever
  // the test runs.
  const TDateTime today = DateOf(FromTimeT(time(nullptr)));
  // Indexed with DayOfWeek(today) - 1, so the table is ordered with SU first.
  const char* kDays[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
  // Started 28 days earlier at 23:59, four whole weeks back, so the rule falls on today's weekday
  // and today's 23:59 is its next occurrence.
  const TDateTime weekly = today + EncodeTime(23, 59);
  WriteFileBytes(calendar / "weekly.ics",
                 "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\nBEGIN:VEVENT\r\nUID:w\r\n"
                 "DTSTART:" +
                     IcsStamp(weekly - 28) +
                     "Z\r\nRRULE:FREQ=WEEKLY;BYDAY=" + kDays[DayOfWeek(today) - 1] +
                     "\r\nSUMMARY:Weekly sync\r\nEND:VEVENT\r\n"
                     "END:VCALENDAR\r\n");

  Program program(home, {"--headless"});
  const auto state = home / ".local" / "state" / "velloran";
  // The snapshot gains a line per collected meeting; two lines mean the first pass has collected
  // both, so the stop comes after it.
  ASSERT_TRUE(WaitForLines(state / "Test-Note.NST", 2, std::chrono::seconds(30)));
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(std::chrono::seconds(30)), 0);

  const std::string log = ReadFileBytes(state / "DEBUG.LOG");
  // Each marker must appear somewhere in the log.
  for (const char* line :
       {": COI\r\n", "\r\nExecute Start\r\nLoading From Disk\r\n", ": Start Loop\r\n",
        ": ProcessCheckes\r\n", ": ProcessCheckes-End\r\n", ": Sleep:", ": Shutting Down\r\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
  // "Completed\r\n" is 11 bytes, so this checks the log's last line; a log shorter than 11 bytes
  // makes substr throw and fails the test.
  EXPECT_EQ(log.substr(log.size() - 11), "Completed\r\n");

  TNotifyList list;
  ReadNotifyFile(state / "NOTIFY.CLD", list);
  ASSERT_EQ(list.Count(), 2);
  // Entries are found by the notice text built from start, location and summary; a negative index
  // means no such entry.
  const int planning = list.Find(MeetingNoticeText(soon, "Room 1", "Planning", ""));
  ASSERT_GE(planning, 0);
  EXPECT_DOUBLE_EQ(list.Object(planning)->Start, soon);
  // TRIGGER:-PT25M puts the notice 25 minutes before the start.
  EXPECT_NEAR(list.Object(planning)->NotifyAt, soon - 25 * kOneMinute, 1e-9);
  const int sync = list.Find(MeetingNoticeText(weekly, "", "Weekly sync", ""));
  ASSERT_GE(sync, 0);
  EXPECT_NEAR(list.Object(sync)->Start, weekly, 1e-9);
  // The weekly meeting has no VALARM, so its notice falls 15 minutes before it.
  EXPECT_NEAR(list.Object(sync)->NotifyAt, weekly - 15 * kOneMinute, 1e-9)
      << "no alarm: 15 minutes";
  const std::string snapshot = ReadFileBytes(state / "Test-Note.NST");
  // Each entry's key appears in the snapshot as a line of its own ending in CRLF.
  EXPECT_NE(snapshot.find(list.Key(planning) + "\r\n"), std::string::npos);
  EXPECT_NE(snapshot.find(list.Key(sync) + "\r\n"), std::string::npos);
}

// A lone copy of the executable cannot load its store module; the run must report why and exit 1,
// and --status must report the same reason.
TEST(Headless, WithoutItsStoreModuleItSaysWhyAndStops) {
  TempDir home;
  ConfiguredHome(home);
  // A copy of the executable alone: no store module beside it nor in
  // bin/../lib.
  TempDir root;
  std::filesystem::create_directories(root / "bin");
  const auto copy = root / "bin" / "velloran";
  // Only the executable is copied, so neither bin nor bin/../lib under the new root holds the
  // module.
  std::filesystem::copy_file(VELLORAN_BINARY, copy);
  // canonical resolves any symlinks in the temporary path so the text matches the path in the
  // message; the trailing ", " shows that more searched places follow, which are not compared.
  const std::string looked_for = "the store module is not installed (looked for " +
                                 std::filesystem::canonical(root.path()).string() +
                                 "/bin/velloran-store.so, ";

  // The store cannot be opened, as when it cannot be reached: the reason is
  // logged and shown, and the processor ends.
  testkit::Program program(copy.string(), home, {"--headless"});
  EXPECT_EQ(program.Wait(std::chrono::seconds(30)), 1);
  // The same reason must reach both stdout and the debug log.
  const std::string reason = "Cannot open the local store: " + looked_for;
  const std::string shown = ReadFileBytes(home / "stdout");
  EXPECT_NE(shown.find(reason), std::string::npos) << shown;
  const std::string log = ReadFileBytes(home / ".local" / "state" / "velloran" / "DEBUG.LOG");
  EXPECT_NE(log.find(reason), std::string::npos) << log;

  TempDir output;
  // The status run writes to a folder of its own, apart from the headless run's output files in
  // the home.
  testkit::Program status(copy.string(), home, {"--status"}, {}, &output);
  EXPECT_EQ(status.Wait(std::chrono::seconds(30)), 0);
  const std::string out = ReadFileBytes(output / "stdout");
  EXPECT_NE(out.find("cannot be read: " + looked_for), std::string::npos) << out;
}

// A second headless run on the same home must exit 1 saying it is already running, while the first
// keeps going until its own SIGTERM.
TEST(Headless, ASecondInstanceIsRefusedAndTheFirstRunsOn) {
  TempDir home;
  std::filesystem::create_directories(home / ".config" / "velloran");
  WriteFileBytes(home / ".config" / "velloran" / "user.reg", kSettings);
  Program first(home, {"--headless"});
  // The wake-up FIFO exists once the first processor runs.
  const auto fifo = home / "run" / "KelmoraneProcessor";
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Polls every 20 ms for up to 30 s, so the second start happens only after the first has set up
  // its FIFO.
  while (!std::filesystem::exists(fifo) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(std::filesystem::exists(fifo));

  TempDir second_out;
  std::filesystem::create_directories(second_out / "run");
  {
    // The block ends the second run's Program object before its stderr is read.
    Program second(home, {"--headless"}, &second_out);
    EXPECT_EQ(second.Wait(std::chrono::seconds(30)), 1);
  }
  EXPECT_NE(ReadFileBytes(second_out / "stderr").find("already running"), std::string::npos);

  first.Signal(SIGTERM);
  EXPECT_EQ(first.Wait(std::chrono::seconds(30)), 0);
  const std::string log = ReadFileBytes(home / ".local" / "state" / "velloran" / "DEBUG.LOG");
  // The first run's log still ends with its normal completion line after the second was refused.
  EXPECT_EQ(log.substr(log.size() - 11), "Completed\r\n") << "the first ran on to its end";
}

// Wraps one or more VEVENT blocks in a minimal calendar.
std::string CalendarFile(const std::string& events) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\n" + events + "END:VCALENDAR\r\n";
}

// Recurring meetings as calendar programs write them, collected where they
// really occur; a file whose rule cannot be read hides nothing after it.
TEST(Headless, CollectsRecurringMeetingsWhereTheyReallyOccur) {
  TempDir home;
  const auto calendar = ConfiguredHome(home);
  const TDateTime today = DateOf(FromTimeT(time(nullptr)));
  const DateParts date = DecodeDate(today);
  const char* kDays[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
  // Two-letter day code for BYDAY rules, chosen as in the weekly test above.
  const std::string weekday = kDays[DayOfWeek(today) - 1];

  // The a- to e- prefixes order the files by name, putting the unreadable rule first so the files
  // after it show that nothing is lost.
  WriteFileBytes(calendar / "a-broken.ics",
                 CalendarFile("BEGIN:VEVENT\r\nUID:a\r\nSUMMARY:Broken\r\nDTSTART:" +
                              IcsStamp(today - 7) + "Z\r\nRRULE:FREQ=SOMETIMES\r\nEND:VEVENT\r\n"));
  // The meetings sit at 23:55 to 23:58 today so each is still ahead and each notice text differs
  // by its minute.
  const TDateTime review = today + EncodeTime(23, 56);
  WriteFileBytes(calendar / "b-review.ics",
                 CalendarFile("BEGIN:VEVENT\r\nUID:b\r\nSUMMARY:Review\r\nDTSTART:" +
                              IcsStamp(review) + "Z\r\nEND:VEVENT\r\n"));
  // The n-th of today's weekday of every month, started a year ago.
  const TDateTime nth = today + EncodeTime(23, 55);
  // (date.day - 1) / 7 + 1 is the week of the month: day 15 gives 14 / 7 + 1 = 3, so BYDAY is "3"
  // plus the weekday, which matches today.
  WriteFileBytes(
      calendar / "c-nth.ics",
      CalendarFile("BEGIN:VEVENT\r\nUID:c\r\nSUMMARY:Monthly board\r\nDTSTART:" +
                   IcsStamp(nth - 364) + "Z\r\nRRULE:FREQ=MONTHLY;BYDAY=" +
                   std::to_string((date.day - 1) / 7 + 1) + weekday + "\r\nEND:VEVENT\r\n"));
  // Weekly on today's weekday; today's occurrence moved to tomorrow morning.
  const TDateTime weekly = today + EncodeTime(23, 58);
  const TDateTime moved = today + 1 + EncodeTime(10, 0);
  // The second VEVENT with the same UID and a RECURRENCE-ID equal to today's 23:58 occurrence
  // replaces it with tomorrow's 10:00 meeting in Room 9.
  WriteFileBytes(calendar / "d-moved.ics",
                 CalendarFile("BEGIN:VEVENT\r\nUID:d\r\nSUMMARY:Weekly sync\r\nDTSTART:" +
                              IcsStamp(weekly - 28) + "Z\r\nRRULE:FREQ=WEEKLY;BYDAY=" + weekday +
                              "\r\nEND:VEVENT\r\n"
                              "BEGIN:VEVENT\r\nUID:d\r\nRECURRENCE-ID:" +
                              IcsStamp(weekly) + "Z\r\nDTSTART:" + IcsStamp(moved) +
                              "Z\r\nSUMMARY:Weekly sync (moved)\r\nLOCATION:Room 9\r\n"
                              "END:VEVENT\r\n"));
  // Daily, with today's occurrence cancelled.
  const TDateTime daily = today + EncodeTime(23, 57);
  // Daily from ten days back, but EXDATE removes today's 23:57, so the next occurrence is tomorrow
  // at 23:57.
  WriteFileBytes(calendar / "e-daily.ics",
                 CalendarFile("BEGIN:VEVENT\r\nUID:e\r\nSUMMARY:Daily check\r\nDTSTART:" +
                              IcsStamp(daily - 10) + "Z\r\nRRULE:FREQ=DAILY\r\nEXDATE:" +
                              IcsStamp(daily) + "Z\r\nEND:VEVENT\r\n"));

  Program program(home, {"--headless"});
  const auto state = home / ".local" / "state" / "velloran";
  ASSERT_TRUE(WaitForLines(state / "Test-Note.NST", 4, std::chrono::seconds(30)));
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(std::chrono::seconds(30)), 0);

  TNotifyList list;
  ReadNotifyFile(state / "NOTIFY.CLD", list);
  std::vector<std::string> keys;
  for (int i = 0; i < list.Count(); ++i) keys.push_back(list.Key(i));
  // Four entries: nothing from the broken file and one each from the other four.
  EXPECT_EQ(list.Count(), 4) << ReadFileBytes(state / "Test-Note.NST");
  EXPECT_GE(list.Find(MeetingNoticeText(review, "", "Review", "")), 0);
  EXPECT_GE(list.Find(MeetingNoticeText(nth, "", "Monthly board", "")), 0);
  EXPECT_GE(list.Find(MeetingNoticeText(moved, "Room 9", "Weekly sync (moved)", "")), 0);
  // daily + 1 is the same time tomorrow, the first occurrence after the excluded one.
  EXPECT_GE(list.Find(MeetingNoticeText(daily + 1, "", "Daily check", "")), 0);
  const std::string log = ReadFileBytes(state / "DEBUG.LOG");
  // The log names the file whose rule could not be read.
  EXPECT_NE(log.find("a-broken.ics"), std::string::npos) << "the broken file is named";
}

// The highest resident memory of a running process, in KiB (VmHWM).
long PeakMemoryKiB(pid_t pid) {
  // VmHWM in /proc/<pid>/status is the peak resident set size, given in kB.
  const std::string status = ReadFileBytes("/proc/" + std::to_string(pid) + "/status");
  const std::size_t at = status.find("VmHWM:");
  // Skipping the six characters of "VmHWM:", stol ignores the leading blanks and stops at " kB";
  // -1 when the field is absent.
  return at == std::string::npos ? -1 : std::stol(status.substr(at + 6));
}

// Waits until the file holds `text`.
bool WaitForText(const std::filesystem::path& file, const std::string& text,
                 std::chrono::seconds limit) {
  // Rereads the whole file every 20 ms until the text appears or the limit passes, then gives
  // false.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (ReadFileBytes(file).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// A time zone whose daylight rule repeats every second: were it worked
// out, it would take memory without bound and hold the first pass for
// ever. It is refused, the meeting beside it is collected and a stop ends
// the program at once.
TEST(Headless, AZoneThatNeverEndsIsRefusedAndTheMeetingBesideItCollected) {
  // A VTIMEZONE whose DAYLIGHT rule is SECONDLY sits in the first file; the plain UTC meeting in
  // the second file must still be collected.
  TempDir home;
  const auto calendar = ConfiguredHome(home);
  const TDateTime soon = DateOf(FromTimeT(time(nullptr))) + 1.0 + EncodeTime(9, 30);
  WriteFileBytes(calendar / "a-zone.ics",
                 CalendarFile("BEGIN:VTIMEZONE\r\nTZID:Evil\r\nBEGIN:STANDARD\r\n"
                              "DTSTART:20240101T000000\r\nTZOFFSETFROM:+0100\r\n"
                              "TZOFFSETTO:+0100\r\nEND:STANDARD\r\nBEGIN:DAYLIGHT\r\n"
                              "DTSTART:20240101T000000\r\nTZOFFSETFROM:+0100\r\n"
                              "TZOFFSETTO:+0200\r\nRRULE:FREQ=SECONDLY\r\nEND:DAYLIGHT\r\n"
                              "END:VTIMEZONE\r\nBEGIN:VEVENT\r\nUID:trap\r\nSUMMARY:Trap\r\n"
                              "DTSTART;TZID=Evil:" +
                              IcsStamp(soon) + "\r\nEND:VEVENT\r\n"));
  WriteFileBytes(calendar / "b-planning.ics",
                 CalendarFile("BEGIN:VEVENT\r\nUID:p\r\nSUMMARY:Planning\r\nDTSTART:" +
                              IcsStamp(soon) + "Z\r\nEND:VEVENT\r\n"));

  Program program(home, {"--headless"});
  const auto state = home / ".local" / "state" / "velloran";
  // One snapshot line means only the Planning meeting was collected; the meeting in the refused
  // zone adds none.
  ASSERT_TRUE(WaitForLines(state / "Test-Note.NST", 1, std::chrono::seconds(30)));
  // The peak resident memory must stay under 100 * 1024 KiB, that is 100 MiB.
  EXPECT_LT(PeakMemoryKiB(program.Pid()), 100 * 1024);
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(std::chrono::seconds(10)), 0) << "the stop waits for nothing";

  TNotifyList list;
  ReadNotifyFile(state / "NOTIFY.CLD", list);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_GE(list.Find(MeetingNoticeText(soon, "", "Planning", "")), 0);
  const std::string log = ReadFileBytes(state / "DEBUG.LOG");
  // The refusal is logged with the file name, the event's UID and the offending frequency.
  EXPECT_NE(log.find("a-zone.ics (UID trap): the time zone \"Evil\" is refused: its DAYLIGHT "
                     "rule repeats SECONDLY, not yearly"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.substr(log.size() - 11), "Completed\r\n");
}

// A stop that comes while one huge calendar file is being read ends the
// read at its next line: the program saves and ends in order, at once.
TEST(Headless, AStopDuringTheReadOfOneHugeFileEndsItAtOnce) {
  TempDir home;
  const auto calendar = ConfiguredHome(home);
  std::string events;
  // Each event is about 220 bytes, so 190000 of them make a file of roughly 42 MB that takes long
  // enough to read for the stop to land inside it.
  for (int i = 0; i < 190000; ++i) {
    events += "BEGIN:VEVENT\r\nUID:e" + std::to_string(i) +
              "\r\nSUMMARY:Old meeting\r\nDTSTART:20200101T090000Z\r\n"
              "DESCRIPTION:" +
              std::string(120, 'd') + "\r\nEND:VEVENT\r\n";
  }
  WriteFileBytes(calendar / "huge.ics", CalendarFile(events));
  // The events string is emptied once the file is written; only the file is needed from here on.
  events.clear();

  Program program(home, {"--headless"});
  // This line appears on stdout as the calendar pass begins, so the signal that follows falls
  // during the read.
  ASSERT_TRUE(
      WaitForText(home / "stdout", "Checking for New Appointments...", std::chrono::seconds(30)));
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(std::chrono::seconds(10)), 0) << ReadFileBytes(home / "stderr");
  const std::string log = ReadFileBytes(home / ".local" / "state" / "velloran" / "DEBUG.LOG");
  // The pass never logged its end, which shows the stop came while the file was being read.
  EXPECT_EQ(log.find("ProcessCheckes-End"), std::string::npos) << "the stop came during the read";
  EXPECT_EQ(log.substr(log.size() - 11), "Completed\r\n");
}

// A mail server that takes connections and never says a word.
class SilentServer {
 public:
  // The address is zeroed, so its port is 0 and bind picks a free one; getsockname then reads back
  // the chosen port.
  SilentServer() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // port_ stays 0 if any of the three calls fails, which the test checks before using it.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 && ::listen(fd_, 4) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~SilentServer() { ::close(fd_); }
  // Copying is deleted because each copy would close the same descriptor.
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

// A stop while a send waits on a server that does not answer (for up to a
// minute): the program does not wait for it, it ends within the stop's
// limit and says so.
TEST(Headless, AStopDuringASendThatHangsEndsTheProgramWithinItsLimit) {
  TempDir home;
  const auto calendar = ConfiguredHome(home);
  SilentServer server;
  ASSERT_NE(server.port(), 0);
  // Settings are written afresh over the home's settings file, pointing mail at the silent server
  // on loopback.
  TSettings settings;
  settings.SetService(4);
  settings.SetPin("5551234567");
  settings.SetServer("127.0.0.1");
  settings.SetPort(server.port());
  settings.SetSecurity(0);
  settings.SetFromEmail("agent@example.org");
  settings.SetMeetingNotify(true);
  // The window from 00:00:01 to 23:59:59 covers all but two seconds of the day, whenever the test
  // runs.
  settings.SetEarlyTime(EncodeTime(0, 0, 1));
  settings.SetLateTime(EncodeTime(23, 59, 59));
  TRegistry store(home / ".config" / "velloran" / "user.reg");
  settings.SaveSettings(store);
  // Its reminder falls due within the next two minutes: the first pass sends it.
  const TDateTime now = FromTimeT(time(nullptr));
  // Starting in 16 minutes with a 15-minute alarm, the reminder is due one minute from now.
  WriteFileBytes(calendar / "due.ics",
                 CalendarFile("BEGIN:VEVENT\r\nUID:due\r\nSUMMARY:Due now\r\nDTSTART:" +
                              IcsStamp(now + 16 * kOneMinute) +
                              "Z\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT15M\r\n"
                              "END:VALARM\r\nEND:VEVENT\r\n"));

  Program program(home, {"--headless"});
  // The notice's summary reaches stdout by the time the send is under way, so the stop comes while
  // the send waits on the server.
  ASSERT_TRUE(WaitForText(home / "stdout", "Due now", std::chrono::seconds(30)))
      << ReadFileBytes(home / "stdout");
  program.Signal(SIGTERM);
  // -1 means the program had not ended after 10 seconds.
  const int status = program.Wait(std::chrono::seconds(10));
  ASSERT_NE(status, -1) << "the program did not end";
  // Status 1 means the processor outlasted the 1500 ms stop limit and the program ended without
  // it, saying so on stderr; status 0 means the send was abandoned in time.
  if (status == 1) {
    EXPECT_NE(ReadFileBytes(home / "stderr").find("the processor did not stop within 1500 ms"),
              std::string::npos)
        << ReadFileBytes(home / "stderr");
  } else {
    EXPECT_EQ(status, 0) << "the send gave up at once";
  }
}

// A malformed dword value must stop the run with status 1, naming the file and the bad line.
TEST(Headless, ASettingsFileThatCannotBeParsedIsNamedWithItsLine) {
  TempDir home;
  std::filesystem::create_directories(home / ".config" / "velloran");
  std::string settings = kSettings;
  const size_t at = settings.find("\"Top\"");
  settings.insert(at, "\"Broken\"=dword:zz\n");
  const auto line = std::count(settings.begin(), settings.begin() + at, '\n') + 1;
  WriteFileBytes(home / ".config" / "velloran" / "user.reg", settings);
  Program program(home, {"--headless"});
  EXPECT_EQ(program.Wait(std::chrono::seconds(30)), 1);
  const std::string err = ReadFileBytes(home / "stderr");
  // Starts-with check, as rfind at position 0 only matches there.
  EXPECT_EQ(err.rfind("Error Reading Registry\nCannot read " +
                          (home / ".config" / "velloran" / "user.reg").string() + ": line " +
                          std::to_string(line) + ": ",
                      0),
            0u)
      << err;
  // The error text uses bare newlines, with no CR.
  EXPECT_EQ(err.find('\r'), std::string::npos);
}

TEST(Headless, AStateFolderOthersMayWriteInIsRefused) {
  TempDir home;
  std::filesystem::create_directories(home / ".config" / "velloran");
  WriteFileBytes(home / ".config" / "velloran" / "user.reg", kSettings);
  std::filesystem::create_directories(home / ".local" / "state" / "velloran");
  // perms::all is mode 0777, which the message quotes.
  std::filesystem::permissions(home / ".local" / "state" / "velloran", std::filesystem::perms::all);
  Program program(home, {"--headless"});
  EXPECT_EQ(program.Wait(std::chrono::seconds(30)), 1);
  const std::string err = ReadFileBytes(home / "stderr");
  EXPECT_NE(err.find("can be written by other users (mode 0777); Velloran does not use it."),
            std::string::npos)
      << err;
  // The program refuses before writing anything into the folder, so no debug log appears there.
  EXPECT_FALSE(std::filesystem::exists(home / ".local" / "state" / "velloran" / "DEBUG.LOG"));
}

// `echo > $XDG_RUNTIME_DIR/KelmoraneProcessor` while the program was
// stopped left a file where the FIFO belongs.
TEST(Headless, ARegularFileAtTheFifoPathIsReplacedByTheFifo) {
  TempDir home;
  std::filesystem::create_directories(home / ".config" / "velloran");
  WriteFileBytes(home / ".config" / "velloran" / "user.reg", kSettings);
  // The runtime folder is made private to the owner so that only the stale regular file stands in
  // the way.
  std::filesystem::create_directories(home / "run");
  std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
  WriteFileBytes(home / "run" / "KelmoraneProcessor", "\n");
  Program program(home, {"--headless"});
  const auto fifo = home / "run" / "KelmoraneProcessor";
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Polls for up to 20 s until a FIFO has taken the regular file's place.
  while (!std::filesystem::is_fifo(fifo) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
  program.Signal(SIGTERM);
  // Replacing the file does not stop a normal SIGTERM shutdown with status 0.
  EXPECT_EQ(program.Wait(std::chrono::seconds(30)), 0) << ReadFileBytes(home / "stderr");
}

}  // namespace
}  // namespace velloran
