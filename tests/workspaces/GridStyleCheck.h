#pragma once

// Checks that a window's grids and menus take the looks of the main window:
// the grid styles for backgrounds and column headers (set, and drawn) and the
// pictures of the main image list on menu items.

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QImage>
#include <QMenu>
#include <QTest>
#include <QTreeView>
#include <cstdlib>

#include "platform/grid/GridModel.h"
#include "platform/widgets/GridView.h"
#include "shell/forms/TfrmMain.h"

namespace rudo::test {

// Gives the main window grid styles unlike the platform's colours, so that a
// test sees the windows opened afterwards take them from it.
inline void useDistinctStyles(TfrmMain& frm) {
  frm.styles.cxStyleBackground = {QColor(250, 246, 236), QColor(0, 0, 0)};
  frm.styles.cxStyleColumnHeader = {QColor(190, 215, 170), QColor(0, 0, 0)};
}

// Whether two colours differ by at most `tolerance` in each channel.
inline bool nearColour(const QColor& a, const QColor& b, int tolerance) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

// A grid styled with the main window's background and column-header styles.
inline void expectGridStyled(const TfrmMain& frm, const QTreeView* view) {
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->palette().color(QPalette::Base), frm.styles.cxStyleBackground.color) << view->objectName().toStdString();
  EXPECT_EQ(view->palette().color(QPalette::Text), frm.styles.cxStyleBackground.textColor)
      << view->objectName().toStdString();
  EXPECT_EQ(view->header()->palette().color(QPalette::Button), frm.styles.cxStyleColumnHeader.color)
      << view->objectName().toStdString();
}

// A grid (loaded, shown) draws its empty area in the background style, its
// header and its focused cell in the column-header style.
inline void expectGridDrawnStyled(const TfrmMain& frm, GridView* view) {
  GridModel* grid = view->gridModel();
  ASSERT_GT(grid->rowCount(), 0);
  int column = 0;
  while (column < grid->columnCount() && view->isColumnHidden(column)) ++column;
  ASSERT_LT(column, grid->columnCount());
  view->setCurrentIndex(grid->index(0, column));
  QTest::qWait(20);
  const QImage shot = view->grab().toImage();
  const QPoint viewport = view->viewport()->geometry().topLeft();
  const QRect cell = view->visualRect(grid->index(0, column)).translated(viewport);
  const QColor focused = shot.pixelColor(cell.right() - 5, cell.center().y());
  EXPECT_EQ(focused, frm.styles.cxStyleColumnHeader.color) << focused.name().toStdString();
  const QRect area = view->viewport()->geometry();
  ASSERT_LT(view->visualRect(grid->index(grid->rowCount() - 1, column)).bottom() + viewport.y() + 4, area.bottom());
  const QColor empty = shot.pixelColor(area.left() + 2, area.bottom() - 2);
  EXPECT_EQ(empty, frm.styles.cxStyleBackground.color) << empty.name().toStdString();
  const QRect header = view->header()->geometry();
  const int x = view->header()->sectionViewportPosition(column) + header.left() + 8;
  const QColor headerShown = shot.pixelColor(x, header.center().y());
  EXPECT_TRUE(nearColour(headerShown, frm.styles.cxStyleColumnHeader.color, 24)) << headerShown.name().toStdString();
}

// Every item of a menu (sub-menus included) shows a picture.
inline void expectMenuPictures(const QMenu* menu) {
  ASSERT_NE(menu, nullptr);
  for (QAction* a : menu->actions()) {
    if (a->isSeparator()) continue;
    EXPECT_FALSE(a->icon().isNull()) << a->text().toStdString();
    if (a->menu()) expectMenuPictures(a->menu());
  }
}

}  // namespace rudo::test
