// The desktop program running while `velloran --set` (another process)
// changes the settings: the window takes the change up at once, and its
// own later saves keep it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTest>

#include "gui/guihost.h"
#include "gui/guisupport.h"
#include "support/program.h"

namespace velloran {
namespace {

using ::testing::HasSubstr;
using testkit::kConfiguredSettings;
using testkit::MainWindowTest;
using testkit::Program;
using testkit::ReadFileBytes;
using testkit::TempDir;
using testkit::WaitUntil;

using namespace std::chrono_literals;

class OutsideChange : public MainWindowTest {
 protected:
  OutsideChange() { registry_file_ = home_ / ".config" / "velloran" / "user.reg"; }

  // Runs velloran with `args` as the same user; its exit status.
  int RunVelloran(const std::vector<std::string>& args, const std::string& input = "") {
    TempDir output;
    std::vector<std::string> command = args;
    if (!input.empty()) {
      testkit::WriteFileBytes(output / "stdin", input);
    }
    Program program(VELLORAN_BINARY, home_, command, {}, &output,
                    input.empty() ? std::filesystem::path() : output / "stdin");
    const int status = program.Wait(20s);
    last_output_ = ReadFileBytes(output / "stdout") + ReadFileBytes(output / "stderr");
    return status;
  }

  TempDir home_;
  std::string last_output_;
};

TEST_F(OutsideChange, SetWhileTheWindowRunsIsTakenUpAtOnceAndKeptByItsSaves) {
  WriteSettings(kConfiguredSettings);
  TVelloranForm& form = Start();
  ASSERT_TRUE(WaitForIdle());
  ASSERT_FALSE(form.Action("actMorningMeeting")->isChecked());
  // Changed in the window, not yet saved.
  form.Action("actUrgentEmail")->trigger();
  ASSERT_FALSE(form.Host().Settings().UrgentEmail);

  ASSERT_EQ(RunVelloran({"--set", "MorningNotify=on", "Server=smtp.other.example"}), 0)
      << last_output_;
  EXPECT_THAT(last_output_, HasSubstr("A running Velloran takes the new settings up at once."));
  ASSERT_TRUE(WaitUntil([&] { return form.Host().Settings().Server == "smtp.other.example"; }))
      << "taken up while running";
  EXPECT_TRUE(form.Host().Settings().MorningNotify);
  EXPECT_TRUE(form.Action("actMorningMeeting")->isChecked()) << "the menu shows it";
  EXPECT_FALSE(form.Host().Settings().UrgentEmail) << "the window's own change stays";

  // The password too, given on standard input.
  ASSERT_EQ(RunVelloran({"--set-password"}, "n3w-secret\n"), 0) << last_output_;
  ASSERT_TRUE(WaitUntil([&] { return form.Host().Settings().Pass == "n3w-secret"; }));

  // Hiding (here minimising) saves: both changes are in the store.
  form.actHideExecute();
  ASSERT_TRUE(WaitUntil([&] {
    return StoredSettings().find("\"UrgentEmail\"=dword:00000000") != std::string::npos;
  }));
  const std::string stored = StoredSettings();
  EXPECT_THAT(stored, HasSubstr("\"MorningNotify\"=dword:00000001"));
  EXPECT_THAT(stored, HasSubstr("\"Server\"=\"smtp.other.example\""));

  // A --set after that save survives the window's close.
  ASSERT_EQ(RunVelloran({"--set", "MeetingNotify=off"}), 0) << last_output_;
  ASSERT_TRUE(WaitUntil([&] { return !form.Host().Settings().MeetingNotify; }));
  form.showMinimized();
  form.close();
  const std::string after = StoredSettings();
  EXPECT_THAT(after, HasSubstr("\"MeetingNotify\"=dword:00000000"));
  EXPECT_THAT(after, HasSubstr("\"Server\"=\"smtp.other.example\""));
}

TEST_F(OutsideChange, ReadableNoticesChosenInTheMenuAreSavedAndSeenByAnotherProcess) {
  WriteSettings(kConfiguredSettings);
  TVelloranForm& form = Start();
  ASSERT_TRUE(WaitForIdle());
  QAction* item = form.Action("actReadableNotices");
  ASSERT_TRUE(item->isCheckable());
  ASSERT_FALSE(item->isChecked()) << "classic by default";

  // Alt+S opens the Settings menu, N chooses Readable Notices.
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  auto* settings_menu = form.findChild<QMenu*>(QStringLiteral("Settings1"));
  QTest::keyClick(&form, Qt::Key_S, Qt::AltModifier);
  ASSERT_TRUE(WaitUntil([&] { return settings_menu->isVisible(); })) << "Alt+S";
  ASSERT_TRUE(settings_menu->actions().contains(item));
  QTest::keyClick(settings_menu, Qt::Key_N);
  ASSERT_TRUE(WaitUntil([&] { return !settings_menu->isVisible(); }));
  EXPECT_TRUE(item->isChecked());
  EXPECT_EQ(form.Host().Settings().NoticeStyle, TNoticeStyle::nsReadable)
      << "the copy the processor's sends take";

  // Hiding (here minimising) saves; another process reads it.
  form.actHideExecute();
  ASSERT_TRUE(WaitUntil(
      [&] { return StoredSettings().find("\"NoticeStyle\"=\"readable\"") != std::string::npos; }));
  ASSERT_EQ(RunVelloran({"--status"}), 0) << last_output_;
  EXPECT_THAT(last_output_, HasSubstr("NoticeStyle        readable\n"));

  // Set back from outside: the window takes it up and the item follows.
  ASSERT_EQ(RunVelloran({"--set", "NoticeStyle=classic"}), 0) << last_output_;
  ASSERT_TRUE(WaitUntil([&] { return !item->isChecked(); })) << "taken up while running";
  EXPECT_EQ(form.Host().Settings().NoticeStyle, TNoticeStyle::nsClassic);
}

TEST_F(OutsideChange, AStoreBrokenOutsideIsNamedAndNotOverwritten) {
  WriteSettings(kConfiguredSettings);
  TVelloranForm& form = Start();
  ASSERT_TRUE(WaitForIdle());
  const std::string broken = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\n";
  testkit::WriteFileBytes(registry_file_, broken);
  ASSERT_TRUE(WaitUntil([&] { return form.StatusText().contains("user.reg"); }))
      << form.StatusText().toStdString();
  EXPECT_EQ(form.Host().Settings().Server, "127.0.0.1") << "the window keeps its settings";
  form.actHideExecute();
  WaitUntil([] { return false; }, 200ms);
  EXPECT_EQ(StoredSettings(), broken);
}

}  // namespace
}  // namespace velloran
