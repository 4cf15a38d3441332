#pragma once

// The cells of a GridView drawn the grid's way: while the view's "Row Auto
// Height" is off, a cell shows its text on one line (a line break and the
// indentation after it become one blank, a tab a blank), so every row is one
// line high; with it on, rows grow to the whole
// text. Only the drawn text changes, never the value. Every GridView starts
// with one; a window's own delegate derives from it.

#include <QStyledItemDelegate>

class GridItemDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // The one-line text a cell shows while "Row Auto Height" is off.
  static QString oneLineText(const QString& text);

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};
