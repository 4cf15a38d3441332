#pragma once

// Typing into a grid cell as a user does who has not left the cell yet: the
// cell's editor is open and holds the text, nothing is committed.

#include <QAbstractItemView>
#include <QLineEdit>
#include <QTest>

namespace rudo::test {

// Opens the editor of the cell and types `text` over its content; the
// editor, or null when the cell opened none (or not a line editor).
inline QLineEdit* typeWithoutLeaving(QAbstractItemView* view, const QModelIndex& at, const QString& text) {
  view->setCurrentIndex(at);
  view->edit(at);
  auto* editor = qobject_cast<QLineEdit*>(view->indexWidget(at));
  if (!editor) return nullptr;
  editor->selectAll();
  QTest::keyClicks(editor, text);
  return editor;
}

}  // namespace rudo::test
