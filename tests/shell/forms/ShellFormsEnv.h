#pragma once

#include <gtest/gtest.h>

#include <QSettings>
#include <QString>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shell/core/CommandLine.h"
#include "shell/forms/MessageDialogs.h"
#include "support/TestPaths.h"

// A temporary data folder and settings store, and the shell's messages
// collected instead of shown.
class ShellFormsEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("RUDO_DATA_DIR", (tmp.path() / "common").c_str(), 1);
    ::setenv("RUDO_SETTINGS_FILE", settingsFile().c_str(), 1);
    batchMode = false;
    setMessageHandler([this](TMessageKind kind, const QString& text) {
      messages.emplace_back(kind, text);
      return answer;
    });
  }
  void TearDown() override {
    setMessageHandler({});
    batchMode = false;
    ::unsetenv("RUDO_DATA_DIR");
    ::unsetenv("RUDO_SETTINGS_FILE");
  }
  std::string settingsFile() const { return (tmp.path() / "settings.ini").string(); }
  std::string dataFolder() const {
    return (tmp.path() / "common/FennadroSoftware/RudoriverAdivevaz/").string();
  }
  std::unique_ptr<QSettings> store() const {
    return std::make_unique<QSettings>(QString::fromStdString(settingsFile()), QSettings::IniFormat);
  }

  rudo::test::TempDir tmp;
  std::vector<std::pair<TMessageKind, QString>> messages;
  bool answer = false;
};
