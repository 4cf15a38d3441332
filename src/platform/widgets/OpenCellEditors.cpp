/*
 * Ends cell edits by invoking the view's commitData and closeEditor slots by name, since they are
 * protected members of the view. The views are gathered first, then each is handled at its current
 * cell.
 */
#include "platform/widgets/OpenCellEditors.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QWidget>

void commitOpenCellEditors(QWidget* root) {
  if (!root) return;
  QList<QPointer<QAbstractItemView>> views;
  // findChildren gives descendants only, so root is added separately when it is itself a view.
  if (auto* view = qobject_cast<QAbstractItemView*>(root)) views << view;
  for (QAbstractItemView* view : root->findChildren<QAbstractItemView*>()) views << view;
  for (const QPointer<QAbstractItemView>& view : views) {
    if (!view) continue;  // a model change of an earlier commit removed it
    const QModelIndex current = view->currentIndex();
    QWidget* editor = current.isValid() ? view->indexWidget(current) : nullptr;
    if (!editor) continue;
    // An editor opened and left as it was sets nothing.
    if (auto* line = qobject_cast<QLineEdit*>(editor); line && line->text() == current.data(Qt::EditRole).toString())
      continue;
    QMetaObject::invokeMethod(view, "commitData", Q_ARG(QWidget*, editor));
    // Storing the value can delete the view or close the editor, so both are looked at again
    // first.
    if (view && view->indexWidget(current) == editor)
      QMetaObject::invokeMethod(view, "closeEditor", Q_ARG(QWidget*, editor),
                                Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
  }
}
