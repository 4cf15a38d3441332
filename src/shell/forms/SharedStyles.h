#pragma once

// The looks the main window lends the windows it holds: the grid styles for
// backgrounds and column headers, and the menu styler with the main image
// list. The database windows draw their grids and export menus with them,
// so that they look alike.

#include <QColor>

class QAbstractItemView;
class QMenu;
class QPalette;
class QStyleOptionViewItem;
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

// A text colour that reads on `background`: `preferred` where it does (a
// contrast of at least 4.5), else black or white, whichever reads better.
QColor readableTextOn(const QColor& background, const QColor& preferred);

// The colour of a grid's striped rows: the classic light grey on a light
// base; on a dark base (a dark desktop palette) the palette's alternate base,
// or the base a little lighter where the two are alike.
QColor stripeColour(const QPalette& palette);

// The cell drawn on `background` (a stripe, the focused cell): its text in a
// colour that reads on it.
void setCellBackground(QStyleOptionViewItem& option, const QColor& background);
