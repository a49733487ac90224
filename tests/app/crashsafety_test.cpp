// The program killed with SIGKILL at many points while it saves its state
// files, its log and its settings: after every kill each file is a complete
// version (the one before the save or the one after it), the next start
// loads everything, and no save's temporary file outlives the next start.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "app/settings.h"
#include "notify/emaillist.h"
#include "notify/notifylist.h"
#include "notify/tasklist.h"
#include "platform/registry/registry.h"
#include "platform/system/atomicfile.h"
#include "support/tempdir.h"

namespace velloran {
namespace {

using testkit::ReadFileBytes;
using testkit::TempDir;
using testkit::WriteFileBytes;

// The number of runs killed with SIGKILL before the last, orderly run.
constexpr int kKills = 30;

// A day of hourly meetings, tasks due every day and urgent mail: every pass
// has something to keep in each state file.
void WriteUserData(const TempDir& home) {
  // Writes 24 meetings that repeat daily, one per hour, 5 tasks due far ahead and 3
  // high-importance mails in inbox/new, and then a settings file whose store key points at these
  // folders.
  const std::filesystem::path data = home / "data";
  std::filesystem::create_directories(data / "calendar");
  std::filesystem::create_directories(data / "tasks");
  for (const char* sub : {"new", "cur", "tmp"})
    std::filesystem::create_directories(data / "inbox" / sub);
  for (int hour = 0; hour < 24; ++hour) {
    char stamp[32];
    // The hour goes into the stamp in two digits: hour 7 gives a stamp ending "T071500".
    std::snprintf(stamp, sizeof stamp, "20260101T%02d1500", hour);
    WriteFileBytes(data / "calendar" / ("m" + std::to_string(hour) + ".ics"),
                   "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:m" + std::to_string(hour) +
                       "\r\nSUMMARY:Meeting " + std::to_string(hour) + "\r\nDTSTART:" + stamp +
                       "\r\nRRULE:FREQ=DAILY\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
  }
  for (int task = 0; task < 5; ++task) {
    WriteFileBytes(data / "tasks" / ("t" + std::to_string(task) + ".ics"),
                   "BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\nUID:t" + std::to_string(task) +
                       "\r\nSUMMARY:Task " + std::to_string(task) +
                       "\r\nDUE;VALUE=DATE:20990101\r\nEND:VTODO\r\nEND:VCALENDAR\r\n");
  }
  for (int mail = 0; mail < 3; ++mail) {
    WriteFileBytes(data / "inbox" / "new" / ("1.m" + std::to_string(mail)),
                   "Subject: Urgent " + std::to_string(mail) + "\r\nImportance: high\r\n\r\nb\r\n");
  }
  std::filesystem::create_directories(home / ".config" / "velloran");
  // The window is open around the clock; sends fail at once (no server).
  WriteFileBytes(home / ".config" / "velloran" / "user.reg",
                 "Windows Registry Editor Version 5.00\n\n"
                 "[HKEY_CURRENT_USER\\Software\\Kelmorane\\Velloran]\n"
                 "\"Version\"=\"01.01.00.005\"\n"
                 "\"MeetingNotify\"=dword:00000001\n\"MorningNotify\"=dword:00000001\n"
                 "\"EveningNotify\"=dword:00000001\n\"TaskNotify\"=dword:00000001\n"
                 "\"TaskPreNotify\"=dword:00000001\n\"TaskReminder\"=dword:00000001\n"
                 "\"UrgentEmail\"=dword:00000001\n\"Top\"=dword:00000000\n"
                 "\"Left\"=dword:00000000\n\"TaskRemindPeriod\"=dword:00000000\n"
                 "\"Pin\"=\"5551234567\"\n\"EarlyTime\"=hex:00,00,00,00,00,00,00,00\n"
                 "\"LateTime\"=hex:00,00,00,00,e0,ff,ef,3f\n\"Service\"=dword:00000004\n"
                 "\"Server\"=\"\"\n\"UserName\"=\"\"\n\"Pass\"=\"\"\n"
                 "\"MustSignIn\"=dword:00000000\n\"Pop3Signin\"=dword:00000000\n"
                 "\"Pop3Server\"=\"\"\n\"FromEmail\"=\"agent@example.org\"\n\n"
                 "[HKEY_CURRENT_USER\\Software\\Kelmorane\\Velloran\\Store]\n\"Calendar\"=\"" +
                     (data / "calendar").string() + "\"\n\"Tasks\"=\"" + (data / "tasks").string() +
                     "\"\n\"Inbox\"=\"" + (data / "inbox").string() + "\"\n");
}

// In the child, HOME, the cleared XDG variables, the runtime folder and TZ keep all files under
// home and the times in UTC; output is appended, so the stdout and stderr files collect every run.
// Exit status 127 means the exec failed.
pid_t StartChild(const TempDir& home) {
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("HOME", home.path().c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_STATE_HOME");
    unsetenv("XDG_DATA_HOME");
    setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
    setenv("TZ", "UTC", 1);
    freopen((home / "stdout").c_str(), "a", stdout);
    freopen((home / "stderr").c_str(), "a", stderr);
    execl(VELLORAN_CRASH_CHILD, VELLORAN_CRASH_CHILD, static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// Every line whole: the text is empty or ends with CR LF, and holds no bare
// CR or LF.
bool WholeLines(const std::string& text) {
  if (text.empty()) return true;
  // Example: "a\n" fails here because it does not end in CR LF; "a\rb\r\n" passes this line but
  // fails in the loop on its bare CR.
  if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) return false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\r' && (at + 1 >= text.size() || text[at + 1] != '\n')) return false;
    if (text[at] == '\n' && (at == 0 || text[at - 1] != '\r')) return false;
  }
  return true;
}

class QuietShell final : public SettingsShell {
 public:
  void ShowInformation(const std::string&) override {}
  void ShowError(const std::string&) override {}
  void PostRunWizard() override {}
  std::optional<ScreenSize> Screen() const override { return std::nullopt; }
};

// A missing file passes, since a kill may come before the first save; a file that exists must load
// as kLoaded, and a thrown EStateFileError is reported as a failure instead of ending the test.
template <typename List>
void ExpectComplete(const std::filesystem::path& file,
                    StateFileLoad (*read)(const std::filesystem::path&, List&)) {
  if (!std::filesystem::exists(file)) return;
  List list;
  try {
    EXPECT_EQ(read(file, list), StateFileLoad::kLoaded) << file;
  } catch (const EStateFileError& e) {
    ADD_FAILURE() << e.what();
  }
}

void ExpectEveryFileComplete(const TempDir& home, int kill) {
  // Each failure is labelled with the kill it followed, so a broken file can be traced to its run.
  SCOPED_TRACE("after kill " + std::to_string(kill));
  const std::filesystem::path state = home / ".local" / "state" / "velloran";
  ExpectComplete<TNotifyList>(state / kNotifyFileName, ReadNotifyFile);
  ExpectComplete<TTaskList>(state / kTaskFileName, ReadTaskFile);
  ExpectComplete<TEmailList>(state / kEmailFileName, ReadEmailFile);
  for (const char* log : {"DEBUG.LOG", "backup_DEBUG.LOG"}) {
    EXPECT_TRUE(WholeLines(ReadFileBytes(state / log))) << log;
  }
  for (const char* snapshot : {"Test-Note.NST", "Test-Task.NST"}) {
    EXPECT_TRUE(WholeLines(ReadFileBytes(state / snapshot))) << snapshot;
  }
  // The settings must still load with FromEmail intact, although the child's second thread saves
  // them all the time.
  QuietShell shell;
  TSettings settings;
  TRegistry store(home / ".config" / "velloran" / "user.reg");
  settings.LoadSettings(store, shell);
  EXPECT_TRUE(settings.SettingsLoaded());
  EXPECT_EQ(settings.Values().FromEmail, "agent@example.org");
}

int CountTemporaries(const std::filesystem::path& folder) {
  int found = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    // IsTemporaryFileName decides from the name alone; each match adds one.
    found += IsTemporaryFileName(entry.path().filename().string());
  }
  return found;
}

TEST(CrashSafety, EveryFileIsWholeAfterAKillAtAnyPointOfASave) {
  TempDir home;
  WriteUserData(home);
  // A fixed seed makes the kill delays, between 30 and 400 ms, the same on every run of the test.
  std::mt19937 random(15);
  std::uniform_int_distribution<int> delay_ms(30, 400);
  int temporaries_seen = 0;
  for (int kill = 1; kill <= kKills; ++kill) {
    const pid_t child = StartChild(home);
    ASSERT_GT(child, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A death by signal shows the kill landed while the child was still running, not after it had
    // already ended.
    ASSERT_TRUE(WIFSIGNALED(status))
        << "the program ended before the kill: " << ReadFileBytes(home / "stderr");
    ExpectEveryFileComplete(home, kill);
    // Temporaries left by kills are only counted and recorded below; no assertion is made on them.
    temporaries_seen += CountTemporaries(home / ".local" / "state" / "velloran") +
                        CountTemporaries(home / ".config" / "velloran");
  }
  // A last start that ends in order.
  const std::size_t printed_before = ReadFileBytes(home / "stdout").size();
  // The last run is started once the stdout size has been taken, so growth means this run has
  // printed.
  const pid_t child = StartChild(home);
  // SIGTERM is for the running program: it goes once the start has printed.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ReadFileBytes(home / "stdout").size() == printed_before &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // After the first output, a further 300 ms passes so the run has started working before SIGTERM
  // arrives.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ::kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFileBytes(home / "stderr");
  ExpectEveryFileComplete(home, kKills + 1);
  // After the orderly run, no temporary file may remain in the state folder.
  EXPECT_EQ(CountTemporaries(home / ".local" / "state" / "velloran"), 0);

  const std::string out = ReadFileBytes(home / "stdout");
  // Either text in stdout would mean a start could not read one of the files a kill left.
  EXPECT_EQ(out.find("kept as"), std::string::npos) << "no start found a file it could not read";
  EXPECT_EQ(out.find("Read error"), std::string::npos);
  EXPECT_NE(ReadFileBytes(home / ".local" / "state" / "velloran" / "NOTIFY.CLD"), "")
      << "the runs saved something";
  RecordProperty("temporaries_left_by_kills", temporaries_seen);
}

}  // namespace
}  // namespace velloran
