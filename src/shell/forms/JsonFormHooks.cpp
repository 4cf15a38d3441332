#include "shell/forms/JsonFormHooks.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QUrl>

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

QString JsonFormHooks::chooseFile(QWidget* parent, const TFileChoice& choice) {
  if (chooser()) return chooser()(choice);
  QFileDialog dialog(parent, choice.title, QString(), choice.filter);
  dialog.setAcceptMode(choice.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(choice.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (!choice.defaultSuffix.isEmpty()) dialog.setDefaultSuffix(choice.defaultSuffix);
  if (!choice.fileName.isEmpty()) dialog.selectFile(choice.fileName);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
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
