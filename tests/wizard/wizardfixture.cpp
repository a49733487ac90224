/*
 * Implements the fixture's button helpers and its store read-back. Each click goes to a button of
 * the page shown now and then calls Settle, so page changes and posted save or reload requests
 * have run before the test checks anything.
 */
#include "wizardfixture.h"

#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "wizard/controls.h"

namespace velloran::testkit {

void WizardWindow::ClickNext() {
  QTest::mouseClick(Current()->NextButton(), Qt::LeftButton);
  Settle();
}

void WizardWindow::ClickBack() {
  QTest::mouseClick(Current()->BackButton(), Qt::LeftButton);
  Settle();
}

void WizardWindow::ClickCancel() {
  QTest::mouseClick(Current()->CancelButton(), Qt::LeftButton);
  Settle();
}

// Stops after ten Nexts, so a page that is never reached fails the final ASSERT_EQ instead of
// looping. On the carrier page it picks the given item before pressing Next. An ASSERT failing
// here returns only from this helper.
void WizardWindow::WalkTo(WizardPage page, int carrier) {
  for (int step = 0; step < 10 && CurrentPage() != page; ++step) {
    if (CurrentPage() == WizardPage::kCarrier) {
      Control<TRadioGroup>("rdoServiceProvider")->Item(carrier)->click();
    }
    ASSERT_TRUE(Current()->NextButton()->isEnabled())
        << "Next disabled on the " << WizardPageName(CurrentPage()) << " page";
    ClickNext();
  }
  ASSERT_EQ(CurrentPage(), page);
}

// Loads into a fresh TSettings with a silent shell, so the result reflects only what was saved to
// the file, never the in-memory settings_.
TSettingsValues WizardWindow::Stored() {
  TSettings loaded;
  QuietShell shell;
  TRegistry store(StoreFile());
  loaded.LoadSettings(store, shell);
  EXPECT_TRUE(loaded.SettingsLoaded()) << "the store holds no complete settings";
  return loaded.Values();
}

}  // namespace velloran::testkit
