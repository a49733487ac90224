// The program run as a user runs it on a home that already keeps a khal
// calendar and a Maildir: the first start finds them, --status shows them
// with their counts, and --set / --set-password configure it without a
// window.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "app/settings.h"
#include "app/storekey.h"
#include "support/program.h"
#include "support/tempdir.h"

namespace velloran {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testkit::ReadFileBytes;
using testkit::TempDir;
using testkit::WriteFileBytes;

namespace fs = std::filesystem;

// The program started with its own home folder; `input` is its standard
// input, its output goes to files in the home.
class ProgramRun {
 public:
  // Forks and runs the program in the child; the parent returns at once and learns the outcome
  // through Wait. The child gets HOME set to the test home and the XDG and display variables
  // removed, so every path comes from the home and no window can open. XDG_RUNTIME_DIR points at
  // home/run, which the fixture creates.
  ProgramRun(const TempDir& home, const std::vector<std::string>& args,
             const std::string& input = "")
      : home_(home) {
    // Written before the fork so the child can open it as its standard input.
    WriteFileBytes(home / "stdin", input);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setenv("HOME", home.path().c_str(), 1);
      for (const char* name :
           {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "DISPLAY", "WAYLAND_DISPLAY"}) {
        ::unsetenv(name);
      }
      ::setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
      const int in = ::open((home / "stdin").c_str(), O_RDONLY);
      const int out = ::open((home / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = ::open((home / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      // argv[0] is the binary path; the strings of args stay alive in the child until execv
      // replaces it.
      std::vector<char*> argv{const_cast<char*>(VELLORAN_BINARY)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(VELLORAN_BINARY, argv.data());
      ::_exit(127);
    }
  }
  // A program that is still running when the object goes, for example after a failed ASSERT, is
  // killed and reaped so it does not outlive the test.
  ~ProgramRun() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  void Signal(int sig) { ::kill(pid_, sig); }
  // The exit status, or -1 when the program did not end within the limit.
  int Wait(std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    // Polls without blocking every 20 ms until the limit.
    while (std::chrono::steady_clock::now() < end) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        // Setting ended_ stops the destructor from killing a reaped pid; -2 marks an end by a
        // signal rather than an exit.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }
  std::string Out() const { return ReadFileBytes(home_ / "stdout"); }
  std::string Err() const { return ReadFileBytes(home_ / "stderr"); }

 private:
  // A reference: the TempDir must outlive this object.
  const TempDir& home_;
  pid_t pid_ = -1;
  bool ended_ = false;
};

// One CRLF-terminated VEVENT; the uid makes both the UID and the summary unique, so two calls give
// two distinct events at the same start.
std::string Event(const std::string& uid) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\nBEGIN:VEVENT\r\nUID:" + uid +
         "\r\nDTSTART:20260310T090000Z\r\nSUMMARY:Meeting " + uid +
         "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

class FirstStart : public ::testing::Test {
 protected:
  // A khal configuration naming one calendar folder holding two events, and a Maildir holding one
  // message in new and one in cur flagged S (seen), so status must show 2 events and 1 unread of 2
  // mails.
  void SetUp() override {
    fs::create_directories(home_ / "run");
    fs::create_directories(home_ / ".config" / "khal");
    WriteFileBytes(home_ / ".config" / "khal" / "config",
                   "[calendars]\n  [[personal]]\n    path = ~/.calendars/personal/\n");
    fs::create_directories(home_ / ".calendars" / "personal");
    WriteFileBytes(Calendar() / "one.ics", Event("one"));
    WriteFileBytes(Calendar() / "two.ics", Event("two"));
    for (const char* sub : {"cur", "new", "tmp"}) fs::create_directories(Inbox() / sub);
    WriteFileBytes(Inbox() / "new" / "1.host", "Subject: new\n\nx\n");
    WriteFileBytes(Inbox() / "cur" / "2.host:2,S", "Subject: read\n\nx\n");
  }

  fs::path Calendar() const { return home_ / ".calendars" / "personal"; }
  fs::path Inbox() const { return home_ / "Maildir"; }
  fs::path Settings() const { return home_ / ".config" / "velloran" / "user.reg"; }

  TempDir home_;
};

// With no settings, --headless exits 2 after discovery has printed and stored the sources;
// --status then reports their counts and must not touch the settings file.
TEST_F(FirstStart, FindsTheUsersSourcesAndStatusShowsThemWithTheirCounts) {
  ProgramRun headless(home_, {"--headless"});
  EXPECT_EQ(headless.Wait(), 2) << "nothing configured yet";
  const std::string found = headless.Err();
  EXPECT_THAT(found, HasSubstr("Calendar: found " + Calendar().string() + " (khal configuration " +
                               (home_ / ".config/khal/config").string() + ")"));
  EXPECT_THAT(found, HasSubstr("Tasks: nothing found, the default " +
                               (home_ / ".local/share/velloran/tasks").string() + " is used"));
  EXPECT_THAT(found, HasSubstr("Inbox: found " + Inbox().string()));

  // The Store key written by the headless run holds the found paths; the tasks default is only
  // logged.
  TRegistry store(Settings());
  const std::optional<StoreSettings> stored = ReadStoreSettings(store);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->calendar, Calendar().string());
  EXPECT_EQ(stored->inbox, Inbox().string());

  const std::string settings_before = ReadFileBytes(Settings());
  ProgramRun status(home_, {"--status"});
  EXPECT_EQ(status.Wait(), 0);
  EXPECT_THAT(status.Out(), HasSubstr(Calendar().string() + ": 2 events"));
  EXPECT_THAT(status.Out(), HasSubstr(Inbox().string() + ": 1 unread mail (2 in all)"));
  EXPECT_THAT(status.Out(), HasSubstr("Not configured yet"));
  EXPECT_EQ(ReadFileBytes(Settings()), settings_before) << "--status changes nothing";
}

TEST_F(FirstStart, ConfiguredWithoutAWindowItRunsAndLogsWhereItsSourcesWereFound) {
  // Sets the service and the notice settings in one call; the output echoes each value, here
  // Service with its name and number 8.
  ProgramRun set(
      home_, {"--set", "Service=Other", "CustomEmail=phone@push.example.net", "Server=127.0.0.1",
              "FromEmail=me@example.org", "MeetingNotify=on", "EarlyTime=00:01", "LateTime=23:59"});
  ASSERT_EQ(set.Wait(), 0) << set.Err();
  EXPECT_THAT(set.Out(), HasSubstr("Service = Other (including Text Pagers) (8)"));

  // The password comes from a line on standard input and is stored only in scrambled form.
  ProgramRun password(home_, {"--set-password"}, "s3cret\n");
  ASSERT_EQ(password.Wait(), 0) << password.Err();
  TRegistry store(Settings());
  store.OpenKey(kSettingsKey, false);
  EXPECT_EQ(store.ReadString("Pass"), ScramblePassword("s3cret"));
  store.CloseKey();

  // An invalid time is a usage error: exit 64 with the key and the rejected value named.
  ProgramRun bad(home_, {"--set", "LateTime=noon"});
  EXPECT_EQ(bad.Wait(), 64);
  EXPECT_THAT(bad.Err(), HasSubstr("LateTime cannot be \"noon\""));

  // The first start with settings: the sources are found and the log
  // opens with where.
  ProgramRun headless(home_, {"--headless"});
  // The fifo in the runtime folder appearing is taken as the sign that the processor has started;
  // after at most 30 s SIGTERM is sent anyway, and the run must still end with status 0.
  const fs::path fifo = home_ / "run" / "KelmoraneProcessor";
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(fifo) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  headless.Signal(SIGTERM);
  ASSERT_EQ(headless.Wait(), 0) << headless.Err();
  // The log lands under .local/state because XDG_STATE_HOME is unset in the child.
  const std::string log = ReadFileBytes(home_ / ".local/state/velloran/DEBUG.LOG");
  EXPECT_THAT(log, HasSubstr(": Calendar: found " + Calendar().string()));
  EXPECT_THAT(log, HasSubstr(": Inbox: found " + Inbox().string()));
  EXPECT_THAT(log, HasSubstr(": Tasks: nothing found"));

  ProgramRun status(home_, {"--status"});
  EXPECT_EQ(status.Wait(), 0);
  // Status shows only that a password is stored, never its text.
  EXPECT_THAT(status.Out(), HasSubstr("Pass               stored (not shown)"));
  EXPECT_THAT(status.Out(), HasSubstr("Notices go to      phone@push.example.net"));
  EXPECT_THAT(status.Out(), ::testing::Not(HasSubstr("s3cret")));
}

// A home whose desktop knows a CalDAV calendar (Evolution, under an
// XDG_CONFIG_HOME of its own) and an IMAP account (mbsync, whose password
// is in the file too), and keeps nothing on this machine.
class FirstStartWithAccounts : public ::testing::Test {
 protected:
  // An Evolution CalDAV source under the custom config folder and an mbsync account whose file
  // holds the password; the home has no local calendar or Maildir.
  void SetUp() override {
    fs::create_directories(Config() / "evolution" / "sources");
    WriteFileBytes(SourceFile(),
                   "[Data Source]\nDisplayName=Personal\nEnabled=true\nParent=caldav-stub\n\n"
                   "[Calendar]\nBackendName=caldav\n\n"
                   "[Authentication]\nHost=dav.example.org\nPort=443\nUser=alice\n\n"
                   "[Security]\nMethod=tls\n\n"
                   "[WebDAV Backend]\nResourcePath=/dav/calendars/alice/personal/\n");
    WriteFileBytes(home_ / ".mbsyncrc",
                   "IMAPAccount mail\nHost imap.example.org\nUser alice\nPass s3cret\n"
                   "SSLType IMAPS\n");
  }
  fs::path Config() const { return home_ / "conf"; }
  fs::path SourceFile() const { return Config() / "evolution" / "sources" / "personal.source"; }
  // Runs the program with this home's XDG_CONFIG_HOME; its exit status.
  int Run(const std::vector<std::string>& args) {
    // Only XDG_CONFIG_HOME is added, so the settings file also lands under conf/velloran.
    testkit::Program program(VELLORAN_BINARY, home_, args,
                             {{"XDG_CONFIG_HOME", Config().string()}});
    return program.Wait(std::chrono::seconds(30));
  }
  std::string Out() const { return ReadFileBytes(home_ / "stdout"); }
  std::string Err() const { return ReadFileBytes(home_ / "stderr"); }

  // The expected calendar URL joins the source's User, Host and ResourcePath.
  static constexpr const char* kCalendarUrl =
      "https://alice@dav.example.org/dav/calendars/alice/personal/";
  // The expected inbox URL joins the account's User and Host with INBOX.
  static constexpr const char* kInboxUrl = "imaps://alice@imap.example.org/INBOX";
  TempDir home_;
};

// Both accounts are stored as URLs; the log names each one and the command that sets its password.
// The mbsync password must appear neither in stderr nor in the settings file.
TEST_F(FirstStartWithAccounts, StoresTheirUrlsAndAsksOnlyForThePasswords) {
  EXPECT_EQ(Run({"--headless"}), 2) << "nothing configured yet";
  EXPECT_THAT(Err(),
              HasSubstr(std::string("Calendar: found the CalDAV calendar \"Personal\" ") +
                        kCalendarUrl + " (user alice) in Evolution (" + SourceFile().string() +
                        "); set its password with: velloran --set-password Calendar\n"));
  EXPECT_THAT(Err(), HasSubstr(std::string("Inbox: found the IMAP inbox \"mail\" ") + kInboxUrl +
                               " (user alice) in mbsync (" + (home_ / ".mbsyncrc").string() +
                               "); set its password with: velloran --set-password Inbox\n"));
  EXPECT_THAT(Err(), HasSubstr("Tasks: nothing found"));
  EXPECT_THAT(Err(), Not(HasSubstr("s3cret")));

  ASSERT_EQ(Run({"--status"}), 0) << Err();
  // No sync has run yet, so the calendar has no counts.
  EXPECT_THAT(Out(), HasSubstr(std::string("CalDAV ") + kCalendarUrl + ": not synced yet"));
  EXPECT_THAT(Out(), HasSubstr(std::string("IMAP ") + kInboxUrl));
  EXPECT_THAT(ReadFileBytes(Config() / "velloran" / "user.reg"), Not(HasSubstr("s3cret")));
}

// --set of one source on a first configuration fills the others the same
// way, and leaves the one named as it was given.
TEST_F(FirstStartWithAccounts, SetFillsTheSourcesItDoesNotName) {
  // Tasks is given as "~/tasks"; status must show it expanded to the home path.
  fs::create_directories(home_ / "tasks");
  ASSERT_EQ(Run({"--set", "Tasks=~/tasks"}), 0) << Err();
  EXPECT_THAT(Err(), HasSubstr(std::string("Calendar: found the CalDAV calendar \"Personal\" ") +
                               kCalendarUrl));
  EXPECT_THAT(Err(), HasSubstr("velloran --set-password Inbox"));
  // The named source is not searched, so no Tasks line is logged while the other two are still
  // filled in.
  EXPECT_THAT(Err(), Not(HasSubstr("Tasks:")));

  ASSERT_EQ(Run({"--status"}), 0) << Err();
  EXPECT_THAT(Out(), HasSubstr(std::string("CalDAV ") + kCalendarUrl));
  EXPECT_THAT(Out(), HasSubstr((home_ / "tasks").string() + ": "));
  EXPECT_THAT(Out(), HasSubstr(std::string("IMAP ") + kInboxUrl));
}

}  // namespace
}  // namespace velloran
