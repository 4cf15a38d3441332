#pragma once

// The JSON viewer opened as a user opens it, and left with OK without a
// change or after a change of the document it shows, or read and left
// with Cancel.

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <functional>
#include <nlohmann/json.hpp>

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

// Clicks `opener`, makes `change` in the document the JSON viewer shows
// (its text replaced as a user types it over) and presses OK; whether a
// viewer was shown.
inline bool changeInJsonViewer(QAbstractButton* opener,
                               const std::function<void(nlohmann::ordered_json&)>& change) {
  bool opened = false;
  QTimer::singleShot(0, [&opened, change] {
    auto* viewer = dynamic_cast<TfrmViewJSON*>(QApplication::activeModalWidget());
    opened = viewer != nullptr;
    if (!viewer) return;
    auto document = nlohmann::ordered_json::parse(viewer->memoJSON->toPlainText().toStdString());
    change(document);
    viewer->memoJSON->setPlainText(QString::fromStdString(document.dump()));
    viewer->bOKClick();
  });
  opener->click();
  return opened;
}

// Clicks `opener` and leaves the JSON viewer it shows with Cancel; the
// document it showed (null when no viewer was shown).
inline nlohmann::ordered_json documentInJsonViewer(QAbstractButton* opener) {
  nlohmann::ordered_json shown;
  QTimer::singleShot(0, [&shown] {
    auto* viewer = dynamic_cast<TfrmViewJSON*>(QApplication::activeModalWidget());
    if (!viewer) return;
    shown = nlohmann::ordered_json::parse(viewer->memoJSON->toPlainText().toStdString());
    viewer->bCancelClick();
  });
  opener->click();
  return shown;
}

}  // namespace rudo::test
