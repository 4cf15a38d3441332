#include <QApplication>

#include <gtest/gtest.h>

#include "support/TestPaths.h"

// Tests of windows and models run with a QApplication on the offscreen
// platform, so they need no display, and with a temporary home folder (made
// before the application, removed after it), so they never touch the user's
// files.
int main(int argc, char** argv) {
  rudo::test::TempHome home;
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
