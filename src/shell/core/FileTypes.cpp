/*
 * Lists file-name extensions from Qt's MIME database, each labelled with one type's description;
 * the std::map drops repeated extensions and gives the sorted order.
 */
#include "shell/core/FileTypes.h"

#include <QMimeDatabase>
#include <QMimeType>

#include <map>

std::vector<std::string> fileTypeEntries() {
  QMimeDatabase db;
  // Extension in capitals -> description of the type the database gives it.
  std::map<std::string, std::string> types;
  for (const QMimeType& type : db.allMimeTypes()) {
    for (const QString& suffix : type.suffixes()) {
      QString extension = suffix;
      while (extension.startsWith('.')) extension.remove(0, 1);
      if (extension.isEmpty()) continue;
      const std::string key = extension.toUpper().toStdString();
      if (types.count(key)) continue;
      // Several types can claim one suffix, so the database chooses for a made-up name such as
      // "file.JPG"; if it answers only its default type, the type being walked supplies the
      // description.
      const QMimeType chosen = db.mimeTypeForFile("file." + extension, QMimeDatabase::MatchExtension);
      types.emplace(key, (chosen.isDefault() ? type : chosen).comment().trimmed().toStdString());
    }
  }
  std::vector<std::string> entries;
  entries.reserve(types.size());
  for (const auto& [extension, description] : types)
    entries.push_back(description.empty() ? extension : extension + " (" + description + ")");
  return entries;
}
