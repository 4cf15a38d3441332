#include "projects/forms/TProjectDelegates.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeView>

#include "access/bson/DocumentConversions.h"
#include "platform/grid/GridModel.h"
#include "projects/core/ProjectConnections.h"
#include "projects/forms/TfrmProject.h"
#include "shell/core/CellTyping.h"
#include "shell/forms/MessageDialogs.h"

namespace {

struct TSpinRange {
  const char* row;
  double low, high, step;
};
const TSpinRange kSpins[] = {
    {"vgGeneralSourceFetchLimit", 1, 10000, 10},        {"vgGeneralTargetDegree", 1, 1000, 1},
    {"vgGeneralBulkInsert", 0, 10000, 1},               {"vgGeneralLoadNum", 0, 999999999999999, 1},
    {"vgGeneralDiscNum", 0, 9999999999999, 1},          {"vgGeneralSkipNum", 0, 9999999999999, 1},
};
const char* const kChecks[] = {"vgGeneralNestedPLSQL", "vgGeneralSkipCount", "vgGeneralIgnoreNulls"};

const TSpinRange* spinOf(const std::string& row) {
  for (const TSpinRange& s : kSpins)
    if (row == s.row) return &s;
  return nullptr;
}
bool isCheck(const std::string& row) {
  for (const char* c : kChecks)
    if (row == c) return true;
  return false;
}

QString cellQText(const QModelIndex& index) { return index.data(Qt::EditRole).toString(); }

// The position of a row among the visible rows of its view.
int visibleIndex(const QTreeView* view, const QModelIndex& index) {
  int n = 0;
  for (QModelIndex i = view->indexAbove(index.siblingAtColumn(0)); i.isValid(); i = view->indexAbove(i)) ++n;
  return n;
}

}  // namespace

TProjectDelegate::TProjectDelegate(TfrmProject& window, Grid grid, QObject* parent)
    : QStyledItemDelegate(parent), window_(window), grid_(grid) {}

GridModel& TProjectDelegate::model() const {
  switch (grid_) {
    case Grid::General: return window_.project.general();
    case Grid::DataSources: return window_.project.ds();
    case Grid::DataTargets: return window_.project.dt();
    default: return window_.project.map();
  }
}

std::string TProjectDelegate::rowName(const QModelIndex& index) const {
  const GridRow* row = model().rowAt(index);
  for (const TGeneralRowDef& def : generalRowDefs())
    if (window_.project.generalRow(def.name) == row) return def.name;
  return {};
}

QWidget* TProjectDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const {
  auto* self = const_cast<TProjectDelegate*>(this);
  auto combo = [&](const std::vector<std::string>& items, bool editable) {
    auto* box = new QComboBox(parent);
    box->setEditable(editable);
    for (const std::string& item : items) box->addItem(QString::fromStdString(item));
    if (!editable)
      connect(box, &QComboBox::activated, self, [self, box] {
        emit self->commitData(box);
        emit self->closeEditor(box);
      });
    return box;
  };
  if (grid_ == Grid::General && index.column() == tlGeneralValue) {
    const std::string row = rowName(index);
    TfrmProject& w = window_;
    if (row == "vgGeneralSourceDB") return combo(w.sourceDBItems, false);
    if (row == "vgGeneralTargetDB") return combo(w.targetDBItems, false);
    if (row == "vgGeneralSourceDBType" || row == "vgGeneralTargetDBType") return combo(w.dbTypeItems, false);
    if (row == "vgGeneralSourceConn" || row == "vgGeneralTargetConn") {
      const bool source = row == "vgGeneralSourceConn";
      auto* button = new QPushButton("Configure", parent);
      button->setToolTip(source ? "Configure source connection" : "Configure target connection");
      connect(button, &QPushButton::clicked, self, [self, button, &w, source] {
        emit self->closeEditor(button);
        w.vgGeneralConnEditPropertiesButtonClick(source);
      });
      return button;
    }
    if (const TSpinRange* spin = spinOf(row)) {
      auto* box = new QDoubleSpinBox(parent);
      box->setDecimals(0);
      box->setRange(spin->low, spin->high);
      box->setSingleStep(spin->step);
      return box;
    }
    if (isCheck(row)) return new QCheckBox(parent);
    if (row == "vgGeneralLogFile" || row == "vgGeneralDiscFile") {
      auto* box = new QWidget(parent);
      auto* layout = new QHBoxLayout(box);
      layout->setContentsMargins(0, 0, 0, 0);
      layout->setSpacing(0);
      auto* edit = new QLineEdit(box);
      edit->setObjectName("text");
      auto* more = new QToolButton(box);
      more->setText("...");
      layout->addWidget(edit);
      layout->addWidget(more);
      box->setFocusProxy(edit);
      const bool log = row == "vgGeneralLogFile";
      connect(more, &QToolButton::clicked, self, [self, box, &w, log] {
        emit self->closeEditor(box);
        if (log)
          w.vgGeneralLogFileEditPropertiesButtonClick();
        else
          w.vgGeneralDiscFileEditPropertiesButtonClick();
      });
      return box;
    }
  }
  if (grid_ == Grid::DataSources && index.column() == tlDSJSON) {
    auto* button = new QPushButton("Configure Data Source", parent);
    TfrmProject& w = window_;
    connect(button, &QPushButton::clicked, self, [self, button, &w] {
      emit self->closeEditor(button);
      w.bEditDSClick();
    });
    return button;
  }
  if (grid_ == Grid::DataTargets && index.column() == tlDTTarget) return combo(window_.targetObjects, true);
  if (grid_ == Grid::DataTargets && index.column() == tlDTSaslPWD) {
    auto* edit = new QLineEdit(parent);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
  }
  return QStyledItemDelegate::createEditor(parent, option, index);
}

void TProjectDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  const QString text = cellQText(index);
  if (auto* box = qobject_cast<QComboBox*>(editor)) {
    const int i = box->findText(text);
    if (box->isEditable()) box->setEditText(text);
    else box->setCurrentIndex(i);
  } else if (auto* spin = qobject_cast<QDoubleSpinBox*>(editor)) {
    spin->setValue(text.toDouble());
  } else if (auto* check = qobject_cast<QCheckBox*>(editor)) {
    check->setChecked(text == "True");
  } else if (qobject_cast<QPushButton*>(editor)) {
  } else if (auto* edit = editor->findChild<QLineEdit*>("text")) {
    edit->setText(text);
  } else {
    QStyledItemDelegate::setEditorData(editor, index);
  }
}

void TProjectDelegate::setModelData(QWidget* editor, QAbstractItemModel* m, const QModelIndex& index) const {
  QString text;
  if (auto* box = qobject_cast<QComboBox*>(editor)) text = box->currentText();
  else if (auto* spin = qobject_cast<QDoubleSpinBox*>(editor)) text = QString::number(spin->value(), 'f', 0);
  else if (auto* check = qobject_cast<QCheckBox*>(editor)) text = check->isChecked() ? "True" : "False";
  else if (qobject_cast<QPushButton*>(editor)) return;
  else if (auto* edit = editor->findChild<QLineEdit*>("text")) text = edit->text();
  else if (auto* line = qobject_cast<QLineEdit*>(editor)) text = line->text();
  else return QStyledItemDelegate::setModelData(editor, m, index);
  if (text == cellQText(index)) return;  // not modified: nothing to validate or write

  const std::string value = text.toStdString();
  std::string refusal;
  if (grid_ == Grid::General && rowName(index) == "vgGeneralProjectName")
    refusal = TfrmProject::vgGeneralProjectNameEditPropertiesValidate(value);
  else if (grid_ == Grid::DataSources && index.column() == tlDSName)
    refusal = validateDataSourceName(model(), value);
  else if (grid_ == Grid::DataTargets && index.column() == tlDTName)
    refusal = validateDataTargetName(model(), value);
  else if (grid_ == Grid::DataTargets && index.column() == tlDTTarget)
    refusal = validateTargetObject(value);
  if (!refusal.empty()) {
    messageError(QString::fromStdString(refusal), &window_);
    return;
  }
  m->setData(index, text);
}

void TProjectDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  const GridRow* row = model().rowAt(index);
  if (!row) return;
  if (grid_ == Grid::General) {
    const std::string name = rowName(index);
    if (index.column() == tlGeneralValue && (name == "vgGeneralSourceConn" || name == "vgGeneralTargetConn"))
      option->text = QString::fromStdString(connectionDisplayText(row->value(tlGeneralValue)));
    return;
  }
  if (grid_ == Grid::DataSources && index.column() == tlDSJSON)
    option->text = QString::fromStdString(dataSourceDisplayText(row->value(tlDSJSON)));
  if (grid_ == Grid::DataTargets && index.column() == tlDTSaslPWD)
    option->text = QString(option->text.size(), QChar(0x25CF));
  // The shared painter: bold JSON nodes of the mapping, striped rows, the
  // selection, and the focused cell.
  if (grid_ == Grid::Mapping) {
    const std::string type = detail::trimText(cellTextOf(row->value(tlMapType)));
    if (type == "Data Source (JSON Object)" || type == "Data Source (JSON List)") {
      option->font.setBold(true);
      option->palette.setColor(QPalette::Text, Qt::black);
    }
  }
  const auto* view = qobject_cast<const QTreeView*>(option->widget);
  if (!view) return;
  if (visibleIndex(view, index) % 2 == 1) {
    option->backgroundBrush = QColor(200, 205, 210);
    option->palette.setColor(QPalette::Text, Qt::black);
  }
  if (view->currentIndex().isValid() && view->currentIndex().siblingAtColumn(0) == index.siblingAtColumn(0) &&
      view->currentIndex().column() == index.column()) {
    option->backgroundBrush = option->palette.button();
    option->palette.setColor(QPalette::Text, Qt::black);
    option->state &= ~QStyle::State_Selected;
  }
}
