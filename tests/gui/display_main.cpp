// Test entry for the tests that drive shown windows with key presses and
// clicks: each test process starts its own Xvfb with a window manager,
// which gives the keyboard focus to the window activated, as a desktop does.
#include <gtest/gtest.h>

#include <QApplication>

#include "gui/guisupport.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  velloran::testkit::VirtualDisplay display(
      velloran::testkit::DisplayOptions{false, true, 1024, 768});
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  return RUN_ALL_TESTS();
}
