#include "shell/core/RecentProjects.h"

#include <QString>
#include <algorithm>
#include <filesystem>
#include <sstream>

#include "access/bson/DocumentConversions.h"
#include "shell/core/CommandLine.h"
#include "shell/core/DataFolder.h"
#include "shell/core/FileHelpers.h"
#include "shell/core/PrivateFile.h"

namespace {

namespace fs = std::filesystem;

// A file name as it is stored: absolute, so that one file reached by a
// relative path and by its full path is one entry.
std::string storedName(const std::string& fileName) {
  if (fileName.empty()) return fileName;
  std::error_code ec;
  const fs::path absolute = fs::absolute(fs::path(fileName), ec);
  return ec ? fileName : absolute.lexically_normal().string();
}

bool sameFileName(const std::string& a, const std::string& b) {
  return QString::fromStdString(storedName(a)).compare(QString::fromStdString(storedName(b)), Qt::CaseInsensitive) ==
         0;
}

// The lines of the list file that name existing files. Only a regular file
// is read, as what the name holds when it is opened (a named pipe put there
// would keep the window waiting for a writer, for ever when there is none).
// `unreadable` tells a file under the name that could not be read from a
// missing one.
std::vector<std::string> existingLines(const std::string& listFile, bool* unreadable = nullptr) {
  std::vector<std::string> lines;
  if (unreadable) *unreadable = false;
  std::string text;
  if (!readRegularFile(listFile, text).empty()) {
    std::error_code ec;
    if (unreadable) *unreadable = fs::exists(fs::symlink_status(listFile, ec));
    return lines;
  }
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (existingFile(detail::trimText(line))) lines.push_back(line);
  }
  return lines;
}

}  // namespace

std::string recentProjectsFile() { return getDataFolder() + "templates/projectFiles.txt"; }

std::string saveFileToMenuFile(const std::string& listFile, const std::string& name) {
  const std::string fileName = storedName(name);
  bool unreadable = false;
  std::vector<std::string> lines = existingLines(listFile, &unreadable);
  // A list that could not be read is not replaced by one of this name
  // alone: it is kept aside under a name of its own first.
  if (unreadable && !keepFileAside(listFile).empty())
    return "Unable to write the recent projects list " + listFile;
  auto it = std::find_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return sameFileName(detail::trimText(l), fileName); });
  if (it != lines.end()) {
    std::string line = *it;
    lines.erase(it);
    lines.insert(lines.begin(), line);
  } else {
    lines.insert(lines.begin(), fileName);
  }
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  if (!savePrivateFile(listFile, text).empty()) return "Unable to write the recent projects list " + listFile;
  return {};
}

std::vector<std::string> recentProjectMenuItems(const std::string& listFile, std::size_t limit) {
  std::vector<std::string> lines = existingLines(listFile);
  if (lines.size() > limit) lines.resize(limit);
  return lines;
}
