#include "shell/core/DataFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "shell/core/PrivateFile.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

std::string getSpecialFolder(int csidl) {
  if (csidl != CSIDL_COMMON_APPDATA) return {};
  const QString overridden = qEnvironmentVariable("RUDO_DATA_DIR");
  if (!overridden.isEmpty()) return QDir::cleanPath(QFileInfo(overridden).absoluteFilePath()).toStdString();
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString();
}

std::string getDataFolder() {
  const std::string folder = getSpecialFolder(CSIDL_COMMON_APPDATA) + "/FennadroSoftware/RudoriverAdivevaz/";
  // The sub-folders are made whenever one is missing, not only with the
  // folder itself: a removed "data" folder would otherwise break every later
  // scratch file. The folders hold the saved connections and their
  // passwords: whatever the umask, they are made for the user alone.
  makePrivateDirectory(fs::path(folder).parent_path().parent_path().string());
  makePrivateDirectory(folder);
  for (const char* sub : {"data", "logs", "templates"}) makePrivateDirectory(folder + sub);
  return folder;
}

void clearDataFolder(const std::string& path) {
  const fs::path folder = fs::path(path).parent_path() / "data";
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (const fs::directory_entry& entry : it) {
    std::error_code ignored;
    if (!entry.is_directory(ignored)) fs::remove(entry.path(), ignored);
  }
}
