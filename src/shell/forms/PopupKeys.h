#pragma once

// Enter and the focus in the windows' pop-ups (small panels and dialogs that
// ask for a name, a file, a choice).
//
// Every pop-up names its own action (the button that does what it was opened
// for: "Create", "Export", "Use", "OK"). Enter anywhere in the pop-up then
// presses that button, whatever the order of its buttons: a pop-up that lists
// "Cancel" first never takes Cancel for Enter. Enter on a push or tool button
// that has the focus presses that button. A control that uses Enter itself
// keeps it (a multi-line editor, an open drop-down list, a list's cell
// editor). A field may name a button of its own for Enter (a search field's
// "Find").

#include <QString>

class QAbstractButton;
class QWidget;

namespace forms_detail {

// Makes `action` the pop-up's action (its default button in a dialog; the
// other push buttons stop being defaults). A null action says that the
// pop-up has none: Enter belongs to its controls alone (a list of cells).
void setPopupAction(QWidget* popup, QAbstractButton* action);
// Whether the pop-up's action (or the lack of one) has been set.
bool hasPopupAction(const QWidget* popup);
// The pop-up's action, or nullptr when it has none.
QAbstractButton* popupAction(const QWidget* popup);
// Enter in `field` presses `button` instead of the pop-up's action.
void setFieldAction(QWidget* field, QAbstractButton* button);

// The field that takes the user's correction after the pop-up refused its
// input: the field `preferred` when given and usable, else the focused text
// field, else the pop-up's first text field. It gets the focus with its text
// selected, so what the user types next replaces it. Returns the field, or
// nullptr when the pop-up has no text field.
QWidget* focusPopupField(QWidget* popup, QWidget* preferred = nullptr);

// Refuses the pop-up's input with an error dialog; the pop-up stays open for
// the user to correct it (a modal dialog closes every open pop-up: it is
// shown again where it was once the message is gone) and its field (`field`
// when given) takes the focus with its text selected (focusPopupField).
void refusePopupInput(QWidget* popup, const QString& message, QWidget* parent, QWidget* field = nullptr);

}  // namespace forms_detail
