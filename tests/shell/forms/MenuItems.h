#pragma once

#include <QAction>
#include <QMenu>
#include <QStringList>

#include "shell/forms/ChildWindowMenus.h"
#include "shell/forms/TfrmMain.h"

// The captions of a menu's items, separators left out.
inline QStringList captions(const QMenu* menu) {
  QStringList list;
  for (const QAction* a : menu->actions())
    if (!a->isSeparator()) list << a->text();
  return list;
}

// The child items of the "Window" menu, with a "*" for the checked one.
inline QStringList windowItems(const TfrmMain& frm) {
  QStringList list;
  for (QAction* a : frm.Window1->actions())
    if (menuItemTag(a)) list << (a->isChecked() ? "*" : "") + a->text();
  return list;
}
