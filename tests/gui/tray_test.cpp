// The main window on a real X display with a tray host: the normal start
// leaves only the tray icon, a click on the icon brings the window back,
// minimising hides it again. Also saves a screenshot of the window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QTimer>

#include "gui/guihost.h"
#include "gui/guisupport.h"
#include "support/mail/smtptestserver.h"

#ifndef VELLORAN_ARTIFACT_DIR
#define VELLORAN_ARTIFACT_DIR "."
#endif

namespace velloran {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testkit::MainWindowTest;
using testkit::WaitUntil;

// Clicks at a point of the screen as the user's mouse would.
void ClickOnScreen(QPoint point, int button) {
  ASSERT_EQ(QProcess::execute(
                QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"), QString::number(point.x()),
                 QString::number(point.y()), QStringLiteral("click"), QString::number(button)}),
            0);
}

void MoveOnScreen(QPoint point) {
  ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                              {QStringLiteral("mousemove"), QString::number(point.x()),
                               QString::number(point.y())}),
            0);
}

class TrayTest : public MainWindowTest {};

TEST_F(TrayTest, AGoodStartLeavesOnlyTheTrayIconAndAClickOnItShowsTheWindow) {
  WriteSettings(testkit::kConfiguredSettings);
  TVelloranForm& form = Start();
  ASSERT_TRUE(form.CanHideToTray());
  ASSERT_TRUE(WaitUntil([&] { return !form.isVisible(); })) << "hidden once the processor runs";
  EXPECT_TRUE(form.TrayIcon()->isVisible());
  EXPECT_THAT(StoredSettings(), HasSubstr("\"Top\"=")) << "hiding saved the settings";

  // The tray host sits at the bottom edge of the screen; the icon is there
  // once the host has taken it in.
  QRect icon;
  const int screen_bottom = form.screen()->geometry().bottom();
  ASSERT_TRUE(WaitUntil([&] {
    icon = form.TrayIcon()->geometry();
    return !icon.isEmpty() && icon.bottom() >= screen_bottom - 30;
  })) << "the tray host shows the icon";
  ClickOnScreen(icon.center(), 1);
  ASSERT_TRUE(WaitUntil([&] { return form.isVisible(); })) << "a left click shows the window";

  // Minimising hides to the tray again, and saves.
  std::filesystem::remove(dir_ / "user.reg");
  form.showMinimized();
  ASSERT_TRUE(WaitUntil([&] { return !form.isVisible(); }));
  EXPECT_FALSE(form.isMinimized()) << "shown normally when it comes back";
  EXPECT_THAT(StoredSettings(), HasSubstr("\"Version\"=\"01.01.00.005\""));

  // The right button opens the icon's menu; its first item shows the window.
  ClickOnScreen(icon.center(), 3);
  auto* menu = form.findChild<QMenu*>(QStringLiteral("TrayMenu"));
  ASSERT_TRUE(WaitUntil([&] { return menu->isVisible(); })) << "the tray menu";
  EXPECT_FALSE(form.isVisible()) << "the menu, not the window";
  std::vector<std::string> items;
  for (QAction* item : menu->actions()) {
    items.push_back(item->isSeparator() ? "-" : item->text().toStdString());
  }
  EXPECT_THAT(items, ElementsAre("Show &Velloran", "&Send a Test Message", "-",
                                 "&Meeting Notification", "M&orning 1st Meeting Notification",
                                 "&Evening Next Days First Meeting", "&Task Notifications",
                                 "&Past Due Task Reminder", "P&re Notification For Tasks",
                                 "&Urgent Email Notification", "-", "&Quit"));
  ASSERT_EQ(
      QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("v")}),
      0);
  ASSERT_TRUE(WaitUntil([&] { return form.isVisible(); })) << "Show Velloran";

  form.actHideExecute();
  ASSERT_TRUE(WaitUntil([&] { return !form.isVisible(); })) << "Hide Program";
}

TEST_F(TrayTest, TheTrayMenuSwitchesNoticesSendsATestAndQuits) {
  testkit::SmtpTestServerOptions smtp_options;
  smtp_options.allow_anonymous = true;
  testkit::SmtpTestServer smtp(smtp_options);
  std::string settings = testkit::kConfiguredSettings;
  settings +=
      "\"Port\"=dword:" + QString::number(smtp.port(), 16).rightJustified(8, '0').toStdString() +
      "\n";
  WriteSettings(settings);
  TVelloranForm& form = Start();
  ASSERT_TRUE(WaitUntil([&] { return !form.isVisible(); }));
  ASSERT_TRUE(WaitForIdle());
  auto* menu = form.findChild<QMenu*>(QStringLiteral("TrayMenu"));
  QRect icon;
  const int screen_bottom = form.screen()->geometry().bottom();
  ASSERT_TRUE(WaitUntil([&] {
    icon = form.TrayIcon()->geometry();
    return !icon.isEmpty() && icon.bottom() >= screen_bottom - 30;
  })) << "the tray host shows the icon";
  // The right button opens the menu; a letter chooses an item, as a user
  // would choose it.
  const auto choose = [&](const char* letter) {
    // The pointer comes to the icon afresh, as a hand would.
    MoveOnScreen(QPoint(icon.center().x() + 200, icon.center().y() - 200));
    WaitUntil([] { return false; }, std::chrono::milliseconds(300));
    ClickOnScreen(icon.center(), 3);
    ASSERT_TRUE(WaitUntil([&] { return menu->isVisible(); })) << "the tray menu";
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                                {QStringLiteral("key"), QString::fromLatin1(letter)}),
              0);
    ASSERT_TRUE(WaitUntil([&] { return !menu->isVisible(); }));
  };
  ASSERT_FALSE(form.Action("actMorningMeeting")->isChecked());
  choose("o");
  EXPECT_TRUE(form.Host().Settings().MorningNotify) << "M&orning 1st Meeting Notification";
  EXPECT_TRUE(form.Action("actMorningMeeting")->isChecked()) << "one check mark everywhere";

  choose("s");
  ASSERT_TRUE(WaitUntil([&] { return !smtp.Messages().empty(); }, std::chrono::seconds(20)))
      << smtp.LogText();
  ASSERT_TRUE(WaitUntil([&] { return !form.StatusMessage().isEmpty(); }));
  EXPECT_EQ(form.StatusMessage(),
            QStringLiteral("Velloran Test message sent to 5551234567@messaging.sprintpcs.com."))
      << "the status line says so, for when the window is shown";
  EXPECT_FALSE(form.isVisible()) << "sent from the tray, the window stays hidden";

  choose("q");
  ASSERT_TRUE(WaitUntil([&] { return form.Processor() == nullptr; })) << "Quit ends the program";
}

TEST_F(TrayTest, ScreenshotOfTheMainWindow) {
  WriteSettings(testkit::kConfiguredSettings);
  TVelloranForm& form = Start();
  ASSERT_TRUE(WaitUntil([&] { return !form.isVisible(); }));
  form.TrayIcon()->activated(QSystemTrayIcon::Trigger);
  ASSERT_TRUE(WaitUntil([&] { return form.isVisible(); }));
  ASSERT_TRUE(WaitForIdle());
  WaitUntil([] { return false; }, std::chrono::milliseconds(300));
  const QRect frame = form.frameGeometry();
  const QPixmap shot =
      form.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
  ASSERT_FALSE(shot.isNull());
  const std::filesystem::path folder = VELLORAN_ARTIFACT_DIR;
  std::filesystem::create_directories(folder);
  const QString file = QString::fromStdString((folder / "main-window.png").string());
  ASSERT_TRUE(shot.save(file, "PNG"));
  std::printf("screenshot: %s\n", qPrintable(file));
  // The picture holds the window, not a blank screen.
  const QImage image = shot.toImage();
  EXPECT_NE(image.pixel(image.width() / 2, image.height() / 2), qRgb(0, 0, 0));
}

}  // namespace
}  // namespace velloran
