#pragma once

// The looks the main window lends the windows it holds: the grid styles for
// backgrounds and column headers, and the menu styler with the main image
// list. The database windows draw their grids and export menus with them,
// so that they look alike.

#include <QColor>

class QAbstractItemView;
class QMenu;
class QWidget;

struct TGridStyle {
  QColor color;
  QColor textColor;
};

class TSharedStyles {
 public:
  // Background and content of grids.
  TGridStyle cxStyleBackground{QColor(255, 255, 255), QColor(0, 0, 0)};
  // Column headers; its colour also fills a grid's focused cell.
  TGridStyle cxStyleColumnHeader{QColor(214, 222, 234), QColor(0, 0, 0)};

  // A grid's background and content take the background style, its column
  // header the column-header style.
  void styleGrid(QAbstractItemView& view) const;
  // styleGrid for every grid and list of tree form inside a widget.
  void styleGrids(QWidget& root) const;
  // A page of option fields (a grid of options): its fields take the
  // background style.
  void styleBackground(QWidget& widget) const;
  // The menu styler and image list: every item of the menu (and of its
  // sub-menus) that names a picture of the main image list (its
  // "imageIndex" property) shows that picture, also items added or named
  // later.
  void styleMenu(QMenu& menu) const;
};

// The colour of a grid view's column header (the focused cell's colour).
QColor columnHeaderColour(const QAbstractItemView& view);
