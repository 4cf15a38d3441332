/*
 * Edits and paints the cells of the project window's four grids, with one class that branches on
 * its Grid value. An editor is built and tagged with its cell in createEditor, filled in
 * setEditorData and written back in setModelData, which drops unchanged texts and asks refusal
 * about the others. On Enter and Tab eventFilter makes the same check earlier, while the editor
 * can still be kept open. Database rows go their own way: they are matched by list position and
 * saved description, since their texts may repeat.
 */
#include "projects/forms/TProjectDelegates.h"

#include <QCheckBox>
#include <functional>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPersistentModelIndex>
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
#include "shell/forms/SharedStyles.h"

namespace {

// Bounds and step of a numeric row's spin box. They are doubles because 999999999999999 is beyond
// a 32-bit int, while a double still holds it exactly.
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

// Null means that the row is not a numeric one, and makeEditor goes on to its next case.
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

// The stored text, not the painted one: initStyleOption replaces the latter for connections and
// passwords, so it must not be compared with an editor's text.
QString cellQText(const QModelIndex& index) { return index.data(Qt::EditRole).toString(); }

// The position of a row among the visible rows of its view.
int visibleIndex(const QTreeView* view, const QModelIndex& index) {
  int n = 0;
  // Counts the steps up to the first row, so the third visible row gives 2. Rows inside collapsed
  // nodes are not counted, and the cost grows with the row's position.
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

// Matches by identity: the name is that of the definition whose row object is the very one behind
// the index. An empty result matches none of the names the callers compare it with.
std::string TProjectDelegate::rowName(const QModelIndex& index) const {
  const GridRow* row = model().rowAt(index);
  for (const TGeneralRowDef& def : generalRowDefs())
    if (window_.project.generalRow(def.name) == row) return def.name;
  return {};
}

namespace {
// The property of an editor (and of the line edit inside a composite one)
// that names the cell it edits.
const char* const kEditedCell = "rudoEditedCell";
// The property of a Database row's list that holds the item it showed when
// it opened: taking that item again changes nothing.
const char* const kShownChoice = "rudoShownChoice";
}  // namespace

const TProjectSide* TProjectDelegate::databaseSide(const QModelIndex& index) const {
  // Tested first, so that the other grids and columns never pay for the name search.
  if (grid_ != Grid::General || index.column() != tlGeneralValue) return nullptr;
  const std::string row = rowName(index);
  for (const TProjectSide* side : {&sourceSide(), &targetSide()})
    if (row == side->db) return side;
  return nullptr;
}

QWidget* TProjectDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const {
  QWidget* editor = makeEditor(parent, option, index);
  if (!editor) return editor;
  // A persistent index follows its row when others are inserted or removed while the editor is
  // open, and turns invalid when its own row goes; eventFilter tests for that.
  const QVariant cell = QVariant::fromValue(QPersistentModelIndex(index));
  editor->setProperty(kEditedCell, cell);
  // Keys typed into the line edit of a composite editor reach the filter too.
  if (auto* inner = editor->findChild<QLineEdit*>("text")) {
    inner->setProperty(kEditedCell, cell);
    inner->installEventFilter(const_cast<TProjectDelegate*>(this));
  }
  return editor;
}

QWidget* TProjectDelegate::makeEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const {
  // The editor methods are const, but the signals emitted below and the receiver of the
  // connections need a non-const delegate.
  auto* self = const_cast<TProjectDelegate*>(this);
  // A text editor with a button ("..."): the button closes the editor (its
  // text is not posted) and runs the command.
  auto textWithButton = [&](std::function<void()> command) {
    auto* box = new QWidget(parent);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* edit = new QLineEdit(box);
    edit->setObjectName("text");
    auto* button = new QToolButton(box);
    button->setText("...");
    layout->addWidget(edit);
    layout->addWidget(button);
    // The view gives the focus to the box; the proxy passes it on to the line edit, so typing
    // works at once.
    box->setFocusProxy(edit);
    connect(button, &QToolButton::clicked, self, [self, box, command = std::move(command)] {
      emit self->closeEditor(box);
      command();
    });
    return box;
  };
  auto combo = [&](const std::vector<std::string>& items, bool editable) {
    auto* box = new QComboBox(parent);
    box->setEditable(editable);
    for (const std::string& item : items) box->addItem(QString::fromStdString(item));
    // The activated signal comes only from a user's choice, so the index set by setEditorData does
    // not post the cell and close the list as it opens.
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
    if (const TProjectSide* side = databaseSide(index)) {
      // Each item carries the saved description it stands for: two saved
      // connections may show the same text.
      QComboBox* box = combo(side->source ? w.sourceDBItems : w.targetDBItems, false);
      const std::vector<std::string>& connections =
          side->source ? w.sourceDBConnections : w.targetDBConnections;
      // Items and descriptions are paired by position. With three items and two descriptions the
      // third item carries no data, and picking it hands on an empty description.
      for (int i = 0; i < box->count() && i < static_cast<int>(connections.size()); ++i)
        box->setItemData(i, QString::fromStdString(connections[static_cast<size_t>(i)]));
      return box;
    }
    if (row == "vgGeneralSourceDBType" || row == "vgGeneralTargetDBType") return combo(w.dbTypeItems, false);
    if (row == "vgGeneralSourceConn" || row == "vgGeneralTargetConn") {
      const bool source = row == "vgGeneralSourceConn";
      auto* button = new QPushButton("Configure", parent);
      button->setToolTip(source ? "Configure source connection" : "Configure target connection");
      // Capturing w by reference binds to the window itself, not to the local name, so the lambda
      // stays valid after this method has returned.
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
      const bool log = row == "vgGeneralLogFile";
      return textWithButton([&w, log] {
        if (log)
          w.vgGeneralLogFileEditPropertiesButtonClick();
        else
          w.vgGeneralDiscFileEditPropertiesButtonClick();
      });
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
  // Editable, so a name outside the list can be typed; refusal checks it before it is written.
  if (grid_ == Grid::DataTargets && index.column() == tlDTTarget) return combo(window_.targetObjects, true);
  if (grid_ == Grid::Mapping && window_.mapEditor) {
    if (index.column() == tlMapTarget) {
      // Typed names post on Enter; a name picked from the list at once.
      QComboBox* box = combo(window_.mapEditor->targetItems, true);
      // Without this, Enter would add the typed text to the list as a new item.
      box->setInsertPolicy(QComboBox::NoInsert);
      // Connected after the list is filled, and setEditorData only sets the edit text of an
      // editable box, so opening the editor does not set this off.
      connect(box, &QComboBox::currentIndexChanged, self, [self, box] {
        emit self->commitData(box);
        emit self->closeEditor(box);
      });
      return box;
    }
    if (index.column() == tlMapType) {
      QComboBox* box = combo(window_.mapEditor->typeItems, false);
      box->setMaxVisibleItems(11);
      return box;
    }
    // The source: its text with a button that drops the node's picker down.
    TfrmProject& w = window_;
    QWidget* box = textWithButton([&w] { w.tlMapSourceDropDown(); });
    auto* down = box->findChild<QToolButton*>();
    // Only the button is renamed. The line edit must keep the name "text", by which createEditor,
    // setEditorData and editorText find it.
    down->setObjectName("dropDown");
    down->setText({});
    down->setArrowType(Qt::DownArrow);
    return box;
  }
  if (grid_ == Grid::DataTargets && index.column() == tlDTSaslPWD) {
    // This line edit has no object name, so it is filled by the base class and read by the last
    // cast in editorText.
    auto* edit = new QLineEdit(parent);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
  }
  return QStyledItemDelegate::createEditor(parent, option, index);
}

void TProjectDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  const QString text = cellQText(index);
  if (auto* box = qobject_cast<QComboBox*>(editor)) {
    // Gives -1 when the text is not in the list; a fixed list then shows no item.
    int i = box->findText(text);
    if (const TProjectSide* side = databaseSide(index)) {
      // The item of the side's description among those of its text; a
      // description that is none of them shows the first of the text.
      const QString stored = QString::fromStdString(window_.project.text(side->conn)).trimmed();
      // With items X, X, Y standing for descriptions a, b, c and b stored, findText gives 0 and
      // this loop moves the choice to 1.
      for (int k = 0; k < box->count(); ++k)
        if (box->itemText(k) == text && box->itemData(k).toString().trimmed() == stored) {
          i = k;
          break;
        }
      box->setProperty(kShownChoice, i);
    }
    if (box->isEditable()) box->setEditText(text);
    else box->setCurrentIndex(i);
  } else if (auto* spin = qobject_cast<QDoubleSpinBox*>(editor)) {
    // A text that is no number counts as 0, and the box then clamps it to its range: an empty
    // fetch limit shows as 1.
    spin->setValue(text.toDouble());
  } else if (auto* check = qobject_cast<QCheckBox*>(editor)) {
    // Only the exact text "True" ticks the box; editorText gives back "True" or "False".
    check->setChecked(text == "True");
  } else if (qobject_cast<QPushButton*>(editor)) {
  } else if (auto* edit = editor->findChild<QLineEdit*>("text")) {
    edit->setText(text);
  } else {
    QStyledItemDelegate::setEditorData(editor, index);
  }
}

// No value and an empty text differ: an emptied line edit returns an empty string, which
// setModelData can write, while a button returns nothing and leaves the cell alone.
std::optional<QString> TProjectDelegate::editorText(QWidget* editor) {
  if (auto* box = qobject_cast<QComboBox*>(editor)) return box->currentText();
  // The fixed format without decimals keeps large numbers plain: 5000000 stays "5000000", where
  // the default format would give "5e+06".
  if (auto* spin = qobject_cast<QDoubleSpinBox*>(editor)) return QString::number(spin->value(), 'f', 0);
  if (auto* check = qobject_cast<QCheckBox*>(editor)) return QString(check->isChecked() ? "True" : "False");
  if (qobject_cast<QPushButton*>(editor)) return std::nullopt;
  if (auto* edit = editor->findChild<QLineEdit*>("text")) return edit->text();
  if (auto* line = qobject_cast<QLineEdit*>(editor)) return line->text();
  return std::nullopt;
}

// Serves both setModelData and eventFilter, so a text meets the same rules however its editor is
// left. Cells without a rule here accept any text.
std::string TProjectDelegate::refusal(const QModelIndex& index, const std::string& value) const {
  if (grid_ == Grid::General && rowName(index) == "vgGeneralProjectName")
    return TfrmProject::vgGeneralProjectNameEditPropertiesValidate(value);
  if (grid_ == Grid::DataSources && index.column() == tlDSName) return validateDataSourceName(model(), value);
  if (grid_ == Grid::DataTargets && index.column() == tlDTName) return validateDataTargetName(model(), value);
  if (grid_ == Grid::DataTargets && index.column() == tlDTTarget) return validateTargetObject(value);
  if (grid_ == Grid::Mapping && window_.mapEditor) return window_.tlMapValidate(model().rowAt(index), index.column(), value);
  return {};
}

void TProjectDelegate::setModelData(QWidget* editor, QAbstractItemModel* m, const QModelIndex& index) const {
  if (const TProjectSide* side = databaseSide(index)) {
    // The side takes the description of the item picked, not the first
    // saved connection of its text.
    auto* box = qobject_cast<QComboBox*>(editor);
    const int at = box ? box->currentIndex() : -1;
    const QVariant shown = box ? box->property(kShownChoice) : QVariant();
    if (at < 0 || (shown.isValid() && shown.toInt() == at)) return;  // not modified
    // Noted before the pick is handed on, so that a second commit of the same item from this
    // editor does nothing.
    box->setProperty(kShownChoice, at);
    window_.vgGeneralDBPicked(side->source, box->itemText(at).toStdString(),
                              box->itemData(at).toString().toStdString());
    return;
  }
  const std::optional<QString> text = editorText(editor);
  if (!text) {
    if (!qobject_cast<QPushButton*>(editor)) QStyledItemDelegate::setModelData(editor, m, index);
    return;
  }
  if (*text == cellQText(index)) return;  // not modified: nothing to validate or write
  const std::string why = refusal(index, text->toStdString());
  if (!why.empty()) {
    // Nothing is written after the message, so the cell keeps its former text.
    messageError(QString::fromStdString(why), &window_);
    return;
  }
  if (grid_ == Grid::Mapping) {
    // The value and what it sets off (attributes generated again, children
    // removed, fields read) are one step of the mapping editor.
    window_.tlMapCellPosted(index.column(), [&] { m->setData(index, *text); });
    return;
  }
  m->setData(index, *text);
}

bool TProjectDelegate::eventFilter(QObject* object, QEvent* event) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (!widget) return QStyledItemDelegate::eventFilter(object, event);
  // The editor itself: the widget, or the composite editor around its line edit.
  QWidget* editor = widget;
  while (editor->parentWidget() && editor->parentWidget()->property(kEditedCell).isValid()) editor = editor->parentWidget();
  const int key = event->type() == QEvent::KeyPress ? static_cast<QKeyEvent*>(event)->key() : 0;
  const bool mine = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab;
  // The base filter takes the object it is given for the editor itself, so it must not see events
  // of a composite's inner line edit; false lets those go on to the line edit.
  if (!mine) return editor == widget ? QStyledItemDelegate::eventFilter(object, event) : false;
  const QPersistentModelIndex cell = editor->property(kEditedCell).value<QPersistentModelIndex>();
  if (!cell.isValid()) return QStyledItemDelegate::eventFilter(object, event);
  const std::optional<QString> text = editorText(editor);
  // An unchanged text is not checked, so a cell can be left as it was even if its value would be
  // refused now.
  if (text && *text != cellQText(cell)) {
    const std::string why = refusal(cell, text->toStdString());
    if (!why.empty()) {
      messageError(QString::fromStdString(why), &window_);
      return true;  // the editor stays open with the refused text
    }
  }
  if (grid_ != Grid::General) return editor == widget ? QStyledItemDelegate::eventFilter(object, event) : false;
  // The order matters: the commit reads the editor while it is still open, and the focus moves
  // only once it is closed. NoHint keeps the view from choosing a next cell of its own.
  emit commitData(editor);
  emit closeEditor(editor, QAbstractItemDelegate::NoHint);
  window_.vgGeneralFocusNextRow();
  // Consumes the key, so that the base class does not commit and close a second time.
  return true;
}

// Changes only the option used for painting; the model keeps the full connection description and
// the password.
void TProjectDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  const GridRow* row = model().rowAt(index);
  if (!row) return;
  if (grid_ == Grid::General) {
    const std::string name = rowName(index);
    if (index.column() == tlGeneralValue && (name == "vgGeneralSourceConn" || name == "vgGeneralTargetConn"))
      option->text = QString::fromStdString(connectionDisplayText(row->value(tlGeneralValue)));
    // The general grid leaves here, so the stripes and the focused-cell colour below apply to the
    // other three grids.
    return;
  }
  if (grid_ == Grid::DataSources && index.column() == tlDSJSON)
    option->text = QString::fromStdString(dataSourceDisplayText(row->value(tlDSJSON)));
  // One dot for each character, so an empty password paints as an empty cell.
  if (grid_ == Grid::DataTargets && index.column() == tlDTSaslPWD)
    option->text = QString(option->text.size(), QChar(0x25CF));
  // The shared painter: bold JSON nodes of the mapping, striped rows, the
  // selection, and the focused cell.
  if (grid_ == Grid::Mapping) {
    const std::string type = detail::trimText(cellTextOf(row->value(tlMapType)));
    if (type == "Data Source (JSON Object)" || type == "Data Source (JSON List)") option->font.setBold(true);
  }
  // The stripe and the focused cell take the grid's colours (those of the
  // database grids), their text one that reads on them.
  const auto* view = qobject_cast<const QTreeView*>(option->widget);
  if (!view) return;
  // Goes by visible position, so the stripes still alternate when nodes are collapsed: positions
  // 1, 3 and 5 are striped.
  if (visibleIndex(view, index) % 2 == 1) setCellBackground(*option, stripeColour(view->palette()));
  if (view->currentIndex().isValid() && view->currentIndex().siblingAtColumn(0) == index.siblingAtColumn(0) &&
      view->currentIndex().column() == index.column()) {
    // Set after the stripe, so the focused cell's colour wins on a striped row. The selected state
    // is cleared because the style would otherwise paint its highlight in place of this colour.
    setCellBackground(*option, columnHeaderColour(*view));
    option->state &= ~QStyle::State_Selected;
  }
}
