/*
 * Edits and paints the cells of a grid's value columns, sorting each cell into JSON, binary or
 * plain from its content. Editing passes from createEditor, which marks binary cells on the editor
 * itself, to setEditorData, which marks overlong texts, and then to setModelData, which reads both
 * marks and leaves such cells unwritten. The editor's button and its keys close the editor and
 * then open the value panel on the same cell. Painting uses the same sorting to choose between
 * text and a framed picture.
 */
#include "shell/forms/ValueColumnDelegate.h"

#include <cctype>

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

// How a cell is painted, decided on the grid's own value: a text is looked
// at where it lies (isJSONText and isBinaryValue copy it, several times,
// which for a large document's JSON text made every paint of its cell cost
// as much as the document), anything else as before.
struct CellKind {
  bool json = false;
  bool binary = false;
};

// JSON wins over binary, so at most one of the two flags is set. A text is not parsed here: an
// opening and a closing bracket of one kind anywhere in it make it JSON, so "see [1]" counts.
CellKind cellKindOf(const QModelIndex& index) {
  const auto* grid = qobject_cast<const GridModel*>(index.model());
  const GridRow* row = grid ? grid->rowAt(index) : nullptr;
  // Another model type, an index without a row or a column out of range falls back to the value
  // the model hands out by role.
  if (!row || index.column() >= grid->columnCount()) {
    const Variant v = cellOf(index);
    const bool json = isJsonCell(v);
    return {json, !json && isBinaryValue(v, true)};
  }
  const Variant& v = row->value(index.column());
  if (!v.isText()) {
    const bool json = isJsonCell(v);
    return {json, !json && isBinaryValue(v, true)};
  }
  const std::string& text = v.text();
  // An empty or blank text is neither kind and is drawn as text.
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) return {};
  const bool json = (text.find('{') != std::string::npos && text.find('}') != std::string::npos) ||
                    (text.find('[') != std::string::npos && text.find(']') != std::string::npos);
  if (json) return {true, false};
  // The prefix is compared without regard to case, so "&BASE64;AAAA" is binary. The loop stops at
  // the first difference, and a text shorter than 8 bytes skips it.
  bool binary = text.size() >= 8;
  for (size_t i = 0; binary && i < 8; ++i)
    binary = std::tolower(static_cast<unsigned char>(text[i])) == "&base64;"[i];
  // Without the prefix, one control byte other than tab, line feed or carriage return makes the
  // text binary. The unsigned cast keeps UTF-8 bytes above 127 from counting as negative and so as
  // below 32.
  for (size_t i = 0; !binary && i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    binary = b < 32 && b != 9 && b != 10 && b != 13;
  }
  return {false, binary};
}

}  // namespace

// The view becomes the parent and is used without a null check, so it must exist; a null panel
// only makes openPanel do nothing.
ValueColumnDelegate::ValueColumnDelegate(TValuePanel* panel, GridView* view,
                                         std::function<bool(int column)> isValueColumn, Options options)
    : GridItemDelegate(view), FPanel(panel), FView(view), FIsValueColumn(std::move(isValueColumn)),
      FOptions(options) {}

bool ValueColumnDelegate::isBinaryCell(const QModelIndex& index) const {
  if (FButtonsOnly) return FButtonsOnly(index);
  return cellKindOf(index).binary;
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
  // A persistent index follows its cell if rows move before the panel opens, and turns invalid if
  // the row goes.
  const QPersistentModelIndex at(index);
  connect(button, &QAction::triggered, this, [this, edit, at] {
    auto* self = const_cast<ValueColumnDelegate*>(this);
    // Typed text is committed before the editor closes, so the panel starts from it. The panel
    // opens on the next event loop turn, once this click has been handled. Read-only editors hold
    // no edit to commit.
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
  // The editor of a marked cell holds an empty or shortened text, and writing it back would
  // destroy the stored value.
  if (edit->property("binaryCell").toBool() || edit->property("longCell").toBool()) return;
  model->setData(index, edit->text(), Qt::EditRole);
}

void ValueColumnDelegate::openPanel(const QModelIndex& index) const {
  auto* grid = qobject_cast<GridModel*>(FView->model());
  if (!grid || !FPanel || !index.isValid()) return;
  GridRow* row = grid->rowAt(index);
  if (!row) return;
  // Row focus and current index are both moved to the cell first, so the model and the view agree
  // on it when the panel appears.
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
    // F4 and Alt+Down act as a click on the button. Returning true keeps the key from the editor,
    // which the click has just asked to close.
    if (key->key() == Qt::Key_F4 || (key->key() == Qt::Key_Down && (key->modifiers() & Qt::AltModifier))) {
      for (QAction* a : edit->actions())
        if (a->objectName() == "valuePopupButton") a->trigger();
      return true;
    }
  }
  return QStyledItemDelegate::eventFilter(object, event);
}

// The content alone decides here; a test given to setButtonsOnly changes editing, not painting.
// For other columns *binary is left unwritten, so the caller must initialise it.
bool ValueColumnDelegate::drawsAsPicture(const QModelIndex& index, bool* binary) const {
  if (!FIsValueColumn(index.column())) return false;
  const CellKind kind = cellKindOf(index);
  *binary = kind.binary;
  if (*binary) return true;
  return kind.json && FOptions.jsonIcon && showJsonIcon == "Y";
}

void ValueColumnDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  const bool active = FView->window()->isActiveWindow();
  // The parent is compared too, because row numbers start again under each parent in a tree.
  const bool focusedRow = FView->currentIndex().isValid() && FView->currentIndex().row() == index.row() &&
                          FView->currentIndex().parent() == index.parent();
  const bool focusedCell = FView->currentIndex() == index;
  // The stripe and the focused cell take colours of the grid's palette and
  // header, their text one that reads on them.
  if (FOptions.alternateRows && active && index.row() % 2 == 1 && !(opt.state & QStyle::State_Selected))
    setCellBackground(opt, stripeColour(FView->palette()));
  // The selected state is removed because the style would otherwise paint the selection over the
  // header colour. Coming after the stripe, this colour replaces it.
  if (focusedCell) {
    opt.state &= ~QStyle::State_Selected;
    setCellBackground(opt, columnHeaderColour(*FView));
  }
  bool binary = false;
  if (!drawsAsPicture(index, &binary)) {
    // Drawn from the option prepared here: the base class's paint would
    // prepare it again and lose the row and focus colours.
    QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
    return;
  }
  // With text and icon emptied, the style draws only the cell's background and state, leaving room
  // for the box.
  opt.text.clear();
  opt.icon = QIcon();
  QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
  const QRect box = opt.rect.adjusted(2, 2, -2, -2);
  painter->save();
  if (focusedRow) painter->fillRect(box, opt.palette.highlight());
  painter->setPen(opt.palette.color(QPalette::Dark));
  painter->drawRect(box.adjusted(0, 0, -1, -1));
  const QIcon icon = mainImageIcon(binary ? 42 : 65);
  // The picture shrinks in low rows: a cell 20 high gives a box of 16 and a picture of 14, centred
  // vertically.
  const int side = std::min(16, box.height() - 2);
  icon.paint(painter, QRect(box.center().x() - 12, box.center().y() - side / 2, side, side));
  painter->restore();
}
