/*
 * Sends Enter in a pop-up to one chosen button and brings the focus back after refused input.
 * setPopupAction hangs a single filter object on the pop-up as a child; that object holds the
 * action and is found again by its object name. When Enter reaches the pop-up, the filter looks
 * from the focused control upwards for a nearer button before it takes the action.
 * refusePopupInput shows the error, reopens the pop-up if it was closed meanwhile, and leaves the
 * choice of field to focusPopupField.
 */
#include "shell/forms/PopupKeys.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPoint>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVariant>

#include "shell/forms/MessageDialogs.h"

namespace forms_detail {

namespace {

const char* const kActionFilter = "rudoPopupActionFilter";
const char* const kFieldAction = "rudoFieldAction";

// Enter with Shift, Ctrl or Alt does not count. The keypad's Enter carries KeypadModifier, which
// is masked out so that it works like Return.
bool isEnter(const QKeyEvent* key) {
  if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
  const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
  return mods == Qt::NoModifier;
}

// Visibility is judged within the button's own window, so a button on a hidden panel is refused.
bool usable(const QAbstractButton* b) { return b && b->isEnabled() && b->isVisibleTo(b->window()); }

// Watches the pop-up for an Enter that no control of it used.
class PopupActionFilter : public QObject {
 public:
  PopupActionFilter(QWidget* popup, QAbstractButton* action) : QObject(popup), popup_(popup), action_(action) {
    setObjectName(kActionFilter);
    popup->installEventFilter(this);
  }
  QAbstractButton* action() const { return action_; }
  void setAction(QAbstractButton* action) { action_ = action; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Only keys that arrive at the pop-up itself matter: a control that accepts Enter keeps it
    // from propagating to its parents, so it never gets here.
    if (watched != popup_ || event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (!isEnter(key)) return false;
    QWidget* focused = popup_->focusWidget();
    QAbstractButton* target = action_;
    // The nearest match wins, and the walk stops below the pop-up. Parents are included so that
    // the inner line edit of a compound field finds the button set on the field.
    for (QWidget* w = focused; w && w != popup_; w = w->parentWidget()) {
      if (auto* b = qobject_cast<QAbstractButton*>(w);
          b && (qobject_cast<QPushButton*>(b) || qobject_cast<QToolButton*>(b))) {
        target = b;  // Enter on a focused button presses that button
        break;
      }
      if (auto* own = w->property(kFieldAction).value<QObject*>()) {
        target = qobject_cast<QAbstractButton*>(own);
        break;
      }
    }
    // The key is used up even when the target is null, disabled or hidden; passed on, it could
    // make a dialog press a default button of its own.
    key->accept();
    if (usable(target)) target->click();
    return true;
  }

 private:
  QWidget* popup_;
  // Turns null when the button is destroyed; Enter then presses nothing unless a nearer button is
  // found.
  QPointer<QAbstractButton> action_;
};

PopupActionFilter* filterOf(const QWidget* popup) {
  return popup ? popup->findChild<PopupActionFilter*>(kActionFilter, Qt::FindDirectChildrenOnly) : nullptr;
}

// The line edit inside a spin box or drop-down is not a field by itself; an editable drop-down
// counts as a whole.
bool isTextField(const QWidget* w) {
  if (auto* edit = qobject_cast<const QLineEdit*>(w))
    return !edit->isReadOnly() && !qobject_cast<const QAbstractSpinBox*>(edit->parentWidget()) &&
           !qobject_cast<const QComboBox*>(edit->parentWidget());
  if (auto* combo = qobject_cast<const QComboBox*>(w)) return combo->isEditable();
  return false;
}

QLineEdit* editOf(QWidget* w) {
  if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit;
  if (auto* combo = qobject_cast<QComboBox*>(w)) return combo->lineEdit();
  return nullptr;
}

bool takesInput(const QWidget* w, const QWidget* popup) {
  return w && w->isEnabled() && w->isVisibleTo(const_cast<QWidget*>(popup)) && isTextField(w);
}

}  // namespace

void setPopupAction(QWidget* popup, QAbstractButton* action) {
  if (!popup) return;
  if (PopupActionFilter* f = filterOf(popup)) {
    f->setAction(action);
  } else {
    // Created for a null action too, which is how hasPopupAction tells "none" from "not set".
    new PopupActionFilter(popup, action);
  }
  // In a dialog the default button is drawn as such and takes Enter from
  // controls that pass it on; no other button may claim that role.
  if (qobject_cast<QDialog*>(popup)) {
    // Push buttons in a dialog are auto-default from the start. Only those that exist now are
    // changed, so the buttons have to be created before this call.
    for (QPushButton* b : popup->findChildren<QPushButton*>()) {
      b->setAutoDefault(false);
      b->setDefault(false);
    }
    if (auto* push = qobject_cast<QPushButton*>(action)) push->setDefault(true);
  }
}

bool hasPopupAction(const QWidget* popup) { return filterOf(popup) != nullptr; }

QAbstractButton* popupAction(const QWidget* popup) {
  const PopupActionFilter* f = filterOf(popup);
  return f ? f->action() : nullptr;
}

void setFieldAction(QWidget* field, QAbstractButton* button) {
  // The property holds a plain pointer, so the button must live as long as the field can receive
  // Enter. A null button clears the setting, and the walk in the filter goes on to the parents.
  if (field) field->setProperty(kFieldAction, QVariant::fromValue<QObject*>(button));
}

QWidget* focusPopupField(QWidget* popup, QWidget* preferred) {
  if (!popup) return nullptr;
  QWidget* field = nullptr;
  if (takesInput(preferred, popup)) field = preferred;
  QWidget* focused = popup->focusWidget();
  // The line edit of an editable drop-down stands for the drop-down.
  if (focused && qobject_cast<QComboBox*>(focused->parentWidget())) focused = focused->parentWidget();
  if (!field && takesInput(focused, popup)) field = focused;
  if (!field) {
    // The first text field in the order the Tab key visits them.
    QWidget* w = popup;
    // The focus chain is a ring through the whole window: it can pass widgets outside the pop-up,
    // hence the ancestor test, and the search ends when it is back at the start.
    do {
      w = w->nextInFocusChain();
      if (w != popup && popup->isAncestorOf(w) && takesInput(w, popup)) {
        field = w;
        break;
      }
    } while (w && w != popup);
  }
  if (!field) return nullptr;
  field->setFocus(Qt::OtherFocusReason);
  if (QLineEdit* edit = editOf(field)) edit->selectAll();
  return field;
}

void refusePopupInput(QWidget* popup, const QString& message, QWidget* parent, QWidget* preferred) {
  // State and focus are read before the message, because its modal dialog can close the pop-up.
  // The guarded pointers cover a pop-up or field destroyed in the meantime.
  const bool wasOpen = popup && popup->isVisible();
  const QPoint at = popup ? popup->pos() : QPoint();
  QWidget* focused = popup ? popup->focusWidget() : nullptr;
  const QPointer<QWidget> guard(popup);
  const QPointer<QWidget> field(preferred ? preferred : focused);
  messageError(message, parent);
  // A pop-up that was not open before the message is not opened by it.
  if (!wasOpen || !guard) return;
  if (!guard->isVisible()) {
    guard->move(at);
    guard->show();
  }
  guard->activateWindow();
  focusPopupField(guard, field);
}

}  // namespace forms_detail
