/*
 * Gets the MongoDB shell's program file from the user, and every way of not getting one, batch
 * mode included, comes back as an empty optional.
 */
#include "shell/forms/MongoShellPathPrompt.h"

#include <QFileDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "shell/core/CommandLine.h"
#include "shell/core/MongoShellRunner.h"
#include "shell/forms/MessageDialogs.h"

std::optional<std::string> chooseMongoShellFile(QWidget* parent, const QString& current) {
  QFileDialog dialog(parent, "Find MongoDB Shell Executable");
  dialog.setObjectName("odMongoShell");
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  // The shell's program is "mongo" on Linux.
  dialog.setNameFilter("Mongo Shell Executable (mongo)");
  dialog.selectFile(current.isEmpty() ? QString("mongo") : current);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty() || files.first().isEmpty()) return std::nullopt;
  return files.first().toStdString();
}

std::optional<std::string> askMongoShellPath(QWidget* parent) {
  showMessage(TMessageKind::Information, "Please specify MongoDB shell executable file mongo", parent);
  // Without this return the file dialog's exec() would block a batch run.
  if (batchMode) return std::nullopt;
  return chooseMongoShellFile(parent, {});
}

void installMongoShellPathPrompt(QWidget* parent) {
  // The stored prompt can outlive the window: the QPointer then turns null and the dialogs open
  // without an owner instead of using a dangling pointer.
  QPointer<QWidget> owner(parent);
  setMongoShellPathPrompt([owner] { return askMongoShellPath(owner.data()); });
}
