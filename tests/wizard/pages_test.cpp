// The wizard's pages: their texts, enabling rules, and loads and writes
// through the settings' setters.
#include <gmock/gmock.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QTest>
#include <QTimeEdit>

#include "app/recipient.h"
#include "wizard/controls.h"
#include "wizardfixture.h"

namespace velloran::testkit {
namespace {

using ::testing::ElementsAre;
using P = WizardPage;

using CarrierPage = WizardWindow;

// Run opens on the welcome page, and one ClickNext must reach the carrier page. This is asserted
// first, so any later failure is reported against the right page. In the captions, & marks the
// underlined access letter and && shows a literal ampersand.
TEST_F(CarrierPage, FirstRunSelectsSprintPcsWithNextEnabled) {
  Run();
  ClickNext();
  ASSERT_EQ(CurrentPage(), P::kCarrier);
  auto* carriers = Control<TRadioGroup>("rdoServiceProvider");
  EXPECT_EQ(carriers->title(), "Service Provider");
  QStringList captions;
  for (int i = 0; i < carriers->ItemCount(); ++i) captions << carriers->Item(i)->text();
  EXPECT_EQ(captions, QStringList({"&AT&&T Wireless", "&Cingular Wireless", "&Nextel", "&PrimeCo",
                                   "&Sprint PCS", "&Verizon Wireless", "VoiceS&tream", "&Qwest",
                                   "&Other (including Text Pagers)"}));
  // Item 4 is the fifth caption in the list above. It is the choice shown on a first run.
  EXPECT_EQ(carriers->ItemIndex(), 4);
  EXPECT_TRUE(Current()->NextButton()->isEnabled());
  EXPECT_EQ(Control<QLabel>("Label1")->text(),
            "Select your celluar service provider from the list below. ");
  EXPECT_EQ(Control<QLabel>("Label3")->text(),
            "You must have text messaging service from your service provider. Try sending a "
            "test message after configuration is completed and if you have problems contact "
            "them to verify that you have the service.");
  EXPECT_TRUE(Control<QLabel>("Label3")->font().bold());
  EXPECT_EQ(Control<QLabel>("Label2")->text(),
            "* Note: Your service provide may charge a nominal fee for each message sent. "
            "Please check with you provider for text messaging fees.");
  // Red that reads on the window: a deep red on a light theme.
  const QColor red = Control<QLabel>("Label2")->palette().color(QPalette::WindowText);
  // The colour must equal WarningColour for the label's own palette. The three checks below then
  // pin it to a deep red. For example, (200, 40, 40) passes: 200 > 150, green equals blue, and 40
  // < 100. (200, 120, 120) fails the last check, because 120 is not below 100.
  EXPECT_EQ(red, WarningColour(Control<QLabel>("Label2")->palette()));
  EXPECT_GT(red.red(), 150);
  EXPECT_EQ(red.green(), red.blue());
  EXPECT_LT(red.green(), red.red() / 2);
}

// Service 200 has no item among the nine, so the group loads with no selection (ItemIndex -1) and
// Next stays disabled.
TEST_F(CarrierPage, UnknownServiceSelectsNothingAndNextStaysDisabled) {
  settings_.SetService(200);
  Run();
  ClickNext();
  EXPECT_EQ(Control<TRadioGroup>("rdoServiceProvider")->ItemIndex(), -1);
  EXPECT_FALSE(Current()->NextButton()->isEnabled());
  // PageNext is called directly to get past the disabled button. The page must stay, and the
  // stored 200 must not be overwritten.
  Current()->PageNext();
  EXPECT_EQ(CurrentPage(), P::kCarrier);
  EXPECT_EQ(settings_.Values().Service, 200);
  // Clicking item 7 is what enables Next. The write then stores 7, so the stored service is the
  // item's position in the list.
  Control<TRadioGroup>("rdoServiceProvider")->Item(7)->click();
  EXPECT_TRUE(Current()->NextButton()->isEnabled());
  ClickNext();
  EXPECT_EQ(settings_.Values().Service, 7);
  EXPECT_EQ(CurrentPage(), P::kNumber);
}

using RegionPage = WizardWindow;

// The 1 passed to WalkTo is the carrier index that, in the sequencer tests, is the only one routed
// through the region page.
TEST_F(RegionPage, IsNeverPreselectedAndStoresTheRegionDomain) {
  Run();
  WalkTo(P::kRegion, 1);
  auto* regions = Control<TRadioGroup>("rdgrpCinglar");
  EXPECT_EQ(Control<QLabel>("Label1")->text(),
            "Select the region of the country you have Cingular Wireless service.");
  ASSERT_EQ(regions->ItemCount(), 6);
  EXPECT_EQ(regions->Item(1)->text(), "Mississippi, North Carolina, South Carolina and Tennesse");
  EXPECT_EQ(regions->ItemIndex(), -1);
  EXPECT_FALSE(Current()->NextButton()->isEnabled());
  // No radio is checked, yet the first one must hold the focus, so arrow keys can move through the
  // group at once.
  EXPECT_TRUE(regions->Item(0)->hasFocus());

  regions->Item(2)->click();
  EXPECT_TRUE(Current()->NextButton()->isEnabled());
  ClickNext();
  // The setting written is the domain CingularRegionDomain gives for item 2, stored in CustomAddr,
  // not the item index.
  EXPECT_EQ(settings_.Values().CustomAddr, CingularRegionDomain(2));
  // Returning from the server page shows the group unselected and Next disabled again. The region
  // is not reloaded from the stored domain, so it must be chosen on each visit.
  ClickBack();
  ASSERT_EQ(CurrentPage(), P::kRegion);
  EXPECT_EQ(Control<TRadioGroup>("rdgrpCinglar")->ItemIndex(), -1);
  EXPECT_FALSE(Current()->NextButton()->isEnabled());
}

class NumberPage : public WizardWindow {
 protected:
  // Each page's control is looked up by its object name, so the same name, such as Label1, can
  // mean a different label on each page.
  QLineEdit* Number() { return Control<QLineEdit>("CellNumber"); }
  // Clearing the field and putting the cursor at 0 before typing makes the digits fill the input
  // mask from its first slot. Otherwise they would be placed after text already shown.
  void Type(const QString& digits) {
    Number()->clear();
    Number()->setFocus();
    Number()->setCursorPosition(0);
    QTest::keyClicks(Number(), digits);
  }
};

TEST_F(NumberPage, TenDigitsAreStoredWithoutPunctuationWithBothTimes) {
  settings_.SetPin("5550001111");
  Run();
  WalkTo(P::kNumber, 5);
  // The stored ten digits are shown through the field's mask, with parentheses and a dash.
  EXPECT_EQ(Number()->displayText(), "(555)000-1111");
  EXPECT_TRUE(Number()->hasFocus());
  // Only digits are typed; the mask supplies the punctuation, giving (415)555-0123.
  Type("4155550123");
  EXPECT_EQ(Number()->displayText(), "(415)555-0123");
  Control<QTimeEdit>("EarlyTime")->setTime(QTime(6, 30));
  Control<QTimeEdit>("LateTime")->setTime(QTime(21, 15));
  ClickNext();
  ASSERT_EQ(CurrentPage(), P::kServer);
  const TSettingsValues values = settings_.Values();
  // Only the ten digits reach Pin; the mask's punctuation is dropped.
  EXPECT_EQ(values.Pin, "4155550123");
  // The times are checked as milliseconds after midnight. For 6:30 that is 6 ×
  // kMillisecondsPerHour plus 30 × 60000. The check on LateTime below then requires the value to
  // carry no whole-day part.
  EXPECT_EQ(MillisecondOfDay(values.EarlyTime), 6 * kMillisecondsPerHour + 30 * 60000);
  EXPECT_EQ(MillisecondOfDay(values.LateTime), 21 * kMillisecondsPerHour + 15 * 60000);
  EXPECT_LT(values.LateTime, 1.0) << "a time without a date part";
}

TEST_F(NumberPage, NineDigitsKeepNextDisabledAndForcingNextKeepsThePage) {
  Run();
  WalkTo(P::kNumber, 0);
  EXPECT_EQ(Control<QLabel>("Label1")->text(), "Enter configuration information below.");
  EXPECT_EQ(Control<QLabel>("Label2")->text(), "Cell Phone Number:");
  EXPECT_EQ(Control<QLabel>("Label3")->text(), "Eariliest time of notification:");
  EXPECT_EQ(Control<QLabel>("Label4")->text(), "Latest time of notification:");
  EXPECT_FALSE(Current()->NextButton()->isEnabled()) << "no number stored yet";
  // Nine digits leave one mask slot empty, so Next stays disabled.
  Type("415555012");
  EXPECT_FALSE(Current()->NextButton()->isEnabled());
  // The focus is put on Next before forcing PageNext. The later hasFocus check then proves that
  // the refused move handed the focus back to the number field.
  Current()->NextButton()->setFocus();
  Current()->PageNext();
  EXPECT_EQ(CurrentPage(), P::kNumber);
  EXPECT_TRUE(Number()->hasFocus());
  // A refused move writes nothing; Pin is still empty.
  EXPECT_EQ(settings_.Values().Pin, "");
  // One more digit, added where typing stopped, completes the ten and enables Next with no click.
  QTest::keyClicks(Number(), "9");
  EXPECT_TRUE(Current()->NextButton()->isEnabled());
}

TEST_F(NumberPage, TimesAreLoadedFromTheSettingsAndBackWritesNothing) {
  // The early time is stored with a date part added. The page must still show only its time of
  // day, 8:45.
  settings_.SetEarlyTime(EncodeDate(2024, 3, 1) + EncodeTime(8, 45));
  settings_.SetLateTime(EncodeTime(17, 0));
  settings_.SetPin("5550001111");
  Run();
  WalkTo(P::kNumber, 2);
  EXPECT_EQ(Control<QTimeEdit>("EarlyTime")->time(), QTime(8, 45));
  EXPECT_EQ(Control<QTimeEdit>("LateTime")->time(), QTime(17, 0));
  Type("4155550123");
  // Back after typing a new number leaves the stored number as it was. Only a move forward writes
  // the page.
  ClickBack();
  EXPECT_EQ(CurrentPage(), P::kCarrier);
  EXPECT_EQ(settings_.Values().Pin, "5550001111");
}

using CustomAddressPage = WizardWindow;

// Carrier 8 leads to the custom address page. The number stored beforehand must come through
// unchanged, which shows that this route never writes Pin.
TEST_F(CustomAddressPage, OnlyAnAddressTheSendTakesEnablesNextAndIsStoredUnchanged) {
  settings_.SetPin("5550001111");
  Run();
  WalkTo(P::kCustomAddress, 8);
  EXPECT_EQ(Control<QLabel>("Label1")->text(),
            "Velloran supports any telecommucation device with the ability to display text and "
            "has a method to send e-mail to the device.");
  EXPECT_EQ(Control<QLabel>("Label2")->text(), "Enter the full e-mail address for your device.");
  EXPECT_EQ(Control<QLabel>("Label5")->text(),
            "Enter the times you wish to be notified via Velloran.");
  auto* address = Control<QLineEdit>("CustomEmail");
  EXPECT_FALSE(Current()->NextButton()->isEnabled());
  // The address is empty here, so the focus starts in the field instead of on Next.
  EXPECT_TRUE(address->hasFocus()) << "typing goes into the empty address";
  // Each refused text has no @, an @ with nothing around it, angle brackets, a second address
  // after a comma, or two @ signs.
  for (const char* refused :
       {"pager", "@", "<pager@example.org>", "pager@example.org,b@c.test", "pager@b@example.org"}) {
    // Clearing before each try keeps one refused text from prefixing the next.
    address->clear();
    QTest::keyClicks(address, refused);
    EXPECT_FALSE(Current()->NextButton()->isEnabled()) << refused;
  }
  address->clear();
  QTest::keyClicks(address, "pager@example.org");
  EXPECT_TRUE(Current()->NextButton()->isEnabled());
  ClickNext();
  EXPECT_EQ(CurrentPage(), P::kServer);
  // The accepted address is stored exactly as typed.
  EXPECT_EQ(settings_.Values().CustomEmail, "pager@example.org");
  EXPECT_EQ(settings_.Values().Pin, "5550001111") << "the number path was not taken";
}

using ServerPage = WizardWindow;

// Every server setting is set before Run, so the page's load can be checked field by field.
TEST_F(ServerPage, LoadsEveryFieldAndAppliesTheEnablingRules) {
  settings_.SetServer("smtp.example.org");
  settings_.SetMustSignIn(false);
  settings_.SetUserName("jo");
  settings_.SetPass("s3cret");
  settings_.SetPop3Signin(true);
  settings_.SetPop3Server("pop.example.org");
  settings_.SetFromEmail("jo@example.org");
  settings_.SetCustomEmail("jo@pager.example.org");
  settings_.SetSecurity(2);
  settings_.SetPort(465);
  settings_.SetPop3Security(1);
  settings_.SetPop3Port(0);
  Run();
  WalkTo(P::kServer, 8);
  EXPECT_EQ(Control<QLineEdit>("Server")->text(), "smtp.example.org");
  EXPECT_EQ(Control<QComboBox>("Security")->currentText(), "TLS");
  EXPECT_EQ(Control<QSpinBox>("Port")->value(), 465);
  EXPECT_EQ(Control<QComboBox>("Pop3Security")->currentText(), "STLS");
  // A port of 0 is shown as the text "Usual (N)", where N is the default port for the security
  // chosen. For POP3 that is 110 with STLS and 995 with item 2. For SMTP it is 465 with TLS and
  // 587 with item 1.
  EXPECT_EQ(Control<QSpinBox>("Pop3Port")->text(), "Usual (110)");
  // The usual port follows the security chosen.
  Control<QComboBox>("Pop3Security")->setCurrentIndex(2);
  EXPECT_EQ(Control<QSpinBox>("Pop3Port")->text(), "Usual (995)");
  // The SMTP port is set to 0 so that its usual-port text can be seen following the security
  // combo.
  Control<QSpinBox>("Port")->setValue(0);
  EXPECT_EQ(Control<QSpinBox>("Port")->text(), "Usual (465)");
  Control<QComboBox>("Security")->setCurrentIndex(1);
  EXPECT_EQ(Control<QSpinBox>("Port")->text(), "Usual (587)");
  EXPECT_EQ(Control<QLineEdit>("FromEmail")->text(), "jo@example.org");
  EXPECT_EQ(Control<QLineEdit>("Pop3edit")->text(), "pop.example.org");
  // MustSignIn false loads as an unchecked Authenticate box. This disables User, Pass and their
  // labels Label2 and Label3, yet the loaded user name stays in the field.
  EXPECT_FALSE(Control<QCheckBox>("Authenticate")->isChecked());
  for (const char* name : {"User", "Pass"}) {
    EXPECT_FALSE(Control<QLineEdit>(name)->isEnabled()) << name;
  }
  EXPECT_FALSE(Control<QLabel>("Label2")->isEnabled());
  EXPECT_FALSE(Control<QLabel>("Label3")->isEnabled());
  EXPECT_EQ(Control<QLineEdit>("User")->text(), "jo");
  // The POP3 server field is enabled while SMTP authentication is off, so the two boxes govern
  // separate controls.
  EXPECT_TRUE(Control<QLineEdit>("Pop3edit")->isEnabled());

  Control<QCheckBox>("Authenticate")->click();
  EXPECT_TRUE(Control<QLineEdit>("User")->isEnabled());
  EXPECT_TRUE(Control<QLabel>("Label3")->isEnabled());
  EXPECT_TRUE(Control<QComboBox>("Pop3Security")->isEnabled());
  // The POP3 box governs four controls together: the server, its label, its security and its port.
  // No SMTP control changes with it.
  Control<QCheckBox>("Pop3Author")->click();
  EXPECT_FALSE(Control<QLineEdit>("Pop3edit")->isEnabled());
  EXPECT_FALSE(Control<QLabel>("Label5")->isEnabled());
  EXPECT_FALSE(Control<QComboBox>("Pop3Security")->isEnabled());
  EXPECT_FALSE(Control<QSpinBox>("Pop3Port")->isEnabled());
  EXPECT_TRUE(Control<QComboBox>("Security")->isEnabled()) << "the SMTP security is always asked";
}

TEST_F(ServerPage, ASenderTheSendWouldRefuseKeepsThePage) {
  settings_.SetCustomEmail("jo@pager.example.org");
  Run();
  WalkTo(P::kServer, 8);
  auto* sender = Control<QLineEdit>("FromEmail");
  sender->setFocus();
  // Selecting all first makes the typed text replace the loaded sender instead of adding to it.
  sender->selectAll();
  QTest::keyClicks(sender, "jo@example.net>");
  EXPECT_FALSE(Current()->NextButton()->isEnabled());
  QTest::keyClick(sender, Qt::Key_Backspace);
  EXPECT_TRUE(Current()->NextButton()->isEnabled());
  ClickNext();
  EXPECT_EQ(CurrentPage(), P::kMeeting);
  EXPECT_EQ(settings_.Values().FromEmail, "jo@example.net");
}

// Every field is written on Next whether it is enabled or not. The server text is typed with
// spaces around it and must be stored trimmed.
TEST_F(ServerPage, WritesEveryFieldDisabledOnesIncluded) {
  settings_.SetCustomEmail("jo@pager.example.org");
  Run();
  WalkTo(P::kServer, 8);
  Control<QLineEdit>("Server")->setText(" mail.example.net ");
  Control<QCheckBox>("Authenticate")->click();
  Control<QLineEdit>("User")->setText("jo");
  Control<QLineEdit>("Pass")->setText("pa%ss");
  // After this second click, MustSignIn is written false while the user name and password typed
  // meanwhile are still written.
  Control<QCheckBox>("Authenticate")->click();  // off again: the texts stay
  EXPECT_EQ(Control<QLineEdit>("User")->text(), "jo");
  Control<QLineEdit>("FromEmail")->setText("jo@example.net");
  Control<QLineEdit>("Pop3edit")->setText("pop.example.net");
  Control<QComboBox>("Security")->setCurrentIndex(1);
  Control<QSpinBox>("Port")->setValue(2587);
  Control<QComboBox>("Pop3Security")->setCurrentIndex(2);
  // A POP3 port of 0, shown as the usual port, is stored as 0 and not as the default port number.
  Control<QSpinBox>("Pop3Port")->setValue(0);
  ClickNext();
  ASSERT_EQ(CurrentPage(), P::kMeeting);
  const TSettingsValues values = settings_.Values();
  EXPECT_EQ(values.Server, "mail.example.net");
  EXPECT_FALSE(values.MustSignIn);
  EXPECT_EQ(values.UserName, "jo");
  EXPECT_EQ(values.Pass, "pa%ss");
  EXPECT_FALSE(values.Pop3Signin);
  EXPECT_EQ(values.Pop3Server, "pop.example.net");
  EXPECT_EQ(values.FromEmail, "jo@example.net");
  EXPECT_EQ(values.Security, 1);
  EXPECT_EQ(values.Port, 2587);
  EXPECT_EQ(values.Pop3Security, 2);
  EXPECT_EQ(values.Pop3Port, 0);
}

// Security 7 has no combo item, so the combo shows index -1. Next must write back the stored 7
// instead of -1.
TEST_F(ServerPage, ASecurityOfALaterVersionIsKeptAsStored) {
  settings_.SetCustomEmail("jo@pager.example.org");
  settings_.SetSecurity(7);
  Run();
  WalkTo(P::kServer, 8);
  EXPECT_EQ(Control<QComboBox>("Security")->currentIndex(), -1);
  ClickNext();
  EXPECT_EQ(settings_.Values().Security, 7);
}

TEST_F(ServerPage, TextsAndThePasswordShownAsPercentSigns) {
  settings_.SetCustomEmail("jo@pager.example.org");
  Run();
  WalkTo(P::kServer, 8);
  // The memo's lines flow into paragraphs that wrap to the page.
  EXPECT_EQ(Control<QLabel>("Memo1")->text(),
            "Please enter your server e-mail server configuration below. You can retrieve this "
            "information from your mail program or from your mail provider.\n\n"
            "In Thunderbird click on Account Settings then Outgoing Server (SMTP); in Evolution "
            "click on Edit, Preferences, Mail Accounts, then edit the account and see Sending "
            "Email. Otherwise your provider's help page lists its outgoing mail server.\n\n"
            "Find the SMTP server there, with its port and security (TLS, also called SSL/TLS, "
            "or STARTTLS).\n\n"
            "For Pop accounts, make sure you check if Outgoing mail needs server authentication.");
  EXPECT_EQ(Control<QLabel>("Label1")->text(), "SMTP Server");
  EXPECT_EQ(Control<QCheckBox>("Authenticate")->text(), "SMTP Server Requires Authentication");
  EXPECT_EQ(Control<QLabel>("Label2")->text(), "UserName");
  EXPECT_EQ(Control<QLabel>("Label3")->text(), "Password");
  EXPECT_EQ(Control<QLabel>("Label4")->text(), "Your E-Mail Address (Required for SMTP Servers)");
  EXPECT_EQ(Control<QCheckBox>("Pop3Author")->text(), "POP3 Server Authentication");
  EXPECT_EQ(Control<QLabel>("Label5")->text(), "POP3 Server");
  auto* pass = Control<QLineEdit>("Pass");
  EXPECT_EQ(pass->echoMode(), QLineEdit::Password);
  // The mask character is read from the field's own style, so the page must give the password
  // field a style whose password character is %.
  EXPECT_EQ(pass->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, pass), '%');
}

using MeetingPage = WizardWindow;

// The switch observer records each setter call, by name and value, in call order. This shows which
// setters the page's write uses.
TEST_F(MeetingPage, LoadsAndWritesTheFourSwitchesThroughTheSetters) {
  settings_.SetCustomEmail("jo@pager.example.org");
  settings_.SetMorningNotify(true);
  std::vector<std::string> switched;
  settings_.SetSwitchObserver(
      [&](const std::string& name, bool on) { switched.push_back(name + (on ? "=1" : "=0")); });
  Run();
  WalkTo(P::kMeeting, 8);
  EXPECT_FALSE(Control<QCheckBox>("cbMeetingNotify")->isChecked());
  // MorningNotify true loads into the single morning-and-evening box. When that box is unchecked,
  // both MorningNotify=0 and EveningNotify=0 are written.
  EXPECT_TRUE(Control<QCheckBox>("cbMorningEveningNotify")->isChecked());
  EXPECT_EQ(Control<QLabel>("Label1")->text(),
            "Select the options below for meeting notification.");
  EXPECT_EQ(Control<QLabel>("cbMeetingNotifyText")->text(),
            "I wish to be notified via my cell phone when a meeting reminder occurs. That is if a "
            "meeting has a reminder setting notify me at the reminder time the calendar gives at "
            "my computer.");
  EXPECT_EQ(Control<QLabel>("cbEveningMeetingNotifyText")->text(),
            "I wish to be notified in the evening of the first meeting of the next day. That is, "
            "send a reminder to my cell phone as to when my first meeting is the next day. and "
            "send that right before my evening last time");
  EXPECT_EQ(Control<QLabel>("Label5")->text(),
            "Select the option below for urgent e-mail notification.");
  // A click on the explanation toggles its box.
  QTest::mouseClick(Control<QLabel>("cbMeetingNotifyText"), Qt::LeftButton);
  Control<QCheckBox>("cbMorningEveningNotify")->click();
  Control<QCheckBox>("cbUrgentEmail")->click();
  // The log is cleared so that only the writes made by Next are compared, not any calls made while
  // loading or clicking.
  switched.clear();
  ClickNext();
  EXPECT_THAT(switched, ElementsAre("MeetingNotify=1", "MorningNotify=0", "EveningNotify=0",
                                    "UrgentEmail=1"));
}

using TaskPage = WizardWindow;

// On the last page Next reads &Done. With past-due reminders off, the period combo loads with no
// selection and disabled.
TEST_F(TaskPage, FirstRunShowsNoPeriodAndDoneStoresMinusOne) {
  settings_.SetCustomEmail("jo@pager.example.org");
  Run();
  WalkTo(P::kTask, 8);
  auto* period = Control<QComboBox>("cboReminderPeriod");
  EXPECT_EQ(Current()->NextButton()->text(), "&Done");
  EXPECT_EQ(period->currentIndex(), -1);
  EXPECT_FALSE(period->isEnabled());
  EXPECT_FALSE(Control<QLabel>("Label5")->isEnabled());
  EXPECT_EQ(Control<QLabel>("Label5")->text(), "Reminder Period:");
  EXPECT_EQ(Control<QLabel>("TaskReminderNotifyText")->text(),
            "I wish to be notified via my cell phone when a task remind occurs. That is if a task "
            "has a reminder setting notify me at the reminder time the calendar gives at my "
            "computer.");
  ClickNext();
  // The unselected index is written as -1, and the same value is read back through Stored().
  EXPECT_EQ(settings_.Values().TaskRemindPeriod, -1);
  EXPECT_EQ(Stored().TaskRemindPeriod, -1);
}

// Checking past-due forces index 2 each time and enables the combo. Unchecking disables the combo
// but keeps its index.
TEST_F(TaskPage, CheckingPastDueAlwaysSelectsDailyAndUncheckingKeepsTheSelection) {
  settings_.SetCustomEmail("jo@pager.example.org");
  Run();
  WalkTo(P::kTask, 8);
  auto* period = Control<QComboBox>("cboReminderPeriod");
  auto* past_due = Control<QCheckBox>("TaskPastReminder");
  EXPECT_EQ(period->count(), 4);
  EXPECT_EQ(period->itemText(1), "Twice Per Day");
  past_due->click();
  EXPECT_EQ(period->currentIndex(), 2);
  EXPECT_TRUE(period->isEnabled());
  // Index 3 survives the uncheck below. Checking again brings back 2, whatever was chosen.
  period->setCurrentIndex(3);
  past_due->click();
  EXPECT_FALSE(period->isEnabled());
  EXPECT_EQ(period->currentIndex(), 3);
  past_due->click();
  EXPECT_EQ(period->currentIndex(), 2) << "checked again: Daily, whatever was chosen";
  period->setCurrentIndex(0);
  // Index 0 is chosen and the box unchecked. Done then writes TaskReminder false and still stores
  // the kept period 0.
  past_due->click();
  ClickNext();
  EXPECT_FALSE(settings_.Values().TaskReminder);
  EXPECT_EQ(settings_.Values().TaskRemindPeriod, 0);
}

// With TaskReminder stored on, the stored period 1 is shown and enabled, in place of the index 2
// that a click on the box would force.
TEST_F(TaskPage, StoredPeriodIsShownWhenPastDueIsAlreadyOn) {
  settings_.SetCustomEmail("jo@pager.example.org");
  settings_.SetTaskReminder(true);
  settings_.SetTaskRemindPeriod(1);
  settings_.SetTaskPreNotify(true);
  Run();
  WalkTo(P::kTask, 8);
  EXPECT_EQ(Control<QComboBox>("cboReminderPeriod")->currentIndex(), 1);
  EXPECT_TRUE(Control<QComboBox>("cboReminderPeriod")->isEnabled());
  EXPECT_TRUE(Control<QCheckBox>("TaskPreReminder")->isChecked());
  // No notify setting was stored, so TaskReminderNotify stays unchecked while TaskPreReminder
  // follows TaskPreNotify.
  EXPECT_FALSE(Control<QCheckBox>("TaskReminderNotify")->isChecked());
}

using EveryPage = WizardWindow;

// Every text a page shows, its labels' and its buttons'.
QStringList ShownTexts(const QWidget* page) {
  QStringList texts;
  // findChildren searches all descendants, not only direct children.
  for (const QLabel* label : page->findChildren<QLabel*>()) texts << label->text();
  // QAbstractButton covers push buttons, check boxes and radio buttons, so every caption a page
  // shows is collected.
  for (const QAbstractButton* button : page->findChildren<QAbstractButton*>()) {
    texts << button->text();
  }
  return texts;
}

TEST_F(EveryPage, NoTextSendsTheUserToAMailProgramThatIsNotThere) {
  // The Other route shows every page with text of its own but the number
  // and region pages, whose texts are about the phone.
  settings_.SetCustomEmail("jo@pager.example.org");
  Run();
  std::vector<WizardPage> seen;
  // The loop is capped at 8 steps and stops at the task page. The seen list is checked afterwards,
  // so a walk that stalled on one page fails instead of scanning that page again.
  for (int step = 0; step < 8; ++step) {
    seen.push_back(CurrentPage());
    for (const QString& text : ShownTexts(Current())) {
      // QString::contains is case-sensitive by default, so both spellings of the first word are
      // listed.
      for (const char* word : {"Outlook", "outlook", "Exchange", "Microsoft", "Tools then"}) {
        EXPECT_FALSE(text.contains(QLatin1String(word)))
            << WizardPageName(CurrentPage()) << " page: " << text.toStdString();
      }
    }
    if (CurrentPage() == P::kTask) break;
    // Item 8 is clicked each time the carrier page shows, so the route goes through the custom
    // address page whatever service is stored.
    if (CurrentPage() == P::kCarrier) Control<TRadioGroup>("rdoServiceProvider")->Item(8)->click();
    ClickNext();
  }
  EXPECT_THAT(seen, ElementsAre(P::kWelcome, P::kCarrier, P::kCustomAddress, P::kServer,
                                P::kMeeting, P::kTask));
}

}  // namespace
}  // namespace velloran::testkit
