// Every wizard page on a real X display (an Xvfb of the test's own): each
// page is photographed into the build's test-artifacts/wizard folder and
// the picture must show the drawn panel and the page's text.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QRadioButton>
#include <QScreen>
#include <QSet>
#include <QTest>

#include "gui/guisupport.h"
#include "wizard/controls.h"
#include "wizardfixture.h"

namespace velloran::testkit {
namespace {

using P = WizardPage;

class Screenshots : public WizardWindow {
 protected:
  // Photographs the wizard window as the X server shows it.
  QImage Photograph(const char* name) {
    QTest::qWait(100);  // let the X server draw what Qt sent it
    const QRect area = form_.geometry();
    const QImage image =
        form_.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    QDir().mkpath(VELLORAN_ARTIFACT_DIR "/wizard");
    image.save(QString(VELLORAN_ARTIFACT_DIR "/wizard/%1.png").arg(name));
    return image;
  }

  // The picture panel shows the drawing (its dark blue top, its green
  // foot), and the page area holds text: many shades of grey.
  void ExpectDrawn(const QImage& image) {
    ASSERT_FALSE(image.isNull());
    const QColor top = image.pixelColor(60, 10);
    EXPECT_LT(top.red(), 60) << "picture panel top";
    EXPECT_GT(top.blue(), 70);
    const QColor foot = image.pixelColor(20, image.height() - 40);
    EXPECT_GT(foot.green(), foot.red() + 40) << "picture panel foot";
    QSet<QRgb> shades;
    for (int y = 0; y < image.height(); y += 2) {
      for (int x = 160; x < image.width(); x += 2) shades.insert(image.pixel(x, y));
    }
    EXPECT_GT(shades.size(), 20) << "page area without text";
  }
};

TEST_F(Screenshots, EveryPage) {
  settings_.SetPin("5551234567");
  settings_.SetServer("smtp.example.org");
  settings_.SetFromEmail("me@example.org");
  Run();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form_));
  ExpectDrawn(Photograph("1-welcome"));
  WalkTo(P::kCarrier, 4);
  ExpectDrawn(Photograph("2-carrier"));
  WalkTo(P::kRegion, 1);
  Control<TRadioGroup>("rdgrpCinglar")->Item(3)->click();
  ExpectDrawn(Photograph("3-region"));
  WalkTo(P::kNumber, 1);
  ExpectDrawn(Photograph("4-number"));
  ClickBack();
  ClickBack();
  WalkTo(P::kCustomAddress, 8);
  QTest::keyClicks(Control<QLineEdit>("CustomEmail"), "5551234567@pager.example.org");
  ExpectDrawn(Photograph("5-custom-address"));
  WalkTo(P::kServer, 8);
  Control<QCheckBox>("Authenticate")->click();
  Control<QLineEdit>("User")->setText("me");
  Control<QLineEdit>("Pass")->setText("secret");
  ExpectDrawn(Photograph("6-server"));
  WalkTo(P::kMeeting, 8);
  ExpectDrawn(Photograph("7-meeting"));
  WalkTo(P::kTask, 8);
  Control<QCheckBox>("TaskPastReminder")->click();
  ExpectDrawn(Photograph("8-task"));
  form_.Installer().SetStatus("*** ER ---10061 Connection refused.");
  ExpectDrawn(Photograph("9-status-error"));
}

}  // namespace
}  // namespace velloran::testkit

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  velloran::testkit::VirtualDisplay display(/*with_tray=*/false);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
