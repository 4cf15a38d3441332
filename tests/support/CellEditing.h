#pragma once

// Cell editors opened as a user opens them: typing into a grid cell as a
// user does who has not left the cell yet (the cell's editor is open and
// holds the text, nothing is committed), and every editor of a row opened
// and closed.

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QLineEdit>
#include <QMetaObject>
#include <QTest>

#include "platform/grid/GridModel.h"
#include "shell/forms/TValuePanel.h"

namespace rudo::test {

// Opens the editor of the cell and types `text` over its content; the line
// editor typed into (the cell's editor, or the one inside it: an editable
// combo box's, a text's with a button), or null when the cell opened none.
inline QLineEdit* typeWithoutLeaving(QAbstractItemView* view, const QModelIndex& at, const QString& text) {
  view->setCurrentIndex(at);
  view->edit(at);
  QWidget* opened = view->indexWidget(at);
  if (!opened) return nullptr;
  auto* editor = qobject_cast<QLineEdit*>(opened);
  if (!editor) editor = opened->findChild<QLineEdit*>();
  if (!editor) return nullptr;
  editor->selectAll();
  QTest::keyClicks(editor, text);
  return editor;
}

// Types `text` over the content of the cell's editor, as typeWithoutLeaving
// does, and leaves the cell (the editor's text committed). False when the
// cell opened no line editor.
inline bool typeIntoCell(QAbstractItemView* view, const QModelIndex& at, const QString& text) {
  QLineEdit* editor = typeWithoutLeaving(view, at, text);
  if (!editor) return false;
  QWidget* opened = view->indexWidget(at);
  QMetaObject::invokeMethod(view, "commitData", Q_ARG(QWidget*, opened));
  QMetaObject::invokeMethod(view, "closeEditor", Q_ARG(QWidget*, opened),
                            Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
  return true;
}

// Types `text` over the cell of `column` in `cellRow` with the view's cell
// editor, and over the same cell of `panelRow` through the value panel (its
// text replaced, then closed); whether the cell editor took it.
inline bool typeIntoCellAndPanel(QAbstractItemView* view, TValuePanel* panel, GridModel* grid,
                                 GridRow* cellRow, GridRow* panelRow, int column, const QString& text) {
  const bool typed = typeIntoCell(view, grid->indexOf(cellRow, column), text);
  panel->popupInit(grid, panelRow, column);
  panel->replaceText(text);
  panel->popupClose();
  return typed;
}

// Opens and closes the editor of every editable visible cell of a row
// without typing (each editor's text handed back as the view does).
inline void openEveryCellEditor(QAbstractItemView* view, const GridModel& grid, const GridRow* row) {
  for (int c : grid.visibleColumns()) {
    const QModelIndex at = grid.indexOf(row, c);
    view->setCurrentIndex(at);
    if (!(grid.flags(at) & Qt::ItemIsEditable)) continue;
    view->edit(at);
    if (QWidget* editor = view->indexWidget(at)) {
      QMetaObject::invokeMethod(view, "commitData", Q_ARG(QWidget*, editor));
      QMetaObject::invokeMethod(view, "closeEditor", Q_ARG(QWidget*, editor),
                                Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
    }
  }
}

// Opens the line editor of the cell, replaces the character where `find`
// starts in its text with `replacement`, as a user's Delete and typing do,
// and leaves the cell (the editor's text committed). False when the cell
// opened no line editor.
inline bool changeOneCharacterInCell(QAbstractItemView* view, const QModelIndex& at, const QString& find,
                                     const QString& replacement) {
  view->setCurrentIndex(at);
  view->edit(at);
  auto* editor = qobject_cast<QLineEdit*>(view->indexWidget(at));
  if (!editor) return false;
  editor->setCursorPosition(editor->text().indexOf(find));
  editor->del();
  editor->insert(replacement);
  QMetaObject::invokeMethod(view, "commitData", Q_ARG(QWidget*, editor));
  QMetaObject::invokeMethod(view, "closeEditor", Q_ARG(QWidget*, editor),
                            Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
  return true;
}

// Opens and leaves, without a change, the value panel on every visible cell
// of a row, then every cell editor of the row.
inline void openAndLeaveEveryCell(TValuePanel* panel, QAbstractItemView* view, GridModel* grid, GridRow* row) {
  for (int c : grid->visibleColumns()) {
    panel->popupInit(grid, row, c);
    panel->popupClose();
  }
  openEveryCellEditor(view, *grid, row);
}

}  // namespace rudo::test
