// The velloran program on an X display of the test's own with a window
// manager, driven by xdotool's key presses as a user types them: a new
// user's first start done with the keyboard only (the welcome box, every
// wizard page, the mail server's fields, Done, then a test message from the
// Settings menu, which reaches this machine's SMTP server); and the end of
// the session (SIGTERM) with a box of the program open.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "gui/guisupport.h"
#include "support/mail/smtptestserver.h"
#include "support/program.h"
#include "support/tempdir.h"

namespace velloran {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testkit::Program;
using testkit::ReadFileBytes;
using testkit::TempDir;

using namespace std::chrono_literals;

// Runs xdotool with `args` on the test's display; true when it succeeded.
bool Xdo(const std::string& args) {
  return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
}

// Waits until a shown window whose title matches `title` (a regular
// expression) is there, then activates it as a click on it would.
bool ActivateWindow(const std::string& title, std::chrono::seconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (Xdo("search --onlyvisible --limit 1 --name '" + title + "' windowactivate --sync")) {
      // The window manager hands the focus over; Qt takes it a moment later.
      std::this_thread::sleep_for(300ms);
      return true;
    }
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

void Keys(const std::string& keys) { ASSERT_TRUE(Xdo("key --delay 80 " + keys)) << keys; }
void Type(const std::string& text) { ASSERT_TRUE(Xdo("type --delay 40 '" + text + "'")) << text; }

class KeyboardFirstRun : public ::testing::Test {
 protected:
  KeyboardFirstRun() : display_(testkit::DisplayOptions{false, true, 1024, 768}) {}

  std::filesystem::path Settings() const { return home_ / ".config" / "velloran" / "user.reg"; }
  std::filesystem::path State() const { return home_ / ".local" / "state" / "velloran"; }

  testkit::VirtualDisplay display_;
  TempDir home_;
};

TEST_F(KeyboardFirstRun, WelcomeWizardAndATestMessageWithTheKeyboardOnly) {
  testkit::SmtpTestServerOptions smtp_options;
  smtp_options.allow_anonymous = true;
  testkit::SmtpTestServer smtp(smtp_options);

  Program program(VELLORAN_BINARY, home_, {}, {{"QT_QPA_PLATFORM", "xcb"}});
  // The welcome box comes first, alone on the screen.
  ASSERT_TRUE(ActivateWindow("^Velloran$")) << ReadFileBytes(home_ / "stderr");
  Keys("Return");

  ASSERT_TRUE(ActivateWindow("^Velloran Configuration Wizard$"));
  Keys("Return");                     // welcome page
  Keys("Return");                     // carrier page: Sprint PCS, the first run's carrier
  Type("5551234567");                 // number page: the focus is in the number
  Keys("Return");                     //
  Keys("Tab Tab");                    // server page: from Next past Cancel to the server
  Type("127.0.0.1");                  //
  Keys("Tab Home Tab");               // security: the first, plain text
  Type(std::to_string(smtp.port()));  // port
  Keys("Tab Tab");                    // past the authentication box to the sender
  Type("velloran@example.org");       //
  Keys("Return");                     // meeting page
  Keys("Tab Tab space Return");       // past Cancel to the meeting notices: on
  Keys("Return");                     // task page: Done

  ASSERT_TRUE(WaitFor([&] {
    return ReadFileBytes(Settings()).find("\"Pin\"=\"5551234567\"") != std::string::npos;
  })) << "Done saved the settings";
  const std::string stored = ReadFileBytes(Settings());
  EXPECT_THAT(stored, HasSubstr("\"Server\"=\"127.0.0.1\""));
  EXPECT_THAT(stored, HasSubstr("\"Security\"=dword:00000000"));
  EXPECT_THAT(stored, HasSubstr("\"FromEmail\"=\"velloran@example.org\""));
  EXPECT_THAT(stored, HasSubstr("\"MeetingNotify\"=dword:00000001"));

  // Without a tray the window stays; its Settings menu sends a test message.
  ASSERT_TRUE(ActivateWindow("^Velloran$"));
  Keys("alt+s s");
  ASSERT_TRUE(WaitFor([&] { return !smtp.Messages().empty(); })) << smtp.LogText();
  const testkit::ReceivedMessage message = smtp.Messages().front();
  EXPECT_EQ(message.mail_from, "velloran@example.org");
  ASSERT_EQ(message.rcpt_to.size(), 1u);
  EXPECT_THAT(message.rcpt_to.front(), ::testing::StartsWith("5551234567@"));

  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(5s), 0) << ReadFileBytes(home_ / "stderr");
  const std::string log = ReadFileBytes(State() / "DEBUG.LOG");
  ASSERT_GE(log.size(), 11u);
  EXPECT_EQ(log.substr(log.size() - 11), "Completed\r\n");
}

// A configured user whose data sources were looked for already.
constexpr const char* kConfigured =
    "Windows Registry Editor Version 5.00\n\n"
    "[HKEY_CURRENT_USER\\Software\\Kelmorane\\Velloran]\n"
    "\"Version\"=\"01.01.00.005\"\n"
    "\"MeetingNotify\"=dword:00000001\n\"MorningNotify\"=dword:00000000\n"
    "\"EveningNotify\"=dword:00000000\n\"TaskNotify\"=dword:00000000\n"
    "\"TaskPreNotify\"=dword:00000000\n\"TaskReminder\"=dword:00000000\n"
    "\"UrgentEmail\"=dword:00000000\n\"Top\"=dword:00000000\n\"Left\"=dword:00000000\n"
    "\"TaskRemindPeriod\"=dword:00000002\n\"Pin\"=\"5551234567\"\n"
    "\"EarlyTime\"=hex:ab,aa,aa,aa,aa,aa,d2,3f\n\"LateTime\"=hex:55,55,55,55,55,55,e9,3f\n"
    "\"Service\"=dword:00000004\n\"MustSignIn\"=dword:00000000\n"
    "\n[HKEY_CURRENT_USER\\Software\\Kelmorane\\Velloran\\Store]\n";

struct OpenBox {
  const char* name;
  bool first_run;
  // The keys that open the box in the window that has the focus once the
  // program is up (the welcome answered on a first run, but for the
  // welcome's own case); then the box's title and how many shown windows
  // carry it.
  const char* keys;
  const char* box;
  int windows;
  // Whether the processor had started (and so ends with "Completed").
  bool processor_ran;
  // The box is opened, answered and opened again by the same keys (the
  // debug switch: the second box tells that the log is on again).
  bool twice = false;
};

void PrintTo(const OpenBox& box, std::ostream* out) { *out << box.name; }

// The number of shown windows whose title matches `title`.
int ShownWindows(const std::string& title) {
  FILE* found =
      popen(("xdotool search --onlyvisible --name '" + title + "' 2>/dev/null").c_str(), "r");
  if (found == nullptr) return 0;
  int count = 0;
  char line[64];
  while (std::fgets(line, sizeof line, found) != nullptr) ++count;
  pclose(found);
  return count;
}

class EndOfSession : public KeyboardFirstRun, public ::testing::WithParamInterface<OpenBox> {};

TEST_P(EndOfSession, SigtermClosesTheBoxAndStopsInOrder) {
  const OpenBox& box = GetParam();
  if (!box.first_run) {
    std::filesystem::create_directories(Settings().parent_path());
    testkit::WriteFileBytes(Settings(), kConfigured);
  }
  Program program(VELLORAN_BINARY, home_, {}, {{"QT_QPA_PLATFORM", "xcb"}});
  ASSERT_TRUE(ActivateWindow("^Velloran$")) << ReadFileBytes(home_ / "stderr");
  if (box.first_run && box.processor_ran) {
    Keys("Return");  // the welcome
    ASSERT_TRUE(ActivateWindow("^Velloran Configuration Wizard$"));
  }
  if (box.processor_ran) {
    ASSERT_TRUE(
        WaitFor([&] { return std::filesystem::exists(home_ / "run" / "KelmoraneProcessor"); }));
  }
  if (*box.keys != '\0') Keys(box.keys);
  ASSERT_TRUE(WaitFor([&] { return ShownWindows(box.box) >= box.windows; })) << "the box is open";
  if (box.twice) {
    Keys("Return");
    ASSERT_TRUE(WaitFor([&] { return ShownWindows(box.box) < box.windows; }));
    Keys(box.keys);
    ASSERT_TRUE(WaitFor([&] { return ShownWindows(box.box) >= box.windows; }));
  }
  std::this_thread::sleep_for(200ms);
  program.Signal(SIGTERM);
  // A program that hung on its box would be killed at the limit (-1).
  EXPECT_EQ(program.Wait(5s), 0) << ReadFileBytes(home_ / "stderr");
  const std::string log = ReadFileBytes(State() / "DEBUG.LOG");
  if (box.processor_ran) {
    ASSERT_GE(log.size(), 11u);
    EXPECT_EQ(log.substr(log.size() - 11), "Completed\r\n");
  } else {
    EXPECT_EQ(log, "") << "no processor ran before the welcome was answered";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, EndOfSession,
    ::testing::Values(OpenBox{"Welcome", true, "", "^Velloran$", 1, false},
                      OpenBox{"Wizard", true, "", "^Velloran Configuration Wizard$", 1, true},
                      OpenBox{"WizardExitQuestion", true, "Escape", "^Warning$", 1, true},
                      OpenBox{"DebugMessage", false, "shift+alt+F12", "^Velloran$", 2, true, true},
                      OpenBox{"DataSources", false, "alt+s d", "^Data Sources", 1, true}),
    [](const ::testing::TestParamInfo<OpenBox>& info) { return std::string(info.param.name); });

// A desktop with a tray, where a configured Velloran lives as its icon.
class SecondStart : public ::testing::Test {
 protected:
  SecondStart() : display_(testkit::DisplayOptions{true, true, 1024, 768}) {}
  std::filesystem::path Settings() const { return home_ / ".config" / "velloran" / "user.reg"; }
  // Starts velloran again as the user would; its exit status.
  int StartAgain() {
    TempDir output;
    Program second(VELLORAN_BINARY, home_, {}, {{"QT_QPA_PLATFORM", "xcb"}}, &output);
    const int status = second.Wait(10s);
    second_stderr_ = ReadFileBytes(output / "stderr");
    return status;
  }

  testkit::VirtualDisplay display_;
  TempDir home_;
  std::string second_stderr_;
};

TEST_F(SecondStart, BringsTheWindowBackFromTheTray) {
  std::filesystem::create_directories(Settings().parent_path());
  testkit::WriteFileBytes(Settings(), kConfigured);
  Program first(VELLORAN_BINARY, home_, {}, {{"QT_QPA_PLATFORM", "xcb"}});
  ASSERT_TRUE(
      WaitFor([&] { return std::filesystem::exists(home_ / "run" / "KelmoraneProcessor"); }));
  ASSERT_TRUE(WaitFor([] { return ShownWindows("^Velloran$") == 0; })) << "only the tray icon";

  EXPECT_EQ(StartAgain(), 0) << second_stderr_;
  EXPECT_THAT(second_stderr_, HasSubstr("its window is brought to the front"));
  EXPECT_TRUE(WaitFor([] { return ShownWindows("^Velloran$") == 1; })) << "the window is back";

  first.Signal(SIGTERM);
  EXPECT_EQ(first.Wait(5s), 0);
}

TEST_F(SecondStart, OnAFirstRunOpensTheWizardAgain) {
  Program first(VELLORAN_BINARY, home_, {}, {{"QT_QPA_PLATFORM", "xcb"}});
  ASSERT_TRUE(ActivateWindow("^Velloran$")) << "the welcome box";
  Keys("Return");
  ASSERT_TRUE(ActivateWindow("^Velloran Configuration Wizard$"));
  Keys("Escape");
  ASSERT_TRUE(ActivateWindow("^Warning$")) << "the question before the wizard closes";
  Keys("alt+y");
  ASSERT_TRUE(WaitFor([] { return ShownWindows("^Velloran Configuration Wizard$") == 0; }));

  EXPECT_EQ(StartAgain(), 0) << second_stderr_;
  EXPECT_TRUE(WaitFor([] { return ShownWindows("^Velloran Configuration Wizard$") == 1; }))
      << "the wizard is open again";

  first.Signal(SIGTERM);
  EXPECT_EQ(first.Wait(5s), 0);
}

}  // namespace
}  // namespace velloran
