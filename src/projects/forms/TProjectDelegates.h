#pragma once

// The editors and cell painting of the project window's grids: the general
// grid's row editors (choice lists, spins, check boxes, the "Configure" and
// file buttons, the connection display texts), the name and target-object
// editors of the data-source and data-target lists, and the cell painter the
// two lists share with the mapping tree.

#include <QStyledItemDelegate>
#include <optional>
#include <string>

class TfrmProject;
class GridModel;
struct TProjectSide;

class TProjectDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  enum class Grid { General, DataSources, DataTargets, Mapping };
  TProjectDelegate(TfrmProject& window, Grid grid, QObject* parent);

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
  // Enter and Tab: a refused name keeps its editor open with the message; on
  // the general grid an accepted value moves the focus to the next row.
  bool eventFilter(QObject* object, QEvent* event) override;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

 private:
  std::string rowName(const QModelIndex& index) const;
  // The side of a Database row's value cell, or null.
  const TProjectSide* databaseSide(const QModelIndex& index) const;
  QWidget* makeEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const;
  // The text an editor holds; nothing for editors without one (buttons).
  static std::optional<QString> editorText(QWidget* editor);
  // Why the text is refused for the cell, or empty.
  std::string refusal(const QModelIndex& index, const std::string& value) const;
  GridModel& model() const;

  TfrmProject& window_;
  Grid grid_;
};
