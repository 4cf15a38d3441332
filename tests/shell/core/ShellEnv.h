/*
 * Gives each test its own settings file and data folder: SetUp points two environment variables
 * into a temporary folder, TearDown clears them, and the path methods tell a test where to look.
 */
#pragma once

#include <gtest/gtest.h>

#include <QSettings>
#include <cstdlib>
#include <memory>
#include <string>

#include "support/TestPaths.h"

// A temporary data folder and settings store for one test.
class ShellEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("RUDO_DATA_DIR", (tmp.path() / "common").c_str(), 1);
    ::setenv("RUDO_SETTINGS_FILE", settingsFile().c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("RUDO_DATA_DIR");
    ::unsetenv("RUDO_SETTINGS_FILE");
  }
  std::string settingsFile() const { return (tmp.path() / "settings.ini").string(); }
  std::string dataFolder() const {
    return (tmp.path() / "common/FennadroSoftware/RudoriverAdivevaz/").string();
  }
  // Each call opens the same file through a new object, whose changes are sure to be in the file
  // once it is destroyed.
  std::unique_ptr<QSettings> store() const {
    return std::make_unique<QSettings>(QString::fromStdString(settingsFile()), QSettings::IniFormat);
  }

  rudo::test::TempDir tmp;
};
