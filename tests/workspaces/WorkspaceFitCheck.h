#pragma once

// The fit checks of a database window of the shared frame at the first-run
// size of the main window (1024 by 768): every page, the hidden design pages
// included, with the header expanded, pictured into the tests' output folder;
// no action widget outside the visible area, no grid caption cut.

#include <gtest/gtest.h>

#include <QMdiSubWindow>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include "shell/forms/TfrmMain.h"
#include "support/WindowFit.h"
#include "workspaces/frame/TfrmWorkspace.h"

namespace rudo::test {

inline void expectWorkspacePagesFit(TfrmMain& frm, TfrmWorkspace* w, const QString& name) {
  ASSERT_NE(w, nullptr);
  frm.resize(1024, 768);
  if (auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget())) sub->showMaximized();
  w->bHeaderExpander->setChecked(true);
  QTest::qWait(20);
  EXPECT_EQ(pagesFitProblems(&frm, w->pc, w, name).join("\n").toStdString(), "");
}

}  // namespace rudo::test
