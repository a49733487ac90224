// The main window on a desktop without a tray (Qt's offscreen platform):
// start-up, commands, shortcuts, the send-failure box, the watchdog and the
// orderly stops.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <future>
#include <thread>

#include "gui/guihost.h"
#include "gui/guisupport.h"
#include "gui/images.h"
#include "wizard/runwizard.h"

namespace velloran {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testkit::kConfiguredSettings;
using testkit::MainWindowTest;
using testkit::MessageAnswerer;
using testkit::ReadFileBytes;
using testkit::VisibleMessage;
using testkit::VisibleMessageCount;
using testkit::WaitUntil;

using namespace std::chrono_literals;

// Toolbar buttons are named ToolButton1 to ToolButton12 by position; a position holding a
// separator has no button, so this gives null there.
QToolButton* Button(TVelloranForm& form, int number) {
  return form.findChild<QToolButton*>(QStringLiteral("ToolButton%1").arg(number));
}

// Key clicks reach shortcuts only through the active window, so each keyboard test first activates
// the window and waits until it is active.
void ActivateWindow(TVelloranForm& form) {
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
}

// ---- Start-up --------------------------------------------------------------------

TEST_F(MainWindowTest, FirstRunWelcomesBeforeTheWindowThenRequestsTheWizardAndStaysShown) {
  // No settings are written, so this start is a first run; the answerer clicks OK on the welcome
  // box inside Start.
  TVelloranForm& form = Start();
  ASSERT_EQ(answerer_.seen.size(), 1u);
  const MessageAnswerer::Seen& welcome = answerer_.seen.front();
  EXPECT_EQ(
      welcome.text,
      QStringLiteral("Welcome To Velloran. You must complete\nthe configuration at this time."));
  EXPECT_EQ(welcome.icon, QMessageBox::Information);
  EXPECT_EQ(welcome.title, QStringLiteral("Velloran"));
  EXPECT_FALSE(welcome.window_shown) << "the welcome comes before the window";

  // The wizard request is handled before the processor starts; with no
  // wizard in this build the status line says so.
  ASSERT_FALSE(statuses_.empty());
  // The default opener in the fixture is empty, so the wizard request only reports
  // kWizardNotAvailable, and that is the first status set.
  EXPECT_EQ(statuses_.front(), QString(kWizardNotAvailable));
  ASSERT_TRUE(WaitForIdle());
  EXPECT_TRUE(form.isVisible()) << "a first run leaves the window shown";
  EXPECT_FALSE(form.SettingsLoaded());
}

TEST_F(MainWindowTest, TheWizardOpensInsideTheWindowBeforeTheProcessorAndItsRequestsReachIt) {
  // Starts true so that it only turns false if the callback really runs and finds no processor
  // yet.
  bool processor_existed = true;
  WizardContext given;
  open_wizard_ = [&](const WizardContext& context) {
    given = context;
    processor_existed = form_->Processor() != nullptr;
  };
  TVelloranForm& form = Start();
  ASSERT_EQ(given.owner, &form);
  EXPECT_FALSE(processor_existed) << "the wizard opens before the processor starts";
  ASSERT_NE(given.settings, nullptr);

  // Finish: the settings the pages set are saved, which ends the first run.
  given.settings->SetPin("5559876543");
  // Calls what the wizard calls when it finishes; the save also writes the Version value, whose
  // presence marks the user as configured.
  given.post_save_settings();
  ASSERT_TRUE(
      WaitUntil([this] { return StoredSettings().find("5559876543") != std::string::npos; }));
  EXPECT_THAT(StoredSettings(), HasSubstr("\"Version\"=\"01.01.00.005\""));

  // Cancel: the stored settings are read again.
  given.settings->SetPin("0000000000");
  // The pin set just before is not stored, so reloading must bring back the saved one.
  given.post_reload_settings();
  ASSERT_TRUE(WaitUntil([&] { return given.settings->Values().Pin == "5559876543"; }));
  EXPECT_TRUE(form.SettingsLoaded());
}

TEST_F(MainWindowTest, AFirstRunOpensTheConfigurationWizardInsideTheShownWindow) {
  // The real configuration wizard replaces the test opener, so its window (object name MainForm)
  // is created as a child of the main window.
  open_wizard_ = [](const WizardContext& context) {
    RunConfigurationWizard(context.owner, *context.settings, context.post_save_settings,
                           context.post_reload_settings);
  };
  TVelloranForm& form = Start();
  ASSERT_TRUE(WaitUntil([&] {
    auto* wizard = form.findChild<QWidget*>(QStringLiteral("MainForm"));
    return wizard != nullptr && wizard->isVisible();
  }));
  ASSERT_TRUE(WaitForIdle());
  EXPECT_TRUE(form.isVisible());
  // F5 brings the same wizard window forward rather than a second one.
  form.actConfigWizardExecute();
  // A predicate that never holds just runs events for 100 ms, giving a second wizard time to
  // appear if one were opened.
  WaitUntil([] { return false; }, 100ms);
  EXPECT_EQ(form.findChildren<QWidget*>(QStringLiteral("MainForm")).size(), 1);
}

TEST_F(MainWindowTest, AStartWithoutATrayLeavesTheWindowShownWithTheStoredSwitches) {
  // The configured settings switch Meeting, Evening, TaskPre and Urgent on and the other three
  // off, which the checks below mirror action by action.
  WriteSettings(kConfiguredSettings);
  TVelloranForm& form = Start();
  ASSERT_TRUE(WaitForIdle());
  EXPECT_TRUE(answerer_.seen.empty());
  EXPECT_TRUE(form.SettingsLoaded());
  EXPECT_FALSE(form.CanHideToTray());
  EXPECT_TRUE(form.isVisible()) << "without a tray the window is the only way back";
  // The stored Left and Top values place the window at (50, 40).
  EXPECT_EQ(form.pos(), QPoint(50, 40)) << "Left and Top";
  EXPECT_TRUE(form.Action("actMeetingNotification")->isChecked());
  EXPECT_FALSE(form.Action("actMorningMeeting")->isChecked());
  EXPECT_TRUE(form.Action("actEveningMeetingNotification")->isChecked());
  EXPECT_FALSE(form.Action("actTaskNotification")->isChecked());
  EXPECT_TRUE(form.Action("actTaskPreReminder")->isChecked());
  EXPECT_FALSE(form.Action("actTaskReminder")->isChecked());
  EXPECT_TRUE(form.Action("actUrgentEmail")->isChecked());
  // The tray icon object exists even with no tray host; only hiding into it is refused.
  EXPECT_TRUE(form.TrayIcon() != nullptr);
  EXPECT_EQ(form.TrayIcon()->toolTip(), QStringLiteral("Velloran"));
}

TEST_F(MainWindowTest, ToolbarAndMenusShowTheActionsInTheirOrderWithTheirHints) {
  WriteSettings(kConfiguredSettings);
  TVelloranForm& form = Start();
  std::vector<std::string> toolbar;
  // Collects the twelve toolbar positions in order, with "-" for each separator; separators sit at
  // positions 4, 8 and 10.
  for (int n = 1; n <= 12; ++n) {
    QToolButton* button = Button(form, n);
    toolbar.push_back(button == nullptr ? "-"
                                        : button->defaultAction()->objectName().toStdString());
  }
  EXPECT_THAT(toolbar, ElementsAre("actMeetingNotification", "actMorningMeeting",
                                   "actEveningMeetingNotification", "-", "actTaskNotification",
                                   "actTaskPreReminder", "actTaskReminder", "-", "actUrgentEmail",
                                   "-", "actSettings", "actConfigWizard"));
  EXPECT_EQ(Button(form, 1)->toolTip(),
            QStringLiteral("Notify your cell phone when a meeting reminder occurs."));
  // Button 11 carries the test message action, which has its own hint.
  EXPECT_EQ(Button(form, 11)->toolTip(), QStringLiteral("Testing Message"));
  // The urgent e-mail button keeps its own hint, also after its action changed.
  form.Action("actUrgentEmail")->trigger();
  EXPECT_EQ(Button(form, 9)->toolTip(),
            QStringLiteral("Notifies your cell when an urgent email arrives."));
  for (int n = 1; n <= 12; ++n) {
    if (QToolButton* button = Button(form, n)) {
      EXPECT_EQ(button->iconSize(), QSize(32, 32));
      EXPECT_FALSE(button->icon().pixmap(32, 32).isNull()) << n;
    }
  }

  std::vector<std::string> menus;
  // Each menu becomes one line of its title, a colon and its items, with " -" for each separator;
  // the '&' markers are kept so the Alt letters are compared too.
  for (QAction* menu_action : form.menuBar()->actions()) {
    std::string line = menu_action->text().toStdString() + ":";
    for (QAction* item : menu_action->menu()->actions()) {
      line += item->isSeparator() ? " -" : " " + item->text().toStdString();
    }
    menus.push_back(line);
  }
  // Each menu and each item has its letter for Alt (and for the open menu).
  EXPECT_THAT(menus,
              ElementsAre("&Settings: &Meeting Notification M&orning 1st Meeting Notification "
                          "&Evening Next Days First Meeting - &Task Notifications &Past Due Task "
                          "Reminder P&re Notification For Tasks - &Urgent Email Notification - "
                          "Readable &Notices - &Send a Test Message Run &Configuration Wizard... - "
                          "&Data Sources... Start &With the Desktop",
                          "&Help: Application &Help - &Check For Upgrades or Patches",
                          "&Quit: &Hide Program - E&xit Program"));
  EXPECT_FALSE(form.Action("actCellHelp")->isEnabled());
}

// Needs no window: it renders each image of the image list at 32 and 64 pixels and the program
// icon at 22.
TEST(Images, EveryImageAndTheProgramIconRenderAtOneAndTwoTimesScale) {
  for (int index = 0; index < kImageCount; ++index) {
    for (const int size : {32, 64}) {
      const QImage image = ImageListIcon(index).pixmap(size, size).toImage();
      ASSERT_EQ(image.size(), QSize(size, size)) << index;
      int drawn = 0;
      for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) drawn += qAlpha(image.pixel(x, y)) > 0;
      }
      // More than an eighth of the pixels must have some alpha: at 32 pixels that is above 128 of
      // 1024, at 64 above 512 of 4096, which catches an image that draws nothing.
      EXPECT_GT(drawn, size * size / 8) << "image " << index << " at " << size;
    }
  }
  EXPECT_FALSE(ApplicationIcon().pixmap(22, 22).isNull());
}

// ---- The seven switches ------------------------------------------------------------

struct SwitchCase {
  // Object name of the menu action.
  const char* action;
  // Toolbar position of the action's button, as Button counts it.
  int button;
  // The setting the action switches.
  NoticeSwitch notice;
};

// Prints a case as its action name in failure messages.
void PrintTo(const SwitchCase& c, std::ostream* out) { *out << c.action; }

class SwitchTest : public MainWindowTest, public ::testing::WithParamInterface<SwitchCase> {};

// Each switch is flipped by its toolbar button, saved on hide, and flipped back by its menu
// action, with setting, action check and button state compared at each step.
TEST_P(SwitchTest, ChosenTwiceLeavesSettingCheckAndButtonAsTheyWere) {
  WriteSettings(kConfiguredSettings);
  TVelloranForm& form = Start();
  const SwitchCase& c = GetParam();
  QAction* action = form.Action(c.action);
  QToolButton* button = Button(form, c.button);
  ASSERT_EQ(button->defaultAction(), action);
  const bool stored = SwitchState(form.Host().Settings(), c.notice);
  EXPECT_EQ(action->isChecked(), stored);
  EXPECT_EQ(button->isChecked(), stored);

  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(SwitchState(form.Host().Settings(), c.notice), !stored);
  EXPECT_EQ(action->isChecked(), !stored);
  EXPECT_EQ(button->isChecked(), !stored) << "a pressed button shows the switch on";

  // The change reaches the store when the window is next hidden (here,
  // without a tray, minimised).
  form.actHideExecute();
  // The stored line is the switch name with a dword of 0 or 1; a switch that was on must now be
  // saved as "dword:00000000" and one that was off as "dword:00000001".
  const std::string line = "\"" + std::string(SwitchName(c.notice)) + "\"=dword:0000000";
  ASSERT_TRUE(WaitUntil(
      [&] { return StoredSettings().find(line + (stored ? "0" : "1")) != std::string::npos; }));

  // The second time through the menu item.
  action->trigger();
  EXPECT_EQ(SwitchState(form.Host().Settings(), c.notice), stored);
  EXPECT_EQ(action->isChecked(), stored);
  EXPECT_EQ(button->isChecked(), stored);
}

// One case per switch; positions 4 and 8 are separators, so the numbers skip them.
INSTANTIATE_TEST_SUITE_P(
    All, SwitchTest,
    ::testing::Values(SwitchCase{"actMeetingNotification", 1, NoticeSwitch::kMeetingNotify},
                      SwitchCase{"actMorningMeeting", 2, NoticeSwitch::kMorningNotify},
                      SwitchCase{"actEveningMeetingNotification", 3, NoticeSwitch::kEveningNotify},
                      SwitchCase{"actTaskNotification", 5, NoticeSwitch::kTaskNotify},
                      SwitchCase{"actTaskPreReminder", 6, NoticeSwitch::kTaskPreNotify},
                      SwitchCase{"actTaskReminder", 7, NoticeSwitch::kTaskReminder},
                      SwitchCase{"actUrgentEmail", 9, NoticeSwitch::kUrgentEmail}),
    [](const ::testing::TestParamInfo<SwitchCase>& info) {
      return std::string(info.param.action);
    });

// ---- Shortcuts and commands -----------------------------------------------------------

TEST_F(MainWindowTest, F5RequestsTheWizardAndF1OpensTheHelpPage) {
  WriteSettings(kConfiguredSettings);
  int wizard_runs = 0;
  // Counts wizard requests instead of opening a wizard.
  open_wizard_ = [&](const WizardContext&) { ++wizard_runs; };
  TVelloranForm& form = Start();
  ActivateWindow(form);
  QTest::keyClick(&form, Qt::Key_F5);
  ASSERT_TRUE(WaitUntil([&] { return wizard_runs == 1; }));

  QTest::keyClick(&form, Qt::Key_F1);
  ASSERT_EQ(opened_pages_.size(), 1u);
  // F1 opens the help page in the fixture's temporary folder as a local file.
  EXPECT_EQ(opened_pages_.front().toLocalFile().toStdString(), (dir_ / "help.html").string());
}

TEST_F(MainWindowTest, AltAndTheMenusLetterOpensItAndTheItemsLetterChoosesIt) {
  WriteSettings(kConfiguredSettings);
  TVelloranForm& form = Start();
  ActivateWindow(form);
  ASSERT_TRUE(form.Action("actMeetingNotification")->isChecked());
  // The Settings menu has the object name Settings1 and the Quit menu Quit1.
  auto* settings_menu = form.findChild<QMenu*>(QStringLiteral("Settings1"));
  QTest::keyClick(&form, Qt::Key_S, Qt::AltModifier);
  ASSERT_TRUE(WaitUntil([&] { return settings_menu->isVisible(); })) << "Alt+S";
  // M picks "&Meeting Notification", which switches the meeting notice off in the action and in
  // the settings.
  QTest::keyClick(settings_menu, Qt::Key_M);
  ASSERT_TRUE(WaitUntil([&] { return !settings_menu->isVisible(); }));
  EXPECT_FALSE(form.Action("actMeetingNotification")->isChecked()) << "M: Meeting Notification";
  EXPECT_FALSE(form.Host().Settings().MeetingNotify);

  // Choosing the menu item may leave the window inactive, so it is activated again before the next
  // Alt key.
  ActivateWindow(form);
  auto* quit_menu = form.findChild<QMenu*>(QStringLiteral("Quit1"));
  QTest::keyClick(&form, Qt::Key_Q, Qt::AltModifier);
  ASSERT_TRUE(WaitUntil([&] { return quit_menu->isVisible(); })) << "Alt+Q";
  QTest::keyClick(quit_menu, Qt::Key_X);
  // X picks "E&xit Program"; the processor being released shows the exit went through.
  ASSERT_TRUE(WaitUntil([&] { return form.Processor() == nullptr; })) << "X: Exit Program";
}

TEST_F(MainWindowTest, F5WithoutAWizardSaysSoInTheStatusLine) {
  WriteSettings(kConfiguredSettings);
  TVelloranForm& form = Start();
  ASSERT_TRUE(WaitForIdle());
  ActivateWindow(form);
  QTest::keyClick(&form, Qt::Key_F5);
  ASSERT_TRUE(WaitUntil([&] { return form.StatusText() == QString(kWizardNotAvailable); }));
  // Only the status line changes; no message box comes up for it.
  EXPECT_TRUE(answerer_.seen.empty()) << "nothing opens";
}

TEST_F(MainWindowTest, ShiftAltF12SwitchesTheLogOffAndOnWithItsMessages) {
  WriteSettings(kConfiguredSettings);
  TVelloranForm& form = Start();
  // Each press toggles the logging and reports the new state in an information box, which the
  // answerer closes.
  ASSERT_TRUE(form.Processor()->DebugOn()) << "logging is on from the start";
  ActivateWindow(form);
  QTest::keyClick(&form, Qt::Key_F12, Qt::ShiftModifier | Qt::AltModifier);
  ASSERT_TRUE(WaitUntil([&] { return answerer_.seen.size() == 1; }));
  EXPECT_EQ(answerer_.seen[0].text, QStringLiteral("Debugging Is Off!!"));
  EXPECT_EQ(answerer_.seen[0].icon, QMessageBox::Information);
  EXPECT_FALSE(form.Processor()->DebugOn());

  ActivateWindow(form);
  QTest::keyClick(&form, Qt::Key_F12, Qt::ShiftModifier | Qt::AltModifier);
  ASSERT_TRUE(WaitUntil([&] { return answerer_.seen.size() == 2; }));
  EXPECT_EQ(answerer_.seen[1].text, QStringLiteral("Debugging Is On!!"));
  EXPECT_TRUE(form.Processor()->DebugOn());
}

// The TestSender timer requests one test message per tick while it runs; the second Ctrl+Alt+S
// stops it.
TEST_F(MainWindowTest, CtrlAltSRequestsATestMessageOnEveryTickUntilPressedAgain) {
  WriteSettings(kConfiguredSettings);
  TVelloranForm& form = Start();
  ASSERT_TRUE(WaitForIdle());
  ActivateWindow(form);
  auto* sender = form.findChild<QTimer*>(QStringLiteral("TestSender"));
  ASSERT_FALSE(sender->isActive()) << "off at start";
  const QString subject = QStringLiteral("Velloran Test message");

  QTest::keyClick(&form, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_TRUE(sender->isActive());
  // The fixture's short timers make a tick every 100 ms.
  EXPECT_EQ(sender->interval(), 100);
  // Each tick asks for one message; the processor shows the subject while
  // it sends.
  ASSERT_TRUE(WaitUntil([&] { return StatusCount(subject) >= 3; }));

  ActivateWindow(form);
  QTest::keyClick(&form, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_FALSE(sender->isActive());
  // A request already under way may still show its subject, so 300 ms pass before counting, and
  // the count must not grow over the next 400 ms.
  WaitUntil([] { return false; }, 300ms);
  const int sent = StatusCount(subject);
  WaitUntil([] { return false; }, 400ms);
  EXPECT_EQ(StatusCount(subject), sent) << "no more requests";
}

TEST_F(MainWindowTest, UpgradeAndAddressOpenTheirPagesAndFallBackToTheCommandLine) {
  WriteSettings(kConfiguredSettings);
  TVelloranForm& form = Start();
  // With web pages configured the upgrade action opens the upgrade page directly, and no command
  // is started since opening succeeded.
  form.Action("actUpgradeCheck")->trigger();
  ASSERT_EQ(opened_pages_.size(), 1u);
  EXPECT_EQ(opened_pages_[0], QUrl(QStringLiteral("https://maker.example/velloran/upgrades")));
  EXPECT_TRUE(started_commands_.empty());

  auto* label3 = form.findChild<QLabel*>(QStringLiteral("Label3"));
  EXPECT_EQ(label3->text(), QStringLiteral("maker.example/velloran"));
  EXPECT_EQ(label3->cursor().shape(), Qt::PointingHandCursor);
  // Now opening fails: the attempt is still recorded, and the address is then handed to the
  // command line instead.
  open_url_succeeds_ = false;
  QTest::mouseClick(label3, Qt::LeftButton);
  ASSERT_EQ(opened_pages_.size(), 2u);
  EXPECT_EQ(opened_pages_[1], QUrl(QStringLiteral("https://maker.example/velloran")));
  EXPECT_THAT(started_commands_, ElementsAre(QStringLiteral("https://maker.example/velloran")));
}

// An action's text as shown, without its Alt marker.
QString ShownText(const QAction* action) { return QString(action->text()).remove(QChar('&')); }

// Clicks the item `item` of the menu bar's menu `menu`, as a user does.
void ClickMenuItem(TVelloranForm& form, const QString& menu, const QString& item) {
  // Finds the menu by its shown title, clicks its place on the bar, waits for its popup and clicks
  // the item's place there; when two items share a text the last one is clicked. A missing menu or
  // item stops the test.
  QMenuBar* bar = form.menuBar();
  QAction* menu_action = nullptr;
  for (QAction* action : bar->actions()) {
    if (ShownText(action) == menu) menu_action = action;
  }
  ASSERT_NE(menu_action, nullptr) << menu.toStdString();
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu_action).center());
  QMenu* popup = menu_action->menu();
  ASSERT_TRUE(WaitUntil([popup] { return popup->isVisible(); }));
  QAction* target = nullptr;
  for (QAction* action : popup->actions()) {
    if (ShownText(action) == item) target = action;
  }
  ASSERT_NE(target, nullptr) << item.toStdString();
  QTest::mouseClick(popup, Qt::LeftButton, {}, popup->actionGeometry(target).center());
}

TEST_F(MainWindowTest, WithoutWebPagesTheAddressOpensTheHelpAndUpgradeCheckSaysThereIsNoPage) {
  WriteSettings(kConfiguredSettings);
  // This build names no maker's page and no upgrade page, so the address label points at the help
  // page.
  web_pages_configured_ = false;
  TVelloranForm& form = Start();
  ActivateWindow(form);

  auto* label3 = form.findChild<QLabel*>(QStringLiteral("Label3"));
  EXPECT_EQ(label3->text(), QStringLiteral("Velloran help page"));
  QTest::mouseClick(label3, Qt::LeftButton);
  ASSERT_EQ(opened_pages_.size(), 1u);
  EXPECT_EQ(opened_pages_[0],
            QUrl::fromLocalFile(QString::fromStdString((dir_ / "help.html").string())));

  // Goes through the menu by mouse rather than triggering the action, so the item must be there
  // and enabled.
  ClickMenuItem(form, QStringLiteral("Help"), QStringLiteral("Check For Upgrades or Patches"));
  ASSERT_TRUE(WaitUntil([&] { return !answerer_.seen.empty(); }));
  EXPECT_EQ(answerer_.seen[0].name, QStringLiteral("UpgradeMessage"));
  EXPECT_EQ(answerer_.seen[0].icon, QMessageBox::Information);
  EXPECT_THAT(answerer_.seen[0].text.toStdString(),
              HasSubstr("No upgrade page is set for this copy of Velloran (version "));
  EXPECT_EQ(opened_pages_.size(), 1u) << "no page is opened for it";
  EXPECT_TRUE(started_commands_.empty());
}

TEST_F(MainWindowTest, HelpPageThatIsMissingIsNamedInTheStatusLine) {
  WriteSettings(kConfiguredSettings);
  TVelloranForm& form = Start();
  // With the help file gone, the help action opens nothing and names the missing file in the
  // status line.
  std::filesystem::remove(dir_ / "help.html");
  form.Action("actHelp")->trigger();
  EXPECT_TRUE(opened_pages_.empty());
  EXPECT_THAT(form.StatusText().toStdString(), HasSubstr("help.html"));
}

TEST_F(MainWindowTest, TheStatusLineTooltipShowsALongText) {
  WriteSettings(kConfiguredSettings);
  TVelloranForm& form = Start();
  ASSERT_TRUE(WaitForIdle());
  // A text with a line break, longer than the status panel.
  const QString long_text = QStringLiteral(
      "Socket Error # 10061\nConnection refused. The server did not answer on its port.");
  form.SetStatusText(long_text);
  QStatusBar* bar = form.findChild<QStatusBar*>(QStringLiteral("StatusBar1"));
  // A mouse move over the status bar is what updates its tooltip to the full text.
  QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), bar->mapToGlobal(QPointF(5, 5)), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(bar, &move);
  EXPECT_EQ(bar->toolTip(), long_text);
  EXPECT_EQ(form.findChild<QLabel*>(QStringLiteral("StatusPanel"))->text(),
            QString(long_text).replace('\n', ' '))
      << "the status line shows it on one line";
  // The panel shows the text on one line but is not allowed to grow past the window's width.
  EXPECT_LE(form.findChild<QLabel*>(QStringLiteral("StatusPanel"))->width(), form.width())
      << "the panel does not widen the window";
}

TEST_F(MainWindowTest, HidingAFirstRunSavesTheSettingsAndSoEndsTheFirstRun) {
  // A first run: no Version is stored until the settings are first saved.
  TVelloranForm& form = Start();
  ASSERT_TRUE(WaitForIdle());
  EXPECT_EQ(StoredSettings().find("\"Version\"="), std::string::npos);
  // Minimising counts as hiding, which saves the settings, and so the Version appears and the
  // first run ends.
  form.showMinimized();
  ASSERT_TRUE(WaitUntil([this] {
    return StoredSettings().find("\"Version\"=\"01.01.00.005\"") != std::string::npos;
  }));
  EXPECT_TRUE(form.isVisible()) << "without a tray minimising does not hide";
}

// ---- Failures the user is told about -------------------------------------------------------

TEST_F(MainWindowTest, ASendFailureShowsOneBoxWhoseTextALaterFailureReplacesWithoutWaiting) {
  WriteSettings(kConfiguredSettings);
  TVelloranForm& form = Start();
  // Reported from another thread while the GUI thread is busy: the report
  // must not wait for the window.
  auto report = std::async(std::launch::async, [&form] {
    form.Host().ReportSendFailure("Socket Error # 10061\r\nConnection refused.");
    form.Host().ReportSendFailure("Authentication failed.");
  });
  ASSERT_EQ(report.wait_for(2s), std::future_status::ready);
  ASSERT_TRUE(
      WaitUntil([] { return VisibleMessage(QStringLiteral("SendErrorMessage")) != nullptr; }));
  // Gives a second box 100 ms to appear if each report made its own.
  WaitUntil([] { return false; }, 100ms);
  EXPECT_EQ(VisibleMessageCount(QStringLiteral("SendErrorMessage")), 1) << "no stacked boxes";
  QMessageBox* box = VisibleMessage(QStringLiteral("SendErrorMessage"));
  EXPECT_EQ(box->text(), QStringLiteral("Authentication failed."));
  EXPECT_EQ(box->windowTitle(), QStringLiteral("Velloran"));
  EXPECT_EQ(box->icon(), QMessageBox::Critical);
  // The box is not modal, so the window and the processor go on while it stays open.
  EXPECT_FALSE(box->isModal());

  box->button(QMessageBox::Ok)->click();
  ASSERT_TRUE(
      WaitUntil([] { return VisibleMessage(QStringLiteral("SendErrorMessage")) == nullptr; }));
  // Once the box is closed, a new failure opens a new box with the new text.
  form.Host().ReportSendFailure("Connection closed.");
  ASSERT_TRUE(
      WaitUntil([] { return VisibleMessage(QStringLiteral("SendErrorMessage")) != nullptr; }));
  EXPECT_EQ(VisibleMessage(QStringLiteral("SendErrorMessage"))->text(),
            QStringLiteral("Connection closed."));
}

TEST_F(MainWindowTest, AFailedTestMessageIsShownWhileTheProcessorGoesOn) {
  // Nothing listens on the SMTP port of this machine while the test runs.
  WriteSettings(kConfiguredSettings);
  TVelloranForm& form = Start();
  ASSERT_TRUE(WaitForIdle());
  const int idle_before = StatusCount(QStringLiteral("Processor Idle."));
  // Sends one test message; nothing listens on port 25 of this machine, so the send fails.
  form.actSettingsExecute();
  ASSERT_TRUE(
      WaitUntil([] { return VisibleMessage(QStringLiteral("SendErrorMessage")) != nullptr; }));
  EXPECT_EQ(VisibleMessage(QStringLiteral("SendErrorMessage"))->text(),
            QStringLiteral("Socket Error # 10061\nConnection refused.\n"
                           "SMTP server 127.0.0.1, port 25."));
  // The status line keeps the CR LF line ends the box turns into plain line breaks, and it is set
  // once for the one failure.
  EXPECT_EQ(StatusCount(QStringLiteral("Socket Error # 10061\r\nConnection refused.\r\n"
                                       "SMTP server 127.0.0.1, port 25")),
            1);
  // With the box still open the processor finishes another pass.
  ASSERT_TRUE(
      WaitUntil([&] { return StatusCount(QStringLiteral("Processor Idle.")) > idle_before; }));
  EXPECT_NE(VisibleMessage(QStringLiteral("SendErrorMessage")), nullptr);
}

TEST_F(MainWindowTest, TheWatchdogReportsADeadProcessorOnEveryTickUntilItIsRestarted) {
  WriteSettings(kConfiguredSettings);
  // The fake store fails to open, so the processor stops and the watchdog finds it dead on its
  // next tick.
  store_fails_ = true;
  TVelloranForm& form = Start();
  ASSERT_TRUE(
      WaitUntil([] { return VisibleMessage(QStringLiteral("WatchdogMessage")) != nullptr; }));
  QMessageBox* box = VisibleMessage(QStringLiteral("WatchdogMessage"));
  EXPECT_EQ(box->text(), QStringLiteral("Outlook Processor has died. Please Restart Application."));
  EXPECT_EQ(box->icon(), QMessageBox::Critical);
  EXPECT_EQ(form.StatusText(), QStringLiteral("The calendar store cannot be opened."));

  // Closing the box does not silence the watchdog: it opens a new one on a later tick, and never
  // more than one at a time.
  box->button(QMessageBox::Ok)->click();
  EXPECT_EQ(VisibleMessage(QStringLiteral("WatchdogMessage")), nullptr);
  ASSERT_TRUE(WaitUntil([] {
    return VisibleMessage(QStringLiteral("WatchdogMessage")) != nullptr;
  })) << "again on a later tick";
  EXPECT_EQ(VisibleMessageCount(QStringLiteral("WatchdogMessage")), 1);
}

TEST_F(MainWindowTest, AHealthyProcessorRaisesNoWatchdogMessage) {
  WriteSettings(kConfiguredSettings);
  Start();
  ASSERT_TRUE(WaitForIdle());
  // Events run for 500 ms, several watchdog ticks with the short timers, and no box may appear.
  WaitUntil([] { return false; }, 500ms);
  EXPECT_EQ(VisibleMessage(QStringLiteral("WatchdogMessage")), nullptr);
}

// ---- Stopping ------------------------------------------------------------------------

TEST_F(MainWindowTest, CloseWhileTheProcessorSleepsEndsWithinASecondInOrder) {
  WriteSettings(kConfiguredSettings);
  TVelloranForm& form = Start();
  ASSERT_TRUE(WaitForIdle());
  // The processor now waits two or five minutes for its next pass.
  const auto started = std::chrono::steady_clock::now();
  // Closing must wake the sleeping processor rather than wait out its pause, and finish within a
  // second.
  ASSERT_TRUE(form.close());
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_LT(took, 1s);
  EXPECT_EQ(form.Processor(), nullptr) << "released";
  EXPECT_FALSE(form.Host().ProcessorAlive());
  EXPECT_FALSE(form.findChild<QTimer*>(QStringLiteral("Timer1"))->isActive());
  // The shutdown check must be followed directly by the shutting-down status, with no other status
  // between them.
  const auto shutdown = std::find(statuses_.begin(), statuses_.end(), QString(kCheckForShutdown));
  ASSERT_NE(shutdown, statuses_.end());
  ASSERT_NE(shutdown + 1, statuses_.end());
  EXPECT_EQ(*(shutdown + 1), QString(kShuttingDown));

  const std::string log = ReadFileBytes(StateFolder() / "DEBUG.LOG");
  EXPECT_THAT(log, HasSubstr(": Shutting Down\r\n"));
  // "Completed\r\n" is 11 bytes, so the log must end with it, meaning the processor wrote its last
  // line.
  EXPECT_EQ(log.substr(log.size() - 11), "Completed\r\n");
  EXPECT_TRUE(std::filesystem::exists(StateFolder() / "NOTIFY.CLD"));
}

TEST_F(MainWindowTest, ExitPostsTheCloseAndStopsTheRepeatedTestMessages) {
  WriteSettings(kConfiguredSettings);
  TVelloranForm& form = Start();
  ASSERT_TRUE(WaitForIdle());
  // Starts the repeated test messages, which the exit must stop as well.
  form.StartTestSendExecute();
  form.actExitExecute();
  // Exit posts the close, so the window is still shown until the event loop handles it.
  EXPECT_TRUE(form.isVisible()) << "the close is posted, not done at once";
  ASSERT_TRUE(WaitUntil([&] { return !form.isVisible(); }));
  EXPECT_FALSE(form.findChild<QTimer*>(QStringLiteral("TestSender"))->isActive());
  EXPECT_EQ(form.Processor(), nullptr);
}

TEST_F(MainWindowTest, EndOfSessionStopsTheProcessorInOrder) {
  WriteSettings(kConfiguredSettings);
  TVelloranForm& form = Start();
  ASSERT_TRUE(WaitForIdle());
  const auto started = std::chrono::steady_clock::now();
  // Ends the session at once, without posting: the processor is released within a second and the
  // status shows kShuttingDown.
  form.EndSession();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  EXPECT_EQ(form.Processor(), nullptr);
  EXPECT_EQ(form.StatusText(), QString(kShuttingDown));
  EXPECT_FALSE(form.findChild<QTimer*>(QStringLiteral("Timer1"))->isActive());
  const std::string log = ReadFileBytes(StateFolder() / "DEBUG.LOG");
  EXPECT_EQ(log.substr(log.size() - 11), "Completed\r\n");
}

// Opens the wizard, the data sources dialog and a send-failure box, then ends the session; every
// window but the main one must be closed.
TEST_F(MainWindowTest, EndOfSessionClosesEveryBoxWithoutAQuestionAndStopsInOrder) {
  WriteSettings(kConfiguredSettings);
  open_wizard_ = [](const WizardContext& context) {
    RunConfigurationWizard(context.owner, *context.settings, context.post_save_settings,
                           context.post_reload_settings);
  };
  TVelloranForm& form = Start();
  ASSERT_TRUE(WaitForIdle());
  form.actConfigWizardExecute();
  QWidget* wizard = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    wizard = form.findChild<QWidget*>(QStringLiteral("MainForm"));
    return wizard != nullptr && wizard->isVisible();
  }));
  form.actDataSourcesExecute();
  // The data sources dialog is the main window's QDialog child.
  auto* sources = form.findChild<QDialog*>();
  ASSERT_TRUE(WaitUntil([&] { return sources != nullptr && sources->isVisible(); }));
  form.Host().ReportSendFailure("Connection closed.");
  ASSERT_TRUE(
      WaitUntil([] { return VisibleMessage(QStringLiteral("SendErrorMessage")) != nullptr; }));

  form.EndSession();
  for (QWidget* window : QApplication::topLevelWidgets()) {
    EXPECT_TRUE(window == &form || !window->isVisible())
        << window->objectName().toStdString() << " is still open";
  }
  // The answerer would record any box that came up on the way out; none may.
  EXPECT_TRUE(answerer_.seen.empty()) << "no question asked on the way out";
  EXPECT_EQ(form.Processor(), nullptr);
  const std::string log = ReadFileBytes(StateFolder() / "DEBUG.LOG");
  EXPECT_EQ(log.substr(log.size() - 11), "Completed\r\n");
}

}  // namespace
}  // namespace velloran
