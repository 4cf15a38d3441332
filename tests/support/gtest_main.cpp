#include <gtest/gtest.h>

#include "support/TestPaths.h"

int main(int argc, char** argv) {
  // Before anything reads HOME: the tests never touch the user's files.
  rudo::test::TempHome home;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
