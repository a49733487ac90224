// Test entry for the tests that need a real X display with a tray host:
// each test process starts its own Xvfb and tray host first.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSystemTrayIcon>
#include <memory>

#include "gui/guisupport.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  velloran::testkit::VirtualDisplay display(/*with_tray=*/true);
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  // The tray host takes the tray selection a moment after it starts.
  if (!velloran::testkit::WaitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); })) {
    fprintf(stderr, "the tray host did not come up on %s\n", display.display().c_str());
    return 1;
  }
  return RUN_ALL_TESTS();
}
