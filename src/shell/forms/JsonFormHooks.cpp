#include "shell/forms/JsonFormHooks.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QUrl>
#include <filesystem>

#include "shell/core/CommandLine.h"
#include "shell/core/ValuePanelData.h"
#include "shell/forms/MessageDialogs.h"

namespace {

JsonFormHooks::FileChooser& chooser() {
  static JsonFormHooks::FileChooser c;
  return c;
}

JsonFormHooks::FileOpener& opener() {
  static JsonFormHooks::FileOpener o;
  return o;
}

}  // namespace

namespace {

// A chosen path that names something other than a regular file (a folder, a
// named pipe, a device) is refused with the reason: reading or writing one
// may wait for ever. A path that does not exist yet passes (a new file; an
// open reports a missing file itself).
QString refuseUnusable(const QString& path, QWidget* parent) {
  if (path.isEmpty()) return path;
  const std::string name = path.toStdString();
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::status(name, ec))) return path;
  const std::string why = fileOpenRefusal(name);
  if (why.empty()) return path;
  messageError(QString::fromStdString(why), parent);
  return {};
}

}  // namespace

QString JsonFormHooks::chooseFile(QWidget* parent, const TFileChoice& choice) {
  if (chooser()) return refuseUnusable(chooser()(choice), parent);
  QFileDialog dialog(parent, choice.title, QString(), choice.filter);
  dialog.setAcceptMode(choice.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(choice.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (!choice.defaultSuffix.isEmpty()) dialog.setDefaultSuffix(choice.defaultSuffix);
  if (!choice.fileName.isEmpty()) dialog.selectFile(choice.fileName);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return refuseUnusable(dialog.selectedFiles().first(), parent);
}

JsonFormHooks::FileChooser JsonFormHooks::setFileChooser(FileChooser c) {
  FileChooser previous = std::move(chooser());
  chooser() = std::move(c);
  return previous;
}

bool JsonFormHooks::openFile(const QString& path) {
  if (opener()) return opener()(path);
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

JsonFormHooks::FileOpener JsonFormHooks::setFileOpener(FileOpener o) {
  FileOpener previous = std::move(opener());
  opener() = std::move(o);
  return previous;
}

bool JsonFormHooks::chooseAndReadFile(QWidget* parent, const TFileChoice& choice, std::vector<uint8_t>& bytes) {
  const QString path = chooseFile(parent, choice);
  if (path.isEmpty()) return false;
  if (readBytesFromFile(path.toStdString(), bytes)) return true;
  messageError("The file cannot be read: " + path, parent);
  return false;
}
