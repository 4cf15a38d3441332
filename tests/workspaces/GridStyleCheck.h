#pragma once

// Checks that a window's grids and menus take the looks of the main window:
// the grid styles for backgrounds and column headers (set, and drawn) and the
// pictures of the main image list on menu items.

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>
#include <QTreeView>
#include <algorithm>
#include <cstdlib>

#include "platform/grid/GridModel.h"
#include "platform/widgets/GridView.h"
#include "shell/forms/SourceEditorLook.h"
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
  // The picture's pixels at a point of the view (a scale factor above 1 gives
  // several pixels to each point).
  const auto pixel = [&shot](int x, int y) {
    const qreal ratio = shot.devicePixelRatio();
    return shot.pixelColor(int(x * ratio), int(y * ratio));
  };
  const QPoint viewport = view->viewport()->geometry().topLeft();
  const QRect cell = view->visualRect(grid->index(0, column)).translated(viewport);
  const QColor focused = pixel(cell.right() - 5, cell.center().y());
  EXPECT_EQ(focused, frm.styles.cxStyleColumnHeader.color) << focused.name().toStdString();
  const QRect area = view->viewport()->geometry();
  ASSERT_LT(view->visualRect(grid->index(grid->rowCount() - 1, column)).bottom() + viewport.y() + 4, area.bottom());
  const QColor empty = pixel(area.left() + 2, area.bottom() - 2);
  EXPECT_EQ(empty, frm.styles.cxStyleBackground.color) << empty.name().toStdString();
  const QRect header = view->header()->geometry();
  const int x = view->header()->sectionViewportPosition(column) + header.left() + 8;
  const QColor headerShown = pixel(x, header.center().y());
  EXPECT_TRUE(nearColour(headerShown, frm.styles.cxStyleColumnHeader.color, 24)) << headerShown.name().toStdString();
}

// A dark desktop palette, as dark themes give: light text on dark bases.
inline QPalette darkPalette() {
  QPalette p;
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    p.setColor(group, QPalette::Window, QColor(0x35, 0x35, 0x35));
    p.setColor(group, QPalette::WindowText, QColor(0xDC, 0xDC, 0xDC));
    p.setColor(group, QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
    p.setColor(group, QPalette::AlternateBase, QColor(0x2A, 0x2A, 0x2A));
    p.setColor(group, QPalette::Text, QColor(0xDC, 0xDC, 0xDC));
    p.setColor(group, QPalette::Button, QColor(0x35, 0x35, 0x35));
    p.setColor(group, QPalette::ButtonText, QColor(0xDC, 0xDC, 0xDC));
    p.setColor(group, QPalette::Highlight, QColor(0x2A, 0x82, 0xDA));
    p.setColor(group, QPalette::HighlightedText, Qt::white);
    p.setColor(group, QPalette::ToolTipBase, QColor(0x35, 0x35, 0x35));
    p.setColor(group, QPalette::ToolTipText, QColor(0xDC, 0xDC, 0xDC));
  }
  return p;
}

// The desktop's palette dark while it lives (the application's palette, so
// that windows opened meanwhile take it as they would from the desktop).
class DarkDesktop {
 public:
  DarkDesktop() : saved_(QApplication::palette()) { QApplication::setPalette(darkPalette()); }
  ~DarkDesktop() { QApplication::setPalette(saved_); }
  DarkDesktop(const DarkDesktop&) = delete;
  DarkDesktop& operator=(const DarkDesktop&) = delete;

 private:
  QPalette saved_;
};

// The least contrast a text needs with what is drawn behind it.
constexpr double kReadableContrast = 3.0;

// The texts drawn in the cells in sight of a view that do not read on their
// cell: in the view's picture, a cell's background is the colour most of its
// pixels have and its text the pixel farthest from it; a cell with text whose
// contrast stays under kReadableContrast is "<view>: <text> (<contrast>)".
inline QStringList unreadableCells(QTreeView* view) {
  QStringList out;
  const QAbstractItemModel* model = view->model();
  if (!model) return out;
  const QImage shot = view->viewport()->grab().toImage();
  const double ratio = shot.devicePixelRatio();
  const QRect shown = view->viewport()->rect();
  for (QModelIndex row = view->indexAt(QPoint(1, 1)); row.isValid(); row = view->indexBelow(row)) {
    if (view->visualRect(row).top() >= shown.height()) break;
    for (int c = 0; c < model->columnCount(row.parent()); ++c) {
      if (view->isColumnHidden(c)) continue;
      const QModelIndex index = row.siblingAtColumn(c);
      const QString text = index.data(Qt::DisplayRole).toString().trimmed();
      if (text.isEmpty()) continue;
      const QRect cell = view->visualRect(index).intersected(shown);
      if (cell.width() < 8 || cell.height() < 6) continue;
      const QRect pixels(QPoint(int(cell.left() * ratio), int(cell.top() * ratio)),
                         QPoint(int(cell.right() * ratio), int(cell.bottom() * ratio)));
      QHash<QRgb, int> counts;
      for (int y = pixels.top(); y <= pixels.bottom() && y < shot.height(); ++y)
        for (int x = pixels.left(); x <= pixels.right() && x < shot.width(); ++x) ++counts[shot.pixel(x, y)];
      QRgb background = 0;
      int most = -1;
      for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() <= most) continue;
        most = it.value();
        background = it.key();
      }
      double best = 1.0;
      for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, colourContrast(QColor(it.key()), QColor(background)));
      if (best < kReadableContrast)
        out << QString("%1: %2 (%3)").arg(view->objectName(), text.left(40)).arg(best, 0, 'f', 1);
    }
  }
  return out;
}

// unreadableCells of every visible grid, tree and list of tree form of the
// window, and the text boxes and editors whose text colour does not read on
// their base, as "<widget name>: text on base (<contrast>)".
inline QStringList unreadableTexts(QWidget* window) {
  QStringList out;
  for (QTreeView* view : window->findChildren<QTreeView*>())
    if (view->isVisibleTo(window) && !view->isWindow()) out << unreadableCells(view);
  QList<QWidget*> editors;
  for (QWidget* w : window->findChildren<QWidget*>())
    if (qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w)) editors << w;
  for (QWidget* w : editors) {
    if (!w->isVisibleTo(window)) continue;
    const QWidget* drawn = qobject_cast<QAbstractScrollArea*>(w) ? static_cast<QAbstractScrollArea*>(w)->viewport() : w;
    const double contrast = colourContrast(w->palette().color(QPalette::Text), drawn->palette().color(QPalette::Base));
    if (contrast < kReadableContrast)
      out << QString("%1: text on base (%2)").arg(w->objectName()).arg(contrast, 0, 'f', 1);
  }
  return out;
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
