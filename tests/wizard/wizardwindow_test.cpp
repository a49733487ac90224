// The wizard window: its parts, the walk through the pages with real
// widgets, Enter, Cancel and Done with the store behind them.
#include <gmock/gmock.h>

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QTimeEdit>

#include "wizard/controls.h"
#include "wizard/frameagentimage.h"
#include "wizard/runwizard.h"
#include "wizardfixture.h"

namespace velloran::testkit {
namespace {

using ::testing::ElementsAre;
using P = WizardPage;

// Settings as a user keeps them, stored.
void StoreConfiguredSettings(TSettings& settings, const std::filesystem::path& file) {
  // These values differ from what later tests type, so the test can tell a reload of the store
  // from the kept page values.
  settings.SetService(4);
  settings.SetPin("5550001111");
  settings.SetCustomEmail("old@pager.example.org");
  settings.SetServer("smtp.old.example");
  settings.SetFromEmail("me@old.example");
  settings.SetEarlyTime(EncodeTime(7, 0));
  settings.SetLateTime(EncodeTime(19, 0));
  settings.SetTaskRemindPeriod(2);
  settings.SetMeetingNotify(true);
  // Written straight to the store file, so a reload after Cancel brings these values back.
  TRegistry store(file);
  settings.SaveSettings(store);
}

TEST_F(WizardWindow, WelcomePageShowsItsTextEndingInTheLegalNoticeWithoutBack) {
  Run();
  EXPECT_TRUE(form_.isVisible());
  EXPECT_EQ(form_.windowTitle(), "Velloran Configuration Wizard");
  EXPECT_GE(form_.width(), 612);
  EXPECT_GE(form_.height(), 413);
  ASSERT_EQ(CurrentPage(), P::kWelcome);
  const QString text = Control<QLabel>("MessageMemo")->text();
  // The memo's lines flow into paragraphs that wrap to the page; the legal
  // notice ends it.
  EXPECT_EQ(text,
            "Welcome to the Velloran configuration wizard. This program allows you to configure "
            "Velloran to link your cell phone with your calendar, appointments, tasks and "
            "urgent e-mails, as read from your data sources (Settings > Data Sources).\n\n"
            "You will need to know your cellular phone provider and your full cellular phone "
            "number.\n\n"
            "To exit the configuration wizard click Cancel.\n"
            "To continue with the configuration wizard click Next>.\n\n"
            "Velloran is provided as is, without warranty of any kind.");
  // The memo takes no focus and offers no menu, which is what lets Next hold the first focus
  // checked below.
  EXPECT_EQ(Control<QLabel>("MessageMemo")->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(Control<QLabel>("MessageMemo")->contextMenuPolicy(), Qt::NoContextMenu);
  EXPECT_TRUE(Current()->BackButton()->isHidden());
  EXPECT_TRUE(Current()->HelpButton()->isHidden());
  EXPECT_TRUE(Current()->NextButton()->hasFocus());
  EXPECT_EQ(Current()->NextButton()->text(), "&Next >");
  EXPECT_EQ(Current()->CancelButton()->text(), "Cancel");
  EXPECT_TRUE(form_.findChild<TImageFrame*>("ImageFrame")->PictureLoaded());
  EXPECT_EQ(form_.findChild<QWidget*>("ImagePanel")->width(), 145);
  EXPECT_EQ(form_.findChild<QLabel*>("StatusBar")->height(), 21);
}

// Only the horizontal centre is held to within 2 pixels of the primary screen's centre; vertically
// the frame need only have its centre on the screen.
TEST_F(WizardWindow, IsPlacedOnTheScreen) {
  Run();
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const QRect frame = form_.frameGeometry();
  EXPECT_TRUE(screen.contains(frame.center())) << frame.x() << "," << frame.y();
  EXPECT_LE(std::abs(frame.center().x() - screen.center().x()), 2);
}

// Carrier item 1 leads to the region page, and both region items 0 and 5 lead to the number page.
// Back from the server page returns to the carrier page, not to the number page or the region
// page.
TEST_F(WizardWindow, CingularPathWithRegionAndNumberBackAndDone) {
  Run();
  std::vector<P> seen = {CurrentPage()};
  ClickNext();
  Control<TRadioGroup>("rdoServiceProvider")->Item(1)->click();
  ClickNext();
  seen.push_back(CurrentPage());
  Control<TRadioGroup>("rdgrpCinglar")->Item(0)->click();
  ClickNext();
  seen.push_back(CurrentPage());
  auto* number = Control<QLineEdit>("CellNumber");
  number->setCursorPosition(0);
  QTest::keyClicks(number, "2055550100");
  ClickBack();
  seen.push_back(CurrentPage());
  Control<TRadioGroup>("rdgrpCinglar")->Item(5)->click();
  ClickNext();
  number = Control<QLineEdit>("CellNumber");
  number->clear();
  number->setCursorPosition(0);
  QTest::keyClicks(number, "2055550100");
  ClickNext();
  seen.push_back(CurrentPage());
  ClickBack();
  seen.push_back(CurrentPage());
  EXPECT_THAT(
      seen, ElementsAre(P::kWelcome, P::kRegion, P::kNumber, P::kRegion, P::kServer, P::kCarrier));
}

// Carrier item 8 goes straight to the custom address page, so the number page is never shown and
// Pin stays empty.
TEST_F(WizardWindow, DoneSavesWhatEveryPageWroteToTheStoreAndCloses) {
  Run();
  ClickNext();
  Control<TRadioGroup>("rdoServiceProvider")->Item(8)->click();
  ClickNext();
  ASSERT_EQ(CurrentPage(), P::kCustomAddress);
  QTest::keyClicks(Control<QLineEdit>("CustomEmail"), "pager@example.org");
  Control<QTimeEdit>("EarlyTime")->setTime(QTime(8, 0));
  ClickNext();
  ASSERT_EQ(CurrentPage(), P::kServer);
  Control<QLineEdit>("Server")->setText("127.0.0.1");
  Control<QLineEdit>("FromEmail")->setText("velloran@example.org");
  ClickNext();
  Control<QCheckBox>("cbUrgentEmail")->click();
  ClickNext();
  ASSERT_EQ(CurrentPage(), P::kTask);
  Control<QCheckBox>("TaskPastReminder")->click();
  // Next on the task page finishes: the window closes without a question and posts exactly one
  // save.
  ClickNext();

  EXPECT_FALSE(form_.isVisible());
  EXPECT_EQ(dialogs_.questions, 0);
  EXPECT_THAT(requests_.posted, ElementsAre("save"));
  const TSettingsValues stored = Stored();
  EXPECT_EQ(stored.Service, 8);
  EXPECT_EQ(stored.CustomEmail, "pager@example.org");
  EXPECT_EQ(stored.Pin, "");
  // LateTime and TaskRemindPeriod were never touched here, so their expected values are the ones
  // the pages start with.
  EXPECT_EQ(MillisecondOfDay(stored.EarlyTime), 8 * kMillisecondsPerHour);
  EXPECT_EQ(MillisecondOfDay(stored.LateTime), 19 * kMillisecondsPerHour);
  EXPECT_EQ(stored.Server, "127.0.0.1");
  EXPECT_EQ(stored.FromEmail, "velloran@example.org");
  EXPECT_TRUE(stored.UrgentEmail);
  EXPECT_TRUE(stored.TaskReminder);
  EXPECT_EQ(stored.TaskRemindPeriod, 2);
}

// Answering No keeps the window on the same page and posts nothing. Service and Pin are already in
// settings_, which shows the pages write their values on each Next and not only at Done.
TEST_F(WizardWindow, CancelAnsweredNoKeepsThePagesValuesAndDoneSavesThem) {
  StoreConfiguredSettings(settings_, StoreFile());
  Run();
  ClickNext();
  Control<TRadioGroup>("rdoServiceProvider")->Item(5)->click();
  ClickNext();
  ASSERT_EQ(CurrentPage(), P::kNumber);
  auto* number = Control<QLineEdit>("CellNumber");
  number->clear();
  number->setCursorPosition(0);
  QTest::keyClicks(number, "3125550199");
  ClickNext();
  ASSERT_EQ(CurrentPage(), P::kServer);

  ClickCancel();
  EXPECT_EQ(dialogs_.questions, 1);
  EXPECT_TRUE(form_.isVisible());
  EXPECT_EQ(CurrentPage(), P::kServer);
  EXPECT_TRUE(requests_.posted.empty());
  EXPECT_EQ(settings_.Values().Service, 5);
  EXPECT_EQ(settings_.Values().Pin, "3125550199");

  // From the server page no carrier page lies on the way, so the carrier argument is not used.
  WalkTo(P::kTask, 5);
  ClickNext();
  // Stored reads the file, proving the Done above ran its posted save.
  EXPECT_EQ(Stored().Service, 5);
  EXPECT_EQ(Stored().Pin, "3125550199");
}

// Answering Yes closes the window and posts a reload. Settle runs that reload, so settings_ holds
// the stored values 4, old@ and smtp.old again.
TEST_F(WizardWindow, CancelAnsweredYesDiscardsThePagesValues) {
  StoreConfiguredSettings(settings_, StoreFile());
  dialogs_.answer_yes = true;
  Run();
  ClickNext();
  Control<TRadioGroup>("rdoServiceProvider")->Item(8)->click();
  ClickNext();
  Control<QLineEdit>("CustomEmail")->setText("new@pager.example.org");
  ClickNext();
  Control<QLineEdit>("Server")->setText("smtp.new.example");
  ClickNext();
  ASSERT_EQ(settings_.Values().Server, "smtp.new.example");

  ClickCancel();
  EXPECT_EQ(dialogs_.questions, 1);
  EXPECT_FALSE(form_.isVisible());
  EXPECT_THAT(requests_.posted, ElementsAre("reload"));
  const TSettingsValues values = settings_.Values();
  EXPECT_EQ(values.Service, 4);
  EXPECT_EQ(values.CustomEmail, "old@pager.example.org");
  EXPECT_EQ(values.Server, "smtp.old.example");
}

// A finished run does not mark later runs as finished. Run again starts on the welcome page, and
// closing the window directly still goes through ConfirmExit; its default No keeps the window
// open.
TEST_F(WizardWindow, EveryRunAsksBeforeClosingUnfinished) {
  Run();
  settings_.SetCustomEmail("jo@pager.example.org");
  WalkTo(P::kTask, 8);
  ClickNext();
  ASSERT_FALSE(form_.isVisible());

  Run();
  EXPECT_EQ(CurrentPage(), P::kWelcome);
  form_.close();
  Settle();
  EXPECT_EQ(dialogs_.questions, 1);
  EXPECT_TRUE(form_.isVisible()) << "answered No";
}

// Waiting for the window to be active lets the key events reach the focused field. Nine digits
// leave Next disabled, so Return stays on the page. The tenth digit enables Next, and the keypad
// Enter key then advances.
TEST_F(WizardWindow, EnterNeverAdvancesPastADisabledNext) {
  Run();
  WalkTo(P::kNumber, 3);
  auto* number = Control<QLineEdit>("CellNumber");
  ASSERT_TRUE(number->hasFocus());
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form_));
  QTest::keyClicks(number, "312555019");
  QTest::keyClick(number, Qt::Key_Return);
  Settle();
  EXPECT_EQ(CurrentPage(), P::kNumber);
  QTest::keyClicks(number, "9");
  ASSERT_TRUE(Current()->NextButton()->isEnabled());
  QTest::keyClick(number, Qt::Key_Enter);
  Settle();
  EXPECT_EQ(CurrentPage(), P::kServer);
}

// Return runs whichever button has focus: Back goes back, and Cancel asks and stays after No.
// Escape on the window asks the same question.
TEST_F(WizardWindow, EnterRunsTheFocusedBackAndCancelButtons) {
  Run();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form_));
  WalkTo(P::kCarrier, 4);
  Current()->BackButton()->setFocus();
  QTest::keyClick(Current()->BackButton(), Qt::Key_Return);
  Settle();
  EXPECT_EQ(CurrentPage(), P::kWelcome);
  Current()->CancelButton()->setFocus();
  QTest::keyClick(Current()->CancelButton(), Qt::Key_Return);
  Settle();
  EXPECT_EQ(dialogs_.questions, 1);
  EXPECT_EQ(CurrentPage(), P::kWelcome);
  QTest::keyClick(&form_, Qt::Key_Escape);
  Settle();
  EXPECT_EQ(dialogs_.questions, 2) << "Escape cancels too";
}

// An "*** ERROR" text goes to the error box from its eleventh character and leaves the label
// empty. "*** ER ---" is ten characters, so the label draws from "10061" while the tooltip keeps
// the whole text.
TEST_F(WizardWindow, StatusLineErrorsBoxAndBlinkAndAPageChangeClearsIt) {
  Run();
  auto* status = form_.findChild<QLabel*>("StatusBar");
  form_.Installer().SetStatus("*** ERROR Cannot reach the server");
  EXPECT_THAT(dialogs_.errors, ElementsAre("Cannot reach the server"));
  EXPECT_EQ(status->text(), "");

  form_.Installer().SetStatus("*** ER ---10061 Connection refused.");
  EXPECT_EQ(status->text(), "10061 Connection refused.");
  EXPECT_EQ(status->toolTip(), "*** ER ---10061 Connection refused.");
  const QColor normal = form_.palette().color(QPalette::WindowText);
  // Called by name through the meta-object system, so the timer slot must keep this name. The
  // first beat gives the warning colour and the second the normal one.
  QMetaObject::invokeMethod(&form_, "Timer1Timer");
  EXPECT_EQ(status->palette().color(QPalette::WindowText), WarningColour(form_.palette()));
  QMetaObject::invokeMethod(&form_, "Timer1Timer");
  EXPECT_EQ(status->palette().color(QPalette::WindowText), normal);

  // A page change clears both the label and its tooltip.
  ClickNext();
  EXPECT_EQ(status->text(), "");
  EXPECT_EQ(status->toolTip(), "");
}

}  // namespace
}  // namespace velloran::testkit

namespace velloran::testkit {
namespace {

// The entry the main window opens the wizard through.
TEST(RunConfigurationWizard, KeepsOneWindowForTheOwnerAndPostsItsRequests) {
  // The second and third calls pass empty callbacks, yet the counters still move, so the callbacks
  // given on the first call stay with the window.
  QWidget owner;
  TSettings settings;
  settings.SetCustomEmail("jo@pager.example.org");
  settings.SetService(8);
  ScriptedDialogs dialogs;
  int saves = 0;
  int reloads = 0;
  TMainForm* form = RunConfigurationWizard(
      &owner, settings, [&] { ++saves; }, [&] { ++reloads; }, &dialogs);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->parentWidget(), &owner);
  EXPECT_TRUE(form->isWindow()) << "its own window above the main window";
  EXPECT_TRUE(form->isVisible());
  form->CurrentFrame()->NextButton()->click();
  ASSERT_EQ(form->Installer().CurrentPage(), WizardPage::kCarrier);

  // Asked again while open: the same window, on the same page.
  EXPECT_EQ(RunConfigurationWizard(&owner, settings, {}, {}, &dialogs), form);
  EXPECT_EQ(form->Installer().CurrentPage(), WizardPage::kCarrier);

  // With service 8 and an address already set, at most six Nexts from the carrier page reach Done.
  // processEvents lets the posted save reach its callback.
  for (int i = 0; i < 6 && form->isVisible(); ++i) {
    form->CurrentFrame()->NextButton()->click();
    QApplication::processEvents();
  }
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(saves, 1);

  // A later run reuses the window, starts on the welcome page, unfinished.
  EXPECT_EQ(RunConfigurationWizard(&owner, settings, {}, {}, &dialogs), form);
  EXPECT_EQ(form->Installer().CurrentPage(), WizardPage::kWelcome);
  dialogs.answer_yes = true;
  // reloads is checked with no event processing, so the reload callback has run by the time close
  // returns.
  form->close();
  EXPECT_EQ(dialogs.questions, 1);
  EXPECT_EQ(reloads, 1) << "the requests given first stay the window's";
}

// A click on the welcome text moves focus from Cancel to Next.
TEST_F(WizardWindow, WelcomeTextPassesAClickOnToNext) {
  Run();
  Current()->CancelButton()->setFocus();
  QTest::mouseClick(Control<QLabel>("MessageMemo"), Qt::LeftButton);
  EXPECT_TRUE(Current()->NextButton()->hasFocus());
}

}  // namespace
}  // namespace velloran::testkit
