#include "shell/forms/ValueColumnDelegate.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QTimer>
#include <optional>

#include "access/bson/DocumentConversions.h"
#include "platform/grid/GridModel.h"
#include "platform/widgets/GridView.h"
#include "shell/core/JSONText.h"
#include "shell/core/Settings.h"
#include "shell/forms/Pictures.h"
#include "shell/forms/SharedStyles.h"
#include "shell/forms/TValuePanel.h"

namespace {

Variant cellOf(const QModelIndex& index) { return index.data(GridModel::CellValueRole).value<Variant>(); }

bool isJsonCell(const Variant& v) {
  std::optional<nlohmann::ordered_json> unused;
  return isJSONText(v, unused, false);
}

}  // namespace

ValueColumnDelegate::ValueColumnDelegate(TValuePanel* panel, GridView* view,
                                         std::function<bool(int column)> isValueColumn, Options options)
    : GridItemDelegate(view), FPanel(panel), FView(view), FIsValueColumn(std::move(isValueColumn)),
      FOptions(options) {}

QColor ValueColumnDelegate::alternateRowColour() { return QColor(200, 205, 210); }

bool ValueColumnDelegate::isBinaryCell(const QModelIndex& index) const {
  if (FButtonsOnly) return FButtonsOnly(index);
  const Variant v = cellOf(index);
  return isBinaryValue(v, true) && !isJsonCell(v);
}

QWidget* ValueColumnDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const {
  if (!FIsValueColumn(index.column())) return QStyledItemDelegate::createEditor(parent, option, index);
  auto* edit = new QLineEdit(parent);
  edit->setObjectName("valueCellEditor");
  edit->setFrame(false);
  QAction* button = edit->addAction(QApplication::style()->standardIcon(QStyle::SP_ArrowDown),
                                    QLineEdit::TrailingPosition);
  button->setObjectName("valuePopupButton");
  button->setToolTip("Value");
  if (isBinaryCell(index)) {
    edit->setReadOnly(true);
    edit->setProperty("binaryCell", true);
  }
  const QPersistentModelIndex at(index);
  connect(button, &QAction::triggered, this, [this, edit, at] {
    auto* self = const_cast<ValueColumnDelegate*>(this);
    if (!edit->isReadOnly()) emit self->commitData(edit);
    emit self->closeEditor(edit, QAbstractItemDelegate::NoHint);
    QTimer::singleShot(0, self, [self, at] {
      if (at.isValid()) self->openPanel(at);
    });
  });
  return edit;
}

void ValueColumnDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  auto* edit = qobject_cast<QLineEdit*>(editor);
  if (!edit || !FIsValueColumn(index.column())) return QStyledItemDelegate::setEditorData(editor, index);
  const QString text = edit->property("binaryCell").toBool() ? QString() : index.data(Qt::EditRole).toString();
  // A text longer than the line editor holds (a large document's JSON) would
  // be cut by it and written back cut on leaving: such a cell is shown read
  // only and edited through its value pop-up.
  if (text.size() > edit->maxLength()) {
    edit->setReadOnly(true);
    edit->setProperty("longCell", true);
    edit->setText(text.left(edit->maxLength()));
    return;
  }
  edit->setText(text);
}

void ValueColumnDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
  auto* edit = qobject_cast<QLineEdit*>(editor);
  if (!edit || !FIsValueColumn(index.column())) return QStyledItemDelegate::setModelData(editor, model, index);
  if (edit->property("binaryCell").toBool() || edit->property("longCell").toBool()) return;
  model->setData(index, edit->text(), Qt::EditRole);
}

void ValueColumnDelegate::openPanel(const QModelIndex& index) const {
  auto* grid = qobject_cast<GridModel*>(FView->model());
  if (!grid || !FPanel || !index.isValid()) return;
  GridRow* row = grid->rowAt(index);
  if (!row) return;
  grid->setFocusedRow(row);
  FView->setCurrentIndex(index);
  const QRect cell = FView->visualRect(index);
  FPanel->popup(grid, row, index.column(), FView->viewport()->mapToGlobal(cell.bottomLeft()));
  FView->viewport()->update();
}

bool ValueColumnDelegate::eventFilter(QObject* object, QEvent* event) {
  auto* edit = qobject_cast<QLineEdit*>(object);
  if (edit && edit->objectName() == "valueCellEditor" && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_F4 || (key->key() == Qt::Key_Down && (key->modifiers() & Qt::AltModifier))) {
      for (QAction* a : edit->actions())
        if (a->objectName() == "valuePopupButton") a->trigger();
      return true;
    }
  }
  return QStyledItemDelegate::eventFilter(object, event);
}

bool ValueColumnDelegate::drawsAsPicture(const QModelIndex& index, bool* binary) const {
  if (!FIsValueColumn(index.column())) return false;
  const Variant v = cellOf(index);
  const bool json = isJsonCell(v);
  *binary = !json && isBinaryValue(v, true);
  if (*binary) return true;
  return json && FOptions.jsonIcon && showJsonIcon == "Y";
}

void ValueColumnDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  const bool active = FView->window()->isActiveWindow();
  const bool focusedRow = FView->currentIndex().isValid() && FView->currentIndex().row() == index.row() &&
                          FView->currentIndex().parent() == index.parent();
  const bool focusedCell = FView->currentIndex() == index;
  if (FOptions.alternateRows && active && index.row() % 2 == 1 && !(opt.state & QStyle::State_Selected)) {
    opt.backgroundBrush = alternateRowColour();
    opt.palette.setColor(QPalette::Text, Qt::black);
  }
  if (focusedCell) {
    opt.state &= ~QStyle::State_Selected;
    opt.backgroundBrush = columnHeaderColour(*FView);
    opt.palette.setColor(QPalette::Text, Qt::black);
  }
  bool binary = false;
  if (!drawsAsPicture(index, &binary)) {
    // Drawn from the option prepared here: the base class's paint would
    // prepare it again and lose the row and focus colours.
    QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
    return;
  }
  opt.text.clear();
  opt.icon = QIcon();
  QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
  const QRect box = opt.rect.adjusted(2, 2, -2, -2);
  painter->save();
  if (focusedRow) painter->fillRect(box, opt.palette.highlight());
  painter->setPen(opt.palette.color(QPalette::Dark));
  painter->drawRect(box.adjusted(0, 0, -1, -1));
  const QIcon icon = mainImageIcon(binary ? 42 : 65);
  const int side = std::min(16, box.height() - 2);
  icon.paint(painter, QRect(box.center().x() - 12, box.center().y() - side / 2, side, side));
  painter->restore();
}
