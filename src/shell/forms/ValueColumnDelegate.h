#pragma once

// The cells of a grid's value columns: edited inline, with a pop-up button
// that opens the value panel on the cell (a binary value shows only that
// button, so it changes only through the panel); drawn the way the document
// grids draw them: a binary value (and, where asked, JSON text) as a framed
// box with a picture instead of its text, the focused cell on the column
// header colour, and where asked alternating row colours while the grid's
// window is active.

#include "platform/widgets/GridItemDelegate.h"
#include <functional>

class GridView;
class TValuePanel;

class ValueColumnDelegate : public GridItemDelegate {
  Q_OBJECT

 public:
  struct Options {
    bool jsonIcon = false;       // JSON text drawn as a picture (with the setting "showJsonIcon")
    bool alternateRows = false;  // odd rows on the alternate colour
  };

  // isValueColumn tells the columns that carry the panel; the others are
  // edited and drawn the usual way.
  ValueColumnDelegate(TValuePanel* panel, GridView* view, std::function<bool(int column)> isValueColumn,
                      Options options);

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // Tells the cells that take only the pop-up button (no typing) in place of
  // the binary-value test; an empty function restores the test.
  void setButtonsOnly(std::function<bool(const QModelIndex& index)> buttonsOnly) {
    FButtonsOnly = std::move(buttonsOnly);
  }

  // The pop-up button: opens the panel on a cell, below it.
  void openPanel(const QModelIndex& index) const;


 protected:
  bool eventFilter(QObject* object, QEvent* event) override;

 private:
  bool isBinaryCell(const QModelIndex& index) const;
  bool drawsAsPicture(const QModelIndex& index, bool* binary) const;

  TValuePanel* FPanel;
  GridView* FView;
  std::function<bool(int)> FIsValueColumn;
  Options FOptions;
  std::function<bool(const QModelIndex&)> FButtonsOnly;
};
