#include "shell/core/DataFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "shell/core/PrivateFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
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

bool holdDataFolder() {
  static std::mutex guard;
  static int fd = -1;
  static std::string held;
  const std::string path = getDataFolder() + "instance.lock";
  const std::lock_guard lock(guard);
  if (path != held) {
    if (fd >= 0) ::close(fd);
    held = path;
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  }
  // Without a lock file nothing tells of another copy: as before, the
  // scratch files are taken for this program's own.
  if (fd < 0) return true;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    ::flock(fd, LOCK_SH);
    return true;
  }
  // Another copy holds it (or is clearing its scratch files just now).
  ::flock(fd, LOCK_SH);
  return false;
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
