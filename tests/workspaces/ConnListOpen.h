#pragma once

// A database window opened the way a user opens it: the main window at its
// first-run size on the tests' screen, "Configure Database Connections",
// the connection's row in the list chosen, and "Open Connection".

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <string>

#include "shell/core/TConnListModel.h"
#include "shell/forms/FormPlacement.h"
#include "shell/forms/TfrmConnList.h"
#include "shell/forms/TfrmDBWindow.h"
#include "shell/forms/TfrmMain.h"
#include "support/WindowFit.h"

namespace rudo::test {

// Gives the main window its first-run size and place on the tests' screen,
// adds the connection `description` to the connection list (opened from the
// Tools menu) and opens it with "Open Connection". The window opened (the
// active child of the main window), or null when none opened.
inline TfrmDBWindow* openFromConnectionList(TfrmMain& frm, const std::string& description) {
  frm.resize(screenFitSize());
  frm.move(availableScreenArea(frm.geometry().center()).topLeft());
  frm.show();
  frm.actConnList->trigger();
  TfrmConnList* list = TfrmConnList::openWindow(frm);
  if (!list) return nullptr;
  list->setFocusedRow(list->list->appendConnection(description));
  QTest::qWait(10);
  list->bOpenConn->trigger();
  QTest::qWait(20);
  QMdiSubWindow* sub = frm.mdiArea->activeSubWindow();
  auto* window = sub ? dynamic_cast<TfrmDBWindow*>(sub->widget()) : nullptr;
  return window;
}

// How a child window of the main window runs past the tab area that shows
// it; empty when it lies inside.
inline QString childOutsideTabArea(const TfrmMain& frm, const QWidget* w) {
  const auto* sub = qobject_cast<const QMdiSubWindow*>(w->parentWidget());
  if (!sub) return {};
  const QRect area = frm.mdiArea->viewport()->rect();
  if (area.contains(sub->geometry())) return {};
  return QString("%1 at %2,%3 %4x%5 in a tab area of %6x%7")
      .arg(w->objectName())
      .arg(sub->x())
      .arg(sub->y())
      .arg(sub->width())
      .arg(sub->height())
      .arg(area.width())
      .arg(area.height());
}

}  // namespace rudo::test
