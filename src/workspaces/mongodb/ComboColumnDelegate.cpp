/*
 * Gives the columns registered through setChoice a combo box editor and passes the other columns
 * to the base delegate. createEditor decides by column; the two data methods go by the type of the
 * editor they receive, so both follow that decision without a second lookup.
 */
#include "workspaces/mongodb/ComboColumnDelegate.h"

#include <QComboBox>

ComboColumnDelegate::ComboColumnDelegate(TValuePanel* panel, GridView* view)
    : ValueColumnDelegate(panel, view, [](int) { return false; }, {false, true}) {}

QWidget* ComboColumnDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const {
  auto it = FChoices.find(index.column());
  if (it == FChoices.end()) return ValueColumnDelegate::createEditor(parent, option, index);
  auto* box = new QComboBox(parent);
  box->setEditable(it->second.editable);
  if (it->second.entries) box->addItems(it->second.entries(index));
  return box;
}

void ComboColumnDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  // Without typing, setCurrentText only selects a matching entry; a value not among the entries
  // leaves the selection as it was.
  if (auto* box = qobject_cast<QComboBox*>(editor))
    box->setCurrentText(index.data(Qt::EditRole).toString());
  else
    ValueColumnDelegate::setEditorData(editor, index);
}

void ComboColumnDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
  if (auto* box = qobject_cast<QComboBox*>(editor))
    model->setData(index, box->currentText().trimmed(), Qt::EditRole);
  else
    ValueColumnDelegate::setModelData(editor, model, index);
}
