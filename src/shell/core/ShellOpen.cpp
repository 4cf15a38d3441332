#include "shell/core/ShellOpen.h"

#include <QDesktopServices>

namespace {

TShellOpener& opener() {
  static TShellOpener o;
  return o;
}

}  // namespace

TShellOpener setShellOpener(TShellOpener o) {
  TShellOpener previous = std::move(opener());
  opener() = std::move(o);
  return previous;
}

bool shellOpen(const QUrl& target) {
  if (opener()) return opener()(target);
  return QDesktopServices::openUrl(target);
}
