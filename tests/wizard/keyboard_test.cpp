// The wizard used with the keyboard only: real key presses go to the widget
// that has the focus in the shown window, as they would from a user. Every
// page, on every visit, has the focus on Next (or on the field it starts
// with), Enter follows the page's rule and Alt+B goes back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "wizard/controls.h"
#include "wizardfixture.h"

namespace velloran::testkit {
namespace {

using P = WizardPage;

class Keyboard : public WizardWindow {
 protected:
  void SetUp() override {
    Run();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form_));
  }

  // The widget that takes the keys now: it must be a shown control of the
  // page shown.
  QWidget* Focus() {
    QWidget* focus = QApplication::focusWidget();
    EXPECT_NE(focus, nullptr) << "nothing has the focus on the " << WizardPageName(CurrentPage())
                              << " page";
    if (focus == nullptr) return &form_;
    EXPECT_TRUE(Current()->isAncestorOf(focus))
        << focus->objectName().toStdString() << " of a page not shown has the focus on the "
        << WizardPageName(CurrentPage()) << " page";
    EXPECT_TRUE(focus->isVisible()) << focus->objectName().toStdString();
    return focus;
  }
  std::string FocusName() { return Focus()->objectName().toStdString(); }

  void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(Focus(), key, modifiers);
    // A button's underlined letter shows the button pressed for a moment
    // before it clicks.
    if (modifiers & Qt::AltModifier) QTest::qWait(200);
    Settle();
  }
  void Type(const char* text) {
    QTest::keyClicks(Focus(), text);
    Settle();
  }
  // Enter on the page shown; it must lead to `next`.
  void EnterTo(P next) {
    const P from = CurrentPage();
    Press(Qt::Key_Return);
    ASSERT_EQ(CurrentPage(), next) << "Enter on the " << WizardPageName(from) << " page";
  }
};

TEST_F(Keyboard, AFirstRunByNumberGoesThroughEveryPageWithEnter) {
  EXPECT_EQ(FocusName(), "NextButton");
  EnterTo(P::kCarrier);
  EXPECT_EQ(FocusName(), "NextButton") << "Sprint PCS is chosen: Next has the focus";
  EnterTo(P::kNumber);
  EXPECT_EQ(FocusName(), "CellNumber");
  Type("4155550123");
  EnterTo(P::kServer);
  EXPECT_EQ(FocusName(), "NextButton");
  EnterTo(P::kMeeting);
  EnterTo(P::kTask);
  EXPECT_EQ(FocusName(), "NextButton");
  Press(Qt::Key_Return);
  EXPECT_TRUE(requests_.posted == std::vector<std::string>{"save"}) << "Done by Enter";
  EXPECT_EQ(Stored().Pin, "4155550123");
}

TEST_F(Keyboard, EveryVisitOfAPageGivesTheFocusAgain) {
  EnterTo(P::kCarrier);
  EnterTo(P::kNumber);
  Type("4155550123");
  EnterTo(P::kServer);
  // Back with Alt and the underlined letter, twice over the same pages.
  for (int round = 0; round < 2; ++round) {
    Press(Qt::Key_B, Qt::AltModifier);
    ASSERT_EQ(CurrentPage(), P::kCarrier);
    EXPECT_EQ(FocusName(), "NextButton");
    EnterTo(P::kNumber);
    EXPECT_EQ(FocusName(), "CellNumber");
    EnterTo(P::kServer);
  }
  Press(Qt::Key_B, Qt::AltModifier);
  Press(Qt::Key_B, Qt::AltModifier);
  ASSERT_EQ(CurrentPage(), P::kWelcome);
  EXPECT_EQ(FocusName(), "NextButton");
}

TEST_F(Keyboard, TheCustomAddressPageTakesEnterWithAStoredAddressAndTypingWithout) {
  settings_.SetService(8);
  settings_.SetCustomEmail("pager@example.org");
  EnterTo(P::kCarrier);
  EnterTo(P::kCustomAddress);
  EXPECT_EQ(FocusName(), "NextButton") << "a stored address: Next goes on";
  Press(Qt::Key_B, Qt::AltModifier);
  ASSERT_EQ(CurrentPage(), P::kCarrier);
  // Escape, and Yes to the question: the wizard closes.
  dialogs_.answer_yes = true;
  Press(Qt::Key_Escape);
  ASSERT_FALSE(form_.isVisible());

  // A new run, without an address stored.
  settings_.SetService(8);
  settings_.SetCustomEmail("");
  Run();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form_));
  EnterTo(P::kCarrier);
  EnterTo(P::kCustomAddress);
  EXPECT_EQ(FocusName(), "CustomEmail") << "no address yet: typing goes into it";
  Press(Qt::Key_Return);
  EXPECT_EQ(CurrentPage(), P::kCustomAddress) << "Next is disabled without an @";
  Type("5551234567@pager.example.org");
  EnterTo(P::kServer);
}

TEST_F(Keyboard, TheRegionIsChosenWithTheArrowsAndSpace) {
  settings_.SetService(1);
  EnterTo(P::kCarrier);
  EnterTo(P::kRegion);
  EXPECT_EQ(FocusName(), "rdgrpCinglar0");
  Press(Qt::Key_Return);
  EXPECT_EQ(CurrentPage(), P::kRegion) << "no region chosen yet";
  Press(Qt::Key_Down);
  Press(Qt::Key_Space);
  EXPECT_EQ(Control<TRadioGroup>("rdgrpCinglar")->ItemIndex(), 1);
  EnterTo(P::kNumber);
}

TEST_F(Keyboard, BackKeepsWhatWasTypedOnThePageForItsNextVisit) {
  EnterTo(P::kCarrier);
  EnterTo(P::kNumber);
  Type("41555");
  Press(Qt::Key_B, Qt::AltModifier);
  ASSERT_EQ(CurrentPage(), P::kCarrier);
  EXPECT_EQ(settings_.Values().Pin, "") << "Back writes nothing";
  EnterTo(P::kNumber);
  EXPECT_EQ(Control<QLineEdit>("CellNumber")->displayText(), "(415)55_-____");
  EXPECT_EQ(FocusName(), "CellNumber");
  Type("50123");
  EnterTo(P::kServer);
  EXPECT_EQ(settings_.Values().Pin, "4155550123");
}

TEST_F(Keyboard, TabOnTheServerPageFollowsTheLayout) {
  EnterTo(P::kCarrier);
  EnterTo(P::kNumber);
  Type("4155550123");
  EnterTo(P::kServer);
  Control<QCheckBox>("Authenticate")->setChecked(true);
  Control<QCheckBox>("Pop3Author")->setChecked(true);
  std::vector<std::string> order;
  for (int i = 0; i < 15; ++i) {
    Press(Qt::Key_Tab);
    order.push_back(FocusName());
    if (order.back() == "NextButton") break;
  }
  EXPECT_EQ(order,
            (std::vector<std::string>{"CancelButton", "Server", "Security", "Port", "Authenticate",
                                      "User", "Pass", "FromEmail", "Pop3Author", "Pop3edit",
                                      "Pop3Security", "Pop3Port", "BackButton", "NextButton"}));
}

}  // namespace
}  // namespace velloran::testkit
