#pragma once

// The JSON viewer opened as a user opens it, and left with OK without a
// change.

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>

#include "shell/forms/TfrmViewJSON.h"

namespace rudo::test {

// Clicks `opener` and presses OK in the JSON viewer it shows; whether a
// viewer was shown.
inline bool okInJsonViewer(QAbstractButton* opener) {
  bool opened = false;
  QTimer::singleShot(0, [&opened] {
    auto* viewer = dynamic_cast<TfrmViewJSON*>(QApplication::activeModalWidget());
    opened = viewer != nullptr;
    if (viewer) viewer->accept();
  });
  opener->click();
  return opened;
}

}  // namespace rudo::test
