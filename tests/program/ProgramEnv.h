#pragma once

// The environment the built program runs in under test: a temporary data
// folder, settings store and home folder, and no display unless asked.

#include <QProcessEnvironment>
#include <filesystem>
#include <string>

#include "support/TestPaths.h"

namespace program_test {

inline QProcessEnvironment programEnvironment(const std::filesystem::path& tmp, const std::string& settingsFile,
                                              bool display) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("RUDO_DATA_DIR", QString::fromStdString((tmp / "common").string()));
  env.insert("RUDO_SETTINGS_FILE", QString::fromStdString(settingsFile));
  for (const auto& [name, value] : rudo::test::makeHomeFolders(tmp))
    env.insert(QString::fromStdString(name), QString::fromStdString(value));
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  if (display) {
    env.insert("QT_QPA_PLATFORM", "offscreen");
  } else {
    env.remove("QT_QPA_PLATFORM");  // a batch run must manage without a display
  }
  return env;
}

}  // namespace program_test
