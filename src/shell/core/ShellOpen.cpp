/*
 * Passes pages and files to QDesktopServices, or to a replacement callable when one is installed
 * in the function-local static that both opening functions end up consulting.
 */
#include "shell/core/ShellOpen.h"

#include <QDesktopServices>

#include "shell/core/CommandLine.h"

namespace {

TShellOpener& opener() {
  static TShellOpener o;
  return o;
}

}  // namespace

TShellOpener setShellOpener(TShellOpener o) {
  // Moving leaves the held function in an unspecified state, so the new opener is assigned
  // straight after.
  TShellOpener previous = std::move(opener());
  opener() = std::move(o);
  return previous;
}

bool shellOpen(const QUrl& target) {
  if (opener()) return opener()(target);
  return QDesktopServices::openUrl(target);
}

bool shellOpenFile(const QString& path, QString& why) {
  why.clear();
  if (const std::string refusal = fileOpenRefusal(path.toStdString()); !refusal.empty()) {
    why = QString::fromStdString(refusal);
    return false;
  }
  if (shellOpen(QUrl::fromLocalFile(path))) return true;
  why = "Unable to open file " + path + ": no program to open it could be started.";
  return false;
}
