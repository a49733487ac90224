/*
 * Tests how TSettings loads and saves a registry-format file in a temporary directory, and how its
 * values become a mail account and clear-text password warnings. The SettingsStore fixture writes
 * a complete set of values; tests then drop or change single entries to see which values are
 * required, which fall back to defaults silently, and which stop the load with an error sent to
 * the recording shell. The OutsideChange fixture loads a window-side TSettings first and then
 * rewrites the store through a second instance. Its tests check that SaveChangedSettings and
 * TakeUpStoredSettings merge the two sides without losing either side's change. The last suites
 * pass TSettingsValues straight to MailAccountFrom and the warning functions, with no store
 * involved.
 */
#include "app/settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
#include <thread>

#include "support/casename.h"
#include "support/tempdir.h"

namespace velloran {
namespace {

using testkit::PrintTo;

using ::testing::ElementsAre;
using testkit::TempDir;

// Stands in for the user interface by recording every call in messages, prefixed "info:" or
// "error:", or as "wizard", so tests can check both which messages appear and their order. Screen
// always reports 1024 by 768, and the window position test depends on that size.
class RecordingShell : public SettingsShell {
 public:
  void ShowInformation(const std::string& text) override { messages.push_back("info:" + text); }
  void ShowError(const std::string& text) override { messages.push_back("error:" + text); }
  void PostRunWizard() override { messages.push_back("wizard"); }
  std::optional<ScreenSize> Screen() const override { return ScreenSize{1024, 768}; }
  std::vector<std::string> messages;
};

// A store holding a complete, valid configuration, with hooks to drop or
// change single values.
class SettingsStore : public ::testing::Test {
 protected:
  // Writes every value that a load either requires or reads with a fallback, so loading this store
  // shows no message and reports SettingsLoaded. Port, Security, Pop3Port, Pop3Security and
  // NoticeStyle are not written, so loads of this store show what those fields become when absent.
  void WriteComplete() {
    TRegistry reg(dir_ / "user.reg");
    reg.OpenKey(kSettingsKey, true);
    reg.WriteString("Version", kSettingsVersion);
    for (const char* name :
         {"MeetingNotify", "MorningNotify", "EveningNotify", "TaskNotify", "TaskPreNotify",
          "TaskReminder", "UrgentEmail", "MustSignIn", "Pop3Signin"}) {
      reg.WriteBool(name, true);
    }
    reg.WriteInteger("Top", 100);
    reg.WriteInteger("Left", 200);
    reg.WriteInteger("TaskRemindPeriod", 3);
    reg.WriteInteger("Service", 6);
    reg.WriteString("Pin", "5551234567");
    reg.WriteString("Server", "smtp.example.org");
    // The password is stored in scrambled form; loading gives back "secret", as
    // CompleteStoreLoadsEveryValue checks.
    reg.WriteString("Pass", ScramblePassword("secret"));
    reg.WriteDateTime("EarlyTime", EncodeTime(8, 0));
    reg.WriteDateTime("LateTime", EncodeTime(18, 30));
    reg.CloseKey();
  }
  // Removes one value by deleting its whole line, from the quoted name through its line break, so
  // the rest of the file still parses. Because the quotes and "=" are part of the match, a name
  // that ends another name, such as Port inside Pop3Port, is not hit. An ASSERT failure here
  // returns only from this helper, not from the calling test.
  void Drop(const std::string& name) {
    // Rewrite the store without one value.
    TRegistry reg(dir_ / "user.reg");
    reg.OpenKey(kSettingsKey, true);
    TSettings copy;
    RecordingShell quiet;
    copy.LoadSettings(reg, quiet);
    std::string text = testkit::ReadFileBytes(dir_ / "user.reg");
    const size_t at = text.find("\"" + name + "\"=");
    ASSERT_NE(at, std::string::npos);
    // Erases from the name up to and including the first '\n' after it; if the line ends in
    // "\r\n", the '\r' sits before the '\n' and goes with it.
    text.erase(at, text.find('\n', at) - at + 1);
    testkit::WriteFileBytes(dir_ / "user.reg", text);
  }
  TRegistry Store() { return TRegistry(dir_ / "user.reg"); }
  // Changes values of the settings key in the stored file.
  void Change(const std::function<void(TRegistry&)>& change) {
    // Runs change between opening and closing the settings key; the key is opened with creation
    // allowed, so the helper also works on a file that holds no key yet.
    TRegistry reg = Store();
    reg.OpenKey(kSettingsKey, true);
    change(reg);
    reg.CloseKey();
  }

  TempDir dir_;
  RecordingShell shell_;
};

// An absent key (the first case, which writes nothing) and a key with a different version are both
// treated as a first run. The welcome text is shown, the wizard is posted, and the fields take
// first-run defaults instead of stored values.
TEST_F(SettingsStore, FirstRunOnEmptyKeyOrOtherVersion) {
  for (const char* version : {"", "01.01.00.004"}) {
    SCOPED_TRACE(version);
    TempDir dir;
    TRegistry reg(dir / "user.reg");
    if (*version != '\0') {
      reg.OpenKey(kSettingsKey, true);
      reg.WriteString("Version", version);
      reg.WriteBool("MeetingNotify", true);
      reg.CloseKey();
    }
    RecordingShell shell;
    TSettings settings;
    settings.LoadSettings(reg, shell);
    // ElementsAre also fixes the order: the information message must come before the wizard
    // request.
    EXPECT_THAT(shell.messages, ElementsAre(std::string("info:") + kWelcomeText, "wizard"));
    const TSettingsValues v = settings.Values();
    EXPECT_EQ(v.Service, 4);
    EXPECT_DOUBLE_EQ(v.EarlyTime, EncodeTime(7, 0));
    EXPECT_DOUBLE_EQ(v.LateTime, EncodeTime(19, 0));
    // On a first run TaskRemindPeriod is -1, whereas a store that lacks only this value loads it
    // as 2 (see FallbacksWithoutAMessage).
    EXPECT_EQ(v.TaskRemindPeriod, -1);
    // A new user's provider wants TLS: STARTTLS on 587, POP3 over TLS on 995.
    EXPECT_EQ(v.Port, 587);
    // Codes 1 and 2 are the ones MailAccountFrom turns into csStartTLS and csTLS, as
    // MailSettersReachTheNextSendsAccount shows.
    EXPECT_EQ(v.Security, 1);
    EXPECT_EQ(v.Pop3Port, 995);
    EXPECT_EQ(v.Pop3Security, 2);
    // In the second case MeetingNotify was written as true yet stays false, so a version mismatch
    // ends the load before any value is read.
    EXPECT_FALSE(v.MeetingNotify) << "nothing else is read";
    EXPECT_FALSE(settings.SettingsLoaded());
    TRegistry check(dir / "user.reg");
    // This holds even in the first case, where nothing was written, so the load itself creates the
    // key.
    EXPECT_TRUE(check.OpenKey(kSettingsKey, false)) << "the load leaves the key in existence";
  }
}

TEST_F(SettingsStore, CompleteStoreLoadsEveryValue) {
  WriteComplete();
  TRegistry reg = Store();
  TSettings settings;
  settings.LoadSettings(reg, shell_);
  EXPECT_TRUE(shell_.messages.empty());
  EXPECT_TRUE(settings.SettingsLoaded());
  const TSettingsValues v = settings.Values();
  EXPECT_TRUE(v.MeetingNotify && v.UrgentEmail && v.MustSignIn && v.Pop3Signin);
  EXPECT_EQ(v.Top, 100);
  EXPECT_EQ(v.Service, 6);
  EXPECT_EQ(v.TaskRemindPeriod, 3);
  // Pass comes back unscrambled, although the store holds ScramblePassword("secret").
  EXPECT_EQ(v.Pass, "secret");
  EXPECT_DOUBLE_EQ(v.LateTime, EncodeTime(18, 30));
}

// One row: the two times written into the store, and which of them the load replaces with its
// default (7:00 early, 19:00 late).
struct StoredTime {
  const char* name;
  double early;
  double late;
  // Which of the two are read as their defaults.
  bool early_defaulted;
  bool late_defaulted;
};

class UnusableStoredTime : public SettingsStore,
                           public ::testing::WithParamInterface<StoredTime> {};

// A time written by hand into user.reg can hold any double: one that is not
// a number or lies outside the dates the program handles is read as its
// default and reported on the debugger output; the other time and the rest
// of the settings load as usual.
TEST_P(UnusableStoredTime, IsReadAsItsDefaultAndReported) {
  const StoredTime& c = GetParam();
  WriteComplete();
  Change([&c](TRegistry& reg) {
    reg.WriteDateTime("EarlyTime", c.early);
    reg.WriteDateTime("LateTime", c.late);
  });
  TRegistry reg = Store();
  TSettings settings;
  ::testing::internal::CaptureStderr();
  // The load reports an unusable time on standard error, which is captured here so the test can
  // check which of the two names the report mentions.
  settings.LoadSettings(reg, shell_);
  const std::string debugger = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(settings.SettingsLoaded());
  EXPECT_TRUE(shell_.messages.empty());
  const TSettingsValues v = settings.Values();
  // Each time is judged on its own, so an unusable early time does not default or report the late
  // one, and the reverse.
  EXPECT_DOUBLE_EQ(v.EarlyTime, c.early_defaulted ? EncodeTime(7, 0) : c.early);
  EXPECT_DOUBLE_EQ(v.LateTime, c.late_defaulted ? EncodeTime(19, 0) : c.late);
  EXPECT_EQ(debugger.find("EarlyTime is not a usable time") != std::string::npos,
            c.early_defaulted);
  EXPECT_EQ(debugger.find("LateTime is not a usable time") != std::string::npos, c.late_defaulted);
  EXPECT_EQ(v.Service, 6) << "the values read after the times are kept";
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
const double k0800 = EncodeTime(8, 0);
const double k1830 = EncodeTime(18, 30);

// NaN, both infinities and ±1e300 are rejected, and so is 3e6 added to 18:30. Adding 46000 to 8:00
// gives a value that is kept whole, so a date part alone does not make a time unusable.
INSTANTIATE_TEST_SUITE_P(
    Times, UnusableStoredTime,
    ::testing::Values(StoredTime{"NaNEarly", kNaN, k1830, true, false},
                      StoredTime{"InfiniteLate", k0800, kInf, false, true},
                      StoredTime{"MinusInfiniteEarly", -kInf, k1830, true, false},
                      StoredTime{"HugeBoth", 1e300, -1e300, true, true},
                      StoredTime{"PastTheYear9999", k0800, 3e6 + k1830, false, true},
                      StoredTime{"ADateWithItsTimeIsKept", 46000.0 + k0800, k1830, false, false}),
    [](const auto& info) { return std::string(info.param.name); });
// With none of the four connection values stored, each loads as 0. The clients then use plain text
// on 25 for SMTP and 110 for POP3, so such a store keeps working on the usual ports.
TEST_F(SettingsStore, AStoreWithoutTheConnectionValuesStaysPlainOnPorts25And110) {
  WriteComplete();
  TRegistry reg = Store();
  TSettings settings;
  settings.LoadSettings(reg, shell_);
  EXPECT_TRUE(shell_.messages.empty());
  EXPECT_TRUE(settings.SettingsLoaded());
  const TSettingsValues v = settings.Values();
  EXPECT_EQ(v.Port, 0);
  EXPECT_EQ(v.Security, 0);
  EXPECT_EQ(v.Pop3Port, 0);
  EXPECT_EQ(v.Pop3Security, 0);
  const TMailAccount account = MailAccountFrom(v);
  EXPECT_EQ(NewSMTPClient(account)->Port(), 25);
  EXPECT_EQ(NewSMTPClient(account)->Security(), TConnectionSecurity::csPlain);
  EXPECT_EQ(NewPOP3Client(account)->Port(), 110);
  EXPECT_EQ(NewPOP3Client(account)->Security(), TConnectionSecurity::csPlain);
}

// Port 2525 is used as given. Pop3Port 0 together with Pop3Security 2 makes the POP3 client choose
// 995 and TLS, so 0 means the usual port for whatever security is chosen.
TEST_F(SettingsStore, ConnectionValuesLoadAndSaveAfterTheOthers) {
  WriteComplete();
  {
    TRegistry reg = Store();
    reg.OpenKey(kSettingsKey, true);
    reg.WriteInteger("Port", 2525);
    reg.WriteInteger("Security", 1);
    reg.WriteInteger("Pop3Port", 0);
    reg.WriteInteger("Pop3Security", 2);
    reg.CloseKey();
  }
  TRegistry reg = Store();
  TSettings settings;
  settings.LoadSettings(reg, shell_);
  const TSettingsValues v = settings.Values();
  EXPECT_EQ(v.Port, 2525);
  EXPECT_EQ(v.Security, 1);
  EXPECT_EQ(v.Pop3Port, 0);
  EXPECT_EQ(v.Pop3Security, 2);
  const TMailAccount account = MailAccountFrom(v);
  EXPECT_EQ(NewSMTPClient(account)->Port(), 2525);
  EXPECT_EQ(NewSMTPClient(account)->Security(), TConnectionSecurity::csStartTLS);
  EXPECT_EQ(NewPOP3Client(account)->Port(), 995);
  EXPECT_TRUE(NewPOP3Client(account)->UseTLS());
}

// A Security value stored as a string instead of an integer fails the whole load with the registry
// read error; it is not taken as 0, which would mean plain text.
TEST_F(SettingsStore, ASecurityWrittenAsTextIsAReadErrorNotPlainText) {
  WriteComplete();
  {
    TRegistry reg = Store();
    reg.OpenKey(kSettingsKey, true);
    reg.WriteString("Security", "1");
    reg.CloseKey();
  }
  TRegistry reg = Store();
  TSettings settings;
  settings.LoadSettings(reg, shell_);
  EXPECT_THAT(shell_.messages, ElementsAre(std::string("error:") + kErrorReadingRegistry));
  EXPECT_FALSE(settings.SettingsLoaded());
}

struct StoredStyle {
  const char* name;
  // Written as text; nothing: absent.
  std::optional<std::string> stored;
  // The style the field should hold after the load.
  TNoticeStyle loaded;
};

class NoticeStyleStore : public SettingsStore, public ::testing::WithParamInterface<StoredStyle> {};

TEST_P(NoticeStyleStore, LoadsAsTheNamedStyleOrClassic) {
  WriteComplete();
  if (const std::optional<std::string> stored = GetParam().stored) {
    Change([&stored](TRegistry& reg) { reg.WriteString("NoticeStyle", *stored); });
  }
  TRegistry reg = Store();
  TSettings settings;
  // The field is set to readable before loading, so the Absent and Empty rows show that the load
  // resets it to classic. Pop3Signin behaves differently: when it is absent, the field keeps its
  // value.
  settings.SetNoticeStyle(TNoticeStyle::nsReadable);
  settings.LoadSettings(reg, shell_);
  EXPECT_TRUE(shell_.messages.empty());
  EXPECT_TRUE(settings.SettingsLoaded());
  EXPECT_EQ(settings.Values().NoticeStyle, GetParam().loaded);
}

// Matching ignores case ("Readable"). Any text other than readable loads as classic, including the
// empty string and unknown words.
INSTANTIATE_TEST_SUITE_P(
    Cases, NoticeStyleStore,
    ::testing::Values(StoredStyle{"Absent", std::nullopt, TNoticeStyle::nsClassic},
                      StoredStyle{"Empty", "", TNoticeStyle::nsClassic},
                      StoredStyle{"Readable", "readable", TNoticeStyle::nsReadable},
                      StoredStyle{"AnyCase", "Readable", TNoticeStyle::nsReadable},
                      StoredStyle{"Classic", "classic", TNoticeStyle::nsClassic},
                      StoredStyle{"Unknown", "fancy", TNoticeStyle::nsClassic}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsStore, ANoticeStyleOfAnotherTypeIsAReadError) {
  WriteComplete();
  // NoticeStyle written as an integer instead of text fails the load, just as a text Security
  // does.
  Change([](TRegistry& reg) { reg.WriteInteger("NoticeStyle", 1); });
  TRegistry reg = Store();
  TSettings settings;
  settings.LoadSettings(reg, shell_);
  EXPECT_THAT(shell_.messages, ElementsAre(std::string("error:") + kErrorReadingRegistry));
  EXPECT_FALSE(settings.SettingsLoaded());
}

TEST_F(SettingsStore, TheNoticeStyleIsSavedAndItsSetterTellsTheSwitchObserver) {
  TSettings settings;
  std::vector<std::string> heard;
  // For NoticeStyle, the observer's on flag means readable and off means classic.
  settings.SetSwitchObserver([&heard](const std::string& name, bool on) {
    if (name == "NoticeStyle") heard.push_back(on ? "readable" : "classic");
  });
  settings.SetNoticeStyle(TNoticeStyle::nsReadable);
  TRegistry reg = Store();
  settings.SaveSettings(reg);
  // The style is stored as the text "readable", the same form the load accepts.
  EXPECT_NE(testkit::ReadFileBytes(dir_ / "user.reg").find("\"NoticeStyle\"=\"readable\""),
            std::string::npos);
  TRegistry again = Store();
  settings.SetNoticeStyle(TNoticeStyle::nsClassic);
  settings.LoadSettings(again, shell_);
  EXPECT_EQ(settings.Values().NoticeStyle, TNoticeStyle::nsReadable);
  // Three notices arrive: one from each setter call and one from loading the stored readable
  // style, so a load informs the observer too.
  EXPECT_THAT(heard, ElementsAre("readable", "classic", "readable"));
}

TEST_F(SettingsStore, AFileThatCannotBeParsedIsNamedWithItsLine) {
  WriteComplete();
  std::string text = testkit::ReadFileBytes(dir_ / "user.reg");
  const size_t at = text.find("\"Top\"=");
  ASSERT_NE(at, std::string::npos);
  // Inserts a line the parser cannot read directly before Top, so the failure falls on a known
  // line.
  text.insert(at, "\"Broken\"=dword:zz\r\n");
  int line = 1;
  // Counts the line breaks before the insertion point and adds one, which gives the 1-based line
  // of the broken entry; with three lines before it, line is 4.
  for (size_t i = 0; i < at; ++i) line += text[i] == '\n';
  testkit::WriteFileBytes(dir_ / "user.reg", text);

  TRegistry reg = Store();
  TSettings settings;
  // Service is set to 7 while the store holds 6, so the check afterwards shows that the failed
  // parse applied no stored value.
  settings.SetService(7);
  settings.LoadSettings(reg, shell_);
  ASSERT_EQ(shell_.messages.size(), 1u);
  // The message starts with the read error text, then a line break, the file path and the failing
  // line number. The parser's own detail after that prefix is not compared.
  const std::string expected = std::string("error:") + kErrorReadingRegistry + "\r\nCannot read " +
                               (dir_ / "user.reg").string() + ": line " + std::to_string(line) +
                               ": ";
  EXPECT_EQ(shell_.messages[0].substr(0, expected.size()), expected) << shell_.messages[0];
  EXPECT_FALSE(settings.SettingsLoaded());
  EXPECT_EQ(settings.Values().Service, 7);
  EXPECT_EQ(testkit::ReadFileBytes(dir_ / "user.reg"), text) << "never rewritten";
}

TEST_F(SettingsStore, MissingRequiredValueStopsTheLoadThere) {
  WriteComplete();
  Drop("MeetingNotify");
  TRegistry reg = Store();
  TSettings settings;
  // 7 differs from the stored 6, so it shows whether the load reached Service, which comes after
  // MeetingNotify.
  settings.SetService(7);
  settings.LoadSettings(reg, shell_);
  EXPECT_THAT(shell_.messages, ElementsAre(std::string("error:") + kErrorReadingRegistry));
  EXPECT_FALSE(settings.SettingsLoaded());
  EXPECT_EQ(settings.Values().Service, 7) << "no later value is read";
  // MorningNotify is stored as true but stays false: the load stops at the first missing required
  // value and reads nothing after it.
  EXPECT_FALSE(settings.Values().MorningNotify);
}

TEST_F(SettingsStore, FallbacksWithoutAMessage) {
  // Lists values that may be absent without a message or a failed load. Dropping either time
  // resets both times to 7:00 and 19:00, not just the missing one. A missing Service gives 4 and a
  // missing TaskRemindPeriod gives 2, while the other values keep their stored numbers.
  struct Case {
    const char* dropped;
    int service;
    TDateTime early, late;
    int period;
  } cases[] = {
      {"Service", 4, EncodeTime(8, 0), EncodeTime(18, 30), 3},
      {"LateTime", 6, EncodeTime(7, 0), EncodeTime(19, 0), 3},
      {"EarlyTime", 6, EncodeTime(7, 0), EncodeTime(19, 0), 3},
      {"TaskRemindPeriod", 6, EncodeTime(8, 0), EncodeTime(18, 30), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dropped);
    // The complete store is rewritten in each round, because Drop removed a different value in the
    // previous round.
    WriteComplete();
    Drop(c.dropped);
    TRegistry reg = Store();
    RecordingShell shell;
    TSettings settings;
    settings.LoadSettings(reg, shell);
    EXPECT_TRUE(shell.messages.empty());
    EXPECT_TRUE(settings.SettingsLoaded());
    const TSettingsValues v = settings.Values();
    EXPECT_EQ(v.Service, c.service);
    EXPECT_DOUBLE_EQ(v.EarlyTime, c.early);
    EXPECT_DOUBLE_EQ(v.LateTime, c.late);
    EXPECT_EQ(v.TaskRemindPeriod, c.period);
  }
}

TEST_F(SettingsStore, Pop3SigninMissingKeepsTheFieldValue) {
  WriteComplete();
  Drop("Pop3Signin");
  TRegistry reg = Store();
  TSettings settings;
  // The field is set before loading; since the stored value is absent, true stays true, and the
  // load still counts as complete.
  settings.SetPop3Signin(true);
  settings.LoadSettings(reg, shell_);
  EXPECT_TRUE(settings.Values().Pop3Signin);
  EXPECT_TRUE(settings.SettingsLoaded());
}

TEST_F(SettingsStore, WindowPositionIsKeptOnTheScreen) {
  struct Case {
    int top, left, want_top, want_left;
  } cases[] = {{5000, 3000, 748, 1004}, {-50, -10, -50, -10}, {768, 1024, 768, 1024}};
  for (const Case& c : cases) {
    WriteComplete();
    Change([&c](TRegistry& reg) {
      reg.WriteInteger("Top", c.top);
      reg.WriteInteger("Left", c.left);
    });
    TRegistry reg = Store();
    TSettings settings;
    settings.LoadSettings(reg, shell_);
    EXPECT_EQ(settings.Values().Top, c.want_top);
    EXPECT_EQ(settings.Values().Left, c.want_left);
  }
}

TEST_F(SettingsStore, SaveWritesScrambledPasswordAndEveryValueInOrder) {
  TSettings settings;
  settings.SetPass("abc");
  settings.SetPort(465);
  settings.SetSecurity(2);
  settings.SetPop3Port(1995);
  settings.SetPop3Security(1);
  settings.SetEarlyTime(46000.0 + EncodeTime(7, 30));  // a date part, as a time picker gives
  TRegistry reg = Store();
  settings.SaveSettings(reg);
  const std::string text = testkit::ReadFileBytes(dir_ / "user.reg");
  // Pass "abc" appears in the file only in scrambled form.
  EXPECT_NE(text.find("\"Pass\"=\"xwv\""), std::string::npos);
  // These are the 29 names in the order the save writes them, with NoticeStyle last.
  const char* order[] = {
      "Version",          "MeetingNotify", "MorningNotify", "EveningNotify", "TaskNotify",
      "TaskPreNotify",    "TaskReminder",  "UrgentEmail",   "Top",           "Left",
      "TaskRemindPeriod", "Pin",           "EarlyTime",     "LateTime",      "Service",
      "CustomAddr",       "CustomEmail",   "Server",        "UserName",      "Pass",
      "MustSignIn",       "Pop3Signin",    "Pop3Server",    "FromEmail",     "Port",
      "Security",         "Pop3Port",      "Pop3Security",  "NoticeStyle"};
  size_t last = 0;
  for (const char* name : order) {
    // Because the quotes and "=" are part of the pattern, "Port" cannot match inside "Pop3Port",
    // nor "Security" inside "Pop3Security".
    const size_t at = text.find(std::string("\"") + name + "\"=");
    ASSERT_NE(at, std::string::npos) << name;
    // Each name must appear after the previous one, so the file's order matches the list.
    EXPECT_GT(at, last) << name;
    last = at;
  }
  TRegistry again = Store();
  TSettings loaded;
  loaded.LoadSettings(again, shell_);
  EXPECT_EQ(loaded.Values().Pass, "abc");
  EXPECT_EQ(loaded.Values().Port, 465);
  EXPECT_EQ(loaded.Values().Security, 2);
  EXPECT_EQ(loaded.Values().Pop3Port, 1995);
  EXPECT_EQ(loaded.Values().Pop3Security, 1);
  // Only the time of day is compared; the test does not check whether the date part survives the
  // round trip.
  EXPECT_DOUBLE_EQ(TimeOf(loaded.Values().EarlyTime), TimeOf(46000.0 + EncodeTime(7, 30)));
}

// Another process changes the store while the window holds the settings:
// neither side's change is lost.
class OutsideChange : public SettingsStore {
 protected:
  // Loads settings_ from the complete store, so each test starts with a loaded window and no
  // pending changes.
  void SetUp() override {
    WriteComplete();
    TRegistry store(dir_ / "user.reg");
    settings_.LoadSettings(store, shell_);
  }
  // What velloran --set does: the whole store rewritten with one change.
  void ChangeOutside(const std::function<void(TSettings&)>& change) {
    // Loads a separate TSettings from the current file, applies the change and saves every value;
    // settings_ is not told.
    TRegistry store(dir_ / "user.reg");
    TSettings outside;
    RecordingShell quiet;
    outside.LoadSettings(store, quiet);
    change(outside);
    outside.SaveSettings(store);
  }
  // Reads the store through a fresh TSettings, so the result reflects only what is in the file.
  TSettingsValues Stored() {
    TRegistry store(dir_ / "user.reg");
    TSettings loaded;
    RecordingShell quiet;
    loaded.LoadSettings(store, quiet);
    return loaded.Values();
  }

  TSettings settings_;
  RecordingShell shell_;
};

TEST_F(OutsideChange, ASaveWritesTheWindowsChangesOverTheStoreAsItIsNow) {
  settings_.SetMeetingNotify(false);
  settings_.SetPin("4155550123");
  ChangeOutside([](TSettings& s) {
    s.SetServer("smtp.other.example");
    s.SetMorningNotify(false);
    s.SetPin("9999999999");
  });
  TRegistry store(dir_ / "user.reg");
  // SaveChangedSettings writes only the fields set in the window since its load, on top of the
  // values now in the file, and leaves the other fields as the outside change stored them.
  settings_.SaveChangedSettings(store);
  const TSettingsValues stored = Stored();
  EXPECT_EQ(stored.Server, "smtp.other.example") << "kept: changed outside only";
  EXPECT_FALSE(stored.MorningNotify);
  EXPECT_FALSE(stored.MeetingNotify) << "changed in the window";
  EXPECT_EQ(stored.Pin, "4155550123") << "changed on both sides: the window's save is the later";
  EXPECT_EQ(stored.Pass, "secret");
  EXPECT_EQ(settings_.Values().Server, "smtp.other.example") << "the window holds what it wrote";

  // A second save writes nothing of its own over a later outside change.
  ChangeOutside([](TSettings& s) { s.SetServer("smtp.third.example"); });
  // After the first save settings_ has no pending change, so this save leaves the outside Server
  // in place.
  settings_.SaveChangedSettings(store);
  EXPECT_EQ(Stored().Server, "smtp.third.example");
}

TEST_F(OutsideChange, TakingUpKeepsWhatTheWindowChangedAndHasNotSaved) {
  std::vector<std::string> switches;
  settings_.SetSwitchObserver(
      [&](const std::string& name, bool on) { switches.push_back(name + (on ? "=1" : "=0")); });
  settings_.SetUrgentEmail(false);
  // Drops the notice from SetUrgentEmail, so that only notices caused by the take-up remain.
  switches.clear();
  ChangeOutside([](TSettings& s) {
    s.SetMorningNotify(false);
    s.SetServer("smtp.other.example");
  });
  TRegistry store(dir_ / "user.reg");
  // Take-up returns true when the store holds something new: it adopts the outside values and
  // keeps the window's unsaved change. A second call with nothing new returns false.
  EXPECT_TRUE(settings_.TakeUpStoredSettings(store));
  EXPECT_EQ(settings_.Values().Server, "smtp.other.example");
  EXPECT_FALSE(settings_.Values().MorningNotify);
  EXPECT_FALSE(settings_.Values().UrgentEmail) << "the window's change stays";
  EXPECT_THAT(switches, ::testing::Contains("MorningNotify=0")) << "the menus hear of it";
  EXPECT_FALSE(settings_.TakeUpStoredSettings(store)) << "nothing new";

  // Still the window's own change: the next save writes it.
  settings_.SaveChangedSettings(store);
  EXPECT_FALSE(Stored().UrgentEmail);
  EXPECT_EQ(Stored().Server, "smtp.other.example");
}

TEST_F(OutsideChange, AStoreThatCannotBeReadIsNotTakenUpAndNotReplaced) {
  testkit::WriteFileBytes(dir_ / "user.reg", "Windows Registry Editor Version 5.00\n[broken\n");
  TRegistry store(dir_ / "user.reg");
  // Both take-up and save throw ERegistryException on an unparsable file. The window keeps its
  // values and the file is not rewritten.
  EXPECT_THROW(settings_.TakeUpStoredSettings(store), ERegistryException);
  EXPECT_EQ(settings_.Values().Server, "smtp.example.org");
  EXPECT_THROW(settings_.SaveChangedSettings(store), ERegistryException);
  EXPECT_EQ(testkit::ReadFileBytes(dir_ / "user.reg"),
            "Windows Registry Editor Version 5.00\n[broken\n");
}

TEST_F(SettingsStore, AFirstRunSavesEveryFieldAndTakesUpAStoreWrittenMeanwhile) {
  TSettings settings;
  RecordingShell shell;
  TRegistry store(dir_ / "user.reg");
  settings.LoadSettings(store, shell);
  ASSERT_FALSE(settings.SettingsLoaded());
  // A file that does not exist gives TakeUpStoredSettings nothing to adopt, so it returns false.
  TRegistry empty(dir_ / "nothing.reg");
  EXPECT_FALSE(settings.TakeUpStoredSettings(empty)) << "nothing stored: nothing to take up";

  settings.SetPin("4155550123");  // typed in the wizard
  WriteComplete();                // velloran --set meanwhile
  // Once a complete store appears, taking it up makes SettingsLoaded true while the Pin typed
  // earlier is kept.
  EXPECT_TRUE(settings.TakeUpStoredSettings(store));
  EXPECT_TRUE(settings.SettingsLoaded());
  EXPECT_EQ(settings.Values().Server, "smtp.example.org");
  EXPECT_EQ(settings.Values().Pin, "4155550123");

  std::filesystem::remove(dir_ / "user.reg");
  // The file is removed first, so a complete load afterwards shows that this save wrote every
  // field, not only the Pin.
  settings.SaveChangedSettings(store);
  TSettings loaded;
  loaded.LoadSettings(store, shell);
  EXPECT_TRUE(loaded.SettingsLoaded()) << "every field written";
  EXPECT_EQ(loaded.Values().Pin, "4155550123");
}

TEST(Password, ScrambleReversesAndShiftsEveryByte) {
  EXPECT_EQ(ScramblePassword("abc"), "xwv");
  EXPECT_EQ(ScramblePassword(""), "");
  const std::string all = [] {
    std::string s;
    for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
    return s;
  }();
  // A round trip over all 256 byte values shows that no byte is lost or merged with another.
  EXPECT_EQ(UnscramblePassword(ScramblePassword(all)), all);
  // Bytes above 0x7F are handled as well.
  EXPECT_EQ(ScramblePassword("\xF0"), "\x05");
}

TEST(SettingsConcurrency, ReadersSeeWholeValues) {
  TSettings settings;
  const std::string a(200, 'a');
  const std::string b(300, 'b');
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    // The writer alternates between the 200-character and 300-character strings. Every copy the
    // reader takes must be empty (before the first write) or one whole string, never a mix of the
    // two.
    for (int i = 0; !stop; ++i) settings.SetServer(i % 2 ? a : b);
  });
  for (int i = 0; i < 20000; ++i) {
    const std::string seen = settings.Values().Server;
    ASSERT_TRUE(seen.empty() || seen == a || seen == b);
  }
  stop = true;
  writer.join();
}

TEST(SettingsSetters, MailSettersReachTheNextSendsAccount) {
  TSettings settings;
  settings.SetServer("mail.example.org");
  settings.SetUserName("ann");
  settings.SetPass("pw");
  settings.SetMustSignIn(true);
  settings.SetPop3Signin(true);
  settings.SetPop3Server("pop.example.org");
  settings.SetFromEmail("ann@example.org");
  settings.SetPort(587);
  settings.SetSecurity(1);
  settings.SetPop3Security(2);
  // The setters alone, with no save or load in between, determine the account MailAccountFrom
  // builds.
  const TMailAccount account = MailAccountFrom(settings.Values());
  EXPECT_EQ(account.Server, "mail.example.org");
  EXPECT_EQ(account.Port, 587);
  EXPECT_EQ(account.Security, TConnectionSecurity::csStartTLS);
  EXPECT_EQ(account.UserName, "ann");
  EXPECT_EQ(account.Pass, "pw");
  EXPECT_TRUE(account.MustSignIn);
  EXPECT_TRUE(account.Pop3Signin);
  EXPECT_EQ(account.Pop3Server, "pop.example.org");
  // Pop3Port was never set, so it stays 0.
  EXPECT_EQ(account.Pop3Port, 0);
  EXPECT_EQ(account.Pop3Security, TConnectionSecurity::csTLS);
  EXPECT_EQ(account.FromEmail, "ann@example.org");
  settings.SetMustSignIn(false);
  EXPECT_FALSE(MailAccountFrom(settings.Values()).MustSignIn);
}

}  // namespace
}  // namespace velloran

namespace velloran {
namespace {

// One row: the four connection values and the exact message MailAccountFrom must throw.
struct BadAccountCase {
  const char* name;
  int32_t port, security, pop3_port, pop3_security;
  const char* message;
};

class BadAccountSettings : public ::testing::TestWithParam<BadAccountCase> {};

// A value the program does not know fails the send with its name; above all
// an unknown security never becomes plain text.
TEST_P(BadAccountSettings, FailTheSendNamingTheSetting) {
  const BadAccountCase& c = GetParam();
  TSettingsValues v;
  v.Port = c.port;
  v.Security = c.security;
  v.Pop3Port = c.pop3_port;
  v.Pop3Security = c.pop3_security;
  // MailAccountFrom must throw std::invalid_argument; if it returns, FAIL marks the row as wrongly
  // accepted.
  try {
    MailAccountFrom(v);
    FAIL() << "accepted";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), c.message);
  }
}

// Security values outside 0 to 2 and ports outside 0 to 65535 are refused. Each message lists the
// accepted codes, and the POP3 message names STLS where SMTP names STARTTLS.
INSTANTIATE_TEST_SUITE_P(
    Values, BadAccountSettings,
    ::testing::Values(
        BadAccountCase{"UnknownSecurity", 0, 3, 0, 0,
                       "The setting Security holds 3, which is no connection security (0 plain "
                       "text, 1 STARTTLS, 2 TLS)."},
        BadAccountCase{"UnknownPop3Security", 0, 0, 0, -1,
                       "The setting Pop3Security holds -1, which is no connection security (0 "
                       "plain text, 1 STLS, 2 TLS)."},
        BadAccountCase{"PortTooLarge", 65536, 0, 0, 0,
                       "The setting Port holds 65536, which is no port (1 to 65535, or 0 for the "
                       "usual port)."},
        BadAccountCase{"NegativePop3Port", 0, 0, -5, 0,
                       "The setting Pop3Port holds -5, which is no port (1 to 65535, or 0 for "
                       "the usual port)."}),
    [](const auto& info) { return std::string(info.param.name); });

struct ClearTextCase {
  const char* name;
  bool sign_in;
  int32_t security;
  const char* server;
  bool warns;
};

class ClearTextPassword : public ::testing::TestWithParam<ClearTextCase> {};

TEST_P(ClearTextPassword, WarnsOnlyWhenThePasswordLeavesTheMachineInClear) {
  const ClearTextCase& c = GetParam();
  TSettingsValues v;
  // The same sign-in, security and server go to both SMTP and POP3, so both warnings must agree.
  v.MustSignIn = c.sign_in;
  v.Security = c.security;
  v.Server = c.server;
  v.Pop3Signin = c.sign_in;
  v.Pop3Security = c.security;
  v.Pop3Server = c.server;
  const auto smtp = SmtpClearTextWarning(v);
  const auto pop3 = Pop3ClearTextWarning(v);
  EXPECT_EQ(smtp.has_value(), c.warns);
  EXPECT_EQ(pop3.has_value(), c.warns);
  if (c.warns) {
    EXPECT_EQ(*smtp, std::string("Warning: Security is 0 (plain text), so the password for ") +
                         c.server + " crosses the network in clear.");
    EXPECT_EQ(*pop3, std::string("Warning: Pop3Security is 0 (plain text), so the password for ") +
                         c.server + " crosses the network in clear.");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ClearTextPassword,
    ::testing::Values(ClearTextCase{"RemotePlain", true, 0, "mail.example.org", true},
                      ClearTextCase{"RemoteAddressPlain", true, 0, "192.0.2.7", true},
                      ClearTextCase{"RemoteStartTls", true, 1, "mail.example.org", false},
                      ClearTextCase{"RemoteTls", true, 2, "mail.example.org", false},
                      ClearTextCase{"NoSignIn", false, 0, "mail.example.org", false},
                      ClearTextCase{"Localhost", true, 0, "LocalHost", false},
                      ClearTextCase{"LoopbackAddress", true, 0, "127.0.0.53", false},
                      ClearTextCase{"LoopbackIPv6", true, 0, "::1", false},
                      ClearTextCase{"LookalikeName", true, 0, "localhost.example.org", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velloran
