#pragma once

// The fit checks of a database window of the shared frame opened the user's
// way (openFromConnectionList) on the main window at its first-run size on
// the tests' screen (1024 by 768, the whole screen of 800 by 600, or 1024 by
// 768 at a scale factor of 2): every page, the hidden design pages included,
// with the header expanded, pictured into the tests' output folder; the
// window inside its tab area, no action widget outside the visible area, no
// grid caption or short cell text cut. And the checks of the looks the frame takes from the main window:
// its grid styles and the pictures of its export menus.

#include <gtest/gtest.h>

#include <QMdiSubWindow>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include "shell/forms/TValuePanel.h"
#include "shell/forms/TfrmMain.h"
#include "support/WindowFit.h"
#include "workspaces/ConnListOpen.h"
#include "workspaces/GridStyleCheck.h"
#include "workspaces/frame/TfrmWorkspace.h"

namespace rudo::test {


inline void expectWorkspacePagesFit(TfrmMain& frm, TfrmWorkspace* w, const QString& name) {
  ASSERT_NE(w, nullptr);
  if (!w->bHeaderExpander->isChecked()) w->bHeaderExpander->click();
  QTest::qWait(20);
  EXPECT_EQ(pagesFitProblems(&frm, w->pc, w, name).join("\n").toStdString(), "");
  EXPECT_EQ(childOutsideTabArea(frm, w).toStdString(), "");
}

// The frame's grids (its two pages', the templates' and those of the design
// pages) take the main window's grid styles, the view page's grid shows them,
// and the export menus and the Action menu's entries carry pictures. The
// window shows a loaded view page; run after useDistinctStyles.
inline void expectWorkspaceStyles(TfrmMain& frm, TfrmWorkspace* w) {
  ASSERT_NE(w, nullptr);
  QList<QTreeView*> grids = {w->tlView, w->tlQuery, w->tlQueryTemplView};
  for (int i = 0; i < w->pc->count(); ++i)
    if (QWidget* page = w->pc->widget(i); page != w->tsView && page != w->tsQuery)
      grids << page->findChildren<QTreeView*>();
  for (const QTreeView* view : grids) expectGridStyled(frm, view);
  w->pc->setCurrentWidget(w->tsView);
  expectGridDrawnStyled(frm, w->tlView);
  expectMenuPictures(w->popExport);
  expectMenuPictures(w->menuExportGrid);
  w->loadMenuItems();
  expectMenuPictures(frm.Action1);
}

// Every pop-up of the window, opened the user's way by `cases` (the query
// templates' pop-up of the frame added), lies on the screen with its
// captions and short texts whole; the cases name every pop-up the window has.
inline void expectWorkspacePopupsFit(TfrmWorkspace* w, const QString& name, std::vector<PopupCase> cases) {
  ASSERT_NE(w, nullptr);
  w->pc->setCurrentWidget(w->tsView);
  cases.push_back({"popupQueryTempl", [w] {
                     w->bQueryTempl->click();
                     return static_cast<QWidget*>(w->popupQueryTempl);
                   }});
  // The value panel drops down from a cell of the view page's grid (modal).
  cases.push_back({"panelBlob",
                   [w] {
                     w->pc->setCurrentWidget(w->tsView);
                     QTest::qWait(20);
                     GridModel* grid = w->viewGrid;
                     if (grid->topRowCount() == 0) return static_cast<QWidget*>(nullptr);
                     const int column = grid->columnCount() - 1;
                     const QRect cell = w->tlView->visualRect(grid->indexOf(grid->topRow(0), column));
                     w->panelBlob->popup(grid, grid->topRow(0), column,
                                         w->tlView->viewport()->mapToGlobal(cell.bottomLeft()));
                     return static_cast<QWidget*>(nullptr);
                   },
                   w->panelBlob});
  QStringList names;
  for (const PopupCase& c : cases) names << c.name;
  names.sort();
  EXPECT_EQ(popupNames(w), names);
  EXPECT_EQ(popupsFitProblems(cases, name + "-popup").join("\n").toStdString(), "");
}

}  // namespace rudo::test
