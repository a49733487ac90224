// velloran --set and --set-password: round trips through the settings store,
// and refusals that leave the store as it was.
#include "app/configcommands.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "app/commandline.h"
#include "app/settings.h"
#include "app/storekey.h"
#include "support/casename.h"
#include "support/tempdir.h"

namespace velloran {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testkit::PrintTo;
using testkit::ReadFileBytes;
using testkit::TempDir;
using testkit::WriteFileBytes;

// A settings shell that shows nothing but keeps what a load reports. It records the last error
// text and whether the load asked for the first-run wizard, so a test can check after LoadSettings
// that the store read back as a finished configuration; Screen gives no size.
class QuietShell : public SettingsShell {
 public:
  void ShowInformation(const std::string&) override {}
  // Only the last error is kept; an earlier one is overwritten, so an empty string means no error
  // at all during that load.
  void ShowError(const std::string& text) override { error = text; }
  void PostRunWizard() override { first_run = true; }
  std::optional<ScreenSize> Screen() const override { return std::nullopt; }
  bool first_run = false;
  std::string error;
};

// Each test gets its own TempDir, and File() always points at config/user.reg inside it; that file
// does not exist until WriteConfigured, a store path write or a successful Set creates it.
class ConfigCommands : public ::testing::Test {
 protected:
  std::filesystem::path File() const { return dir_ / "config" / "user.reg"; }

  // A complete configuration as the window would have saved it.
  void WriteConfigured() {
    // Starts from FirstRunSettings and moves several fields away from their defaults, so later
    // checks can tell a kept value from a reset one; the saved Pass equals
    // ScramblePassword("secret"), as the checks below compare.
    TRegistry store(File());
    TSettings settings;
    TSettingsValues v = FirstRunSettings();
    v.MeetingNotify = true;
    v.TaskRemindPeriod = 2;
    v.Pin = "5551234567";
    v.Server = "smtp.example.org";
    v.Pass = "secret";
    v.FromEmail = "me@example.org";
    settings.SetValues(v);
    settings.SaveSettings(store);
  }

  // A fresh TRegistry and TSettings on each call read what is on disk now, not anything held from
  // an earlier load; the given shell collects the error text and the first-run flag.
  TSettingsValues Load(QuietShell& shell) const {
    TRegistry store(File());
    TSettings settings;
    settings.LoadSettings(store, shell);
    return settings.Values();
  }

  // Reads the raw Pass string under kSettingsKey without unscrambling it, so checks can compare
  // the stored bytes with ScramblePassword's output.
  std::string StoredPass() const {
    TRegistry store(File());
    store.OpenKey(kSettingsKey, false);
    return store.ReadString("Pass");
  }

  // Both streams are emptied first, so a test that calls Set twice sees only the second run's
  // output and warnings.
  int Set(std::vector<std::string> assignments) {
    out_.str("");
    err_.str("");
    return RunSet(assignments, File(), out_, err_);
  }

  TempDir dir_;
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(ConfigCommands, SetOnAFreshStoreEndsTheFirstRun) {
  // The store does not exist yet; Pin is given with spaces and must come back as "5551234567", so
  // the spaces are dropped before saving.
  ASSERT_EQ(Set({"EarlyTime=06:30", "Service=Verizon", "MeetingNotify=on", "Pin=555 123 4567",
                 "FromEmail=me@example.org"}),
            kExitOk)
      << err_.str();
  QuietShell shell;
  const TSettingsValues v = Load(shell);
  // No wizard request: five assignments on an empty store are saved together with the first-run
  // defaults as a complete configuration.
  EXPECT_FALSE(shell.first_run);
  EXPECT_TRUE(shell.error.empty());
  EXPECT_EQ(v.EarlyTime, EncodeTime(6, 30));
  EXPECT_EQ(v.LateTime, EncodeTime(19, 0));  // the first-run default, saved
  // Service is given by name, stored as the number 5, and printed back as the name followed by
  // "(5)", as checked at the end of the test.
  EXPECT_EQ(v.Service, 5);
  EXPECT_TRUE(v.MeetingNotify);
  EXPECT_EQ(v.Pin, "5551234567");
  EXPECT_EQ(v.FromEmail, "me@example.org");
  EXPECT_EQ(v.Port, 587) << "a first configuration sends over STARTTLS on 587";
  EXPECT_EQ(v.Security, 1);
  EXPECT_EQ(v.Pop3Port, 995);
  EXPECT_EQ(v.Pop3Security, 2);
  EXPECT_THAT(out_.str(), HasSubstr("EarlyTime = 06:30"));
  EXPECT_THAT(out_.str(), HasSubstr("Service = Verizon Wireless (5)"));
  EXPECT_THAT(out_.str(), HasSubstr("These are the first settings"));

  // Permission bits 0600: only the owner may read and write the new store file.
  struct stat st {};
  ASSERT_EQ(::stat(File().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  TRegistry store(File());
  // No Calendar, Tasks or Inbox was named, so there are no store paths to read back.
  EXPECT_FALSE(ReadStoreSettings(store).has_value()) << "no path was set";
}

TEST_F(ConfigCommands, SetChangesOnlyWhatItNames) {
  WriteConfigured();
  const std::string pass_before = StoredPass();
  // "8:15 pm" is read in 12-hour form as 20:15, the lower-case name urgentemail still finds
  // UrgentEmail, and "yes" counts as true.
  ASSERT_EQ(Set({"LateTime=8:15 pm", "urgentemail=yes"}), kExitOk) << err_.str();
  QuietShell shell;
  const TSettingsValues v = Load(shell);
  EXPECT_EQ(v.LateTime, EncodeTime(20, 15));
  EXPECT_TRUE(v.UrgentEmail);
  // Names not in the assignments keep the values WriteConfigured saved.
  EXPECT_TRUE(v.MeetingNotify);
  EXPECT_EQ(v.Pin, "5551234567");
  EXPECT_EQ(v.Pass, "secret");
  EXPECT_EQ(v.TaskRemindPeriod, 2);
  // The scrambled Pass stays the same byte for byte, not only after unscrambling.
  EXPECT_EQ(StoredPass(), pass_before);
  EXPECT_EQ(StoredPass(), ScramblePassword("secret"));
}

TEST_F(ConfigCommands, ConnectionSecurityIsSetAndAClearTextPasswordIsWarnedOf) {
  WriteConfigured();
  // Security values are given by name: tls is stored as 2 and stls as 1; with encryption on, err_
  // stays empty.
  ASSERT_EQ(Set({"Security=tls", "Port=465", "Pop3Security=stls"}), kExitOk) << err_.str();
  QuietShell shell;
  TSettingsValues v = Load(shell);
  EXPECT_EQ(v.Security, 2);
  EXPECT_EQ(v.Port, 465);
  EXPECT_EQ(v.Pop3Security, 1);
  EXPECT_EQ(err_.str(), "");

  // Security=plain stores 0, and together with MustSignIn the run still succeeds but warns; the
  // warning names the server already in the store, which these assignments never mention.
  ASSERT_EQ(Set({"Security=plain", "MustSignIn=on"}), kExitOk) << err_.str();
  EXPECT_THAT(err_.str(), HasSubstr("Warning: Security is 0 (plain text), so the password for "
                                    "smtp.example.org crosses the network in clear."));
  v = Load(shell);
  EXPECT_EQ(v.Security, 0);
  EXPECT_TRUE(v.MustSignIn);
}

TEST_F(ConfigCommands, StorePathsGoToTheStoreKeyAndKeepTheOthers) {
  WriteConfigured();
  std::filesystem::create_directories(dir_ / "cal");
  std::filesystem::create_directories(dir_ / "mail" / "cur");
  std::filesystem::create_directories(dir_ / "mail" / "new");
  {
    // The inner scope closes this store before Set opens the file again; the old paths have a
    // calendar and tasks but no inbox.
    TRegistry store(File());
    WriteStoreSettings(store, StoreSettings{"/old/calendar", "/old/tasks", std::nullopt});
  }
  // Server and the scrambled Pass are taken before the run, to show that writing store paths
  // changes nothing under kSettingsKey.
  const std::string settings_before = [&] {
    TRegistry store(File());
    store.OpenKey(kSettingsKey, false);
    return store.ReadString("Server") + StoredPass();
  }();
  // Calendar and Inbox point at folders that exist, and the inbox has cur and new; "Tasks=" with
  // nothing after the sign sets tasks to the empty string.
  ASSERT_EQ(
      Set({"Calendar=" + (dir_ / "cal").string(), "Inbox=" + (dir_ / "mail").string(), "Tasks="}),
      kExitOk)
      << err_.str();
  TRegistry store(File());
  const std::optional<StoreSettings> read = ReadStoreSettings(store);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->calendar, (dir_ / "cal").string());
  EXPECT_EQ(read->inbox, (dir_ / "mail").string());
  // Empty is not the same as absent: tasks holds "" rather than nullopt, and StorePaths reads ""
  // as the default.
  EXPECT_EQ(read->tasks, "") << "empty: the default";
  EXPECT_TRUE(StorePaths(*read).tasks_is_default);
  store.OpenKey(kSettingsKey, false);
  EXPECT_EQ(store.ReadString("Server") + StoredPass(), settings_before);
}

TEST_F(ConfigCommands, ACollectionOnAServerIsKeptAsItsUrl) {
  WriteConfigured();
  // An https URL with a user name but no password is kept as it was given.
  const std::string url = "https://me@cloud.example.org/remote.php/dav/calendars/me/personal/";
  ASSERT_EQ(Set({"Calendar=" + url, "Tasks=http://127.0.0.1:5232/me/tasks/"}), kExitOk)
      << err_.str();
  TRegistry store(File());
  const std::optional<StoreSettings> read = ReadStoreSettings(store);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->calendar, url);
  // Passwords come separately, in the order calendar, tasks, inbox; StorePaths pairs each remote
  // URL with its password and gives the calendar a local cache folder made from the kind and the
  // URL.
  const LocalStorePaths paths = StorePaths(*read, StorePasswords{"cal-pw", "task-pw", ""});
  ASSERT_TRUE(paths.calendar_remote);
  EXPECT_EQ(paths.calendar_remote->url, url);
  EXPECT_EQ(paths.calendar_remote->password, "cal-pw");
  EXPECT_EQ(paths.calendar, RemoteCacheFolder("calendar", url));
  ASSERT_TRUE(paths.tasks_remote);
  EXPECT_EQ(paths.tasks_remote->password, "task-pw");
}

TEST_F(ConfigCommands, FirstStorePathBringsTheFoundSourcesAlong) {
  // WriteConfigured is not called, so there are no store paths yet; a separate HOME with a Maildir
  // holding cur and new is the only inbox there is to find.
  const TempDir home;
  std::filesystem::create_directories(home / "Maildir" / "cur");
  std::filesystem::create_directories(home / "Maildir" / "new");
  std::filesystem::create_directories(dir_ / "cal");
  const char* saved_home = std::getenv("HOME");
  const std::string restore = saved_home == nullptr ? "" : saved_home;
  ::setenv("HOME", home.path().c_str(), 1);
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("XDG_DATA_HOME");
  // HOME is put back straight after the run and before any ASSERT, so a failure cannot leave the
  // changed environment to the tests that follow.
  const int status = Set({"Calendar=" + (dir_ / "cal").string()});
  ::setenv("HOME", restore.c_str(), 1);
  ASSERT_EQ(status, kExitOk) << err_.str();
  TRegistry store(File());
  const std::optional<StoreSettings> read = ReadStoreSettings(store);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->calendar, (dir_ / "cal").string()) << "the given path wins";
  EXPECT_EQ(read->inbox, (home / "Maildir").string()) << "found";
  // Nothing was found for tasks, so tasks stays absent (nullopt), unlike the empty string that
  // "Tasks=" stores.
  EXPECT_FALSE(read->tasks.has_value()) << "nothing found: the default";
  EXPECT_THAT(err_.str(), HasSubstr("Inbox: found"));
  // Only the sources that were not given are searched for and reported on err_.
  EXPECT_THAT(err_.str(), Not(HasSubstr("Calendar:"))) << "the given path is not looked for";
}

// A refused --set: name labels the case, and message must appear somewhere in err_.
struct Refusal {
  const char* name;
  std::vector<std::string> assignments;
  const char* message;
};

// Each Refusal runs through both tests below: once over a configured store and once with no store
// at all.
class SetRefusal : public ConfigCommands, public ::testing::WithParamInterface<Refusal> {};

TEST_P(SetRefusal, LeavesTheStoreByteForByte) {
  WriteConfigured();
  // An exact byte copy of the store, so a refusal must not write anything, even when valid
  // assignments come before the bad one.
  const std::string before = ReadFileBytes(File());
  EXPECT_EQ(Set(GetParam().assignments), kExitUsage);
  EXPECT_THAT(err_.str(), HasSubstr(GetParam().message));
  EXPECT_THAT(err_.str(), HasSubstr("Nothing was changed."));
  EXPECT_EQ(ReadFileBytes(File()), before);
  // Nothing is printed as set when the run is refused.
  EXPECT_EQ(out_.str(), "");
}

TEST_P(SetRefusal, CreatesNoStoreWhereThereWasNone) {
  // There is no store at the start, and a refused run must not create the file.
  EXPECT_EQ(Set(GetParam().assignments), kExitUsage);
  EXPECT_FALSE(std::filesystem::exists(File()));
}

// UnknownName and BadValueAfterGoodOnes put a valid assignment first; minute 61 is out of range; a
// password in an assignment or in a URL points to --set-password; an Inbox URL is looked for as a
// folder and is not found. The last argument names each case after its name field.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetRefusal,
    ::testing::Values(
        Refusal{"UnknownName", {"LateTime=20:00", "Colour=red"}, "no setting called \"Colour\""},
        Refusal{"BadValueAfterGoodOnes", {"MeetingNotify=off", "EarlyTime=7:61"}, "EarlyTime"},
        Refusal{"Password", {"Pass=hunter2"}, "--set-password"},
        Refusal{"MissingCalendar", {"Calendar=/no/such/folder"}, "does not exist"},
        Refusal{"PlainHttpToAnotherMachine",
                {"Calendar=http://cloud.example.org/dav/"},
                "only for a server on this machine"},
        Refusal{
            "PasswordInTheUrl", {"Tasks=https://me:pw@cloud.example.org/dav/"}, "--set-password"},
        Refusal{"ServerInbox", {"Inbox=https://cloud.example.org/"}, "does not exist"}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty list is refused before any store file is made.
TEST_F(ConfigCommands, NothingToSetIsAUsageError) {
  EXPECT_EQ(Set({}), kExitUsage);
  EXPECT_THAT(err_.str(), HasSubstr("at least one NAME=VALUE"));
  EXPECT_FALSE(std::filesystem::exists(File()));
}

// Both bad values are reported in the same run, not just the first one.
TEST_F(ConfigCommands, EveryBadAssignmentIsReported) {
  EXPECT_EQ(Set({"Service=Vodafone", "Pin=123"}), kExitUsage);
  EXPECT_THAT(err_.str(), HasSubstr("Service cannot be \"Vodafone\""));
  EXPECT_THAT(err_.str(), HasSubstr("Pin cannot be \"123\""));
}

// bytes become the whole store file; message must appear in err_.
struct UnreadableStore {
  const char* name;
  const char* bytes;
  const char* message;
};

class SetOnUnreadableStore : public ConfigCommands,
                             public ::testing::WithParamInterface<UnreadableStore> {};

// kExitFailure rather than kExitUsage: the assignment is valid but the store cannot be read, and
// the file is left exactly as written.
TEST_P(SetOnUnreadableStore, IsRefusedAndTheFileKept) {
  std::filesystem::create_directories(File().parent_path());
  WriteFileBytes(File(), GetParam().bytes);
  EXPECT_EQ(Set({"MeetingNotify=on"}), kExitFailure);
  EXPECT_THAT(err_.str(), HasSubstr(GetParam().message));
  EXPECT_EQ(ReadFileBytes(File()), GetParam().bytes);
}

// The first case has no registry header at all; the second has the header and the key but only a
// Version value, so required values are missing.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetOnUnreadableStore,
    ::testing::Values(UnreadableStore{"NotARegistryFile", "hello\n",
                                      "not \"Windows Registry Editor"},
                      UnreadableStore{"RequiredValueMissing",
                                      "Windows Registry Editor Version 5.00\r\n\r\n"
                                      "[HKEY_CURRENT_USER\\Software\\Kelmorane\\Velloran]\r\n"
                                      "\"Version\"=\"01.01.00.005\"\r\n",
                                      "Error Reading Registry"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the password ---------------------------------------------------------

class SetPassword : public ConfigCommands {
 protected:
  // Runs --set-password with `input` on a pipe.
  int FromPipe(const std::string& input, const std::string& source = {}) {
    // The whole input is written and the write end closed before the call, so RunSetPassword reads
    // the input and then end of file; the write can only finish this way while the input fits in
    // the pipe's buffer. An empty source stands for the mail password.
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    EXPECT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(fds[1]);
    const int status = RunSetPassword(fds[0], File(), out_, err_, source);
    ::close(fds[0]);
    return status;
  }
};

// input is what goes down the pipe; stored is the password expected to be kept from it.
struct PipedPassword {
  const char* name;
  std::string input;
  std::string stored;
};

class PasswordFromPipe : public SetPassword, public ::testing::WithParamInterface<PipedPassword> {};

// The password is stored scrambled, the other settings stay as WriteConfigured saved them, and the
// password never appears in out_.
TEST_P(PasswordFromPipe, IsStoredScrambledWithTheRestKept) {
  WriteConfigured();
  ASSERT_EQ(FromPipe(GetParam().input), kExitOk) << err_.str();
  EXPECT_EQ(StoredPass(), ScramblePassword(GetParam().stored));
  QuietShell shell;
  const TSettingsValues v = Load(shell);
  EXPECT_EQ(v.Pass, GetParam().stored);
  EXPECT_EQ(v.Server, "smtp.example.org");
  EXPECT_TRUE(v.MeetingNotify);
  // Skipped when empty, since the empty string is a substring of any text.
  if (!GetParam().stored.empty()) {
    EXPECT_THAT(out_.str(), ::testing::Not(HasSubstr(GetParam().stored)));
  }
}

// Spaces and quotes are kept, a CR LF or LF ending is dropped, a last line without an ending
// counts, only the first line is read, an empty line stores an empty password, and bytes above
// ASCII are kept as they are.
INSTANTIATE_TEST_SUITE_P(
    Lines, PasswordFromPipe,
    ::testing::Values(PipedPassword{"OneLine", "pa ss\"word\n", "pa ss\"word"},
                      PipedPassword{"CrLfEnding", "pw\r\n", "pw"},
                      PipedPassword{"NoLineEnd", "last", "last"},
                      PipedPassword{"OnlyTheFirstLine", "first\nsecond\n", "first"},
                      PipedPassword{"EmptyLineClears", "\n", ""},
                      PipedPassword{"BytesAboveAscii", "p\xc3\xa4ss\n", "p\xc3\xa4ss"}),
    [](const auto& info) { return std::string(info.param.name); });

// Source names match regardless of case ("calendar", "Tasks"); each password is stored scrambled
// under the store key, so the word "secret" never appears in the file, and the mail password under
// kSettingsKey is untouched.
TEST_F(SetPassword, ASourcesPasswordGoesScrambledUnderTheStoreKey) {
  WriteConfigured();
  ASSERT_EQ(FromPipe("cal secret\n", "calendar"), kExitOk) << err_.str();
  ASSERT_EQ(FromPipe("task secret\n", "Tasks"), kExitOk) << err_.str();
  EXPECT_THAT(out_.str(), HasSubstr("The password of Tasks is stored"));
  EXPECT_THAT(ReadFileBytes(File()), Not(HasSubstr("secret")));
  TRegistry store(File());
  const StorePasswords passwords = ReadStorePasswords(store);
  EXPECT_EQ(passwords.calendar, "cal secret");
  EXPECT_EQ(passwords.tasks, "task secret");
  EXPECT_EQ(passwords.inbox, "");
  EXPECT_EQ(StoredPass(), ScramblePassword("secret")) << "the mail password stays";

  const std::string before = ReadFileBytes(File());
  // Contacts is not a source, so the run is a usage error and the file keeps its bytes.
  EXPECT_EQ(FromPipe("x\n", "Contacts"), kExitUsage);
  EXPECT_THAT(err_.str(), HasSubstr("Calendar, Tasks or Inbox"));
  EXPECT_EQ(ReadFileBytes(File()), before);
}

// Input with no line at all, and a CR in the middle of the line, both fail with kExitFailure and
// leave the file as it was.
TEST_F(SetPassword, RefusedInputLeavesTheStoreAsItWas) {
  WriteConfigured();
  const std::string before = ReadFileBytes(File());
  EXPECT_EQ(FromPipe(""), kExitFailure);
  EXPECT_THAT(err_.str(), HasSubstr("No password was given"));
  EXPECT_EQ(FromPipe(std::string("a\rb\n")), kExitFailure);
  EXPECT_THAT(err_.str(), HasSubstr("line break"));
  EXPECT_EQ(ReadFileBytes(File()), before);
}

// The password typed at a terminal: a pseudo-terminal stands in for it.
class PasswordAtTerminal : public SetPassword {
 protected:
  // The slave end is handed to RunSetPassword as a terminal, and the master end plays the keyboard
  // and screen; the store is written after the pair opens.
  void SetUp() override {
    ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    WriteConfigured();
  }
  void TearDown() override {
    ::close(master_);
    ::close(slave_);
  }

  // Reads the ECHO flag of the slave's terminal settings; it goes off when the program is about to
  // read a password.
  bool EchoOn() const {
    termios t{};
    ::tcgetattr(slave_, &t);
    return (t.c_lflag & ECHO) != 0;
  }

  // Types `keys` once echo is off, and returns the exit status and what the
  // terminal showed.
  std::pair<int, std::string> Type(const std::string& keys) {
    // RunSetPassword blocks reading the slave, so it runs on its own thread; typing waits until
    // echo is off, for up to 10 seconds, so no key is shown before the program hides input.
    int status = -1;
    std::thread program([&] { status = RunSetPassword(slave_, File(), out_, err_); });
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (EchoOn() && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Bytes written to the master reach the slave as typed keys.
    EXPECT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    // The join comes before reading the master, so all of the program's terminal output is already
    // there.
    program.join();
    std::string shown;
    ::fcntl(master_, F_SETFL, O_NONBLOCK);
    char buffer[256];
    // Collects everything the terminal showed; with echo off, the typed password must not be in
    // it.
    for (ssize_t n; (n = ::read(master_, buffer, sizeof buffer)) > 0;) shown.append(buffer, n);
    return {status, shown};
  }

  int master_ = -1;
  int slave_ = -1;
};

TEST_F(PasswordAtTerminal, IsAskedTwiceWithoutEcho) {
  // Both lines match, so the password is accepted; the prompts go to err_ and not to the terminal.
  const auto [status, shown] = Type("t0ps3cret\nt0ps3cret\n");
  EXPECT_EQ(status, kExitOk) << err_.str();
  EXPECT_THAT(shown, ::testing::Not(HasSubstr("t0ps3cret")));
  EXPECT_TRUE(EchoOn()) << "echo is back on";
  EXPECT_THAT(err_.str(), HasSubstr("Password: "));
  EXPECT_THAT(err_.str(), HasSubstr("Password again: "));
  EXPECT_EQ(StoredPass(), ScramblePassword("t0ps3cret"));
}

TEST_F(PasswordAtTerminal, TwoDifferentAnswersChangeNothing) {
  const std::string before = ReadFileBytes(File());
  // Different answers fail, echo is still turned back on, and the store keeps its bytes.
  const auto [status, shown] = Type("first\nsecond\n");
  EXPECT_EQ(status, kExitFailure);
  EXPECT_THAT(err_.str(), HasSubstr("The two passwords differ."));
  EXPECT_TRUE(EchoOn());
  EXPECT_EQ(ReadFileBytes(File()), before);
}

}  // namespace
}  // namespace velloran
