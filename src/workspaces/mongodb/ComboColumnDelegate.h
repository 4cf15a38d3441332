#pragma once

// The cells of the MongoDB window's small grids (the filter list, a role's
// privileges): drawn like the document grids; a column may pick its value
// from a drop-down, fixed or open to typing, whose entries are asked for
// when the editor opens.

#include <QStringList>
#include <functional>
#include <map>

#include "shell/forms/ValueColumnDelegate.h"

class ComboColumnDelegate : public ValueColumnDelegate {
  Q_OBJECT

 public:
  struct Choice {
    std::function<QStringList(const QModelIndex& index)> entries;
    bool editable = false;  // typing allowed besides the entries
  };

  ComboColumnDelegate(TValuePanel* panel, GridView* view);

  void setChoice(int column, Choice choice) { FChoices[column] = std::move(choice); }

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

 private:
  std::map<int, Choice> FChoices;
};
