// How the main window and every wizard page look, in the Fusion style with
// a light and a dark palette, at the scale the test runs with (ctest runs it
// at 1x and at 2x, QT_SCALE_FACTOR) on a 1280 x 900 screen: each is
// photographed into the build's test-artifacts/look folder, no text is cut
// (each label's text fits its width), no widget lies outside its window
// and the window fits the screen, and every text reads on its background.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <cmath>

#include "gui/guisupport.h"
#include "wizard/baseframe.h"
#include "wizard/controls.h"
#include "wizard/installermain.h"
#include "wizard/runwizard.h"

namespace velloran {
namespace {

using testkit::MainWindowTest;
using testkit::WaitUntil;

// One palette a test runs under: `name` goes into the test name and the photo file names, and
// `dark` picks DarkPalette over the style's standard palette.
struct Theme {
  const char* name;
  bool dark;
};

// Lets googletest print a Theme parameter as its name alone in failure messages.
void PrintTo(const Theme& theme, std::ostream* out) { *out << theme.name; }

// Builds a dark palette over the default one by setting every colour role the checks and widgets
// read; the window colour (53,53,53) is the background Check measures each label against.
QPalette DarkPalette() {
  QPalette dark;
  const QColor window(53, 53, 53);
  const QColor base(35, 35, 35);
  const QColor text(230, 230, 230);
  const QColor disabled(128, 128, 128);
  dark.setColor(QPalette::Window, window);
  dark.setColor(QPalette::WindowText, text);
  dark.setColor(QPalette::Base, base);
  dark.setColor(QPalette::AlternateBase, window);
  dark.setColor(QPalette::ToolTipBase, base);
  dark.setColor(QPalette::ToolTipText, text);
  dark.setColor(QPalette::Text, text);
  dark.setColor(QPalette::Button, window);
  dark.setColor(QPalette::ButtonText, text);
  dark.setColor(QPalette::BrightText, Qt::red);
  dark.setColor(QPalette::Link, QColor(29, 153, 243));
  dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
  dark.setColor(QPalette::HighlightedText, Qt::black);
  dark.setColor(QPalette::Light, QColor(80, 80, 80));
  dark.setColor(QPalette::Midlight, QColor(66, 66, 66));
  dark.setColor(QPalette::Mid, QColor(44, 44, 44));
  dark.setColor(QPalette::Dark, QColor(30, 30, 30));
  dark.setColor(QPalette::Shadow, Qt::black);
  // Disabled text gets the grey of 128 in each of these three roles; against the window colour it
  // reaches a contrast near 3.1, but Check skips disabled labels anyway.
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    dark.setColor(QPalette::Disabled, role, disabled);
  }
  return dark;
}

// Relative luminance of an sRGB colour: each channel is scaled to 0..1, made linear (straight
// division below 0.03928, the 2.4 power above), and the three are weighted with green counting
// most. Black gives 0 and white gives 1.
double Luminance(const QColor& colour) {
  const auto channel = [](double c) {
    c /= 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(colour.red()) + 0.7152 * channel(colour.green()) +
         0.0722 * channel(colour.blue());
}

// Contrast ratio between two colours, the lighter one's luminance over the darker one's, each plus
// 0.05, so the order of the arguments does not matter. White on black gives 1.05 / 0.05 = 21; the
// dark palette's text 230 on window 53 gives about 0.79 + 0.05 over 0.036 + 0.05, near 9.8.
double Contrast(const QColor& a, const QColor& b) {
  const double la = Luminance(a);
  const double lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Names a widget by the chain of parents up to, but not including, `window`, using each object
// name or else the class name. A label "Title" in an unnamed frame in the window gives
// "QFrame/Title"; passing the window itself gives an empty string.
QString Path(const QWidget* widget, const QWidget* window) {
  QString path;
  for (const QWidget* w = widget; w != nullptr && w != window; w = w->parentWidget()) {
    path = (w->objectName().isEmpty() ? QString(w->metaObject()->className()) : w->objectName()) +
           (path.isEmpty() ? QString() : "/" + path);
  }
  return path;
}

// Each test runs once per Theme; MainWindowTest supplies the window over its own temporary
// folders, and Check does all the photographing and layout checks.
class Look : public MainWindowTest, public ::testing::WithParamInterface<Theme> {
 protected:
  // The style and palette are set in the constructor, so they are in place before a test body
  // calls Start and creates any window.
  Look() {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(GetParam().dark ? DarkPalette()
                                             : QApplication::style()->standardPalette());
  }

  // The scale for the file names, rounded to a whole number: a device pixel ratio of 2.0 gives
  // "2x".
  static QString Scale() {
    return QString::number(qRound(qApp->devicePixelRatio())) + QStringLiteral("x");
  }

  // Photographs `window` and checks how it is laid out; `what` names it.
  void Check(QWidget* window, const QString& what) {
    // Lets pending layout and paint events run, so the photo and the geometries below show the
    // settled window.
    QApplication::processEvents();
    // For example "look/2x-dark-main-window.png"; the folder is made first, since save fails when
    // it is missing.
    const QString file = QString(VELLORAN_ARTIFACT_DIR "/look/%1-%2-%3.png")
                             .arg(Scale(), QString(GetParam().name), what);
    QDir().mkpath(VELLORAN_ARTIFACT_DIR "/look");
    ASSERT_TRUE(window->grab().save(file)) << file.toStdString();

    // The frame includes the window's decorations, so this checks the whole window against the
    // usable part of the 1280 x 900 screen.
    const QRect screen = window->screen()->availableGeometry();
    EXPECT_LE(window->frameGeometry().width(), screen.width()) << what.toStdString();
    EXPECT_LE(window->frameGeometry().height(), screen.height()) << what.toStdString();
    // Every label is measured against the window's own background colour, not against the colour
    // of the widget it sits in.
    const QColor background = window->palette().color(QPalette::Window);
    for (QWidget* widget : window->findChildren<QWidget*>()) {
      // Hidden widgets and child windows (dialogs, menus) are left out; their geometry says
      // nothing about this window.
      if (!widget->isVisibleTo(window) || widget->isWindow()) continue;
      const std::string where = what.toStdString() + ": " + Path(widget, window).toStdString();
      QWidget* parent = widget->parentWidget();
      // The controls of a page that scrolls lie in its scrolled area.
      const bool scrolled = qobject_cast<QScrollArea*>(parent->parentWidget()) != nullptr &&
                            parent->objectName() == QLatin1String("qt_scrollarea_viewport");
      // A widget in a scroll area's viewport may be larger than the viewport, so only widgets
      // outside scrolled areas must fit within their parent.
      if (!scrolled) {
        EXPECT_TRUE(parent->rect().contains(widget->geometry()))
            << where << " lies outside its parent: " << widget->geometry().x() << ","
            << widget->geometry().y() << " " << widget->width() << "x" << widget->height() << " in "
            << parent->width() << "x" << parent->height();
      }
      // Only labels with text are checked for being cut and for contrast.
      if (auto* label = qobject_cast<QLabel*>(widget);
          label != nullptr && !label->text().isEmpty()) {
        // A wrapping label is cut when the height it needs at its present width is more than it
        // has; a single-line label is cut when its preferred width is more than its width.
        if (label->wordWrap()) {
          EXPECT_LE(label->heightForWidth(label->width()), label->height())
              << where << " is cut: \"" << label->text().toStdString() << "\"";
        } else {
          EXPECT_LE(label->sizeHint().width(), label->width())
              << where << " is cut: \"" << label->text().toStdString() << "\"";
        }
        // Disabled labels are greyed on purpose and are not held to the contrast of 3.0.
        if (label->isEnabled()) {
          const QColor text = label->palette().color(label->foregroundRole());
          EXPECT_GE(Contrast(text, background), 3.0)
              << where << " does not read on its background (" << text.name().toStdString()
              << " on " << background.name().toStdString() << ")";
        }
      }
      // Only push buttons with text are measured; tool buttons, check boxes and radio buttons are
      // not.
      if (auto* button = qobject_cast<QAbstractButton*>(widget);
          button != nullptr && !button->text().isEmpty() && qobject_cast<QPushButton*>(button)) {
        // The Alt marker '&' is not drawn, so it is removed before measuring; padding is not
        // counted, so this only catches text wider than the whole button.
        const int needed = button->fontMetrics().horizontalAdvance(
            QString(button->text()).remove(QLatin1Char('&')));
        EXPECT_LE(needed, button->width()) << where << " is cut";
      }
    }
  }
};

// A configured user, so the start shows no welcome and no wizard, and the window is photographed
// once the processor is idle.
TEST_P(Look, TheMainWindow) {
  WriteSettings(testkit::kConfiguredSettings);
  TVelloranForm& form = Start();
  ASSERT_TRUE(WaitForIdle());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  Check(&form, QStringLiteral("main-window"));
}

// Walks the real wizard through each of its pages, filling in what each page needs for Next to go
// on, and photographs each page.
TEST_P(Look, EveryWizardPage) {
  // Replaces the fixture's opener with the real configuration wizard; a first run (no settings
  // written) then opens it during Start.
  open_wizard_ = [](const WizardContext& context) {
    RunConfigurationWizard(context.owner, *context.settings, context.post_save_settings,
                           context.post_reload_settings);
  };
  TVelloranForm& form = Start();
  TMainForm* wizard = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    wizard = form.findChild<TMainForm*>();
    return wizard != nullptr && wizard->isVisible();
  }));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(wizard));
  // The main window is photographed too, with the wizard open inside it.
  Check(&form, QStringLiteral("first-run-window"));
  // Clicks the current page's Next button and lets the new page settle; it stops the test when
  // Next is disabled, so a missing entry shows up here.
  const auto next = [&] {
    QPushButton* button = wizard->CurrentFrame()->NextButton();
    ASSERT_TRUE(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    QApplication::processEvents();
  };
  // Looks up a control by object name on the current page only, so the same name on another page
  // is not found.
  const auto control = [&](const char* name) {
    return wizard->CurrentFrame()->findChild<QWidget*>(name);
  };
  Check(wizard, QStringLiteral("1-welcome"));
  next();
  // Picking an entry in this group decides which page follows; the photo names are numbered by
  // page order, not by the order the pages are visited.
  qobject_cast<TRadioGroup*>(control("rdoServiceProvider"))->Item(1)->click();
  Check(wizard, QStringLiteral("2-carrier"));
  next();
  qobject_cast<TRadioGroup*>(control("rdgrpCinglar"))->Item(5)->click();
  Check(wizard, QStringLiteral("3-region"));
  next();
  QTest::keyClicks(qobject_cast<QLineEdit*>(control("CellNumber")), "5551234567");
  Check(wizard, QStringLiteral("4-number"));
  next();
  qobject_cast<QCheckBox*>(control("Authenticate"))->click();
  qobject_cast<QCheckBox*>(control("Pop3Author"))->click();
  // With both boxes ticked the server page shows all its fields, so the photo covers its fullest
  // layout.
  Check(wizard, QStringLiteral("6-server"));
  // Back returns to the page with the provider group; choosing entry 8 there leads Next to the
  // custom address page.
  QTest::mouseClick(wizard->CurrentFrame()->BackButton(), Qt::LeftButton);
  qobject_cast<TRadioGroup*>(control("rdoServiceProvider"))->Item(8)->click();
  next();
  QTest::keyClicks(qobject_cast<QLineEdit*>(control("CustomEmail")), "pager@example.org");
  Check(wizard, QStringLiteral("5-custom-address"));
  // Two steps: past the custom address page and past the server page again, to the meeting page.
  next();
  next();
  Check(wizard, QStringLiteral("7-meeting"));
  next();
  qobject_cast<QCheckBox*>(control("TaskPastReminder"))->click();
  Check(wizard, QStringLiteral("8-task"));
  // Sets an error text on the status line, so the last photo shows how a failure status looks on
  // the final page.
  wizard->Installer().SetStatus("*** ER ---Socket Error # 10061 Connection refused.");
  Check(wizard, QStringLiteral("9-status-error"));
}

// The name generator gives test names such as "Themes/Look.EveryWizardPage/dark".
INSTANTIATE_TEST_SUITE_P(Themes, Look,
                         ::testing::Values(Theme{"light", false}, Theme{"dark", true}),
                         [](const ::testing::TestParamInfo<Theme>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace velloran

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests needs no display, so it returns before an X server is started.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  // No tray and no window manager, a 1280 x 900 screen; the display must exist before QApplication
  // connects to it through DISPLAY.
  velloran::testkit::VirtualDisplay display(
      velloran::testkit::DisplayOptions{false, false, 1280, 900});
  QApplication app(argc, argv);
  // Closing a tested window must not end the application while further tests still run.
  QApplication::setQuitOnLastWindowClosed(false);
  return RUN_ALL_TESTS();
}
