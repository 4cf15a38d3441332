#pragma once

// Typing into a grid cell as a user does who has not left the cell yet: the
// cell's editor is open and holds the text, nothing is committed.

#include <QAbstractItemView>
#include <QLineEdit>
#include <QTest>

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

}  // namespace rudo::test
