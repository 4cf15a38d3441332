// Builds the user's guide: takes the pictures of the windows on the offscreen
// platform and writes the guide's pages as the PDF file the Help command opens.
//
//   rudo_helpgen <folder of the pages> <PDF file>
//
// It runs with a home folder, data folder and settings store of its own (a
// temporary folder), so a build never reads or changes the user's settings.

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <iostream>

#include "GuideDocument.h"
#include "GuidePictures.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: rudo_helpgen <folder of the pages> <PDF file>" << std::endl;
    return 2;
  }
  QTemporaryDir home;
  if (!home.isValid()) {
    std::cerr << "Cannot create a temporary folder." << std::endl;
    return 1;
  }
  const QDir root(home.path());
  for (const char* sub : {"config", "data", "cache", "runtime", "common"}) root.mkpath(sub);
  qputenv("HOME", home.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", root.filePath("config").toUtf8());
  qputenv("XDG_DATA_HOME", root.filePath("data").toUtf8());
  qputenv("XDG_CACHE_HOME", root.filePath("cache").toUtf8());
  qputenv("XDG_RUNTIME_DIR", root.filePath("runtime").toUtf8());
  QFile::setPermissions(root.filePath("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner);
  qputenv("RUDO_DATA_DIR", root.filePath("common").toUtf8());
  qputenv("RUDO_SETTINGS_FILE", root.filePath("settings.ini").toUtf8());
  qputenv("QT_QPA_PLATFORM", "offscreen");

  QApplication app(argc, argv);
  QCoreApplication::setOrganizationName("FennadroSoftware");
  QCoreApplication::setApplicationName("RudoriverAdivevaz");

  QString error;
  const bool written = writeGuidePdf(
      QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]),
      [](const QString& name) {
        const TGuidePicture* picture = findGuidePicture(name);
        return picture ? takeGuidePicture(*picture) : QImage();
      },
      error);
  if (!written) {
    std::cerr << error.toStdString() << std::endl;
    return 1;
  }
  return 0;
}
