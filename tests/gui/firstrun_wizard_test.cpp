// A new user's first start on a desktop with a tray: the welcome text, then
// the wizard inside the shown window; going through it with a custom
// address and this machine's SMTP server and pressing Done stores the
// settings and leaves only the tray icon; the test message then reaches
// that server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <cstdio>

#include "gui/guisupport.h"
#include "support/mail/smtptestserver.h"
#include "wizard/baseframe.h"
#include "wizard/controls.h"
#include "wizard/installermain.h"
#include "wizard/runwizard.h"

namespace velloran {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testkit::MainWindowTest;
using testkit::WaitUntil;

class FirstRun : public MainWindowTest {
 protected:
  FirstRun() {
    open_wizard_ = [](const WizardContext& context) {
      RunConfigurationWizard(context.owner, *context.settings, context.post_save_settings,
                             context.post_reload_settings);
    };
  }

  // A control of the wizard page shown now.
  template <typename T>
  T* Control(TMainForm& wizard, const char* name) {
    T* control = wizard.CurrentFrame()->findChild<T*>(name);
    EXPECT_NE(control, nullptr) << name;
    return control;
  }

  void Next(TMainForm& wizard) {
    QPushButton* next = wizard.CurrentFrame()->NextButton();
    ASSERT_TRUE(next->isEnabled());
    QTest::mouseClick(next, Qt::LeftButton);
  }
};

TEST_F(FirstRun, TheWizardConfiguresTheProgramAndTheTestMessageArrives) {
  testkit::SmtpTestServerOptions smtp_options;
  smtp_options.allow_anonymous = true;
  testkit::SmtpTestServer smtp(smtp_options);

  TVelloranForm& form = Start();
  ASSERT_TRUE(form.CanHideToTray());
  TMainForm* wizard = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    wizard = form.findChild<TMainForm*>();
    return wizard != nullptr && wizard->isVisible();
  }));
  ASSERT_FALSE(answerer_.seen.empty());
  EXPECT_THAT(answerer_.seen.front().text.toStdString(),
              HasSubstr("Welcome To Velloran. You must complete"));
  EXPECT_TRUE(form.isVisible()) << "the window stays up while the wizard runs";

  Next(*wizard);
  Control<TRadioGroup>(*wizard, "rdoServiceProvider")->Item(8)->click();
  Next(*wizard);
  QTest::keyClicks(Control<QLineEdit>(*wizard, "CustomEmail"), "5551234567@pager.example.org");
  Next(*wizard);
  Control<QLineEdit>(*wizard, "Server")->setText("127.0.0.1");
  // A new configuration starts with STARTTLS on 587; this machine's test
  // server takes plain text on a port of its own.
  EXPECT_EQ(Control<QComboBox>(*wizard, "Security")->currentText(), "STARTTLS");
  EXPECT_EQ(Control<QSpinBox>(*wizard, "Port")->value(), 587);
  Control<QComboBox>(*wizard, "Security")->setCurrentIndex(0);
  Control<QSpinBox>(*wizard, "Port")->setValue(smtp.port());
  Control<QLineEdit>(*wizard, "FromEmail")->setText("velloran@example.org");
  Next(*wizard);
  Control<QCheckBox>(*wizard, "cbMeetingNotify")->click();
  Next(*wizard);
  ASSERT_EQ(wizard->CurrentFrame()->NextButton()->text(), QStringLiteral("&Done"));
  Next(*wizard);

  ASSERT_TRUE(WaitUntil([&] { return !wizard->isVisible() && !form.isVisible(); }))
      << "Done closes the wizard and leaves only the tray icon";
  EXPECT_TRUE(form.TrayIcon()->isVisible());
  const std::string stored = StoredSettings();
  EXPECT_THAT(stored, HasSubstr("\"Version\"=\"01.01.00.005\""));
  EXPECT_THAT(stored, HasSubstr("\"CustomEmail\"=\"5551234567@pager.example.org\""));
  EXPECT_THAT(stored, HasSubstr("\"Service\"=dword:00000008"));
  EXPECT_THAT(stored, HasSubstr("\"MeetingNotify\"=dword:00000001"));
  char port[32];
  std::snprintf(port, sizeof port, "\"Port\"=dword:%08x", smtp.port());
  EXPECT_THAT(stored, HasSubstr(port));
  EXPECT_THAT(stored, HasSubstr("\"Security\"=dword:00000000"));
  EXPECT_THAT(stored, HasSubstr("\"Pop3Port\"=dword:000003e3"));
  EXPECT_THAT(stored, HasSubstr("\"Pop3Security\"=dword:00000002"));

  form.actSettingsExecute();
  ASSERT_TRUE(WaitUntil([&] { return !smtp.Messages().empty(); }, std::chrono::seconds(20)))
      << smtp.LogText();
  const testkit::ReceivedMessage message = smtp.Messages().front();
  EXPECT_EQ(message.mail_from, "velloran@example.org");
  EXPECT_THAT(message.rcpt_to, ElementsAre("5551234567@pager.example.org"));
  EXPECT_THAT(message.data, HasSubstr("Subject: Velloran Test message"));
}

}  // namespace
}  // namespace velloran
